// A rule deleting a run of marks after a letter ("C { X+ → ;", latin-ascii's
// way of dropping accents it has no mapping for): compiled by the CLDR
// compiler, written to a table, run through the engine and compared with ICU
// running the same rule text.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "compiler.h"
#include "icu_rule_fixture.h"
#include "transliterate.h"

using namespace cldr_translit;

namespace {

// The letters' own rules do not name ɔ, ə or Ɔ, so only the deletion's
// context can bring them in.
const char* kRules =
    ":: [[:Latin:][:Common:][:Inherited:]] ;\n"
    ":: NFD ;\n"
    "[[:Latin:][0-9]] { [:Mn:]+ → ;\n"
    "ɛ → e ;\n"
    ":: NFC ;\n";

std::string icu_run(const std::string& text) { return icu_rule_fixture::icu_run(kRules, text); }

TEST(CldrDeletion, MarksAfterLettersAgreeWithIcu) {
    CompileResult r = icu_rule_fixture::compile(kRules, "deletion.xml", "Deletion-ASCII");
    ASSERT_TRUE(icu_rule_fixture::load(r, "deletion_fixture.dat"));
    const char* inputs[] = {
        "Kɔ̀lɔmbìà",          // a letter NFD keeps whole, then its mark
        "Ɔ̀́ ə́ŋ ǝ́",          // capitals and two marks in a run
        "kpɛ̀",               // a letter the rules rewrite
        "è x̀̀̀ 1̀",           // decomposed Latin-1, a long run, a digit
        "dar̒",               // a mark no decomposition holds (U+0312)
        "\u0300a \u1F70 ŋ̀",   // a mark with no letter before it, a Greek letter, ŋ
        "",
    };
    icu_rule_fixture::expect_agrees("deletion-ascii", kRules, {std::begin(inputs), std::end(inputs)});
    EXPECT_EQ(icu_run("Kɔ̀lɔmbìà"), "Kɔlɔmbia");
    transliteration_module_teardown();
    std::remove(icu_rule_fixture::table_path("deletion_fixture.dat").c_str());
}

}  // namespace
