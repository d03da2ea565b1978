// Rule texts compiled by the CLDR compiler, written to a table and run through
// the engine beside ICU running the same text: what the rule-fixture tests share.
#ifndef NORVANE_TESTS_ICU_RULE_FIXTURE_H
#define NORVANE_TESTS_ICU_RULE_FIXTURE_H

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

namespace icu_rule_fixture {

// One forward transform of `rules`, as if read from `file` under the name `stem`.
inline cldr_translit::CompileResult compile(const std::string &rules, const std::string &file,
                                            const std::string &stem) {
    cldr_translit::TransformSource t;
    t.file = file;
    t.stem = stem;
    t.direction = "forward";
    t.rules = rules;
    t.rules_line = 1;
    return cldr_translit::compile_transforms({t});
}

// ICU running `rules` over `text`. Rules with large sets take a while to build:
// the last one is kept.
inline std::string icu_run(const std::string &rules, const std::string &text) {
    static std::string built_from;
    static std::unique_ptr<icu::Transliterator> t;
    if (!t || built_from != rules) {
        UErrorCode st = U_ZERO_ERROR;
        UParseError pe;
        t.reset(icu::Transliterator::createFromRules("fixture", icu::UnicodeString::fromUTF8(rules), UTRANS_FORWARD,
                                                     pe, st));
        EXPECT_TRUE(U_SUCCESS(st)) << u_errorName(st);
        built_from = rules;
    }
    if (!t) return "(icu failed)";
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(text);
    t->transliterate(u);
    std::string out;
    u.toUTF8String(out);
    return out;
}

// The build tree's path for a fixture table named `file`.
inline std::string table_path(const std::string &file) { return std::string(NORVANE_BINARY_DIR) + "/" + file; }

// Writes `r` as the fixture table `file` and loads it as the transliteration table.
inline ::testing::AssertionResult load(const cldr_translit::CompileResult &r, const std::string &file) {
    std::string path = table_path(file);
    std::vector<cldr_translit::Note> notes;
    std::string err;
    if (!cldr_translit::write_table(r, {}, path, notes, err)) return ::testing::AssertionFailure() << err;
    if (!transliteration_module_setup(path.data())) return ::testing::AssertionFailure() << "cannot load " << path;
    return ::testing::AssertionSuccess();
}

// Every input through the loaded transliterator `name` gives what ICU gives on `rules`.
inline void expect_agrees(const char *name, const std::string &rules, const std::vector<const char *> &inputs) {
    for (const char *in : inputs) {
        SCOPED_TRACE(in);
        char *ours = transliterate(const_cast<char *>(name), const_cast<char *>(in), std::strlen(in));
        ASSERT_NE(ours, nullptr);
        EXPECT_EQ(std::string(ours), icu_run(rules, in));
        std::free(ours);
    }
}

}  // namespace icu_rule_fixture

#endif
