// Spelled-out numbers written by ICU's rule-based formatter (CLDR's spell-out
// rules), with the value and the digits-plus-suffix rendering each should get.
// Shared by the ICU cross-check test and the throughput benchmark.
#pragma once

#include <unicode/locid.h>
#include <unicode/rbnf.h>
#include <unicode/unistr.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace numex_icu {

enum class Kind { Cardinal, Ordinal, Year };

struct Case {
    std::string text;     // UTF-8, soft hyphens removed
    int64_t value;
    Kind kind;
    std::string rule_set;
    std::string expected; // what the digit rendering should give
    icu::UnicodeString written;  // as ICU wrote it, soft hyphens kept
};

// The year rule set; ICU has it for every language checked here.
constexpr const char *kYearRuleSet = "%spellout-numbering-year";

// Russian typography writes the last letters of the ordinal's own ending, which
// follow from the case, the gender and the number.
inline std::string russian_ordinal_suffix(std::string_view rule_set, int64_t v) {
    auto has = [&](const char *part) { return rule_set.find(part) != std::string_view::npos; };
    if (has("plural")) {
        if (has("genitive") || has("locative")) return "-х";
        if (has("dative")) return "-м";
        if (has("ablative")) return "-ми";
        // третьи, двадцать третьи: 3-и
        return v % 10 == 3 && v % 100 != 13 ? "-и" : "-е";
    }
    if (has("feminine")) {
        if (has("accusative")) return "-ю";
        if (has("genitive") || has("dative") || has("locative") || has("ablative")) return "-й";
        return "-я";
    }
    if (has("genitive")) return "-го";
    if (has("dative")) return "-му";
    if (has("locative") || has("ablative")) return "-м";
    return has("neuter") ? "-е" : "-й";
}

// Ordinal suffix written after the digits, by language and ICU rule set.
inline std::string ordinal_suffix(std::string_view lang, std::string_view rule_set, int64_t v) {
    const bool fem = rule_set.find("feminine") != std::string_view::npos;
    const bool plural = rule_set.find("plural") != std::string_view::npos;
    if (lang == "en") {
        int64_t t = v % 100;
        if (t >= 11 && t <= 13) return "th";
        switch (v % 10) {
            case 1: return "st";
            case 2: return "nd";
            case 3: return "rd";
            default: return "th";
        }
    }
    if (lang == "de" || lang == "da" || lang == "nb" || lang == "pl") return ".";
    if (lang == "fr") {
        if (v == 1) return std::string(fem ? "re" : "er") + (plural ? "s" : "");
        return plural ? "es" : "e";
    }
    if (lang == "es") {
        if (plural) return fem ? ".as" : ".os";
        return fem ? ".ª" : ".º";
    }
    if (lang == "it" || lang == "pt") return fem ? "ª" : "º";
    if (lang == "nl") return "e";
    if (lang == "sv") {
        int64_t t = v % 100;
        if ((v % 10 == 1 || v % 10 == 2) && t != 11 && t != 12) return ":a";
        return ":e";
    }
    if (lang == "ru") return russian_ordinal_suffix(rule_set, v);
    if (lang == "tr" || lang == "hu" || lang == "fi") return ".";
    if (lang == "el") return fem ? "η" : rule_set.find("neuter") != std::string_view::npos ? "ο" : "ος";
    if (lang == "ca") {
        if (fem) return "a";
        switch (v) {
            case 1: case 3: return "r";
            case 2: return "n";
            case 4: return "t";
            default: return "è";
        }
    }
    if (lang == "af") {
        // -ste after 1, 8 and from 20 on, -de after the rest
        int64_t t = v % 100;
        if (t >= 20 || t == 0) return "ste";
        if (t == 1 || t == 8) return "ste";
        return "de";
    }
    return "";  // id: ordinals are written with a prefix ("ke-2"), no suffix
}

// Russian years are written as genitive ordinals ("тысяча девятьсот пятого",
// of the year 1905), which Russian writes "1905-го"; ICU writes the cardinal
// for the hundreds, which stay plain digits.
inline std::string year_suffix(std::string_view lang, const std::string &year,
                               const std::string &cardinal) {
    if (lang == "ru" && year != cardinal) return "-го";
    return "";
}

struct Language {
    const char *code;
    std::vector<const char *> ordinal_rule_sets;  // empty: ICU has none for it
    // Cardinal rule sets besides the default one (the inflected cases); checked
    // over 0..2999.
    std::vector<const char *> cardinal_rule_sets = {};
};

