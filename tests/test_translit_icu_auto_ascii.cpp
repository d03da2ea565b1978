// transliterate_auto_ascii (what "norvane transliterate --auto --ascii" runs)
// against ICU's built-in "Any-Latin; Latin-ASCII" over every non-Latin CLDR
// place name, per script: the identical share and the share of ASCII-only
// output, ours beside ICU's. A name on which the script's transliterator in
// ICU differs between its built-in form (CLDR 42) and the CLDR 41 rule text
// the table is compiled from differs by version alone and is counted apart.
// Prints a table and writes it to translit_icu_auto_ascii.md in the build tree.
#include <gtest/gtest.h>
#include <unicode/translit.h>
#include <unicode/unistr.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cldr_xml.h"
#include "compiler.h"
#include "icu_oracle.h"
#include "transliterate.h"
#include "transliterate_auto.h"

namespace {

// script code -> names of that script.
std::map<std::string, std::vector<std::string>> corpus() {
    std::map<std::string, std::vector<std::string>> out;
    std::ifstream in(std::string(NORVANE_BINARY_DIR) + "/data/place_names/place_names.tsv");
    std::string line;
    while (std::getline(in, line)) {
        size_t a = line.find('\t'), b = line.find('\t', a + 1);
        if (a == std::string::npos || b == std::string::npos) continue;
        out[line.substr(0, a)].push_back(line.substr(b + 1));
    }
    return out;
}

// script code -> the script's default transliterator in the index.
std::map<std::string, std::string> script_defaults() {
    std::map<std::string, std::string> out;
    std::ifstream in(std::string(NORVANE_SOURCE_DIR) + "/data/translit/script_languages.tsv");
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream f(line);
        std::string script, language, name;
        if (f >> script >> language >> name && language == "-") out[script] = name;
    }
    return out;
}

using icu_oracle::builtin;
using icu_oracle::from_rule_text;
using icu_oracle::run_icu;

bool ascii_only(const std::string& s) {
    for (unsigned char c : s)
        if (c >= 0x80) return false;
    return true;
}

struct Tally {
    size_t names = 0, identical = 0, version = 0, ours_ascii = 0, icu_ascii = 0;
    std::string example;
    double pct() const {
        size_t rest = names - version;
        return rest ? 100.0 * static_cast<double>(identical) / static_cast<double>(rest) : 100.0;
    }
    double share(size_t n) const { return names ? 100.0 * static_cast<double>(n) / static_cast<double>(names) : 100.0; }
    void add(const Tally& o) {
        names += o.names;
        identical += o.identical;
        version += o.version;
        ours_ascii += o.ours_ascii;
        icu_ascii += o.icu_ascii;
    }
};

// Scripts below the identical-share target: shown, not enforced.
const std::set<std::string> kNotMet = {};
// Scripts with fewer ASCII-only names than ICU: shown, not enforced.
const std::set<std::string> kAsciiNotMet = {};
constexpr double kIdenticalTarget = 99.5;
constexpr double kOverallTarget = 98.0;

class TranslitIcuAutoAscii : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        std::string path = std::string(NORVANE_BINARY_DIR) + "/data/transliteration/transliteration.dat";
        ASSERT_TRUE(transliteration_module_setup(path.data())) << path;
    }
    static void TearDownTestSuite() { transliteration_module_teardown(); }
};

