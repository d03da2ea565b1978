// The shipped table both ways: every transliterator of transliteration.dat on
// a sample of real place names (and a few malformed texts), with the
// accelerators on and off, must give the same output. Heavy: labelled so the
// sanitizer and memcheck runs skip it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "data_paths.h"
#include "translit_accelerators.h"
#include "transliterate.h"
#include "utf8_encode.h"

namespace {

using norvane::translit::set_accelerators;

std::string run_with(bool accelerators, const char *name, const std::string &text) {
    norvane::translit::Accelerators on;
    on.start_tables = on.normalization_tables = on.hangul_normalization = on.copy_maps = on.pair_starts =
        on.jamo_groups = on.normalization_quick_checks = on.pair_outcomes = accelerators;
    on.word_break_starts = on.idle_runs = on.key_ends = on.set_contexts = accelerators;
    on.pair_groups = accelerators;
    on.fused_steps = accelerators;
    on.bmp_text_verdicts = on.fused_filter_checks = accelerators;
    set_accelerators(on);
    char *out = transliterate(const_cast<char *>(name), const_cast<char *>(text.data()), text.size());
    set_accelerators({});
    if (out == nullptr) return "<NULL>";
    std::string s(out);
    free(out);
    return s;
}

TEST(DataDifferential, EveryTransliteratorOnRealNames) {
    std::string table = shipped_transliteration_table();
    std::ifstream in(std::string(NORVANE_BINARY_DIR) + "/data/place_names/place_names.tsv");
    if (!in) GTEST_SKIP() << "no place names in this build";
    transliteration_module_teardown();
    if (!transliteration_module_setup(const_cast<char *>(table.c_str()))) GTEST_SKIP() << "no " << table;

    // Every 150th name: each script of the file is sampled.
    std::vector<std::string> names;
    std::string line;
    for (size_t n = 0; std::getline(in, line); n++) {
        if (n % 150 != 0) continue;
        names.push_back(line.substr(line.rfind('\t') + 1));
    }
    for (const char *bad : {"Stra\xC3\x9F" "e \xFF", "\xD0\xBC\xD0", "\xE4\xB8\xAD\xED\xA0\x80"}) names.push_back(bad);
    ASSERT_GT(names.size(), 1000u);

    transliteration_table_t *t = get_transliteration_table();
    const size_t count = cstring_array_num_strings(t->transliterator_names);
    ASSERT_GT(count, 100u);
    size_t differences = 0;
    for (size_t i = 0; i < count; i++) {
        const char *name = cstring_array_get_string(t->transliterator_names, static_cast<uint32_t>(i));
        for (size_t k = 0; k < names.size(); k++) {
            // Either order first, so the caches are filled by both kinds of call.
            bool first = (i + k) % 2 == 0;
            std::string a = run_with(first, name, names[k]);
            std::string b = run_with(!first, name, names[k]);
            if (a != b && ++differences <= 10) {
                ADD_FAILURE() << name << " on \"" << names[k] << "\": " << (first ? a : b) << " with, "
                              << (first ? b : a) << " without the accelerators";
            }
        }
    }
    EXPECT_EQ(differences, 0u);
    transliteration_module_teardown();
}

// The kana transliterators and other filtered ones with only the idle runs,
// then only the key ends switched, on every katakana name and on random kana, kanji, halfwidth forms,
// voicing marks, Latin, marks and malformed bytes (names are nearly all idle
// in the filters' steps; these are not).
TEST(DataDifferential, KanaAcceleratorsOnNamesAndRandomText) {
    std::string table = shipped_transliteration_table();
    std::ifstream in(std::string(NORVANE_BINARY_DIR) + "/data/place_names/place_names.tsv");
    if (!in) GTEST_SKIP() << "no place names in this build";
    transliteration_module_teardown();
    if (!transliteration_module_setup(const_cast<char *>(table.c_str()))) GTEST_SKIP() << "no " << table;
    std::vector<std::string> texts;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("Kana\t", 0) == 0) texts.push_back(line.substr(line.rfind('\t') + 1));
    }
    ASSERT_GT(texts.size(), 1000u);
    const std::vector<std::string> pieces = {"\xE3\x83\xBC" /* U+30FC */, "\xE3\x82\x99" /* U+3099 */,
                                             "\xEF\xBD\xB6" /* U+FF76 */, "\xEF\xBE\x9E" /* U+FF9E */,
                                             "\xE5\xB7\x9E" /* U+5DDE */, "\xE3\x83\xBB" /* U+30FB */,
                                             "a", "o", " ", "\xC3\xA9", "\xCC\x81", "\xF0\x9F\x98\x80", "\xFF", "\xE3\x82"};
    std::mt19937 rng(321);
    for (int t = 0; t < 3000; t++) {
        std::string text;
        for (size_t k = 0, n = rng() % 10; k < n; k++) {
            const unsigned kind = rng() % 4;
            if (kind == 0) text += utf8_encode(0x30A1 + rng() % 0x5A);       // katakana
            else if (kind == 1) text += utf8_encode(0x3041 + rng() % 0x56);  // hiragana
            else text += pieces[rng() % pieces.size()];
        }
        texts.push_back(text);
    }
    size_t differences = 0;
    using Flag = bool norvane::translit::Accelerators::*;
    const std::pair<Flag, const char *> flags[] = {{&norvane::translit::Accelerators::idle_runs, "idle runs"},
                                                   {&norvane::translit::Accelerators::key_ends, "key ends"}};
    for (const auto &[flag, flag_name] : flags) {
        for (const char *name : {"katakana-latin", "katakana-latin-bgn", "thai-latin", "hangul-latin", "cyrillic-latin"}) {
            for (size_t k = 0; k < texts.size(); k++) {
                const bool first = k % 2 == 0;
                norvane::translit::Accelerators on;
                on.*flag = first;
                set_accelerators(on);
                char *a = transliterate(const_cast<char *>(name), const_cast<char *>(texts[k].data()), texts[k].size());
                on.*flag = !first;
                set_accelerators(on);
                char *b = transliterate(const_cast<char *>(name), const_cast<char *>(texts[k].data()), texts[k].size());
                set_accelerators({});
                const std::string sa = a != nullptr ? a : "<NULL>", sb = b != nullptr ? b : "<NULL>";
                free(a);
                free(b);
                if (sa != sb && ++differences <= 10) {
                    ADD_FAILURE() << name << " on \"" << texts[k] << "\": " << (first ? sa : sb) << " with, "
                                  << (first ? sb : sa) << " without the " << flag_name;
                }
            }
        }
    }
    EXPECT_EQ(differences, 0u);
    transliteration_module_teardown();
}

