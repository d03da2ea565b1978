// latin-ascii's table over words with combining marks: which letter-and-mark
// units the check lets in (a small table whose mark rules look around), and
// the units against the engine over the shipped latin-ascii and through the
// ASCII pipeline with them on and off.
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
#include "transliterate_auto_ascii_units.hpp"
#include "transliterate_auto_memo.hpp"
#include "utf8_encode.h"

namespace {

using norvane::detail::chain_check;
using norvane::detail::char_table;
using norvane::detail::mark_units;

// Words of the given pieces (entries and units) folded by the units agree
// with the engine; a word the fold refuses leaves out as it was.
void expect_engine_words(const char_table &table, const chain_check &chain, const mark_units &units,
                         const std::string &name,
                         const std::vector<std::string> &pieces, unsigned seed) {
    std::mt19937 rng(seed);
    for (int n = 0; n < 2000; n++) {
        std::string word;
        for (int k = 1 + static_cast<int>(rng() % 5); k > 0; k--) word += pieces[rng() % pieces.size()];
        std::string out = "<";
        if (units.fold(table, &chain, word, out)) {
            ASSERT_EQ(out, "<" + run(name, word)) << word;
        } else {
            ASSERT_EQ(out, "<") << word;
        }
    }
}

class UnitCheck : public TransliterationTest {};

// One row per way a mark's rule can look past its letter. The letter starts
// each unit, so what the mark's keys see before them is the letter alone.
TEST_F(UnitCheck, LetsInUnitsWhoseResultStandsAlone) {
    ASSERT_TRUE(builder.add_transliterator(
        "t", {tl::Step::normalize("NFD"),
              tl::Step::ruleset("rules",
                                {lit_rule("\u0330", ""),                      // stripped
                                 context_rule("\u0331", "e", "", "E"),        // looks one back: at its letter
                                 context_rule("\u0332", "", "z", "Z"),        // looks at what follows
                                 context_rule("\u0333", "xe", "", "X"),       // looks two back, past its letter
                                 lit_rule("q\u0334", "Q"),                    // the unit is a key
                                 lit_rule("\u0335b", "B"),                    // the mark starts a longer key
                                 lit_rule("y", "\u0336")}),                   // a letter whose result is a mark
              tl::Step::normalize("NFC")}))
        << builder.error();
    std::unique_ptr<char_table> table = char_table::build("t");
    std::unique_ptr<chain_check> chain = chain_check::build({"t"});
    ASSERT_NE(chain, nullptr);
    mark_units units;
    struct row {
        const char *unit;
        const char *result; // nullptr: refused
    };
    const row rows[] = {
        {"h\u0330", "h"},          {"e\u0331", "eE"},        {"a\u0331", "a\u0331"}, {"e\u0332", nullptr},
        {"e\u0333", nullptr},      {"q\u0334", "Q"},        {"e\u0301", "\u00e9"},  {"\u0301\u0330", nullptr},
        {"a\u0335", "a\u0335"},    {"y\u0330", nullptr},
    };
    for (const row &r : rows) {
        std::optional<std::string> got = units.unit(chain.get(), r.unit);
        if (r.result == nullptr) {
            EXPECT_EQ(got, std::nullopt) << r.unit;
        } else {
            EXPECT_EQ(got, std::optional<std::string>(r.result)) << r.unit;
            EXPECT_EQ(run("t", r.unit), r.result) << r.unit;
        }
    }
    EXPECT_EQ(units.unit(chain.get(), "ab"), std::nullopt) << "not a mark";
    EXPECT_EQ(units.unit(chain.get(), "h\u0330\u0330"), std::nullopt) << "one mark";
    EXPECT_EQ(units.unit(nullptr, "h\u0330"), std::nullopt) << "no steps";
    // b is inside the key \u0335b, so a word with it takes the engine.
    EXPECT_FALSE(table->has('b'));
    std::string out;
    EXPECT_FALSE(units.fold(*table, chain.get(), "a\u0335b", out));
    EXPECT_TRUE(out.empty());
    expect_engine_words(*table, *chain, units, "t",
                        {"h\u0330", "e\u0331", "a\u0331", "q\u0334", "e\u0301", "a\u0335", "h", "e", "x", "q",
                         "a", "e\u0332", "e\u0333", "z", "y", "y\u0330", "\u0330"},
                        7);
}

// A rule set the check does not read (an empty element) refuses every unit.
TEST_F(UnitCheck, UnreadableStepsRefuseEveryUnit) {
    tl::Rule r = lit_rule("a", "b");
    r.after = {tl::Element::empty(), tl::Element::lit("c")};
    ruleset({r, lit_rule("\u0330", "")});
    ASSERT_EQ(run("t", "h\u0330"), "h");
    EXPECT_EQ(chain_check::build({"t"}), nullptr) << "no steps to check against";
}

class ShippedUnits : public ShippedTransliterationTest {};

// Letters with every mark of the block, alone and in words with entries and
// other units, against the shipped latin-ascii.
TEST_F(ShippedUnits, UnitsAreTheEnginesResult) {
    std::unique_ptr<char_table> table = char_table::build("latin-ascii");
    std::unique_ptr<chain_check> chain = chain_check::build({"latin-ascii"});
    ASSERT_NE(chain, nullptr);
    mark_units units;
    std::vector<std::string> pieces = {"a", "h", "k", "Z", "é", "ß", "ø", "-", "'", "ʻ"};
    size_t admitted = 0;
    for (const char *letter : {"a", "e", "h", "k", "s", "t", "Z", "ø", "ə", "ʼ"}) {
        for (uint32_t mark = 0x300; mark < 0x370; mark++) {
            const std::string unit = letter + utf8_encode(mark);
            std::optional<std::string> r = units.unit(chain.get(), unit);
            if (!r) continue;
            admitted++;
            ASSERT_EQ(*r, run("latin-ascii", unit)) << unit;
            pieces.push_back(unit);
        }
    }
    EXPECT_GT(admitted, 500u) << "latin-ascii strips most marks";
    EXPECT_TRUE(units.unit(chain.get(), "h\u0330")) << "Arabic's h with tilde below";
    pieces.push_back("e\u0301\u0301");
    pieces.push_back("\u0301");
    expect_engine_words(*table, *chain, units, "latin-ascii", pieces, 11);
}

struct plan_deleter {
    void operator()(transliteration_auto_plan_t *p) const { transliteration_auto_plan_destroy(p); }
};
using plan_ptr = std::unique_ptr<transliteration_auto_plan_t, plan_deleter>;

// Names whose transliterators leave marks after letters (Arabic, Thai, Hebrew)
// and random text of their characters: the pipeline with the units, without
// them and without any shortcut gives one result. (The CLDR names of every
// script are compared with the plain path in the per-script tables' test.)
TEST_F(ShippedUnits, PipelineMatchesWithTheUnitsOnAndOff) {
    std::vector<std::string> texts = {"جمهورية مصر العربية", "القاهرة", "الإسكندرية", "شارع الملك فهد، الرياض",
                                      "محافظة حضرموت", "กรุงเทพมหานคร", "เชียงใหม่", "ถนนสุขุมวิท",
                                      "ירושלים", "תל אביב-יפו", "חיפה"};
    std::mt19937 rng(5);
    const std::vector<std::string> pieces = {"ه", "ح", "ث", "ก", "ข", "ש", " ", "a", "h\u0330", "\u0330", "-"};
    for (int n = 0; n < 300; n++) {
        std::string t;
        for (int k = 1 + static_cast<int>(rng() % 6); k > 0; k--) t += pieces[rng() % pieces.size()];
        texts.push_back(t);
    }
    plan_ptr fast(transliteration_auto_plan_new(nullptr)), off(transliteration_auto_plan_new(nullptr)),
        plain(transliteration_auto_plan_new(nullptr));
    ASSERT_TRUE(fast && off && plain);
    norvane::detail::set_mark_units(off.get(), false);
    transliteration_auto_plan_set_shortcut(plain.get(), false);
    for (const std::string &t : texts) {
        std::optional<std::string> expected = norvane::adopt(transliterate_auto_ascii(plain.get(), t.data(), t.size()));
        ASSERT_EQ(norvane::adopt(transliterate_auto_ascii(fast.get(), t.data(), t.size())), expected) << t;
        ASSERT_EQ(norvane::adopt(transliterate_auto_ascii(off.get(), t.data(), t.size())), expected) << t;
    }
}

} // namespace
