// A rule whose revisit text ICU matches against the rule's own output:
// compiled by the CLDR compiler, written to a table, run through the engine
// and compared with ICU running the same rule text.
#include <gtest/gtest.h>
#include <unicode/translit.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "compiler.h"
#include "table_writer.h"
#include "transliterate.h"

using namespace cldr_translit;

namespace {

CompileResult compile(const std::string& rules) {
    TransformSource t;
    t.file = "revisit.xml";
    t.stem = "Revisit-Latin";
    t.direction = "forward";
    t.rules = rules;
    t.rules_line = 1;
    return compile_transforms({t});
}

std::string icu_run(const std::string& rules, const std::string& text) {
    UErrorCode st = U_ZERO_ERROR;
    UParseError pe;
    std::unique_ptr<icu::Transliterator> t(icu::Transliterator::createFromRules(
        "revisit", icu::UnicodeString::fromUTF8(rules), UTRANS_FORWARD, pe, st));
    EXPECT_TRUE(U_SUCCESS(st)) << u_errorName(st);
    if (!t) return "(icu failed)";
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(text);
    t->transliterate(u);
    std::string out;
    u.toUTF8String(out);
    return out;
}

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
    std::string path = std::string(NORVANE_BINARY_DIR) + "/revisit_fixture.dat";
    std::vector<Note> notes;
    std::string err;
    ASSERT_TRUE(write_table(r, {}, path, notes, err)) << err;
    ASSERT_TRUE(transliteration_module_setup(path.data()));
    const char* inputs[] = {"a", "e", "aa", "na", "nae", "ana", "an", "x a", "nn", ""};
    for (const char* in : inputs) {
        SCOPED_TRACE(in);
        char* ours = transliterate(const_cast<char*>("revisit-latin"), const_cast<char*>(in), std::strlen(in));
        ASSERT_NE(ours, nullptr);
        EXPECT_EQ(std::string(ours), icu_run(kRules, in));
        std::free(ours);
    }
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
