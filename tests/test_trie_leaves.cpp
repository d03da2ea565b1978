// The lookup records against the plain last step: every lookup, prefix walk
// and phrase, prefix and suffix search gives the same with them on and off, on
// random key sets, on both word lists, and after later insertions, value
// changes and removed values; trie_get_data also agrees with a std::map.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "trie.h"
#include "trie_leaves.h"
#include "trie_search.h"
#include "trie_test_support.h"

namespace {

namespace tl = norvane::trie_leaf;

struct FastPathGuard {
    bool saved = tl::fast_path_enabled();
    ~FastPathGuard() { tl::set_fast_path(saved); }
};

using trie_test::answers;
using trie_test::bulk;
using trie_test::first_wrong_value;
using trie_test::probes_for;
using trie_test::Reference;

// Records on, records off: the same answers, and the right values either way.
void expect_agreement(trie_t *t, const Reference &ref, size_t stride = 1) {
    FastPathGuard guard;
    const std::vector<std::string> probes = probes_for(ref, stride);
    tl::set_fast_path(true);
    const std::string fast = answers(t, probes);
    EXPECT_EQ(first_wrong_value(t, ref, probes), "") << "records on";
    tl::set_fast_path(false);
    const std::string plain = answers(t, probes);
    EXPECT_EQ(first_wrong_value(t, ref, probes), "") << "records off";
    EXPECT_TRUE(fast == plain) << "records change an answer";
}

// Keys over every byte but NUL, short enough that tails of one to five bytes
// are common, prefixes of one another, some under the prefix and suffix marks.
Reference random_keys(std::mt19937 &rng, size_t count, int alphabet) {
    Reference ref;
    std::vector<std::string> made;
    while (ref.size() < count) {
        std::string k;
        if (!made.empty() && rng() % 3 == 0) k = made[rng() % made.size()].substr(0, 1 + rng() % 4);
        size_t len = 1 + rng() % 7;
        for (size_t i = 0; i < len; i++) {
            int b = alphabet == 256 ? 1 + static_cast<int>(rng() % 255) : 'a' + static_cast<int>(rng() % alphabet);
            k += static_cast<char>(b);
        }
        if (rng() % 16 == 0) k.insert(k.begin(), rng() % 2 ? TRIE_PREFIX_MARK : TRIE_SUFFIX_MARK);
        if (rng() % 8 == 0) k += '\xFF';
        if (k.size() == 1 && (k[0] == TRIE_PREFIX_MARK || k[0] == TRIE_SUFFIX_MARK)) continue;  // not storable
        if (ref.emplace(k, static_cast<uint32_t>(rng())).second) made.push_back(k);
    }
    return ref;
}

TEST(TrieLeaves, EdgeKeysAgreeWithTheReference) {
    // Tails of exactly three and four bytes (the record holds three), keys
    // that are prefixes of others, 0xFF bytes, a one-byte key.
    const Reference ref{{"a", 1},           {"ab", 2},        {"abc", 3},      {"xabc", 4},  {"yabcd", 5},
                        {"zab\xFF", 6},     {"\xFF", 7},      {"\xFF\xFF\xFF\xFF", 8},      {"st", 9},
                        {"street", 10},     {"st rd", 11},    {"state route", 12},           {"maine", 0xFFFFFFFFu}};
    trie_t *t = bulk(ref);
    ASSERT_NE(t, nullptr);
    ASSERT_NE(t->leaves, nullptr);
    expect_agreement(t, ref);
    trie_destroy(t);
}

TEST(TrieLeaves, RandomKeySetsGiveTheSameAnswersOnAndOff) {
    std::mt19937 rng(2212);
    for (int alphabet : {3, 26, 256}) {
        for (size_t count : {1, 40, 1500}) {
            SCOPED_TRACE("alphabet " + std::to_string(alphabet) + ", keys " + std::to_string(count));
            const Reference ref = random_keys(rng, count, alphabet);
            trie_t *t = bulk(ref);
            ASSERT_NE(t, nullptr);
            expect_agreement(t, ref);
            trie_destroy(t);
            // Inserted key by key, then compacted: the records come with the relayout.
            t = trie_new();
            for (const auto &[k, v] : ref) ASSERT_TRUE(trie_add_len(t, k.data(), k.size() + 1, v));
            EXPECT_EQ(t->leaves, nullptr);
            ASSERT_TRUE(trie_compact(t));
            ASSERT_NE(t->leaves, nullptr);
            expect_agreement(t, ref);
            trie_destroy(t);
        }
    }
}

// Insertion rewrites old tails in place (a key that leaves another's tail
// shortens it), replaces values, and adds entries past the records.
TEST(TrieLeaves, LaterInsertionsValueChangesAndRemovedValuesKeepThemRight) {
    std::mt19937 rng(77);
    for (int alphabet : {4, 256}) {
        SCOPED_TRACE("alphabet " + std::to_string(alphabet));
        Reference all = random_keys(rng, 2000, alphabet);
        Reference ref;
        std::vector<std::string> later;
        for (const auto &[k, v] : all) (rng() % 2 ? ref.emplace(k, v), void() : later.push_back(k));
        trie_t *t = bulk(ref);
        ASSERT_NE(t, nullptr);
        std::shuffle(later.begin(), later.end(), rng);
        for (const std::string &k : later) {
            ASSERT_TRUE(trie_add_len(t, k.data(), k.size() + 1, all[k]));
            ref[k] = all[k];
        }
        expect_agreement(t, ref);
        // New values through each setter.
        size_t i = 0;
        for (auto &[k, v] : ref) {
            if (k.find(TRIE_PREFIX_MARK) == 0 || k.find(TRIE_SUFFIX_MARK) == 0) continue;
            uint32_t id = trie_get_len(t, k.data(), k.size());
            ASSERT_NE(id, 0u) << k;
            v = static_cast<uint32_t>(rng());
            switch (i++ % 4) {
                case 0: ASSERT_TRUE(trie_set_data(t, k.c_str(), v)); break;
                case 1: ASSERT_TRUE(trie_set_data_at_index(t, id, v)); break;
                case 2: ASSERT_TRUE(trie_add(t, k.c_str(), v)); break;
                default: {
                    uint32_t idx = static_cast<uint32_t>(-trie_get_node(t, id).base);
                    trie_data_node_t e = t->data->a[idx];
                    ASSERT_TRUE(trie_set_data_node(t, idx, trie_data_node_t{e.tail, v}));
                }
            }
        }
        expect_agreement(t, ref);
        // An entry without a tail holds no value: the key reads as absent.
        for (auto it = ref.begin(); it != ref.end();) {
            uint32_t id = trie_get_len(t, it->first.data(), it->first.size());
            if (rng() % 3 != 0 || id == 0) {
                ++it;
                continue;
            }
            uint32_t idx = static_cast<uint32_t>(-trie_get_node(t, id).base);
            ASSERT_TRUE(trie_set_data_node(t, idx, trie_data_node_t{0, 0}));
            it = ref.erase(it);
        }
        Reference probes_ref = all;  // the removed keys are probed as well
        FastPathGuard guard;
        for (bool on : {true, false}) {
            tl::set_fast_path(on);
            EXPECT_EQ(first_wrong_value(t, ref, probes_for(probes_ref)), "") << "records " << on;
        }
        expect_agreement(t, ref);
        trie_destroy(t);
    }
}

// A trie read from a file has no records until it is compacted; both answer alike.
TEST(TrieLeaves, ReadTriesStartWithoutRecords) {
    std::mt19937 rng(5);
    const Reference ref = random_keys(rng, 500, 256);
    trie_t *t = bulk(ref);
    ASSERT_NE(t, nullptr);
    const std::string path = ::testing::TempDir() + "trie_leaves.trie";
    ASSERT_TRUE(trie_save(t, path.c_str()));
    trie_destroy(t);
    t = trie_load(path.c_str());
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->leaves, nullptr);
    expect_agreement(t, ref);
    ASSERT_TRUE(trie_compact(t));
    EXPECT_NE(t->leaves, nullptr);
    expect_agreement(t, ref);
    trie_destroy(t);
    remove(path.c_str());
}

TEST(TrieLeaves, WordListsGiveTheSameAnswersOnAndOff) {
    int lists = 0;
    for (const char *path : {"/usr/share/dict/american-english-large", "/usr/share/dict/ngerman"}) {
        std::ifstream in(path);
        Reference ref;
        uint32_t i = 0;
        // Every tenth word keeps this quick under valgrind; a sample of
        // those is probed.
        for (std::string line; std::getline(in, line);)
            if (!line.empty() && i++ % 10 == 0) ref.emplace(line, i);
        if (ref.empty()) continue;
        lists++;
        SCOPED_TRACE(path);
        trie_t *t = bulk(ref);
        ASSERT_NE(t, nullptr);
        expect_agreement(t, ref, 7);
        trie_destroy(t);
    }
    if (lists == 0) GTEST_SKIP() << "no word list installed";
}

}  // namespace
