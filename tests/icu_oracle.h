// ICU as the oracle of the agreement tests: its built-in transliterators by
// ID, and the CLDR rule text a table entry was compiled from.
#ifndef NORVANE_TESTS_ICU_ORACLE_H
#define NORVANE_TESTS_ICU_ORACLE_H

#include <unicode/translit.h>
#include <unicode/unistr.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "cldr_xml.h"
#include "compiler.h"

namespace icu_oracle {

inline std::unique_ptr<icu::Transliterator> builtin(const std::string& id) {
    UErrorCode st = U_ZERO_ERROR;
    std::unique_ptr<icu::Transliterator> t(
        icu::Transliterator::createInstance(icu::UnicodeString::fromUTF8(id), UTRANS_FORWARD, st));
    if (U_FAILURE(st)) return nullptr;
    return t;
}

// ICU running the CLDR rule text the table entry was compiled from, or null.
inline std::unique_ptr<icu::Transliterator> from_rule_text(const std::string& name) {
    static const std::vector<cldr_translit::TransformSource> sources = [] {
        std::vector<cldr_translit::TransformSource> all;
        std::string dir = NORVANE_CLDR_TRANSFORMS, err;
        for (const auto& f : std::filesystem::directory_iterator(dir))
            if (f.path().extension() == ".xml") cldr_translit::read_transform_file(f.path().string(), all, err);
        return all;
    }();
    for (const auto& t : sources) {
        bool fwd = t.direction != "backward" && cldr_translit::forward_name(t) == name;
        bool back = (t.direction == "both" || t.direction == "backward") && cldr_translit::backward_name(t) == name;
        if (!fwd && !back) continue;
        UErrorCode st = U_ZERO_ERROR;
        UParseError pe;
        std::unique_ptr<icu::Transliterator> r(icu::Transliterator::createFromRules(
            icu::UnicodeString::fromUTF8(name), icu::UnicodeString::fromUTF8(t.rules),
            fwd ? UTRANS_FORWARD : UTRANS_REVERSE, pe, st));
        if (U_SUCCESS(st)) return r;
    }
    return nullptr;
}

inline std::string run_icu(icu::Transliterator& t, const std::string& s) {
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(s);
    t.transliterate(u);
    std::string out;
    u.toUTF8String(out);
    return out;
}

}  // namespace icu_oracle

#endif
