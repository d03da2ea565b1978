// The per-script tables of the ASCII pipeline: why the chain check refuses a
// character (small tables, one row per reason), and the tables against the
// plain auto step over the shipped table: every entry alone and between
// neighbours of every kind, real names, random text and shared plans.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "data_paths.h"
#include "norvane.hpp"
#include "shipped_table_test.h"
#include "test_transliterate_support.h"
#include "transliterate_auto.h"
#include "transliterate_auto_ascii_table.hpp"
#include "transliterate_auto_memo.hpp"
#include "transliterate_auto_script_table.hpp"
#include "unicode_scripts.h"
#include "utf8_encode.h"

namespace {

using norvane::detail::chain_check;
using norvane::detail::refusal;
using norvane::detail::refused;
using norvane::detail::script_table;

struct plan_deleter {
    void operator()(transliteration_auto_plan_t *p) const { transliteration_auto_plan_destroy(p); }
};
using plan_ptr = std::unique_ptr<transliteration_auto_plan_t, plan_deleter>;

std::optional<std::string> ascii(const transliteration_auto_plan_t *plan, const std::string &t) {
    return norvane::adopt(transliterate_auto_ascii(plan, t.data(), t.size()));
}

// A Cyrillic transliterator "cyr-latin" (its rules behind a transform, between
// NFD and NFC) and a latin-ascii whose keys reach across what it wrote.
class ChainFixture : public TransliterationTest {
  protected:
    void SetUp() override {
        TransliterationTest::SetUp();
        tl::Rule pr_x = seq_rule({tl::Element::set({"p", "r"})}, "P");
        pr_x.after = tl::literals("x");
        ASSERT_TRUE(builder.add_transliterator(
            "cyr-core", {tl::Step::ruleset("rules", {lit_rule("б", "b"), context_rule("в", "", "г", "v"),
                                                     lit_rule("дж", "j"), lit_rule("з", "zq"), lit_rule("и", "zr"),
                                                     lit_rule("к", "x"), lit_rule("л", "l"), lit_rule("м", "m"),
                                                     lit_rule("н", "")})},
            true))
            << builder.error();
        size_t cyr = 0, latin = 0;
        ASSERT_TRUE(builder.add_transliterator(
            "cyr-latin", {tl::Step::normalize("NFD"), tl::Step::transform("cyr-core"), tl::Step::normalize("NFC")},
            false, &cyr))
            << builder.error();
        ASSERT_TRUE(builder.add_transliterator(
            "latin-ascii",
            {tl::Step::ruleset("rules", {context_rule("q", "", "x", "k"), pr_x, lit_rule("lm", "L")})}, false,
            &latin))
            << builder.error();
        ASSERT_TRUE(builder.add_script_language(SCRIPT_CYRILLIC, "", cyr, 1)) << builder.error();
        ASSERT_TRUE(builder.add_script_language(SCRIPT_LATIN, "", latin, 1)) << builder.error();
    }
};

// One row per reason a character is refused; the step counts the whole chain
// (NFD, the transform's rules, NFC, then latin-ascii's rules).
TEST_F(ChainFixture, RefusesEachWayAResultCanDependOnItsNeighbours) {
    std::unique_ptr<chain_check> chain = chain_check::build({"cyr-latin", "latin-ascii"});
    ASSERT_NE(chain, nullptr);
    EXPECT_EQ(chain->steps(), 4u);
    struct row {
        uint32_t cp;
        refusal why;
        size_t step;
        const char *result;
    };
    const row rows[] = {
        {0x431, refusal::none, 4, "b"},            // б: a plain map all the way
        {0x43D, refusal::none, 4, ""},             // н: maps to nothing
        {0x433, refusal::none, 4, "г"},            // г: only the after-context of в
        {0x432, refusal::starts_key, 1, nullptr},  // в looks at what follows
        {0x434, refusal::none, 4, "д"},            // д starts a longer key, which ends inside its segment
        {0x436, refusal::inside_key, 1, nullptr},  // ж is inside one
        {0x301, refusal::normalization, 0, nullptr}, // a mark joins the letter before it
        {0x437, refusal::looks_out, 3, nullptr},   // з -> "zq": latin-ascii's q looks at the next character
        {0x438, refusal::looks_out, 3, nullptr},   // и -> "zr": so does r, the second of a set
        {0x43B, refusal::none, 4, "l"},            // л -> "l", which starts latin-ascii's "lm"
        {0x43C, refusal::inside_key, 3, nullptr},  // м -> "m", inside it
        {0x43A, refusal::none, 4, "x"},            // к: x is only ever an after-context
    };
    for (const row &r : rows) {
        std::string seg;
        refused why;
        EXPECT_EQ(chain->result(r.cp, seg, &why), r.why == refusal::none) << std::hex << r.cp;
        EXPECT_EQ(why.why, r.why) << std::hex << r.cp;
        EXPECT_EQ(why.step, r.step) << std::hex << r.cp;
        if (r.result != nullptr) {
            EXPECT_EQ(seg, r.result) << std::hex << r.cp;
        }
    }
}

// Texts of admitted and refused characters beside each other: the plan with
// its tables gives what the plain auto step gives, and uses the table only
// for texts of admitted characters.
TEST_F(ChainFixture, PipelineMatchesThePlainPath) {
    plan_ptr fast(transliteration_auto_plan_new(nullptr)), plain(transliteration_auto_plan_new(nullptr)),
        off(transliteration_auto_plan_new(nullptr));
    ASSERT_TRUE(fast && plain && off);
    transliteration_auto_plan_set_shortcut(plain.get(), false);
    norvane::detail::set_script_tables(off.get(), false);
    const script_table *table = norvane::detail::plan_script_table(fast.get(), SCRIPT_CYRILLIC);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(norvane::detail::plan_script_table(off.get(), SCRIPT_CYRILLIC), nullptr);
    EXPECT_EQ(norvane::detail::plan_script_table(plain.get(), SCRIPT_CYRILLIC), nullptr);
    EXPECT_EQ(norvane::detail::plan_script_table(fast.get(), SCRIPT_LATIN), nullptr) << "Latin has its own";
    const std::vector<std::string> pieces = {"б", "в", "г", "д", "ж", "з", "и", "к", "л", "м", "н",
                                             " ", "5", "-", "\u0301", "a", "x", "λ", "\xff"};
    std::vector<std::string> texts = {"ик", "зк", "лм", "вг", "бк", "кб н", "дж", "б\u0301"};
    std::mt19937 rng(521);
    for (int n = 0; n < 1500; n++) {
        std::string t;
        for (int k = 1 + static_cast<int>(rng() % 6); k > 0; k--) t += pieces[rng() % pieces.size()];
        texts.push_back(t);
    }
    for (const std::string &t : texts) {
        std::optional<std::string> expected = ascii(plain.get(), t);
        ASSERT_EQ(ascii(fast.get(), t), expected) << t;
        ASSERT_EQ(ascii(off.get(), t), expected) << t;
        std::string out;
        if (table->fold_whole(t, out)) {
            ASSERT_EQ(out, expected) << t;
        }
    }
    std::string out;
    EXPECT_TRUE(table->fold_whole("кб 5-н", out));
    EXPECT_EQ(out, "xb 5-");
    for (const char *t : {"ик", "лм", "дж", "в", "бa", "бλ"}) EXPECT_FALSE(table->fold_whole(t, out)) << t;
    EXPECT_TRUE(table->fold_whole("дл", out));
}

// A script none of whose letters can be let in: after a block of them the
// table stops making blocks, and every text takes the plain path.
TEST_F(TransliterationTest, ATableThatLetsInNoLetterGivesUp) {
    std::vector<tl::Rule> rules;
    for (uint32_t cp = 0x400; cp < 0x500; cp++) rules.push_back(context_rule(utf8_encode(cp), "", "x", "y"));
    size_t cyr = 0;
    ASSERT_TRUE(builder.add_transliterator("cyr-latin", {tl::Step::ruleset("rules", rules)}, false, &cyr))
        << builder.error();
    ASSERT_TRUE(builder.add_transliterator("latin-ascii", {tl::Step::ruleset("rules", {lit_rule("q", "k"), lit_rule("w", "v")})}))
        << builder.error();
    ASSERT_TRUE(builder.add_script_language(SCRIPT_CYRILLIC, "", cyr, 1)) << builder.error();
    plan_ptr fast(transliteration_auto_plan_new(nullptr)), plain(transliteration_auto_plan_new(nullptr));
    ASSERT_TRUE(fast && plain);
    transliteration_auto_plan_set_shortcut(plain.get(), false);
    ASSERT_STREQ(transliteration_auto_plan_transliterator(fast.get(), SCRIPT_CYRILLIC), "cyr-latin");
    ASSERT_NE(chain_check::build({"cyr-latin"}), nullptr);
    ASSERT_NE(chain_check::build({"latin-ascii"}), nullptr);
    const script_table *table = norvane::detail::plan_script_table(fast.get(), SCRIPT_CYRILLIC);
    ASSERT_NE(table, nullptr);
    EXPECT_FALSE(table->given_up());
    EXPECT_EQ(ascii(fast.get(), "б 5"), ascii(plain.get(), "б 5"));
    for (uint32_t cp = 0x400; cp < 0x500; cp++) EXPECT_FALSE(table->has(cp)) << std::hex << cp;
    EXPECT_TRUE(table->given_up());
    EXPECT_TRUE(table->has(' ')) << "its entries stay";
    std::string out;
    EXPECT_FALSE(table->fold_whole(" ", out));
    for (const char *t : {"б", "бx", "ж ж", "q б"}) EXPECT_EQ(ascii(fast.get(), t), ascii(plain.get(), t)) << t;
}

class ShippedScriptTables : public ShippedTransliterationTest {};

// The CLDR names of each script (ISO 15924 code), at most limit of them.
std::map<std::string, std::vector<std::string>> names_by_script(size_t limit) {
    std::map<std::string, std::vector<std::string>> out;
    // The sanitizer builds read the normal build's copy.
    std::ifstream in(shipped_data_file("NORVANE_PLACE_NAMES", "place_names/place_names.tsv"));
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string script, lang, name;
        std::getline(fields, script, '\t');
        std::getline(fields, lang, '\t');
        std::getline(fields, name);
        if (out[script].size() < limit) out[script].push_back(name);
    }
    return out;
}

