// The tightened lookup walk against the plain one: every lookup, prefix walk
// and phrase, prefix and suffix search gives the same with it on and off, on
// random key sets (bulk-built, inserted, compacted, loaded), on both word
// lists, after later insertions and deletions, and on tries whose cells it
// hands back to the plain walk (bases without room before the array's end,
// corrupted cells); trie_get_data also agrees with a std::map.
#include <gtest/gtest.h>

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
#include "trie_walk_fast.h"

namespace {

namespace tw = norvane::trie_walk;

struct SwitchGuard {
    bool walk = tw::fast_path_enabled();
    bool records = norvane::trie_leaf::fast_path_enabled();
    ~SwitchGuard() {
        tw::set_fast_path(walk);
        norvane::trie_leaf::set_fast_path(records);
    }
};

using trie_test::answers;
using trie_test::bulk;
using trie_test::first_wrong_value;
using trie_test::probes_for;
using trie_test::Reference;

trie_t *inserted(const Reference &ref) {
    trie_t *t = trie_new();
    for (const auto &[k, v] : ref) EXPECT_TRUE(trie_add_len(t, k.data(), k.size() + 1, v)) << k;
    return t;
}

// The walk on and off: the same answers from every function, and, when ref
// is given, the right values; with the lookup records off as well, the same
// values (the searches do not read the records).
void expect_agreement(trie_t *t, const Reference *ref, const std::vector<std::string> &probes) {
    SwitchGuard guard;
    std::string first;
    for (bool walk : {true, false}) {
        SCOPED_TRACE(std::string("walk ") + (walk ? "on" : "off"));
        tw::set_fast_path(walk);
        norvane::trie_leaf::set_fast_path(true);
        const std::string got = answers(t, probes, 100000);
        if (first.empty()) first = got;
        EXPECT_TRUE(got == first) << "an answer differs";
        if (ref != nullptr) {
            EXPECT_EQ(first_wrong_value(t, *ref, probes), "");
            norvane::trie_leaf::set_fast_path(false);
            EXPECT_EQ(first_wrong_value(t, *ref, probes), "") << "records off";
        }
    }
}

void expect_agreement(trie_t *t, const Reference &ref, size_t stride = 1) {
    expect_agreement(t, &ref, probes_for(ref, stride));
}

// Keys over every byte but NUL, often prefixes of one another, with tails of
// every length, some under the prefix and suffix marks.
Reference random_keys(std::mt19937 &rng, size_t count, int alphabet) {
    Reference ref;
    std::vector<std::string> made;
    while (ref.size() < count) {
        std::string k;
        if (!made.empty() && rng() % 3 == 0) k = made[rng() % made.size()].substr(0, 1 + rng() % 6);
        size_t len = 1 + rng() % 9;
        for (size_t i = 0; i < len; i++) {
            int b = alphabet == 256 ? 1 + static_cast<int>(rng() % 255) : 'a' + static_cast<int>(rng() % alphabet);
            k += static_cast<char>(b);
        }
        if (rng() % 16 == 0) k.insert(k.begin(), rng() % 2 ? TRIE_PREFIX_MARK : TRIE_SUFFIX_MARK);
        if (rng() % 8 == 0) k += '\xFF';
        if (k.size() == 1 && (k[0] == TRIE_PREFIX_MARK || k[0] == TRIE_SUFFIX_MARK)) continue;
        if (ref.emplace(k, static_cast<uint32_t>(rng())).second) made.push_back(k);
    }
    return ref;
}

// Below a few hundred cells the walk leaves every lookup to the plain one,
// so the sets are larger than that.
TEST(TrieWalk, RandomKeySetsAnswerAlikeOnAndOff) {
    std::mt19937 rng(2026);
    const std::string path = ::testing::TempDir() + "trie_walk.trie";
    for (int alphabet : {3, 26, 256}) {
        SCOPED_TRACE("alphabet " + std::to_string(alphabet));
        const Reference ref = random_keys(rng, 1000, alphabet);
        trie_t *t = bulk(ref);
        ASSERT_NE(t, nullptr);
        ASSERT_GT(t->nodes->n, 3u * 257);
        expect_agreement(t, ref);
        ASSERT_TRUE(trie_save(t, path.c_str()));
        trie_destroy(t);
        t = trie_load(path.c_str());  // no lookup records
        ASSERT_NE(t, nullptr);
        expect_agreement(t, ref);
        trie_destroy(t);
        t = inserted(ref);
        expect_agreement(t, ref);
        ASSERT_TRUE(trie_compact(t));
        expect_agreement(t, ref);
        trie_destroy(t);
    }
    remove(path.c_str());
}

TEST(TrieWalk, EdgeKeysAmongManyOthers) {
    // "" and a lone 0xFF are probed always; keys of one byte, keys that are
    // prefixes of others down to one byte, 0xFF runs, tails of 1 to 5 bytes.
    std::mt19937 rng(9);
    Reference ref = random_keys(rng, 600, 26);
    for (const auto &[k, v] : Reference{{"a", 1},
                                        {"ab", 2},
                                        {"abc", 3},
                                        {"abcdefgh", 4},
                                        {"\xFF", 5},
                                        {"\xFF\xFF\xFF\xFF\xFF", 6},
                                        {"\x01", 7},
                                        {"z\xFF", 8},
                                        {"street", 9},
                                        {"streets", 10}})
        ref[k] = v;
    for (int build = 0; build < 2; build++) {
        trie_t *t = build == 0 ? bulk(ref) : inserted(ref);
        ASSERT_NE(t, nullptr);
        expect_agreement(t, ref);
        trie_destroy(t);
    }
}

// Deletions free cells (the key's leaf and the nodes only it used) and later
// insertions take them again, moving blocks and splitting tails.
TEST(TrieWalk, LaterInsertionsAndDeletions) {
    std::mt19937 rng(41);
    for (int alphabet : {4, 256}) {
        SCOPED_TRACE("alphabet " + std::to_string(alphabet));
        Reference all = random_keys(rng, 1500, alphabet);
        Reference ref;
        std::vector<std::string> later;
        for (const auto &[k, v] : all) (rng() % 2 ? ref.emplace(k, v), void() : later.push_back(k));
        trie_t *t = bulk(ref);
        ASSERT_NE(t, nullptr);
        for (auto it = ref.begin(); it != ref.end();) {
            const char first = it->first[0];
            if (rng() % 4 != 0 || first == TRIE_PREFIX_MARK || first == TRIE_SUFFIX_MARK) {
                ++it;
                continue;
            }
            uint32_t id = trie_get_len(t, it->first.data(), it->first.size());
            ASSERT_NE(id, 0u) << it->first;
            trie_prune_up_to(t, TRIE_ROOT, id);
            it = ref.erase(it);
        }
        expect_agreement(t, &ref, probes_for(all));
        std::shuffle(later.begin(), later.end(), rng);
        for (const std::string &k : later) {
            ASSERT_TRUE(trie_add_len(t, k.data(), k.size() + 1, all[k]));
            ref[k] = all[k];
        }
        expect_agreement(t, &ref, probes_for(all));
        trie_destroy(t);
    }
}

// Drops the free cells at the array's end, as a trie file may have them:
// the last blocks' bases then have less than an alphabet of room, and the
// walk must hand their keys to the plain one.
void trim_free_end(trie_t *t) {
    trie_node_t *a = t->nodes->a;
    size_t n = t->nodes->n;
    while (n > TRIE_FIRST_BASE && a[n - 1].check < 0) n--;
    int64_t prev = TRIE_FREE_HEAD;
    for (int64_t id = -static_cast<int64_t>(a[TRIE_FREE_HEAD].check); id != TRIE_FREE_HEAD && id < static_cast<int64_t>(n);
         id = -static_cast<int64_t>(a[id].check))
        prev = id;
    a[prev].check = -TRIE_FREE_HEAD;
    a[TRIE_FREE_HEAD].base = -static_cast<int32_t>(prev);
    t->nodes->n = n;
}

TEST(TrieWalk, BasesWithoutRoomGoToThePlainWalk) {
    std::mt19937 rng(3);
    // No 0xFF: a last block using the alphabet's last index would have room.
    Reference ref;
    for (const auto &[k, v] : random_keys(rng, 2000, 26))
        if (k.find('\xFF') == std::string::npos) ref.emplace(k, v);
    // Bulk-built, so that the root's block is at the front and the walk
    // starts; the last blocks are deep ones.
    trie_t *t = bulk(ref);
    ASSERT_NE(t, nullptr);
    const size_t untrimmed = t->nodes->n;
    trim_free_end(t);
    ASSERT_LT(t->nodes->n, untrimmed);
    const size_t n = t->nodes->n;
    ASSERT_LT(static_cast<size_t>(t->nodes->a[TRIE_ROOT].base) + t->alphabet_size, n);
    // Some present key passes a node whose base has no room left.
    size_t near_end = 0;
    for (size_t id = TRIE_FIRST_BASE; id < n; id++)
        if (t->nodes->a[id].check >= 0 && t->nodes->a[id].base > 0 &&
            static_cast<size_t>(t->nodes->a[id].base) + t->alphabet_size >= n)
            near_end++;
    ASSERT_GT(near_end, 0u);
    expect_agreement(t, ref);
    // Saved and read back, the trimmed block is still a valid trie.
    const std::string path = ::testing::TempDir() + "trie_walk_trimmed.trie";
    ASSERT_TRUE(trie_save(t, path.c_str()));
    trie_t *back = trie_load(path.c_str());
    ASSERT_NE(back, nullptr);
    expect_agreement(back, ref);
    trie_destroy(back);
    trie_destroy(t);
    remove(path.c_str());
}

// A five-byte alphabet (NUL, a to d) keeps the tries small and puts bases
// exactly at the edge: the base one past the last with room reads one cell
// past the array for the alphabet's last byte (ASan and valgrind see it:
// the file's array is read to its exact size).
TEST(TrieWalk, BasesAtTheEdgeOfRoomWithASmallAlphabet) {
    const uint8_t alphabet[] = {0, 'a', 'b', 'c', 'd'};
    const std::string path = ::testing::TempDir() + "trie_walk_small.trie";
    std::mt19937 rng(11);
    size_t at_edge = 0;
    for (int round = 0; round < 16; round++) {
        SCOPED_TRACE("round " + std::to_string(round));
        Reference ref;
        while (ref.size() < 150) {
            std::string k;
            for (size_t len = 1 + rng() % 6; k.size() < len;) k += static_cast<char>('a' + rng() % 4);
            ref.emplace(k, static_cast<uint32_t>(rng()));
        }
        trie_t *t = trie_new_alphabet(alphabet, sizeof alphabet);
        for (const auto &[k, v] : ref) ASSERT_TRUE(trie_add(t, k.c_str(), v));
        trim_free_end(t);
        ASSERT_TRUE(trie_save(t, path.c_str()));
        trie_destroy(t);
        t = trie_load(path.c_str());
        ASSERT_NE(t, nullptr);
        const size_t edge = t->nodes->n - (sizeof alphabet + 1) + 1;
        for (size_t id = TRIE_FIRST_BASE; id < t->nodes->n; id++)
            if (t->nodes->a[id].check >= 0 && static_cast<size_t>(t->nodes->a[id].base) == edge) at_edge++;
        std::vector<std::string> probes{""};
        for (const auto &[k, v] : ref)
            for (size_t len = 1; len <= k.size(); len++)
                for (const char *more : {"", "a", "c", "d"}) probes.push_back(k.substr(0, len) + more);
        expect_agreement(t, &ref, probes);
        trie_destroy(t);
    }
    EXPECT_GT(at_edge, 0u) << "no base at the edge: the fixture shows nothing";
    remove(path.c_str());
}

// Cells overwritten with bases and checks of every kind (0, negative, past
// the end, pointing anywhere): whatever the walk reads, it answers as the
// plain walk does, and reads nothing outside the arrays (ASan, valgrind).
// Only exact lookups: the searches do not take this walk.
TEST(TrieWalk, CorruptedCellsAnswerAlike) {
    std::mt19937 rng(17);
    const Reference ref = random_keys(rng, 1500, 26);
    const std::vector<std::string> probes = probes_for(ref, 3);
    SwitchGuard guard;
    for (int round = 0; round < 12; round++) {
        SCOPED_TRACE("round " + std::to_string(round));
        trie_t *t = round % 2 ? bulk(ref) : inserted(ref);
        ASSERT_NE(t, nullptr);
        const auto n = static_cast<int64_t>(t->nodes->n);
        for (int k = 0; k < 40; k++) {
            trie_node_t &c = t->nodes->a[TRIE_ROOT + rng() % static_cast<uint64_t>(n - TRIE_ROOT)];
            const int64_t choices[] = {0,         -1,        n - 1,    n - 200, n + 5,
                                       INT32_MAX, INT32_MIN, -(n / 2), static_cast<int64_t>(rng() % static_cast<uint64_t>(n))};
            const int64_t pick = choices[rng() % 9];
            (rng() % 2 ? c.base : c.check) = static_cast<int32_t>(pick);
        }
        std::string first;
        for (int setting = 0; setting < 4; setting++) {
            tw::set_fast_path(setting & 1);
            norvane::trie_leaf::set_fast_path(setting & 2);
            std::string got;
            for (const std::string &p : probes) {
                uint32_t v = 0;
                bool found = trie_get_data(t, p.c_str(), &v);
                got += std::to_string(found) + ':' + std::to_string(found ? v : 0) + ' ';
            }
            if (setting == 0) first = got;
            EXPECT_TRUE(got == first) << "setting " << setting;
        }
        trie_destroy(t);
    }
}

TEST(TrieWalk, WordListsAnswerAlikeOnAndOff) {
    int lists = 0;
    for (const char *path : {"/usr/share/dict/american-english-large", "/usr/share/dict/ngerman"}) {
        std::ifstream in(path);
        Reference ref;
        uint32_t i = 0;
        // Every twentieth word keeps this quick under valgrind; a sample of those is probed.
        for (std::string line; std::getline(in, line);)
            if (!line.empty() && i++ % 20 == 0) ref.emplace(line, i);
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
