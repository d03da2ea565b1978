// Agreement of the compiled CLDR transliterators with ICU running the same rule
// text (Transliterator::createFromRules) over the CLDR place-name corpus.
// Prints the table and writes it to translit_icu_agreement.md in the build tree.
#include <gtest/gtest.h>
#include <unicode/normalizer2.h>
#include <unicode/translit.h>
#include <unicode/uniset.h>
#include <unicode/unistr.h>
#include <unicode/uscript.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "cldr_xml.h"

#if __has_include("transliterate.h")
#include "transliterate.h"

namespace {

// One row of the comparison. The first three fields must describe the same transform: name picks
// our compiled table entry, while stem and backward pick the rule text and direction given to ICU.
struct Case {
    const char* name;   // transliterator in our table
    const char* stem;   // CLDR file stem
    bool backward;      // the file's backward direction
    const char* names;  // corpus script code, or a set a name must touch
    double target;      // minimum identical %, 0 = reported only
    bool enforced = true;  // false: the target is shown, not required (see docs/transliteration-agreement.md)
    // ICU gets the decomposed name, ours the name and its decomposed form: the
    // rules expect jamo and ICU's filter keeps syllables from being decomposed,
    // where ours decomposes them and romanizes them as ICU does the jamo.
    bool icu_nfd = false;
};

// The Korean row spells out its enforced value only because icu_nfd comes after it in the
// aggregate. Rows marked true in the third column run a Latin-to-script file in reverse.
const Case kCases[] = {
    {"latin-ascii", "Latin-ASCII", false, "Latn", 99.99},
    {"cyrillic-latin", "Cyrillic-Latin", false, "Cyrl", 99.5},
    {"russian-latin-bgn", "Russian-Latin-BGN", false, "Cyrl", 99.95},
    {"greek-latin", "Greek-Latin", false, "Grek", 99.5},
    {"armenian-latin", "Latin-Armenian", true, "Armn", 99.5},
    {"georgian-latin", "Georgian-Latin", false, "Geor", 99.5},
    {"hebrew-latin", "Hebrew-Latin", false, "Hebr", 99.5},
    {"hangul-latin", "Hangul-Latin", false, "Hang", 99.5},
    {"hiragana-latin", "Hiragana-Latin", false, "[:Hiragana:]", 99.5},
    {"katakana-latin", "Latin-Katakana", true, "Kana", 99.5},
    {"thai-latin", "Thai-Latin", false, "Thai", 99.5},
    {"arabic-latin", "Arabic-Latin", false, "Arab", 99.5},
    {"devanagari-latin", "Devanagari-Latin", false, "Deva", 99.5},
    {"bengali-latin", "Bengali-Latin", false, "Beng", 99.5},
    {"tamil-latin", "Tamil-Latin", false, "Taml", 99.5},
    {"telugu-latin", "Telugu-Latin", false, "Telu", 99.5},
    {"kannada-latin", "Kannada-Latin", false, "Knda", 99.5},
    {"malayalam-latin", "Malayalam-Latin", false, "Mlym", 99.5},
    {"gujarati-latin", "Gujarati-Latin", false, "Gujr", 99.5},
    {"gurmukhi-latin", "Gurmukhi-Latin", false, "Guru", 99.5},
    {"oriya-latin", "Oriya-Latin", false, "Orya", 99.5},
    {"han-latin", "Han-Latin", false, "Hani", 99.5},
    {"greek-latin-bgn", "Greek-Latin-BGN", false, "Grek", 99.5},
    {"ukrainian-latin-bgn", "Ukrainian-Latin-BGN", false, "Cyrl", 99.5},
    {"armenian-latin-bgn", "Armenian-Latin-BGN", false, "Armn", 99.5},
    {"georgian-latin-bgn", "Georgian-Latin-BGN", false, "Geor", 99.5},
    {"hebrew-latin-bgn", "Hebrew-Latin-BGN", false, "Hebr", 99.5},
    {"arabic-latin-bgn", "Arabic-Latin-BGN", false, "Arab", 99.5},
    {"korean-latin-bgn", "Korean-Latin-BGN", false, "Hang", 99.9, true, true},
    {"katakana-latin-bgn", "Katakana-Latin-BGN", false, "Kana", 99.5},
};

// Each accepted corpus line is stored twice, under its script code and in the flat list, so that a
// set pattern can search across scripts.
struct Corpus {
    std::map<std::string, std::vector<std::string>> by_script;
    std::vector<std::string> all;
};

// Loaded on first use and shared by the cases. A file that cannot be opened gives an empty corpus,
// which the test reports through its check for empty names.
const Corpus& corpus() {
    static const Corpus c = [] {
        Corpus out;
        std::ifstream in(std::string(NORVANE_BINARY_DIR) + "/data/place_names/place_names.tsv");
        std::string line;
        while (std::getline(in, line)) {
            // The first column is the script, the second is skipped and the rest of the line is
            // the name. For "Grek\tx\tAbc", a is 4 and b is 6, so the name starts at 7. Without a
            // first tab, a + 1 wraps to 0, that search finds nothing either and the line is
            // dropped.
            size_t a = line.find('\t'), b = line.find('\t', a + 1);
            if (a == std::string::npos || b == std::string::npos) continue;
            std::string name = line.substr(b + 1);
            out.by_script[line.substr(0, a)].push_back(name);
            out.all.push_back(name);
        }
        return out;
    }();
    return c;
}

// A leading '[' marks a UnicodeSet pattern; anything else is looked up as a script code. An
// unknown code gives an empty list.
std::vector<std::string> names_for(const char* sel) {
    if (sel[0] != '[') {
        auto it = corpus().by_script.find(sel);
        return it == corpus().by_script.end() ? std::vector<std::string>{} : it->second;
    }
    UErrorCode st = U_ZERO_ERROR;
    icu::UnicodeSet set(icu::UnicodeString::fromUTF8(sel), st);
    std::vector<std::string> out;
    // One matching character is enough, so mixed-script names are included.
    for (const auto& n : corpus().all)
        if (set.containsSome(icu::UnicodeString::fromUTF8(n))) out.push_back(n);
    return out;
}

// Parses each file once per stem and returns its first transform. The pointer stays valid because
// the static map does not move its values and a filled vector is not changed again. A failed read
// leaves the vector empty, so it returns null and the next call tries again.
const cldr_translit::TransformSource* find_source(const std::string& stem) {
    static std::map<std::string, std::vector<cldr_translit::TransformSource>> cache;
    auto& v = cache[stem];
    if (v.empty()) {
        std::string err;
        cldr_translit::read_transform_file(std::string(NORVANE_CLDR_TRANSFORMS) + "/" + stem + ".xml", v, err);
    }
    return v.empty() ? nullptr : &v[0];
}

struct Row {
    std::string name;
    size_t names = 0, identical = 0;
    double target = 0;
    bool enforced = true;
    std::vector<std::string> examples;
    // Guards the division when there are no names; 199 identical out of 200 gives 99.5.
    double pct() const { return names ? 100.0 * static_cast<double>(identical) / static_cast<double>(names) : 0; }
};

// Outlives the single test objects: each case appends its row, and the suite teardown prints them
// in that order.
std::vector<Row>& rows() {
    static std::vector<Row> r;
    return r;
}

class TranslitIcu : public ::testing::TestWithParam<Case> {
protected:
    static void SetUpTestSuite() {
        std::string path = std::string(NORVANE_BINARY_DIR) + "/data/transliteration/transliteration.dat";
        ASSERT_TRUE(transliteration_module_setup(path.data())) << path;
    }
    // Runs once after the last case of the suite. The table holds only the cases that reached the
    // end of their test, so a filtered run overwrites the report with fewer rows.
    static void TearDownTestSuite() {
        transliteration_module_teardown();
        std::ostringstream md;
        md << "| transliterator | names | identical % | target % | differing examples (ours / ICU) |\n";
        md << "|---|---:|---:|---:|---|\n";
        for (const auto& r : rows()) {
            char pct[32];
            std::snprintf(pct, sizeof pct, "%.2f", r.pct());
            md << "| " << r.name << " | " << r.names << " | " << pct << " | ";
            if (r.target > 0) md << r.target << (r.enforced ? "" : " (not met, not enforced)");
            else md << "-";
            md << " | ";
            for (size_t i = 0; i < r.examples.size(); ++i) md << (i ? "; " : "") << r.examples[i];
            md << " |\n";
        }
        std::printf("%s", md.str().c_str());
        std::ofstream(std::string(NORVANE_BINARY_DIR) + "/translit_icu_agreement.md") << md.str();
    }
};

TEST_P(TranslitIcu, AgreesWithIcu) {
    const Case& c = GetParam();
    const auto* src = find_source(c.stem);
    ASSERT_NE(src, nullptr) << c.stem;
    UErrorCode st = U_ZERO_ERROR;
    UParseError pe;
    // Both directions come from the same rule text; ICU picks the reverse rules itself when asked
    // for UTRANS_REVERSE.
    std::unique_ptr<icu::Transliterator> icu_t(icu::Transliterator::createFromRules(
        icu::UnicodeString::fromUTF8(c.name), icu::UnicodeString::fromUTF8(src->rules),
        c.backward ? UTRANS_REVERSE : UTRANS_FORWARD, pe, st));
    ASSERT_TRUE(U_SUCCESS(st)) << c.stem << ": " << u_errorName(st) << " at line " << pe.line;
    // Checked up front so that an absent table entry fails once by name instead of showing up as a
    // difference on every corpus name.
    ASSERT_NE(get_transliterator(const_cast<char*>(c.name)), nullptr) << c.name;
    std::vector<std::string> names = names_for(c.names);
    ASSERT_FALSE(names.empty()) << c.names;
    Row row;
    row.name = c.name;
    row.target = c.target;
    row.enforced = c.enforced;
    const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(st);
    ASSERT_TRUE(U_SUCCESS(st));
    // The result is a C buffer that the caller must free. Null becomes "(null)", so a failed call
    // counts as a difference and does not crash the string constructor.
    auto ours = [&c](const std::string& text) {
        char* r = transliterate(const_cast<char*>(c.name), const_cast<char*>(text.c_str()), text.size());
        std::string got = r ? r : "(null)";
        std::free(r);
        return got;
    };
    for (const auto& n : names) {
        icu::UnicodeString u = icu::UnicodeString::fromUTF8(n);
        std::string decomposed;
        // Only ICU's input is replaced here; the original name n still goes to our side first, and
        // the decomposed copy is kept for a second run.
        if (c.icu_nfd) {
            u = nfd->normalize(u, st);
            u.toUTF8String(decomposed);
        }
        icu_t->transliterate(u);
        std::string expected;
        u.toUTF8String(expected);
        std::string got = ours(n);
        // Both forms must agree for the name to count. If only the decomposed form differs, got is
        // overwritten with the labelled result, which makes the comparison below fail and shows
        // the cause in the example.
        if (c.icu_nfd && got == expected) {
            std::string from_jamo = ours(decomposed);
            if (from_jamo != expected) got = from_jamo + " (from the decomposed form)";
        }
        row.names++;
        if (got == expected) row.identical++;
        else if (row.examples.size() < 3) row.examples.push_back(n + " → " + got + " / " + expected);
    }
    // Stored before the threshold check, so a case below its target still appears in the report.
    rows().push_back(row);
    // The target is inclusive: with 99.5, 199 of 200 names pass and 198 of 200 fail.
    if (c.target > 0 && c.enforced) {
        EXPECT_GE(row.pct(), c.target) << c.name;
    }
}

// The script-language index names the transliterator of the mapping file.
TEST(TranslitIcuIndex, ScriptLanguagePairs) {
    // This test is outside the TranslitIcu fixture, so it has to set up and tear down the module
    // itself.
    std::string path = std::string(NORVANE_BINARY_DIR) + "/data/transliteration/transliteration.dat";
    ASSERT_TRUE(transliteration_module_setup(path.data()));
    struct Pair {
        script_t script;
        const char* language;
        const char* name;
    };
    const Pair pairs[] = {
        {SCRIPT_CYRILLIC, "ru", "russian-latin-bgn"},
        {SCRIPT_CYRILLIC, "", "cyrillic-latin"},
        {SCRIPT_LATIN, "", "latin-ascii"},
        {SCRIPT_GREEK, "el", "greek-latin-bgn"},
        {SCRIPT_HANGUL, "", "hangul-latin"},
    };
    transliteration_table_t* table = get_transliteration_table();
    ASSERT_NE(table, nullptr);
    for (const auto& p : pairs) {
        // The lookup returns a position and a count, not a name. The count must be exactly 1
        // before the position is resolved through the table's name array.
        transliterator_index_t i = get_transliterator_index_for_script_language(p.script, const_cast<char*>(p.language));
        ASSERT_EQ(i.num_transliterators, 1u) << p.name;
        const char* name = cstring_array_get_string(table->transliterator_names, static_cast<uint32_t>(i.transliterator_index));
        ASSERT_NE(name, nullptr);
        EXPECT_STREQ(name, p.name);
    }
    // An unlisted language gives zero entries even though Cyrillic has one for the empty language,
    // so the lookup itself does not fall back to the script's default.
    EXPECT_EQ(get_transliterator_index_for_script_language(SCRIPT_CYRILLIC, const_cast<char*>("xx")).num_transliterators, 0u);
    transliteration_module_teardown();
}

INSTANTIATE_TEST_SUITE_P(Cldr, TranslitIcu, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& i) {
                             // GoogleTest allows only letters, digits and underscores in parameter
                             // names, so "latin-ascii" becomes "latin_ascii".
                             std::string n = i.param.name;
                             for (char& ch : n)
                                 if (ch == '-') ch = '_';
                             return n;
                         });

}  // namespace
#else
// Keeps the suite visible as skipped in builds where the engine's header cannot be found.
TEST(TranslitIcu, NeedsTheEngine) { GTEST_SKIP() << "transliteration module not built"; }
#endif