// The characters of text, each as its bytes.
std::vector<uint32_t> code_points(const std::string &text) {
    std::vector<uint32_t> out;
    const auto *s = reinterpret_cast<const unsigned char *>(text.data());
    for (size_t i = 0; i < text.size();) {
        utf8proc_int32_t c = 0;
        utf8proc_ssize_t k = utf8proc_iterate(s + i, static_cast<utf8proc_ssize_t>(text.size() - i), &c);
        if (k <= 0) return out;
        out.push_back(static_cast<uint32_t>(c));
        i += static_cast<size_t>(k);
    }
    return out;
}

struct script_case {
    script_t script;
    const char *code;    // of the names
    uint32_t block[2];   // the script's main block, every character of it tried
    size_t least;        // entries expected among the names' characters, at least
};

// Scripts whose transliterator lets most letters through, Han, whose spacing
// rules look at the neighbours of nearly every character, and scripts with no
// transliterator.
const script_case kScripts[] = {
    {SCRIPT_CYRILLIC, "Cyrl", {0x400, 0x460}, 60}, {SCRIPT_GEORGIAN, "Geor", {0x10D0, 0x1100}, 33},
    {SCRIPT_HEBREW, "Hebr", {0x5D0, 0x5F0}, 22},   {SCRIPT_ETHIOPIC, "Ethi", {0x1200, 0x1380}, 150},
    {SCRIPT_ARMENIAN, "Armn", {0x531, 0x590}, 30}, {SCRIPT_ARABIC, "Arab", {0x620, 0x660}, 0},
    {SCRIPT_HAN, "Hani", {0x5317, 0x5320}, 0},
    // Kept by the auto step: latin-ascii alone.
    {SCRIPT_TIFINAGH, "Tfng", {0x2D30, 0x2D80}, 30}, {SCRIPT_LAO, "Laoo", {0xE80, 0xEE0}, 20},
};

