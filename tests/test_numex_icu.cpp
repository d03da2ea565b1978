// Cross-check of the shipped numex table against ICU: every string ICU's
// spell-out rules write for a language (cardinals 0-9999, a fixed sample up to
// 999,999,999, ordinals 1-1000 in each ordinal rule set) must be recognised as
// one number over the whole string, with ICU's value, and rendered as digits
// with the language's ordinal suffix. Prints a per-language table and writes it
// to build/numex-coverage.md.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "numex.h"
#include "test_numex_icu_cases.h"

namespace {

// Every rule set of every language, in every form, as ICU writes it.
constexpr double kTarget = 99.5;
constexpr size_t kFailuresShown = 3;

// Where the data is known to fall short of the target, with why; the floor
// keeps these from getting worse unnoticed.
struct Shortfall {
    const char *lang;
    const char *rule_set;
    double floor;
};
const Shortfall kShortfalls[] = {
    {"", "", 0.0},  // none today
};

double target_for(const char *lang, const std::string &rule_set) {
    for (const Shortfall &s : kShortfalls) {
        if (std::string(s.lang) == lang && rule_set == s.rule_set) return s.floor;
    }
    return kTarget;
}

struct Tally {
    size_t total = 0;
    size_t good = 0;
    double percent() const { return total ? 100.0 * static_cast<double>(good) / static_cast<double>(total) : 0.0; }
    void add(bool ok) {
        total++;
        good += ok ? 1 : 0;
    }
};

std::string describe(const numex_result_array *r) {
    if (r == nullptr) return "nothing";
    std::ostringstream s;
    for (size_t i = 0; i < r->n; i++) {
        const numex_result_t &x = r->a[i];
        s << (i ? ", " : "") << x.value << (x.is_ordinal ? " ord" : "") << " @" << x.start << "+" << x.len;
    }
    return s.str();
}

std::string rendering(const std::string &text, const char *lang) {
    char *out = replace_numeric_expressions(const_cast<char *>(text.c_str()), const_cast<char *>(lang));
    std::string got = out ? out : "(null)";
    free(out);
    return got;
}

// Empty when the case passes, else what went wrong. A cardinal or ordinal must
// be one number over the whole string; a year may be read as adjacent numbers
// ("nineteen eighty-five" as 19 and 85) as long as it renders as its digits.
std::string check(const numex_icu::Case &c, const std::string &text, const char *lang) {
    if (c.kind != numex_icu::Kind::Year) {
        numex_result_array *r = convert_numeric_expressions(const_cast<char *>(text.c_str()), const_cast<char *>(lang));
        bool ok = r != nullptr && r->n == 1 && r->a[0].start == 0 && r->a[0].len == text.size() &&
                  r->a[0].value == c.value && r->a[0].is_ordinal == (c.kind == numex_icu::Kind::Ordinal);
        std::string why;
        if (!ok) why = describe(r);
        if (r) numex_result_array_destroy(r);
        if (!ok) return why;
    }
    std::string got = rendering(text, lang);
    if (got != c.expected) return "renders \"" + got + "\"";
    return {};
}

enum Form { kPlain, kWritten, kUpper, kTitle, kForms };
const char *const kFormNames[kForms] = {"soft hyphens removed", "as ICU writes", "upper case", "title case"};

std::string form_of(const numex_icu::Case &c, Form f, const char *lang) {
    if (f == kPlain) return c.text;
    icu::UnicodeString u = c.written;
    if (f == kUpper) u.toUpper(icu::Locale(lang));
    if (f == kTitle) u.toTitle(nullptr, icu::Locale(lang));
    std::string out;
    u.toUTF8String(out);
    return out;
}

std::string cell(const Tally &t) {
    if (t.total == 0) return "not checked";
    char line[64];
    std::snprintf(line, sizeof line, "%.2f%% of %zu", t.percent(), t.total);
    return line;
}

class NumexIcu : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        ASSERT_TRUE(numex_module_setup(const_cast<char *>(NORVANE_BINARY_DIR "/data/numex/numex.dat")));
    }
    static void TearDownTestSuite() { numex_module_teardown(); }
};

