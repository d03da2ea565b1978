// The engine: rule-set scans (elements, contexts, groups, revisits), the step
// pipeline, and the matching primitives underneath.
#include <gtest/gtest.h>

#include <utf8proc.h>

#include <cstring>
#include <iterator>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "test_transliterate_support.h"
#include "translit_accelerators.h"

using tl::Element;
using tl::Rule;
using tl::Sequence;
using tl::Step;

namespace {

// Every case runs with the engine's accelerators on and with them off: the
// general scan and utf8proc_map alone must give the expected outputs too, and
// the accelerators must not change them.
class EngineTest : public TransliterationTest, public ::testing::WithParamInterface<bool> {
protected:
    // The switches are set before the base fixture's set-up, so anything that set-up builds, and
    // every rule set a test adds afterwards, already runs under the parameter's setting.
    void SetUp() override {
        norvane::translit::Accelerators a;
        // All switches take the same value, so a test run has them all on or all off, not mixed. A
        // switch missing from these assignments would keep the struct's default in both runs, and
        // one of its two paths would then go untested here; a new accelerator needs to be added to
        // the list.
        a.start_tables = a.normalization_tables = a.hangul_normalization = a.copy_maps = a.pair_starts =
            a.normalization_quick_checks = a.pair_outcomes = GetParam();
        a.word_break_starts = a.bmp_text_verdicts = a.fused_filter_checks = GetParam();
        norvane::translit::set_accelerators(a);
        TransliterationTest::SetUp();
    }
    // The reverse order of SetUp: the base fixture is torn down while the test's setting is still
    // in force, and only then does a value-initialized struct bring back the defaults, so a run
    // with everything off does not leak into the next test.
    void TearDown() override {
        TransliterationTest::TearDown();
        norvane::translit::set_accelerators({});
    }
};

// GoogleTest appends this text to the test names, so it must differ between the two parameters and
// consist of letters, digits or underscores.
std::string accelerator_name(const ::testing::TestParamInfo<bool> &info) {
    return info.param ? "AcceleratorsOn" : "AcceleratorsOff";
}

// Bool() yields false and true, which is what makes each TEST_P of this fixture run twice.
INSTANTIATE_TEST_SUITE_P(Engine, EngineTest, ::testing::Bool(), accelerator_name);

// Builds a literal rule with literal contexts, both given in reading order. Contexts are
// conditions and are not replaced: ("b", "a", "c", "x") turns "bac" into "bxc", leaving b and c in
// place.
Rule ctx_rule(const std::string &before, const std::string &pattern, const std::string &after,
              const std::string &replacement) {
    Rule r = lit_rule(pattern, replacement);
    r.before = tl::literals(before);
    r.after = tl::literals(after);
    return r;
}

// One rule set with the inputs it is tried on. The description is used in failure messages only;
// the transliterator's name comes from the case's index.
struct ScanCase {
    const char *what;
    std::vector<Rule> rules;
    std::vector<std::pair<std::string, std::string>> io;  // input -> expected output
};

// Returns the table that RuleSetScanCases walks. Rules that need more than lit_rule, seq_rule or
// ctx_rule can express are built by lambdas called on the spot, so their by-reference captures do
// not outlive this function.
std::vector<ScanCase> scan_cases() {
    // Kept in a variable because two cases further down use the same set, once beside a literal
    // rule and once beside a context rule.
    Element set_ab = Element::set({"a", "b"});
    return {
        {"entity rule",
         {lit_rule("&amp;", "&")},
         {{"at&amp;t", "at&t"}, {"at&t", "at&t"}, {"a&b+", "a&b+"}, {"&amp", "&amp"}, {"&amp;&amp;", "&&"}}},
        {"characters without rules are copied", {lit_rule("x", "y")}, {{"abc", "abc"}, {"axb", "ayb"}, {"", ""}}},
        {"longest rule wins", {lit_rule("a", "1"), lit_rule("ab", "2"), lit_rule("abc", "3")},
         {{"a", "1"}, {"ab", "2"}, {"abc", "3"}, {"abd", "2d"}, {"aab", "12"}}},
        {"a shorter complete rule inside a longer attempt; the rest is scanned again",
         {lit_rule("ab", "X"), lit_rule("abcd", "Y"), lit_rule("c", "Z")},
         {{"abce", "XZe"}, {"abcd", "Y"}, {"abc", "XZ"}}},
        {"a rule starting inside a failed attempt is found",
         {lit_rule("abc", "X"), lit_rule("bd", "Y")}, {{"abd", "aY"}, {"abc", "X"}, {"ab", "ab"}}},
        {"attempt open at the end of the text is copied", {lit_rule("abc", "X")}, {{"zab", "zab"}, {"a", "a"}}},
        {"multi-byte characters", {lit_rule("ß", "ss"), lit_rule("щ", "shch")},
         {{"straße", "strasse"}, {"борщ", "борshch"}}},
        {"set of several members",
         {seq_rule(concat({{Element::set({"a", "b", "c"})}, tl::literals("x")}), "Q")},
         {{"ax", "Q"}, {"bx", "Q"}, {"cx", "Q"}, {"dx", "dx"}, {"a", "a"}}},
        {"set members of several characters",
         {seq_rule(concat({{Element::set({"ab", "c"})}, tl::literals("d")}), "Q")},
         {{"abd", "Q"}, {"cd", "Q"}, {"ad", "ad"}, {"abx", "abx"}}},
        {"empty member makes an element optional",
         {seq_rule(concat({tl::literals("a"), {Element::set({"b", ""})}, tl::literals("c")}), "X")},
         {{"abc", "X"}, {"ac", "X"}, {"adc", "adc"}}},
        {"optional element at the end of a rule",
         {seq_rule(concat({tl::literals("a"), {Element::set({"b", ""})}}), "X")},
         {{"a", "X"}, {"ab", "X"}, {"ac", "Xc"}}},
        {"repeated literal", {seq_rule({Element::lit("a", true)}, "X")},
         {{"aaa", "X"}, {"ba", "bX"}, {"aab", "Xb"}}},
        {"repeat in the middle of a rule",
         {seq_rule(concat({tl::literals("x"), {Element::lit("a", true)}, tl::literals("y")}), "Q")},
         {{"xay", "Q"}, {"xaaay", "Q"}, {"xy", "xy"}, {"xaaz", "xaaz"}}},
        {"repeated set", {seq_rule(concat({{Element::set({"a", "b"}, true)}, tl::literals("c")}), "Q")},
         {{"abbac", "Q"}, {"c", "c"}, {"bc", "Q"}}},
        {"zero or more",
         {seq_rule(concat({tl::literals("x"), {Element::set({"a", ""}, true)}, tl::literals("y")}), "Q")},
         {{"xy", "Q"}, {"xay", "Q"}, {"xaay", "Q"}, {"xby", "xby"}}},
        {"empty transition", {seq_rule(concat({tl::literals("a"), {Element::empty()}, tl::literals("b")}), "X")},
         {{"ab", "X"}, {"a", "a"}, {"ac", "ac"}}},
        {"after-context",
         {ctx_rule("", "a", "b", "x")}, {{"ab", "xb"}, {"ac", "ac"}, {"a", "a"}, {"aab", "axb"}}},
        {"before-context",
         {ctx_rule("b", "a", "", "x")}, {{"ba", "bx"}, {"ca", "ca"}, {"a", "a"}, {"bab", "bxb"}}},
        {"before-context of several characters reaching the start of the text",
         {ctx_rule("cb", "a", "", "x")}, {{"cba", "cbx"}, {"ba", "ba"}, {"zcba", "zcbx"}}},
        {"both contexts",
         {ctx_rule("b", "a", "c", "x")}, {{"bac", "bxc"}, {"bad", "bad"}, {"dac", "dac"}}},
        {"context rule beside a plain one on the same pattern",
         {ctx_rule("", "a", "b", "1"), lit_rule("a", "2")}, {{"ab", "1b"}, {"ac", "2c"}}},
        {"rule with only an after-context beside one with a before-context",
         {ctx_rule("z", "a", "", "1"), ctx_rule("", "a", "b", "2")},
         {{"za", "z1"}, {"ab", "2b"}, {"yab", "y2b"}}},
        {"context rule beside a longer key that fails further on",
         {ctx_rule("", "a", "b", "Y"), lit_rule("abc", "X")}, {{"abd", "Ybd"}, {"abc", "X"}, {"ab", "Yb"}}},
        {"context with a set",
         {[&] {
             Rule r = lit_rule("a", "x");
             r.before = {Element::set({"b", "c"})};
             return r;
         }()},
         {{"ba", "bx"}, {"ca", "cx"}, {"da", "da"}}},
        {"context with a repeat",
         {[&] {
             // The after-context is one or more b and then a c. In "abbbc" it spans "bbbc", yet
             // only the a is replaced. "abb" stays as it is because the repeat runs to the end of
             // the text without meeting the c, and "ac" because the repeat needs at least one b.
             Rule r = lit_rule("a", "x");
             r.after = concat({{Element::lit("b", true)}, tl::literals("c")});
             return r;
         }()},
         {{"abc", "xbc"}, {"abbbc", "xbbbc"}, {"ac", "ac"}, {"abb", "abb"}}},
        {"the last character retried as a set member",
         {lit_rule("abc", "X"), seq_rule(concat({tl::literals("a"), {Element::set({"b", "d"})}}), "Y")},
         {{"abz", "Yz"}, {"ab", "Y"}, {"ad", "Y"}, {"abc", "X"}}},
        {"set beside a literal rule", {lit_rule("ab", "1"), seq_rule(concat({tl::literals("a"), {set_ab}}), "2")},
         {{"ab", "1"}, {"aa", "2"}}},
        {"a character with only a context rule is copied where the context fails",
         {ctx_rule("b", "a", "", "x"), lit_rule("c", "C")},
         {{"ba", "bx"}, {"ca", "Ca"}, {"aac", "aaC"}, {"cbac", "CbxC"}, {"a", "a"}}},
        {"a character with only a context rule falls to a set rule where the context fails",
         {ctx_rule("b", "a", "", "x"), seq_rule({set_ab}, "S")},
         {{"ba", "Sx"}, {"ca", "cS"}, {"a", "S"}, {"cac", "cSc"}}},
        // "[^[:L:]] { е → ye": the boundary also holds at the text's start.
        {"a before-context that also accepts the start of the text",
         {[&] {
             // Two rules share the pattern "e" and together describe a word boundary: this one
             // covers the start of the text, the next one a space or hyphen. In "e-e" the first e
             // goes through this rule and the second through the other; in "bee" neither e has a
             // boundary before it.
             Rule r = lit_rule("e", "ye");
             r.before = {Element::text_start()};
             return r;
         }(),
          [&] {
              Rule r = lit_rule("e", "ye");
              r.before = {Element::set({" ", "-"})};
              return r;
          }()},
         {{"e", "ye"}, {"ea", "yea"}, {" e", " ye"}, {"be", "be"}, {"e-e", "ye-ye"}, {"bee", "bee"}, {"", ""}}},
        {"the start of the text before a longer before-context",
         {[&] {
             // The context reads in text order: start of the text, then b, then the pattern. "ba"
             // fits; in "cba" the b is found but a c stands before it, so the start is not reached
             // and the a is copied.
             Rule r = lit_rule("a", "x");
             r.before = {Element::text_start(), Element::lit("b")};
             return r;
         }()},
         {{"ba", "bx"}, {"cba", "cba"}, {"a", "a"}, {"bab", "bxb"}}},
        {"the start of the text before a context followed by an after-context",
         {[&] {
             // Both sides have to hold at once: "ab" fails on the right, "bac" fails on the left
             // because the a is the second character, and just "ac" is rewritten.
             Rule r = lit_rule("a", "x");
             r.before = {Element::text_start()};
             r.after = tl::literals("c");
             return r;
         }()},
         {{"ac", "xc"}, {"ab", "ab"}, {"bac", "bac"}}},
        // "ς } [^[:L:]]": the boundary also holds at the text's end.
        {"an after-context that also accepts the end of the text",
         {[&] {
              // The mirror image of the boundary before "e": one rule for the end of the text, one
              // for a space or hyphen. In "ss" the first s is followed by another s, which neither
              // rule accepts, so it is copied and only the last s becomes S.
              Rule r = lit_rule("s", "S");
              r.after = {Element::text_end()};
              return r;
          }(),
          [&] {
              Rule r = lit_rule("s", "S");
              r.after = {Element::set({" ", "-"})};
              return r;
          }()},
         {{"s", "S"}, {"as", "aS"}, {"s s", "S S"}, {"sa", "sa"}, {"ss", "sS"}, {"s-s", "S-S"}, {"", ""}}},
        {"the end of the text after a longer after-context",
         {[&] {
             // The end of the text comes last in the context. "abc" has the b but continues with
             // c, so the end test fails; in "aab" the first a is followed by an a, and the second
             // by b and the end.
             Rule r = lit_rule("a", "x");
             r.after = {Element::lit("b"), Element::text_end()};
             return r;
         }()},
         {{"ab", "xb"}, {"abc", "abc"}, {"a", "a"}, {"aab", "axb"}}},
        {"the end of the text after a repeated after-context",
         {[&] {
             // The walk has to leave the repeat before it can test for the end. "abbb" passes
             // after three b; "abbc" uses up two b and then stands at c instead of the end. A lone
             // "a" fails because the repeat needs at least one b.
             Rule r = lit_rule("a", "x");
             r.after = {Element::lit("b", true), Element::text_end()};
             return r;
         }()},
         {{"a", "a"}, {"ab", "xb"}, {"abbb", "xbbb"}, {"abbc", "abbc"}, {"aab", "axb"}}},
        // "[[:Ideographic:] ...] {} [:Letter:]": sets too large for keys, tested by code point.
        {"a before-context of one character of a set of ranges",
         {[&] {
             // Ranges include both ends, which the inputs probe from either side: U+4E00 and
             // U+9FFF match while U+4DFF and U+A000 do not, and '/' and ':' are the ASCII
             // neighbours of '0' and '9'.
             Rule r = lit_rule("a", "x");
             r.before = {Element::char_set({{'0', '9'}, {0x4E00, 0x9FFF}})};
             return r;
         }()},
         {{"\u4E00a", "\u4E00x"}, {"\u9FFFa", "\u9FFFx"}, {"5a", "5x"}, {"\u4DFFa", "\u4DFFa"},
          {"\uA000a", "\uA000a"}, {"a", "a"}, {":a", ":a"}, {"/a", "/a"}}},
        {"a repeated set element (one or more) before a literal, and one after the pattern",
         {[&] {
             // The left side is q followed by one or more code points from U+0300 to U+036F, so
             // "qa1" fails for want of a mark and two marks in a row pass. The right side is a
             // single character from either range, a digit or one beyond the BMP.
             Rule r = lit_rule("a", "x");
             r.before = {Element::lit("q"), Element::char_set({{0x300, 0x36F}}, true)};
             r.after = {Element::char_set({{'0', '9'}, {0x1F600, 0x1F64F}})};
             return r;
         }()},
         {{"qa1", "qa1"}, {"q\u0301a1", "q\u0301x1"}, {"q\u0301\u0302a\U0001F600", "q\u0301\u0302x\U0001F600"}, {"q\u0301a", "q\u0301a"},
          {"\u0301a1", "\u0301a1"}, {"qab", "qab"}, {"qa", "qa"}}},
        {"a literal before-context is preferred to a set element holding the character",
         {[&] {
              // In "ba" both contexts hold, since b also lies between a and z, and the expected L
              // shows that the literal one is taken. "ca" is left to the set and gives S; the
              // capital B is in neither.
              Rule r = lit_rule("a", "L");
              r.before = {Element::lit("b")};
              return r;
          }(),
          [&] {
              Rule r = lit_rule("a", "S");
              r.before = {Element::char_set({{'a', 'z'}})};
              return r;
          }()},
         {{"ba", "bL"}, {"ca", "cS"}, {"Ba", "Ba"}}},
        {"two set elements at one position: the first set holding the character",
         {[&] {
              // The ranges overlap from h to m. k lies in both and the result must be 1, from the
              // rule listed first; y lies only in the second range and gives 2.
              Rule r = lit_rule("a", "1");
              r.before = {Element::char_set({{'a', 'm'}})};
              return r;
          }(),
          [&] {
              Rule r = lit_rule("a", "2");
              r.before = {Element::char_set({{'h', 'z'}})};
              return r;
          }()},
         {{"ba", "b1"}, {"ka", "k1"}, {"ya", "y2"}, {"Aa", "Aa"}}},
        {"a set element before the start of the text",
         {[&] {
             // The other rule's three ranges cover every code point except the ASCII letters: the
             // gaps are 0x41 to 0x5A and 0x61 to 0x7A. So "be" is copied, while an e after a
             // Cyrillic letter, which counts as outside, is rewritten just as one at the text's
             // start is.
             Rule r = lit_rule("e", "ye");
             r.before = {Element::text_start()};
             return r;
         }(),
          [&] {
              Rule r = lit_rule("e", "ye");
              r.before = {Element::char_set({{0, 0x40}, {0x5B, 0x60}, {0x7B, 0x10FFFF}})};
              return r;
          }()},
         {{"e", "ye"}, {" e", " ye"}, {"be", "be"}, {"\u0436e", "\u0436ye"}, {"-e-e", "-ye-ye"}}},
        // "[^$consonant] { ( [aiueoyw] ) → ᄋ | $1": a revisit text after
        // written text, even from the text's first byte on, does not stand at
        // the start of the text; after nothing ("| u ← v") it does.
        {"a revisit after written text is not at the start of the text",
         {[&] {
              // On "aa" the first a stands at the start and writes x; its revisit text "a" is
              // scanned after that x, so the plain rule answers with y, and the second input a
              // gives another y: "xyy". On "ab" the longer key wins, and its revisit "ab" becomes
              // y and a copied b: "xyb".
              Rule r = lit_rule("a", "x");
              r.before = {Element::text_start()};
              r.revisit = "a";
              return r;
          }(),
          [&] {
              Rule r = lit_rule("ab", "x");
              r.before = {Element::text_start()};
              r.revisit = "ab";
              return r;
          }(),
          lit_rule("a", "y")},
         {{"a", "xy"}, {"aa", "xyy"}, {"ba", "by"}, {"ab", "xyb"}, {"abab", "xybyb"}}},
        {"a revisit after nothing written is at the start of the text",
         {[&] {
              // On "vv" the first v writes nothing, so its revisit text "u" still stands at the
              // start and becomes U. The second v also writes nothing, but U is already in the
              // output by then, so its u falls to the plain rule and becomes y.
              Rule r = lit_rule("v", "");
              r.revisit = "u";
              return r;
          }(),
          [&] {
              Rule r = lit_rule("u", "U");
              r.before = {Element::text_start()};
              return r;
          }(),
          lit_rule("u", "y")},
         {{"v", "U"}, {"vv", "Uy"}, {"u", "U"}, {"uv", "Uy"}}},
        {"both edges of the text around one key",
         {[&] {
             // Only a text that is exactly "a" meets both conditions. In "aa" the first a fails on
             // the right and the second on the left.
             Rule r = lit_rule("a", "x");
             r.before = {Element::text_start()};
             r.after = {Element::text_end()};
             return r;
         }()},
         {{"a", "x"}, {"aa", "aa"}, {"ba", "ba"}}},
    };
}

// Every rule set is added before the first scan, so all cases live in one table at once and a scan
// has to stay inside its own keys. Names such as "t1" and "t10" share a prefix, which tests that
// as well.
TEST_P(EngineTest, RuleSetScanCases) {
    std::vector<ScanCase> cases = scan_cases();
    for (size_t i = 0; i < cases.size(); i++) {
        std::string name = "t" + std::to_string(i);
        ASSERT_TRUE(builder.add_transliterator(name, {Step::ruleset("rules", cases[i].rules)}))
            << cases[i].what << ": " << builder.error();
    }
    for (size_t i = 0; i < cases.size(); i++) {
        std::string name = "t" + std::to_string(i);
        for (const auto &[in, out] : cases[i].io) {
            EXPECT_EQ(run(name, in), out) << cases[i].what << ", input \"" << in << "\"";
        }
    }
}

TEST_P(EngineTest, GroupsAreCapturedAndReferenced) {
    // Replacement text refers to groups by number, counted from 1. With a as group 1 and b as
    // group 2, the template "2-1" turns "ab" into "b-a".
    Rule swap = lit_rule("ab", tl::group_reference(2) + "-" + tl::group_reference(1));
    // A group is a start and a length within the pattern: {0, 1} is the first character, {1, 1}
    // the second. In the next rule {1, 2} takes "yz" out of "xyz".
    swap.groups = {{0, 1}, {1, 1}};
    Rule wide = lit_rule("xyz", "<" + tl::group_reference(1) + ">" + tl::group_reference(3) + "\x1d");
    wide.groups = {{1, 2}};  // group 3 does not exist; a bare mark inserts nothing
    // Group positions count characters, not bytes. щ takes two bytes, and {0, 1} has to capture
    // both of them, or the doubled output would be broken UTF-8.
    Rule multi = lit_rule("щa", tl::group_reference(1) + tl::group_reference(1));
    multi.groups = {{0, 1}};
    ruleset({swap, wide, multi});
    EXPECT_EQ(run("t", "ab"), "b-a");
    EXPECT_EQ(run("t", "zabz"), "zb-az");
    EXPECT_EQ(run("t", "xyz"), "<yz>");
    EXPECT_EQ(run("t", "щa"), "щщ");
}

// The start of the text is accepted only as the first element of a before-context. Each of the
// three rules misplaces it in another way: in the pattern, in the after-context, and behind a
// literal in the before-context.
TEST_P(EngineTest, BuilderRefusesTheTextStartOutsideTheBeforeContextsStart) {
    Rule in_pattern = lit_rule("a", "x");
    in_pattern.pattern.push_back(Element::text_start());
    Rule in_after = lit_rule("a", "x");
    in_after.after = {Element::text_start()};
    Rule inner = lit_rule("a", "x");
    inner.before = {Element::lit("b"), Element::text_start()};
    for (const Rule &r : {in_pattern, in_after, inner}) {
        EXPECT_FALSE(builder.add_transliterator("t", {Step::ruleset("rules", {r})}));
        // The message is checked too, so that a rule refused for some unrelated reason does not
        // pass for the refusal meant here.
        EXPECT_NE(builder.error().find("start of the text"), std::string::npos) << builder.error();
    }
}

// The ranges of a character set must ascend, must leave a gap between neighbours and must not go
// past 0x10FFFF; the set itself may stand in a context but not in the pattern. "Touching" is
// refused although a-b and c-d do not overlap: they would have to be written as one range a-d.
TEST_P(EngineTest, BuilderRefusesUnsoundCharacterSets) {
    struct Bad {
        const char *what;
        Rule rule;
    };
    auto with_before = [](std::vector<std::pair<uint32_t, uint32_t>> ranges) {
        Rule r = lit_rule("a", "x");
        r.before = {Element::char_set(std::move(ranges))};
        return r;
    };
    Rule in_pattern = lit_rule("a", "x");
    in_pattern.pattern.push_back(Element::char_set({{'a', 'b'}}));
    std::vector<Bad> bad = {{"in the pattern", in_pattern},
                            {"descending", with_before({{'z', 'a'}})},
                            {"out of order", with_before({{'x', 'y'}, {'a', 'b'}})},
                            {"touching", with_before({{'a', 'b'}, {'c', 'd'}})},
                            {"past the code space", with_before({{'a', 0x110000}})}};
    for (const Bad &b : bad) EXPECT_FALSE(builder.add_transliterator("bad", {Step::ruleset("r", {b.rule})})) << b.what;
    // The refused rules must leave none of their ranges behind in the table. The count of one
    // after the accepted rules below relies on starting from zero here.
    EXPECT_EQ(transliteration_table_num_char_sets(), 0u);
    // Equal sets are kept once.
    ASSERT_TRUE(builder.add_transliterator("good", {Step::ruleset("r", {with_before({{'a', 'c'}}), with_before({{'a', 'c'}})})}));
    EXPECT_EQ(transliteration_table_num_char_sets(), 1u);
}

// The counterpart for the end of the text, which is accepted only as the last element of an
// after-context. The inner case puts a literal behind it, a character that could not exist past
// the end.
TEST_P(EngineTest, BuilderRefusesTheTextEndOutsideTheAfterContextsEnd) {
    Rule in_pattern = lit_rule("a", "x");
    in_pattern.pattern.push_back(Element::text_end());
    Rule in_before = lit_rule("a", "x");
    in_before.before = {Element::text_end()};
    Rule inner = lit_rule("a", "x");
    inner.after = {Element::text_end(), Element::lit("b")};
    for (const Rule &r : {in_pattern, in_before, inner}) {
        EXPECT_FALSE(builder.add_transliterator("t", {Step::ruleset("rules", {r})}));
        EXPECT_NE(builder.error().find("end of the text"), std::string::npos) << builder.error();
    }
}

// Groups are fixed character positions in the pattern. Behind a repeated a the b may be the second
// character or the tenth, so the group {1, 1} has no fixed place and the rule is refused. The
// group {0, 0}, which has no length, is refused as well.
TEST_P(EngineTest, BuilderRefusesGroupsAfterVariableElements) {
    Rule r = seq_rule(concat({{Element::lit("a", true)}, tl::literals("b")}), tl::group_reference(1));
    r.groups = {{1, 1}};
    EXPECT_FALSE(builder.add_rule("t", "rules", r));
    r.groups = {{0, 0}};
    EXPECT_FALSE(builder.add_rule("t", "rules", r));
}

TEST_P(EngineTest, RevisitTextIsScannedAgain) {
    Rule ab = lit_rule("ab", "x");
    ab.revisit = "c";
    Rule a = lit_rule("a", "B");
    a.revisit = "c";
    Rule grouped = lit_rule("qr", "");
    // A revisit text may hold group references, and these are filled in before it is scanned. For
    // "qr" group 1 is r, so the revisit text is "rc", which matches the key "rc" as a whole and
    // yields R; nothing comes from the empty replacement.
    grouped.revisit = tl::group_reference(1) + "c";
    grouped.groups = {{1, 1}};
    ruleset({ab, lit_rule("c", "D"), lit_rule("b", "Z"), a, grouped, lit_rule("rc", "R")});
    // At the end of the text: the revisit text is scanned from its first
    // character and "b" is not scanned a second time.
    EXPECT_EQ(run("t", "ab"), "xD");
    // After "ab" writes x, the revisit c gives D and scanning goes on with the input after "ab",
    // so the remaining b gives Z.
    EXPECT_EQ(run("t", "abb"), "xDZ");
    EXPECT_EQ(run("t", "ax"), "BDx");
    EXPECT_EQ(run("t", "qr"), "R");
}

// The rule erases its a and puts the same a up for scanning again, which would go on for ever if
// followed literally. The test asks just that the call returns a text and that an a is still in
// it; how many rounds are allowed is left open.
TEST_P(EngineTest, RevisitLoopEnds) {
    Rule a = lit_rule("a", "");
    a.revisit = "a";
    ruleset({a});
    std::string out = run("t", "a");
    EXPECT_NE(out, "<NULL>");
    EXPECT_NE(out.find('a'), std::string::npos);
}

TEST_P(EngineTest, EntryCases) {
    ruleset({lit_rule("a", "b")});
    // A transliterator with no steps is valid and hands back its input, cut to the given length,
    // as the "abcdef" call below checks.
    ASSERT_TRUE(builder.add_transliterator("empty", {}));
    testing::internal::CaptureStderr();
    // A null name or null text gives a null result and prints nothing, in contrast to the unknown
    // name further down, which is reported on stderr.
    EXPECT_EQ(transliterate(nullptr, const_cast<char *>("a"), 1), nullptr);
    EXPECT_EQ(transliterate(const_cast<char *>("t"), nullptr, 1), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

    // The transliterator was added as "t"; asking for "T" must find it, so name lookup ignores
    // case.
    EXPECT_EQ(run("T", "a"), "b");
    EXPECT_EQ(run("t", ""), "");
    // The first byte is a NUL, so the text is empty although the length says two bytes; the a
    // behind it must not be read as input.
    EXPECT_EQ(run_len("t", std::string("\0a", 2), 2), "");
    EXPECT_EQ(run_len("empty", "abcdef", 3), "abc");
    EXPECT_EQ(run_len("t", "aaaa", 2), "bb");

    testing::internal::CaptureStderr();
    EXPECT_EQ(run("nope", "a"), "<NULL>");
    EXPECT_NE(testing::internal::GetCapturedStderr().find("transliterator \"nope\" does not exist"),
              std::string::npos);
}

TEST_P(EngineTest, NulInsideLenEndsTheText) {
    ruleset({lit_rule("abc", "X"), lit_rule("c", "Y")});
    // Reading past the NUL would show in the output: the c behind it has a rule of its own, and
    // skipping the NUL would complete the key "abc". The right result is the open attempt "ab",
    // copied out as at any end of text.
    std::string text("ab\0c", 4);
    EXPECT_EQ(run_len("t", text, 4), "ab");
}

TEST_P(EngineTest, MalformedUtf8GivesNull) {
    ruleset({lit_rule("a", "b")});
    testing::internal::CaptureStderr();
    // The literal is split in two because a hex escape takes in all hex digits that follow it, and
    // a is one of them. The bad byte stands at offset 1, which is the position the error message
    // must name.
    EXPECT_EQ(run("t", "a\xff" "a"), "<NULL>");
    EXPECT_EQ(run("t", "\xc3"), "<NULL>");
    // A three-byte character cut off after its second byte; the case above it is a lead byte with
    // nothing behind it. Both must be noticed at the end of the text, without reading further.
    EXPECT_EQ(run("t", "a\xe2\x82"), "<NULL>");
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("invalid UTF-8 at position 1 in transliterating string"), std::string::npos);
}

// Form names are case-sensitive, and a name that is not recognized leaves the text alone: "nfc"
// and "OTHER" both return the decomposed e unchanged, where "NFC" composes it.
TEST_P(EngineTest, NormalizationSteps) {
    struct Row {
        const char *form;
        const char *in;
        const char *out;
    } rows[] = {
        {"NFC", "e\xcc\x81", "\xc3\xa9"},
        {"NFD", "\xc3\xa9", "e\xcc\x81"},
        {"NFKD", "\xef\xac\x81\xc3\xa9", "fie\xcc\x81"},
        {"NFKC", "\xe2\x91\xa0\xef\xac\x81", "1fi"},
        {"STRIP_MARK", "\xc3\xa9t\xc3\xa9", "ete"},
        {"nfc", "e\xcc\x81", "e\xcc\x81"},
        {"OTHER", "e\xcc\x81", "e\xcc\x81"},
    };
    size_t i = 0;
    for (const Row &row : rows) {
        ASSERT_TRUE(builder.add_transliterator("n" + std::to_string(i++), {Step::normalize(row.form)}));
    }
    i = 0;
    for (const Row &row : rows) {
        EXPECT_EQ(run("n" + std::to_string(i++), row.in), row.out) << row.form;
    }
}

// Text already in the target form is passed through without utf8proc; the
// result must still be exactly utf8proc_map's, also where composition reaches
// across characters or reordering is needed.
TEST_P(EngineTest, NormalizationAgreesWithUtf8procMap) {
    const char *forms[] = {"NFD", "NFC", "NFKD", "NFKC", "STRIP_MARK"};
    // Runs parallel to the form names: index f picks the name for the step and the utf8proc
    // options for the expected result, so both arrays must keep the same order and length.
    const int options[] = {UTF8PROC_DECOMPOSE, UTF8PROC_COMPOSE, UTF8PROC_COMPAT | UTF8PROC_DECOMPOSE,
                           UTF8PROC_COMPAT | UTF8PROC_COMPOSE, UTF8PROC_DECOMPOSE | UTF8PROC_STRIPMARK};
    // A stretch longer than the mapper keeps on its stack, with marks to reorder.
    std::string long_stretch = "e";
    // Every round appends an acute (combining class 230) and then a dot below (class 220).
    // Canonical order wants the lower class first, so all 200 dots have to move in front of all
    // 200 acutes.
    for (int i = 0; i < 200; i++) long_stretch += "\xcc\x81\xcc\xa3";
    long_stretch += " \xc3\xa9";
    const char *texts[] = {
        long_stretch.c_str(),
        "plain ascii 123",
        "\xd0\x9c\xd0\xbe\xd1\x81\xd0\xba\xd0\xb2\xd0\xb0",      // Cyrillic, composed
        "\xd0\xb9 \xd0\xb8\xcc\x86",                                  // precomposed and decomposed short i
        "\xd0\x9c\xd0\xbe\xcc\x81",                                  // a starter then a mark
        "\xce\x86\xce\xb3\xce\xb9\xce\xbf\xcf\x82",                 // Greek with tonos
        "a\xcc\x81\xcc\xa8 a\xcc\xa8\xcc\x81",                        // marks out of and in order
        "\xe1\x84\x80\xe1\x85\xa1 \xea\xb0\x80\xe1\x86\xa8",       // jamo L+V, syllable LV+T
        "\xe0\xad\x87\xe0\xac\xbe",                                  // two starters that compose
        "\xe2\x84\xab \xe0\xa5\x98 \xef\xa4\x80",                     // singleton, exclusion, CJK compat
        "\xef\xac\x81 \xe2\x91\xa0 \xc2\xbd",                         // compatibility forms
        "\xcd\x84 \xe0\xbd\xb3 \xe1\xba\x9b\xcc\xa3",                // non-starter decompositions
        "\xf0\x9d\x85\x9e x",                                          // beyond the BMP
        "\xea\xb0\x80\xea\xb0\x81 \xe4\xb8\xad\xe6\x96\x87",       // Hangul and Han syllables
        "\xea\xb0\x80\xe1\x86\xa7",                                  // utf8proc takes U+11A7 as a final
        "bad \xc3 byte",
    };
    for (size_t f = 0; f < std::size(forms); f++) {
        ASSERT_TRUE(builder.add_transliterator(std::string("q") + forms[f], {Step::normalize(forms[f])}));
    }
    for (size_t f = 0; f < std::size(forms); f++) {
        for (const char *text : texts) {
            utf8proc_uint8_t *mapped = nullptr;
            // With NULLTERM the length argument is ignored and the text is read up to its NUL.
            // utf8proc allocates the result, which the caller frees.
            utf8proc_ssize_t r = utf8proc_map(reinterpret_cast<const utf8proc_uint8_t *>(text), 0, &mapped,
                                              static_cast<utf8proc_option_t>(UTF8PROC_NULLTERM | UTF8PROC_STABLE |
                                                                             options[f]));
            // If utf8proc refuses the text, as it does with the lone lead byte in the last entry,
            // the expected result is the input itself: a normalization step passes such text
            // through.
            std::string want = r >= 0 && mapped != nullptr ? reinterpret_cast<char *>(mapped) : text;
            free(mapped);
            // Twice: the second call meets the lookups the first one made.
            EXPECT_EQ(run(std::string("q") + forms[f], text), want) << forms[f] << ": " << text;
            EXPECT_EQ(run(std::string("q") + forms[f], text), want) << forms[f] << ": " << text;
        }
    }
}

// Random texts of the characters composition turns on (every code point that can
// begin or end a composing pair, composites, Hangul jamo and syllables, marks of
// several classes, exclusions) against utf8proc_map, in all five forms.
TEST_P(EngineTest, NormalizationOfRandomComposingTextAgreesWithUtf8procMap) {
    // Drawn group by group, so that pairs, mark sequences and jamo runs are common.
    std::vector<std::vector<utf8proc_int32_t>> groups(4);
    // Sorts code points by utf8proc's composition index. UINT16_MAX marks characters outside its
    // pair table; below 0x8000 are those that can begin a pair (group 0), the others can end one
    // (group 1). The loop starts at 1 because U+0000 would end the text, and surrogates are left
    // out because UTF-8 cannot encode them.
    for (utf8proc_int32_t cp = 1; cp < 0x110000; cp++) {
        if (cp >= 0xD800 && cp < 0xE000) continue;
        uint16_t index = utf8proc_get_property(cp)->comb_index;
        if (index != UINT16_MAX) groups[index < 0x8000 ? 0 : 1].push_back(cp);
    }
    for (utf8proc_int32_t cp = 0x1100; cp <= 0x1112; cp++) groups[2].push_back(cp);  // leading jamo
    for (utf8proc_int32_t cp = 0x1161; cp <= 0x1175; cp++) groups[2].push_back(cp);  // vowels
    for (utf8proc_int32_t cp = 0x11A7; cp <= 0x11C2; cp++) groups[2].push_back(cp);  // finals, and U+11A7
    // Syllables come in blocks of 28, the first of each having no final consonant. A step that is
    // a multiple of 28 keeps to such LV syllables, which can still compose with a following final.
    for (utf8proc_int32_t cp = 0xAC00; cp < 0xD7A4; cp += 28 * 37) groups[2].push_back(cp);  // LV syllables
    // Starting five further on and again stepping by a multiple of 28 stays on syllables that
    // already have a final, so a final placed after them must not be absorbed.
    for (utf8proc_int32_t cp = 0xAC05; cp < 0xD7A4; cp += 28 * 41) groups[2].push_back(cp);  // LVT syllables
    groups[3] = {'a', 'e', ' ', 0x0301, 0x0323, 0x0345, 0x0308, 0x0344, 0x0958, 0x2126, 0xF900,
                 0x1E9B, 0x0CCA, 0x0B47, 0x0B3E, 0xFB01, 0x00BD, 0x1D15E, 0x0F73, 0x0340};
    const char *forms[] = {"NFD", "NFC", "NFKD", "NFKC", "STRIP_MARK"};
    const int options[] = {UTF8PROC_DECOMPOSE, UTF8PROC_COMPOSE, UTF8PROC_COMPAT | UTF8PROC_DECOMPOSE,
                           UTF8PROC_COMPAT | UTF8PROC_COMPOSE, UTF8PROC_DECOMPOSE | UTF8PROC_STRIPMARK};
    for (size_t f = 0; f < std::size(forms); f++) {
        ASSERT_TRUE(builder.add_transliterator(std::string("r") + forms[f], {Step::normalize(forms[f])}));
    }
    // The seed is fixed and the draws use plain remainders of the generator's output, so the same
    // 4000 texts come up in every run and for both accelerator settings, and a failure can be
    // repeated.
    std::mt19937 rng(7);
    for (int t = 0; t < 4000; t++) {
        std::string text;
        for (size_t k = 0, n = 1 + rng() % 6; k < n; k++) {
            const std::vector<utf8proc_int32_t> &group = groups[rng() % groups.size()];
            utf8proc_uint8_t bytes[4];
            utf8proc_ssize_t len = utf8proc_encode_char(group[rng() % group.size()], bytes);
            text.append(reinterpret_cast<char *>(bytes), static_cast<size_t>(len));
        }
        for (size_t f = 0; f < std::size(forms); f++) {
            utf8proc_uint8_t *mapped = nullptr;
            utf8proc_ssize_t r = utf8proc_map(reinterpret_cast<const utf8proc_uint8_t *>(text.c_str()), 0, &mapped,
                                              static_cast<utf8proc_option_t>(UTF8PROC_NULLTERM | UTF8PROC_STABLE |
                                                                             options[f]));
            // Unlike the fixed texts above, these consist of encoded valid code points, so a
            // failing utf8proc call means the test itself is broken and there is no fallback to
            // the input.
            ASSERT_GE(r, 0);
            std::string want = reinterpret_cast<char *>(mapped);
            free(mapped);
            ASSERT_EQ(run(std::string("r") + forms[f], text), want) << forms[f] << ": " << text;
        }
    }
}

// Calls keep per-step lookups of the table; rules added after a call (which
// move trie cells and can re-point existing keys) must be seen by the next call.
TEST_P(EngineTest, RulesAddedAfterACallAreSeen) {
    ruleset({lit_rule("a", "b"), lit_rule("x", "y")});
    EXPECT_EQ(run("t", "axa z"), "byb z");
    std::vector<Rule> many;
    // Adds 26 two-character keys, from "aq" to "zq", under another name, so that the trie grows
    // after "t" has already been scanned once. The repeated call below must still give "byb z".
    for (char c = 'a'; c <= 'z'; c++) many.push_back(lit_rule(std::string(1, c) + "q", std::string(1, c) + "!"));
    ruleset(many, "u");
    EXPECT_EQ(run("t", "axa z"), "byb z");
    EXPECT_EQ(run("u", "aq zq"), "a! z!");
    // The same name again with a new key: z, copied so far, now has a rule
    // (the keys already there keep theirs).
    ruleset({lit_rule("z", "w")});
    EXPECT_EQ(run("t", "axa z"), "byb w");
}

// A record replaced under its name (the old one is freed) is what the next call
// finds, also when a call has looked the name up before.
TEST_P(EngineTest, ARecordReplacedUnderItsNameIsUsed) {
    ruleset({lit_rule("a", "b")});
    EXPECT_EQ(run("t", "xa"), "xb");
    transliterator_t *old = get_transliterator(const_cast<char *>("t"));
    ASSERT_NE(old, nullptr);
    // The new record takes over the old one's step range, so it runs the same rules. The fields
    // are read from the old record before the table replaces it; that pointer must not be used
    // after the add. The name is a heap copy made for this record.
    transliterator_t *again = transliterator_new(strdup("t"), old->internal, old->steps_index, old->steps_length);
    ASSERT_NE(again, nullptr);
    ASSERT_TRUE(transliteration_table_add_transliterator(again));
    // The rules are the same for both records, so the output alone could not tell which one was
    // used; comparing the pointers does.
    EXPECT_EQ(get_transliterator(const_cast<char *>("t")), again);
    EXPECT_EQ(run("t", "xa"), "xb");
}

TEST_P(EngineTest, TransformStepRunsAnotherTransliterator) {
    ASSERT_TRUE(builder.add_transliterator("inner", {Step::ruleset("r", {lit_rule("a", "b")})}));
    // Steps run in order, each on the output of the one before. "xay" becomes "aay" through x to
    // a, then "bby" through the inner transliterator; with the transform first it would end as
    // "aby". "Inner" is found although it was added as "inner".
    ASSERT_TRUE(builder.add_transliterator(
        "outer", {Step::ruleset("r", {lit_rule("x", "a")}), Step::transform("Inner"), Step::normalize("NFC")}));
    EXPECT_EQ(run("outer", "xay"), "bby");
}

TEST_P(EngineTest, BrokenTransformChainsGiveNull) {
    ASSERT_TRUE(builder.add_transliterator("self", {Step::transform("self")}));
    // Adding succeeds although "pong" does not exist yet: the target of a transform is looked up
    // when it runs, so a loop or a missing target shows up only in the calls below.
    ASSERT_TRUE(builder.add_transliterator("ping", {Step::transform("pong")}));
    ASSERT_TRUE(builder.add_transliterator("pong", {Step::transform("ping")}));
    ASSERT_TRUE(builder.add_transliterator("missing", {Step::transform("nowhere")}));
    testing::internal::CaptureStderr();
    EXPECT_EQ(run("self", "a"), "<NULL>");
    EXPECT_EQ(run("ping", "a"), "<NULL>");
    EXPECT_EQ(run("missing", "a"), "<NULL>");
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("transform loop"), std::string::npos);
    EXPECT_NE(err.find("transliterator \"nowhere\" does not exist"), std::string::npos);
}