// Every entry alone and between neighbours of every kind (an entry of the
// same script, a refused letter of it, another script, Common signs, a mark,
// ASCII letters): the plan's result is the plain path's, and a text of
// entries only is the table's walk.
TEST_F(ShippedScriptTables, EveryEntryAgreesWithThePlainPathBesideAnyNeighbour) {
    std::map<std::string, std::vector<std::string>> names = names_by_script(400);
    plan_ptr fast(transliteration_auto_plan_new(nullptr)), plain(transliteration_auto_plan_new(nullptr));
    ASSERT_TRUE(fast && plain);
    transliteration_auto_plan_set_shortcut(plain.get(), false);
    for (const script_case &sc : kScripts) {
        const script_table *table = norvane::detail::plan_script_table(fast.get(), sc.script);
        ASSERT_NE(table, nullptr) << sc.code;
        std::set<uint32_t> seen;
        for (const std::string &n : names[sc.code])
            for (uint32_t cp : code_points(n)) seen.insert(cp);
        for (uint32_t cp = sc.block[0]; cp < sc.block[1]; cp++) seen.insert(cp);
        std::vector<std::string> in, out;
        for (uint32_t cp : seen) {
            if (get_char_script(cp) != sc.script) continue;
            (table->has(cp) ? in : out).push_back(utf8_encode(cp));
        }
        EXPECT_GE(in.size(), sc.least) << sc.code;
        if (in.empty()) continue;
        const std::string other = sc.script == SCRIPT_GREEK ? "ж" : "λ";
        std::vector<std::string> neighbours = {in[in.size() / 2], other, " ", "5", "-", "(", "\u0301", "a",
                                               "Ab", "\u3001"};
        if (!out.empty()) neighbours.push_back(out[0]);
        for (const std::string &c : in) {
            std::vector<std::string> texts = {c, c + c};
            for (const std::string &n : neighbours) {
                texts.push_back(n + c);
                texts.push_back(c + n);
                texts.push_back(n + c + n);
            }
            for (const std::string &t : texts) {
                std::optional<std::string> expected = ascii(plain.get(), t);
                ASSERT_EQ(ascii(fast.get(), t), expected) << sc.code << " " << t;
                std::string walked;
                if (table->fold_whole(t, walked)) {
                    ASSERT_EQ(walked, expected) << sc.code << " " << t;
                }
            }
            std::string walked;
            EXPECT_TRUE(table->fold_whole(c + " " + in[0], walked)) << sc.code << " " << c;
        }
    }
}

