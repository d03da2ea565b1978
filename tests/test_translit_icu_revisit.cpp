// A rule whose revisit text ICU matches against the rule's own output:
// compiled by the CLDR compiler, written to a table, run through the engine
// and compared with ICU running the same rule text.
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

CompileResult compile(const std::string& rules) {
    return icu_rule_fixture::compile(rules, "revisit.xml", "Revisit-Latin");
}

using icu_rule_fixture::icu_run;

// Latin-ConjoiningJamo in small: a bare vowel gets a null initial G, and only
// the context over that G (or over an initial N written by an after-context
// rule) keeps the vowel rule from taking its own revisit again.
const char* kRules =
    "[GN] { a > A ;\n"
    "[GN] { e > E ;\n"
    "([ae]) > G | $1 ;\n"
    "n } [ae] > N ;\n";

TEST(CldrRevisit, ContextsOverTheRulesOwnOutputAgreeWithIcu) {
    CompileResult r = compile(kRules);
    ASSERT_EQ(r.transliterators.size(), 1u);
    ASSERT_TRUE(icu_rule_fixture::load(r, "revisit_fixture.dat"));
    const char* inputs[] = {"a", "e", "aa", "na", "nae", "ana", "an", "x a", "nn", ""};
    icu_rule_fixture::expect_agrees("revisit-latin", kRules, {std::begin(inputs), std::end(inputs)});
    // The oracle itself.
    EXPECT_EQ(icu_run(kRules, "a"), "GA");
    EXPECT_EQ(icu_run(kRules, "nae"), "NAGE");
    transliteration_module_teardown();
}

TEST(CldrRevisit, OutputThatAKeyBeginsWithIsNotScannedAgain) {
    // Scanning "G" again would turn it into "g", which ICU never does to output.
    CompileResult r = compile("[GN] { a > A ;\n([ae]) > G | $1 ;\nG > g ;\n");
    ASSERT_EQ(r.transliterators.size(), 1u);
    const auto& rules = r.transliterators[0].steps.at(0).rules;
    auto vowel = std::find_if(rules.begin(), rules.end(), [](const CompiledRule& c) { return c.line == 2; });
    ASSERT_NE(vowel, rules.end());
    EXPECT_EQ(vowel->replacement, "G");
    EXPECT_EQ(vowel->revisit, "\x1D" "1");
}

}  // namespace
