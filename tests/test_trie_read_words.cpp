// The vector byte-order conversion of trie_read against the plain one: on
// random words of every length around the vector width, and on real trie
// files read with the shortcut on and off.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "trie.h"
#include "trie_read_words.h"

namespace {

struct FastPathGuard {
    bool saved = norvane::trie_words::fast_path_enabled();
    ~FastPathGuard() { norvane::trie_words::set_fast_path(saved); }
};

TEST(TrieReadWords, KnownPairsComeOutInHostOrderWithTheirFreeCount) {
    FastPathGuard guard;
    // Five pairs, so that the vector loop and the plain tail both run.
    const unsigned char be[] = {0, 0, 0, 1,  0x80, 0, 0, 2,  0x12, 0x34, 0x56, 0x78, 0xFF, 0xFF, 0xFF, 0xFE,
                                0x80, 0, 0, 0, 0, 0, 0, 0,  0, 0, 1, 0,  0x7F, 0xFF, 0xFF, 0xFF,
                                0xAB, 0xCD, 0xEF, 0x01,  0x80, 0, 0, 0};
    const uint32_t host[] = {1, 0x80000002u, 0x12345678u, 0xFFFFFFFEu, 0x80000000u,
                             0,  256,         0x7FFFFFFFu, 0xABCDEF01u, 0x80000000u};
    for (bool fast : {true, false}) {
        norvane::trie_words::set_fast_path(fast);
        uint32_t w[10];
        memcpy(w, be, sizeof w);
        EXPECT_EQ(norvane::trie_words::pairs_from_be(w, 5), 3u) << "fast " << fast;
        EXPECT_EQ(0, memcmp(w, host, sizeof w)) << "fast " << fast;
    }
}

TEST(TrieReadWords, FastAndPlainAgreeOnRandomWords) {
    FastPathGuard guard;
    norvane::trie_words::set_fast_path(true);
    std::mt19937 rng(22);
    for (size_t pairs = 0; pairs < 40; pairs++) {
        for (int round = 0; round < 20; round++) {
            // One word too many on each side: neither may be written.
            std::vector<uint32_t> a(2 * pairs + 2);
            for (uint32_t &x : a) x = rng();
            std::vector<uint32_t> b = a;
            size_t plain = norvane::trie_words::pairs_from_be_plain(b.data() + 1, pairs);
            // What pairs_from_be picks here, and each vector width this processor has.
            std::vector<size_t (*)(uint32_t *, size_t)> variants{norvane::trie_words::pairs_from_be};
#if defined(__SSE2__)
            variants.push_back(norvane::trie_words::pairs_from_be_sse2);
            if (norvane::trie_words::avx2_available()) variants.push_back(norvane::trie_words::pairs_from_be_avx2);
#endif
            for (size_t v = 0; v < variants.size(); v++) {
                std::vector<uint32_t> c = a;
                size_t fast = variants[v](c.data() + 1, pairs);
                ASSERT_EQ(fast, plain) << pairs << " pairs, variant " << v;
                ASSERT_EQ(c, b) << pairs << " pairs, variant " << v;
            }
        }
    }
}

std::string save(trie_t *t, const char *name) {
    std::string path = ::testing::TempDir() + name;
    EXPECT_TRUE(trie_save(t, path.c_str()));
    return path;
}

// Cells, entries and tails of the trie read back equal the original's, and
// the free list is counted right (the reader refuses the file otherwise).
void expect_read_back(trie_t *orig, const std::string &path) {
    FastPathGuard guard;
    for (bool fast : {true, false}) {
        norvane::trie_words::set_fast_path(fast);
        trie_t *t = trie_load(path.c_str());
        ASSERT_NE(t, nullptr) << "fast " << fast;
        ASSERT_EQ(t->nodes->n, orig->nodes->n);
        ASSERT_EQ(t->data->n, orig->data->n);
        ASSERT_EQ(t->tail->n, orig->tail->n);
        EXPECT_EQ(0, memcmp(t->nodes->a, orig->nodes->a, orig->nodes->n * sizeof(trie_node_t))) << "fast " << fast;
        EXPECT_EQ(0, memcmp(t->data->a, orig->data->a, orig->data->n * sizeof(trie_data_node_t))) << "fast " << fast;
        EXPECT_EQ(0, memcmp(t->tail->a, orig->tail->a, orig->tail->n)) << "fast " << fast;
        trie_destroy(t);
    }
}

TEST(TrieReadWords, InsertedTrieWithFreeCellsReadsBackTheSame) {
    // Insertion moves blocks and leaves free cells all over the array.
    std::mt19937 rng(7);
    trie_t *t = trie_new();
    for (int i = 0; i < 3000; i++) {
        std::string k;
        for (size_t n = 1 + rng() % 9; n > 0; n--) k += static_cast<char>('a' + rng() % 26);
        trie_add(t, k.c_str(), static_cast<uint32_t>(i) | (rng() % 2 ? 0x80000000u : 0));
    }
    expect_read_back(t, save(t, "read_words_inserted.trie"));
    trie_destroy(t);
}

TEST(TrieReadWords, WordListTrieReadsBackTheSame) {
    std::ifstream in("/usr/share/dict/american-english-large");
    if (!in) GTEST_SKIP() << "no wamerican-large";
    trie_t *t = trie_new();
    std::string line;
    uint32_t i = 0;
    while (std::getline(in, line))
        if (!line.empty()) trie_add(t, line.c_str(), i++);
    ASSERT_GT(i, 100000u);
    expect_read_back(t, save(t, "read_words_list.trie"));
    trie_destroy(t);
}

}  // namespace