TEST_F(TranslitIcuAutoAscii, NonLatinNamesPerScript) {
    auto any_ascii = builtin("Any-Latin; Latin-ASCII");
    ASSERT_NE(any_ascii, nullptr);
    transliteration_auto_plan_t* plan = transliteration_auto_plan_new(nullptr);
    ASSERT_NE(plan, nullptr);
    const auto defaults = script_defaults();
    std::ostringstream md;
    md << "| script | names | differ by CLDR version | identical % (rest) | target | ASCII-only % ours | "
          "ASCII-only % ICU | ASCII-only target | a differing example (ours / ICU) |\n"
          "|---|---:|---:|---:|---|---:|---:|---|---|\n";
    Tally all, enforced;
    for (const auto& [script, names] : corpus()) {
        if (script == "Latn") continue;
        // The script's transliterator built in and on the CLDR 41 rule text,
        // to tell version differences apart.
        std::unique_ptr<icu::Transliterator> icu_default, rules_default;
        auto d = defaults.find(script);
        if (d != defaults.end()) {
            icu_default = builtin(d->second);
            rules_default = from_rule_text(d->second);
            ASSERT_NE(icu_default, nullptr) << d->second;
            ASSERT_NE(rules_default, nullptr) << d->second;
        }
        Tally t;
        for (const auto& n : names) {
            char* r = transliterate_auto_ascii(plan, n.data(), n.size());
            ASSERT_NE(r, nullptr) << n;
            std::string ours = r;
            std::free(r);
            std::string icu = run_icu(*any_ascii, n);
            t.names++;
            t.ours_ascii += ascii_only(ours);
            t.icu_ascii += ascii_only(icu);
            if (ours == icu) {
                t.identical++;
            } else if (icu_default && run_icu(*icu_default, n) != run_icu(*rules_default, n)) {
                t.version++;
            } else if (t.example.empty()) {
                t.example = n + " → " + ours + " / " + icu;
            }
        }
        bool met = !kNotMet.count(script), ascii_met = !kAsciiNotMet.count(script);
        char row[200];
        std::snprintf(row, sizeof row, "| %s | %zu | %zu | %.2f | %s | %.2f | %.2f | %s | ", script.c_str(), t.names,
                      t.version, t.pct(), met ? "99.5" : "99.5 (not met)", t.share(t.ours_ascii),
                      t.share(t.icu_ascii), ascii_met ? "ICU's" : "ICU's (not met)");
        md << row << t.example << " |\n";
        all.add(t);
        if (ascii_met) {
            EXPECT_GE(t.ours_ascii, t.icu_ascii) << script << ": fewer ASCII-only names than ICU";
        }
        if (!met) continue;
        enforced.add(t);
        EXPECT_GE(t.pct(), kIdenticalTarget) << script << ": " << t.example;
    }
    char row[200];
    std::snprintf(row, sizeof row, "| all | %zu | %zu | %.2f | %s | %.2f | %.2f | | |\n", all.names, all.version,
                  all.pct(), all.pct() >= kOverallTarget ? "98" : "98 (not met)", all.share(all.ours_ascii),
                  all.share(all.icu_ascii));
    md << row;
    std::snprintf(row, sizeof row, "| all but the not-met scripts | %zu | %zu | %.2f | 98 | %.2f | %.2f | | |\n",
                  enforced.names, enforced.version, enforced.pct(), enforced.share(enforced.ours_ascii),
                  enforced.share(enforced.icu_ascii));
    md << row;
    // The whole corpus holds the overall target once no script is below its own.
    EXPECT_GE(enforced.pct(), kOverallTarget);
    if (kNotMet.empty()) {
        EXPECT_GE(all.pct(), kOverallTarget);
    }
    transliteration_auto_plan_destroy(plan);
    std::printf("%s", md.str().c_str());
    std::ofstream(std::string(NORVANE_BINARY_DIR) + "/translit_icu_auto_ascii.md") << md.str();
}

// Where scripts meet inside a text: random mixes of names of several scripts
// with the Common characters between them (spaces, punctuation, digits, the
// prolonged-sound mark) must come out as ICU's.
TEST_F(TranslitIcuAutoAscii, MixedScriptTextsAsAnyLatin) {
    auto any_ascii = builtin("Any-Latin; Latin-ASCII");
    ASSERT_NE(any_ascii, nullptr);
    transliteration_auto_plan_t* plan = transliteration_auto_plan_new(nullptr);
    ASSERT_NE(plan, nullptr);
    const std::vector<std::string> pieces = {"ア", "イダホ", "ー", "州", "環礁", "東京", "Москва", "Αθήνα", "α", "Д",
                                             "тель", "서울", "ש", "ع", "ก", "क", "a", "Z", " ", "  ", "-", ",", ";",
                                             "(", ")", "・", "。", "1", "'", "ā"};
    std::mt19937 rng(17);
    size_t differ = 0;
    std::string example;
    for (int n = 0; n < 3000; n++) {
        std::string text;
        int len = std::uniform_int_distribution<int>(1, 6)(rng);
        for (int k = 0; k < len; k++) text += pieces[std::uniform_int_distribution<size_t>(0, pieces.size() - 1)(rng)];
        char* r = transliterate_auto_ascii(plan, text.data(), text.size());
        ASSERT_NE(r, nullptr) << text;
        std::string ours = r;
        std::free(r);
        std::string icu = run_icu(*any_ascii, text);
        if (ours != icu && differ++ == 0) example = text + " → " + ours + " / " + icu;
    }
    EXPECT_EQ(differ, 0u) << example;
    transliteration_auto_plan_destroy(plan);
}

}  // namespace