// Han-Latin's spacing (set elements before wide keys) with its kept plans on
// and off, the other accelerators on: every Han name, and random texts of their
// characters among letters, marks, kana and punctuation.
TEST(DataDifferential, HanSpacingWithAndWithoutThePlans) {
    std::string table = shipped_transliteration_table();
    std::ifstream in(std::string(NORVANE_BINARY_DIR) + "/data/place_names/place_names.tsv");
    if (!in) GTEST_SKIP() << "no place names in this build";
    transliteration_module_teardown();
    if (!transliteration_module_setup(const_cast<char *>(table.c_str()))) GTEST_SKIP() << "no " << table;

    std::vector<std::string> texts;
    std::vector<std::string> chars = {"a", "Z", " ", ".", "(", "\xC3\xA9", "\xCC\x81", "\xE3\x80\x81",
                                      "\xE3\x80\x82", "\xEF\xBD\xA1", "\xEF\xBC\x88", "\xE3\x83\xBB",
                                      "\xE3\x82\xA2", "\xE3\x83\xBC", "\xEF\xBC\xA1", "\xF0\xA3\xB4\x93", "\xFF"};
    for (std::string line; std::getline(in, line);) {
        if (line.compare(0, 5, "Hani\t") != 0) continue;
        texts.push_back(line.substr(line.rfind('\t') + 1));
        // Some of the names' ideographs join the random texts' alphabet.
        if (texts.size() % 40 == 0 && texts.back().size() >= 3) chars.push_back(texts.back().substr(0, 3));
    }
    ASSERT_GT(texts.size(), 1000u);
    std::mt19937 rng(21);
    for (int t = 0; t < 3000; t++) {
        std::string text;
        for (size_t k = 0, n = 1 + rng() % 10; k < n; k++) text += chars[rng() % chars.size()];
        texts.push_back(text);
    }
    size_t differences = 0;
    for (size_t k = 0; k < texts.size(); k++) {
        bool first = k % 2 == 0;
        std::string a[2];
        for (int pass = 0; pass < 2; pass++) {
            norvane::translit::Accelerators on;
            on.set_contexts = pass == 0 ? first : !first;
            set_accelerators(on);
            char *out = transliterate(const_cast<char *>("han-latin"), const_cast<char *>(texts[k].data()),
                                      texts[k].size());
            a[pass] = out != nullptr ? out : "<NULL>";
            free(out);
        }
        set_accelerators({});
        if (a[0] != a[1] && ++differences <= 10) {
            ADD_FAILURE() << "han-latin on \"" << texts[k] << "\": " << (first ? a[0] : a[1]) << " with, "
                          << (first ? a[1] : a[0]) << " without the plans";
        }
    }
    EXPECT_EQ(differences, 0u);
    transliteration_module_teardown();
}

}  // namespace
