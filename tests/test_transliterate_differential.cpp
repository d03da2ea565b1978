// The accelerators against the general engine: random rule sets run over
// random texts with the start tables and normalisation tables on and off, and
// the idle-step check on and off, which must give the same output every time.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "test_transliterate_support.h"
#include "translit_accelerators.h"
#include "utf8_encode.h"

using tl::Element;
using tl::Rule;
using tl::Sequence;
using tl::Step;

namespace {

using norvane::translit::set_accelerators;

// Characters that meet the engine's corners: code points 16, 32 and 64 apart
// (neighbour verdicts are kept in words by code point), three-byte ones 1 and
// 64 apart (their start entries and copy bits are kept in pages of 64), one-, two-, three-
// and four-byte characters, a combining mark and a character that composes.
const std::vector<std::string> kChars = {
    "a", "b", "A", "!", "z", " ", "q",
    "\xD0\xB0" /* U+0430 */, "\xD1\x90" /* U+0450 */, "\xD1\xB0" /* U+0470 */,
    "\xC4\x80" /* U+0100 */, "\xC4\xA0" /* U+0120 */, "\xC5\x80" /* U+0140 */,
    "\xCC\x81" /* U+0301 */, "\xC3\xA9" /* U+00E9 */,
    "\xE4\xB8\xAD" /* U+4E2D */, "\xE4\xB9\x8D" /* U+4E4D */, "\xE4\xB8\xAC" /* U+4E2C */, "\xE4\xB9\xAD" /* U+4E6D */, "\xE2\x82\xAC" /* U+20AC */,
    "\xF0\x9F\x98\x80" /* U+1F600 */, "\xF0\x9F\x98\xA0" /* U+1F620 */,
    // A Hangul syllable and conjoining jamo (initial, medial, final), which the
    // decomposing forms write by arithmetic and the composing ones join.
    "\xEA\xB0\x80" /* U+AC00 */, "\xE1\x84\x80" /* U+1100 */, "\xE1\x85\xA1" /* U+1161 */, "\xE1\x86\xA8" /* U+11A8 */,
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

// Every accelerator on, or every one off.
norvane::translit::Accelerators all(bool on) {
    norvane::translit::Accelerators a;
    a.start_tables = on;
    a.normalization_tables = on;
    a.hangul_normalization = on;
    a.copy_maps = on;
    a.pair_starts = on;
    a.jamo_groups = on;
    a.normalization_quick_checks = on;
    a.word_break_starts = on;
    a.pair_outcomes = on;
    a.idle_runs = on;
    a.key_ends = on;
    a.set_contexts = on;
    a.pair_groups = on;
    a.fused_steps = on;
    a.bmp_text_verdicts = on;
    a.fused_filter_checks = on;
    return a;
}

std::string run_with(bool accelerators, const std::string &name, const std::string &text) {
    set_accelerators(all(accelerators));
    std::string out = run(name, text);
    set_accelerators({});
    return out;
}

// 150 random texts over the alphabet, a malformed byte now and then, through
// "t" with the accelerated run first and second in turn: the same output.
::testing::AssertionResult same_over_alphabet(std::mt19937 &rng, const std::vector<std::string> &alphabet, int table) {
    for (int t = 0; t < 150; t++) {
        std::string text;
        for (size_t k = 0, n = rng() % 12; k < n; k++)
            text += rng() % 100 < 3 ? kMalformed[rng() % kMalformed.size()] : alphabet[rng() % alphabet.size()];
        bool first = t % 2 == 0;
        std::string a = run_with(first, "t", text);
        std::string b = run_with(!first, "t", text);
        if (a != b)
            return ::testing::AssertionFailure() << "table " << table << ", text #" << t << " \"" << text << "\": \""
                                                 << a << "\" against \"" << b << "\"";
    }
    return ::testing::AssertionSuccess();
}

// Every other accelerator on, with one of them (`flag`) set to `value`.
std::string run_with_one(bool norvane::translit::Accelerators::*flag, bool value, const std::string &name,
                         const std::string &text) {
    norvane::translit::Accelerators on;
    on.*flag = value;
    set_accelerators(on);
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

// Steps skipped or started late by the copy maps against scanning every step.
// Chains of rule sets whose keys begin with a literal character, of one-,
// two-, three- and four-byte characters (four-byte ones are judged by their
// lead byte), over texts that hold those characters or only others, with
// malformed bytes now and then; and a first rule that may begin with a set or
// an empty element, which leaves no four-byte character plain.
TEST_F(DifferentialTest, IdleStepsAgreeWithScanningEveryStep) {
    constexpr int kTables = 120;
    constexpr int kTexts = 150;
    for (int table = 0; table < kTables; table++) {
        transliteration_module_teardown();
        ASSERT_TRUE(builder.begin());
        RandomRules gen(static_cast<uint32_t>(9000 + table));
        std::vector<Step> steps;
        for (int k = 0, n = 1 + static_cast<int>(gen.next() % 3); k < n; k++) {
            std::vector<Rule> rules;
            for (size_t r = 0, m = 1 + gen.next() % 4; r < m; r++) {
                Rule rule = gen.rule();
                if (table % 10 != 0 || r > 0) rule.pattern[0] = Element::lit(gen.character());
                rules.push_back(rule);
            }
            steps.push_back(Step::ruleset("r" + std::to_string(k), rules));
        }
        if (!builder.add_transliterator("t", steps)) continue;
        for (int t = 0; t < kTexts; t++) {
            std::string text = gen.text();
            // The accelerated run goes first half of the time, so the copy maps
            // are filled by either order of calls.
            bool first = t % 2 == 0;
            std::string a = run_with_one(&norvane::translit::Accelerators::copy_maps, first, "t", text);
            std::string b = run_with_one(&norvane::translit::Accelerators::copy_maps, !first, "t", text);
            ASSERT_EQ(a, b) << "table " << table << ", text #" << t << " \"" << text << "\"";
        }
    }
}

// One-character keys whose before-context the character before settles, with
// several such rules per key and other replacements, beside contexts that need
// more (two elements, an empty member, an after-context, a revisit): what the
// start tables keep per character before a key must give each key its rule.
TEST_F(DifferentialTest, ContextsSettledByTheCharacterBefore) {
    // Code points 16 apart share a word of kept verdicts.
    const std::vector<std::string> alphabet = {"a", "b", "q", "\xCC\x81" /* U+0301 */, "\xCC\x88" /* U+0308 */,
                                               "\xCC\x91" /* U+0311 */, "\xC3\xA9" /* U+00E9 */,
                                               "\xD0\xB0" /* U+0430 */, "\xE4\xB8\xAD" /* U+4E2D */};
    constexpr int kTables = 100;
    int tables_built = 0;
    for (int table = 0; table < kTables; table++) {
        transliteration_module_teardown();
        ASSERT_TRUE(builder.begin());
        std::mt19937 rng(static_cast<uint32_t>(5000 + table));
        auto pick = [&]() { return alphabet[rng() % alphabet.size()]; };
        auto chance = [&](unsigned percent) { return rng() % 100 < percent; };
        auto element = [&]() {
            if (chance(50)) return Element::lit(pick());
            std::vector<std::string> members = {pick(), pick()};
            if (chance(20)) members.insert(members.begin(), "");
            return Element::set(members, chance(10));
        };
        std::vector<Rule> rules;
        for (size_t k = 0, n = 3 + rng() % 10; k < n; k++) {
            Rule r;
            r.pattern = {Element::lit(pick())};
            if (chance(10)) r.pattern.push_back(Element::lit(pick()));
            if (chance(80)) r.before = {element()};
            if (chance(15)) r.before.push_back(element());
            if (chance(15)) r.after = {element()};
            if (!chance(30)) r.replacement = "<" + std::to_string(k) + ">";
            if (chance(5)) r.revisit = pick();
            rules.push_back(r);
        }
        if (!builder.add_transliterator("t", {Step::ruleset("r", rules)})) continue;
        tables_built++;
        ASSERT_TRUE(same_over_alphabet(rng, alphabet, table));
    }
    EXPECT_GT(tables_built, kTables * 3 / 4);
}

// Keys of two characters written from the start tables when nothing continues
// them, among longer keys sharing their start, repeats, sets and empty
// elements after them, context rules of their first character and revisits.
TEST_F(DifferentialTest, TwoCharacterKeysOverASmallAlphabet) {
    // "a" and U+0161 share their low byte, as kept pair entries must not.
    const std::vector<std::string> alphabet = {"a", "q", "\xC5\xA1" /* U+0161 */, "\xCE\xBF" /* U+03BF */,
                                               "\xCF\x85" /* U+03C5 */, "\xCC\x81" /* U+0301 */,
                                               "\xE4\xB8\xAD" /* U+4E2D */};
    constexpr int kTables = 100;
    int tables_built = 0;
    for (int table = 0; table < kTables; table++) {
        transliteration_module_teardown();
        ASSERT_TRUE(builder.begin());
        std::mt19937 rng(static_cast<uint32_t>(9000 + table));
        auto pick = [&]() { return alphabet[rng() % alphabet.size()]; };
        auto chance = [&](unsigned percent) { return rng() % 100 < percent; };
        std::vector<Rule> rules;
        for (size_t k = 0, n = 3 + rng() % 10; k < n; k++) {
            Rule r;
            r.pattern = {Element::lit(pick())};
            if (chance(60)) r.pattern.push_back(Element::lit(pick(), chance(10)));
            if (chance(25)) {
                unsigned kind = rng() % 3;
                r.pattern.push_back(kind == 0   ? Element::lit(pick())
                                    : kind == 1 ? Element::set({pick(), pick()}, chance(20))
                                                : Element::empty());
            }
            if (chance(20)) r.before = {Element::lit(pick())};
            if (chance(20)) r.after = {Element::lit(pick())};
            r.replacement = "<" + std::to_string(k) + ">";
            if (chance(5)) r.revisit = pick();
            rules.push_back(r);
        }
        if (!builder.add_transliterator("t", {Step::ruleset("r", rules)})) continue;
        tables_built++;
        ASSERT_TRUE(same_over_alphabet(rng, alphabet, table));
    }
    EXPECT_GT(tables_built, kTables * 3 / 4);
}

// Consonant-vowel contexts as the compiler writes them: a key of two
// characters whose rule writes a replacement and hands the second back as
// revisit text (a group of it, after a prefix or not), beside keys going on
// (consonant + virama + consonant), groups of the first character, literal
// revisits, rules of the second character with before-contexts (which the
// revisit's floor stops), a rule that loops until the revisit budget is spent,
// and a second step reading the first one's output. Against the general scan
// and against the other accelerators alone.
TEST_F(DifferentialTest, PairsHandingTheSecondCharacterBack) {
    // InterIndic-like three-byte letters (consonants, vowel signs, a virama),
    // an ASCII, a two-byte and a four-byte character.
    const std::vector<std::string> alphabet = {
        "\xEE\x80\x95" /* U+E015 */, "\xEE\x80\xB0" /* U+E030 */, "\xEE\x80\xBE" /* U+E03E */,
        "\xEE\x80\xBF" /* U+E03F */, "\xEE\x81\x8D" /* U+E04D */, "\xEE\x81\x95" /* U+E055 */,
        "k", "\xC4\x81" /* U+0101 */, "\xF0\x9F\x98\x80" /* U+1F600 */};
    constexpr int kTables = 100;
    int tables_built = 0;
    for (int table = 0; table < kTables; table++) {
        transliteration_module_teardown();
        ASSERT_TRUE(builder.begin());
        std::mt19937 rng(static_cast<uint32_t>(11000 + table));
        auto pick = [&]() { return alphabet[rng() % alphabet.size()]; };
        auto chance = [&](unsigned percent) { return rng() % 100 < percent; };
        std::vector<Rule> rules;
        for (size_t k = 0, n = 4 + rng() % 12; k < n; k++) {
            Rule r;
            r.pattern = {Element::lit(pick())};
            r.replacement = chance(15) ? "" : "<" + std::to_string(k) + ">";
            unsigned shape = rng() % 10;
            if (shape < 5) {
                // The second character comes back, after a prefix or not.
                r.pattern.push_back(chance(10) ? Element::set({pick(), pick()}) : Element::lit(pick()));
                r.groups = {{1, 1}};
                // Prefixes outside the alphabet: a prefix that began a key would
                // loop until the revisit budget is spent, which the loop below does.
                r.revisit = (chance(30) ? std::string(chance(50) ? "x" : "\xC4\x83" /* U+0103 */) : std::string()) +
                            tl::group_reference(1);
                if (chance(10)) r.replacement += tl::group_reference(1);
            } else if (shape < 7) {
                r.pattern.push_back(Element::lit(pick()));
                if (chance(40)) r.pattern.push_back(Element::lit(pick()));
                if (chance(20)) {
                    r.groups = {{0, 1}};
                    r.revisit = chance(50) ? tl::group_reference(1) : pick();
                }
            } else if (shape < 8 && chance(25)) {
                // A literal revisit may loop until the budget is spent: seldom.
                r.revisit = pick();
            }
            if (chance(15)) r.before = {Element::lit(pick())};
            if (chance(10)) r.after = {Element::lit(pick())};
            rules.push_back(r);
        }
        // Spends the revisit budget on its own revisit text, so that the pairs
        // after it meet the end of the budget; its character is kept out of
        // the random texts (each would run the loop to the end).
        const std::string loop_char = "\xE2\x82\xAC" /* U+20AC */;
        const bool loops = table % 20 == 0;
        const std::string budget_pair = alphabet[0] + alphabet[2];
        if (loops) {
            Rule loop;
            loop.pattern = {Element::lit(loop_char)};
            loop.revisit = loop_char;
            rules.push_back(loop);
            // A pair with a prefix, first so that it keeps its key.
            Rule pair;
            pair.pattern = {Element::lit(alphabet[0]), Element::lit(alphabet[2])};
            pair.replacement = "<p>";
            pair.groups = {{1, 1}};
            pair.revisit = "x" + tl::group_reference(1);
            rules.insert(rules.begin(), pair);
        }
        std::vector<Step> steps = {Step::ruleset("r", rules)};
        if (table % 4 == 0) steps.push_back(Step::ruleset("s", {rules.begin(), rules.begin() + 2}));
        if (!builder.add_transliterator("t", steps)) continue;
        tables_built++;
        ASSERT_TRUE(same_over_alphabet(rng, alphabet, table));
        for (int t = 0; t < 40; t++) {
            std::string text = loops && t == 0 ? loop_char + budget_pair + budget_pair : "";
            for (size_t k = 0, n = rng() % 12; k < n; k++) text += alphabet[rng() % alphabet.size()];
            bool first = t % 2 == 0;
            std::string a = run_with_one(&norvane::translit::Accelerators::pair_outcomes, first, "t", text);
            std::string b = run_with_one(&norvane::translit::Accelerators::pair_outcomes, !first, "t", text);
            ASSERT_EQ(a, b) << "table " << table << ", text \"" << text << "\"";
        }
    }
    EXPECT_GT(tables_built, kTables * 3 / 4);
}

// Spacing rules of ideographs as the compiler writes them: one-character keys
// (mostly three-byte) whose before-contexts are set elements tested by code
// point, one to three of them (a letter, marks, an ideograph), inserting text
// and handing the key back as revisit text, or replacing it; beside shapes the
// kept plans must leave to the scan (a repeated set, a literal, the text's
// start, an after-context, a group in the replacement), keys going on, rules
// of the key alone, a second step reading the first one's output, and the
// revisit budget spent by a looping rule. Against the general scan and with
// the plans alone switched.
TEST_F(DifferentialTest, WideKeysWithSetElementContexts) {
    const std::vector<std::string> alphabet = {
        "\xE4\xB8\xAD" /* U+4E2D */, "\xE6\x96\x87" /* U+6587 */, "\xE4\xB9\x8D" /* U+4E4D */,
        "\xE3\x82\xA2" /* U+30A2 */, "\xE3\x83\xBC" /* U+30FC */, "\xE3\x80\x81" /* U+3001 */,
        "\xEF\xBC\x88" /* U+FF08 */, "a", "b", " ", ".", "\xC3\xA9" /* U+00E9 */, "\xCC\x81" /* U+0301 */,
        "\xF0\xA3\xB4\x93" /* U+23D13 */};
    // Ideographs, letters, marks and punctuation, with edges on the alphabet.
    const std::vector<std::vector<std::pair<uint32_t, uint32_t>>> sets = {
        {{0x4E00, 0x9FFF}, {0x20000, 0x2FFFF}},
        {{'a', 'z'}, {0xE9, 0xE9}, {0x30A2, 0x30FC}, {0x4E00, 0x9FFF}},
        {{0x300, 0x36F}},
        {{'.', '.'}, {0x3001, 0x3001}, {0x4E00, 0x4E4C}},
        {{'(', '('}, {0xFF08, 0xFF08}},
        {{0x4E2D, 0x4E2D}, {0x6587, 0x6587}},
        {{' ', ' '}, {0x30A2, 0x30A2}, {0x4E4D, 0x4E4D}}};
    constexpr int kTables = 100;
    int tables_built = 0;
    for (int table = 0; table < kTables; table++) {
        transliteration_module_teardown();
        ASSERT_TRUE(builder.begin());
        std::mt19937 rng(static_cast<uint32_t>(13000 + table));
        auto pick = [&]() { return alphabet[rng() % alphabet.size()]; };
        auto chance = [&](unsigned percent) { return rng() % 100 < percent; };
        auto set_element = [&](bool repeat) { return Element::char_set(sets[rng() % sets.size()], repeat); };
        std::vector<Rule> rules;
        for (size_t k = 0, n = 3 + rng() % 10; k < n; k++) {
            Rule r;
            // Three-byte keys mostly: those are what the plans are for.
            r.pattern = {Element::lit(chance(75) ? alphabet[rng() % 7] : pick())};
            if (chance(8)) r.pattern.push_back(Element::lit(pick()));
            if (chance(85)) {
                for (size_t e = 0, m = 1 + rng() % 3; e < m; e++) r.before.push_back(set_element(chance(15)));
                if (chance(5)) r.before.insert(r.before.begin(), Element::lit(pick()));
                if (chance(4)) r.before.insert(r.before.begin(), Element::text_start());
            }
            if (chance(6)) r.after = {chance(50) ? set_element(false) : Element::lit(pick())};
            r.replacement = chance(50) ? " " : chance(20) ? "" : "<" + std::to_string(k) + ">";
            unsigned revisit = rng() % 10;
            // The key comes back where only a before-context stops the rule
            // from matching again: elsewhere it would loop to the budget's end.
            if (revisit < 6 && r.pattern.size() == 1 && !r.before.empty() && r.after.empty()) {
                r.groups = {{0, 1}};
                r.revisit = tl::group_reference(1);
                if (chance(25)) r.replacement += tl::group_reference(1);
            } else if (revisit < 7) {
                // Outside the alphabet: a revisit that began a key could loop
                // until the budget is spent, which the loop rule below does.
                r.revisit = "x";
            }
            rules.push_back(r);
        }
        // Spends the revisit budget, so that the insertions after it meet its
        // end; its character is kept out of the random texts.
        const std::string loop_char = "\xE2\x82\xAC" /* U+20AC */;
        const std::string own_char = "\xE5\x8C\x97" /* U+5317 */;
        const bool loops = table % 10 == 0;
        if (loops) {
            Rule loop;
            loop.pattern = {Element::lit(loop_char)};
            loop.revisit = loop_char;
            rules.push_back(loop);
            // An insertion at a key with a rule of its own, first so that both
            // keep their keys: past the budget the key is written as it is,
            // not by its rule. Its character is outside the alphabet.
            Rule insert;
            insert.pattern = {Element::lit(own_char)};
            insert.before = {Element::char_set(sets[0])};
            insert.replacement = " ";
            insert.groups = {{0, 1}};
            insert.revisit = tl::group_reference(1);
            rules.insert(rules.begin(), {insert, lit_rule(own_char, "<own>")});
        }
        std::vector<Step> steps = {Step::ruleset("r", rules)};
        if (table % 4 == 0) steps.push_back(Step::ruleset("s", {rules.begin(), rules.begin() + 2}));
        if (!builder.add_transliterator("t", steps)) continue;
        tables_built++;
        ASSERT_TRUE(same_over_alphabet(rng, alphabet, table));
        for (int t = 0; t < 30; t++) {
            std::string text = loops && t < 2 ? loop_char + own_char + own_char : "";
            for (size_t k = 0, n = rng() % 12; k < n; k++) text += pick();
            bool first = t % 2 == 0;
            std::string a = run_with_one(&norvane::translit::Accelerators::set_contexts, first, "t", text);
            std::string b = run_with_one(&norvane::translit::Accelerators::set_contexts, !first, "t", text);
            ASSERT_EQ(a, b) << "table " << table << ", text \"" << text << "\"";
        }
    }
    EXPECT_GT(tables_built, kTables * 3 / 4);
}

// Pairs rearranged through their groups as thai-thailogical's swap of a
// leading vowel with the next letter: two-character keys whose replacement
// refers to groups of either character or both (in any order, with literal
// text around them, a reference past the groups and one without a number),
// beside pairs with a revisit text, contexts, keys going on and
// plain replacements, which stay with the scan; the second step reads the
// first one's output. Against the general scan and the switch alone.
TEST_F(DifferentialTest, PairsRearrangedThroughTheirGroups) {
    // Thai-like three-byte letters (leading vowels, consonants, a mark), an
    // ASCII, a two-byte and a four-byte character.
    const std::vector<std::string> alphabet = {
        "\xE0\xB9\x80" /* U+0E40 */, "\xE0\xB9\x81" /* U+0E41 */, "\xE0\xB8\x81" /* U+0E01 */,
        "\xE0\xB8\x82" /* U+0E02 */, "\xE0\xB8\xA1" /* U+0E21 */, "\xE0\xB9\x88" /* U+0E48 */,
        "k", "\xC4\x81" /* U+0101 */, "\xF0\x9F\x98\x80" /* U+1F600 */};
    const std::vector<std::string> shapes = {
        tl::group_reference(2) + tl::group_reference(1),
        "<" + tl::group_reference(2) + "-" + tl::group_reference(1) + ">",
        tl::group_reference(1) + tl::group_reference(1),
        tl::group_reference(2) + "x",
        tl::group_reference(3) + "y" + tl::group_reference(1),
        std::string(1, GROUP_REFERENCE_MARK) + "z" + tl::group_reference(2),
        tl::group_reference(12),
    };
    constexpr int kTables = 40;
    int tables_built = 0;
    for (int table = 0; table < kTables; table++) {
        transliteration_module_teardown();
        ASSERT_TRUE(builder.begin());
        std::mt19937 rng(static_cast<uint32_t>(13000 + table));
        auto pick = [&]() { return alphabet[rng() % alphabet.size()]; };
        auto chance = [&](unsigned percent) { return rng() % 100 < percent; };
        std::vector<Rule> rules;
        for (size_t k = 0, n = 4 + rng() % 12; k < n; k++) {
            Rule r;
            r.pattern = {Element::lit(pick())};
            r.replacement = "<" + std::to_string(k) + ">";
            if (chance(70)) {
                r.pattern.push_back(chance(8) ? Element::set({pick(), pick()}) : Element::lit(pick()));
                r.replacement = shapes[rng() % shapes.size()];
                r.groups = {{0, 1}, {1, 1}};
                if (chance(15)) r.groups = {{1, 1}, {0, 1}};
                if (chance(10)) r.groups = {{0, 2}, {1, 1}};
                if (chance(10)) r.revisit = chance(50) ? tl::group_reference(1) : pick();
                if (chance(10)) r.pattern.push_back(Element::lit(pick()));
            }
            if (chance(12)) r.before = {Element::lit(pick())};
            if (chance(12)) r.after = {Element::lit(pick())};
            rules.push_back(r);
        }
        std::vector<Step> steps = {Step::ruleset("r", rules)};
        if (table % 3 == 0) steps.push_back(Step::ruleset("s", {rules.begin(), rules.begin() + 2}));
        if (!builder.add_transliterator("t", steps)) continue;
        tables_built++;
        ASSERT_TRUE(same_over_alphabet(rng, alphabet, table));
        for (int t = 0; t < 40; t++) {
            std::string text;
            for (size_t k = 0, n = rng() % 12; k < n; k++) text += alphabet[rng() % alphabet.size()];
            bool first = t % 2 == 0;
            std::string a = run_with_one(&norvane::translit::Accelerators::pair_groups, first, "t", text);
            std::string b = run_with_one(&norvane::translit::Accelerators::pair_groups, !first, "t", text);
            ASSERT_EQ(a, b) << "table " << table << ", text \"" << text << "\"";
        }
    }
    EXPECT_GT(tables_built, kTables * 3 / 4);
}

// A transform whose one rule set leaves a text as it is is skipped when the
// start tables know it: over texts with and without its keys' characters, in
// front of and after other steps, and at the limit of steps per call, which
// the skipped call counts as the real one does.
TEST_F(DifferentialTest, TransformsThatLeaveTheTextAlone) {
    for (int table = 0; table < 40; table++) {
        transliteration_module_teardown();
        ASSERT_TRUE(builder.begin());
        RandomRules gen(static_cast<uint32_t>(7000 + table));
        std::vector<Rule> inner;
        for (size_t k = 0, n = 1 + gen.next() % 3; k < n; k++) inner.push_back(gen.rule());
        std::vector<Rule> rules;
        for (size_t k = 0, n = 2 + gen.next() % 6; k < n; k++) rules.push_back(gen.rule());
        ASSERT_TRUE(builder.add_transliterator("inner", {Step::ruleset("r", inner)}));
        ASSERT_TRUE(builder.add_transliterator(
            "outer", {Step::transform("inner"), Step::ruleset("r", rules), Step::transform("inner")}));
        for (int t = 0; t < 200; t++) {
            std::string text = gen.text();
            bool first = t % 2 == 0;
            std::string a = run_with(first, "outer", text);
            std::string b = run_with(!first, "outer", text);
            ASSERT_EQ(a, b) << "table " << table << ", text #" << t << " \"" << text << "\"";
        }
    }
}

// Transforms to different one-rule-set transliterators, in two outer ones at
// the same positions and called in turn: each step is judged by its own target.
TEST_F(DifferentialTest, EachTransformStepJudgedByItsOwnTarget) {
    for (int table = 0; table < 20; table++) {
        transliteration_module_teardown();
        ASSERT_TRUE(builder.begin());
        RandomRules gen(static_cast<uint32_t>(9100 + table));
        std::vector<Rule> first{gen.rule()}, second{gen.rule(), gen.rule()}, rules{gen.rule(), gen.rule()};
        ASSERT_TRUE(builder.add_transliterator("first", {Step::ruleset("r", first)}));
        ASSERT_TRUE(builder.add_transliterator("second", {Step::ruleset("r", second)}));
        ASSERT_TRUE(builder.add_transliterator(
            "one", {Step::transform("first"), Step::ruleset("r", rules), Step::transform("second")}));
        ASSERT_TRUE(builder.add_transliterator(
            "two", {Step::transform("second"), Step::ruleset("r", rules), Step::transform("first")}));
        for (int t = 0; t < 200; t++) {
            std::string text = gen.text();
            const char *name = t % 4 < 2 ? "one" : "two";
            bool first_on = t % 2 == 0;
            std::string a = run_with(first_on, name, text);
            std::string b = run_with(!first_on, name, text);
            ASSERT_EQ(a, b) << "table " << table << ", " << name << ", text #" << t << " \"" << text << "\"";
        }
    }
}

// Transforms left out after a normalisation that read a text inside the BMP:
// an inner rule set keyed by four-byte characters (as a filter's restore step)
// or, in some tables, by a BMP character too, after rules that may write
// four-byte characters, with a rule set writing one between them in some
// tables; over texts with four-byte characters and malformed bytes now and then.
TEST_F(DifferentialTest, TransformsAfterANormalisationInsideTheBmp) {
    const char *forms[] = {"NFC", "NFKC", "NFD", "NFKD"};
    for (int table = 0; table < 20; table++) {
        transliteration_module_teardown();
        ASSERT_TRUE(builder.begin());
        RandomRules gen(static_cast<uint32_t>(9300 + table));
        std::vector<Rule> restore;
        for (size_t k = 0, n = 1 + gen.next() % 3; k < n; k++) {
            Rule r = gen.rule();
            const bool wide = table % 5 != 0 || k > 0;
            r.pattern[0] = Element::lit(wide ? (gen.chance(50) ? "\xF0\x9F\x98\x80" : "\xF0\x9F\x98\xA0") : gen.character());
            restore.push_back(r);
        }
        std::vector<Rule> rules;
        for (size_t k = 0, n = 2 + gen.next() % 6; k < n; k++) rules.push_back(gen.rule());
        ASSERT_TRUE(builder.add_transliterator("restore", {Step::ruleset("r", restore)}));
        std::vector<Step> steps = {Step::ruleset("r", rules), Step::normalize(forms[table % 4]),
                                   Step::transform("restore")};
        if (table % 3 == 1) steps.insert(steps.begin() + 2, Step::ruleset("w", {lit_rule("q", "\xF0\x9F\x98\x80")}));
        ASSERT_TRUE(builder.add_transliterator("outer", steps));
        for (int t = 0; t < 150; t++) {
            std::string text = gen.text();
            bool first = t % 2 == 0;
            std::string a = run_with_one(&norvane::translit::Accelerators::bmp_text_verdicts, first, "outer", text);
            std::string b = run_with_one(&norvane::translit::Accelerators::bmp_text_verdicts, !first, "outer", text);
            ASSERT_EQ(a, b) << "table " << table << ", text #" << t << " \"" << text << "\"";
        }
    }
}

// A transform to one rule set and the normalisation after it judged by one
// read: over random inner rule sets (some keyed by a mark or a character the
// normalisation changes), every form, texts with such characters, four-byte
// ones and malformed bytes, against the two checks one after the other.
TEST_F(DifferentialTest, ProtectAndNormalisationByOneRead) {
    const char *forms[] = {"NFKD", "NFD", "NFC", "NFKC"};
    const std::vector<std::string> extra = {"\xC3\xA9" /* U+00E9 */, "\xCC\x81" /* U+0301 */,
                                            "\xEF\xAC\x81" /* U+FB01 */, "\xD8\xA3" /* U+0623 */};
    for (int table = 0; table < 40; table++) {
        transliteration_module_teardown();
        ASSERT_TRUE(builder.begin());
        RandomRules gen(static_cast<uint32_t>(9500 + table));
        std::vector<Rule> protect;
        for (size_t k = 0, n = 1 + gen.next() % 3; k < n; k++) {
            Rule r = gen.rule();
            if (k == 0 && table % 2 == 0) r.pattern[0] = Element::lit(extra[gen.next() % extra.size()]);
            protect.push_back(r);
        }
        ASSERT_TRUE(builder.add_transliterator("protect", {Step::ruleset("r", protect)}));
        ASSERT_TRUE(builder.add_transliterator(
            "outer", {Step::transform("protect"), Step::normalize(forms[table % 4]),
                      Step::ruleset("r", {lit_rule("a", "b")}), Step::transform("protect")}));
        for (int t = 0; t < 200; t++) {
            std::string text = gen.text();
            if (gen.chance(30)) text += extra[gen.next() % extra.size()];
            bool first = t % 2 == 0;
            std::string a = run_with_one(&norvane::translit::Accelerators::fused_filter_checks, first, "outer", text);
            std::string b = run_with_one(&norvane::translit::Accelerators::fused_filter_checks, !first, "outer", text);
            ASSERT_EQ(a, b) << "table " << table << ", text #" << t << " \"" << text << "\"";
        }
    }
}

// The step a fused read leaves out is counted as if it ran: two rule sets,
// then pairs of a transform (two steps) and a normalisation, up to the steps
// a call may run and one past them, where the last pair's transform fits and
// its normalisation does not.
TEST_F(DifferentialTest, ProtectAndNormalisationCountTowardsTheStepLimit) {
    ASSERT_TRUE(builder.add_transliterator("inner", {Step::ruleset("r", {lit_rule("x", "y")})}));
    std::vector<Step> pairs = {Step::ruleset("r", {lit_rule("x", "y")}), Step::ruleset("s", {lit_rule("x", "y")})};
    for (int k = 0; k < 1364; k++) {
        pairs.push_back(Step::transform("inner"));
        pairs.push_back(Step::normalize("NFKD"));
    }
    // 2 + 3 x 1 364 + 2 = 4 096 steps; then 4 097.
    std::vector<Step> fits = pairs, over = pairs;
    fits.push_back(Step::transform("inner"));
    over.push_back(Step::transform("inner"));
    over.push_back(Step::normalize("NFKD"));
    ASSERT_TRUE(builder.add_transliterator("fits", fits));
    ASSERT_TRUE(builder.add_transliterator("over", over));
    for (bool on : {false, true, true}) {
        EXPECT_EQ(run_with_one(&norvane::translit::Accelerators::fused_filter_checks, on, "fits", "abc"), "abc") << on;
        EXPECT_EQ(run_with_one(&norvane::translit::Accelerators::fused_filter_checks, on, "over", "abc"), "<NULL>")
            << on;
    }
}

TEST_F(DifferentialTest, SkippedTransformsCountTowardsTheStepLimit) {
    ASSERT_TRUE(builder.add_transliterator("inner", {Step::ruleset("r", {lit_rule("x", "y")})}));
    // 2 100 steps, each running one more inside: past the 4 096 a call may run.
    std::vector<Step> many(2100, Step::transform("inner"));
    ASSERT_TRUE(builder.add_transliterator("many", many));
    std::vector<Step> fewer(2000, Step::transform("inner"));
    ASSERT_TRUE(builder.add_transliterator("fewer", fewer));
    for (bool on : {false, true, true}) {
        EXPECT_EQ(run_with(on, "many", "abc"), "<NULL>") << on;
        EXPECT_EQ(run_with(on, "fewer", "abc"), "abc") << on;
        EXPECT_EQ(run_with(on, "fewer", "axc"), "ayc") << on;
    }
}

// Runs of transforms and normalisation steps judged by one read against
// each step judged alone: one-rule-set transforms (a filter's protect and
// restore), a transform of two steps, NFC, NFD and NFKC among rule sets, over
// texts of characters the transforms take or not, kana that compose with a
// voicing mark or decompose, a halfwidth form, marks, four-byte characters
// and malformed bytes; now and then a transform back to the caller (a loop,
// which a skipped run must not hide).
TEST_F(DifferentialTest, IdleRunsAgreeWithJudgingEachStep) {
    const std::vector<std::string> alphabet = {
        "a", "e", " ", "\xCC\x81" /* U+0301 */, "\xC3\xA9" /* U+00E9 */, "\xD0\xB0" /* U+0430 */,
        "\xE3\x82\xAB" /* U+30AB */, "\xE3\x82\x99" /* U+3099 */, "\xE3\x82\xAC" /* U+30AC */,
        "\xEF\xBD\xB6" /* U+FF76 */, "\xE4\xB8\xAD" /* U+4E2D */, "\xF0\x9F\x98\x80" /* U+1F600 */};
    constexpr int kTables = 60;
    for (int table = 0; table < kTables; table++) {
        transliteration_module_teardown();
        ASSERT_TRUE(builder.begin());
        std::mt19937 rng(static_cast<uint32_t>(13000 + table));
        auto pick = [&]() { return alphabet[rng() % alphabet.size()]; };
        auto chance = [&](unsigned percent) { return rng() % 100 < percent; };
        auto rules = [&](size_t n) {
            std::vector<Rule> out;
            for (size_t k = 0; k < n; k++) {
                Rule r = lit_rule(pick(), "<" + std::to_string(k) + ">");
                if (chance(20)) r.pattern.push_back(Element::lit(pick()));
                if (chance(10)) r.after = {Element::lit(pick())};
                out.push_back(r);
            }
            return out;
        };
        ASSERT_TRUE(builder.add_transliterator("p", {Step::ruleset("r", rules(1 + rng() % 2))}));
        ASSERT_TRUE(builder.add_transliterator("q", {Step::ruleset("r", rules(1 + rng() % 2))}));
        ASSERT_TRUE(builder.add_transliterator("m", {Step::ruleset("r", rules(1)), Step::normalize("NFD")}));
        ASSERT_TRUE(builder.add_transliterator("u", {Step::transform("p"), Step::transform(chance(15) ? "t" : "q")}));
        std::vector<Step> steps;
        for (size_t k = 0, n = 2 + rng() % 6; k < n; k++) {
            const unsigned kind = rng() % 10;
            if (kind < 3) steps.push_back(Step::transform("p"));
            else if (kind < 5) steps.push_back(Step::transform("q"));
            else if (kind < 6) steps.push_back(Step::transform(chance(50) ? "m" : "u"));
            else if (kind < 8) steps.push_back(Step::normalize(kind == 6 ? "NFC" : chance(50) ? "NFD" : "NFKC"));
            else steps.push_back(Step::ruleset("s" + std::to_string(k), rules(1 + rng() % 3)));
        }
        if (!builder.add_transliterator("t", steps)) continue;
        for (int t = 0; t < 150; t++) {
            std::string text;
            for (size_t k = 0, n = rng() % 10; k < n; k++)
                text += rng() % 100 < 3 ? kMalformed[rng() % kMalformed.size()] : pick();
            // The run is judged on a call's first meeting with settled targets:
            // either setting goes first.
            bool first = t % 2 == 0;
            const char *name = t % 5 == 4 ? "u" : "t";
            std::string a = run_with_one(&norvane::translit::Accelerators::idle_runs, first, name, text);
            std::string b = run_with_one(&norvane::translit::Accelerators::idle_runs, !first, name, text);
            ASSERT_EQ(a, b) << "table " << table << ", " << name << ", text #" << t << " \"" << text << "\"";
        }
    }
}

// A run passed over counts its steps as their own checks do: just under,
// at and over the limit of steps per call, with rule sets after it.
TEST_F(DifferentialTest, IdleRunsCountTowardsTheStepLimit) {
    ASSERT_TRUE(builder.add_transliterator("inner", {Step::ruleset("r", {lit_rule("x", "y")})}));
    // Each skipped transform counts two steps; 4 096 may run.
    const size_t shapes[][2] = {{2047, 1}, {2047, 2}, {2047, 3}, {2048, 0}, {2048, 1}};
    for (const auto &shape : shapes) {
        std::vector<Step> steps(shape[0], Step::transform("inner"));
        for (size_t k = 0; k < shape[1]; k++) steps.push_back(Step::ruleset("r" + std::to_string(k), {lit_rule("z", "w")}));
        const std::string name = "t" + std::to_string(shape[0]) + "-" + std::to_string(shape[1]);
        ASSERT_TRUE(builder.add_transliterator(name, steps));
        for (int round = 0; round < 2; round++) {
            EXPECT_EQ(run_with_one(&norvane::translit::Accelerators::idle_runs, true, name, "abc"),
                      run_with_one(&norvane::translit::Accelerators::idle_runs, false, name, "abc"))
                << name << ", round " << round;
        }
    }
}

// A run deep in nested transforms: where a call of its transforms would be
// one level too deep (a loop to the engine), the run must not pass it over.
TEST_F(DifferentialTest, IdleRunsAtTheDepthLimit) {
    ASSERT_TRUE(builder.add_transliterator("p", {Step::ruleset("r", {lit_rule("x", "y")})}));
    ASSERT_TRUE(builder.add_transliterator("d0", {Step::transform("p"), Step::normalize("NFC"), Step::transform("p")}));
    for (int level = 1; level <= 66; level++) {
        const std::string name = "d" + std::to_string(level);
        ASSERT_TRUE(builder.add_transliterator(name, {Step::transform("d" + std::to_string(level - 1))}));
    }
    for (int level : {0, 1, 62, 63, 64, 65, 66}) {
        const std::string name = "d" + std::to_string(level);
        for (int round = 0; round < 2; round++) {
            EXPECT_EQ(run_with_one(&norvane::translit::Accelerators::idle_runs, true, name, "abc"),
                      run_with_one(&norvane::translit::Accelerators::idle_runs, false, name, "abc"))
                << name << ", round " << round;
        }
    }
}

// Steps passed over when no key can end in the text: keys of one to three
// characters that mostly end with one of two characters (a vowel and a
// long-vowel mark), beside keys ending elsewhere, contexts of literals and
// sets before and after, revisits and groups, a second step reading the
// first's output, and now and then a key with a set or an empty element
// (then the step gets no key ends); over texts that mostly lack the ends, of
// one-, two- and three-byte characters with a four-byte one and malformed
// bytes now and then. One table runs past the trial of checks, the ends
// seldom missing, then texts that lack them.
TEST_F(DifferentialTest, KeyEndsAgreeWithScanning) {
    const std::vector<std::string> alphabet = {"a", "k", "o", " ", "\xC5\x8D" /* U+014D */, "\xD0\xB0" /* U+0430 */,
                                               "\xE3\x83\xBC" /* U+30FC */, "\xE3\x82\xAB" /* U+30AB */,
                                               "\xE3\x83\xB3" /* U+30F3 */, "\xF0\x9F\x98\x80" /* U+1F600 */};
    const std::vector<std::string> ends = {"\xE3\x83\xBC", "o"};
    constexpr int kTables = 80;
    for (int table = 0; table < kTables; table++) {
        transliteration_module_teardown();
        ASSERT_TRUE(builder.begin());
        std::mt19937 rng(static_cast<uint32_t>(15000 + table));
        auto pick = [&]() { return alphabet[rng() % alphabet.size()]; };
        auto chance = [&](unsigned percent) { return rng() % 100 < percent; };
        auto rules = [&](size_t n) {
            std::vector<Rule> out;
            for (size_t k = 0; k < n; k++) {
                Rule r;
                for (size_t c = 0, m = rng() % 3; c < m; c++) r.pattern.push_back(Element::lit(pick()));
                r.pattern.push_back(Element::lit(chance(85) ? ends[rng() % ends.size()] : pick()));
                if (chance(4)) r.pattern.insert(r.pattern.begin(), Element::set({pick(), pick()}));
                if (chance(3)) r.pattern.push_back(Element::empty());
                if (chance(20)) r.before = {chance(50) ? Element::lit(pick()) : Element::set({pick(), pick()})};
                if (chance(20)) r.after = {chance(50) ? Element::lit(pick()) : Element::set({pick(), pick()})};
                r.replacement = chance(10) ? "" : "<" + std::to_string(k) + ">";
                if (chance(8)) r.revisit = pick();
                if (chance(8) && r.pattern.size() > 1) {
                    r.groups = {{0, 1}};
                    r.replacement += tl::group_reference(1);
                }
                out.push_back(r);
            }
            return out;
        };
        std::vector<Step> steps = {Step::ruleset("r", rules(1 + rng() % 8))};
        if (table % 3 == 0) steps.push_back(Step::ruleset("s", rules(1 + rng() % 4)));
        if (!builder.add_transliterator("t", steps)) continue;
        const int texts = table == 0 ? 3000 : 150;
        for (int t = 0; t < texts; t++) {
            std::string text;
            const bool late = table == 0 && t >= 2200;
            for (size_t k = 0, n = rng() % 12; k < n; k++) {
                std::string c = rng() % 100 < 3 ? kMalformed[rng() % kMalformed.size()] : pick();
                // Mostly without the ends: the check passes the step over.
                if ((late || chance(70)) && (c == ends[0] || c == ends[1])) c = "k";
                if (table == 0 && !late && k == 0) c = ends[1];
                text += c;
            }
            bool first = t % 2 == 0;
            std::string a = run_with_one(&norvane::translit::Accelerators::key_ends, first, "t", text);
            std::string b = run_with_one(&norvane::translit::Accelerators::key_ends, !first, "t", text);
            ASSERT_EQ(a, b) << "table " << table << ", text #" << t << " \"" << text << "\"";
        }
    }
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

// Hangul by arithmetic against utf8proc: every syllable alone and beside
// marks, and random texts of syllables, conjoining jamo (which compose with the
// syllables), compatibility jamo, marks, other scripts and malformed bytes, in
// every form (the composing ones must keep going through utf8proc's rules).
TEST_F(DifferentialTest, HangulSyllablesAgreeWithUtf8proc) {
    const char *forms[] = {"NFC", "NFD", "NFKC", "NFKD", "STRIP_MARK"};
    for (const char *form : forms) {
        ASSERT_TRUE(builder.add_transliterator(std::string("n-") + form, {Step::normalize(form)}));
    }
    for (char32_t cp = 0xAC00; cp <= 0xD7A3; cp++) {
        // Alone, and with a mark on each side (an acute, then a dot below after it).
        const std::string texts[] = {utf8_encode(cp), "\xCC\x81" + utf8_encode(cp) + "\xCC\x81\xCC\xA3"};
        for (const std::string &text : texts) {
            for (const char *form : {"NFD", "NFKD", "STRIP_MARK"}) {
                std::string name = std::string("n-") + form;
                ASSERT_EQ(run_with(true, name, text), run_with(false, name, text))
                    << form << " on U+" << std::hex << static_cast<uint32_t>(cp);
            }
        }
    }
    const std::vector<std::string> pieces = {
        "\xEA\xB0\x80" /* U+AC00, first */, "\xED\x9E\xA3" /* U+D7A3, last */, "\xEA\xB0\x81" /* U+AC01 */,
        "\xEA\xB0\x9C" /* U+AC1C, LV */, "\xEA\xB0\x9D" /* U+AC1D, LVT */, "\xEA\xAF\xBF" /* U+ABFF */,
        "\xED\x9E\xA4" /* U+D7A4 */, "\xE1\x84\x80" /* U+1100 L */, "\xE1\x85\xA1" /* U+1161 V */,
        "\xE1\x86\xA7" /* U+11A7 */, "\xE1\x86\xA8" /* U+11A8 T */, "\xE3\x84\xB1" /* U+3131 */,
        "\xE3\x88\x80" /* U+3200 */, "\xEF\xBE\xA1" /* U+FFA1 */, "\xCC\x81", "\xCC\xA3", "\xE3\x80\xAE" /* U+302E */,
        "a", " ", "\xC3\xA9", "\xE4\xB8\xAD", "\xF0\x9D\x90\x80", "\xFF", "\xEA\xB0", "\xED\xA0\x80"};
    std::mt19937 rng(2121);
    for (int t = 0; t < 4000; t++) {
        std::string text;
        for (size_t k = 0, n = rng() % 12; k < n; k++) {
            text += rng() % 4 == 0 ? utf8_encode(0xAC00 + rng() % 11172) : pieces[rng() % pieces.size()];
        }
        for (const char *form : forms) {
            std::string name = std::string("n-") + form;
            ASSERT_EQ(run_with(true, name, text), run_with(false, name, text)) << form << " on \"" << text << "\"";
        }
    }
}

// A step whose keys begin with no ASCII character skips ASCII eight bytes at
// a time: runs of every length up to past two words, with a character that
// begins a key, one that does not and a malformed byte at every place, in a
// step alone and before another.
TEST_F(DifferentialTest, IdleStepsOverLongAsciiRuns) {
    ASSERT_TRUE(builder.add_transliterator(
        "t", {Step::ruleset("r", {lit_rule("\xC3\xA9", "e")}), Step::ruleset("s", {lit_rule("e", "E")})}));
    const std::vector<std::string> others = {"\xC3\xA9" /* a key */, "\xC3\xA8" /* no key */, "\xFF", "\xE4\xB8"};
    for (size_t n = 0; n <= 20; n++) {
        for (size_t at = 0; at <= n; at++) {
            for (const std::string &other : others) {
                std::string text(n, 'a');
                text.insert(at, other);
                for (bool first : {true, false}) {
                    std::string a = run_with_one(&norvane::translit::Accelerators::copy_maps, first, "t", text);
                    std::string b = run_with_one(&norvane::translit::Accelerators::copy_maps, !first, "t", text);
                    ASSERT_EQ(a, b) << "\"" << text << "\"";
                }
            }
        }
    }
}

// The fused run of a filter's idle steps, NFD and a per-character rule set
// against running those steps: Devanagari-like letters whose keys go on with a
// nukta, marks of several combining classes (NFD reorders some pairs), a
// letter NFD splits, characters the filter's step takes, four-byte and
// malformed characters; rule sets with pairs, keys that go on past a pair
// (with or without a rule of the pair), keys with no rule of their own,
// contexts, sets, revisits and long replacements beside the plain rules; with
// and without a protect step, a second pass after the run, NFC and a restore
// step at the end.
TEST_F(DifferentialTest, FusedRunsAgreeWithTheirSteps) {
    const std::vector<std::string> alphabet = {
        "\xE0\xA4\x95" /* U+0915 ka */, "\xE0\xA4\xB0" /* U+0930 ra */, "\xE0\xA4\xBC" /* U+093C nukta, class 7 */,
        "\xE0\xA5\x8D" /* U+094D virama, class 9 */, "\xE0\xA4\xBE" /* U+093E */,
        "\xE0\xA5\x98" /* U+0958, ka + nukta under NFD */, "\xCC\x81" /* U+0301, class 230 */,
        "\xCC\xA3" /* U+0323, class 220 */, "a", " ", "x", "\xC3\xA9" /* U+00E9 */, "\xE2\x82\xAC" /* U+20AC */,
        "\xF0\x9F\x98\x80" /* U+1F600 */};
    const std::string ka = alphabet[0], ra = alphabet[1], nukta = alphabet[2], virama = alphabet[3];
    constexpr int kTables = 40;
    for (int table = 0; table < kTables; table++) {
        transliteration_module_teardown();
        ASSERT_TRUE(builder.begin());
        std::mt19937 rng(static_cast<uint32_t>(12000 + table));
        auto chance = [&](unsigned percent) { return rng() % 100 < percent; };
        auto pick = [&]() { return alphabet[rng() % alphabet.size()]; };
        // The filter's escape (U+10FFFD) before x, as the protect step writes it.
        const std::string escaped = "\xF4\x8F\xBF\xBDx";
        auto piece = [&]() {
            static const std::vector<std::string> pieces = {"", "k", "\xEE\x80\x95", "\xC4\x81", "ab",
                                                            "long piece"};
            return chance(3) ? escaped : pieces[rng() % pieces.size()];
        };
        std::vector<Rule> map;
        for (const std::string &c : alphabet) {
            if (c != ka && c != ra && chance(30)) continue;  // copied
            if ((c == ka || c == ra) && chance(15)) continue;  // only longer keys begin here
            map.push_back(lit_rule(c, piece()));
        }
        map.push_back(lit_rule(ka + nukta, piece()));
        if (chance(50)) map.push_back(lit_rule(ra + nukta, piece()));
        if (chance(20)) map.push_back(lit_rule(ka + virama, piece()));
        if (chance(30)) map.push_back(lit_rule(ka + nukta + virama, piece()));
        // Keys of three whose first two make no rule (two of them, so that
        // the trie keeps a node after the two).
        if (chance(30)) {
            map.push_back(lit_rule(ra + virama + ka, piece()));
            map.push_back(lit_rule(ra + virama + ra, piece()));
        }
        if (chance(20)) map.push_back(context_rule(pick(), pick(), "", piece()));
        if (chance(15)) map.push_back(context_rule(ra, "", pick(), piece()));
        if (chance(10)) map.push_back(seq_rule({Element::set({pick(), pick()})}, piece()));
        if (chance(10)) {
            Rule r = lit_rule(pick(), piece());
            r.revisit = "a";
            map.push_back(r);
        }
        std::vector<Step> steps;
        if (table % 4 != 3) {
            std::vector<Rule> protect = {lit_rule("x", escaped)};
            if (chance(20)) protect.push_back(lit_rule("\xF0\x9F\x98\x80", "?"));
            ASSERT_TRUE(builder.add_transliterator("protect", {Step::ruleset("protect", protect)}));
            steps.push_back(Step::transform("protect"));
        }
        steps.push_back(Step::normalize("NFD"));
        ASSERT_TRUE(builder.add_transliterator("map", {Step::ruleset("pass", map)}));
        steps.push_back(Step::transform("map"));
        if (table % 3 == 0) {
            // A pass that may write the escape itself, when the restore step must run.
            const std::string k_to = chance(30) ? escaped : "K";
            ASSERT_TRUE(builder.add_transliterator("after", {Step::ruleset("pass", {lit_rule("k", k_to)})}));
            steps.push_back(Step::transform("after"));
        }
        if (chance(50)) steps.push_back(Step::normalize("NFC"));
        if (table % 4 != 2) {
            // The filter's restore step; now and then with a key that is no escape.
            std::vector<Rule> restore = {lit_rule(escaped, "x")};
            if (chance(15)) restore.push_back(lit_rule("a", "A"));
            ASSERT_TRUE(builder.add_transliterator("restore", {Step::ruleset("restore", restore)}));
            steps.push_back(Step::transform("restore"));
        }
        ASSERT_TRUE(builder.add_transliterator("t", steps));
        for (int t = 0; t < 80; t++) {
            std::string text;
            for (size_t k = 0, n = rng() % 10; k < n; k++) {
                text += chance(3)    ? kMalformed[rng() % kMalformed.size()]
                        : chance(30) ? ka + nukta
                        : chance(20) ? ra + virama
                                     : pick();
            }
            const bool first = t % 2 == 0;
            std::string a = run_with_one(&norvane::translit::Accelerators::fused_steps, first, "t", text);
            std::string b = run_with_one(&norvane::translit::Accelerators::fused_steps, !first, "t", text);
            ASSERT_EQ(a, b) << "table " << table << ", text \"" << text << "\"";
            ASSERT_EQ(a, run_with(false, "t", text)) << "table " << table << ", text \"" << text << "\"";
        }
    }
}

// After a fused run the filter's restore step is skipped only when nothing
// between can write its escape: a pass that writes it, or a restore step
// with a key of another character, makes it run.
TEST_F(DifferentialTest, FusedRunsSkipTheRestoreStepOnlyWhenIdle) {
    const std::string escaped = "\xF4\x8F\xBF\xBDx";  // U+10FFFD, then x
    ASSERT_TRUE(builder.add_transliterator("protect", {Step::ruleset("r", {lit_rule("x", escaped)})}));
    ASSERT_TRUE(builder.add_transliterator("map", {Step::ruleset("r", {lit_rule("a", "k"), lit_rule("b", "c")})}));
    ASSERT_TRUE(builder.add_transliterator("plain", {Step::ruleset("r", {lit_rule("k", "K")})}));
    ASSERT_TRUE(builder.add_transliterator("escaping", {Step::ruleset("r", {lit_rule("k", escaped)})}));
    ASSERT_TRUE(builder.add_transliterator("restore", {Step::ruleset("r", {lit_rule(escaped, "x")})}));
    ASSERT_TRUE(builder.add_transliterator("restore-c", {Step::ruleset("r", {lit_rule(escaped, "x"), lit_rule("c", "C")})}));
    auto chain = [](const char *between, const char *restore) {
        return std::vector<Step>{Step::transform("protect"), Step::normalize("NFD"), Step::transform("map"),
                                 Step::transform(between), Step::normalize("NFC"), Step::transform(restore)};
    };
    ASSERT_TRUE(builder.add_transliterator("t-plain", chain("plain", "restore")));
    ASSERT_TRUE(builder.add_transliterator("t-escaping", chain("escaping", "restore")));
    ASSERT_TRUE(builder.add_transliterator("t-restore-c", chain("plain", "restore-c")));
    const auto flag = &norvane::translit::Accelerators::fused_steps;
    for (bool on : {false, true, true}) {
        EXPECT_EQ(run_with_one(flag, on, "t-plain", "ab"), "Kc") << on;
        EXPECT_EQ(run_with_one(flag, on, "t-escaping", "ab"), "xc") << on;
        EXPECT_EQ(run_with_one(flag, on, "t-restore-c", "ab"), "KC") << on;
        EXPECT_EQ(run_with_one(flag, on, "t-plain", "axb"), "Kxc") << on;
    }
}

// A fused run keeps every check a call of its steps makes: transforms as deep
// as a call may go, and the steps a call may run.
TEST_F(DifferentialTest, FusedRunsKeepTheChecksOfACall) {
    ASSERT_TRUE(builder.add_transliterator("protect", {Step::ruleset("r", {lit_rule("x", "y")})}));
    ASSERT_TRUE(builder.add_transliterator("map", {Step::ruleset("r", {lit_rule("a", "b")})}));
    ASSERT_TRUE(builder.add_transliterator(
        "fused", {Step::transform("protect"), Step::normalize("NFD"), Step::transform("map")}));
    // "deep0" calls "deep1" ... calls "deep63", which calls "fused" at the
    // depth where its transforms are one too deep; "deep1" is one level less.
    for (int d = 0; d < 64; d++) {
        const std::string next = d == 63 ? "fused" : "deep" + std::to_string(d + 1);
        ASSERT_TRUE(builder.add_transliterator("deep" + std::to_string(d), {Step::transform(next)}));
    }
    // Each call of "fused" counts six steps: 683 of them are 4 098, two past
    // what a call may run, and the last of its runs is where the count goes past.
    ASSERT_TRUE(builder.add_transliterator("many", std::vector<Step>(683, Step::transform("fused"))));
    ASSERT_TRUE(builder.add_transliterator("fewer", std::vector<Step>(682, Step::transform("fused"))));
    for (bool on : {false, true, true}) {
        const auto flag = &norvane::translit::Accelerators::fused_steps;
        EXPECT_EQ(run_with_one(flag, on, "fused", "abc"), "bbc") << on;
        EXPECT_EQ(run_with_one(flag, on, "deep0", "abc"), "<NULL>") << on;
        EXPECT_EQ(run_with_one(flag, on, "deep1", "abc"), "bbc") << on;
        EXPECT_EQ(run_with_one(flag, on, "many", "abc"), "<NULL>") << on;
        EXPECT_EQ(run_with_one(flag, on, "fewer", "abc"), "bbc") << on;
    }
}

}  // namespace
