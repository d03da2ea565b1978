// A rule deleting a run of marks after a letter ("C { X+ → ;", latin-ascii's
// way of dropping accents it has no mapping for): compiled by the CLDR
// compiler, written to a table, run through the engine and compared with ICU
// running the same rule text.
#include <gtest/gtest.h>
#include <unicode/translit.h>
#include <unicode/unistr.h>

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

// The letters' own rules do not name ɔ, ə or Ɔ, so only the deletion's
// context can bring them in.
const char* kRules =
    ":: [[:Latin:][:Common:][:Inherited:]] ;\n"
    ":: NFD ;\n"
    "[[:Latin:][0-9]] { [:Mn:]+ → ;\n"
    "ɛ → e ;\n"
    ":: NFC ;\n";

std::string icu_run(const std::string& text) {
    UErrorCode st = U_ZERO_ERROR;
    UParseError pe;
    std::unique_ptr<icu::Transliterator> t(icu::Transliterator::createFromRules(
        "deletion", icu::UnicodeString::fromUTF8(kRules), UTRANS_FORWARD, pe, st));
    EXPECT_TRUE(U_SUCCESS(st)) << u_errorName(st);
    if (!t) return "(icu failed)";
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(text);
    t->transliterate(u);
    std::string out;
    u.toUTF8String(out);
    return out;
}

TEST(CldrDeletion, MarksAfterLettersAgreeWithIcu) {
    TransformSource src;
    src.file = "deletion.xml";
    src.stem = "Deletion-ASCII";
    src.direction = "forward";
    src.rules = kRules;
    src.rules_line = 1;
    CompileResult r = compile_transforms({src});
    std::string path = std::string(NORVANE_BINARY_DIR) + "/deletion_fixture.dat";
    std::vector<Note> notes;
    std::string err;
    ASSERT_TRUE(write_table(r, {}, path, notes, err)) << err;
    ASSERT_TRUE(transliteration_module_setup(path.data()));
    const char* inputs[] = {
        "Kɔ̀lɔmbìà",          // a letter NFD keeps whole, then its mark
        "Ɔ̀́ ə́ŋ ǝ́",          // capitals and two marks in a run
        "kpɛ̀",               // a letter the rules rewrite
        "è x̀̀̀ 1̀",           // decomposed Latin-1, a long run, a digit
        "dar̒",               // a mark no decomposition holds (U+0312)
        "\u0300a \u1F70 ŋ̀",   // a mark with no letter before it, a Greek letter, ŋ
        "",
    };
    for (const char* in : inputs) {
        SCOPED_TRACE(in);
        char* ours = transliterate(const_cast<char*>("deletion-ascii"), const_cast<char*>(in), std::strlen(in));
        ASSERT_NE(ours, nullptr);
        EXPECT_EQ(std::string(ours), icu_run(in));
        std::free(ours);
    }
    EXPECT_EQ(icu_run("Kɔ̀lɔmbìà"), "Kɔlɔmbia");
    transliteration_module_teardown();
    std::remove(path.c_str());
}

}  // namespace