TEST_P(EngineTest, MissingRuleSetsAreReported) {
    ruleset({lit_rule("a", "b")});
    transliteration_table_t *table = get_transliteration_table();
    // A step named by a prefix of an existing rule set ("rule" of "rules") has
    // no "|" after it in the trie: it is missing, not a scan from nowhere.
    auto add = [&](const char *name, const char *step_name) {
        // The index has to be taken before the push: the new step lands at the old end of the
        // array, and the record covers that one step.
        auto steps_index = static_cast<uint32_t>(table->steps->n);
        step_array_push(table->steps, transliteration_step_new(const_cast<char *>(step_name), STEP_RULESET));
        ASSERT_TRUE(transliteration_table_add_transliterator(transliterator_new(strdup(name), 0, steps_index, 1)));
    };
    // "t2" names an existing step name, but the trie holds no key starting with "t2", so the
    // transliterator itself is reported. The line below registers "t" again with the step "rule";
    // there the transliterator is found and the step is what is missing.
    add("t2", "rules");
    add("t", "rule");
    testing::internal::CaptureStderr();
    EXPECT_EQ(run("t2", "a"), "<NULL>");
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("transliterator \"t2\" does not exist in trie"), std::string::npos);
    testing::internal::CaptureStderr();
    EXPECT_EQ(run("t", "a"), "<NULL>");
    err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("transliterator step \"rule\" does not exist"), std::string::npos);
}

