// Word lists shared by the trie benchmark and its peer programs: the same keys in
// the same shuffled order everywhere, so the figures compare like with like.
#ifndef NORVANE_BENCH_TRIE_WORDS_H
#define NORVANE_BENCH_TRIE_WORDS_H

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace trie_bench {

struct WordList {
    std::string name;
    std::vector<std::string> words;     // file order, duplicates dropped
    std::vector<std::string> shuffled;  // the lookup order
};

inline std::string list_path(const std::string &name) {
    const char *env = std::getenv(name == "en" ? "NORVANE_BENCH_WORDS_EN" : "NORVANE_BENCH_WORDS_DE");
    if (env != nullptr) return env;
    return name == "en" ? "/usr/share/dict/american-english-large" : "/usr/share/dict/ngerman";
}

inline const WordList &word_list(const std::string &name) {
    static WordList lists[2];
    WordList &w = lists[name == "en" ? 0 : 1];
    if (!w.words.empty() || !w.name.empty()) return w;
    w.name = name;
    std::ifstream in(list_path(name));
    std::set<std::string> seen;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || !seen.insert(line).second) continue;
        w.words.push_back(line);
    }
    w.shuffled = w.words;
    std::mt19937_64 rng(20261223);
    std::shuffle(w.shuffled.begin(), w.shuffled.end(), rng);
    return w;
}

// Running text: every word once, in shuffled order, separated by spaces.
inline std::string running_text(const WordList &w) {
    std::string text;
    for (const std::string &s : w.shuffled) {
        if (!text.empty()) text += ' ';
        text += s;
    }
    return text;
}

}  // namespace trie_bench

#endif
