// Small numex languages built in memory for the numex tests.
#ifndef NORVANE_TEST_NUMEX_FIXTURES_H
#define NORVANE_TEST_NUMEX_FIXTURES_H

#include <string>
#include <vector>

#include "../tools/numex_builder/numex_builder.h"

namespace numex_fixtures {

namespace nb = norvane::numex_builder;

inline nb::Rule null_rule() {
    nb::Rule r;
    r.type = NUMEX_NULL;
    return r;
}

inline nb::Rule concat_only_if_number(int64_t value) {
    nb::Rule r = nb::cardinal(value);
    r.left = NUMEX_LEFT_CONTEXT_CONCAT_ONLY_IF_NUMBER;
    return r;
}

inline nb::Rule concat_stopword() {
    nb::Rule r = concat_only_if_number(0);
    r.type = NUMEX_STOPWORD;
    return r;
}

// English slice, free mode: tens add a following unit, hundred and thousand
// multiply, "and" is a stopword, ordinals end the number they close.
inline nb::Language english() {
    nb::Language l;
    l.code = "en";
    const char *units[] = {"one", "two", "three", "four", "five", "six", "seven", "eight", "nine"};
    for (int i = 0; i < 9; i++) l.phrases.push_back({units[i], nb::cardinal(i + 1)});
    l.phrases.push_back({"ten", nb::cardinal(10)});
    l.phrases.push_back({"twelve", nb::cardinal(12)});
    l.phrases.push_back({"seventeen", nb::cardinal(17)});
    const char *tens[] = {"twenty", "thirty", "forty", "fifty", "sixty", "seventy", "eighty",
                          "ninety"};
    for (int i = 0; i < 8; i++) l.phrases.push_back({tens[i], nb::cardinal_add_right((i + 2) * 10, 10)});
    l.phrases.push_back({"hundred", nb::multiplier(100, 10)});
    l.phrases.push_back({"thousand", nb::multiplier(1000, 10)});
    const char *ords[] = {"first", "second", "third", "fourth", "fifth", "sixth", "seventh",
                          "eighth", "ninth"};
    for (int i = 0; i < 9; i++) l.phrases.push_back({ords[i], nb::ordinal(i + 1)});
    l.phrases.push_back({"twentieth", nb::ordinal(20)});
    l.stopwords = {"and"};
    l.ordinal_indicators = {{"", GENDER_NONE, CATEGORY_DEFAULT, "th"},
                            {"1", GENDER_NONE, CATEGORY_DEFAULT, "st"},
                            {"2", GENDER_NONE, CATEGORY_DEFAULT, "nd"},
                            {"3", GENDER_NONE, CATEGORY_DEFAULT, "rd"},
                            {"11", GENDER_NONE, CATEGORY_DEFAULT, "th"},
                            {"12", GENDER_NONE, CATEGORY_DEFAULT, "th"},
                            {"13", GENDER_NONE, CATEGORY_DEFAULT, "th"}};
    for (const char *e : {"st", "nd", "rd", "th"}) {
        l.ordinal_endings.push_back({e, GENDER_NONE, CATEGORY_DEFAULT});
    }
    // Also under masculine keys, to show that the default keys are tried first.
    l.ordinal_endings.push_back({"th", GENDER_MASCULINE, CATEGORY_DEFAULT});
    return l;
}

// The same words, but numbers must form whole tokens.
inline nb::Language english_whole_tokens() {
    nb::Language l = english();
    l.code = "en-wt";
    l.whole_tokens_only = true;
    return l;
}

// German slice: compounds written as one word ("einundzwanzig").
inline nb::Language german() {
    nb::Language l;
    l.code = "de";
    l.phrases = {{"ein", nb::cardinal(1)},        {"eins", nb::cardinal(1)},
                 {"zwei", nb::cardinal(2)},       {"drei", nb::cardinal(3)},
                 {"vier", nb::cardinal(4)},       {"fünf", nb::cardinal(5)}};
    nb::Rule add_twenty = nb::cardinal(20);
    add_twenty.left = NUMEX_LEFT_CONTEXT_ADD;
    nb::Rule add_thirty = add_twenty;
    add_thirty.value = 30;
    l.phrases.push_back({"zwanzig", add_twenty});
    l.phrases.push_back({"dreißig", add_thirty});
    l.phrases.push_back({"hundert", nb::multiplier(100, 10)});
    l.phrases.push_back({"tausend", nb::multiplier(1000, 10)});
    l.phrases.push_back({"zweiter", nb::ordinal(2, GENDER_MASCULINE)});
    l.stopwords = {"und"};
    l.ordinal_indicators = {{"", GENDER_NONE, CATEGORY_DEFAULT, "."}};
    return l;
}

// Korean multiply example: 천구백구십이 = 1992.
inline nb::Language korean() {
    nb::Language l;
    l.code = "ko";
    l.phrases = {{"천", nb::multiplier(1000, 10)},
                 {"백", nb::multiplier(100, 10)},
                 {"십", nb::multiplier(10, 10)},
                 {"구", nb::cardinal(9)},
                 {"이", nb::cardinal(2)}};
    return l;
}

// Latin numerals as whole tokens; every numeral adds.
inline nb::Language latin() {
    nb::Language l;
    l.code = "la";
    l.whole_tokens_only = true;
    struct {
        const char *text;
        int64_t value;
    } numerals[] = {{"i", 1},   {"v", 5},   {"x", 10},  {"l", 50},   {"c", 100}, {"d", 500},
                    {"m", 1000}, {"iv", 4},  {"ix", 9},  {"xl", 40},  {"xc", 90}, {"cd", 400},
                    {"cm", 900}};
    for (const auto &n : numerals) {
        nb::Rule r = nb::cardinal(n.value);
        r.left = NUMEX_LEFT_CONTEXT_ADD;
        l.phrases.push_back({n.text, r});
    }
    return l;
}

// Gendered ordinal suffixes with defaults.
inline nb::Language spanish() {
    nb::Language l;
    l.code = "es";
    l.phrases = {{"primero", nb::ordinal(1, GENDER_MASCULINE)},
                 {"primera", nb::ordinal(1, GENDER_FEMININE)},
                 {"primeros", nb::ordinal(1, GENDER_MASCULINE, CATEGORY_PLURAL)},
                 {"primeras", nb::ordinal(1, GENDER_FEMININE, CATEGORY_PLURAL)},
                 {"primo", nb::ordinal(1, GENDER_NEUTER)}};
    l.ordinal_indicators = {{"", GENDER_MASCULINE, CATEGORY_DEFAULT, "º"},
                            {"", GENDER_FEMININE, CATEGORY_DEFAULT, "ª"},
                            {"", GENDER_FEMININE, CATEGORY_PLURAL, "ªs"},
                            {"", GENDER_NONE, CATEGORY_DEFAULT, "."}};
    l.ordinal_endings = {{"º", GENDER_MASCULINE, CATEGORY_DEFAULT},
                         {"ª", GENDER_FEMININE, CATEGORY_DEFAULT}};
    return l;
}

// Stopword undone by a null-rule phrase, a concatenating phrase, and a
// language holding a single phrase.
inline nb::Language edge_cases() {
    nb::Language l;
    l.code = "xx";
    l.phrases = {{"ten", nb::cardinal(10)},
                 {"hundred", nb::multiplier(100, 10)},
                 {"a", null_rule()},
                 {"plus", concat_only_if_number(0)},
                 {"dot", concat_stopword()}};
    // Values at the top of int64, to push the arithmetic past it.
    nb::Rule more = nb::cardinal(1);
    more.left = NUMEX_LEFT_CONTEXT_ADD;
    l.phrases.push_back({"max", nb::cardinal(INT64_MAX)});
    l.phrases.push_back({"more", more});
    // Two numbers that meet inside a folded "ß" ("gußa" folds to "gus" + "sa").
    l.phrases.push_back({"gus", nb::cardinal(7)});
    l.phrases.push_back({"sa", nb::cardinal(8)});
    l.stopwords = {"and"};
    return l;
}

// Suffixes chosen by the ordinal word's ending, falling back to the digits'
// indicators where no ending matches.
inline nb::Language word_endings() {
    nb::Language l;
    l.code = "rx";
    l.whole_tokens_only = true;
    l.phrases = {{"пятый", nb::ordinal(5, GENDER_MASCULINE)},
                 {"пятого", nb::ordinal(5, GENDER_MASCULINE)},
                 {"пятому", nb::ordinal(5, GENDER_MASCULINE)},
                 {"двадцать", nb::cardinal_add_right(20, 10)}};
    l.ordinal_indicators = {{"", GENDER_NONE, CATEGORY_DEFAULT, "-й"}};
    l.word_ending_suffixes = {{"ого", "-го"}, {"ому", "-му"}, {"у", "-у"}};
    return l;
}

inline nb::Language single_phrase() {
    nb::Language l;
    l.code = "one";
    l.phrases = {{"five", nb::cardinal(5)}};
    return l;
}

inline std::vector<nb::Language> all_languages() {
    return {english(), english_whole_tokens(), german(), korean(), latin(), spanish(),
            edge_cases(), single_phrase(), word_endings()};
}

// Installs every fixture language as the module's table.
inline bool install_all(std::string *error) {
    nb::TableBuilder builder;
    for (const nb::Language &l : all_languages()) {
        if (!builder.add_language(l, error)) return false;
    }
    return builder.install(error);
}

}  // namespace numex_fixtures

#endif
