// Corrupted trie blocks (see corrupt_files.h).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <iterator>

#include "corrupt_files.h"
#include "trie.h"
#include "trie_search.h"

namespace {

using namespace corrupt;

// ---- trie block -------------------------------------------------------------------

const char *const kTrieKeys[] = {
    "main", "main street", "street", "st", "saint", "avenue", "ave", "strasse",
    "stra\xC3\x9F" "e", "\xE6\x9D\xB1\xE4\xBA\xAC", "road", "rd", "boulevard", "blvd",
    "north", "n", "northeast", "ne", "\xD1\x83\xD0\xBB\xD0\xB8\xD1\x86\xD0\xB0",
};

// Everything a caller may do with a loaded trie; the results are not checked
// (a corrupted trie may map keys anywhere), only that nothing goes wrong.
void use_trie(trie_t *trie) {
    uint32_t value;
    for (const char *key : kTrieKeys) {
        trie_get_data(trie, key, &value);
        trie_get_prefix(trie, key);
        trie_search_prefixes(trie, key, strlen(key));
        trie_search_suffixes(trie, key, strlen(key));
    }
    const char *text = "12 main street northeast, \xD1\x83\xD0\xBB\xD0\xB8\xD1\x86\xD0\xB0 saint ave";
    phrase_array *phrases = trie_search(trie, text);
    if (phrases != nullptr) {
        for (size_t i = 0; i < phrases->n; i++) {
            EXPECT_LE(static_cast<size_t>(phrases->a[i].start) + phrases->a[i].len, strlen(text));
        }
    }
    phrase_array_destroy(phrases);
    token_array *tokens = token_array_new();
    size_t start = 0;
    for (size_t i = 0;; i++) {
        if (text[i] == ' ' || text[i] == '\0') {
            if (i > start) token_array_push(tokens, token_t{start, i - start, NORVANE_TOKEN_TYPE_WORD});
            if (text[i] == '\0') break;
            start = i + 1;
        }
    }
    phrases = trie_search_tokens(trie, text, tokens);
    phrase_array_destroy(phrases);
    token_array_destroy(tokens);
    // A loaded trie is also safe to extend.
    trie_add(trie, "new key", 99);
    trie_add_suffix(trie, "th", 98);
}

TEST(CorruptFiles, TrieBlock) {
    trie_t *trie = trie_new();
    ASSERT_NE(trie, nullptr);
    for (size_t i = 0; i < std::size(kTrieKeys); i++) {
        ASSERT_TRUE(trie_add(trie, kTrieKeys[i], static_cast<uint32_t>(i)));
    }
    ASSERT_TRUE(trie_add_prefix(trie, "nord", 50));
    ASSERT_TRUE(trie_add_suffix(trie, "nd", 51));
    FILE *f = tmpfile();
    ASSERT_NE(f, nullptr);
    ASSERT_TRUE(trie_write(trie, f));
    Bytes original = file_bytes(f);
    fclose(f);
    trie_destroy(trie);

    Plan plan;
    plan.head_flips = 4096;  // the whole block: it is small
    Stats stats = for_each_corruption(original, plan, [](FILE *in) {
        trie_t *loaded = trie_read(in);
        if (loaded == nullptr) return false;
        use_trie(loaded);
        trie_destroy(loaded);
        return true;
    });
    printf("trie block: %zu bytes, %ld cases, %ld loaded\n", original.size(), stats.cases, stats.loaded);
    EXPECT_GT(stats.loaded, 0);  // the untouched tail positions at least
}

}  // namespace
