// Every transliterator of the shipped table on real place names: none may
// write more than eight times its input. A rule set that takes its own
// revisit text again and again runs to the revisit budget and writes
// thousands of characters for a short word, which this bound catches.
// Heavy: labelled so the sanitizer and memcheck runs skip it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "data_paths.h"
#include "transliterate.h"

namespace {

// Protecting a filter writes an escape and a plane-15 character (eight
// bytes) for an ASCII one: the most a transliterator legitimately writes.
constexpr size_t kMaxGrowth = 8;

TEST(DataGrowth, NoTransliteratorWritesMoreThanEightTimesItsInput) {
    std::string table = shipped_transliteration_table();
    std::ifstream in(std::string(NORVANE_BINARY_DIR) + "/data/place_names/place_names.tsv");
    if (!in) GTEST_SKIP() << "no place names in this build";
    transliteration_module_teardown();
    if (!transliteration_module_setup(const_cast<char *>(table.c_str()))) GTEST_SKIP() << "no " << table;

    // Every 40th name samples each script; the words first found looping
    // (a vowel after a consonant, one at the start of the text) are added.
    std::vector<std::string> names = {"la", "Algeria", "uk", "UK", "v", "a"};
    std::string line;
    for (size_t n = 0; std::getline(in, line); n++) {
        if (n % 40 == 0) names.push_back(line.substr(line.rfind('\t') + 1));
    }
    ASSERT_GT(names.size(), 5000u);

    transliteration_table_t *t = get_transliteration_table();
    const size_t count = cstring_array_num_strings(t->transliterator_names);
    ASSERT_GT(count, 100u);
    size_t failures = 0;
    for (size_t i = 0; i < count; i++) {
        const char *name = cstring_array_get_string(t->transliterator_names, static_cast<uint32_t>(i));
        for (const std::string &text : names) {
            char *out = transliterate(const_cast<char *>(name), const_cast<char *>(text.data()), text.size());
            if (out == nullptr) continue;  // refused input is not growth
            size_t len = strlen(out);
            free(out);
            if (len > kMaxGrowth * text.size() && ++failures <= 10) {
                ADD_FAILURE() << name << " on \"" << text << "\": " << len << " bytes from " << text.size();
            }
        }
    }
    EXPECT_EQ(failures, 0u);
    transliteration_module_teardown();
}

}  // namespace
