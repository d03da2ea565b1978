// The shipped table both ways: every transliterator of transliteration.dat on
// a sample of real place names (and a few malformed texts), with the
// accelerators on and off, must give the same output. Heavy: labelled so the
// sanitizer and memcheck runs skip it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "data_paths.h"
#include "translit_accelerators.h"
#include "transliterate.h"

namespace {

using norvane::translit::set_accelerators;

std::string run_with(bool accelerators, const char *name, const std::string &text) {
    norvane::translit::Accelerators on;
    on.start_tables = on.normalization_tables = on.hangul_normalization = on.copy_maps = on.pair_starts =
        on.jamo_groups = on.normalization_quick_checks = on.pair_outcomes = accelerators;
    on.word_break_starts = on.bmp_text_verdicts = on.fused_filter_checks = accelerators;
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

}  // namespace