TEST(TransliterationNoTable, ReportsMissingTable) {
    // A plain test without the fixture. It tears the module down itself, so its result does not
    // depend on which tests ran before it.
    transliteration_module_teardown();
    testing::internal::CaptureStderr();
    EXPECT_EQ(run("t", "a"), "<NULL>");
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("transliteration table is NULL. Call norvane_setup() or transliteration_module_setup()"),
              std::string::npos);
}

// ---- primitives ----------------------------------------------------------------

class PrimitivesTest : public EngineTest {
protected:
    trie_t *trie() { return get_transliteration_table()->trie; }
    // Looks up a position in the trie by its full key: transliterator name, step name and the
    // pattern so far, joined by "|". A node_id of 0 means that no key starts that way.
    trie_prefix_result_t at(const std::string &key) { return trie_get_prefix(trie(), key.c_str()); }
    // Makes the state a scan would have after reaching r by a single one-byte character, starting
    // from an empty state. Tests that depend on the place in the text set phrase_start and
    // phrase_len afterwards.
    static transliteration_state_t state_at(trie_prefix_result_t r) {
        transliteration_state_t s = state_from_char_result({r, SINGLE_CHAR_ONLY}, 0, 1,
                                                           state_from_char_result({{0, 0}, NO_CHAR_RESULT}, 0, 0, {}, false),
                                                           false);
        return s;
    }
};

