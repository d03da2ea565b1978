// Corrupted data files: shared driver of the test_corrupt_files* tests. Each
// file is truncated at every offset of its first 4 KiB and then at a stride,
// and gets single bytes flipped at a few thousand positions; every variant
// must either fail to load cleanly or load into something that answers fixed
// lookups without a sanitizer finding (the tests are meant for the ASan +
// UBSan build; the normal build checks crashes and runs the denser plan).
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "trie.h"

namespace corrupt {

using Bytes = std::vector<unsigned char>;

struct Stats {
    long cases = 0;
    long loaded = 0;
};

// How many variants: every truncation in the first 4 KiB, then `tail_cuts`
// more at a stride; single-byte flips at every position of the first
// `head_flips` bytes, then at `spread_flips` positions spread over the rest
// (odd step, so every field offset is reached).
struct Plan {
    size_t tail_cuts = 256;
    size_t head_flips = 1024;
    size_t spread_flips = 1000;
};

// The sanitizer build runs several times slower: a sparser plan there keeps
// the test command within its budget (the normal build runs the full one).
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

// Runs `load_and_use` on a stream over every corrupted variant of `original`;
// it returns whether the bytes loaded.
inline Stats for_each_corruption(const Bytes &original, const Plan &plan,
                          const std::function<bool(FILE *)> &load_and_use) {
    Stats stats;
    auto run = [&](const Bytes &bytes, size_t len) {
        // fmemopen refuses a zero-sized buffer; an empty file is a tmpfile.
        FILE *f = len > 0 ? fmemopen(const_cast<unsigned char *>(bytes.data()), len, "rb") : tmpfile();
        ASSERT_NE(f, nullptr);
        stats.cases++;
        if (load_and_use(f)) stats.loaded++;
        fclose(f);
    };
    size_t size = original.size();
    size_t stride = size > 4096 ? (size - 4096) / (plan.tail_cuts > 0 ? plan.tail_cuts : 1) + 1 : 1;
    for (size_t len = 0; len < size; len += len < 4096 ? 1 : stride) {
        run(original, len);
        if (::testing::Test::HasFatalFailure()) return stats;
    }
    Bytes mutated = original;
    const unsigned char patterns[] = {0xFF, 0x01, 0x80, 0x7F, 0x10};
    size_t head = size < plan.head_flips ? size : plan.head_flips;
    std::vector<size_t> positions;
    for (size_t i = 0; i < head; i++) positions.push_back(i);
    if (size > head && plan.spread_flips > 0) {
        size_t step = (size - head) / plan.spread_flips + 1;
        if (step % 2 == 0) step++;
        for (size_t pos = head; pos < size; pos += step) positions.push_back(pos);
    }
    for (size_t k = 0; k < positions.size(); k++) {
        size_t pos = positions[k];
        unsigned char saved = mutated[pos];
        mutated[pos] ^= patterns[k % sizeof patterns];
        run(mutated, size);
        mutated[pos] = saved;
        if (::testing::Test::HasFatalFailure()) return stats;
    }
    return stats;
}

inline Bytes file_bytes(FILE *f) {
    Bytes bytes;
    rewind(f);
    int c;
    while ((c = fgetc(f)) != EOF) bytes.push_back(static_cast<unsigned char>(c));
    return bytes;
}

inline Bytes read_file(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The count fields of the trie block that ends a table file, found from the
// size of the trie as loaded (written again, it is the same block).
struct TrieFields {
    size_t num_nodes_at = 0;
    size_t num_data_at = 0;
    size_t tail_len_at = 0;
};

inline uint32_t get_be32(const Bytes &b, size_t at) {
    return static_cast<uint32_t>(b[at]) << 24 | static_cast<uint32_t>(b[at + 1]) << 16 |
           static_cast<uint32_t>(b[at + 2]) << 8 | b[at + 3];
}

inline void put_be32(Bytes &b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; i++) b[at + static_cast<size_t>(i)] = static_cast<unsigned char>(v >> (24 - 8 * i));
}

// `trailing`: the bytes that follow the trie block (a transliteration table's set list).
inline TrieFields trie_fields(const Bytes &file, trie_t *loaded, size_t trailing = 0) {
    FILE *f = tmpfile();
    EXPECT_NE(f, nullptr);
    EXPECT_TRUE(trie_write(loaded, f));
    size_t block = static_cast<size_t>(ftell(f));
    fclose(f);
    size_t at = file.size() - trailing - block;
    EXPECT_EQ(get_be32(file, at), 0xABABABABu);
    TrieFields t;
    t.num_nodes_at = at + 12 + get_be32(file, at + 4);
    t.num_data_at = t.num_nodes_at + 4 + 8 * size_t{get_be32(file, t.num_nodes_at)};
    t.tail_len_at = t.num_data_at + 4 + 8 * size_t{get_be32(file, t.num_data_at)};
    EXPECT_EQ(t.tail_len_at + 4 + get_be32(file, t.tail_len_at) + trailing, file.size());
    return t;
}

// Damage that leaves every field readable but makes a count disagree with what
// follows it, or the file not end where its table ends.
struct Damage {
    const char *what;
    std::function<void(Bytes &, const TrieFields &)> apply;
};

inline std::vector<Damage> count_damages() {
    return {
        {"tail_len 1", [](Bytes &b, const TrieFields &t) { put_be32(b, t.tail_len_at, 1); }},
        {"num_data_nodes 1", [](Bytes &b, const TrieFields &t) { put_be32(b, t.num_data_at, 1); }},
        {"one cell fewer",
         [](Bytes &b, const TrieFields &t) { put_be32(b, t.num_nodes_at, get_be32(b, t.num_nodes_at) - 1); }},
        {"one byte after the table", [](Bytes &b, const TrieFields &) { b.push_back('x'); }},
        {"1 MB after the table", [](Bytes &b, const TrieFields &) { b.insert(b.end(), size_t{1} << 20, 0xFF); }},
        {"last byte cut", [](Bytes &b, const TrieFields &) { b.pop_back(); }},
    };
}

// A stream over bytes that stay alive as long as it is open.
inline FILE *bytes_stream(const Bytes &b) {
    FILE *f = tmpfile();
    if (f == nullptr) return nullptr;
    fwrite(b.data(), 1, b.size(), f);
    rewind(f);
    return f;
}

// Sends stderr to /dev/null while alive: rejected loads log their reason.
class QuietStderr {
public:
    QuietStderr() {
        fflush(stderr);
        saved_ = dup(fileno(stderr));
        if (freopen("/dev/null", "w", stderr) == nullptr) saved_ = -1;
    }
    ~QuietStderr() {
        fflush(stderr);
        if (saved_ >= 0) {
            dup2(saved_, fileno(stderr));
            close(saved_);
        }
    }
    QuietStderr(const QuietStderr &) = delete;
    QuietStderr &operator=(const QuietStderr &) = delete;

private:
    int saved_ = -1;
};

}  // namespace corrupt
