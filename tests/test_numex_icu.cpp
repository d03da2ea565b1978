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

#include "numex.h"
#include "test_numex_icu_cases.h"

namespace {

constexpr double kCardinalTarget = 99.0;
constexpr double kOrdinalTarget = 97.0;
constexpr size_t kFailuresShown = 3;

struct Tally {
    size_t total = 0;
    size_t good = 0;
    std::vector<std::string> failures;
    double percent() const { return total ? 100.0 * static_cast<double>(good) / static_cast<double>(total) : 0.0; }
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

// Empty when the case passes, else what went wrong.
std::string check(const numex_icu::Case &c, const char *lang) {
    char *text = const_cast<char *>(c.text.c_str());
    numex_result_array *r = convert_numeric_expressions(text, const_cast<char *>(lang));
    bool ok = r != nullptr && r->n == 1 && r->a[0].start == 0 && r->a[0].len == c.text.size() &&
              r->a[0].value == c.value && r->a[0].is_ordinal == (c.kind == numex_icu::Kind::Ordinal);
    std::string why;
    if (!ok) why = describe(r);
    if (r) numex_result_array_destroy(r);
    if (!ok) return why;
    char *out = replace_numeric_expressions(text, const_cast<char *>(lang));
    std::string got = out ? out : "(null)";
    free(out);
    if (got != c.expected) return "renders \"" + got + "\"";
    return {};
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
    table << "| language | cardinals | ordinals | first failures |\n|---|---|---|---|\n";
    for (const numex_icu::Language &lang : numex_icu::languages()) {
        std::vector<numex_icu::Case> cases = numex_icu::cases_for(lang);
        ASSERT_FALSE(cases.empty()) << "ICU has no spell-out rules for " << lang.code;
        Tally card, ord;
        for (const numex_icu::Case &c : cases) {
            Tally &t = c.kind == numex_icu::Kind::Ordinal ? ord : card;
            t.total++;
            std::string why = check(c, lang.code);
            if (why.empty()) {
                t.good++;
            } else if (t.failures.size() < kFailuresShown) {
                t.failures.push_back("\"" + c.text + "\" (" + c.expected + (c.rule_set.empty() ? "" : ", " + c.rule_set) +
                                     "): " + why);
            }
        }
        char line[64];
        table << "| " << lang.code << " | ";
        std::snprintf(line, sizeof line, "%.2f%% of %zu", card.percent(), card.total);
        table << line << " | ";
        if (ord.total) {
            std::snprintf(line, sizeof line, "%.2f%% of %zu", ord.percent(), ord.total);
            table << line;
        } else {
            table << "not checked";
        }
        table << " | ";
        std::vector<std::string> shown = card.failures;
        shown.insert(shown.end(), ord.failures.begin(), ord.failures.end());
        for (size_t i = 0; i < shown.size(); i++) table << (i ? "; " : "") << shown[i];
        table << " |\n";
        EXPECT_GE(card.percent(), kCardinalTarget) << lang.code << " cardinals";
        if (ord.total) {
            EXPECT_GE(ord.percent(), kOrdinalTarget) << lang.code << " ordinals";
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
