// A global filter over transform and normalisation steps: compiled rules run through
// the engine must leave characters outside the filter to ICU's run semantics.
#include <gtest/gtest.h>
#include <unicode/translit.h>
#include <unicode/unistr.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "compiler.h"
#include "filter_escape.h"
#include "table_writer.h"
#include "transliterate.h"

using namespace cldr_translit;

namespace {

// Inner rewrites q, which the outer filter leaves out, and looks at it in contexts.
const char* kInner = "a } q > X ; q { b > Y ; a > A ; b > B ; q > Q ; 2 > two ;";
const char* kOuter = "::[ab] ; ::NFKD ; ::Fixture-Inner ; ::NFC ;";
// A filtered transliterator running another one: each hides its own characters.
const char* kNest = "::[a] ; ::Fixture-Outer ;";
// Canonical normalisation around the transliterator's own rules needs no protection.
const char* kPlain = "::[ab] ; ::NFD ; a > A ; ::NFC ;";
// A context sees the characters outside the filter as they are: a letter there is no boundary.
// (ICU drops the filter of a lone rule set, hence the steps around it.)
const char* kBoundary = "::[ab] ; ::NFD ; $wb = [^[:L:]] ; $wb { [abc] > x ; ::NFC ;";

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

std::unique_ptr<icu::Transliterator> icu_rules(const char* id, const char* rules) {
    UErrorCode st = U_ZERO_ERROR;
    UParseError pe;
    std::unique_ptr<icu::Transliterator> t(icu::Transliterator::createFromRules(
        icu::UnicodeString::fromUTF8(id), icu::UnicodeString::fromUTF8(rules), UTRANS_FORWARD, pe, st));
    EXPECT_TRUE(U_SUCCESS(st)) << id << ": " << u_errorName(st);
    return t;
}

class FilterRuns : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        compiled_ = new CompileResult(compile_transforms(
            {source("Fixture-Inner", kInner), source("Fixture-Outer", kOuter), source("Fixture-Plain", kPlain),
             source("Fixture-Nest", kNest), source("Fixture-Boundary", kBoundary)}));
        path_ = std::string(::testing::TempDir()) + "filter_runs_" + std::to_string(getpid()) + ".dat";
        std::string err;
        ASSERT_TRUE(write_table(*compiled_, {}, path_, compiled_->notes, err)) << err;
        ASSERT_TRUE(transliteration_module_setup(path_.data()));
        // ICU resolves "::Fixture-Inner" through its registry.
        icu::Transliterator::registerInstance(icu_rules("Fixture-Inner", kInner).release());
        icu::Transliterator::registerInstance(icu_rules("Fixture-Outer", kOuter).release());
    }
    static void TearDownTestSuite() {
        icu::Transliterator::unregister("Fixture-Outer");
        icu::Transliterator::unregister("Fixture-Inner");
        transliteration_module_teardown();
        std::remove(path_.c_str());
        delete compiled_;
    }
    static std::string ours(const char* name, const std::string& text) {
        char* out = transliterate(const_cast<char*>(name), const_cast<char*>(text.c_str()), text.size());
        std::string s = out ? out : "<NULL>";
        std::free(out);
        return s;
    }
    static inline CompileResult* compiled_ = nullptr;
    static inline std::string path_;
};

TEST_F(FilterRuns, ProtectsOnlyWhereStepsReachOutsideTheFilter) {
    const auto* outer = find(*compiled_, "fixture-outer");
    ASSERT_NE(outer, nullptr);
    ASSERT_GE(outer->steps.size(), 2u);
    EXPECT_EQ(outer->steps.front().kind, StepKind::Transform);
    EXPECT_EQ(outer->steps.front().name.rfind("filter-protect-", 0), 0u);
    EXPECT_EQ(outer->steps.back().name.rfind("filter-restore-", 0), 0u);
    const auto* plain = find(*compiled_, "fixture-plain");
    ASSERT_NE(plain, nullptr);
    for (const auto& s : plain->steps) EXPECT_EQ(s.name.find("filter-"), std::string::npos) << s.name;
    // The inner transliterator has no filter of its own and is left as it is.
    const auto* inner = find(*compiled_, "fixture-inner");
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(inner->steps.size(), 1u);
}

