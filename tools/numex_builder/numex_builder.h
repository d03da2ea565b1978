// Builds numex tables from plain data: languages with their phrases and rules,
// stopwords, ordinal indicators (the suffix written after digits) and written
// ordinal endings. The result is installed as the module's table (ready for
// recognition) or saved as a numex data file.
//
// Keys produced, for a language with code C:
//   C "|" phrase                       -> index of the phrase's rule
//   C "|o|" g c "|" reversed(digits)   -> index of an ordinal indicator
//   C "|p|" g c "|" reversed(ending)   -> 0 (only the match length is used)
//   C "|o|ws|" reversed(folded word ending) -> index of an ordinal indicator
//                                      (the suffix an ordinal word's ending asks for)
// where g is one of "m", "f", "n", "d" (GENDER_NONE) and c one of "p", "s"
// (CATEGORY_DEFAULT). Every namespace also gets one key ending in the byte 0xFF,
// which no UTF-8 text can match; it keeps the namespace node an inner trie node
// even when the namespace holds a single real key.
//
// Threads: building installs the process-wide table; no other numex call may
// run meanwhile.
#ifndef NORVANE_NUMEX_BUILDER_H
#define NORVANE_NUMEX_BUILDER_H

#include <cstdint>
#include <string>
#include <vector>

#include "numex.h"

namespace norvane::numex_builder {

struct Rule {
    numex_left_context left = NUMEX_LEFT_CONTEXT_NONE;
    numex_right_context right = NUMEX_RIGHT_CONTEXT_NONE;
    numex_rule_type type = NUMEX_CARDINAL_RULE;
    gender_t gender = GENDER_NONE;
    grammatical_category_t category = CATEGORY_DEFAULT;
    uint32_t radix = 0;
    int64_t value = 0;

    bool operator==(const Rule &) const = default;
};

// A phrase and the rule it carries. Phrases with equal rules within one
// language share one entry of the rule array.
struct Phrase {
    std::string text;
    Rule rule;
};

// Suffix written after the digits of an ordinal whose decimal digits end in
// `digits` (e.g. "1" -> "st", "11" -> "th"); the longest matching ending wins.
// An empty `digits` stands for every other ending: it registers those of the
// ten digits 0-9 that no indicator of the same gender and category gives alone.
struct OrdinalIndicator {
    std::string digits;
    gender_t gender = GENDER_NONE;
    grammatical_category_t category = CATEGORY_DEFAULT;
    std::string suffix;
};

// An ordinal ending as written after a number in text (e.g. "st", "º").
struct WrittenOrdinalEnding {
    std::string ending;
    gender_t gender = GENDER_NONE;
    grammatical_category_t category = CATEGORY_DEFAULT;
};

// Suffix written after the digits of an ordinal whose own word ends in
// `ending` (Russian "пятого" -> "-го"); where one matches it wins over the
// indicators chosen by gender and category.
struct WordEndingSuffix {
    std::string ending;
    std::string suffix;
};

struct Language {
    std::string code;
    bool whole_tokens_only = false;
    std::vector<Phrase> phrases;
    // Phrases carrying the generic stopword rule (rule 1 of the table).
    std::vector<std::string> stopwords;
    std::vector<OrdinalIndicator> ordinal_indicators;
    std::vector<WrittenOrdinalEnding> ordinal_endings;
    std::vector<WordEndingSuffix> word_ending_suffixes;
};

// Shorthands for the common rule shapes.
Rule cardinal(int64_t value, gender_t gender = GENDER_NONE,
              grammatical_category_t category = CATEGORY_DEFAULT);
// A cardinal a following smaller number (in `radix`) may be added to: "twenty".
Rule cardinal_add_right(int64_t value, uint32_t radix, gender_t gender = GENDER_NONE,
                        grammatical_category_t category = CATEGORY_DEFAULT);
// A multiplier: "hundred", "thousand".
Rule multiplier(int64_t value, uint32_t radix, gender_t gender = GENDER_NONE,
                grammatical_category_t category = CATEGORY_DEFAULT);
Rule ordinal(int64_t value, gender_t gender = GENDER_NONE,
             grammatical_category_t category = CATEGORY_DEFAULT);

class TableBuilder {
public:
    // Checks the language and queues it; false (with a reason in *error) when
    // the code is empty, contains "|" or is already queued, a text is empty,
    // not valid UTF-8 or repeated, an enumeration is out of range, a
    // multiplier's value is 0, or an ordinal indicator's digits are not
    // ASCII digits.
    bool add_language(const Language &language, std::string *error = nullptr);

    // Builds the queued languages into a new table and installs it as the
    // module's table. Fails when a table is already set up.
    bool install(std::string *error = nullptr);

    // Builds the table, writes it to `path`, and tears it down again. Fails
    // when a table is already set up.
    bool save(const std::string &path, std::string *error = nullptr);

    const std::vector<Language> &languages() const { return languages_; }

private:
    std::vector<Language> languages_;
};

}  // namespace norvane::numex_builder

#endif