// The instantiation for EngineTest does not extend to fixtures derived from it, so without this
// line none of the PrimitivesTest cases would run.
INSTANTIATE_TEST_SUITE_P(Engine, PrimitivesTest, ::testing::Bool(), accelerator_name);

TEST_P(PrimitivesTest, SetMemberTransitions) {
    ruleset({seq_rule(concat({tl::literals("x"), {Element::set({"a", "b"})}}), "Q"),
             seq_rule({Element::lit("y", true)}, "R")});
    trie_prefix_result_t after_x = at("t|rules|x");
    ASSERT_NE(after_x.node_id, 0u);
    // The member b is followed through the set's opening and closing marks in one call, so the
    // result is the position behind the whole set, not behind the b. Node and tail position are
    // both compared, since a position can lie inside a tail, where the node alone does not
    // identify it.
    char_set_result_t b = next_prefix_or_set(trie(), const_cast<char *>("b"), 1, after_x, false, false);
    EXPECT_EQ(b.type, CLOSED_CHAR_SET);
    trie_prefix_result_t closed = at("t|rules|x" KEY_SET_OPEN "b" KEY_SET_CLOSE);
    EXPECT_EQ(b.result.node_id, closed.node_id);
    EXPECT_EQ(b.result.tail_pos, closed.tail_pos);
    char_set_result_t c = next_prefix_or_set(trie(), const_cast<char *>("c"), 1, after_x, false, false);
    EXPECT_EQ(c.type, NO_CHAR_RESULT);
    EXPECT_EQ(c.result.node_id, 0u);

    trie_prefix_result_t start = at("t|rules|");
    char_set_result_t y = next_prefix_or_set(trie(), const_cast<char *>("y"), 1, start, false, false);
    // For a repeated character the position returned is the one right behind y; the fact that it
    // may repeat is carried by the result's type alone.
    EXPECT_EQ(y.type, SINGLE_CHAR_REPEAT);
    trie_prefix_result_t after_y = at("t|rules|y");
    EXPECT_EQ(y.result.node_id, after_y.node_id);
    EXPECT_EQ(y.result.tail_pos, after_y.tail_pos);
}