TEST_F(FilterRuns, AgreesWithIcu) {
    auto outer = icu_rules("Fixture-Outer", kOuter);
    auto nest = icu_rules("Fixture-Nest", kNest);
    ASSERT_TRUE(outer && nest);
    const char* cases[] = {
        "aqb",                      // q is outside the filter: the inner step must not change it, but
        "qb aq qbq",                //   its contexts see it
        "\u00B2b a\u00B2",          // a hidden character that no context names
        "q\u00B2a",                 // ² outside: NFKD would make it 2, then "two"
        "a\u0301q",                 // the mark outside must not join the run's A
        "bb qq aa",
        "\U000F0071a",              // the stand-in of q, already in the input
        "\U0010FFFD",               // the escape itself
        "\U0010FFFDq\U0010FFFD\U000F0071b\U0010FFFD\U0010FFFD",  // an escape before a stand-in
        "a\U0010FFFD\U000F0071 \U0010FFFC\U000F0071b \U0010FF00\U0010FFFD\U0010FF00",
        "",
        "\u00E9a\u00E9",            // outside, not reached by any step
    };
    for (const char* c : cases) {
        for (const auto& [name, icu_t] : {std::pair{"fixture-outer", outer.get()}, std::pair{"fixture-nest", nest.get()}}) {
            icu::UnicodeString u = icu::UnicodeString::fromUTF8(c);
            icu_t->transliterate(u);
            std::string expected;
            u.toUTF8String(expected);
            EXPECT_EQ(ours(name, c), expected) << name << ": " << c;
        }
    }
}

TEST_F(FilterRuns, ContextsSeeCharactersOutsideTheFilter) {
    auto boundary = icu_rules("Fixture-Boundary", kBoundary);
    ASSERT_TRUE(boundary);
    for (const char* c : {"za", " a", "zab", "1b c", "z b"}) {
        icu::UnicodeString u = icu::UnicodeString::fromUTF8(c);
        boundary->transliterate(u);
        std::string expected;
        u.toUTF8String(expected);
        EXPECT_EQ(ours("fixture-boundary", c), expected) << c;
    }
}

TEST_F(FilterRuns, NotesTheProtection) {
    bool noted = false;
    for (const auto& n : compiled_->notes)
        if (n.transliterator == "fixture-outer" && n.message.find("hidden from the steps") != std::string::npos)
            noted = true;
    EXPECT_TRUE(noted);
}

// With the option, the marks outside the filter that the composition after the
// rules would join to their output are hidden, in two passes of the
// transliterator's own.
TEST(FilterRunsJoiners, CompositionAfterTheRulesKeepsMarksOutsideTheFilter) {
    CompileOptions opts;
    opts.hide_composition_joiners = true;
    CompileResult compiled = compile_transforms({source("Fixture-Plain", kPlain)}, opts);
    const auto* plain = find(compiled, "fixture-plain");
    ASSERT_NE(plain, nullptr);
    ASSERT_GE(plain->steps.size(), 2u);
    for (const auto& s : plain->steps) EXPECT_NE(s.kind, StepKind::Transform) << s.name;
    EXPECT_EQ(plain->steps.front().name, "filter-protect");
    EXPECT_EQ(plain->steps.back().name, "filter-restore");
    std::string path = std::string(::testing::TempDir()) + "filter_joiners_" + std::to_string(getpid()) + ".dat";
    std::string err;
    ASSERT_TRUE(write_table(compiled, {}, path, compiled.notes, err)) << err;
    ASSERT_TRUE(transliteration_module_setup(path.data()));
    auto icu_plain = icu_rules("Fixture-Plain", kPlain);
    ASSERT_TRUE(icu_plain);
    const char* cases[] = {
        "a\u0301",          // A and a mark outside the filter: ICU does not compose them
        "a\u0323\u0301",    // two marks outside
        "\u0301a",          // a mark with nothing to join
        "b\u0308 a",
        "a\U0010FFFD\u0301",  // an input escape before the mark
    };
    for (const char* c : cases) {
        icu::UnicodeString u = icu::UnicodeString::fromUTF8(c);
        icu_plain->transliterate(u);
        std::string expected;
        u.toUTF8String(expected);
        char* out = transliterate(const_cast<char*>("fixture-plain"), const_cast<char*>(c), std::strlen(c));
        EXPECT_EQ(std::string(out ? out : "<NULL>"), expected) << c;
        std::free(out);
    }
    // Decomposition before the rules stays unfiltered, on purpose (korean-latin-bgn
    // romanizes the syllables its filter leaves out): á becomes a + mark and the a
    // is rewritten, where ICU keeps á whole.
    char* out = transliterate(const_cast<char*>("fixture-plain"), const_cast<char*>("\u00E1b"), 3);
    EXPECT_STREQ(out, "\u00C1b");
    std::free(out);
    transliteration_module_teardown();
    std::remove(path.c_str());
}

}  // namespace
