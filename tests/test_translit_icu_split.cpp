// Insertion rules whose before-context is the pass's own output: compiled by the
// CLDR compiler, written to a table, run through the engine and compared with ICU
// running the same rule text.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "compiler.h"
#include "icu_rule_fixture.h"
#include "transliterate.h"

using namespace cldr_translit;

namespace {

// A small jamo-like script: capitals map to Latin, Q (a null consonant) to nothing,
// and separators keep ambiguous letter sequences apart, judged on the Latin
// already written.
const char* kRules =
    "$sep = '-' ;\n"
    "a {} [E O] > $sep ;\n"
    "[^aeo] e {} Q [O] > $sep ;\n"
    "[aeo] g {} Q [AEO] > $sep ;\n"
    "n g {} [G] > '|' ;\n"
    "A > a ; E > e ; O > o ; G > g ; N > ng ; K > k ; Q > ;\n"
    "'-' > '--' ;\n";

CompileResult compile(const std::string& rules) {
    return icu_rule_fixture::compile(rules, "split.xml", "Split-Latin");
}

bool noted(const CompileResult& r, const char* what, int line = -1) {
    return std::any_of(r.notes.begin(), r.notes.end(), [&](const Note& n) {
        return n.message.find(what) != std::string::npos && (line < 0 || n.line == line);
    });
}

using icu_rule_fixture::icu_run;

TEST(CldrSplit, InsertionsOverOutputAgreeWithIcu) {
    CompileResult r = compile(kRules);
    ASSERT_EQ(r.transliterators.size(), 1u);
    const auto& steps = r.transliterators[0].steps;
    // Marking pass, the mapping, three separator rounds.
    ASSERT_EQ(steps.size(), 5u);
    EXPECT_EQ(steps[0].name, "pass0-mark");
    EXPECT_EQ(steps[1].name, "pass0");
    EXPECT_EQ(steps[4].name, "pass0-sep3");
    EXPECT_TRUE(noted(r, "marking pass"));

    ASSERT_TRUE(icu_rule_fixture::load(r, "split_fixture.dat"));
    const char* inputs[] = {
        "AE",        // a-e: the context is the Latin just written
        "KAE",       // the same after a consonant
        "KEQO",      // ke-o: over a deleted Q
        "AEQO",      // a-e-o: the second context sees the first separator
        "KAEQOQO",   // a chain of three
        "AGQA",      // ag-a
        "KAGQAE",    // ag-a-e
        "ANGGA",     // ang|ga
        "ANGA",      // nothing to separate
        "KOQEQO",    // no separator: o is in [aeo]
        "A-E",       // an input separator is doubled, and blocks a {}
        "AE AE",     // characters no rule names pass through
        "KEQO-AE",
        "EQO",       // e-o: [^aeo] also matches the start of the text
        "AEQO EQO",  // and after a character no rule names
        "OEQO",      // but not after o
        "",
    };
    icu_rule_fixture::expect_agrees("split-latin", kRules, {std::begin(inputs), std::end(inputs)});
    // The oracle itself, on two cases.
    EXPECT_EQ(icu_run(kRules, "AEQO"), "a-e-o");
    EXPECT_EQ(icu_run(kRules, "ANGGA"), "ang|gga");
    transliteration_module_teardown();
}

TEST(CldrSplit, PassThatIsNotAMappingIsLeftAsItWas) {
    // The context rule on line 2 makes the pass more than a per-character mapping.
    CompileResult r = compile("a {} E > '-' ;\nK { A > a ; A > a ; E > e ;\n");
    ASSERT_EQ(r.transliterators.size(), 1u);
    EXPECT_EQ(r.transliterators[0].steps.size(), 1u);
    EXPECT_TRUE(noted(r, "matched against its input", 1));
    EXPECT_TRUE(noted(r, "line 2"));
}

TEST(CldrSplit, InsertionThatCouldRepeatIsLeftAsItWas) {
    // After "-" is written, "[-a] {} E" would match again at the same place.
    CompileResult r = compile("[a\\-] {} E > '-' ;\nA > a ; E > e ;\n");
    ASSERT_EQ(r.transliterators.size(), 1u);
    EXPECT_EQ(r.transliterators[0].steps.size(), 1u);
    EXPECT_TRUE(noted(r, "follow another at the same place", 1));
}

TEST(CldrSplit, InsertionOverInputIsNotSplit) {
    // The before-context names nothing the pass writes: it is input, as the engine reads it.
    CompileResult r = compile("x {} E > '-' ;\nA > a ; E > e ;\n");
    ASSERT_EQ(r.transliterators.size(), 1u);
    EXPECT_EQ(r.transliterators[0].steps.size(), 1u);
    EXPECT_FALSE(noted(r, "marking pass"));
}

// "ς } $wordBoundary": a boundary set that accepts the text's edge, last in an
// after-context, also matches at the end of the text; one that is not last,
// or is repeated, does not stand for it.
TEST(CldrSplit, BoundaryAfterContextMatchesAtTheTextEnd) {
    const std::string rules =
        "$wb = [^a-z] ;\n"
        "s } $wb > S ;\n"
        "o } n $wb > O ;\n"
        "e } $wb x > E ;\n"
        "n > N ; x > X ;\n";
    CompileResult r = compile(rules);
    ASSERT_EQ(r.transliterators.size(), 1u);
    ASSERT_TRUE(icu_rule_fixture::load(r, "text_end_fixture.dat"));
    const char* inputs[] = {"s", "as", "s s", "sa", "ss", "s-", "on", "ona", "on s", "oon", "e", "e x", "ex", ""};
    icu_rule_fixture::expect_agrees("split-latin", rules, {std::begin(inputs), std::end(inputs)});
    EXPECT_EQ(icu_run(rules, "on"), "ON");
    transliteration_module_teardown();
}


// Before-contexts too large to list become one character of the set, tested by
// code point; a run of :: steps takes the filter of its first. Russian-Latin-BGN's
// "$wordBoundary {Ё} [·]? $lower" and Han-Spacedhan's insertions in small.
TEST(CldrSplit, LargeBeforeContextsAndFilteredRunsAgreeWithIcu) {
    const std::string rules =
        ":: [ａ-ｃé] nfkc ;\n"
        ":: nfd ;\n"
        "$wb = [^[:L:][:M:][:N:]] ;\n"
        "$lower = [а-яё] ;\n"
        "$wb { Ё } [·]? $lower > Yë ;\n"
        "Ё > Ë ;\n"
        "[[:Ideographic:] \\.] {} [:Letter:] > ' ' ;\n"
        "[:Letter:] [:Mark:]* {} [:Ideographic:] > ' ' ;\n";
    CompileResult r = compile(rules);
    ASSERT_EQ(r.transliterators.size(), 1u);
    EXPECT_TRUE(noted(r, "tested by code point", 5));
    EXPECT_TRUE(noted(r, "tested by code point", 7));
    EXPECT_TRUE(noted(r, "covers this step too", 2));
    ASSERT_TRUE(icu_rule_fixture::load(r, "char_set_fixture.dat"));
    const char* inputs[] = {"Нью-Ёрк", "Ёлки", "Ё·лки", "xЁлки", "5Ёлки", " Ё", "Ё", "丁基拉耶", "丁a", "a丁",
                            "\u00E1丁", "a\u0301丁", ".b", "丁.", "ａｄé", "ｄ丁", "丁ｂ", "𠀀a", "Ё丁"};
    icu_rule_fixture::expect_agrees("split-latin", rules, {std::begin(inputs), std::end(inputs)});
    EXPECT_EQ(icu_run(rules, "Нью-Ёрк"), "Нью-Yëрк");
    transliteration_module_teardown();
}

// At one place of a context walk a literal is tried before a set element: a
// later rule's literal that an earlier rule's set element holds is dropped, as
// ICU's earlier rule matches there first.
TEST(CldrSplit, LaterLiteralContextBesideAnEarlierSetElementIsDropped) {
    const std::string rules =
        "[^[:L:]] { a } [:L:] > 1 ;\n"
        "\\- { a } b > 2 ;\n"
        "x { a } b > 3 ;\n";
    CompileResult r = compile(rules);
    ASSERT_EQ(r.transliterators.size(), 1u);
    EXPECT_TRUE(noted(r, "tested by code point", 1));
    EXPECT_TRUE(noted(r, "key dropped", 2));
    EXPECT_FALSE(noted(r, "key dropped", 3));
    ASSERT_TRUE(icu_rule_fixture::load(r, "char_set_order_fixture.dat"));
    icu_rule_fixture::expect_agrees("split-latin", rules, {"-ab", "xab", " ab", "yab", "-a", "ab"});
    EXPECT_EQ(icu_run(rules, "-ab"), "-1b");
    transliteration_module_teardown();
}

}  // namespace