TEST_F(NumexIcu, SpelledOutNumbersMeetTheTargets) {
    std::ostringstream table;
    table << "| language | cardinals | ordinals | years | as ICU writes | upper case | title case | first failures |\n"
             "|---|---|---|---|---|---|---|---|\n";
    for (const numex_icu::Language &lang : numex_icu::languages()) {
        std::vector<numex_icu::Case> cases = numex_icu::cases_for(lang);
        ASSERT_FALSE(cases.empty()) << "ICU has no spell-out rules for " << lang.code;
        Tally by_kind[3];
        Tally by_form[kForms];
        // Per rule set and form, for the targets.
        std::map<std::pair<std::string, int>, Tally> by_set;
        std::map<std::pair<std::string, int>, std::string> first_failure;
        std::vector<std::string> failures;
        for (const numex_icu::Case &c : cases) {
            for (int f = kPlain; f < kForms; f++) {
                std::string text = form_of(c, static_cast<Form>(f), lang.code);
                std::string why = check(c, text, lang.code);
                bool ok = why.empty();
                if (f == kPlain) by_kind[static_cast<int>(c.kind)].add(ok);
                else by_form[f].add(ok);
                std::pair<std::string, int> key{c.rule_set.empty() ? "%spellout-numbering" : c.rule_set, f};
                by_set[key].add(ok);
                if (!ok && first_failure[key].empty()) first_failure[key] = "\"" + text + "\": " + why;
                if (!ok && failures.size() < kFailuresShown) {
                    failures.push_back("\"" + text + "\" (" + c.expected + (c.rule_set.empty() ? "" : ", " + c.rule_set) +
                                       (f == kPlain ? "" : std::string(", ") + kFormNames[f]) + "): " + why);
                }
            }
        }
        table << "| " << lang.code << " | " << cell(by_kind[0]) << " | " << cell(by_kind[1]) << " | "
              << cell(by_kind[2]) << " | " << cell(by_form[kWritten]) << " | " << cell(by_form[kUpper]) << " | "
              << cell(by_form[kTitle]) << " | ";
        for (size_t i = 0; i < failures.size(); i++) table << (i ? "; " : "") << failures[i];
        table << " |\n";
        for (const auto &[key, t] : by_set) {
            EXPECT_GE(t.percent(), target_for(lang.code, key.first))
                << lang.code << " " << key.first << ", " << kFormNames[key.second] << "; first failure "
                << first_failure[key];
        }
    }
    std::printf("%s", table.str().c_str());
    std::ofstream(NORVANE_BINARY_DIR "/numex-coverage.md") << table.str();
}

std::string roman(int n) {
    static const std::pair<int, const char *> parts[] = {
        {1000, "M"}, {900, "CM"}, {500, "D"}, {400, "CD"}, {100, "C"}, {90, "XC"}, {50, "L"},
        {40, "XL"},  {10, "X"},   {9, "IX"},  {5, "V"},    {4, "IV"},  {1, "I"}};
    std::string s;
    for (auto [v, p] : parts)
        for (; n >= v; n -= v) s += p;
    return s;
}

TEST_F(NumexIcu, RomanNumeralsOneToThreeThousandNineHundredNinetyNine) {
    size_t bad = 0;
    for (int n = 1; n <= 3999; n++) {
        std::string upper = roman(n), lower = upper;
        for (char &ch : lower) ch = static_cast<char>(ch - 'A' + 'a');
        for (std::string *s : {&upper, &lower}) {
            bool valid = is_valid_roman_numeral(s->data(), s->size());
            numex_result_array *r = convert_numeric_expressions(s->data(), const_cast<char *>("la"));
            bool value_ok = r != nullptr && r->n == 1 && r->a[0].value == n;
            if (r) numex_result_array_destroy(r);
            if (!valid || !value_ok) {
                if (++bad <= 5) ADD_FAILURE() << *s << " (" << n << ") valid=" << valid;
            }
        }
    }
    EXPECT_EQ(bad, 0u);
}

TEST_F(NumexIcu, MalformedRomanNumeralsAreNotValid) {
    for (const char *s : {"IIX", "MCMM", "IM", "VV", "XXXX", "IIII", "VX", "LL", "MMMM", "XCX", "xm"}) {
        std::string t = s;
        EXPECT_FALSE(is_valid_roman_numeral(t.data(), t.size())) << s;
    }
}

}  // namespace