TEST_P(PrimitivesTest, EmptyMemberWithoutRepeatKeepsItsPosition) {
    ruleset({seq_rule(concat({tl::literals("a"), {Element::set({"b", ""})}, tl::literals("c")}), "X")});
    // c is not a member of the set, so the empty member is taken instead. The result stands behind
    // the closed set without having used up the c, which has to be offered again from there to
    // complete the key.
    char_set_result_t r =
        next_prefix_or_set(trie(), const_cast<char *>("c"), 1, at("t|rules|a"), false, false);
    EXPECT_EQ(r.type, CHAR_SET_EMPTY_TRANSITION);
    trie_prefix_result_t closed = at("t|rules|a" KEY_SET_OPEN KEY_EMPTY_MARK KEY_SET_CLOSE);
    EXPECT_NE(r.result.node_id, 0u);
    EXPECT_EQ(r.result.node_id, closed.node_id);
    transliteration_state_t prev = state_at(at("t|rules|a"));
    transliteration_state_t s = state_from_char_result(r, 1, 1, prev, false);
    EXPECT_TRUE(s.empty_transition);
    EXPECT_EQ(s.phrase_len, prev.phrase_len);  // nothing consumed
}

TEST_P(PrimitivesTest, CompleteRulesAreRecorded) {
    ruleset({lit_rule("ab", "X")});
    transliteration_state_t match = state_from_char_result({{0, 0}, NO_CHAR_RESULT}, 0, 0, {}, false);
    transliteration_state_t begin = match;
    set_match_if_any(trie(), begin, &match);
    EXPECT_EQ(match.state, TRANS_STATE_BEGIN);

    // "a" is merely the beginning of the key "ab", so it has no replacement and the recorded match
    // stays untouched. This is what lets a scan keep the last complete rule while it tries for a
    // longer one.
    transliteration_state_t partial_a = state_at(at("t|rules|a"));
    set_match_if_any(trie(), partial_a, &match);
    EXPECT_EQ(match.state, TRANS_STATE_BEGIN);

    transliteration_state_t partial_ab = state_at(at("t|rules|ab"));
    set_match_if_any(trie(), partial_ab, &match);
    ASSERT_EQ(match.state, TRANS_STATE_MATCH);
    // The match holds a trie position, not the text: from there the replacement record is found,
    // and its string_index leads to the string in the table.
    transliteration_replacement_t *r = get_replacement(trie(), match.result);
    ASSERT_NE(r, nullptr);
    EXPECT_STREQ(cstring_array_get_string(get_transliteration_table()->replacement_strings, r->string_index), "X");
    EXPECT_EQ(get_replacement(trie(), {0, 0}), nullptr);
}

