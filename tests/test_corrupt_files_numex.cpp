// Corrupted numex table files: the shipped table (see corrupt_files.h).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "corrupt_files.h"
#include "data_paths.h"
#include "numex.h"

namespace {

using namespace corrupt;

// ---- numex table file ----------------------------------------------------------------

const char *const kNumexLanguages[] = {"en", "de", "fr", "es", "ru", "xx"};
// The inputs mix spelled-out numbers in several languages, Roman numerals and ordinal suffixes
// with two edge cases, the empty string and a text that ends right after a hyphen. Every text is
// tried under every language, so most pairs do not match.
const char *const kNumexTexts[] = {
    "thirty west twenty-sixth street", "one hundred and twenty first avenue",
    "einundzwanzigste stra\xC3\x9F" "e", "vingt-et-un rue", "calle cuarenta y dos",
    "\xD0\xB4\xD0\xB2\xD0\xB0\xD0\xB4\xD1\x86\xD0\xB0\xD1\x82\xD1\x8C \xD0\xBF\xD0\xB5\xD1\x80\xD0\xB2\xD1\x8B\xD0\xB9",
    "XIV rue 3rd 22nd 101st", "", "twenty-",
};

// Needs a loaded table. A damaged table that still loads may give wrong numbers, so only the
// bounds of the answers are checked, not their values.
void use_numex() {
    for (const char *lang : kNumexLanguages) {
        for (const char *text : kNumexTexts) {
            char *out = replace_numeric_expressions(const_cast<char *>(text), const_cast<char *>(lang));
            free(out);
            numex_result_array *results =
                convert_numeric_expressions(const_cast<char *>(text), const_cast<char *>(lang));
            if (results != nullptr) {
                for (size_t i = 0; i < results->n; i++) {
                    // Offsets are in bytes: for "twenty-" (7 bytes) a result starting at 0 may
                    // have a len of at most 7.
                    EXPECT_LE(results->a[i].start + results->a[i].len, strlen(text));
                }
            }
            numex_result_array_destroy(results);
            size_t len = strlen(text);
            EXPECT_LE(ordinal_suffix_len(const_cast<char *>(text), len, const_cast<char *>(lang)), len);
        }
    }
}

TEST(CorruptFiles, NumexTable) {
    std::string path = shipped_numex_table();
    Bytes original = read_file(path);
    if (original.empty()) GTEST_SKIP() << "no " << path;
    // A full load of this file takes about 9 ms (90 ms in the sanitizer
    // build): about 1100 full loads here, about 240 in the sanitizer build.
    Plan plan;
    plan.tail_cuts = 128;
    plan.head_flips = 512;
    plan.spread_flips = 480;
    if (kSanitized) {
        plan.tail_cuts = 48;
        plan.head_flips = 64;
        plan.spread_flips = 128;
    }
    // A table left loaded by an earlier test would break the check below that a failed read leaves
    // none.
    numex_module_teardown();
    Stats stats;
    {
        QuietStderr quiet;
        stats = for_each_corruption(original, plan, [](FILE *in) {
            if (!numex_table_read(in)) {
                EXPECT_EQ(get_numex_table(), nullptr);
                return false;
            }
            use_numex();
            // Unloads the accepted table so that the next case again starts with none.
            numex_module_teardown();
            return true;
        });
    }
    printf("numex table: %zu bytes, %ld cases, %ld loaded\n", original.size(), stats.cases, stats.loaded);
    // If no damaged file loaded, use_numex() never ran and the test covered only rejection.
    EXPECT_GT(stats.loaded, 0);
}

// As for the transliteration table: damage the field reads alone let through.
TEST(CorruptFiles, NumexTableCountsMustAgree) {
    std::string path = shipped_numex_table();
    Bytes original = read_file(path);
    if (original.empty()) GTEST_SKIP() << "no " << path;
    numex_module_teardown();
    ASSERT_TRUE(numex_module_setup(const_cast<char *>(path.c_str())));
    // The field positions come from the intact table's trie, so they must be taken before the
    // teardown.
    TrieFields fields = trie_fields(original, get_numex_table()->trie);
    numex_module_teardown();
    for (const Damage &d : count_damages()) {
        // Each damage gets a fresh copy, so damages never add up.
        Bytes bytes = original;
        d.apply(bytes, fields);
        FILE *f = bytes_stream(bytes);
        ASSERT_NE(f, nullptr);
        {
            QuietStderr quiet;
            EXPECT_FALSE(numex_table_read(f)) << d.what;
        }
        fclose(f);
        EXPECT_EQ(get_numex_table(), nullptr) << d.what;
        // The checks above do not stop the loop; this keeps a wrongly accepted table from reaching
        // the next damage.
        numex_module_teardown();
    }
}

}  // namespace
