// One pass of trie_get_data over a word list in the benchmark's probe order, in
// a function of its own, for counting cache misses per lookup under
// valgrind's cache simulation (see bench/README.md):
//
//   trie_lookup_pass en|de insert|bulk|compact
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "trie.h"
#include "trie_words.h"

__attribute__((noinline)) size_t lookup_pass(trie_t *t, const std::vector<std::string> &probes) {
    size_t found = 0;
    uint32_t v;
    for (const std::string &k : probes) found += trie_get_data(t, k.c_str(), &v);
    return found;
}

int main(int argc, char **argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: trie_lookup_pass en|de insert|bulk|compact\n");
        return 2;
    }
    const trie_bench::WordList &w = trie_bench::word_list(argv[1]);
    if (w.words.empty()) {
        fprintf(stderr, "word list not installed\n");
        return 1;
    }
    trie_t *t = nullptr;
    if (strcmp(argv[2], "bulk") == 0) {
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