TEST_P(PrimitivesTest, ContextWalks) {
    ruleset({ctx_rule("", "a", "b", "x"), ctx_rule("cb", "d", "", "y")});
    transliteration_state_t a = state_at(at("t|rules|a"));
    // Puts the phrase by hand on the byte at offset 2, the a of "zza". It ends at offset 3, which
    // is the end of that text, while in "zzab" the b follows there.
    a.phrase_start = 2;
    a.phrase_len = 1;
    // The attempt ends at the end of the text: the after-context fails at once.
    EXPECT_NE(check_post_context(trie(), const_cast<char *>("zza"), a).state, TRANS_STATE_MATCH);
    EXPECT_EQ(context_match(trie(), const_cast<char *>("zza"), a).node_id, 0u);
    EXPECT_NE(context_match(trie(), const_cast<char *>("zzab"), a).node_id, 0u);

    transliteration_state_t d = state_at(at("t|rules|d"));
    // The context "cb" takes up bytes 0 and 1, so the backward walk has to succeed exactly at the
    // start of the text and must not ask for anything before it.
    d.phrase_start = 2;
    d.phrase_len = 1;
    EXPECT_NE(context_match(trie(), const_cast<char *>("cbd"), d).node_id, 0u);  // reaches the start
    d.phrase_start = 1;
    EXPECT_EQ(context_match(trie(), const_cast<char *>("bd"), d).node_id, 0u);  // one character short
}

}  // namespace

