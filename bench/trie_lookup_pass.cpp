// One pass of trie_get_data over a word list in the benchmark's probe order, in
// a function of its own, for counting cache misses per lookup under
// valgrind's cache simulation (see bench/README.md):
//
//   trie_lookup_pass en|de insert|bulk|compact|plain|plainwalk|darts
//
// plain: the bulk-built trie with its lookup records off; plainwalk: the
// bulk-built trie with the tightened walk off; darts: Darts built from the
// sorted words, looked up in the same order.
#include <darts.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "trie.h"
#include "trie_leaves.h"
#include "trie_walk_fast.h"
#include "trie_words.h"

__attribute__((noinline)) size_t lookup_pass(trie_t *t, const std::vector<std::string> &probes) {
    size_t found = 0;
    uint32_t v;
    for (const std::string &k : probes) found += trie_get_data(t, k.c_str(), &v);
    return found;
}

__attribute__((noinline)) size_t lookup_pass_darts(const Darts::DoubleArray &da,
                                                   const std::vector<std::string> &probes) {
    size_t found = 0;
    for (const std::string &k : probes) found += da.exactMatchSearch<int>(k.c_str(), k.size()) >= 0;
    return found;
}

int darts_pass(const trie_bench::WordList &w) {
    std::vector<std::string> sorted = w.words;
    std::sort(sorted.begin(), sorted.end());
    std::vector<const char *> keys;
    for (const std::string &s : sorted) keys.push_back(s.c_str());
    Darts::DoubleArray da;
    if (da.build(keys.size(), keys.data()) != 0) return 1;
    size_t found = lookup_pass_darts(da, w.shuffled);
    printf("%s darts: %zu of %zu found, %zu units\n", w.name.c_str(), found, w.shuffled.size(), da.size());
    return found == w.shuffled.size() ? 0 : 1;
}

int main(int argc, char **argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: trie_lookup_pass en|de insert|bulk|compact|plain|plainwalk|darts\n");
        return 2;
    }
    const trie_bench::WordList &w = trie_bench::word_list(argv[1]);
    if (w.words.empty()) {
        fprintf(stderr, "word list not installed\n");
        return 1;
    }
    if (strcmp(argv[2], "darts") == 0) return darts_pass(w);
    trie_t *t = nullptr;
    if (strcmp(argv[2], "plain") == 0) norvane::trie_leaf::set_fast_path(false);
    if (strcmp(argv[2], "plainwalk") == 0) norvane::trie_walk::set_fast_path(false);
    if (strcmp(argv[2], "bulk") == 0 || strcmp(argv[2], "plain") == 0 || strcmp(argv[2], "plainwalk") == 0) {
        std::vector<const char *> keys;
        for (const std::string &s : w.words) keys.push_back(s.c_str());
        t = trie_new_from_keys(keys.data(), nullptr, nullptr, keys.size(), nullptr);
    } else {
        t = trie_new();
        for (size_t i = 0; i < w.words.size(); i++) trie_add(t, w.words[i].c_str(), static_cast<uint32_t>(i));
        if (strcmp(argv[2], "compact") == 0) trie_compact(t);
    }
    if (t == nullptr) return 1;
    size_t found = lookup_pass(t, w.shuffled);
    printf("%s %s: %zu of %zu found, %zu cells\n", argv[1], argv[2], found, w.shuffled.size(), t->nodes->n);
    trie_destroy(t);
    return found == w.shuffled.size() ? 0 : 1;
}
