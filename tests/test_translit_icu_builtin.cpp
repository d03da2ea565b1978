// The compiled transliterators against ICU's built-in ones, by ID (what users
// run: "Han-Latin", "Russian-Latin/BGN"), over the CLDR place-name corpus.
// ICU 72 ships CLDR 42's transforms and the table is compiled from CLDR 41's:
// a name on which ICU running the CLDR 41 rule text disagrees with its built-in
// transliterator differs by version alone and is counted apart.
// Prints a table and writes it to translit_icu_builtin.md in the build tree.
#include <gtest/gtest.h>
#include <unicode/translit.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/uscript.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "cldr_xml.h"
#include "compiler.h"
#include "icu_oracle.h"
#include "transliterate.h"

namespace {

struct Name {
    std::string language;
    std::string text;
};

// script code -> names of that script, with their language.
const std::map<std::string, std::vector<Name>>& corpus() {
    static const auto c = [] {
        std::map<std::string, std::vector<Name>> out;
        std::ifstream in(std::string(NORVANE_BINARY_DIR) + "/data/place_names/place_names.tsv");
        std::string line;
        while (std::getline(in, line)) {
            size_t a = line.find('\t'), b = line.find('\t', a + 1);
            if (a == std::string::npos || b == std::string::npos) continue;
            out[line.substr(0, a)].push_back({line.substr(a + 1, b - a - 1), line.substr(b + 1)});
        }
        return out;
    }();
    return c;
}

struct IndexEntry {
    std::string script, language, name;  // language "-": any
};

std::vector<IndexEntry> index_entries() {
    std::vector<IndexEntry> out;
    std::ifstream in(std::string(NORVANE_SOURCE_DIR) + "/data/translit/script_languages.tsv");
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream f(line);
        IndexEntry e;
        if (f >> e.script >> e.language >> e.name) out.push_back(e);
    }
    return out;
}

// ICU's ID for a table name: "russian-latin-bgn" -> "russian-latin/BGN" (IDs
// are looked up without regard to case).
std::string icu_id(const std::string& name) {
    for (const char* variant : {"-bgn", "-ungegn", "-alaloc"}) {
        size_t n = std::strlen(variant);
        if (name.size() > n && name.compare(name.size() - n, n, variant) == 0)
            return name.substr(0, name.size() - n) + "/" + (variant + 1);
    }
    return name;
}

using icu_oracle::builtin;
using icu_oracle::from_rule_text;
using icu_oracle::run_icu;

std::string run_ours(const std::string& name, const std::string& s) {
    char* r = transliterate(const_cast<char*>(name.c_str()), const_cast<char*>(s.c_str()), s.size());
    std::string out = r ? r : "(null)";
    std::free(r);
    return out;
}

// Does the text hold a letter of `script` (USCRIPT_INVALID_CODE: of any script
// but Latin, Common and Inherited)?
bool holds_letters_of(const std::string& s, UScriptCode script) {
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(s);
    for (int32_t i = 0; i < u.length(); i += U16_LENGTH(u.char32At(i))) {
        UChar32 c = u.char32At(i);
        if (!u_isalpha(c)) continue;
        UErrorCode st = U_ZERO_ERROR;
        UScriptCode sc = uscript_getScript(c, &st);
        if (script == USCRIPT_INVALID_CODE ? sc != USCRIPT_LATIN && sc != USCRIPT_COMMON && sc != USCRIPT_INHERITED
                                           : sc == script)
            return true;
    }
    return false;
}

UScriptCode script_code(const std::string& iso) {
    UScriptCode codes[4];
    UErrorCode st = U_ZERO_ERROR;
    int n = uscript_getCode(iso.c_str(), codes, 4, &st);
    return U_SUCCESS(st) && n > 0 ? codes[0] : USCRIPT_INVALID_CODE;
}

class TranslitIcuBuiltin : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        std::string path = std::string(NORVANE_BINARY_DIR) + "/data/transliteration/transliteration.dat";
        ASSERT_TRUE(transliteration_module_setup(path.data())) << path;
    }
    static void TearDownTestSuite() { transliteration_module_teardown(); }
};

// Entries held above the common target, at what they reach.
const std::map<std::string, double> kRaisedTarget = {
    {"latin-ascii", 99.99}, {"cyrillic-latin", 99.99}, {"han-latin", 99.95}, {"russian-latin-bgn", 99.95}};