namespace {

// With literal rules only, a scan is leftmost-longest replacement: at each
// position the longest rule that matches is replaced, otherwise one character
// is copied. Checked against that reference on random rules and texts.
std::string leftmost_longest(const std::vector<std::pair<std::string, std::string>> &rules, const std::string &text,
                             const std::vector<std::string> &chars) {
    std::string out;
    size_t i = 0;
    // The text must consist entirely of entries from chars: where neither a rule nor an entry
    // matches, i would not move and the loop would not end. The callers build their texts from the
    // same list.
    while (i < text.size()) {
        size_t best = 0;
        const std::string *repl = nullptr;
        for (const auto &[pat, r] : rules) {
            // The strict comparison keeps the first of equally long patterns and ignores an empty
            // one. A pattern reaching past the end of the text is compared with the shorter rest
            // and so comes out unequal.
            if (pat.size() > best && text.compare(i, pat.size(), pat) == 0) {
                best = pat.size();
                repl = &r;
            }
        }
        if (repl != nullptr) {
            out += *repl;
            i += best;
            continue;
        }
        for (const std::string &c : chars) {
            if (text.compare(i, c.size(), c) == 0) {
                out += c;
                i += c.size();
                break;
            }
        }
    }
    return out;
}

TEST_P(EngineTest, LiteralRulesAreLeftmostLongest) {
    const std::vector<std::string> chars = {"a", "b", "c", "d", "ж", "ß"};
    std::mt19937 rng(99);
    auto random_text = [&](size_t max_len) {
        std::string s;
        size_t len = 1 + rng() % max_len;
        for (size_t j = 0; j < len; j++) s += chars[rng() % chars.size()];
        return s;
    };
    for (int table = 0; table < 20; table++) {
        std::vector<std::pair<std::string, std::string>> rules;
        std::vector<Rule> built;
        for (int k = 0; k < 12; k++) {
            std::string pat = random_text(4);
            bool dup = false;
            // Two rules with the same pattern would leave it to the order of adding which one
            // applies, so a repeated pattern is dropped and the comparison stays clear.
            for (auto &r : rules) dup = dup || r.first == pat;
            if (dup) continue;
            // The replacement is the rule's number. Digits do not occur in the texts, so the
            // output shows which rule fired where, and which characters were copied.
            std::string repl = std::to_string(k);
            rules.emplace_back(pat, repl);
            built.push_back(lit_rule(pat, repl));
        }
        std::string name = "lit" + std::to_string(table);
        ASSERT_TRUE(builder.add_transliterator(name, {Step::ruleset("r", built)}));
        for (int t = 0; t < 50; t++) {
            std::string text = random_text(30);
            ASSERT_EQ(run(name, text), leftmost_longest(rules, text, chars)) << name << " on \"" << text << "\"";
        }
    }
}

}  // namespace

