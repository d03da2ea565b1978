// The accelerators against the general engine: random rule sets run over
// random texts with the start tables and normalisation tables on and off,
// which must give the same output every time.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "test_transliterate_support.h"
#include "translit_accelerators.h"

using tl::Element;
using tl::Rule;
using tl::Sequence;
using tl::Step;

namespace {

using norvane::translit::set_accelerators;

// Characters that meet the engine's corners: code points 32 and 64 apart
// (neighbour verdicts are kept in words by code point), three-byte ones 1 and
// 64 apart (their start entries are kept in pages of 64), one-, two-, three-
// and four-byte characters, a combining mark and a character that composes.
const std::vector<std::string> kChars = {
    "a", "b", "A", "!", "z", " ",
    "\xD0\xB0" /* U+0430 */, "\xD1\x90" /* U+0450 */, "\xD1\xB0" /* U+0470 */,
    "\xC4\x80" /* U+0100 */, "\xC4\xA0" /* U+0120 */, "\xC5\x80" /* U+0140 */,
    "\xCC\x81" /* U+0301 */, "\xC3\xA9" /* U+00E9 */,
    "\xE4\xB8\xAD" /* U+4E2D */, "\xE4\xB9\x8D" /* U+4E4D */, "\xE4\xB8\xAC" /* U+4E2C */, "\xE4\xB9\xAD" /* U+4E6D */, "\xE2\x82\xAC" /* U+20AC */,
    "\xF0\x9F\x98\x80" /* U+1F600 */, "\xF0\x9F\x98\xA0" /* U+1F620 */,
};
// Bytes no rule holds: the engine must treat them alike either way.
const std::vector<std::string> kMalformed = {"\xFF", "\xC3", "\x80", "\xED\xA0\x80", "\xE4\xB8", "\xF0\x9F"};

// Ranges for set elements: each holds some of kChars, with edges on and just
// past them.
const std::vector<std::pair<uint32_t, uint32_t>> kRanges = {
    {' ', '!'}, {'A', 'A'}, {'a', 'b'}, {'c', 'z'}, {0xE9, 0x100}, {0x120, 0x140}, {0x300, 0x36F},
    {0x430, 0x450}, {0x470, 0x4FF}, {0x20AC, 0x20AC}, {0x4E2C, 0x4E2D}, {0x4E4D, 0x9FFF}, {0x1F600, 0x1F61F}};

class RandomRules {
public:
    explicit RandomRules(uint32_t seed, bool char_sets = false) : rng_(seed), char_sets_(char_sets) {}

    const std::string &character() { return kChars[rng_() % kChars.size()]; }
    bool chance(unsigned percent) { return rng_() % 100 < percent; }

    Element element(bool in_context) {
        if (in_context && char_sets_ && chance(35)) {
            std::vector<std::pair<uint32_t, uint32_t>> ranges;
            for (size_t k = 0; k < kRanges.size(); k++)
                if (chance(25)) ranges.push_back(kRanges[k]);
            return Element::char_set(ranges, chance(20));
        }
        unsigned kind = rng_() % 10;
        if (kind < 5) return Element::lit(character(), !in_context && chance(15));
        if (kind < 9) {
            std::vector<std::string> members;
            // An empty member, often first: the engine tries it after the others.
            if (chance(30)) members.push_back("");
            for (size_t k = 0, n = 1 + rng_() % 3; k < n; k++) {
                std::string m = character();
                if (chance(20)) m += character();
                members.push_back(m);
            }
            if (members.size() > 1 && chance(20)) members.push_back("");
            return Element::set(members, chance(15));
        }
        return Element::empty();
    }

    Sequence sequence(size_t max_len, bool in_context) {
        Sequence s;
        for (size_t k = 0, n = 1 + rng_() % max_len; k < n; k++) s.push_back(element(in_context));
        return s;
    }

    Rule rule() {
        Rule r;
        // Many one-character keys: those are what the start tables settle alone.
        r.pattern = chance(50) ? Sequence{Element::lit(character())} : sequence(3, false);
        if (chance(25)) r.before = sequence(2, true);
        // A context that may begin at the text's start.
        if (chance(10)) r.before.insert(r.before.begin(), Element::text_start());
        if (chance(25)) r.after = sequence(2, true);
        // A context that may end at the text's end.
        if (chance(10)) r.after.push_back(Element::text_end());
        for (size_t k = 0, n = rng_() % 3; k < n; k++) r.replacement += character();
        if (chance(8)) r.revisit = character();
        return r;
    }