double target_of(const std::string& name) {
    auto it = kRaisedTarget.find(name);
    return it == kRaisedTarget.end() ? 99.5 : it->second;
}

struct Tally {
    size_t names = 0, identical = 0, version = 0, ours_source = 0, icu_source = 0, rules_source = 0;
    std::vector<std::string> examples, version_examples;
    // icu: the built-in transliterator's output; rules: ICU on the CLDR 41 rule text.
    void add(const std::string& in, const std::string& ours, const std::string& icu, const std::string& rules,
             UScriptCode script) {
        names++;
        if (ours == icu) identical++;
        else if (rules != icu) {
            version++;
            if (version_examples.size() < 1) version_examples.push_back(in + " → " + ours + " / " + icu);
        } else if (examples.size() < 2) examples.push_back(in + " → " + ours + " / " + icu);
        ours_source += holds_letters_of(ours, script);
        icu_source += holds_letters_of(icu, script);
        rules_source += holds_letters_of(rules, script);
    }
    // Identical share of the names that do not differ by version alone.
    double pct() const {
        size_t rest = names - version;
        return rest ? 100.0 * static_cast<double>(identical) / static_cast<double>(rest) : 100.0;
    }
};

// Index entries not yet at 99.5% identical to ICU's built-in transliterator
// (not counting CLDR version differences): shown in the table, not enforced.
// The causes are in docs/transliteration-agreement.md.
const std::set<std::string> kBelowTarget = {};

// Every index entry (the transliterators --auto can choose) against ICU's
// built-in transliterator of the same ID, on the names of its script (of its
// language, for a language's entry). Output that keeps letters of the source
// script where ICU's does not shows a transform run backwards or left undone.
TEST_F(TranslitIcuBuiltin, IndexEntries) {
    std::ostringstream md;
    md << "| script | language | transliterator | ICU ID | names | by CLDR version | identical % of the rest | target | "
          "names keeping source letters (ours / ICU / CLDR 41 rules) | differing examples (ours / ICU) | "
          "a version difference |\n|---|---|---|---|---:|---:|---:|---|---:|---|---|\n";
    for (const auto& e : index_entries()) {
        auto it = corpus().find(e.script);
        if (it == corpus().end()) continue;
        std::string id = icu_id(e.name);
        auto icu_t = builtin(id);
        ASSERT_NE(icu_t, nullptr) << id;
        auto rules_t = from_rule_text(e.name);
        ASSERT_NE(rules_t, nullptr) << e.name;
        ASSERT_NE(get_transliterator(const_cast<char*>(e.name.c_str())), nullptr) << e.name;
        UScriptCode script = script_code(e.script);
        Tally t;
        for (const auto& n : it->second) {
            if (e.language != "-" && n.language != e.language) continue;
            t.add(n.text, run_ours(e.name, n.text), run_icu(*icu_t, n.text), run_icu(*rules_t, n.text), script);
        }
        if (t.names == 0) continue;
        char pct[32];
        std::snprintf(pct, sizeof pct, "%.2f", t.pct());
        md << "| " << e.script << " | " << e.language << " | " << e.name << " | " << id << " | " << t.names << " | "
           << t.version << " | " << pct << " | " << target_of(e.name) << (kBelowTarget.count(e.name) ? " (not met)" : "") << " | "
           << t.ours_source << " / " << t.icu_source << " / " << t.rules_source
           << " | ";
        for (size_t i = 0; i < t.examples.size(); ++i) md << (i ? "; " : "") << t.examples[i];
        md << " | " << (t.version_examples.empty() ? "" : t.version_examples[0]) << " |\n";
        if (!kBelowTarget.count(e.name)) {
            EXPECT_GE(t.pct(), target_of(e.name)) << e.name << " on " << e.script << "/" << e.language;
        }
        // Never more names left in the source script than ICU leaves (built in
        // or on the same CLDR version), beyond 1%.
        if (script != USCRIPT_LATIN) {
            EXPECT_LE(t.ours_source, std::max(t.icu_source, t.rules_source) + t.names / 100)
                << e.name << " on " << e.script << "/" << e.language;
        }
    }
    std::printf("%s", md.str().c_str());
    std::ofstream(std::string(NORVANE_BINARY_DIR) + "/translit_icu_builtin.md") << md.str();
}

