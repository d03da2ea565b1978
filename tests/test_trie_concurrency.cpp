// Many threads searching one trie that nobody modifies.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "trie_search.h"

// Fills one trie on the main thread, then lets four threads search it at the same time without a
// lock. Thread k takes words k, k + 4, k + 8 and so on, and counts failures only in errors[k],
// which is read after the joins.
TEST(TrieConcurrency, ReadersShareOneTrie) {
    trie_t *t = trie_new();
    std::vector<std::string> words;
    for (int i = 0; i < 2000; i++) {
        // 7919 and 100000 share no factor, so the 2000 numbers differ and each word has its own
        // value i.
        words.push_back(std::string(1, 'w').append(std::to_string(i * 7919 % 100000)));
        ASSERT_TRUE(trie_add(t, words.back().c_str(), static_cast<uint32_t>(i)));
    }
    ASSERT_TRUE(trie_add_suffix(t, "th", 1));
    ASSERT_TRUE(trie_add_prefix(t, "zwanzig", 2));
    std::vector<int> errors(4, 0);
    std::vector<std::thread> threads;
    for (int k = 0; k < 4; k++) {
        threads.emplace_back([&, k] {
            for (int round = 0; round < 20; round++) {
                for (size_t i = static_cast<size_t>(k); i < words.size(); i += 4) {
                    uint32_t v = 0;
                    if (!trie_get_data(t, words[i].c_str(), &v) || v != i) errors[k]++;
                    std::string text = "at " + words[i] + ", 5th";
                    phrase_array *p = trie_search(t, text.c_str());
                    if (p == nullptr || p->n != 1 || p->a[0].start != 3) errors[k]++;
                    phrase_array_destroy(p);
                    if (trie_search_suffixes(t, "5th", 3).data != 1) errors[k]++;
                    if (trie_search_prefixes(t, "zwanzigste", 10).data != 2) errors[k]++;
                }
            }
        });
    }
    for (auto &th : threads) th.join();
    for (int e : errors) EXPECT_EQ(e, 0);
    trie_destroy(t);
}
