// Keys from the input, one per line, inserted into a new trie; the last line
// is text to search. Every whole key must read back its latest value, also
// after a write/read round trip, and the searches must stay in bounds.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "trie.h"
#include "trie_search.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::vector<std::string> lines;
    std::string cur;
    for (size_t i = 0; i < size; i++) {
        if (data[i] == '\n') {
            lines.push_back(cur);
            cur.clear();
        } else {
            cur.push_back(static_cast<char>(data[i]));
        }
    }
    std::string text = cur;
    if (lines.size() > 2000) return 0;

    trie_t *trie = trie_new();
    std::map<std::string, uint32_t> whole;
    uint32_t value = 1;
    for (const std::string &line : lines) {
        std::string key = line.c_str();  // up to the first NUL
        if (key.empty()) continue;
        switch (static_cast<unsigned char>(key[0]) % 4) {
            case 0:
                trie_add_prefix(trie, key.c_str() + 1, value);
                break;
            case 1:
                trie_add_suffix(trie, key.c_str() + 1, value);
                break;
            default: {
                bool marker_only = key.size() == 1 && (key[0] == TRIE_PREFIX_MARK || key[0] == TRIE_SUFFIX_MARK);
                bool added = trie_add(trie, key.c_str(), value);
                if (added != !marker_only) abort();
                // Keys under the marks share their branches with prefix and suffix keys.
                if (added && key[0] != TRIE_PREFIX_MARK && key[0] != TRIE_SUFFIX_MARK) whole[key] = value;
                break;
            }
        }
        value++;
    }
    auto check = [&](trie_t *t) {
        for (const auto &[k, v] : whole) {
            uint32_t got = 0;
            if (!trie_get_data(t, k.c_str(), &got) || got != v) abort();
            if (trie_get_len(t, k.data(), k.size()) == 0) abort();
        }
        std::string probe = text.c_str();
        phrase_array_destroy(trie_search(t, probe.c_str()));
        trie_search_prefixes(t, text.data(), text.size());
        trie_search_suffixes(t, text.data(), text.size());
        trie_get_prefix_len(t, text.data(), text.size());
    };
    check(trie);

    FILE *f = tmpfile();
    if (f != nullptr) {
        if (!trie_write(trie, f)) abort();
        rewind(f);
        trie_t *back = trie_read(f);
        fclose(f);
        if (back == nullptr) abort();
        check(back);
        trie_destroy(back);
    }
    trie_destroy(trie);
    return 0;
}
