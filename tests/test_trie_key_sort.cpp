// The radix sort of the bulk build's keys against the plain std::sort: the
// same order (equal keys by input position), the same sorted bytes, on key
// sets that probe its eight-byte steps, its buckets and its tie rule, and on
// the real word lists. Faults planted in the radix sort must show.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "trie.h"
#include "trie_key_sort.h"

namespace {

namespace tk = norvane::trie_keys;

struct Guard {
    bool saved = tk::fast_path_enabled();
    ~Guard() {
        tk::set_fast_path(saved);
        tk::plant_fault(tk::Fault::none);
    }
};

struct Sorted {
    std::vector<uint32_t> order;
    std::string bytes;
    std::vector<std::string> keys;  // what sorted[] names, copied out
};

// Runs one sort on a buffer of exactly the promised size, so that a write
// past it shows under the sanitizers.
Sorted run(const std::vector<std::string> &keys, bool radix) {
    std::vector<std::string_view> views(keys.begin(), keys.end());
    size_t total = 0;
    for (const std::string &k : keys) total += k.size();
    std::vector<char> bytes(total + tk::kSortSlack);
    Sorted s;
    s.order.resize(keys.size());
    std::vector<std::string_view> sorted(keys.size());
    (radix ? tk::sort_keys_radix : tk::sort_keys_plain)(views.data(), views.size(), s.order.data(), bytes.data(),
                                                         sorted.data());
    s.bytes.assign(bytes.data(), total);
    size_t at = 0;
    for (std::string_view v : sorted) {
        // Each key's place follows the one before it.
        EXPECT_EQ(v.data(), bytes.data() + at);
        at += v.size();
        s.keys.emplace_back(v);
    }
    return s;
}

// "" when both sorts agree, else what differs first.
std::string first_difference(const std::vector<std::string> &keys) {
    const Sorted plain = run(keys, false), radix = run(keys, true);
    for (size_t i = 0; i < keys.size(); i++) {
        if (plain.order[i] != radix.order[i])
            return "position " + std::to_string(i) + ": plain has key " + std::to_string(plain.order[i]) + " \"" +
                   keys[plain.order[i]] + "\", radix key " + std::to_string(radix.order[i]) + " \"" +
                   keys[radix.order[i]] + "\"";
        if (plain.keys[i] != radix.keys[i]) return "bytes of position " + std::to_string(i) + ": \"" + radix.keys[i] + "\"";
    }
    if (plain.bytes != radix.bytes) return "the byte buffers differ";
    return "";
}

std::string random_key(std::mt19937 &rng, size_t max_len, int lo_byte, int hi_byte) {
    std::string k(1 + rng() % max_len, '\0');
    for (char &c : k) c = static_cast<char>(lo_byte + static_cast<int>(rng() % static_cast<unsigned>(hi_byte - lo_byte + 1)));
    return k;
}

struct KeySet {
    const char *name;
    std::vector<std::string> keys;
};

std::vector<KeySet> key_sets() {
    std::vector<KeySet> sets;
    std::mt19937 rng(22);
    sets.push_back({"none", {}});
    sets.push_back({"one", {"x"}});
    sets.push_back({"two equal", {"ab", "ab"}});

    // Any byte but NUL, every length around the eight-byte steps.
    std::vector<std::string> binary;
    for (int i = 0; i < 6000; i++) binary.push_back(random_key(rng, 40, 1, 255));
    sets.push_back({"binary", binary});

    // Few byte values, so that keys share long prefixes and end inside each
    // other, at and around 8, 16 and 24 bytes; every tenth key repeated.
    std::vector<std::string> shared;
    const std::vector<std::string> stems = {"", "abcdefg", "abcdefgh", "abcdefghi", std::string(15, 'b'),
                                            std::string(16, 'b'), std::string(17, 'b'), std::string(24, 'c'),
                                            "\xc3\xa4\xc3\xb6\xc3\xbc\xc3\x9f"};
    for (int i = 0; i < 8000; i++) {
        std::string k = stems[rng() % stems.size()] + random_key(rng, 10, 'a', 'c');
        shared.push_back(k);
        if (i % 10 == 0) shared.push_back(k);
    }
    std::shuffle(shared.begin(), shared.end(), rng);
    sets.push_back({"shared prefixes and duplicates", shared});

    // One first byte for all: a bucket larger than the cache split and the
    // comparison sort, with runs of equal first numbers above 256 keys.
    std::vector<std::string> one_bucket;
    for (int i = 0; i < 20000; i++) one_bucket.push_back("S" + random_key(rng, 12, 'a', 'e'));
    for (int i = 0; i < 600; i++) one_bucket.push_back("Sabcdefg" + random_key(rng, 12, 'a', 'z'));
    for (int i = 0; i < 400; i++) one_bucket.push_back("Sabcdefgh" + std::to_string(i % 300));
    std::shuffle(one_bucket.begin(), one_bucket.end(), rng);
    sets.push_back({"one bucket", one_bucket});

    // Bytes above 0x7F sort after ASCII: unsigned comparison throughout.
    std::vector<std::string> high;
    for (int i = 0; i < 3000; i++) high.push_back(random_key(rng, 20, 0x70, 0x90));
    sets.push_back({"high bytes", high});
    return sets;
}

TEST(TrieKeySort, RadixSortAgreesWithStdSort) {
    Guard guard;
    for (const KeySet &s : key_sets()) {
        SCOPED_TRACE(s.name);
        EXPECT_EQ(first_difference(s.keys), "");
    }
}

std::vector<std::string> word_list(const char *path) {
    std::ifstream in(path);
    std::vector<std::string> words;
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) words.push_back(line);  // the list's own repeats stay
    std::mt19937 rng(5);
    std::shuffle(words.begin(), words.end(), rng);
    return words;
}