// Real names of every script and random text of their characters.
TEST_F(ShippedScriptTables, NamesAndRandomTextAgreeWithThePlainPath) {
    std::map<std::string, std::vector<std::string>> names = names_by_script(300);
    plan_ptr fast(transliteration_auto_plan_new(nullptr)), plain(transliteration_auto_plan_new(nullptr));
    ASSERT_TRUE(fast && plain);
    transliteration_auto_plan_set_shortcut(plain.get(), false);
    std::vector<std::string> pieces = {" ", "-", "5", "\u0301", "a", "·", "\u200c"};
    size_t tabled = 0;
    for (const auto &[script, list] : names) {
        for (const std::string &n : list) {
            std::optional<std::string> expected = ascii(plain.get(), n);
            ASSERT_EQ(ascii(fast.get(), n), expected) << script << " " << n;
            const script_table *t = norvane::detail::plan_script_table(fast.get(), norvane::detail::first_script(n));
            std::string walked;
            if (t != nullptr && t->fold_whole(n, walked)) tabled++;
        }
        for (size_t i = 0; i < list.size(); i += 7)
            for (uint32_t cp : code_points(list[i])) pieces.push_back(utf8_encode(cp));
    }
    ASSERT_FALSE(names.empty()) << "no CLDR names";
    EXPECT_GT(tabled, 1000u) << "the tables are in use";
    std::mt19937 rng(2612);
    for (int n = 0; n < 3000; n++) {
        std::string t;
        for (int k = 1 + static_cast<int>(rng() % 8); k > 0; k--) t += pieces[rng() % pieces.size()];
        ASSERT_EQ(ascii(fast.get(), t), ascii(plain.get(), t)) << t;
    }
}

// Threads share a fresh plan, so they examine its tables' characters at once.
TEST_F(ShippedScriptTables, ThreadsShareAPlanWhileItsTablesAreMade) {
    std::map<std::string, std::vector<std::string>> names = names_by_script(60);
    std::vector<std::string> texts;
    // Arabic's results hold letters with marks after them: the latin-ascii
    // units are made by the threads too.
    for (const char *code : {"Cyrl", "Geor", "Hebr", "Ethi", "Armn", "Hani", "Laoo", "Arab"})
        texts.insert(texts.end(), names[code].begin(), names[code].end());
    plan_ptr plain(transliteration_auto_plan_new(nullptr)), fast(transliteration_auto_plan_new(nullptr));
    ASSERT_TRUE(plain && fast);
    transliteration_auto_plan_set_shortcut(plain.get(), false);
    std::vector<std::optional<std::string>> expected;
    for (const std::string &t : texts) expected.push_back(ascii(plain.get(), t));
    std::vector<int> wrong(4, 0);
    std::vector<std::thread> threads;
    for (size_t k = 0; k < wrong.size(); k++)
        threads.emplace_back([&, k] {
            for (size_t i = 0; i < texts.size(); i++) {
                const size_t j = (i * (k + 1)) % texts.size();
                if (ascii(fast.get(), texts[j]) != expected[j]) wrong[k]++;
            }
        });
    for (std::thread &t : threads) t.join();
    for (int w : wrong) EXPECT_EQ(w, 0);
}

} // namespace
