// Corrupted transliteration table files: the shipped table (see corrupt_files.h).
// The file is about 20 MB and every case that gets far reads most of it (a
// full load is about 10 ms, several times that in the sanitizer build), so
// the plans are sparse after the first 4 KiB.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "corrupt_files.h"
#include "data_paths.h"
#include "translit_table.h"
#include "transliterate.h"
#include "unicode_scripts.h"

namespace {

using namespace corrupt;

const char *const kNames[] = {"latin-ascii", "greek-latin", "cyrillic-latin", "han-latin",
                              "hangul-latin", "arabic-latin", "any-accents", "no-such-one"};
const char *const kTexts[] = {
    "Stra\xC3\x9F" "e 12, M\xC3\xBCnchen",
    "\xCE\x9F\xCE\xB4\xCF\x8C\xCF\x82 \xCE\x95\xCF\x81\xCE\xBC\xCE\xBF\xCF\x8D 4",
    "\xD1\x83\xD0\xBB\xD0\xB8\xD1\x86\xD0\xB0 \xD0\x9B\xD0\xB5\xD0\xBD\xD0\xB8\xD0\xBD\xD0\xB0",
    "\xE6\x9D\xB1\xE4\xBA\xAC\xE9\x83\xBD",
    "\xEC\x84\x9C\xEC\x9A\xB8",
    "\xD8\xB4\xD8\xA7\xD8\xB1\xD8\xB9",
    "",
    "\xC3(",
};

void use_transliteration() {
    for (const char *name : kNames) {
        for (const char *text : kTexts) {
            char *out = transliterate(const_cast<char *>(name), const_cast<char *>(text), strlen(text));
            if (out != nullptr) {
                EXPECT_LE(strlen(out), size_t{1} << 20);
            }
            free(out);
        }
    }
    transliteration_table_t *table = get_transliteration_table();
    ASSERT_NE(table, nullptr);
    // Every registered name must be usable, and the script index must point
    // inside the name list.
    size_t names = cstring_array_num_strings(table->transliterator_names);
    for (size_t i = 0; i < names && i < 64; i++) {
        const char *name = cstring_array_get_string(table->transliterator_names, static_cast<uint32_t>(i));
        if (name == nullptr) continue;
        char *out = transliterate(const_cast<char *>(name), const_cast<char *>(kTexts[0]), strlen(kTexts[0]));
        free(out);
    }
    for (int s = 0; s < NUM_SCRIPTS; s += 7) {
        transliterator_index_t idx =
            get_transliterator_index_for_script_language(static_cast<script_t>(s), const_cast<char *>(""));
        if (idx.num_transliterators > 0) {
            EXPECT_LE(idx.transliterator_index + idx.num_transliterators, names);
        }
    }
}

TEST(CorruptFiles, TransliterationTable) {
    std::string path = shipped_transliteration_table();
    Bytes original = read_file(path);
    if (original.empty()) GTEST_SKIP() << "no " << path;
    Plan plan;
    plan.tail_cuts = 24;
    plan.head_flips = 96;
    plan.spread_flips = 48;
    if (kSanitized) {
        plan.tail_cuts = 8;
        plan.head_flips = 16;
        plan.spread_flips = 16;
    }
    transliteration_module_teardown();
    Stats stats;
    {
        QuietStderr quiet;
        stats = for_each_corruption(original, plan, [](FILE *in) {
            if (!transliteration_table_read(in)) {
                EXPECT_EQ(get_transliteration_table(), nullptr);
                return false;
            }
            use_transliteration();
            transliteration_module_teardown();
            return true;
        });
    }
    printf("transliteration table: %zu bytes, %ld cases, %ld loaded\n", original.size(), stats.cases,
           stats.loaded);
    EXPECT_GT(stats.loaded, 0);
}

// Damage that the field-by-field reads alone do not notice: the shipped table
// with it loaded (and "latin-ascii" then changed nothing) until the reader
// checked that the file ends where the table ends.
TEST(CorruptFiles, TransliterationTableCountsMustAgree) {
    std::string path = shipped_transliteration_table();
    Bytes original = read_file(path);
    if (original.empty()) GTEST_SKIP() << "no " << path;
    transliteration_module_teardown();
    ASSERT_TRUE(transliteration_module_setup(const_cast<char *>(path.c_str())));
    // The set list follows the trie: signature, count, then per set its ranges.
    const auto &sets = norvane::translit::storage_of(get_transliteration_table())->sets;
    size_t set_list = sets.count == 0 ? 0 : 8 + 4 * sets.count + 8 * sets.num_ranges;
    TrieFields fields = trie_fields(original, get_transliteration_table()->trie, set_list);
    transliteration_module_teardown();
    for (const Damage &d : count_damages()) {
        Bytes bytes = original;
        d.apply(bytes, fields);
        FILE *f = bytes_stream(bytes);
        ASSERT_NE(f, nullptr);
        {
            QuietStderr quiet;
            EXPECT_FALSE(transliteration_table_read(f)) << d.what;
        }
        fclose(f);
        EXPECT_EQ(get_transliteration_table(), nullptr) << d.what;
        transliteration_module_teardown();
    }
}

}  // namespace
