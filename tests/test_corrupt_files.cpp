// Corrupted data files: every reader gets each file truncated at every offset
// of its first 4 KiB and then at a stride, and with single bytes flipped at a
// few thousand positions. Each case must either fail to load cleanly or load
// into something that answers fixed lookups without a sanitizer finding (this
// test is meant for the ASan + UBSan build; the normal build checks crashes).
#include <gtest/gtest.h>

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
#include "trie_search.h"

namespace {

using Bytes = std::vector<unsigned char>;

struct Stats {
    long cases = 0;
    long loaded = 0;
};

// Runs `load_and_use` on a stream over every corrupted variant of `original`.
// It returns whether the bytes loaded. Flip positions: all of the first 1 KiB,
// then spread evenly (with a prime step, so every field offset is reached).
Stats for_each_corruption(const Bytes &original, size_t flips,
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
    size_t stride = size > 4096 ? (size - 4096) / 256 + 1 : 1;
    for (size_t len = 0; len < size; len += len < 4096 ? 1 : stride) {
        run(original, len);
        if (::testing::Test::HasFatalFailure()) return stats;
    }
    Bytes mutated = original;
    const unsigned char patterns[] = {0xFF, 0x01, 0x80, 0x7F, 0x10};
    size_t head = size < 1024 ? size : 1024;
    size_t spread = flips > head ? flips - head : 0;
    std::vector<size_t> positions;
    for (size_t i = 0; i < head; i++) positions.push_back(i);
    if (size > head && spread > 0) {
        size_t step = (size - head) / spread + 1;
        if (step % 2 == 0) step++;
        for (size_t i = 0, pos = head; i < spread && pos < size; i++, pos += step) positions.push_back(pos);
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

Bytes file_bytes(FILE *f) {
    Bytes bytes;
    rewind(f);
    int c;
    while ((c = fgetc(f)) != EOF) bytes.push_back(static_cast<unsigned char>(c));
    return bytes;
}

[[maybe_unused]] Bytes read_file(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// ---- trie block -------------------------------------------------------------------

const char *const kTrieKeys[] = {
    "main", "main street", "street", "st", "saint", "avenue", "ave", "strasse",
    "stra\xC3\x9F" "e", "\xE6\x9D\xB1\xE4\xBA\xAC", "road", "rd", "boulevard", "blvd",
    "north", "n", "northeast", "ne", "\xD1\x83\xD0\xBB\xD0\xB8\xD1\x86\xD0\xB0",
};

// Everything a caller may do with a loaded trie; the results are not checked
// (a corrupted trie may map keys anywhere), only that nothing goes wrong.
void use_trie(trie_t *trie) {
    uint32_t value;
    for (const char *key : kTrieKeys) {
        trie_get_data(trie, key, &value);
        trie_get_prefix(trie, key);
        trie_search_prefixes(trie, key, strlen(key));
        trie_search_suffixes(trie, key, strlen(key));
    }
    const char *text = "12 main street northeast, \xD1\x83\xD0\xBB\xD0\xB8\xD1\x86\xD0\xB0 saint ave";
    phrase_array *phrases = trie_search(trie, text);
    if (phrases != nullptr) {
        for (size_t i = 0; i < phrases->n; i++) {
            EXPECT_LE(static_cast<size_t>(phrases->a[i].start) + phrases->a[i].len, strlen(text));
        }
    }
    phrase_array_destroy(phrases);
    token_array *tokens = token_array_new();
    size_t start = 0;
    for (size_t i = 0;; i++) {
        if (text[i] == ' ' || text[i] == '\0') {
            if (i > start) token_array_push(tokens, token_t{start, i - start, NORVANE_TOKEN_TYPE_WORD});
            if (text[i] == '\0') break;
            start = i + 1;
        }
    }
    phrases = trie_search_tokens(trie, text, tokens);
    phrase_array_destroy(phrases);
    token_array_destroy(tokens);
    // A loaded trie is also safe to extend.
    trie_add(trie, "new key", 99);
    trie_add_suffix(trie, "th", 98);
}

TEST(CorruptFiles, TrieBlock) {
    trie_t *trie = trie_new();
    ASSERT_NE(trie, nullptr);
    for (size_t i = 0; i < std::size(kTrieKeys); i++) {
        ASSERT_TRUE(trie_add(trie, kTrieKeys[i], static_cast<uint32_t>(i)));
    }
    ASSERT_TRUE(trie_add_prefix(trie, "nord", 50));
    ASSERT_TRUE(trie_add_suffix(trie, "nd", 51));
    FILE *f = tmpfile();
    ASSERT_NE(f, nullptr);
    ASSERT_TRUE(trie_write(trie, f));
    Bytes original = file_bytes(f);
    fclose(f);
    trie_destroy(trie);

    Stats stats = for_each_corruption(original, 3000, [](FILE *in) {
        trie_t *loaded = trie_read(in);
        if (loaded == nullptr) return false;
        use_trie(loaded);
        trie_destroy(loaded);
        return true;
    });
    printf("trie block: %zu bytes, %ld cases, %ld loaded\n", original.size(), stats.cases, stats.loaded);
    EXPECT_GT(stats.loaded, 0);  // the untouched tail positions at least
}

}  // namespace
