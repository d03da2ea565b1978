// The split jamo passes' fast path against the steps it stands in for, on the
// shipped table: hangul-latin with the fast path on and off over the Hangul
// place names, every syllable, random words of syllables (the vowel-only ones
// that chain separators among them), random conjoining jamo in any order,
// mixed text and malformed bytes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "data_paths.h"
#include "translit_accelerators.h"
#include "transliterate.h"

namespace {

using norvane::translit::Accelerators;
using norvane::translit::set_accelerators;

std::string utf8(char32_t c) {
    std::string s;
    if (c < 0x80) {
        s += static_cast<char>(c);
    } else if (c < 0x800) {
        s += static_cast<char>(0xC0 | (c >> 6));
        s += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        s += static_cast<char>(0xE0 | (c >> 12));
        s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (c & 0x3F));
    }
    return s;
}

std::string run(bool fast, const char *name, const std::string &text) {
    Accelerators on;
    on.jamo_groups = fast;
    set_accelerators(on);
    char *out = transliterate(const_cast<char *>(name), const_cast<char *>(text.data()), text.size());
    set_accelerators({});
    if (out == nullptr) return "<NULL>";
    std::string s(out);
    free(out);
    return s;
}

class JamoGroup : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        transliteration_module_teardown();
        loaded_ = transliteration_module_setup(const_cast<char *>(shipped_transliteration_table().c_str()));
    }
    static void TearDownTestSuite() { transliteration_module_teardown(); }
    void SetUp() override {
        if (!loaded_) GTEST_SKIP() << "no shipped transliteration table";
    }

    // Both ways, the fast path first on even texts so that it also meets
    // remembered separators the other order learnt.
    void expect_same(const char *name, const std::vector<std::string> &texts) {
        size_t differences = 0;
        for (size_t i = 0; i < texts.size(); i++) {
            const bool first = i % 2 == 0;
            std::string a = run(first, name, texts[i]);
            std::string b = run(!first, name, texts[i]);
            if (a != b && ++differences <= 10) {
                ADD_FAILURE() << name << " on \"" << texts[i] << "\": " << (first ? a : b) << " fast, "
                              << (first ? b : a) << " by the steps";
            }
        }
        EXPECT_EQ(differences, 0u) << "of " << texts.size();
    }

    static bool loaded_;
};

bool JamoGroup::loaded_ = false;

constexpr char32_t kSyllables = 0xAC00;
constexpr int kSyllableCount = 11172;

// A syllable with the silent initial and no final: its Latin is its vowel's.
char32_t vowel_only(std::mt19937 &rng) { return 0xC544 + static_cast<char32_t>(rng() % 21) * 28; }

TEST_F(JamoGroup, RealHangulNames) {
    std::ifstream in(std::string(NORVANE_BINARY_DIR) + "/data/place_names/place_names.tsv");
    if (!in) GTEST_SKIP() << "no place names in this build";
    std::vector<std::string> names;
    std::string line;
    while (std::getline(in, line)) {
        std::string name = line.substr(line.rfind('\t') + 1);
        // Hangul syllables are U+AC00-U+D7A3: lead bytes EA-ED.
        for (unsigned char c : name) {
            if (c >= 0xEA && c <= 0xED) {
                names.push_back(name);
                break;
            }
        }
    }
    ASSERT_GT(names.size(), 4000u);
    expect_same("hangul-latin", names);
}

TEST_F(JamoGroup, EverySyllableAloneAndAfterEachVowelOnlyOne) {
    std::vector<std::string> texts;
    for (int i = 0; i < kSyllableCount; i++) texts.push_back(utf8(kSyllables + i));
    // Each syllable after the vowel-only ones: the separators that depend on
    // the letters before them.
    for (int i = 0; i < kSyllableCount; i += 7) texts.push_back(utf8(0xC544 + (i % 21) * 28) + utf8(kSyllables + i));
    expect_same("hangul-latin", texts);
}

TEST_F(JamoGroup, RandomWordsOfSyllables) {
    std::mt19937 rng(2026);
    std::vector<std::string> texts;
    for (int i = 0; i < 8000; i++) {
        std::string t;
        // Half of the texts mostly vowel-only, where separators chain.
        const bool vowels = i % 2 == 1;
        const int words = 1 + static_cast<int>(rng() % 3);
        for (int w = 0; w < words; w++) {
            if (w > 0) t += rng() % 8 == 0 ? "  " : " ";
            const int n = 1 + static_cast<int>(rng() % 8);
            for (int k = 0; k < n; k++) {
                const bool v = rng() % 4 < (vowels ? 3u : 1u);
                t += utf8(v ? vowel_only(rng) : kSyllables + rng() % kSyllableCount);
            }
        }
        texts.push_back(t);
    }
    expect_same("hangul-latin", texts);
}

TEST_F(JamoGroup, RandomJamoMixedTextAndMalformedBytes) {
    std::mt19937 rng(11);
    // The jamo passes see decomposed text: give them jamo in any order, as
    // well as syllables written as jamo.
    auto jamo = [&]() -> char32_t {
        switch (rng() % 4) {
            case 0: return 0x1100 + rng() % 19;
            case 1: return 0x1161 + rng() % 21;
            case 2: return 0x11A8 + rng() % 27;
            default: return 0x110B;
        }
    };
    const std::vector<std::string> others = {" ", "-", "a", "7", "(", "\xC3\xA9", "\xE3\x84\xB1", "\xEF\x80\x80",
                                             "\xEF\x9F\xBF", "\xFF", "\xE1\x84", "\xED\xA0\x80", "\xF0\x9F\x98\x80",
                                             ",", "\xF3\xB0\x80\x80", "\xF4\x8F\xBF\xA8", "\t"};
    std::vector<std::string> jamo_texts, mixed;
    for (int i = 0; i < 6000; i++) {
        std::string t, m;
        const int n = 1 + static_cast<int>(rng() % 12);
        for (int k = 0; k < n; k++) {
            if (rng() % 3 == 0) {
                const char32_t s = kSyllables + rng() % kSyllableCount;
                const char32_t idx = s - kSyllables;
                t += utf8(0x1100 + idx / 588) + utf8(0x1161 + idx % 588 / 28);
                if (idx % 28 != 0) t += utf8(0x11A7 + idx % 28);
                m += utf8(s);
            } else {
                t += utf8(jamo());
                m += rng() % 5 == 0 ? others[rng() % others.size()] : utf8(kSyllables + rng() % kSyllableCount);
            }
            if (rng() % 6 == 0) t += " ";
        }
        jamo_texts.push_back(t);
        mixed.push_back(m);
    }
    expect_same("hangul-latin", jamo_texts);
    expect_same("hangul-latin", mixed);
}

}  // namespace