    std::string text() {
        std::string s;
        for (size_t k = 0, n = rng_() % 14; k < n; k++) s += chance(4) ? kMalformed[rng_() % kMalformed.size()] : character();
        return s;
    }

    uint32_t next() { return rng_(); }

private:
    std::mt19937 rng_;
    bool char_sets_;
};

std::string run_with(bool accelerators, const std::string &name, const std::string &text) {
    set_accelerators({accelerators, accelerators});
    std::string out = run(name, text);
    set_accelerators({});
    return out;
}

class DifferentialTest : public TransliterationTest {
protected:
    void TearDown() override {
        set_accelerators({});
        TransliterationTest::TearDown();
    }
};

class RandomRuleSets : public DifferentialTest, public ::testing::WithParamInterface<bool> {};

// With set elements in the contexts, the quick context tests of the start
// tables must judge them as the context walk does.
INSTANTIATE_TEST_SUITE_P(Differential, RandomRuleSets, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool> &info) {
                             return info.param ? "WithSetElements" : "Plain";
                         });

TEST_P(RandomRuleSets, AgreeWithTheGeneralScan) {
    constexpr int kTables = 120;
    constexpr int kTexts = 200;
    int tables_built = 0;
    for (int table = 0; table < kTables; table++) {
        transliteration_module_teardown();
        ASSERT_TRUE(builder.begin());
        RandomRules gen(static_cast<uint32_t>(1000 + table), GetParam());
        std::vector<Rule> rules;
        for (size_t k = 0, n = 4 + gen.next() % 16; k < n; k++) rules.push_back(gen.rule());
        // Some tables normalise after the rules, so the normalisation tables
        // meet the rules' output too.
        std::vector<Step> steps = {Step::ruleset("r", rules)};
        const char *forms[] = {"NFC", "NFD", "NFKC", "NFKD", "STRIP_MARK"};
        if (table % 3 == 0) steps.push_back(Step::normalize(forms[(table / 3) % 5]));
        if (!builder.add_transliterator("t", steps)) continue;
        tables_built++;
        for (int t = 0; t < kTexts; t++) {
            std::string text = gen.text();
            // The accelerated run goes first half of the time, so caches are
            // filled by either order of calls.
            bool first = t % 2 == 0;
            std::string a = run_with(first, "t", text);
            std::string b = run_with(!first, "t", text);
            ASSERT_EQ(a, b) << "table " << table << ", text #" << t << " \"" << text << "\"";
        }
    }
    EXPECT_GT(tables_built, kTables * 3 / 4);
}

// The normalisation tables against utf8proc alone, on text made of the
// characters they handle differently: marks in and out of canonical order,
// composing pairs, Hangul, compatibility characters, and beyond the BMP.
TEST_F(DifferentialTest, NormalisationTablesAgreeWithUtf8proc) {
    const std::vector<std::string> pieces = {
        "a", "e", "\xCC\x81", "\xCC\xA3", "\xCC\x88", "\xC3\xA9", "\xE1\xBB\x87" /* U+1EC7 */,
        "\xEF\xAC\x81" /* U+FB01 */, "\xE1\x84\x80" /* U+1100 */, "\xE1\x85\xA1" /* U+1161 */,
        "\xE1\x86\xA8" /* U+11A8 */, "\xEA\xB0\x80" /* U+AC00 */, "\xE2\x84\xAB" /* U+212B */,
        "\xF0\x9D\x90\x80" /* U+1D400 */, " ", "\xD7\x91\xD6\xBC" /* bet + dagesh */, "\xFF"};
    const char *forms[] = {"NFC", "NFD", "NFKC", "NFKD", "STRIP_MARK"};
    for (const char *form : forms) {
        ASSERT_TRUE(builder.add_transliterator(std::string("n-") + form, {Step::normalize(form)}));
    }
    std::mt19937 rng(77);
    for (int t = 0; t < 3000; t++) {
        std::string text;
        for (size_t k = 0, n = rng() % 10; k < n; k++) text += pieces[rng() % pieces.size()];
        for (const char *form : forms) {
            std::string name = std::string("n-") + form;
            ASSERT_EQ(run_with(true, name, text), run_with(false, name, text)) << form << " on \"" << text << "\"";
        }
    }
}

}  // namespace
