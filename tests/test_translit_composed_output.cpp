// Rule outputs written composed where the NFC step right after their rule set
// would compose them: only there, never in a revisit text (which the rule set
// reads again), around group references, and with the transliterator's output
// still ICU's.
#include <gtest/gtest.h>
#include <unicode/translit.h>
#include <unicode/unistr.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "compiler.h"
#include "table_writer.h"
#include "transliterate.h"

using namespace cldr_translit;

namespace {

// s and t get marks below and above; the revisit text s + U+0323 is read
// again (its s matches once more); u writes a lone mark; the groups put a
// mark after a captured letter and a letter with its mark before one.
const char* kComposed =
    "::NFD ; s > s\u0323 ; t > t\u0308 ; q > | s\u0323 ; u > \u0323 ; (a) b > $1 \u0323 ; c (a) > e\u0301 $1 ; "
    "::NFC ;";
// The first rule set is followed by NFD, the second by NFC.
const char* kTwoPasses = "s > s\u0323 ; ::NFD ; t > t\u0308 ; ::NFC ;";

TransformSource source(const char* stem, const char* rules) {
    TransformSource t;
    t.file = std::string(stem) + ".xml";
    t.stem = stem;
    t.direction = "forward";
    t.rules = rules;
    return t;
}

const CompiledTransliterator* find(const CompileResult& r, const std::string& name) {
    for (const auto& t : r.transliterators)
        if (t.name == name) return &t;
    return nullptr;
}

// The replacements of the rule set at `step`, in rule order.
std::vector<std::string> outputs(const CompiledTransliterator& t, size_t step) {
    std::vector<std::string> v;
    for (const CompiledRule& r : t.steps.at(step).rules) v.push_back(r.replacement);
    return v;
}

class ComposedOutput : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        compiled_ = new CompileResult(
            compile_transforms({source("Fixture-Composed", kComposed), source("Fixture-Two", kTwoPasses)}));
        path_ = std::string(::testing::TempDir()) + "composed_output_" + std::to_string(getpid()) + ".dat";
        std::string err;
        ASSERT_TRUE(write_table(*compiled_, {}, path_, compiled_->notes, err)) << err;
        ASSERT_TRUE(transliteration_module_setup(path_.data()));
    }
    static void TearDownTestSuite() {
        transliteration_module_teardown();
        std::remove(path_.c_str());
        delete compiled_;
    }
    static inline CompileResult* compiled_ = nullptr;
    static inline std::string path_;
};

TEST_F(ComposedOutput, ComposedOnlyBeforeNfcAndOutsideRevisits) {
    const auto* composed = find(*compiled_, "fixture-composed");
    ASSERT_NE(composed, nullptr);
    ASSERT_EQ(composed->steps.size(), 3u);
    const std::vector<std::string> expected = {"\u1E63", "\u1E97", "", "\u0323", "\x1D" "1\u0323", "\u00E9\x1D" "1"};
    EXPECT_EQ(outputs(*composed, 1), expected);
    for (const CompiledRule& r : composed->steps[1].rules) {
        if (!r.revisit.empty()) {
            EXPECT_EQ(r.revisit, "s\u0323");
        }
    }
    const auto* two = find(*compiled_, "fixture-two");
    ASSERT_NE(two, nullptr);
    ASSERT_EQ(two->steps.size(), 4u);
    EXPECT_EQ(outputs(*two, 0), std::vector<std::string>{"s\u0323"});
    EXPECT_EQ(outputs(*two, 2), std::vector<std::string>{"\u1E97"});
}

TEST_F(ComposedOutput, AgreesWithIcu) {
    for (const auto& [name, rules] : {std::pair{"fixture-composed", kComposed}, std::pair{"fixture-two", kTwoPasses}}) {
        UErrorCode st = U_ZERO_ERROR;
        UParseError pe;
        std::unique_ptr<icu::Transliterator> icu_t(icu::Transliterator::createFromRules(
            "Fixture", icu::UnicodeString::fromUTF8(rules), UTRANS_FORWARD, pe, st));
        ASSERT_TRUE(U_SUCCESS(st)) << u_errorName(st);
        for (const char* c : {"st", "q", "qs", "su", "ab", "aab", "ca", "cab", "s\u0307", "t\u0323", "\u1E63u",
                              "xs\u0301t", ""}) {
            icu::UnicodeString u = icu::UnicodeString::fromUTF8(c);
            icu_t->transliterate(u);
            std::string expected;
            u.toUTF8String(expected);
            char* out = transliterate(const_cast<char*>(name), const_cast<char*>(c), std::strlen(c));
            ASSERT_NE(out, nullptr) << name << ": " << c;
            EXPECT_EQ(std::string(out), expected) << name << ": " << c;
            std::free(out);
        }
    }
}

}  // namespace