// A language's entry never leaves more names with letters of its script than
// the script's default does for the same names (--auto --lang L against
// --auto: the runs of other scripts go the same way in both).
TEST_F(TranslitIcuBuiltin, LanguageEntryNoLessLatinThanDefault) {
    std::map<std::string, std::string> defaults;
    for (const auto& e : index_entries())
        if (e.language == "-") defaults[e.script] = e.name;
    for (const auto& e : index_entries()) {
        if (e.language == "-" || !defaults.count(e.script)) continue;
        auto it = corpus().find(e.script);
        if (it == corpus().end()) continue;
        size_t names = 0, with_lang = 0, without = 0;
        UScriptCode script = script_code(e.script);
        for (const auto& n : it->second) {
            if (n.language != e.language) continue;
            names++;
            with_lang += holds_letters_of(run_ours(e.name, n.text), script);
            without += holds_letters_of(run_ours(defaults[e.script], n.text), script);
        }
        std::printf("%s %s: %zu names, %zu keep the script's letters with %s, %zu with %s\n", e.script.c_str(), e.language.c_str(),
                    names, with_lang, e.name.c_str(), without, defaults[e.script].c_str());
        EXPECT_LE(with_lang, without) << e.script << "/" << e.language << ": " << e.name << " against "
                                      << defaults[e.script];
    }
}

// Scripts the corpus lacks: a few names each, so a transform compiled the wrong
// way round (Latin to the script under the script's X-Latin name) shows.
TEST_F(TranslitIcuBuiltin, DirectionOfTransformsWithoutCorpusNames) {
    struct Sample {
        const char* name;
        const char* script;
        std::vector<std::string> texts;
    };
    const Sample samples[] = {
        {"thaana-latin", "Thaa", {"ދިވެހިރާއްޖެ", "މާލެ", "އައްޑު"}},
        {"canadianaboriginal-latin", "Cans", {"ᐃᓄᒃᑎᑐᑦ", "ᓄᓇᕗᑦ", "ᐃᖃᓗᐃᑦ"}},
    };
    for (const auto& s : samples) {
        auto icu_t = builtin(icu_id(s.name));
        ASSERT_NE(icu_t, nullptr) << s.name;
        for (const auto& text : s.texts) {
            std::string ours = run_ours(s.name, text), icu = run_icu(*icu_t, text);
            UScriptCode script = script_code(s.script);
            EXPECT_TRUE(!holds_letters_of(ours, script) || holds_letters_of(icu, script))
                << s.name << ": " << text << " → " << ours << ", ICU " << icu;
            EXPECT_EQ(ours, icu) << s.name << ": " << text;
        }
    }
}

// Names at the text's edges and beside letters outside a transliterator's
// filter, each next to the same name inside a text.
TEST_F(TranslitIcuBuiltin, EdgesOfTheTextAndLettersOutsideTheFilter) {
    struct Sample {
        const char* name;
        const char* id;
        std::vector<std::string> texts;
    };
    const Sample samples[] = {
        {"russian-latin-bgn", "Russian-Latin/BGN", {"Европа", " Европа", "Хіросіма", "Міэ", "Нью-Ёрк", "Ёлки", "ЁЛКИ"}},
        // Spaces between syllables, and katakana and CJK punctuation kept as they are.
        {"han-latin", "Han-Latin", {"丁基拉耶", "・（）", "アジャリア自治共和国", "北京 Beijing", "１２３"}},
        {"greek-latin", "Greek-Latin", {"Καναδάς", "Καναδάς Καναδάς"}},
        {"ethiopic-latin-alaloc", "Ethiopic-Latin/ALALOC", {"ሀኖይ", "ሀኖይ ሀኖይ"}},
        {"ru-zh", "ru-zh", {"Јунаныстан"}},
    };
    for (const auto& s : samples) {
        auto icu_t = builtin(s.id);
        ASSERT_NE(icu_t, nullptr) << s.id;
        for (const auto& text : s.texts) EXPECT_EQ(run_ours(s.name, text), run_icu(*icu_t, text)) << s.name << ": " << text;
    }
}

}  // namespace