TEST(TrieKeySort, RadixSortAgreesWithStdSortOnTheWordLists) {
    Guard guard;
    int lists = 0;
    for (const char *path : {"/usr/share/dict/american-english-large", "/usr/share/dict/ngerman"}) {
        std::vector<std::string> words = word_list(path);
        if (words.empty()) continue;
        lists++;
        SCOPED_TRACE(path);
        EXPECT_EQ(first_difference(words), "");
    }
    if (lists == 0) GTEST_SKIP() << "no word list installed";
}

// Each fault must change the outcome on the key sets above: the comparison
// would let it through otherwise.
TEST(TrieKeySort, PlantedFaultsShow) {
    Guard guard;
    const std::vector<KeySet> sets = key_sets();
    for (tk::Fault fault : {tk::Fault::first_chunk_only, tk::Fault::ties_reversed}) {
        tk::plant_fault(fault);
        bool shown = false;
        for (const KeySet &s : sets) shown = shown || !first_difference(s.keys).empty();
        EXPECT_TRUE(shown) << "fault " << static_cast<int>(fault) << " went unnoticed";
    }
}

// Switched off, trie_new_from_keys goes through the plain sort and builds
// the same trie, duplicates refused alike.
TEST(TrieKeySort, TheBuildIsTheSameWithEitherSort) {
    Guard guard;
    std::vector<std::string> keys;
    for (const KeySet &s : key_sets())
        if (std::string(s.name) == "shared prefixes and duplicates") keys = s.keys;
    ASSERT_FALSE(keys.empty());
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    std::mt19937 rng(9);
    std::shuffle(keys.begin(), keys.end(), rng);
    std::vector<const char *> ptrs;
    std::vector<uint32_t> values;
    for (const std::string &k : keys) {
        ptrs.push_back(k.c_str());
        values.push_back(static_cast<uint32_t>(values.size()));
    }
    auto file_of = [&](bool fast, size_t count, trie_build_error_t *error) {
        tk::set_fast_path(fast);
        trie_t *t = trie_new_from_keys(ptrs.data(), nullptr, values.data(), count, error);
        std::string bytes;
        if (t != nullptr) {
            FILE *f = tmpfile();
            EXPECT_TRUE(trie_write(t, f));
            bytes.resize(static_cast<size_t>(ftell(f)));
            rewind(f);
            EXPECT_EQ(fread(bytes.data(), 1, bytes.size(), f), bytes.size());
            fclose(f);
        }
        trie_destroy(t);
        return bytes;
    };
    const std::string fast = file_of(true, ptrs.size(), nullptr);
    EXPECT_FALSE(fast.empty());
    EXPECT_TRUE(file_of(false, ptrs.size(), nullptr) == fast) << "the files differ";

    ptrs.push_back(ptrs[ptrs.size() / 2]);
    values.push_back(0);
    for (bool on : {true, false}) {
        trie_build_error_t error{};
        EXPECT_EQ(file_of(on, ptrs.size(), &error), "");
        EXPECT_EQ(error.status, TRIE_BUILD_DUPLICATE);
        EXPECT_EQ(error.index, ptrs.size() - 1);
    }
}

}  // namespace