// Russian rule sets of every gender and number, in the nominative (ordinals
// only) and the five other cases.
inline std::vector<const char *> russian_rule_sets(bool ordinal) {
    auto make = [](bool ord) {
        std::vector<std::string> names;
        for (const char *gender : {"masculine", "feminine", "neuter", "plural"}) {
            for (const char *c : {"", "-genitive", "-dative", "-accusative", "-locative", "-ablative"}) {
                if (*c == 0 && !ord) continue;
                names.push_back(std::string(ord ? "%spellout-ordinal-" : "%spellout-cardinal-") + gender + c);
            }
        }
        return names;
    };
    static const std::vector<std::string> ordinals = make(true), cardinals = make(false);
    std::vector<const char *> out;
    for (const std::string &n : ordinal ? ordinals : cardinals) out.push_back(n.c_str());
    return out;
}

// The languages checked and the ordinal rule sets checked for each: every set ICU
// has for the language's nominative ordinals (Spanish "primer" forms and the
// Italian plurals are left out).
inline const std::vector<Language> &languages() {
    static const std::vector<Language> all = {
        {"en", {"%spellout-ordinal"}},
        {"de", {"%spellout-ordinal", "%spellout-ordinal-n", "%spellout-ordinal-r", "%spellout-ordinal-s",
                "%spellout-ordinal-m"}},
        {"fr", {"%spellout-ordinal-masculine", "%spellout-ordinal-feminine", "%spellout-ordinal-masculine-plural",
                "%spellout-ordinal-feminine-plural"}},
        {"es", {"%spellout-ordinal-masculine", "%spellout-ordinal-feminine", "%spellout-ordinal-masculine-plural",
                "%spellout-ordinal-feminine-plural"}},
        {"it", {"%spellout-ordinal-masculine", "%spellout-ordinal-feminine"}},
        {"pt", {"%spellout-ordinal-masculine", "%spellout-ordinal-feminine"}},
        {"nl", {"%spellout-ordinal"}},
        {"sv", {"%spellout-ordinal-masculine", "%spellout-ordinal-feminine", "%spellout-ordinal-neuter",
                "%spellout-ordinal-reale"}},
        {"da", {"%spellout-ordinal-common", "%spellout-ordinal-neuter"}},
        {"nb", {"%spellout-ordinal-masculine", "%spellout-ordinal-feminine", "%spellout-ordinal-neuter",
                "%spellout-ordinal-plural"}},
        {"pl", {},
         {"%spellout-cardinal-masculine-personal", "%spellout-cardinal-masculine-genitive",
          "%spellout-cardinal-feminine-genitive", "%spellout-cardinal-neuter-genitive",
          "%spellout-cardinal-masculine-dative", "%spellout-cardinal-feminine-dative",
          "%spellout-cardinal-neuter-dative", "%spellout-cardinal-masculine-accusative",
          "%spellout-cardinal-masculine-accusative-animate", "%spellout-cardinal-masculine-accusative-personal",
          "%spellout-cardinal-feminine-accusative", "%spellout-cardinal-neuter-accusative",
          "%spellout-cardinal-masculine-instrumental", "%spellout-cardinal-feminine-instrumental",
          "%spellout-cardinal-neuter-instrumental", "%spellout-cardinal-masculine-locative",
          "%spellout-cardinal-feminine-locative", "%spellout-cardinal-neuter-locative"}},
        {"ru", russian_rule_sets(true), russian_rule_sets(false)},
        {"ca", {"%spellout-ordinal-masculine", "%spellout-ordinal-feminine"}},
        {"tr", {"%spellout-ordinal"}},
        {"id", {"%spellout-ordinal"}},
        {"ro", {}},
        {"cs", {}},
        {"uk", {}},
        {"af", {"%spellout-ordinal"}},
        {"el", {"%spellout-ordinal-masculine", "%spellout-ordinal-feminine", "%spellout-ordinal-neuter"}},
        {"hu", {"%spellout-ordinal"}},
        {"fi", {"%spellout-ordinal"}},
        {"sk", {}},
        {"ko", {}},
        {"ja", {}},
        {"zh", {}},
    };
    return all;
}

// Fixed-seed sample values: a 64-bit LCG, so every platform draws the same ones.
inline std::vector<int64_t> sample_values(size_t n, int64_t max_value) {
    std::vector<int64_t> out;
    out.reserve(n);
    uint64_t s = 0x2545F4914F6CDD1DULL;
    while (out.size() < n) {
        s = s * 6364136223846793005ULL + 1442695040888963407ULL;
        out.push_back(static_cast<int64_t>((s >> 11) % static_cast<uint64_t>(max_value + 1)));
    }
    return out;
}

