// latin-ascii's per-character table: which characters the key check lets in
// (small tables whose rules look across characters), and the table against
// the engine over the shipped latin-ascii, character by character and over
// random and real text.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "data_paths.h"
#include "norvane.hpp"
#include "shipped_table_test.h"
#include "test_transliterate_support.h"
#include "transliterate_auto.h"
#include "transliterate_auto_ascii_table.hpp"
#include "transliterate_auto_memo.hpp"
#include "utf8_encode.h"

namespace {

using norvane::detail::char_table;

// Every character the table has, alone and in words of table characters, is
// what the engine gives for the same text.
void expect_engine_results(const char_table &table, const std::string &name, const std::vector<uint32_t> &cps) {
    std::vector<std::string> in;
    for (uint32_t cp : cps)
        if (table.has(cp)) in.push_back(utf8_encode(cp));
    ASSERT_FALSE(in.empty());
    std::mt19937 rng(99);
    std::vector<std::string> texts = in;
    for (int n = 0; n < 3000; n++) {
        std::string t;
        for (int k = 1 + static_cast<int>(rng() % 6); k > 0; k--) t += in[rng() % in.size()];
        texts.push_back(t);
    }
    for (const std::string &t : texts) {
        std::string out;
        ASSERT_TRUE(table.fold(t, out)) << t;
        EXPECT_EQ(out, run(name, t)) << t;
    }
}

class TableCheck : public TransliterationTest {};

// Which characters of a rule set get an entry, one row per way a rule can
// look past its character.
TEST_F(TableCheck, LetsInOnlyCharactersWhoseResultStandsAlone) {
    ruleset({lit_rule("a", "b"),                        // a plain map
             context_rule("c", "", "d", "x"),           // c looks at what follows
             lit_rule("ef", "y"),                       // e starts a longer key (ended by any table character), f is inside it
             context_rule("g", "h", "", "z"),           // g looks back one character
             lit_rule("q", "")});                       // maps to nothing
    std::unique_ptr<char_table> table = char_table::build("t");
    struct row {
        char c;
        bool has;
    };
    for (const row &r : {row{'a', true}, row{'b', true}, row{'c', false}, row{'d', true}, row{'e', true},
                         row{'f', false}, row{'g', false}, row{'h', true}, row{'q', true}, row{'k', true}})
        EXPECT_EQ(table->has(static_cast<unsigned char>(r.c)), r.has) << r.c;
    expect_engine_results(*table, "t", {'a', 'b', 'd', 'e', 'h', 'k', 'q', ' '});
    std::string out;
    EXPECT_FALSE(table->fold("cd", out));
    EXPECT_FALSE(table->fold("ef", out));
    EXPECT_TRUE(out.empty());
}

// After a decomposition the marks of a letter are scanned beside it: a key of
// a mark that looks one character back stays inside the letter, one that looks
// two back does not.
TEST_F(TableCheck, FollowsLettersThroughTheirDecomposition) {
    tl::Rule near = context_rule("\u0301", "e", "", "");
    tl::Rule far = context_rule("\u0308", "xo", "", "");
    ASSERT_TRUE(builder.add_transliterator(
        "t", {tl::Step::normalize("NFD"), tl::Step::ruleset("marks", {near, far}), tl::Step::normalize("NFC")}))
        << builder.error();
    std::unique_ptr<char_table> table = char_table::build("t");
    EXPECT_TRUE(table->has(0xE9));   // é -> e
    EXPECT_TRUE(table->has(0xE8));   // è keeps its mark, which no key starts with
    EXPECT_FALSE(table->has(0xF6));  // ö: the mark's key looks two characters back
    EXPECT_FALSE(table->has(0x301)); // a mark is never first
    expect_engine_results(*table, "t", {0xE9, 0xE8, 'e', 'x', 'o', ' '});
}

struct plan_deleter {
    void operator()(transliteration_auto_plan_t *p) const { transliteration_auto_plan_destroy(p); }
};
using plan_ptr = std::unique_ptr<transliteration_auto_plan_t, plan_deleter>;

// A table whose latin-ascii has the given rules, as the index's choice for
// Latin runs; both ASCII calls with the shortcut must give what they give
// without it, and so must the C++ layer.
class FixtureAscii : public TableCheck {
  protected:
    void latin_ascii(const std::vector<tl::Rule> &rules) {
        size_t index = 0;
        ASSERT_TRUE(builder.add_transliterator("latin-ascii", {tl::Step::ruleset("rules", rules)}, false, &index))
            << builder.error();
        ASSERT_TRUE(builder.add_script_language(SCRIPT_LATIN, "", index, 1)) << builder.error();
    }
    void expect_plain_results(const std::vector<std::string> &texts) {
        plan_ptr fast(transliteration_auto_plan_new(nullptr)), plain(transliteration_auto_plan_new(nullptr));
        ASSERT_TRUE(fast && plain);
        ASSERT_STREQ(transliteration_auto_plan_transliterator(fast.get(), SCRIPT_LATIN), "latin-ascii");
        transliteration_auto_plan_set_shortcut(plain.get(), false);
        norvane::auto_transliterator cpp(std::nullopt, true);
        for (const std::string &t : texts) {
            std::optional<std::string> expected =
                norvane::adopt(transliterate_auto_ascii(plain.get(), t.data(), t.size()));
            EXPECT_EQ(norvane::adopt(transliterate_auto_ascii(fast.get(), t.data(), t.size())), expected) << t;
            EXPECT_EQ(cpp(t), expected) << t;
            EXPECT_EQ(norvane::adopt(transliterate_auto(fast.get(), t.data(), t.size())),
                      norvane::adopt(transliterate_auto(plain.get(), t.data(), t.size())))
                << t;
        }
    }
};

// latin-ascii here rewrites ASCII: ASCII text is not its own result, and the
// words of ASCII letters are not copied.
TEST_F(FixtureAscii, AsciiThatChangesIsNotKept) {
    latin_ascii({lit_rule("a", "b"), lit_rule("b", "c")});
    plan_ptr plan(transliteration_auto_plan_new(nullptr));
    EXPECT_FALSE(transliteration_auto_plan_keeps_ascii(plan.get()));
    expect_plain_results({"a", "ab", "xa b", "b", "zz"});
    EXPECT_EQ(norvane::adopt(transliterate_auto_ascii(plan.get(), "a", 1)), "c");
}

// The ASCII call runs latin-ascii twice (over the Latin runs, then over the
// whole result): a character whose result latin-ascii changes again is not
// taken in one walk over the text.
TEST_F(FixtureAscii, WholeTextsNeedResultsThatStay) {
    latin_ascii({lit_rule("é", "è"), lit_rule("è", "e")});
    plan_ptr plan(transliteration_auto_plan_new(nullptr));
    EXPECT_TRUE(transliteration_auto_plan_keeps_ascii(plan.get()));
    expect_plain_results({"é", "xé é", "è", "ab"});
    EXPECT_EQ(norvane::adopt(transliterate_auto_ascii(plan.get(), "\xc3\xa9", 2)), "e");
}

// A rule that sees across a space: the words are not folded one by one.
TEST_F(FixtureAscii, RulesThatSeeAcrossASpaceKeepTheTextWhole) {
    latin_ascii({context_rule("é", "", " b", "x"), lit_rule("ü", "u")});
    expect_plain_results({"é b", "é\tb", "é bü", "ü é", "é"});
    plan_ptr plan(transliteration_auto_plan_new(nullptr));
    EXPECT_EQ(norvane::adopt(transliterate_auto_ascii(plan.get(), "\xc3\xa9 b", 4)), "x b");
}

TEST_F(TableCheck, EmptyElementsLeaveTheTableEmpty) {
    tl::Rule r = lit_rule("a", "b");
    r.after = {tl::Element::empty(), tl::Element::lit("c")};
    ruleset({r, lit_rule("k", "m")});
    ASSERT_EQ(run("t", "k"), "m");
    std::unique_ptr<char_table> table = char_table::build("t");
    EXPECT_EQ(table->size(), 0u);
    std::string out;
    EXPECT_FALSE(table->fold("k", out));
    EXPECT_EQ(char_table::build("no such")->size(), 0u);
}

class ShippedTable : public ShippedTransliterationTest {};

TEST_F(ShippedTable, EveryEntryIsTheEnginesResult) {
    std::unique_ptr<char_table> table = char_table::build("latin-ascii");
    ASSERT_GT(table->size(), 1000u);
    EXPECT_TRUE(table->ascii_unchanged());
    EXPECT_TRUE(table->separator(' ') && table->separator('\t'));
    EXPECT_FALSE(table->separator('a')) << "a letter is in the context of the mark rules";
    for (uint32_t cp : {0x41u, 0x20u, 0xE9u, 0xDFu, 0xC6u, 0x141u, 0x1EA1u, 0x2019u}) EXPECT_TRUE(table->has(cp)) << cp;
    EXPECT_FALSE(table->has(0x301)) << "a combining mark";
    std::vector<uint32_t> cps;
    for (uint32_t cp = 1; cp < char_table::kLimit; cp++)
        if (cp < 0xD800 || cp >= 0xE000) cps.push_back(cp);
    for (uint32_t cp : cps) {
        if (!table->has(cp)) continue;
        std::string out;
        ASSERT_TRUE(table->fold(utf8_encode(cp), out));
        ASSERT_EQ(out, run("latin-ascii", utf8_encode(cp))) << cp;
    }
    expect_engine_results(*table, "latin-ascii", cps);
}

// transliterate_auto_ascii with the table and without it (the word path
// and the plain whole-text path), over real names and random text that mixes
// table characters with marks, other scripts and bytes that are not UTF-8.
TEST_F(ShippedTable, AutoAsciiGivesThePlainResult) {
    const std::vector<std::string> real = {
        "Düsseldorf", "Große Bäckerstraße 3", "Île-de-France", "Œuvre ½ № 5", "Ærøskøbing", "İstanbul",
        "Quảng trường Ba Đình, Hà Nội", "Å\u0301lesund", "e\u0301", "Łódź ‘Piotrkowska’ 2–4", "ﬁord",
        "Ulica Lʹva", "Straße\tWeg", "ab\xff" "c", "ǅemal", "ʻOʻahu", "Москва, ул. Тверская", "Ἀθῆναι", ""};
    std::vector<std::string> pieces = {"a", "Z", "7", " ", "\t", "-", "é", "e\u0301", "\u0301", "ß", "Æ",
                                       "ŀ", "ʹ", "ﬁ", "①", "½", "ǅ", "\u200b", "ё", "λ", "東", "\xff", "\xc3",
                                       "Ǆ", "ǈ", "ĳ", "℅", "\u00a0", "™", "‘", "ı", "\u0327"};
    std::vector<std::string> texts = real;
    std::mt19937 rng(2512);
    for (int n = 0; n < 4000; n++) {
        std::string t;
        for (int k = static_cast<int>(rng() % 9); k > 0; k--) t += pieces[rng() % pieces.size()];
        texts.push_back(t);
    }
    struct plan_deleter {
        void operator()(transliteration_auto_plan_t *p) const { transliteration_auto_plan_destroy(p); }
    };
    using plan_ptr = std::unique_ptr<transliteration_auto_plan_t, plan_deleter>;
    for (const char *lang : {static_cast<const char *>(nullptr), "de", "ru"}) {
        plan_ptr fast(transliteration_auto_plan_new(lang)), words(transliteration_auto_plan_new(lang)),
            plain(transliteration_auto_plan_new(lang));
        ASSERT_TRUE(fast && words && plain);
        EXPECT_TRUE(transliteration_auto_plan_keeps_ascii(fast.get()));
        norvane::detail::set_char_table(words.get(), false);
        transliteration_auto_plan_set_shortcut(plain.get(), false);
        EXPECT_FALSE(transliteration_auto_plan_keeps_ascii(plain.get())) << "only with the shortcut";
        for (const std::string &t : texts) {
            std::optional<std::string> expected =
                norvane::adopt(transliterate_auto_ascii(plain.get(), t.data(), t.size()));
            ASSERT_EQ(norvane::adopt(transliterate_auto_ascii(fast.get(), t.data(), t.size())), expected)
                << (lang ? lang : "-") << " " << t;
            ASSERT_EQ(norvane::adopt(transliterate_auto_ascii(words.get(), t.data(), t.size())), expected)
                << (lang ? lang : "-") << " " << t;
            ASSERT_EQ(norvane::adopt(transliterate_auto(fast.get(), t.data(), t.size())),
                      norvane::adopt(transliterate_auto(plain.get(), t.data(), t.size())))
                << (lang ? lang : "-") << " " << t;
        }
    }
}

} // namespace
