/*
 * Checks how number words in several languages are found, valued and replaced by digits, and how
 * the rule table behind this is built, saved, loaded and checked. The table is one process-wide
 * object: a set-up or builder installs it, lookups read it and a teardown frees it, so tests
 * remove any earlier table before they start. Phrases are keys of the form language|phrase in a
 * trie, and their data is an index into the table's rule array, whose first two entries are built
 * in. The file tests rely on the exact big-endian layout and change single fields of a valid file.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "file_utils.h"
#include "numex.h"
#include "test_numex_fixtures.h"

namespace {

namespace nb = norvane::numex_builder;

// The parts of a result that most cases compare. start and len are byte positions in the text, not
// character counts, and ordinal may be left out of a braced value when it is false.
struct R {
    int64_t value;
    size_t start;
    size_t len;
    bool ordinal = false;
    bool operator==(const R &) const = default;
};

// Lets the test framework print readable values when two vectors differ.
std::ostream &operator<<(std::ostream &os, const R &r) {
    return os << "{" << r.value << ", " << r.start << ", " << r.len << (r.ordinal ? ", ord" : "")
              << "}";
}

// Copies the results out before freeing the library's array. A null return, as for an unknown
// language, becomes an empty list, so cases need not tell the two apart.
std::vector<R> convert(const std::string &text, const char *lang) {
    std::vector<R> out;
    numex_result_array *results =
        convert_numeric_expressions(const_cast<char *>(text.c_str()), const_cast<char *>(lang));
    if (results == nullptr) return out;
    for (size_t i = 0; i < results->n; i++) {
        const numex_result_t &r = results->a[i];
        out.push_back({r.value, r.start, r.len, r.is_ordinal});
    }
    numex_result_array_destroy(results);
    return out;
}

// nullptr stands for "nothing replaced".
std::string replace(const std::string &text, const char *lang) {
    char *out =
        replace_numeric_expressions(const_cast<char *>(text.c_str()), const_cast<char *>(lang));
    // Made visible as text, so that no replacement differs from an empty result. The returned
    // string is on the heap and freed here.
    if (out == nullptr) return "<null>";
    std::string s(out);
    free(out);
    return s;
}

// Files go into the build folder under a name given by the test, which keeps the tests' files
// apart.
std::string temp_path(const char *name) {
    return std::string(NORVANE_BINARY_DIR) + "/numex_test_" + name + ".dat";
}

std::vector<unsigned char> read_file(const std::string &path) {
    std::vector<unsigned char> bytes;
    FILE *f = fopen(path.c_str(), "rb");
    if (f == nullptr) return bytes;
    // An int, so that EOF stays distinct from the byte 0xFF.
    int c;
    while ((c = fgetc(f)) != EOF) bytes.push_back(static_cast<unsigned char>(c));
    fclose(f);
    return bytes;
}

void write_file(const std::string &path, const std::vector<unsigned char> &bytes) {
    FILE *f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    // An empty vector is a valid request: the truncation test starts with a file of zero bytes.
    if (!bytes.empty()) {
        ASSERT_EQ(fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
    }
    fclose(f);
}

// Gives each test a fresh table with all fixture languages. The teardown comes first because
// building over an installed table is refused.
class NumexTest : public ::testing::Test {
protected:
    void SetUp() override {
        numex_module_teardown();
        std::string error;
        ASSERT_TRUE(numex_fixtures::install_all(&error)) << error;
    }
    void TearDown() override { numex_module_teardown(); }
};

// ---- Recognition ----------------------------------------------------------

struct ConvertCase {
    const char *lang;
    const char *text;
    std::vector<R> expected;
};

TEST_F(NumexTest, RecognisesTheDocumentedExamples) {
    // Offsets and lengths are in bytes: six Korean syllables of three bytes make 18, and the ü
    // makes the 14 letters of "fünfundzwanzig" 15. Spaces, commas and stopwords at the end do not
    // belong to the number, so "twenty  " has length 6. A stopword joins only parts that can
    // combine: 5 * 100 + 93 gives 593 over 29 bytes, but "ten and four" stays two numbers, the
    // second at offset 8.
    const std::vector<ConvertCase> cases = {
        {"en", "five hundred and ninety-three", {{593, 0, 29, false}}},
        {"en", "ten and four", {{10, 0, 3, false}, {4, 8, 4, false}}},
        {"en", "fourth and a", {{4, 0, 6, true}}},
        {"en", "foo and bar", {}},
        {"en", "twenty twelve", {{20, 0, 6, false}, {12, 7, 6, false}}},
        {"en", "twenty six", {{26, 0, 10, false}}},
        {"en", "seventeen eighty", {{17, 0, 9, false}, {80, 10, 6, false}}},
        {"en", "thirty west twenty-sixth street", {{30, 0, 6, false}, {26, 12, 12, true}}},
        {"en", "three thousand", {{3000, 0, 14, false}}},
        {"en", "two thousand five hundred", {{2500, 0, 25, false}}},
        {"en", "hundred", {{100, 0, 7, false}}},
        {"en", "twenty ", {{20, 0, 6, false}}},
        {"en", "twenty  ", {{20, 0, 6, false}}},
        {"en", "twenty,", {{20, 0, 6, false}}},
        {"en", "", {}},
        {"ko", "천구백구십이", {{1992, 0, 18, false}}},
        {"de", "einundzwanzig", {{21, 0, 13, false}}},
        {"de", "dreihundertzwanzig", {{320, 0, 18, false}}},
        {"de", "zweitausenddreihundert", {{2300, 0, 22, false}}},
        {"de", "fünfundzwanzig", {{25, 0, 15, false}}},
        {"la", "mcccxlix", {{1349, 0, 8, false}}},
        {"la", "via xx settembre", {{20, 4, 2, false}}},
        {"zz", "five", {}},
    };
    for (const ConvertCase &c : cases) {
        EXPECT_EQ(convert(c.text, c.lang), c.expected) << c.lang << ": \"" << c.text << "\"";
    }
}

TEST_F(NumexTest, ResultsCarryGenderAndCategory) {
    // Uses the library's array directly, because R carries neither gender nor category.
    numex_result_array *r =
        convert_numeric_expressions(const_cast<char *>("primeras"), const_cast<char *>("es"));
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(r->n, 1u);
    EXPECT_EQ(r->a[0].gender, GENDER_FEMININE);
    EXPECT_EQ(r->a[0].category, CATEGORY_PLURAL);
    EXPECT_TRUE(r->a[0].is_ordinal);
    numex_result_array_destroy(r);

    // A phrase that starts the next number does not pass its gender back.
    r = convert_numeric_expressions(const_cast<char *>("zwei zweiter"), const_cast<char *>("de"));
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(r->n, 2u);
    EXPECT_EQ(r->a[0].gender, GENDER_NONE);
    EXPECT_EQ(r->a[1].gender, GENDER_MASCULINE);
    numex_result_array_destroy(r);
}

TEST_F(NumexTest, WholeTokenModeNeedsTokenBoundaries) {
    // The two languages are compared on the same texts, and "en-wt" accepts a phrase only between
    // token boundaries. So "tenfour" gives 10 and 4 in the first mode and nothing in the second,
    // while "twenty-six" passes in both because the hyphen joins the parts of one number.
    struct {
        const char *text;
        std::vector<R> free_mode;
        std::vector<R> whole_mode;
    } cases[] = {
        {"twentyx", {{20, 0, 6, false}}, {}},
        {"twenty, six", {{20, 0, 6, false}, {6, 8, 3, false}}, {{20, 0, 6, false}, {6, 8, 3, false}}},
        {"tenfour", {{10, 0, 3, false}, {4, 3, 4, false}}, {}},
        {"ten four", {{10, 0, 3, false}, {4, 4, 4, false}}, {{10, 0, 3, false}, {4, 4, 4, false}}},
        {"twenty  ", {{20, 0, 6, false}}, {{20, 0, 6, false}}},
        {"x twenty-six y", {{26, 2, 10, false}}, {{26, 2, 10, false}}},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(convert(c.text, "en"), c.free_mode) << "free: " << c.text;
        EXPECT_EQ(convert(c.text, "en-wt"), c.whole_mode) << "whole: " << c.text;
    }
}

TEST_F(NumexTest, NullRulePhraseAfterStopwordEndsTheNumber) {
    // "a" undoes the stopword: the hundred is emitted, the scan resumes at
    // "and" and meets "a" once more without looping. A number after a null-rule
    // phrase starts afresh instead of swallowing the one before.
    EXPECT_EQ(convert("hundred and a ten", "xx"), (std::vector<R>{{100, 0, 7}, {10, 14, 3}}));
    EXPECT_EQ(convert("hundred and a and a and a", "xx"), (std::vector<R>{{100, 0, 7}}));
    EXPECT_EQ(convert("ten a ten", "xx"), (std::vector<R>{{10, 0, 3}, {10, 6, 3}}));
}

TEST_F(NumexTest, ConcatenatingPhraseNeedsAPreviousNumber) {
    // With no number before it, "plus" drops what is in progress and leaves no
    // empty result behind for the phrase that follows.
    EXPECT_EQ(convert("plus ten", "xx"), (std::vector<R>{{10, 5, 3}}));
    // A concatenating stopword after a finished number closes an empty one,
    // which is not reported.
    EXPECT_EQ(convert("ten ten, dot", "xx"), (std::vector<R>{{10, 0, 3}, {10, 4, 3}}));
    EXPECT_EQ(convert("ten ten dot", "xx"), (std::vector<R>{{10, 0, 3}, {10, 4, 3}}));
}

TEST_F(NumexTest, SinglePhraseLanguageIsUsable) {
    // With one key under the language prefix, the walk ends inside the stored tail of that key
    // instead of on a branching node.
    EXPECT_EQ(convert("five", "one"), (std::vector<R>{{5, 0, 4}}));
}

TEST_F(NumexTest, MalformedTextNeverCrashes) {
    // Broken and cut-off UTF-8, bare hyphens, stopwords with nothing to join and repeated
    // multipliers. What the numbers come to is not checked, just that results are non-empty and
    // stay inside the text.
    const char *texts[] = {"\xff\xfe", "twenty \xff", "ten\xc3", "\xe2\x82", "-", "- - -",
                           "and and and", "hundred hundred hundred"};
    for (const char *t : texts) {
        for (const char *lang : {"en", "en-wt", "de", "la", "xx"}) {
            numex_result_array *r =
                convert_numeric_expressions(const_cast<char *>(t), const_cast<char *>(lang));
            if (r != nullptr) {
                for (size_t i = 0; i < r->n; i++) {
                    EXPECT_GT(r->a[i].len, 0u);
                    EXPECT_LE(r->a[i].start + r->a[i].len, strlen(t));
                }
            }
            // Reached with null too, which the destroy function has to accept.
            numex_result_array_destroy(r);
        }
    }
    // A number finished before the broken byte is still reported.
    EXPECT_EQ(convert("twenty \xff", "en"), (std::vector<R>{{20, 0, 6}}));
}

TEST_F(NumexTest, ArithmeticOverflowWraps) {
    // thousand^7 is beyond int64: the value wraps instead of trapping.
    std::string text = "nine";
    // 9 * 1000^7 is 9 * 10^21, while an int64 ends near 9.2 * 10^18. The wrapped value is left
    // unchecked; what counts is one result that spans all 67 bytes.
    for (int i = 0; i < 7; i++) text += " thousand";
    std::vector<R> r = convert(text, "en");
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].len, text.size());
}

// ---- Replacement and ordinals ----------------------------------------------

TEST_F(NumexTest, ReplacesNumbersWithDigits) {
    // Replacement adds rules that convert does not show. Neighbouring numbers such as 17 and 80
    // are written together as 1780, whereas a word between them, as in "ten and four", keeps them
    // apart. Spaces before a leading number are dropped and those at the end are kept. A Roman
    // numeral has to pass the likelihood check, so "cd" stays a word and the whole call reports
    // nothing replaced.
    struct {
        const char *lang;
        const char *text;
        const char *expected;
    } cases[] = {
        {"en", "thirty west twenty-sixth street", "30 west 26th street"},
        {"en", "seventeen eighty", "1780"},
        {"en", "ten and four", "10 and 4"},
        {"en", "  five hundred and ninety-three", "593"},
        {"en", "first street  ", "1st street  "},
        {"en", "second avenue", "2nd avenue"},
        {"en", "third", "3rd"},
        {"en", "fourth", "4th"},
        {"en", "twentieth", "20th"},
        {"en", "no numbers here", "<null>"},
        {"la", "via xx settembre", "via 20 settembre"},
        {"la", "via cd roma", "<null>"},
        {"la", "mcccxlix", "1349"},
        {"es", "calle primera", "calle 1ª"},
        {"es", "primero", "1º"},
        // No plural masculine keys: the singular ones serve.
        {"es", "primeros", "1º"},
        {"es", "primeras", "1ªs"},
        // No neuter keys: the default ones serve.
        {"es", "primo", "1."},
        {"de", "zweiter", "2."},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(replace(c.text, c.lang), c.expected) << c.lang << ": " << c.text;
    }
}

TEST_F(NumexTest, OrdinalSuffixLengths) {
    // Lengths are in bytes, so the Spanish signs count 2. The ending is recognised even without
    // digits before it, as in "th", but "street" is not taken for an ordinal because of its last
    // letter. An unknown language gives 0.
    struct {
        const char *text;
        const char *lang;
        size_t expected;
    } cases[] = {
        {"21st", "en", 2}, {"26th", "en", 2}, {"th", "en", 2}, {"2nd", "en", 2},
        {"26", "en", 0},   {"street", "en", 0}, {"1º", "es", 2}, {"1ª", "es", 2},
        {"1st", "zz", 0},  {"", "en", 0},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(ordinal_suffix_len(const_cast<char *>(c.text), strlen(c.text),
                                     const_cast<char *>(c.lang)),
                  c.expected)
            << c.text;
    }
    // Only the first len bytes count.
    EXPECT_EQ(ordinal_suffix_len(const_cast<char *>("21stx"), 4, const_cast<char *>("en")), 2u);
}

TEST_F(NumexTest, SuffixLengthsPerToken) {
    // A token is given as offset, length and type, and the output has one number per token. When
    // digits and ending are separate tokens, the ending's token carries the 2; in a single token
    // "26th" that token does. An ending needs a number before it: a digit, in another script too,
    // or a Roman numeral as in "xxth". So "ath" and a "th" at the start of the text give 0.
    struct {
        const char *text;
        std::vector<token_t> tokens;
        std::vector<uint32_t> expected;
    } cases[] = {
        {"26th", {{0, 2, NORVANE_TOKEN_TYPE_NUMERIC}, {2, 2, NORVANE_TOKEN_TYPE_WORD}}, {0, 2}},
        {"26th", {{0, 4, NORVANE_TOKEN_TYPE_ORDINAL}}, {2}},
        {"th 5", {{0, 2, NORVANE_TOKEN_TYPE_WORD}, {3, 1, NORVANE_TOKEN_TYPE_NUMERIC}}, {0, 0}},
        {"xxth", {{0, 4, NORVANE_TOKEN_TYPE_WORD}}, {2}},
        {"ath", {{0, 3, NORVANE_TOKEN_TYPE_WORD}}, {0}},
        {"٢th", {{0, 4, NORVANE_TOKEN_TYPE_ORDINAL}}, {2}},
        // A token reaching past the text counts nothing.
        {"26", {{0, 9, NORVANE_TOKEN_TYPE_WORD}}, {0}},
    };
    for (const auto &c : cases) {
        token_array *tokens = token_array_new();
        for (const token_t &t : c.tokens) token_array_push(tokens, t);
        uint32_array *suffixes = uint32_array_new();
        // The suffixes are appended to an array that starts empty, so its contents can be compared
        // with the expected list directly.
        ASSERT_TRUE(add_ordinal_suffix_lengths(suffixes, const_cast<char *>(c.text), tokens,
                                               const_cast<char *>("en")));
        EXPECT_EQ(std::vector<uint32_t>(suffixes->a, suffixes->a + suffixes->n), c.expected)
            << c.text;
        uint32_array_destroy(suffixes);
        token_array_destroy(tokens);
    }
    // A null output array is reported as failure instead of being written to.
    EXPECT_FALSE(add_ordinal_suffix_lengths(nullptr, const_cast<char *>("x"), nullptr,
                                            const_cast<char *>("en")));
}

TEST(NumexDigits, PossibleOrdinalDigitLen) {
    // Returns the length of a single run of digits: 6 for "301945th" and 1 for "no 7". Two
    // separate runs, as in "10 and 4", give 0. A broken byte after the digits keeps what was
    // found, and a NUL ends the scan, so the 9 behind it is not seen although the length covers
    // it.
    struct {
        const char *text;
        size_t len;
        size_t expected;
    } cases[] = {
        {"26th", 4, 2},   {"301945th", 8, 6}, {"1349 anno domini", 16, 4},
        {"10 and 4", 8, 0}, {"eins", 4, 0},   {"26th", 0, 0},
        {"no 7", 4, 1},   {"12\xff", 3, 2},  {"x\0" "9", 3, 0},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(possible_ordinal_digit_len(const_cast<char *>(c.text), c.len), c.expected)
            << c.text;
    }
}

TEST_F(NumexTest, RomanNumeralChecks) {
    // Likely is stricter than well formed: "cd" is a correct 400 but is refused, and so are
    // capitals. A numeral must fill the whole text, which rules out "xxa".
    struct {
        const char *text;
        bool likely;
    } cases[] = {
        {"mcccxlix", true}, {"xx", true},  {"XX", false}, {"iv", true},  {"", false},
        {"lc", false},      {"cd", false}, {"xxa", false}, {"via", false}, {"x", true},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(is_likely_roman_numeral(const_cast<char *>(c.text)), c.likely) << c.text;
    }
    // Only the first len bytes are considered.
    EXPECT_TRUE(is_valid_roman_numeral(const_cast<char *>("xxv and more"), 3));
    // The comma falls inside the five bytes, so the text is not one numeral even though both sides
    // would be.
    EXPECT_FALSE(is_valid_roman_numeral(const_cast<char *>("xx, v"), 5));
    // The single-character checks do accept capitals, unlike the check on a whole text above.
    EXPECT_TRUE(is_roman_numeral_char('M'));
    EXPECT_FALSE(is_roman_numeral_char('a'));
    EXPECT_TRUE(is_likely_single_roman_numeral_char('V'));
    EXPECT_FALSE(is_likely_single_roman_numeral_char('L'));
}

// ---- Table, records and module --------------------------------------------

TEST(NumexModule, NotSetUpReportsAndFails) {
    numex_module_teardown();
    const char *message = "numex module not setup, call norvane_setup() or numex_module_setup()";
    testing::internal::CaptureStderr();
    EXPECT_EQ(get_numex_language(const_cast<char *>("en")), nullptr);
    EXPECT_EQ(convert_numeric_expressions(const_cast<char *>("five"), const_cast<char *>("en")),
              nullptr);
    EXPECT_EQ(replace_numeric_expressions(const_cast<char *>("five"), const_cast<char *>("en")),
              nullptr);
    EXPECT_EQ(ordinal_suffix_len(const_cast<char *>("1st"), 3, const_cast<char *>("en")), 0u);
    // Built outside a table. As the add is refused, the record still belongs to the test and has
    // to be destroyed by it.
    numex_language_t *language = numex_language_new(strdup("en"), false, 0, 0, 0, 0);
    EXPECT_FALSE(numex_table_add_language(language));
    numex_language_destroy(language);
    std::string err = testing::internal::GetCapturedStderr();
    size_t count = 0;
    for (size_t pos = err.find(message); pos != std::string::npos; pos = err.find(message, pos + 1)) {
        count++;
    }
    // Five calls above need the table and each has to log once: the lookup, the conversion, the
    // replacement, the suffix length and the add. More would mean that a call also reports through
    // the functions it uses.
    EXPECT_EQ(count, 5u) << err;
    EXPECT_NE(err.find("\x1b[31mERR\x1b[39m   "), std::string::npos);
}

TEST(NumexModule, InitThenSaveWritesTheBuiltInRules) {
    numex_module_teardown();
    ASSERT_TRUE(numex_module_init());
    std::string path = temp_path("init");
    ASSERT_TRUE(numex_table_save(const_cast<char *>(path.c_str())));
    numex_module_teardown();

    // The expected file is put together by hand, so that the layout is pinned independently of the
    // writer: signature, language count, rule count, rules, indicator count and trie.
    std::vector<unsigned char> expected = {0xBB, 0xBB, 0xBB, 0xBB};
    // Highest byte first: 2 becomes seven zero bytes and then a 2.
    auto u64 = [&](uint64_t v) {
        for (int i = 7; i >= 0; i--) expected.push_back(static_cast<unsigned char>(v >> (8 * i)));
    };
    auto u32 = [&](uint32_t v) {
        for (int i = 3; i >= 0; i--) expected.push_back(static_cast<unsigned char>(v >> (8 * i)));
    };
    u64(0);
    u64(2);
    // The two built-in rules, the null rule first and the stopword rule second. Their positions
    // matter, because trie entries refer to rules by index.
    for (uint64_t type : {6, 5}) {
        // One rule takes 52 bytes: left context, right context, type, gender and category as
        // 64-bit values, then a 32-bit and a 64-bit number. The comma operator keeps the calls in
        // this order.
        u64(0), u64(0), u64(type), u64(3), u64(1), u32(0), u64(0);
    }
    u64(0);
    // Then an empty trie, exactly as the trie writes it.
    trie_t *trie = trie_new();
    FILE *f = tmpfile();
    ASSERT_TRUE(trie_write(trie, f));
    // After writing, the position is the size of the trie in bytes. It has to be read before the
    // rewind.
    long trie_len = ftell(f);
    rewind(f);
    for (long i = 0; i < trie_len; i++) expected.push_back(static_cast<unsigned char>(fgetc(f)));
    fclose(f);
    trie_destroy(trie);

    EXPECT_EQ(read_file(path), expected);

    // Loads the file back through the public set-up. This works because the table was torn down
    // above; with one installed, set-up would return without reading.
    ASSERT_TRUE(numex_module_setup(const_cast<char *>(path.c_str())));
    numex_table_t *table = get_numex_table();
    ASSERT_NE(table, nullptr);
    ASSERT_EQ(table->rules->n, 2u);
    EXPECT_EQ(table->rules->a[0].rule_type, NUMEX_NULL);
    EXPECT_EQ(table->rules->a[1].rule_type, NUMEX_STOPWORD);
    EXPECT_EQ(table->rules->a[1].gender, GENDER_NONE);
    EXPECT_EQ(table->rules->a[1].category, CATEGORY_DEFAULT);
    numex_module_teardown();
    remove(path.c_str());
}

TEST(NumexModule, SaveLoadRoundTripKeepsResults) {
    numex_module_teardown();
    std::string error;
    ASSERT_TRUE(numex_fixtures::install_all(&error)) << error;
    const std::vector<std::pair<const char *, const char *>> inputs = {
        {"en", "thirty west twenty-sixth street"}, {"en", "five hundred and ninety-three"},
        {"en-wt", "twentyx twenty, six"},          {"de", "einundzwanzig"},
        {"ko", "천구백구십이"},                    {"la", "via xx settembre"},
        {"es", "calle primeras"},                  {"xx", "hundred and a ten"},
        {"one", "five"}};
    // Results from the built table are kept as the reference. They are compared with those of the
    // loaded table, so the test does not depend on what the right values are.
    std::vector<std::vector<R>> before;
    std::vector<std::string> replaced;
    for (const auto &[lang, text] : inputs) {
        before.push_back(convert(text, lang));
        replaced.push_back(replace(text, lang));
    }
    std::string path = temp_path("roundtrip");
    ASSERT_TRUE(numex_table_save(const_cast<char *>(path.c_str())));
    // Without the teardown the set-up below would keep the built table, and the comparison would
    // say nothing about the file.
    numex_module_teardown();
    ASSERT_EQ(get_numex_table(), nullptr);

    ASSERT_TRUE(numex_module_setup(const_cast<char *>(path.c_str())));
    for (size_t i = 0; i < inputs.size(); i++) {
        EXPECT_EQ(convert(inputs[i].second, inputs[i].first), before[i]) << inputs[i].second;
        EXPECT_EQ(replace(inputs[i].second, inputs[i].first), replaced[i]) << inputs[i].second;
    }
    numex_language_t *en = get_numex_language(const_cast<char *>("en"));
    ASSERT_NE(en, nullptr);
    // The flag is stored per language, and "en" and "en-wt" are the pair that differs in it.
    EXPECT_FALSE(en->whole_tokens_only);
    EXPECT_TRUE(get_numex_language(const_cast<char *>("en-wt"))->whole_tokens_only);

    // Saving the loaded table gives the same bytes.
    std::string again = temp_path("roundtrip2");
    ASSERT_TRUE(numex_table_save(const_cast<char *>(again.c_str())));
    EXPECT_EQ(read_file(path), read_file(again));

    // A second setup does not read: the file is gone and it still succeeds.
    remove(path.c_str());
    EXPECT_TRUE(numex_module_setup(const_cast<char *>(path.c_str())));
    numex_module_teardown();
    remove(again.c_str());
}

// Saves a table with English as its single language and keeps the bytes, so that tests can cut or
// change a copy and load it. The fixed offsets used below hold because the language comes first in
// the file and its name is two letters long.
class NumexFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        numex_module_teardown();
        nb::TableBuilder builder;
        std::string error;
        ASSERT_TRUE(builder.add_language(numex_fixtures::english(), &error)) << error;
        path_ = temp_path("file");
        ASSERT_TRUE(builder.save(path_, &error)) << error;
        bytes_ = read_file(path_);
        // The patches write at fixed positions near the start, the furthest ending at byte 116, so
        // an almost empty file would make them meaningless.
        ASSERT_GT(bytes_.size(), 100u);
    }
    void TearDown() override {
        numex_module_teardown();
        remove(path_.c_str());
        // When a test wrote no such file the call simply fails, and the result is ignored.
        remove(bad_path().c_str());
    }
    std::string bad_path() const { return temp_path("bad"); }

    // Goes through numex_table_load, because numex_module_setup succeeds without reading when a
    // table is already installed.
    bool load(const std::vector<unsigned char> &bytes) {
        write_file(bad_path(), bytes);
        return numex_table_load(const_cast<char *>(bad_path().c_str()));
    }

    // Offset just past the header, the language count and the first language.
    size_t rules_offset() const { return 4 + 8 + 8 + 3 + 1 + 4 * 8; }

    std::string path_;
    std::vector<unsigned char> bytes_;
};

TEST_F(NumexFileTest, EveryTruncationIsRefused) {
    // Tries every length from 0 up to one byte short of the file. ASSERT stops at the first wrong
    // answer, since thousands of similar failures would not help.
    for (size_t cut = 0; cut < bytes_.size(); cut++) {
        std::vector<unsigned char> part(bytes_.begin(), bytes_.begin() + cut);
        ASSERT_FALSE(load(part)) << "cut at " << cut;
        ASSERT_EQ(get_numex_table(), nullptr) << "cut at " << cut;
    }
    // The control: the whole file loads, so the refusals above come from the missing bytes.
    EXPECT_TRUE(load(bytes_));
}

TEST_F(NumexFileTest, BadFieldsAreRefused) {
    // Overwrites eight bytes in the file's own order, highest byte first, without changing the
    // size.
    auto set_u64 = [](std::vector<unsigned char> &b, size_t at, uint64_t v) {
        for (int i = 0; i < 8; i++) b[at + i] = static_cast<unsigned char>(v >> (8 * (7 - i)));
    };
    auto set_u32 = [](std::vector<unsigned char> &b, size_t at, uint32_t v) {
        for (int i = 0; i < 4; i++) b[at + i] = static_cast<unsigned char>(v >> (8 * (3 - i)));
    };
    // The rule count takes 8 bytes after offset 56, so the first rule starts at 64 and its fields
    // follow in steps of 8.
    size_t rule0 = rules_offset() + 8;      // first rule (the null rule)
    size_t rule_size = 5 * 8 + 4 + 8;
    struct Patch {
        const char *what;
        std::function<void(std::vector<unsigned char> &)> apply;
    };
    // Most patches set one field just outside its range, such as gender 4 where 0 to 3 exist. In
    // the first language the count is at 4, the name length at 12, the name's NUL at 22 and the
    // flag at 23. The huge counts and lengths far exceed what the file could hold and must be
    // refused on that ground.
    std::vector<Patch> patches = {
        {"signature", [](auto &b) { b[3] = 0xBA; }},
        {"huge language count", [&](auto &b) { set_u64(b, 4, UINT64_C(1) << 60); }},
        {"name length past the end", [&](auto &b) { set_u64(b, 12, 1u << 30); }},
        {"name length 0", [&](auto &b) { set_u64(b, 12, 0); }},
        {"name without NUL", [&](auto &b) { b[22] = 'x'; }},
        {"flag 2", [&](auto &b) { b[23] = 2; }},
        {"left context 4", [&](auto &b) { set_u64(b, rule0, 4); }},
        {"right context 2", [&](auto &b) { set_u64(b, rule0 + 8, 2); }},
        {"rule type 7", [&](auto &b) { set_u64(b, rule0 + 16, 7); }},
        {"gender 4", [&](auto &b) { set_u64(b, rule0 + 24, 4); }},
        {"category 2", [&](auto &b) { set_u64(b, rule0 + 32, 2); }},
        {"multiply by 0", [&](auto &b) {
             // Two edits are needed. A value of 0 is valid in the null rule as it stands and
             // becomes wrong only once the left context says multiply. The value lies at 44, after
             // five 8-byte fields and one of 4 bytes.
             set_u64(b, rule0, NUMEX_LEFT_CONTEXT_MULTIPLY);
             set_u64(b, rule0 + 44, 0);
         }},
        {"huge rule count", [&](auto &b) { set_u64(b, rules_offset(), UINT64_C(1) << 62); }},
    };
    (void)set_u32;
    (void)rule_size;
    for (const Patch &p : patches) {
        // Starts again from the valid bytes, so that a refusal can be traced to one patch.
        std::vector<unsigned char> bad = bytes_;
        p.apply(bad);
        EXPECT_FALSE(load(bad)) << p.what;
        EXPECT_EQ(get_numex_table(), nullptr) << p.what;
    }
    // The unpatched layout assumed above is right.
    std::vector<unsigned char> same = bytes_;
    EXPECT_TRUE(load(same));
}

TEST_F(NumexFileTest, WrongSignatureLeavesAnInstalledTableAlone) {
    ASSERT_TRUE(numex_module_setup(const_cast<char *>(path_.c_str())));
    numex_table_t *table = get_numex_table();
    std::vector<unsigned char> bad = bytes_;
    bad[0] = 0xAB;
    EXPECT_FALSE(load(bad));
    // The same pointer as before: a refused file neither replaces nor frees the table in use. The
    // replacement below shows that its contents still work too.
    EXPECT_EQ(get_numex_table(), table);
    EXPECT_EQ(replace("twenty-first", "en"), "21st");
}

// The fresh table has the two built-in rules and gets one ordinal indicator, so 1 is the last
// valid rule index and 0 the only valid indicator index. Which limit applies follows from the form
// of the key. A table with a wrong index can still be built and saved; the check comes at loading.
TEST(NumexModule, KeysIndexingPastTheirArraysAreRefused) {
    struct {
        const char *key;
        uint32_t data;
        bool loads;
    } cases[] = {
        {"en|five", 1, true},      // the stopword rule
        {"en|five", 2, false},     // past the two rules
        {"en|o|ds|1", 0, true},    // the one indicator
        {"en|o|ds|1", 1, false},   // past it
        {"en|p|ds|ts", 77, true},  // written endings carry no index
        {"fr|five", 99, true},     // no such language: never looked up
    };
    std::string path = temp_path("ranges");
    for (const auto &c : cases) {
        // Comes first in the round because a case that loads leaves its table installed, and the
        // next one needs a new table.
        numex_module_teardown();
        ASSERT_TRUE(numex_module_init());
        numex_table_t *table = get_numex_table();
        ASSERT_TRUE(numex_table_add_language(numex_language_new(strdup("en"), false, 0, 0, 0, 1)));
        // The table takes over the record and both of its strings, and the teardown frees them.
        ordinal_indicator_array_push(
            table->ordinal_indicators,
            ordinal_indicator_new(strdup("1"), GENDER_NONE, CATEGORY_DEFAULT, strdup("st")));
        ASSERT_TRUE(trie_add(table->trie, "en|six", 0));
        ASSERT_TRUE(trie_add(table->trie, c.key, c.data));
        ASSERT_TRUE(numex_table_save(const_cast<char *>(path.c_str())));
        numex_module_teardown();
        EXPECT_EQ(numex_module_setup(const_cast<char *>(path.c_str())), c.loads)
            << c.key << " -> " << c.data;
        // After a refusal no table may remain, not even a partly filled one.
        EXPECT_EQ(get_numex_table() != nullptr, c.loads);
    }
    numex_module_teardown();
    remove(path.c_str());
}

TEST(NumexModule, MissingFilesFailQuietly) {
    // A named file that is missing is the caller's to report; the default one
    // logs the path it tried (test_data_dir).
    numex_module_teardown();
    testing::internal::CaptureStderr();
    EXPECT_FALSE(numex_module_setup(const_cast<char *>("/nonexistent/numex.dat")));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(get_numex_table(), nullptr);

    testing::internal::CaptureStderr();
    // A null stream is answered with a warning and false, without touching a table.
    EXPECT_FALSE(numex_table_read(nullptr));
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("\x1b[91mWARN\x1b[39m  FILE pointer was NULL in numex_table_read"),
              std::string::npos)
        << err;
}

TEST(NumexModule, RecordsAndOwnership) {
    numex_module_teardown();
    ASSERT_TRUE(numex_module_init());
    numex_language_t *first = numex_language_new(strdup("en"), false, 0, 0, 0, 0);
    numex_language_t *second = numex_language_new(strdup("en"), true, 1, 2, 3, 4);
    ASSERT_TRUE(numex_table_add_language(first));
    // A second record with the same name wins the lookup, but the first stays in the table and is
    // freed with it. Pointers to it obtained earlier therefore stay valid until the teardown.
    ASSERT_TRUE(numex_table_add_language(second));
    EXPECT_EQ(get_numex_language(const_cast<char *>("en")), second);
    // Adding the same record again changes nothing.
    ASSERT_TRUE(numex_table_add_language(second));
    EXPECT_EQ(get_numex_language(const_cast<char *>("en")), second);
    EXPECT_EQ(get_numex_language(const_cast<char *>("fr")), nullptr);

    // A missing key or suffix releases the other string (the leak checker
    // would see it otherwise).
    EXPECT_EQ(ordinal_indicator_new(nullptr, GENDER_NONE, CATEGORY_DEFAULT, strdup("x")), nullptr);
    EXPECT_EQ(ordinal_indicator_new(strdup("k"), GENDER_NONE, CATEGORY_DEFAULT, nullptr), nullptr);
    ordinal_indicator_destroy(nullptr);
    numex_language_destroy(nullptr);

    // Both records are freed with the table.
    numex_module_teardown();

    // A table never installed is freed on its own.
    numex_table_t *loose = numex_table_new();
    ASSERT_NE(loose, nullptr);
    EXPECT_EQ(get_numex_table(), nullptr);
    EXPECT_EQ(loose->rules->n, 2u);
    numex_table_free(loose);
}

// A table filled directly skips the checks made on loading, so the lookups have to cope with bad
// values themselves. Several small languages share the table, each set up for one situation.
TEST(NumexModule, GuardsTablesBuiltByHand) {
    numex_module_teardown();
    ASSERT_TRUE(numex_module_init());
    numex_table_t *table = get_numex_table();
    // A multiplier of 0 must not divide by zero.
    numex_rule_t zero = {NUMEX_LEFT_CONTEXT_MULTIPLY, NUMEX_RIGHT_CONTEXT_NONE, NUMEX_CARDINAL_RULE,
                         GENDER_NONE, CATEGORY_DEFAULT, 10, 0};
    numex_rule_t five = {NUMEX_LEFT_CONTEXT_NONE, NUMEX_RIGHT_CONTEXT_NONE, NUMEX_CARDINAL_RULE,
                         GENDER_NONE, CATEGORY_DEFAULT, 0, 5};
    numex_rule_t first = {NUMEX_LEFT_CONTEXT_NONE, NUMEX_RIGHT_CONTEXT_NONE, NUMEX_ORDINAL_RULE,
                          GENDER_NONE, CATEGORY_DEFAULT, 0, 1};
    // Indices follow the order of the pushes and start at 2, after the built-in rules. The trie
    // entries below depend on them.
    numex_rule_array_push(table->rules, zero);   // 2
    numex_rule_array_push(table->rules, five);   // 3
    numex_rule_array_push(table->rules, first);  // 4
    ordinal_indicator_array_push(
        table->ordinal_indicators,
        ordinal_indicator_new(strdup("1"), GENDER_NONE, CATEGORY_DEFAULT, strdup("st")));
    ASSERT_TRUE(trie_add(table->trie, "zz|zero", 2));
    ASSERT_TRUE(trie_add(table->trie, "zz|nought", 2));
    // Namespaces with a single key each: their walks end inside trie tails.
    ASSERT_TRUE(trie_add(table->trie, "uno|five", 3));
    ASSERT_TRUE(trie_add(table->trie, "solo|first", 4));
    // The table has five rules, 0 to 4, so 99 lies well past the end.
    ASSERT_TRUE(trie_add(table->trie, "solo|second", 99));
    ASSERT_TRUE(trie_add(table->trie, "solo|o|ds|1", 0));
    ASSERT_TRUE(trie_add(table->trie, "solo|p|ds|ts", 0));
    for (const char *code : {"zz", "uno", "solo"}) {
        ASSERT_TRUE(numex_table_add_language(numex_language_new(strdup(code), false, 0, 0, 0, 0)));
    }
    // Both words use the zero multiplier and merge into one result with value 0 over 4 + 1 + 6 =
    // 11 bytes.
    EXPECT_EQ(convert("zero nought", "zz"), (std::vector<R>{{0, 0, 11}}));
    EXPECT_EQ(convert("five", "uno"), (std::vector<R>{{5, 0, 4}}));
    // The hyphen before the word is not part of the number, so the result starts at byte 3.
    EXPECT_EQ(convert("x -five", "uno"), (std::vector<R>{{5, 3, 4}}));
    // The text ends before the key does, and an incomplete phrase must not match.
    EXPECT_EQ(convert("fiv", "uno"), std::vector<R>{});
    EXPECT_EQ(replace("first", "solo"), "1st");
    // An index past the rules reads as the null rule.
    EXPECT_EQ(convert("second", "solo"), std::vector<R>{});
    EXPECT_EQ(ordinal_suffix_len(const_cast<char *>("21st"), 4, const_cast<char *>("solo")), 2u);
    // "t" is just a part of the endings "st" and "th", so it counts nothing.
    EXPECT_EQ(ordinal_suffix_len(const_cast<char *>("21t"), 3, const_cast<char *>("solo")), 0u);
    numex_module_teardown();
}

TEST(NumexBuilder, RefusesBadData) {
    struct {
        const char *what;
        // Damages one thing in an otherwise valid English description, so the refusal can only
        // come from that change.
        std::function<void(nb::Language &)> change;
    } cases[] = {
        {"empty code", [](nb::Language &l) { l.code = ""; }},
        {"code with bar", [](nb::Language &l) { l.code = "e|n"; }},
        {"empty phrase", [](nb::Language &l) { l.phrases.push_back({"", nb::cardinal(1)}); }},
        {"repeated phrase", [](nb::Language &l) { l.phrases.push_back({"one", nb::cardinal(1)}); }},
        {"stopword repeats a phrase", [](nb::Language &l) { l.stopwords.push_back("one"); }},
        {"bad UTF-8", [](nb::Language &l) { l.phrases.push_back({"\xc3", nb::cardinal(1)}); }},
        {"multiplier 0", [](nb::Language &l) { l.phrases.push_back({"nil", nb::multiplier(0, 10)}); }},
        {"rule type out of range", [](nb::Language &l) {
             nb::Rule r;
             r.type = static_cast<numex_rule_type>(7);
             l.phrases.push_back({"odd", r});
         }},
        {"ordinal digits", [](nb::Language &l) {
             l.ordinal_indicators.push_back({"1a", GENDER_NONE, CATEGORY_DEFAULT, "x"});
         }},
        {"ordinal ending twice", [](nb::Language &l) {
             l.ordinal_indicators.push_back({"1", GENDER_NONE, CATEGORY_DEFAULT, "x"});
         }},
        {"empty written ending", [](nb::Language &l) {
             l.ordinal_endings.push_back({"", GENDER_NONE, CATEGORY_DEFAULT});
         }},
    };
    for (const auto &c : cases) {
        // Built anew for each case, because the change is made in place.
        nb::Language l = numex_fixtures::english();
        c.change(l);
        nb::TableBuilder builder;
        std::string error;
        EXPECT_FALSE(builder.add_language(l, &error)) << c.what;
        // A refusal has to come with a message that says why.
        EXPECT_FALSE(error.empty()) << c.what;
    }
    nb::TableBuilder builder;
    ASSERT_TRUE(builder.add_language(numex_fixtures::english()));
    // The same language code cannot be added twice to one builder.
    EXPECT_FALSE(builder.add_language(numex_fixtures::english()));

    // Building over an installed table is refused and leaves it alone.
    numex_module_teardown();
    ASSERT_TRUE(numex_module_init());
    numex_table_t *table = get_numex_table();
    std::string error;
    EXPECT_FALSE(builder.install(&error));
    // init had already installed a table, and the refused install must keep that very object.
    EXPECT_EQ(get_numex_table(), table);
    numex_module_teardown();
}

// Checks how the languages' rules and indicators are laid side by side in the shared arrays. Each
// language record stores where its slice starts and how long it is.
TEST(NumexBuilder, RecordsSlicesAndKeys) {
    numex_module_teardown();
    nb::TableBuilder builder;
    ASSERT_TRUE(builder.add_language(numex_fixtures::korean()));
    ASSERT_TRUE(builder.add_language(numex_fixtures::german()));
    ASSERT_TRUE(builder.install());
    numex_table_t *table = get_numex_table();
    numex_language_t *ko = get_numex_language(const_cast<char *>("ko"));
    numex_language_t *de = get_numex_language(const_cast<char *>("de"));
    ASSERT_NE(ko, nullptr);
    ASSERT_NE(de, nullptr);
    // Korean was added first and starts after the two built-in rules. Its five rules fill 2 to 6,
    // so German starts at 7. Korean brought no ordinal indicators, which leaves index 0 to German.
    EXPECT_EQ(ko->rules_index, 2u);
    EXPECT_EQ(ko->num_rules, 5u);
    EXPECT_EQ(de->rules_index, 7u);
    EXPECT_EQ(de->ordinals_index, 0u);
    EXPECT_EQ(de->num_ordinals, 1u);
    // Equal rules share one entry: ein and eins.
    uint32_t ein = 0, eins = 0, und = 0;
    ASSERT_TRUE(trie_get_data(table->trie, "de|ein", &ein));
    ASSERT_TRUE(trie_get_data(table->trie, "de|eins", &eins));
    ASSERT_TRUE(trie_get_data(table->trie, "de|und", &und));
    EXPECT_EQ(ein, eins);
    EXPECT_EQ(und, static_cast<uint32_t>(NUMEX_STOPWORD_INDEX));
    // Starts at a value that cannot be the answer, so the 0 below must have been written by the
    // lookup.
    uint32_t indicator = 99;
    ASSERT_TRUE(trie_get_data(table->trie, "de|o|ds|7", &indicator));
    EXPECT_EQ(indicator, 0u);
    EXPECT_STREQ(table->ordinal_indicators->a[0]->suffix, ".");
    numex_module_teardown();
}

}  // namespace
