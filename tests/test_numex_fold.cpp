// Case folding for numex matching: the folding itself, and the shortcut for
// already-folded text checked against the plain path on random and real text.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "numex.h"
#include "numex_fold.h"
#include "utf8_encode.h"

namespace {

namespace nf = norvane::numex_fold;

// The first tests call the folding functions directly: folded text, the origin offset of each
// folded byte, and the check that lets text skip folding. The fixture tests then load the built
// numex table and run whole conversions twice, with the shortcut off and on, expecting equal
// spans. The shortcut is a switch that outlasts a call, so the comparison helper sets it before
// each run and leaves it on.
TEST(NumexFold, FoldsAsEachLanguageNeeds) {
    struct {
        const char *text;
        nf::Rules rules;
        const char *folded;
    } cases[] = {
        {"FIFTH Avenue", nf::Rules::Default, "fifth avenue"},
        {"Straße STRASSE STRAẞE", nf::Rules::Default, "strasse strasse strasse"},
        {"ΠΡΏΤΟΣ πρώτος", nf::Rules::Default, "πρώτοσ πρώτοσ"},
        // Greek capitals are written without accents.
        {"ΠΡΩΤΟΣ πρώτος ΐ", nf::Rules::Greek, "πρωτοσ πρωτοσ ι"},
        {"ALTI altı", nf::Rules::Turkic, "altı altı"},
        {"BİR", nf::Rules::Turkic, "bir"},
        {"BİR", nf::Rules::Default, "bir"},
        {"ALTI", nf::Rules::Default, "alti"},
        {"ДВАДЦАТЬ Пятого", nf::Rules::Default, "двадцать пятого"},
        {"sechs\u00ADund\u00ADachtzig", nf::Rules::Default, "sechsundachtzig"},
        {"a\u200Bb\u200Cc\u200Dd\u2060e\uFEFF", nf::Rules::Default, "abcde"},
        {"三丁目 천구백", nf::Rules::Default, "三丁目 천구백"},
        // From a byte that is no UTF-8 on, the text stays as it is.
        {"AB\xff" "CD", nf::Rules::Default, "ab\xff" "CD"},
        {"", nf::Rules::Default, ""},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(nf::fold_key(c.text, c.rules), c.folded) << c.text;
    }
    // Empty text counts as ignorable, while a space or a byte that is not UTF-8 does not.
    EXPECT_TRUE(nf::only_ignorable(""));
    EXPECT_TRUE(nf::only_ignorable("\u00AD\u200B"));
    EXPECT_FALSE(nf::only_ignorable("\u00AD "));
    EXPECT_FALSE(nf::only_ignorable("\xff"));
    EXPECT_EQ(nf::rules_for("tr"), nf::Rules::Turkic);
    EXPECT_EQ(nf::rules_for("el"), nf::Rules::Greek);
    EXPECT_EQ(nf::rules_for("en"), nf::Rules::Default);
}

TEST(NumexFold, EveryFoldedByteKnowsItsCharacter) {
    // "A" at 0, "ß" at 1-2, a soft hyphen at 3-4 (dropped), "b" at 5.
    std::string out;
    std::vector<size_t> origin;
    nf::fold("A\xc3\x9f\u00ADb", nf::Rules::Default, &out, &origin);
    EXPECT_EQ(out, "assb");
    // Both bytes of "ss" point to 1, where "ß" begins, and "b" points to 5 because the dropped
    // hyphen still takes up two bytes of the input.
    EXPECT_EQ(origin, (std::vector<size_t>{0, 1, 1, 5}));
    // The vectors still hold the first result, so this also requires fold to replace old contents
    // instead of appending. Each invalid byte is kept and maps to its own offset.
    nf::fold("x\xff\xfe", nf::Rules::Default, &out, &origin);
    EXPECT_EQ(origin, (std::vector<size_t>{0, 1, 2}));
}

// The shortcut may only pass text the plain folding leaves unchanged.
TEST(NumexFold, ShortcutOnlyPassesTextThatFoldsToItself) {
    for (uint32_t cp = 1; cp < 0x30000; cp++) {
        // Surrogates are not characters and have no valid UTF-8 form.
        if (cp >= 0xD800 && cp <= 0xDFFF) continue;
        std::string s = utf8_encode(cp);
        for (nf::Rules r : {nf::Rules::Default, nf::Rules::Turkic, nf::Rules::Greek}) {
            // Only a yes is tested. A no for text that would not change is allowed, as it merely
            // costs the plain folding.
            if (nf::folds_to_itself(s, r)) {
                ASSERT_EQ(nf::fold_key(s, r), s) << "U+" << std::hex << cp;
            }
        }
    }
    // Word-at-a-time ASCII: an upper-case letter at every position of a word.
    for (size_t at = 0; at < 16; at++) {
        // Sixteen bytes span two 8-byte words, and one byte at a time differs from 'a', so a miss
        // at a single position shows up.
        std::string s(16, 'a');
        s[at] = 'Q';
        EXPECT_FALSE(nf::folds_to_itself(s, nf::Rules::Default)) << at;
        s[at] = '@';  // just below 'A'
        EXPECT_TRUE(nf::folds_to_itself(s, nf::Rules::Default)) << at;
        s[at] = '[';  // just above 'Z'
        EXPECT_TRUE(nf::folds_to_itself(s, nf::Rules::Default)) << at;
    }
    EXPECT_TRUE(nf::folds_to_itself("twenty-sixth street, двадцать пять 三丁目", nf::Rules::Default));
    EXPECT_FALSE(nf::folds_to_itself("dreißig", nf::Rules::Default));
    EXPECT_FALSE(nf::folds_to_itself("sechs\u00ADund", nf::Rules::Default));
    // A cut-off character at the end is refused, even though folding leaves invalid bytes as they
    // are.
    EXPECT_FALSE(nf::folds_to_itself("twenty \xc3", nf::Rules::Default));
}

class NumexFoldPaths : public ::testing::Test {
  protected:
    // The table is loaded once for both fixture tests, so the data file must have been built
    // before they run.
    static void SetUpTestSuite() {
        ASSERT_TRUE(numex_module_setup(const_cast<char *>(NORVANE_BINARY_DIR "/data/numex/numex.dat")));
    }
    static void TearDownTestSuite() {
        nf::set_fast_path(true);
        numex_module_teardown();
    }
};

// A copy of the result fields that outlives the result array. Start and length refer to the text
// as passed in, so a wrong mapping back from folded text breaks equality even when the value is
// right.
struct Span {
    int64_t value;
    size_t start, len;
    bool ordinal;
    bool operator==(const Span &) const = default;
};

std::vector<Span> spans(const std::string &text, const char *lang) {
    std::vector<Span> out;
    numex_result_array *r =
        convert_numeric_expressions(const_cast<char *>(text.c_str()), const_cast<char *>(lang));
    // A null result becomes an empty list, so the comparison does not tell null from an array with
    // no numbers.
    if (r == nullptr) return out;
    for (size_t i = 0; i < r->n; i++) {
        out.push_back({r->a[i].value, r->a[i].start, r->a[i].len, r->a[i].is_ordinal});
    }
    numex_result_array_destroy(r);
    return out;
}

void expect_same_both_ways(const std::string &text, const char *lang) {
    nf::set_fast_path(false);
    std::vector<Span> plain = spans(text, lang);
    nf::set_fast_path(true);
    std::vector<Span> fast = spans(text, lang);
    EXPECT_TRUE(plain == fast) << lang << ": \"" << text << "\"";
}

// Every text is run in every one of these languages, matching or not, so the Turkic and Greek
// rules also meet text of other languages.
const char *const kLanguages[] = {"en", "de", "fr", "nl", "ru", "el", "tr", "ja", "ko", "la"};

TEST_F(NumexFoldPaths, SameResultsOnRealText) {
    const char *texts[] = {
        "thirty west twenty-sixth street", "One Hundred Twenty-Third Street",
        "FIFTH AVENUE", "fifth and main", "einundzwanzigste straße", "Zweite Querstraße",
        "dreißig", "DREISSIG", "sechs\u00ADund\u00ADachtzig", "quatre-vingt-dix-neuf rue",
        "négyszáz", "negentienvijfentachtig", "Тридцать первый переулок", "дом двадцать пять",
        "ДОМ ДВАДЦАТЬ ПЯТЬ", "Πρώτη Οδός", "ΠΡΩΤΗ ΟΔΟΣ", "Birinci Cadde", "BİRİNCİ CADDE",
        "三丁目", "천구백구십이", "via XX Settembre", "Louis XIV", "1\tthirty west",
        "twenty \xff thirty", "",
    };
    for (const char *t : texts) {
        for (const char *lang : kLanguages) expect_same_both_ways(t, lang);
    }
}

TEST_F(NumexFoldPaths, SameResultsOnRandomText) {
    // Pieces are joined without separators, so words can form across a join: "drei" and "ßig" make
    // "dreißig". The stray bytes "\xff" and "\xc3" can land before, inside or after a number.
    const char *pieces[] = {
        "twenty", "TWENTY", "Six", "sixth", "hundred", "and ", "AND ", "oh", "drei", "ßig",
        "und", "zwanzig", "двадцать", "ПЯТЬ", "πρώτη", "ΠΡΏΤΗ", "ς", "bir", "İ", "I", "ı",
        "三", "十", "천", "xiv", "MCM", " ", " ", "-", ",", "\t", "\u00AD", "\u200B", "\xff",
        "\xc3", "é", "É", "a", "Z",
    };
    // The fixed seed repeats the same texts on each run with the same standard library, so a
    // failure can be reproduced.
    std::mt19937 rng(19);
    std::uniform_int_distribution<size_t> pick(0, std::size(pieces) - 1);
    std::uniform_int_distribution<int> count(1, 12);
    for (int i = 0; i < 3000; i++) {
        std::string text;
        // count is drawn once per text, giving 1 to 12 pieces; the empty string is covered by the
        // real texts above.
        for (int k = count(rng); k > 0; k--) text += pieces[pick(rng)];
        for (const char *lang : kLanguages) expect_same_both_ways(text, lang);
    }
}

}  // namespace
