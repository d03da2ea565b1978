// The word list's walk over the first two characters of a candidate word, kept
// by character pair: the breaker walks the list from nearly every position of
// a Thai run, and the first two characters' walk (six byte steps and two
// key-end probes in a trie of the whole table) is most of each walk. A pair
// of Thai characters (U+0E00-U+0E7F) has an entry, filled on first use from
// the same walk, so each entry is a pure function of the table and racing
// writers store the same value. Kept with the step's start table, so a
// changed table drops it. Switched by word_break_starts
// (translit_accelerators.h); the word-break tests run the breaker with it on
// and off. Internal to the library.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "trie.h"

namespace norvane::translit {

class WordStarts {
  public:
    static constexpr char32_t kFirst = 0x0E00, kEnd = 0x0E80;

    WordStarts(trie_t *trie, trie_prefix_result_t words);
    WordStarts(const WordStarts &) = delete;
    WordStarts &operator=(const WordStarts &) = delete;
    ~WordStarts();

    bool ok() const { return entries_ != nullptr; }
    static bool covers(char32_t c) { return c >= kFirst && c < kEnd; }

    // What the walk of a and then b (both covered) from the list's root finds.
    struct Pair {
        bool first_found;   // a leads on in the list
        bool first_word;    // a alone is a word
        bool second_found;  // a b leads on
        bool second_word;   // a b is a word
        trie_prefix_result_t after;  // where the walk stands after a b
    };
    // false when the entry cannot be kept (its position does not fit): walk instead.
    bool pair(char32_t a, char32_t b, const char *a_bytes, size_t a_len, const char *b_bytes, size_t b_len,
              Pair &out);

  private:
    uint64_t fill(size_t at, const char *a_bytes, size_t a_len, const char *b_bytes, size_t b_len);

    trie_t *trie_;
    trie_prefix_result_t root_;
    std::atomic<uint64_t> *entries_;
};

// The walks of the word-break step whose slot is `slot`, made on first use;
// nullptr while the switch is off or when they cannot be made.
WordStarts *word_starts_of(std::atomic<WordStarts *> &slot, trie_t *trie, trie_prefix_result_t words);
void free_word_starts(std::atomic<WordStarts *> &slot);

}  // namespace norvane::translit