namespace {

// Literal rules with literal contexts: the longest pattern at the leftmost
// position whose contexts hold wins (a context rule over a plain one of the
// same pattern); before-contexts look at the input text.
struct CtxRule {
    // Empty contexts set no condition; a rule with both empty is a plain one.
    std::string before, pattern, after, repl;
};

std::string reference_with_contexts(const std::vector<CtxRule> &rules, const std::string &text,
                                    const std::vector<std::string> &chars) {
    std::string out;
    size_t i = 0;
    while (i < text.size()) {
        const CtxRule *best = nullptr;
        for (const CtxRule &r : rules) {
            if (text.compare(i, r.pattern.size(), r.pattern) != 0) continue;
            // The length test must come first: it keeps i - before.size() from wrapping around
            // below zero when the context is longer than what precedes i.
            if (r.before.size() > i || text.compare(i - r.before.size(), r.before.size(), r.before) != 0) continue;
            size_t end = i + r.pattern.size();
            // The pattern has already matched, so end is at most text.size() and the subtraction
            // cannot wrap around.
            if (!r.after.empty() && (text.size() - end < r.after.size() || text.compare(end, r.after.size(), r.after) != 0)) {
                continue;
            }
            bool ctx = !r.before.empty() || !r.after.empty();
            // A longer pattern beats a shorter one even if the shorter has contexts; at equal
            // length a rule with a context replaces whatever was found before. Between two context
            // rules of one length the later would win, so callers should not let two of them apply
            // at one place.
            if (best == nullptr || r.pattern.size() > best->pattern.size() ||
                (r.pattern.size() == best->pattern.size() && ctx)) {
                best = &r;
            }
        }
        if (best != nullptr) {
            out += best->repl;
            i += best->pattern.size();
            continue;
        }
        for (const std::string &c : chars) {
            if (text.compare(i, c.size(), c) == 0) {
                out += c;
                i += c.size();
                break;
            }
        }
    }
    return out;
}

TEST_P(EngineTest, ContextRulesAgainstReference) {
    const std::vector<std::string> chars = {"a", "b", "c", "ж"};
    std::mt19937 rng(2024);
    auto random_text = [&](size_t min_len, size_t max_len) {
        std::string s;
        size_t len = min_len + rng() % (max_len - min_len + 1);
        for (size_t j = 0; j < len; j++) s += chars[rng() % chars.size()];
        return s;
    };
    for (int table = 0; table < 25; table++) {
        std::vector<CtxRule> rules;
        std::vector<Rule> built;
        for (int k = 0; k < 10; k++) {
            CtxRule r{"", random_text(1, 3), "", std::to_string(k)};
            bool taken = false;
            for (const CtxRule &o : rules) taken = taken || o.pattern == r.pattern;
            if (taken) continue;
            // One rule per pattern: plain, or with a before- and/or after-context.
            switch (rng() % 4) {
                // Zero falls to the default and leaves the rule plain, so about a quarter of the
                // rules have no context and the others have one on the left, on the right or on
                // both sides.
                case 1: r.before = random_text(1, 2); break;
                case 2: r.after = random_text(1, 2); break;
                case 3: r.before = random_text(1, 1); r.after = random_text(1, 1); break;
                default: break;
            }
            // The reference and the engine are fed from the same record, so the two rule lists
            // cannot drift apart.
            rules.push_back(r);
            built.push_back(ctx_rule(r.before, r.pattern, r.after, r.repl));
        }
        std::string name = "ctx" + std::to_string(table);
        ASSERT_TRUE(builder.add_transliterator(name, {Step::ruleset("r", built)}));
        for (int t = 0; t < 60; t++) {
            std::string text = random_text(1, 25);
            std::string expected = reference_with_contexts(rules, text, chars);
            ASSERT_EQ(run(name, text), expected) << name << " on \"" << text << "\"";
        }
    }
}

// More one-character keys with longer keys and contexts than the scan keeps
// neighbour verdicts for in a step, and neighbours of three bytes (beyond what
// those verdicts cover), against the same reference.
TEST_P(EngineTest, ManyContextKeysWithWideNeighboursAgainstReference) {
    std::vector<std::string> chars = {"a", "\xe2\x82\xac", "\xe4\xb8\xad"};  // a, euro sign, a Han ideograph
    std::vector<CtxRule> rules;
    std::vector<Rule> built;
    for (int k = 0; k < 100; k++) {
        utf8proc_uint8_t bytes[4];
        // The hundred letters are U+0400 to U+0463, two bytes each in UTF-8. They are appended
        // behind the three neighbours, so letter k is chars[3 + k], which the random texts below
        // rely on.
        utf8proc_ssize_t n = utf8proc_encode_char(0x400 + k, bytes);
        std::string letter(reinterpret_cast<char *>(bytes), static_cast<size_t>(n));
        chars.push_back(letter);
        std::string id = std::to_string(k);
        // Letters below 50 have a rule of their own; the rest only a longer key
        // and a context rule (one per letter: the reference breaks no ties
        // between two context rules).
        if (k < 50) rules.push_back({"", letter, "", "<" + id + ">"});
        // For k = 1 the rules give "[1]" when a euro sign follows, which the longer key consumes,
        // "(1)" when an a follows, which stays in the text, and "<1>" otherwise. From k = 50 on
        // there is no plain rule, and the letter is copied where its context fails.
        rules.push_back({"", letter + chars[1], "", "[" + id + "]"});
        if (k % 2 == 0) {
            rules.push_back({chars[2], letter, "", "{" + id + "}"});
        } else {
            rules.push_back({"", letter, chars[0], "(" + id + ")"});
        }
    }
    for (const CtxRule &r : rules) built.push_back(ctx_rule(r.before, r.pattern, r.after, r.repl));
    ASSERT_TRUE(builder.add_transliterator("wide", {Step::ruleset("r", built)}));
    std::mt19937 rng(31);
    for (int t = 0; t < 400; t++) {
        std::string text;
        for (size_t j = 0, len = 1 + rng() % 20; j < len; j++) {
            // Half of the characters are the three neighbours.
            text += rng() % 2 == 0 ? chars[rng() % 3] : chars[3 + rng() % 100];
        }
        ASSERT_EQ(run("wide", text), reference_with_contexts(rules, text, chars)) << "on \"" << text << "\"";
    }
}

}  // namespace