inline std::string to_utf8_without_soft_hyphens(const icu::UnicodeString &u) {
    std::string s;
    u.toUTF8String(s);
    // ICU marks compound boundaries with U+00AD, which text never carries.
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); i++) {
        if (i + 1 < s.size() && static_cast<unsigned char>(s[i]) == 0xC2 &&
            static_cast<unsigned char>(s[i + 1]) == 0xAD) {
            i++;
            continue;
        }
        out.push_back(s[i]);
    }
    return out;
}

class Speller {
  public:
    explicit Speller(const char *lang) {
        UErrorCode st = U_ZERO_ERROR;
        fmt_ = std::make_unique<icu::RuleBasedNumberFormat>(icu::URBNF_SPELLOUT, icu::Locale(lang), st);
        if (U_FAILURE(st)) fmt_.reset();
    }
    bool ok() const { return fmt_ != nullptr; }
    icu::RuleBasedNumberFormat &format() { return *fmt_; }

    // Empty rule_set: the formatter's default (cardinal) rule set. Empty when
    // the formatter has no such rule set.
    icu::UnicodeString spell_written(int64_t v, const char *rule_set) {
        icu::UnicodeString out;
        UErrorCode st = U_ZERO_ERROR;
        icu::FieldPosition fp;
        if (rule_set == nullptr || *rule_set == 0)
            fmt_->format(v, out, fp);
        else
            fmt_->format(v, icu::UnicodeString::fromUTF8(rule_set), out, fp, st);
        if (U_FAILURE(st)) return {};
        return out;
    }
    std::string spell(int64_t v, const char *rule_set) {
        return to_utf8_without_soft_hyphens(spell_written(v, rule_set));
    }

  private:
    std::unique_ptr<icu::RuleBasedNumberFormat> fmt_;
};

// Every cardinal 0..9999, `samples` cardinals up to 999,999,999, every ordinal
// 1..1000 in each of the language's ordinal rule sets and every year 1000..2099.
// Ordinals ICU writes exactly like the cardinal of the same value (Russian
// 200th-900th) are left out: no reader can tell them from the cardinal.
inline std::vector<Case> cases_for(const Language &lang, size_t samples = 2000) {
    std::vector<Case> out;
    Speller sp(lang.code);
    if (!sp.ok()) return out;
    std::string code = lang.code;
    auto add = [&](int64_t v, Kind k, const char *rs) {
        Case c;
        c.written = sp.spell_written(v, rs);
        c.text = to_utf8_without_soft_hyphens(c.written);
        c.value = v;
        c.kind = k;
        c.rule_set = rs ? rs : "";
        c.expected = std::to_string(v);
        if (k == Kind::Ordinal) {
            if (c.text == sp.spell(v, nullptr)) return;
            // ICU writes some oblique forms as the nominative (Russian 40th:
            // "сороковой" in the locative): the text, not the rule set, says
            // which ending the digits take.
            std::string suffix_set = c.rule_set;
            size_t cut = suffix_set.rfind('-');
            if (suffix_set.rfind("%spellout-ordinal-", 0) == 0 && cut > std::strlen("%spellout-ordinal-")) {
                for (std::string nominative : {suffix_set.substr(0, cut), std::string("%spellout-ordinal-masculine")})
                    if (nominative != c.rule_set && c.text == sp.spell(v, nominative.c_str())) {
                        suffix_set = nominative;
                        break;
                    }
            }
            c.expected += ordinal_suffix(code, suffix_set, v);
        }
        if (k == Kind::Year) c.expected += year_suffix(code, c.text, sp.spell(v, nullptr));
        if (!c.text.empty()) out.push_back(std::move(c));
    };
    for (int64_t v = 0; v <= 9999; v++) add(v, Kind::Cardinal, nullptr);
    for (int64_t v : sample_values(samples, 999999999)) add(v, Kind::Cardinal, nullptr);
    for (const char *rs : lang.ordinal_rule_sets)
        for (int64_t v = 1; v <= 1000; v++) add(v, Kind::Ordinal, rs);
    for (const char *rs : lang.cardinal_rule_sets)
        for (int64_t v = 0; v <= 2999; v++) add(v, Kind::Cardinal, rs);
    for (int64_t v = 1000; v <= 2099; v++) add(v, Kind::Year, kYearRuleSet);
    return out;
}

}  // namespace numex_icu
