// The language-source reader: what it accepts, and that every malformed file is
// reported with its file, line and problem.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "numex_source.h"

namespace ns = norvane::numex_source;

namespace {

// Uses EXPECT because ASSERT macros cannot be used in a function that returns a value. After a
// failed parse the caller receives an empty Language, so tests check sizes before indexing.
ns::Language parse_ok(const std::string &yaml) {
    ns::Language lang;
    std::string error;
    EXPECT_TRUE(ns::parse_language(yaml, "t.yaml", &lang, &error)) << error;
    return lang;
}

TEST(NumexSource, ReadsWordsRulesAndDefaults) {
    ns::Language l = parse_ok(R"(
language: en
whole_tokens_only: true
stopwords: [and]
words:
  - {phrase: [one, a], value: 1}
  - {phrase: twenty, value: 20, right: add}
  - {phrase: hundred, value: 100, left: multiply, right: add, radix: 100}
  - {phrase: una, value: 1, gender: feminine, category: plural, type: ordinal}
  - {phrase: billion, value: 1_000_000_000, left: multiply}
)");
    EXPECT_EQ(l.code, "en");
    EXPECT_TRUE(l.whole_tokens_only);
    // The stopword is listed here and not among the phrases counted below.
    ASSERT_EQ(l.stopwords, std::vector<std::string>{"and"});
    // Five word entries give six phrases, because the first one lists two. ASSERT stops the test
    // here if the count is wrong, before the indexing below could run past the end.
    ASSERT_EQ(l.phrases.size(), 6u);
    EXPECT_EQ(l.phrases[0].text, "one");
    EXPECT_EQ(l.phrases[1].text, "a");
    // Both phrases come from one entry and must share its rule.
    EXPECT_EQ(l.phrases[1].rule, l.phrases[0].rule);
    EXPECT_EQ(l.phrases[1].line, 6);
    // Without an adding context the radix keeps its default of 0.
    EXPECT_EQ(l.phrases[0].rule.radix, 0u);
    // right: add without a radix means base 10
    EXPECT_EQ(l.phrases[2].rule.right, ns::kRightAdd);
    EXPECT_EQ(l.phrases[2].rule.radix, 10u);
    EXPECT_EQ(l.phrases[3].rule.left, ns::kLeftMultiply);
    // This word also has right: add, but its explicit radix must not be replaced by 10.
    EXPECT_EQ(l.phrases[3].rule.radix, 100u);
    const ns::Rule &una = l.phrases[4].rule;
    EXPECT_EQ(una.gender, ns::kFeminine);
    EXPECT_EQ(una.category, ns::kPlural);
    EXPECT_EQ(una.type, ns::kOrdinal);
    // The underscores in 1_000_000_000 are separators and do not end the number.
    EXPECT_EQ(l.phrases[5].rule.value, 1000000000);
}

// Mixes quoted and unquoted digit keys; both have to arrive as plain text.
TEST(NumexSource, OrdinalSuffixesAndEndings) {
    ns::Language l = parse_ok(R"(
language: fr
ordinal_suffixes:
  - gender: default
    suffixes: {"0": e, "1": e}
  - gender: masculine
    category: plural
    suffixes: {1: ers}
ordinal_endings:
  - {gender: feminine, endings: [re, ère]}
)");
    // Two suffixes come from the first block and one from the second. Digit ending 1 appears in
    // both without a clash, because the blocks differ in gender and category.
    ASSERT_EQ(l.ordinal_indicators.size(), 3u);
    EXPECT_EQ(l.ordinal_indicators[0].gender, ns::kGenderNone);
    // The key was written without quotes, as 1.
    EXPECT_EQ(l.ordinal_indicators[2].digits, "1");
    EXPECT_EQ(l.ordinal_indicators[2].suffix, "ers");
    EXPECT_EQ(l.ordinal_indicators[2].gender, ns::kMasculine);
    EXPECT_EQ(l.ordinal_indicators[2].category, ns::kPlural);
    ASSERT_EQ(l.ordinal_endings.size(), 2u);
    EXPECT_EQ(l.ordinal_endings[1].ending, "ère");
    // The block's gender applies to each ending in its list, here checked on the second one.
    EXPECT_EQ(l.ordinal_endings[1].gender, ns::kFeminine);
}

// Uses Cyrillic text to check that endings and suffixes pass through unchanged and in file order.
TEST(NumexSource, SuffixesByWordEnding) {
    ns::Language l = parse_ok(R"(
language: ru
ordinal_suffixes_by_word_ending:
  ого: "-го"
  ым: "-м"
)");
    ASSERT_EQ(l.word_ending_suffixes.size(), 2u);
    EXPECT_EQ(l.word_ending_suffixes[0].ending, "ого");
    EXPECT_EQ(l.word_ending_suffixes[0].suffix, "-го");
    EXPECT_EQ(l.word_ending_suffixes[1].line, 5);
}

// Each case is one small broken file with the start of the message it must produce.
TEST(NumexSource, ErrorsNameFileLineAndProblem) {
    struct Bad {
        const char *yaml;
        const char *error;
    };
    const Bad cases[] = {
        {"", "t.yaml:1: the file is empty"},
        {"language: en\nwords: [\n", "t.yaml:3: "},  // syntax error at the end
        {"- en\n", "t.yaml:1: the file must be a mapping"},
        {"whole_tokens_only: true\n", "t.yaml:1: missing 'language'"},
        {"language: 'e|n'\n", "t.yaml:1: a language code must be non-empty"},
        {"language: en\nlangauge: de\n", "t.yaml:2: unknown key 'langauge'"},
        {"language: en\nlanguage: de\n", "t.yaml:2: key 'language' given twice"},
        {"language: en\nwhole_tokens_only: maybe\n", "t.yaml:2: expected true or false, got 'maybe'"},
        {"language: en\nwords:\n  - {phrase: one, valu: 1}\n", "t.yaml:3: unknown key 'valu' in a word"},
        {"language: en\nwords:\n  - {phrase: one}\n", "t.yaml:3: a word needs a 'value'"},
        {"language: en\nwords:\n  - {value: 1}\n", "t.yaml:3: a word needs a 'phrase'"},
        {"language: en\nwords:\n  - {phrase: one, value: 1x}\n", "t.yaml:3: value must be a 64-bit integer, got '1x'"},
        {"language: en\nwords:\n  - {phrase: one, value: 99999999999999999999}\n", "t.yaml:3: value must be a 64-bit"},
        {"language: en\nwords:\n  - {phrase: one, value: 1, gender: male}\n", "t.yaml:3: unknown gender 'male'"},
        {"language: en\nwords:\n  - {phrase: one, value: 1, left: mul}\n", "t.yaml:3: unknown left context 'mul'"},
        {"language: en\nwords:\n  - {phrase: one, value: 1, type: big}\n", "t.yaml:3: unknown type 'big'"},
        {"language: en\nwords:\n  - {phrase: nil, value: 0, left: multiply}\n", "t.yaml:3: a multiplying word cannot have the value 0"},
        {"language: en\nwords:\n  - {phrase: '', value: 1}\n", "t.yaml:3: empty phrase"},
        {"language: en\nwords:\n  - {phrase: one, value: 1}\n  - {phrase: one, value: 2}\n",
         "t.yaml:4: phrase 'one' already given on line 3"},
        {"language: en\nstopwords: [and]\nwords:\n  - {phrase: and, value: 2}\n",
         "t.yaml:4: phrase 'and' already given on line 2"},
        {"language: en\nwords: {phrase: one}\n", "t.yaml:2: expected a list"},
        {"language: en\nwords:\n  - one\n", "t.yaml:3: a word must be a mapping"},
        // matching ignores case, so there are no case forms to list any more
        {"language: en\ncase_forms: [as_written]\n", "t.yaml:2: unknown key 'case_forms'"},
        {"language: en\nordinal_suffixes:\n  - {suffixes: {1a: st}}\n", "t.yaml:3: '1a' is not a digit ending"},
        {"language: en\nordinal_suffixes:\n  - {gender: default}\n", "t.yaml:3: an ordinal suffix block needs 'suffixes'"},
        {"language: en\nordinal_endings:\n  - {endings: [st, st]}\n", "t.yaml:3: ending 'st' given twice"},
        {"language: en\nordinal_endings:\n  - {endings: [st]}\n  - {gender: none, endings: [st]}\n",
         "t.yaml:4: ending 'st' given twice for this gender and category"},
        {"language: en\nordinal_suffixes:\n  - {suffixes: {1: st}}\n  - {gender: default, suffixes: {1: th}}\n",
         "t.yaml:4: digit ending '1' for this gender and category already given on line 3"},
        {"language: en\nordinal_endings:\n  - {ending: [st]}\n", "t.yaml:3: unknown key 'ending' in ordinal_endings"},
        {"language: ru\nordinal_suffixes_by_word_ending: [ого]\n", "t.yaml:2: 'ordinal_suffixes_by_word_ending' maps"},
        {"language: ru\nordinal_suffixes_by_word_ending:\n  ого: ''\n", "t.yaml:3: a suffix must be non-empty"},
        {"language: en\nwords:\n  - {phrase: \xff, value: 1}\n", "t.yaml:3: "},
    };
    for (const Bad &b : cases) {
        // A fresh record and message for each case, so nothing left by an earlier one can hide a
        // failure.
        ns::Language lang;
        std::string error;
        EXPECT_FALSE(ns::parse_language(b.yaml, "t.yaml", &lang, &error)) << b.yaml;
        // rfind with position 0 can only match at the start, which makes this a prefix test. The
        // expected texts can therefore stop before details such as the list of accepted names.
        EXPECT_EQ(error.rfind(b.error, 0), 0u) << "for:\n" << b.yaml << "got: " << error;
        // In the repeated-phrase cases one "one" has already been stored when the second is
        // refused, so this also checks that a partial result is cleared.
        EXPECT_TRUE(lang.phrases.empty());
    }
}

// No text was read, so the message has the path but no line number. The exact comparison makes
// sure that none is added.
TEST(NumexSource, MissingFileIsReported) {
    ns::Language lang;
    std::string error;
    EXPECT_FALSE(ns::parse_language_file("/nonexistent/xx.yaml", &lang, &error));
    EXPECT_EQ(error, "/nonexistent/xx.yaml: cannot open the file");
}

// Every shipped language file reads cleanly and holds what recognition needs.
TEST(NumexSource, ShippedLanguageFilesParse) {
    // Counts the files actually checked; without it the test would pass on a directory that holds
    // no language files.
    int files = 0;
    // NORVANE_SOURCE_DIR must be a string literal supplied by the build, because it is joined to
    // the literal after it at compile time.
    for (const auto &e : std::filesystem::directory_iterator(NORVANE_SOURCE_DIR "/data/numex")) {
        if (e.path().extension() != ".yaml") continue;
        files++;
        ns::Language lang;
        std::string error;
        // ASSERT ends the whole test at the first file that does not parse, with its file and line
        // in the output.
        ASSERT_TRUE(ns::parse_language_file(e.path().string(), &lang, &error)) << error;
        // Ties the file name to its content: en.yaml has to declare language en.
        EXPECT_EQ(lang.code + ".yaml", e.path().filename().string());
        EXPECT_FALSE(lang.phrases.empty()) << lang.code;
    }
    // A lower bound, so adding a language needs no change here, while dropping below 13 files
    // fails.
    EXPECT_GE(files, 13);
}

}  // namespace
