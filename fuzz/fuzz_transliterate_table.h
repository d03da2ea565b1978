// A small fixed table for the fuzz targets, built through the C API with
// hand-written rule keys: literals, sets, repeats, empty elements, contexts,
// groups, a revisit, set elements, transform, normalisation and word-break steps.
#ifndef NORVANE_FUZZ_TRANSLITERATE_TABLE_H
#define NORVANE_FUZZ_TRANSLITERATE_TABLE_H

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "transliterate.h"

namespace fuzz_table {

// Adds one rule in linked parts: the replacement text, an optional revisit text and optional
// groups go into an entry of the replacements array, and the trie maps the key to that entry's
// index. The table must already exist, so build() initialises the module first.
inline void rule(const std::string &key, const char *replacement, const char *revisit = "",
                 std::vector<group_capture_t> groups = {}) {
    transliteration_table_t *t = get_transliteration_table();
    auto si = static_cast<uint32_t>(cstring_array_num_strings(t->replacement_strings));
    cstring_array_add_string(t->replacement_strings, replacement);
    uint32_t ri = 0;
    if (revisit[0] != '\0') {
        ri = static_cast<uint32_t>(cstring_array_num_strings(t->revisit_strings));
        cstring_array_add_string(t->revisit_strings, revisit);
    }
    group_capture_array *g = nullptr;
    if (!groups.empty()) {
        g = group_capture_array_new_size(groups.size());
        for (group_capture_t gc : groups) group_capture_array_push(g, gc);
    }
    // Read before the push, so it is the position the new entry is about to take.
    auto index = static_cast<uint32_t>(t->replacements->n);
    transliteration_replacement_array_push(t->replacements, transliteration_replacement_new(si, ri, g));
    trie_add(t->trie, key.c_str(), index);
}

// A transliterator owns a contiguous slice of the shared step list, given by its first index and a
// count. If the list starts empty, "f" takes steps 0 to 3 and "g" starts at 4 with 2 steps.
inline void transliterator(const char *name, std::vector<std::pair<step_type_t, const char *>> steps) {
    transliteration_table_t *t = get_transliteration_table();
    auto first = static_cast<uint32_t>(t->steps->n);
    for (auto &[type, step_name] : steps) {
        step_array_push(t->steps, transliteration_step_new(const_cast<char *>(step_name), type));
    }
    transliteration_table_add_transliterator(transliterator_new(strdup(name), 0, first, steps.size()));
}

inline void build() {
    transliteration_module_init();
    // Keys read transliterator, step name, pattern, split by "|". The first two must match the
    // names given to transliterator() below, or the rule is never looked up.
    const std::string r = "f|r|";
    rule(r + "ab", "x");
    rule(r + "a" KEY_SET_OPEN "b" KEY_SET_CLOSE KEY_REPEAT_MARK "c", "y");
    rule(r + "c" KEY_AFTER_CONTEXT KEY_SET_OPEN "e" KEY_SET_CLOSE, "s");
    rule(r + "c" KEY_AFTER_CONTEXT KEY_SET_OPEN "i" KEY_SET_CLOSE, "s");
    rule(r + "n" KEY_BEFORE_CONTEXT KEY_SET_OPEN "a" KEY_SET_CLOSE, "N");
    rule(r + "m" KEY_BEFORE_CONTEXT "o" KEY_REPEAT_MARK "x", "M");
    rule(r + "o" KEY_REPEAT_MARK, "u");
    rule(r + "p" KEY_SET_OPEN "h" KEY_SET_CLOSE, "f");
    rule(r + "p" KEY_SET_OPEN KEY_EMPTY_MARK KEY_SET_CLOSE, "f");
    // The revisit text "w" has a rule of its own on the next line, so going back over it finds a
    // match.
    rule(r + "q", "k", "w");
    rule(r + "w", "v");
    // Two one-character groups written back in swapped order, so xy is meant to give yx. The
    // literals are split because a hex escape would otherwise swallow the digit after it.
    rule(r + "xy", "\x1d" "2\x1d" "1", "", {{0, 1}, {1, 1}});
    rule(r + "e" KEY_EMPTY_MARK "z", "E");
    rule(r + "\xd0\xb6", "zh");
    rule(r + "t" KEY_SET_OPEN "sch" KEY_SET_CLOSE, "ch", "\x1d" "1", {{0, 1}});
    rule(r + "r" KEY_SET_OPEN "a" KEY_SET_CLOSE KEY_REPEAT_MARK, "", "a");
    // Set elements: letters and Han before, marks repeated before a literal, one
    // after; index 9 is past the set list and matches nothing.
    const uint32_t letters[] = {'A', 'Z', 'a', 'z', 0x4E00, 0x9FFF};
    const uint32_t marks[] = {0x300, 0x36F};
    const uint32_t digits[] = {'0', '9', 0x1F600, 0x1F64F};
    uint32_t li = 0, mi = 0, di = 0;
    // The count is of low/high pairs, not array entries: the six numbers in letters make 3 ranges.
    // The call fills in the index that the rules below encode.
    transliteration_table_add_char_set(letters, 3, &li);
    transliteration_table_add_char_set(marks, 1, &mi);
    transliteration_table_add_char_set(digits, 2, &di);
    // Packs the index into two bytes, with the low six bits in the second: 9 becomes 0x80 0x89,
    // and 70 becomes 0x81 0x86. The high bit keeps both bytes from being NUL, which would cut the
    // key short in trie_add.
    auto set_element = [](uint32_t index) {
        std::string e = KEY_CHAR_SET;
        e += static_cast<char>(0x80 | (index >> 6));
        e += static_cast<char>(0x80 | (index & 63));
        return e;
    };
    rule(r + "h" KEY_BEFORE_CONTEXT + set_element(li), "H");
    rule(r + "h" KEY_BEFORE_CONTEXT + set_element(mi) + KEY_REPEAT_MARK + "u", "U");
    rule(r + "k" KEY_AFTER_CONTEXT + set_element(di), "K");
    rule(r + "k" KEY_BEFORE_CONTEXT + set_element(9), "never");
    // Reached through f's transform step: the k that f's rules make from q becomes c here.
    rule("g|r2|k", "c");
    // NFD comes first so that accented letters are split and the mark sets can match; NFC joins
    // what is left at the end.
    transliterator("f", {{STEP_UNICODE_NORMALIZATION, "NFD"},
                         {STEP_RULESET, "r"},
                         {STEP_TRANSFORM, "g"},
                         {STEP_UNICODE_NORMALIZATION, "NFC"}});
    transliterator("g", {{STEP_RULESET, "r2"}, {STEP_UNICODE_NORMALIZATION, "STRIP_MARK"}});
    // Its only step names itself, so a call tests how the engine handles self-reference.
    transliterator("loop", {{STEP_TRANSFORM, "loop"}});
    // A word-break step over a few Thai words.
    for (const char *word : {"\xe0\xb8\x95\xe0\xb8\xb2", "\xe0\xb8\x95\xe0\xb8\xb2\xe0\xb8\x81",
                             "\xe0\xb8\x81\xe0\xb8\xa5\xe0\xb8\xa1", "\xe0\xb9\x84\xe0\xb8\x81\xe0\xb9\x88"})
        rule(std::string("w|words|") + word, "");
    // The step name "words" is the middle part of the word keys above, which is how the step finds
    // them.
    transliterator("w", {{STEP_WORD_BREAK, "words"}, {STEP_TRANSFORM, "f"}});
}

}  // namespace fuzz_table

#endif
