/*
 * Checks two ways of holding features: a string array filled by joining parts with a bar or by a
 * printf format, and a map from feature text to a double. The array tests read the result back
 * through entries(), which also compares the recorded lengths with the real ones. The map tests
 * follow key ownership as well as values: the plain calls copy a new key, while the no_copy calls
 * store the caller's pointer, which must then outlive the map. The tests share no state, since
 * each creates and destroys its own container.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "norvane_features.h"

namespace {

// Copies the strings out for comparison and checks on the way that the recorded length equals
// strlen. An entry with a NUL inside, or one whose terminator is counted wrongly, fails here even
// when its visible text looks right.
std::vector<std::string> entries(cstring_array *a) {
    std::vector<std::string> out;
    for (uint32_t i = 0; i < cstring_array_num_strings(a); i++) {
        const char *s = cstring_array_get_string(a, i);
        EXPECT_EQ(cstring_array_token_length(a, i), static_cast<int64_t>(std::strlen(s))) << s;
        out.emplace_back(s);
    }
    return out;
}

TEST(FeatureArray, JoinedEntriesHaveTheirOwnLength) {
    cstring_array *f = cstring_array_new();
    feature_array_add(f, 3, "a", "foo", "blee");
    feature_array_add(f, 1, "b");
    EXPECT_EQ(entries(f), (std::vector<std::string>{"a|foo|blee", "b"}));
    // One NUL per entry: the block holds exactly the texts and two NULs.
    EXPECT_EQ(cstring_array_used(f), std::strlen("a|foo|blee") + 1 + 2);
    cstring_array_destroy(f);
}

TEST(FeatureArray, CountZeroAddsNothing) {
    cstring_array *f = cstring_array_new();
    feature_array_add(f, 1, "x");
    // Taken after the first entry, so that an added empty string, which would cost one NUL byte,
    // shows up as well as a changed count.
    const size_t used = cstring_array_used(f);
    feature_array_add(f, 0);
    EXPECT_EQ(cstring_array_num_strings(f), 1u);
    EXPECT_EQ(cstring_array_used(f), used);
    feature_array_add(nullptr, 2, "a", "b");  // ignored
    cstring_array_destroy(f);
}

// A part followed by another loses its own trailing bar before the separator is added, while the
// last part is kept as it is. So "word|" gives word, "|" gives nothing and "last|" stays whole:
// word, bar, nothing, bar, "last|" makes "word||last|".
TEST(FeatureArray, TrailingSeparatorsStripped) {
    cstring_array *f = cstring_array_new();
    feature_array_add(f, 3, "word|", "|", "last|");
    EXPECT_EQ(entries(f), (std::vector<std::string>{"word||last|"}));
    cstring_array_destroy(f);
}

// Mixing the two ways of adding must keep the entry boundaries, so the formatted entry sits
// between two joined ones.
TEST(FeatureArray, PrintfEntryBetweenJoinedEntries) {
    cstring_array *f = cstring_array_new();
    feature_array_add(f, 2, "prev", "word");
    feature_array_add_printf(f, (char *)"bias|%d|%s|%.2f", 42, "x", 0.5);
    feature_array_add(f, 2, "next", "word");
    EXPECT_EQ(entries(f), (std::vector<std::string>{"prev|word", "bias|42|x|0.50", "next|word"}));
    cstring_array_destroy(f);
}

TEST(FeatureArray, PrintfLongAndEmpty) {
    cstring_array *f = cstring_array_new();
    // Makes a formatted text of 1004 characters, to go past a small fixed buffer if one is used.
    const std::string big(1000, 'z');
    feature_array_add_printf(f, (char *)"%s|%s", big.c_str(), "end");
    // An empty result still counts as an entry and is not skipped.
    feature_array_add_printf(f, (char *)"%s", "");
    feature_array_add_printf(f, (char *)"a%cb", 0);  // like a plain string: ends at the NUL
    feature_array_add(f, 1, "after");
    EXPECT_EQ(entries(f), (std::vector<std::string>{big + "|end", "", "a", "after"}));
    cstring_array_destroy(f);
}

TEST(FeatureCounts, AddAndUpdate) {
    kh_str_double_t *counts = feature_counts_new();
    ASSERT_NE(counts, nullptr);
    char feature[] = "word=main";
    ASSERT_TRUE(feature_counts_add(counts, feature, 1.0));
    // The second add of an equal key sums, 1.0 + 1.0 = 2.0, and makes no second entry.
    ASSERT_TRUE(feature_counts_add(counts, feature, 1.0));
    double v = 0;
    char *key = nullptr;
    ASSERT_TRUE(feature_counts_find(counts, feature, &v, &key));
    EXPECT_EQ(v, 2.0);
    EXPECT_NE(key, feature);  // a private copy
    EXPECT_STREQ(key, feature);
    // Update replaces the value where add would have given 2.5.
    ASSERT_TRUE(feature_counts_update(counts, feature, 0.5));
    ASSERT_TRUE(feature_counts_find(counts, feature, &v, nullptr));
    EXPECT_EQ(v, 0.5);
    // The key exists, so just the value changes and the pointer passed in is not stored. Both
    // outputs of find are optional, as the null arguments around here show.
    ASSERT_TRUE(feature_counts_update_no_copy(counts, feature, -3.0));
    char *key2 = nullptr;
    ASSERT_TRUE(feature_counts_find(counts, feature, nullptr, &key2));
    EXPECT_EQ(key2, key);  // an existing key is never replaced
    EXPECT_EQ(feature_counts_size(counts), 1u);
    EXPECT_FALSE(feature_counts_find(counts, (char *)"word=other", &v, &key));
    feature_counts_destroy(counts);
}

TEST(FeatureCounts, NoCopyKeepsCallersPointer) {
    kh_str_double_t *counts = feature_counts_new();
    // A heap buffer the test frees itself after the map: a map that freed it
    // (or kept a copy instead) fails under the leak and address checkers.
    char *mine = strdup("prefix=ab");
    ASSERT_TRUE(feature_counts_add_no_copy(counts, mine, 1.0));
    char other[] = "prefix=ab";
    // Equal text at another address finds the existing entry: 1.0 + 2.0 = 3.0, and the stored key
    // stays the first pointer.
    ASSERT_TRUE(feature_counts_add(counts, other, 2.0));
    char *key = nullptr;
    double v = 0;
    ASSERT_TRUE(feature_counts_find(counts, other, &v, &key));
    EXPECT_EQ(key, mine);
    EXPECT_EQ(v, 3.0);
    EXPECT_EQ(feature_counts_size(counts), 1u);
    // A literal can serve as a key here because the map does not free keys that were added without
    // a copy.
    ASSERT_TRUE(feature_counts_update_no_copy(counts, (char *)"static=1", 4.0));
    feature_counts_destroy(counts);
    // Freed after the map, whose entry points into this buffer until then.
    free(mine);
}

TEST(FeatureCounts, ManyKeysAndIteration) {
    kh_str_double_t *counts = feature_counts_new();
    std::map<std::string, double> expected;
    for (int i = 0; i < 5000; i++) {
        // 5000 rounds over 1700 keys reach the first 1600 three times (0.75) and the last 100
        // twice (0.5). Quarters add up exactly in binary, so the maps can be compared with ==. The
        // string dies at the end of the round, so the map has to hold a copy.
        std::string k = "f|" + std::to_string(i % 1700);
        ASSERT_TRUE(feature_counts_add(counts, k.data(), 0.25));
        expected[k] += 0.25;
    }
    EXPECT_EQ(feature_counts_size(counts), expected.size());
    std::map<std::string, double> seen;
    feature_counts_iterator_t it;
    feature_counts_iterator_init(&it, counts);
    char *key;
    double v;
    while (feature_counts_iterator_next(&it, &key, &v)) EXPECT_TRUE(seen.emplace(key, v).second) << key;
    EXPECT_EQ(seen, expected);
    // An iterator that has reached the end stays there when asked again.
    EXPECT_FALSE(feature_counts_iterator_next(&it, &key, &v));
    feature_counts_destroy(counts);
}

// A null map or a null feature is answered with false or 0 instead of a crash, and the iterator
// also accepts null for both outputs.
TEST(FeatureCounts, EmptyAndNull) {
    kh_str_double_t *counts = feature_counts_new();
    EXPECT_EQ(feature_counts_size(counts), 0u);
    EXPECT_FALSE(feature_counts_find(counts, (char *)"x", nullptr, nullptr));
    feature_counts_iterator_t it;
    feature_counts_iterator_init(&it, counts);
    EXPECT_FALSE(feature_counts_iterator_next(&it, nullptr, nullptr));
    EXPECT_FALSE(feature_counts_add(nullptr, (char *)"x", 1.0));
    EXPECT_FALSE(feature_counts_add(counts, nullptr, 1.0));
    EXPECT_EQ(feature_counts_size(nullptr), 0u);
    ASSERT_TRUE(feature_counts_add(counts, (char *)"", 1.0));  // the empty feature is a key
    EXPECT_TRUE(feature_counts_find(counts, (char *)"", nullptr, nullptr));
    feature_counts_destroy(counts);
    feature_counts_destroy(nullptr);
}

}  // namespace
