// Reads one language's number words from its source file (YAML, format in
// data/numex/README.md) into plain records the table builder takes.
// Errors name the file, the line and what is wrong: "en.yaml:12: unknown key 'valu'".
// The enumeration fields hold the numeric values of the numex module's C enums.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace norvane::numex_source {

// Same numbering as gender_t, grammatical_category_t, numex_left_context,
// numex_right_context and numex_rule_type.
enum Gender : int { kMasculine = 0, kFeminine = 1, kNeuter = 2, kGenderNone = 3 };
enum Category : int { kPlural = 0, kCategoryDefault = 1 };
enum Left : int { kLeftNone = 0, kLeftAdd = 1, kLeftMultiply = 2, kLeftConcatIfNumber = 3 };
enum Right : int { kRightNone = 0, kRightAdd = 1 };
enum Type : int {
    kCardinal = 0, kOrdinal = 1, kOrdinalIndicator = 2, kDecimal = 3,
    kNegation = 4, kStopword = 5, kNull = 6
};

struct Rule {
    int left = kLeftNone;
    int right = kRightNone;
    int type = kCardinal;
    int gender = kGenderNone;
    int category = kCategoryDefault;
    uint32_t radix = 0;
    int64_t value = 0;
    bool operator==(const Rule &) const = default;
};

struct Phrase {
    std::string text;
    Rule rule;
    int line = 0;
};

struct OrdinalIndicator {
    std::string digits;  // decimal digits the number ends with
    int gender = kGenderNone;
    int category = kCategoryDefault;
    std::string suffix;
    int line = 0;
};

struct OrdinalEnding {
    std::string ending;
    int gender = kGenderNone;
    int category = kCategoryDefault;
    int line = 0;
};

struct WordEndingSuffix {
    std::string ending;  // how an ordinal word ends
    std::string suffix;  // what is written after its digits
    int line = 0;
};

struct Language {
    std::string code;
    bool whole_tokens_only = false;
    std::vector<Phrase> phrases;           // as written; the table builder folds them
    std::vector<std::string> stopwords;    // generic stopword rule
    std::vector<OrdinalIndicator> ordinal_indicators;
    std::vector<OrdinalEnding> ordinal_endings;
    std::vector<WordEndingSuffix> word_ending_suffixes;
};

// `name` is used in error messages only.
bool parse_language(std::string_view yaml, const std::string &name, Language *out, std::string *error);
bool parse_language_file(const std::string &path, Language *out, std::string *error);

}  // namespace norvane::numex_source
