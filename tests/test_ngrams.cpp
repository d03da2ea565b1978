/*
 * Checks how a word is cut into overlapping runs of n characters that are appended to a string
 * array. An underscore marks a side on which the word goes on: the prefix flag puts it before runs
 * that do not start the word, the suffix flag after runs that do not end it. The tests count in
 * UTF-8 characters while lengths are passed in bytes, and they cover words that are too short,
 * malformed input and a list that already has content.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ngrams.h"

namespace {

// Besides copying the strings out, confirms that each recorded length matches the text, so that
// multi-byte characters and underscores are counted in full.
std::vector<std::string> strings_of(cstring_array *a) {
    std::vector<std::string> out;
    for (uint32_t i = 0; i < cstring_array_num_strings(a); i++) {
        const char *s = cstring_array_get_string(a, i);
        EXPECT_EQ(cstring_array_token_length(a, i), static_cast<int64_t>(std::strlen(s)));
        out.emplace_back(s);
    }
    return out;
}

struct Case {
    size_t n;
    std::string text;
    bool prefix, suffix;
    bool result;
    std::vector<std::string> grams;
};

TEST(Ngrams, Table) {
    // The word must have more characters than n: "hell" would give 3-grams, but "hel" is refused.
    // With both flags "hello" gives "hel_" for the start, "_ell_" for the middle and "_llo" for
    // the end.
    const Case cases[] = {
        {3, "hello", true, true, true, {"hel_", "_ell_", "_llo"}},
        {3, "hello", false, false, true, {"hel", "ell", "llo"}},
        {3, "hello", true, false, true, {"hel", "_ell", "_llo"}},
        {3, "hello", false, true, true, {"hel_", "ell_", "llo"}},
        {2, "straße", true, true, true, {"st_", "_tr_", "_ra_", "_aß_", "_ße"}},
        {1, "ab", true, true, true, {"a_", "_b"}},
        {3, "hel", true, true, false, {}},
        {3, "he", true, true, false, {}},
        {0, "hello", true, true, false, {}},
        {2, "東京都", false, true, true, {"東京_", "京都"}},
        {4, "\xf0\x9f\x98\x80" "ab\xf0\x9f\x98\x81" "c", true, false, true,
         {"\xf0\x9f\x98\x80" "ab\xf0\x9f\x98\x81", "_ab\xf0\x9f\x98\x81" "c"}},
        {100, "short", true, true, false, {}},
        // Malformed UTF-8 or a NUL ends the walk; earlier n-grams stay.
        {2, "abc\xff" "de", true, true, true, {"ab_", "_bc_"}},
        {2, std::string("abc\0de", 6), false, false, true, {"ab", "bc"}},
        {2, "\xff" "abc", true, true, false, {}},
        {2, "ab\xe4\xba", false, true, true, {"ab_"}},  // truncated last character
    };
    for (const auto &c : cases) {
        cstring_array *grams = cstring_array_new();
        // The call takes a writable pointer and the table is const, so each row works on a copy.
        std::string buf = c.text;
        const bool r = add_ngrams(grams, c.n, buf.data(), buf.size(), c.prefix, c.suffix);
        EXPECT_EQ(r, c.result) << c.n << " " << c.text;
        EXPECT_EQ(strings_of(grams), c.grams) << c.n << " " << c.text;
        cstring_array_destroy(grams);
    }
}

TEST(Ngrams, LenBoundsTheWord) {
    cstring_array *grams = cstring_array_new();
    char text[] = "hello world";
    // Length 5 ends the word before the space, so "llo" is the last run and gets no suffix mark.
    ASSERT_TRUE(add_ngrams(grams, 3, text, 5, false, true));
    EXPECT_EQ(strings_of(grams), (std::vector<std::string>{"hel_", "ell_", "llo"}));
    EXPECT_FALSE(add_ngrams(grams, 3, text, 0, true, true));
    // len ending inside a character stops before it.
    char umlaut[] = "abcü";
    // The earlier strings would otherwise stay in front of the new ones, since runs are appended.
    cstring_array_clear(grams);
    // The last character takes bytes 3 and 4. Length 4 includes just the first of them, which
    // leaves the three characters a, b and c.
    ASSERT_TRUE(add_ngrams(grams, 2, umlaut, 4, false, false));
    EXPECT_EQ(strings_of(grams), (std::vector<std::string>{"ab", "bc"}));
    cstring_array_destroy(grams);
}

TEST(Ngrams, AppendsAfterExistingStrings) {
    cstring_array *grams = cstring_array_new();
    cstring_array_add_string(grams, "first");
    cstring_array_add_string(grams, "second");
    char word[] = "abcd";
    ASSERT_TRUE(add_ngrams(grams, 3, word, 4, true, true));
    EXPECT_EQ(strings_of(grams), (std::vector<std::string>{"first", "second", "abc_", "_bcd"}));
    // A word too short leaves the list exactly as it was.
    const size_t used = cstring_array_used(grams);
    char shorty[] = "xyz";
    // Three characters with n = 3 are refused. Comparing the bytes used as well as the count shows
    // that no partial run was left behind.
    EXPECT_FALSE(add_ngrams(grams, 3, shorty, 3, true, true));
    EXPECT_EQ(cstring_array_num_strings(grams), 4u);
    EXPECT_EQ(cstring_array_used(grams), used);
    cstring_array_destroy(grams);
}

// c characters give c - n + 1 n-grams, each holding n characters.
TEST(Ngrams, CountsCharactersNotBytes) {
    // Fourteen characters of one, two and three bytes.
    const std::string word = "Ωμέγαστραßeñ東京";
    // n = 1 gives 14 runs and n = 13 gives 2. At n = 14 the formula would give 1, but a word no
    // longer than n is refused and gives none.
    for (size_t n = 1; n <= 14; n++) {
        cstring_array *grams = cstring_array_new();
        std::string buf = word;
        const bool r = add_ngrams(grams, n, buf.data(), buf.size(), false, false);
        const size_t chars = 14;
        EXPECT_EQ(r, n < chars) << n;
        EXPECT_EQ(cstring_array_num_strings(grams), n < chars ? chars - n + 1 : 0) << n;
        for (const auto &g : strings_of(grams))
            EXPECT_EQ(utf8_len(g.c_str(), g.size()), static_cast<ssize_t>(n)) << g;
        cstring_array_destroy(grams);
    }
}

TEST(Ngrams, NullArgumentsAreRejected) {
    char word[] = "hello";
    EXPECT_FALSE(add_ngrams(nullptr, 2, word, 5, true, true));
    cstring_array *grams = cstring_array_new();
    EXPECT_FALSE(add_ngrams(grams, 2, nullptr, 5, true, true));
    EXPECT_EQ(cstring_array_num_strings(grams), 0u);
    cstring_array_destroy(grams);
}

}  // namespace
