// Keys shaped like transliteration rule keys: a few names and passes, then up
// to four characters of several scripts. Nodes gain children one at a time and
// move again and again, which is what the insertion's base search is made for.
// Shared by the trie build test (which pins the block these keys give) and the
// trie benchmark.
#ifndef NORVANE_TESTS_RULE_SHAPED_KEYS_H
#define NORVANE_TESTS_RULE_SHAPED_KEYS_H

#include <cstdint>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "utf8_encode.h"

inline std::vector<std::string> rule_shaped_keys(size_t count) {
    std::mt19937 rng(20261223);
    const char *names[] = {"greek-latin|pass0|", "ru-zh|pass1|", "latin-ascii|pass0|", "am-latin|pass0|"};
    const uint32_t blocks[] = {0x41, 0xC0, 0x370, 0x400, 0x1200, 0x4E00};
    std::vector<std::string> keys;
    std::set<std::string> seen;
    while (keys.size() < count) {
        std::string k = names[rng() % 4];
        uint32_t block = blocks[rng() % 6];
        size_t chars = 1 + rng() % 4;
        for (size_t c = 0; c < chars; c++) {
            uint32_t cp = block + rng() % 96;
            k += utf8_encode(cp);
        }
        if (seen.insert(k).second) keys.push_back(k);
    }
    return keys;
}

#endif
