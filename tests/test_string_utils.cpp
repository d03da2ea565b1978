/*
 * Pins down the exact behaviour of the C string helpers: growable byte arrays, lists of strings
 * packed into one block, UTF-8 walking and comparison, plain byte-string functions and a tree of
 * alternative tokens. Many tests run a table of inputs through one function and compare the text
 * together with the raw length and capacity fields, since later calls depend on whether the
 * terminator is counted. Three small helpers turn C results into C++ strings; one of them also
 * frees its argument. Ownership matters throughout: some calls take over the buffer or array they
 * are given, and the tests then leave it alone.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "string_utils.h"

namespace {

// Reads up to the first NUL but never past n, so it also works on an array whose terminator is not
// counted. Bytes after an embedded NUL don't show; tests that care about them compare a->a with
// a->n directly.
std::string text(char_array *a) { return std::string(a->a, strnlen(a->a, a->n)); }

// Takes ownership of a malloc'ed result: copies it, then frees it. A null result becomes "<null>",
// so a failed call can be compared like any other text.
std::string take(char *s) {
    std::string out = s != nullptr ? s : "<null>";
    free(s);
    return out;
}

// Copies the strings out, so the result stays valid after the list is destroyed.
std::vector<std::string> strings_of(cstring_array *list) {
    std::vector<std::string> out;
    for (size_t i = 0; i < cstring_array_num_strings(list); i++) {
        out.emplace_back(cstring_array_get_string(list, static_cast<uint32_t>(i)));
    }
    return out;
}

using Strings = std::vector<std::string>;

}  // namespace

TEST(CharArray, CatReversedAndPrintfGrowth) {
    char_array *a = char_array_new();
    char_array_cat(a, "Bürgermeister");
    char_array_cat(a, "|");
    char_array_cat_reversed(a, "straße");
    EXPECT_EQ(text(a), "Bürgermeister|eßarts");
    // 14 bytes for "Bürgermeister", 1 for the bar and 7 for "eßarts" make 22; n is 23 because the
    // cat functions count the terminator.
    EXPECT_EQ(a->n, 23u);
    EXPECT_EQ(a->m, 32u);
    EXPECT_EQ(char_array_len(a), 22u);

    char_array_cat_printf(a, " %d %s %.2f \t ", 1234, "onetwothreefour", 12.34);
    EXPECT_EQ(text(a), "Bürgermeister|eßarts 1234 onetwothreefour 12.34 \t ");
    // The format adds 30 bytes to the 22 bytes of text, and here n leaves the terminator out.
    // char_array_len therefore equals n now, while after a cat it is one less.
    EXPECT_EQ(a->n, 52u);
    // 52 bytes and a terminator no longer fit in 32, so the capacity has doubled.
    EXPECT_EQ(a->m, 64u);
    EXPECT_EQ(char_array_len(a), 52u);
    // The array is given up to char_array_to_string and only the returned string is freed, so
    // there is no char_array_destroy here.
    EXPECT_EQ(take(char_array_to_string(a)), "Bürgermeister|eßarts 1234 onetwothreefour 12.34 \t ");
}

// Formatting and cat leave n in different states, with and without the terminator. Alternating
// them shows that each finds the end of the text in either state, with no NUL left in the middle.
TEST(CharArray, PrintfThenCatAppendsAfterText) {
    char_array *a = char_array_new_size(0);
    char_array_cat_printf(a, "%s-%d", "x", 42);
    EXPECT_EQ(text(a), "x-42");
    char_array_cat(a, "!");
    EXPECT_EQ(text(a), "x-42!");
    char_array_cat_printf(a, "%s", "");
    EXPECT_EQ(text(a), "x-42!");
    // Long enough that the formatted text cannot fit in the space left, whatever small capacity
    // the array has reached by now.
    std::string long_text(5000, 'q');
    char_array_cat_printf(a, "%s", long_text.c_str());
    EXPECT_EQ(text(a), "x-42!" + long_text);
    char_array_destroy(a);
}

TEST(CharArray, PrintfIntoWrappedExactBuffer) {
    // A buffer with no spare byte at all must still format correctly.
    char *buf = static_cast<char *>(malloc(1));
    buf[0] = 'a';
    // The array adopts buf, which must come from malloc because the array may reallocate it and
    // later frees it. "a7" with its terminator needs three bytes, so the one-byte buffer has to
    // grow.
    char_array *a = char_array_from_string_no_copy(buf, 1);
    char_array_cat_printf(a, "%d", 7);
    EXPECT_EQ(text(a), "a7");
    char_array_destroy(a);
}

TEST(CharArray, JoinedWithStripping) {
    // Stripping removes one trailing separator from a string before the joining one is written,
    // but leaves the last string alone. In the third case "a|" becomes "a", "|" becomes empty and
    // "b|" stays, giving "a" + "|" + "" + "|" + "b|". A separator of several bytes is stripped
    // only from a longer string, so the fourth case keeps its first string whole.
    struct Case {
        const char *sep;
        bool strip;
        const char *s1, *s2, *s3;
        const char *expected;
    } cases[] = {
        {"|*|*|*|", true, "dictionaries|*|*|*|", "foo", "bar", "dictionaries|*|*|*|foo|*|*|*|bar"},
        {"|*|*|*|", false, "dictionaries|*|*|*|", "foo", "bar", "dictionaries|*|*|*||*|*|*|foo|*|*|*|bar"},
        {"|", true, "a|", "|", "b|", "a||b|"},
        {"|*|", true, "|*|", "x", "y", "|*||*|x|*|y"},  // the separator alone is not shorter than s
    };
    for (const auto &c : cases) {
        char_array *a = char_array_new();
        char_array_add_joined(a, c.sep, c.strip, 3, c.s1, c.s2, c.s3);
        EXPECT_EQ(text(a), c.expected) << c.sep << " " << c.strip;
        EXPECT_EQ(a->a[a->n - 1], '\0');
        char_array_destroy(a);
    }
}

// With a count of 0 the add form writes not even a terminator, so n stays 0.
TEST(CharArray, JoinedWithNoStringsAddsNothing) {
    char_array *a = char_array_new();
    char_array_add_joined(a, "|", true, 0);
    EXPECT_EQ(a->n, 0u);
    char_array_cat(a, "ab");
    ASSERT_EQ(a->n, 3u);
    // cat_joined drops the terminator and adds nothing: the text is then unterminated.
    char_array_cat_joined(a, "|", true, 0);
    EXPECT_EQ(a->n, 2u);
    EXPECT_EQ(std::string(a->a, a->n), "ab");
    // Separators go only between the joined strings: "ab" is followed directly by "c". This call
    // also restores the terminator.
    char_array_cat_joined(a, "/", false, 2, "c", "d");
    EXPECT_EQ(text(a), "abc/d");
    char_array_destroy(a);
}

// Follows n through calls that count the terminator, leave it out or add another one. Code that
// mixes these families has to know which state it is in.
TEST(CharArray, TerminatorRules) {
    char_array *a = char_array_from_string("abc");
    EXPECT_EQ(a->n, 3u);
    // The fourth byte of capacity has room for a terminator, though n counts only the three
    // letters.
    EXPECT_EQ(a->m, 4u);
    char_array_cat(a, "de");
    EXPECT_EQ(text(a), "abcde");
    // The cat writes right after "abc" and counts its terminator: five letters plus one.
    EXPECT_EQ(a->n, 6u);
    char_array_destroy(a);

    a = char_array_new();
    char_array_cat(a, "abc");
    ASSERT_EQ(a->n, 4u);
    // Append, unlike cat, keeps the old terminator: the bytes are now "abc", NUL, "de", so the
    // text still reads as "abc".
    char_array_append(a, "de");
    EXPECT_EQ(a->n, 6u);
    EXPECT_EQ(text(a), "abc");
    EXPECT_STREQ(char_array_get_string(a), "abc");
    // char_array_get_string found no NUL at the end of the array and added one, raising n from 6
    // to 7.
    EXPECT_EQ(a->n, 7u);

    // Terminating is unconditional: a second NUL goes in although the array already ends with one.
    // Stripping then takes off just one.
    char_array_terminate(a);
    EXPECT_EQ(a->n, 8u);
    char_array_strip_nul_byte(a);
    EXPECT_EQ(a->n, 7u);
    char_array_destroy(a);
}

TEST(CharArray, AddFormsMakeSeparateStrings) {
    char_array *a = char_array_new();
    char_array_add(a, "one");
    // The length cuts "twoXX" to "two"; the terminator is added after the cut.
    char_array_add_len(a, "twoXX", 3);
    ASSERT_EQ(a->n, 8u);
    EXPECT_EQ(std::string(a->a, a->n), std::string("one\0two\0", 8));
    char_array_append_len(a, "a\0b", 3);
    EXPECT_EQ(a->n, 11u);
    // The given length decides, not a NUL: 'a' goes to index 8, the NUL to 9 and 'b' to 10.
    EXPECT_EQ(a->a[9], '\0');
    char_array_destroy(a);
}

// Even an empty result needs room for its terminator, so a zero-capacity array has to grow before
// it can hand out a string.
TEST(CharArray, GetStringOnZeroCapacity) {
    char_array *a = char_array_new_size(0);
    EXPECT_STREQ(char_array_get_string(a), "");
    EXPECT_EQ(a->m, 2u);
    EXPECT_EQ(a->n, 1u);
    char_array_destroy(a);
}

// Both bytes are taken by text, so the terminator needs a third. The array is consumed by the
// conversion and is not destroyed here.
TEST(CharArray, ToStringGrowsWhenFull) {
    char *buf = static_cast<char *>(malloc(2));
    memcpy(buf, "hi", 2);
    char_array *a = char_array_from_string_no_copy(buf, 2);
    EXPECT_EQ(take(char_array_to_string(a)), "hi");
}

// Reversal walks back from the end one character at a time, which keeps the two bytes of "ß" in
// order. When the walk stops early, what was already copied stays and the terminator is still
// written.
TEST(CharArray, ReversedAppends) {
    struct Case {
        std::string input;
        std::string expected;
    } cases[] = {
        {"straße", "eßarts"},
        {"abc", "cba"},
        {"", ""},
        {"ab\xC3", ""},            // a malformed last byte stops at once
        {"ab\x80", ""},            // so does a stray continuation byte
        {"\xFF" "ab", "ba"},       // the walk stops at the malformed first byte
        {std::string("a\0b", 3), "b"},  // code point 0 stops the walk
    };
    for (const auto &c : cases) {
        char_array *a = char_array_new();
        char_array_cat_reversed_len(a, c.input.data(), c.input.size());
        EXPECT_EQ(text(a), c.expected) << c.input;
        EXPECT_EQ(a->a[a->n - 1], '\0');
        char_array_destroy(a);
    }
    char_array *a = char_array_new();
    char_array_cat(a, "xy");
    // A zero length adds nothing and leaves a single terminator, so n remains 3.
    char_array_cat_reversed_len(a, "zz", 0);
    EXPECT_EQ(text(a), "xy");
    EXPECT_EQ(a->n, 3u);
    char_array_append_reversed(a, "ab");
    // The append form starts after the existing terminator and adds none of its own: 3 + 2 = 5
    // bytes.
    EXPECT_EQ(std::string(a->a, a->n), std::string("xy\0ba", 5));
    char_array_destroy(a);
}

// A leading separator yields an empty first string, but a trailing one yields nothing after it:
// "|a||b|" gives four strings, not five.
TEST(CstringArray, SplitNoCopy) {
    struct Case {
        const char *input;
        Strings expected;
    } cases[] = {
        {"The|Low|End|Theory", {"The", "Low", "End", "Theory"}},
        {"|a||b|", {"", "a", "", "b"}},
        {"abc", {"abc"}},
    };
    for (const auto &c : cases) {
        // Starts at a value no case expects, so a count that was never written would show.
        size_t count = 99;
        // The input is a heap copy because the list keeps it as its own storage and frees it on
        // destroy.
        cstring_array *list = cstring_array_split_no_copy(strdup(c.input), '|', &count);
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(count, c.expected.size()) << c.input;
        EXPECT_EQ(strings_of(list), c.expected) << c.input;
        for (uint32_t i = 0; i < count; i++) {
            EXPECT_EQ(cstring_array_token_length(list, i), static_cast<int64_t>(c.expected[i].size()))
                << c.input << " " << i;
        }
        cstring_array_destroy(list);
    }
    size_t count = 99;
    // This array lives on the stack, so the list must not take it over: destroying the list would
    // otherwise free memory that never came from malloc.
    char empty[] = "";
    cstring_array *list = cstring_array_split_no_copy(empty, '|', &count);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(cstring_array_num_strings(list), 0u);
    cstring_array_destroy(list);
}

// Separators at the start are skipped, however many there are, while one at the end leaves an
// empty string. So ",a,b," gives "a", "b", "" and ",,," gives a single empty string, unlike the
// no-copy split. Part of a longer separator, as in "a:" with "::", counts as text.
TEST(CstringArray, SplitWithCopy) {
    struct Case {
        const char *input;
        const char *sep;
        bool ignore_consecutive;
        Strings expected;
    } cases[] = {
        {"a,,b", ",", false, {"a", "", "b"}},
        {"a,,b", ",", true, {"a", "b"}},
        {",a,b,", ",", false, {"a", "b", ""}},
        {"a,,", ",", true, {"a", ""}},
        {"", ",", false, {""}},
        {",,,", ",", false, {""}},
        {"a::b", "::", false, {"a", "b"}},
        {"a:b", "::", false, {"a:b"}},
        {"a:", "::", false, {"a:"}},
    };
    for (const auto &c : cases) {
        size_t count = 99;
        cstring_array *list = c.ignore_consecutive
                                  ? cstring_array_split_ignore_consecutive(c.input, c.sep, strlen(c.sep), &count)
                                  : cstring_array_split(c.input, c.sep, strlen(c.sep), &count);
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(count, c.expected.size()) << c.input;
        EXPECT_EQ(strings_of(list), c.expected) << c.input;
        cstring_array_destroy(list);
    }
}

TEST(CstringArray, BuildPiecewiseAndCopyOut) {
    cstring_array *list = cstring_array_new();
    const char *words[] = {"alpha", "", "beta", "gamma delta"};
    // Each word goes in as two halves, for example "al" and "pha", which must end up as one
    // string. The empty word has nothing between start and terminate and must still count as a
    // string.
    for (const char *w : words) {
        cstring_array_start_token(list);
        cstring_array_append_string_len(list, w, strlen(w) / 2);
        cstring_array_append_string(list, w + strlen(w) / 2);
        cstring_array_terminate(list);
    }
    ASSERT_EQ(cstring_array_num_strings(list), 4u);
    for (uint32_t i = 0; i < 4; i++) {
        EXPECT_EQ(cstring_array_token_length(list, i), static_cast<int64_t>(strlen(words[i])));
    }
    // Taken before the conversion, because cstring_array_to_strings consumes the list; it is
    // neither used nor destroyed afterwards.
    size_t n = cstring_array_num_strings(list);
    char **copies = cstring_array_to_strings(list);
    // Each copy is a separate allocation, and so is the array that holds them.
    for (size_t i = 0; i < n; i++) {
        EXPECT_STREQ(copies[i], words[i]);
        free(copies[i]);
    }
    free(copies);
}

TEST(CstringArray, AddCatAndExtend) {
    cstring_array *list = cstring_array_new();
    EXPECT_EQ(cstring_array_add_string(list, "ab"), 0u);
    // Continues the last string instead of starting a new one, so the count stays at 1.
    cstring_array_cat_string(list, "cd");
    EXPECT_EQ(cstring_array_num_strings(list), 1u);
    EXPECT_STREQ(cstring_array_get_string(list, 0), "abcd");
    EXPECT_EQ(cstring_array_token_length(list, 0), 4);
    // The return value is the byte offset of the new string, not its index: "abcd" and its
    // terminator fill bytes 0 to 4.
    EXPECT_EQ(cstring_array_add_string_len(list, "xyz", 2), 5u);

    char x[] = "x", yz[] = "yz";
    char *pair[] = {x, yz};
    cstring_array *other = cstring_array_from_strings(pair, 2);
    EXPECT_EQ(cstring_array_token_length(other, 0), 1);
    EXPECT_EQ(cstring_array_token_length(other, 1), 2);
    // Extending copies the strings: both lists remain usable and each is destroyed on its own.
    EXPECT_TRUE(cstring_array_extend(list, other));
    EXPECT_EQ(strings_of(list), (Strings{"abcd", "xy", "x", "yz"}));
    EXPECT_FALSE(cstring_array_extend(list, nullptr));
    EXPECT_FALSE(cstring_array_extend(nullptr, other));
    EXPECT_EQ(cstring_array_num_strings(list), 4u);

    // Index 4 is one past the last string. Offset and length report it as -1, because 0 is a valid
    // answer for both.
    EXPECT_EQ(cstring_array_get_offset(list, 4), -1);
    EXPECT_EQ(cstring_array_token_length(list, 4), -1);
    EXPECT_EQ(cstring_array_get_string(list, 4), nullptr);
    cstring_array_destroy(other);
    cstring_array_destroy(list);
}

// A block is split at its NULs, so two in a row make an empty string between them. A non-empty
// block belongs to the list from then on.
TEST(CstringArray, NullSafeAndFromBlock) {
    EXPECT_EQ(cstring_array_num_strings(nullptr), 0u);
    cstring_array_clear(nullptr);
    cstring_array_destroy(nullptr);
    EXPECT_EQ(cstring_array_from_char_array(nullptr), nullptr);

    char_array *block = char_array_new();
    char_array_append_len(block, "a\0\0bc\0", 6);
    cstring_array *list = cstring_array_from_char_array(block);
    EXPECT_EQ(strings_of(list), (Strings{"a", "", "bc"}));
    // Clearing empties both the index of strings and the bytes behind them.
    cstring_array_clear(list);
    EXPECT_EQ(cstring_array_num_strings(list), 0u);
    EXPECT_EQ(cstring_array_used(list), 0u);
    cstring_array_destroy(list);

    char_array *empty = char_array_new();
    list = cstring_array_from_char_array(empty);
    EXPECT_EQ(cstring_array_num_strings(list), 0u);
    cstring_array_destroy(list);
    char_array_destroy(empty);  // an empty block stays the caller's
}

// Decodes the character that ends just before the given offset and returns its size in bytes, so
// subtracting the result walks backwards: 6, 4, 2, 0.
TEST(Utf8, IterateReversed) {
    const char *s = "\xCE\xA9\xCC\x93\xCD\x85";  // Ω U+0313 U+0345
    const auto *b = reinterpret_cast<const uint8_t *>(s);
    int32_t cp;
    EXPECT_EQ(utf8proc_iterate_reversed(b, 6, &cp), 2);
    EXPECT_EQ(cp, 837);
    EXPECT_EQ(utf8proc_iterate_reversed(b, 4, &cp), 2);
    EXPECT_EQ(cp, 787);
    EXPECT_EQ(utf8proc_iterate_reversed(b, 2, &cp), 2);
    EXPECT_EQ(cp, 937);
    // At the start of the text there is nothing left: the result is 0 and cp is set to -1.
    EXPECT_EQ(utf8proc_iterate_reversed(b, 0, &cp), 0);
    EXPECT_EQ(cp, -1);

    const auto *stray = reinterpret_cast<const uint8_t *>("a\x80");
    EXPECT_LT(utf8proc_iterate_reversed(stray, 2, &cp), 0);
    EXPECT_EQ(cp, -1);
    const auto *only_cont = reinterpret_cast<const uint8_t *>("\x80\x80");
    // No lead byte turns up before the start of the buffer, which gives 0 and not a negative
    // error. A result of 0 therefore doesn't prove that the offset was 0.
    EXPECT_EQ(utf8proc_iterate_reversed(only_cont, 2, &cp), 0);
    const auto *cut = reinterpret_cast<const uint8_t *>("\xE2\x80");
    EXPECT_LT(utf8proc_iterate_reversed(cut, 2, &cp), 0);
}

// Unlike the array form, which keeps what it has copied so far, this returns null when the input
// is malformed anywhere on the walk.
TEST(Utf8, ReversedString) {
    EXPECT_EQ(take(utf8_reversed_string("Bünderstraße")), "eßartsrednüB");
    EXPECT_EQ(take(utf8_reversed_string("")), "");
    EXPECT_EQ(take(utf8_reversed_string("ab\xC3")), "<null>");
    EXPECT_EQ(take(utf8_reversed_string("\xED\xA0\x80")), "<null>");  // a surrogate
}

TEST(Utf8, CaseMapping) {
    EXPECT_EQ(take(utf8_lower("BÜRGERMEISTER Straße")), "bürgermeister straße");
    EXPECT_EQ(take(utf8_upper("ünïcödé")), "ÜNÏCÖDÉ");
    // Decomposed input comes out composed (NFC) by default.
    EXPECT_EQ(take(utf8_lower("U\xCC\x88")), "ü");
    EXPECT_EQ(take(utf8_lower("ab\xFF")), "<null>");
    EXPECT_EQ(take(utf8_lower("MAIN St. 12")), "main st. 12");
    EXPECT_EQ(take(utf8_upper("main st. 12")), "MAIN ST. 12");
    // These options don't ask for composition, so the letter changes case and the combining mark
    // stays separate.
    EXPECT_EQ(take(utf8_upper_options("u\xCC\x88", UTF8PROC_NULLTERM)), "U\xCC\x88");
}

// Some predicates take a code point and others a Unicode category from utf8proc_category; both are
// plain integers, so mixing them up would still compile.
TEST(Utf8, CharacterClasses) {
    EXPECT_FALSE(utf8_is_punctuation(utf8proc_category('_')));
    EXPECT_TRUE(utf8_is_punctuation(utf8proc_category('-')));
    // U+2212 is the minus sign, a math symbol by category, so this test cannot rest on the dash
    // category alone.
    EXPECT_TRUE(utf8_is_hyphen(0x2212));
    EXPECT_TRUE(utf8_is_hyphen(0x2013));
    EXPECT_FALSE(utf8_is_hyphen('_'));
    EXPECT_TRUE(utf8_is_period('.'));
    EXPECT_FALSE(utf8_is_period(0x3002));
    EXPECT_TRUE(utf8_is_whitespace(0x85));
    EXPECT_TRUE(utf8_is_whitespace('\t'));
    EXPECT_TRUE(utf8_is_whitespace(0x3000));
    EXPECT_FALSE(utf8_is_whitespace('a'));
    EXPECT_TRUE(utf8_is_letter(utf8proc_category(0x4E2D)));
    EXPECT_TRUE(utf8_is_digit(utf8proc_category(0x0663)));
    // U+2163 is the Roman numeral four: it belongs to the letter numbers, which count as numbers
    // but not as decimal digits.
    EXPECT_FALSE(utf8_is_digit(utf8proc_category(0x2163)));
    EXPECT_TRUE(utf8_is_number(utf8proc_category(0x2163)));
    EXPECT_TRUE(utf8_is_letter_or_number(utf8proc_category('7')));
    EXPECT_TRUE(utf8_is_symbol(utf8proc_category('$')));
    EXPECT_TRUE(utf8_is_separator(utf8proc_category(0x2028)));
    // A tab has the control category, so it passes the whitespace test above but not this one.
    EXPECT_FALSE(utf8_is_separator(utf8proc_category('\t')));
}

TEST(Utf8, LengthAndCodepoints) {
    EXPECT_EQ(utf8_len(nullptr, 3), -1);
    EXPECT_EQ(utf8_len("abc", 0), 0);
    EXPECT_EQ(utf8_len("abc", 3), 3);
    EXPECT_EQ(utf8_len("straße", 7), 6);
    EXPECT_EQ(utf8_len("straße", 5), 4);  // a budget ending inside ß stops before it
    EXPECT_EQ(utf8_len("ab\xFF" "cd", 5), 2);
    // The terminator ends the count before the budget of 10 is used up.
    EXPECT_EQ(utf8_len("ab", 10), 2);

    EXPECT_EQ(unicode_codepoints(nullptr), nullptr);
    uint32_array *a = unicode_codepoints("straße");
    uint32_array *b = unicode_codepoints("strasse");
    EXPECT_EQ(a->n, 6u);
    EXPECT_EQ(a->a[4], 0xDFu);
    // From the end only "e" matches, since "ß" meets "s"; from the start the four letters of
    // "stra" match.
    EXPECT_EQ(unicode_common_suffix(a, b), 1u);
    EXPECT_EQ(unicode_common_prefix(a, b), 4u);
    EXPECT_FALSE(unicode_equals(a, b));
    uint32_array *c = unicode_codepoints("straße\xFFzz");
    // Decoding stops at the malformed byte, so "zz" is dropped and the same six code points
    // remain.
    EXPECT_TRUE(unicode_equals(a, c));
    uint32_array_destroy(a);
    uint32_array_destroy(b);
    uint32_array_destroy(c);
}

// The result is the difference of the first two code points that differ, with the end of a string
// counting as 0. That is why "ab" against "abc" gives 0 - 'c'.
TEST(Utf8, Comparisons) {
    EXPECT_EQ(utf8_compare_case_insensitive("ABC", "abc", 0), 0);
    EXPECT_EQ(utf8_compare("ABC", "abc"), 'A' - 'a');
    EXPECT_EQ(utf8_compare("ab", "abc"), 0 - 'c');
    EXPECT_EQ(utf8_compare("abc", "ab"), 'c');
    EXPECT_EQ(utf8_compare_len("xyz", "abc", 0), 0);
    EXPECT_EQ(utf8_compare("Straße", "Straße"), 0);
    EXPECT_EQ(utf8_compare_case_insensitive("STRAẞE", "straße", 0), 0);
    EXPECT_EQ(utf8_compare_len("abcX", "abcY", 3), 0);
    // A budget ending inside a character compares that character and stops.
    EXPECT_EQ(utf8_compare_len("aßX", "aßY", 2), 0);
    // Both malformed at the same place: the rest is compared bytewise.
    EXPECT_EQ(utf8_compare("a\xFF" "b", "a\xFF" "b"), 0);
    EXPECT_LT(utf8_compare("a\xFF" "b", "a\xFF" "c"), 0);
    EXPECT_NE(utf8_compare("a\xFF", "ab"), 0);
}

// Lengths are in bytes, so the "ü" in "Bürger" counts twice and makes 7.
TEST(Utf8, CommonPrefixes) {
    EXPECT_EQ(utf8_common_prefix("Bürgermeister", "Bürger"), 7u);
    EXPECT_EQ(utf8_common_prefix("", "abc"), 0u);
    EXPECT_EQ(utf8_common_prefix_len("straße", "straße", 5), 6u);  // may pass len by a character
    // The result measures the first string only. Here that is its full 14 bytes; in the next check
    // the space it skips is included, which gives 15.
    EXPECT_EQ(utf8_common_prefix_ignore_separators("Bünderstraße", "Bünder-straße"), 14u);
    EXPECT_EQ(utf8_common_prefix_ignore_separators("Bünder straße", "Bünderstraße"), 15u);
    EXPECT_EQ(utf8_common_prefix_ignore_separators("xyz", "abc"), 0u);
    EXPECT_EQ(utf8_common_prefix_ignore_separators("-", "abc"), 0u);  // nothing matched
    EXPECT_EQ(utf8_common_prefix_len_ignore_separators("abc", "abc", 0), 0u);
}

TEST(Utf8, EqualIgnoringSeparators) {
    struct Case {
        const char *a, *b;
        bool equal;
    } cases[] = {
        {"a-b", "ab", true},         {"ab", "a-b", true},   {"a b", "a-b", true},
        {"abc", "ab", false},        {"ab", "abc", false},  {"", "", true},
        {"a b", "a\u2014b", true},  // both end together with budget left
        {"a\tb", "ab", false},       {"a", "b", false},     {"", "a", false},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(utf8_equal_ignore_separators(c.a, c.b), c.equal) << c.a << " / " << c.b;
    }
    // A zero budget means not equal here, while utf8_compare_len treats it as equal.
    EXPECT_FALSE(utf8_equal_ignore_separators_len("ab", "ab", 0));
    EXPECT_TRUE(utf8_equal_ignore_separators_len("abX", "abY", 2));
}

TEST(ByteStrings, ComparisonsAndAffixes) {
    EXPECT_FALSE(string_equals(nullptr, "a"));
    EXPECT_FALSE(string_equals("a", nullptr));
    EXPECT_TRUE(string_equals("ab", "ab"));
    EXPECT_TRUE(string_starts_with("abc", ""));
    EXPECT_TRUE(string_starts_with("abc", "ab"));
    EXPECT_FALSE(string_starts_with("ab", "abc"));
    EXPECT_FALSE(string_ends_with("ab", "abc"));
    EXPECT_TRUE(string_ends_with("abc", "bc"));
    EXPECT_EQ(string_common_prefix("Bürgermeister", "Bürger"), 7u);
    // These functions compare raw bytes: "s" and "S" differ, and "traße" is 5 characters in 6
    // bytes.
    EXPECT_EQ(string_common_suffix("Hauptstraße", "Straße"), 6u);
    EXPECT_EQ(string_compare_len_case_insensitive("ABCx", "abcy", 3), 0);
    EXPECT_EQ(string_compare_len_case_insensitive("ab", "abc", 3), 0 - 'c');
    // Letters are folded to lower case before the subtraction, so the result is 'c' - 'd' and not
    // 'c' - 'D'.
    EXPECT_EQ(string_compare_case_insensitive("abc", "ABD"), 'c' - 'd');
    EXPECT_EQ(string_compare_case_insensitive("HeLLo", "hello"), 0);
    EXPECT_TRUE(string_contains("hello", "ll"));
    EXPECT_TRUE(string_contains("hello", ""));
    EXPECT_FALSE(string_contains(nullptr, "a"));
}

// The change happens in the caller's buffer, so the length has to stay the same. The bytes of "ß"
// are left alone and do not count against upper or lower case.
TEST(ByteStrings, CaseInPlace) {
    char s[] = "Straße Nr.5";
    EXPECT_FALSE(string_is_lower(s));
    string_lower(s);
    EXPECT_STREQ(s, "straße nr.5");
    EXPECT_TRUE(string_is_lower(s));
    string_upper(s);
    EXPECT_STREQ(s, "STRAßE NR.5");  // only ASCII letters change
    EXPECT_TRUE(string_is_upper(s));
    EXPECT_TRUE(string_is_upper(""));
}

TEST(ByteStrings, ReplaceAndTranslate) {
    // Matches are taken from the left and do not overlap: the first two letters become "b" and the
    // last one stays.
    EXPECT_EQ(take(string_replace("aaa", "aa", "b")), "ba");
    EXPECT_EQ(take(string_replace("a.b.c", ".", "")), "abc");
    EXPECT_EQ(take(string_replace("a.b.c", ".", nullptr)), "abc");
    // An empty search string matches nothing, and the text comes back unchanged.
    EXPECT_EQ(take(string_replace("abc", "", "x")), "abc");
    EXPECT_EQ(take(string_replace(nullptr, "a", "b")), "<null>");
    EXPECT_EQ(take(string_replace_char("a-b-c", '-', '+')), "a+b+c");

    char_array *result = char_array_new();
    char_array_cat(result, "pre:");
    // The output goes after whatever the array already holds, so "pre:" survives.
    EXPECT_TRUE(string_replace_with_array("x1x", "x", "yy", result));
    EXPECT_EQ(text(result), "pre:yy1yy");
    EXPECT_EQ(result->a[result->n - 1], '\0');
    EXPECT_FALSE(string_replace_with_array(nullptr, "x", "y", result));
    char_array_destroy(result);

    char s[] = "a.b.c";
    EXPECT_EQ(string_translate(s, 5, ".", " ", 1), 2u);
    EXPECT_STREQ(s, "a b c");
    char t[] = "ab";
    EXPECT_EQ(string_translate(t, 2, "ab", "ba", 2), 2u);  // a replaced byte is not looked at again
    EXPECT_STREQ(t, "ba");
}

// Positions and lengths are bytes, and -1 means not found. "ß" is found at 4 in "straße", and an
// em dash as prefix measures 3.
TEST(ByteStrings, CharacterScans) {
    EXPECT_TRUE(string_contains_period("a.b"));
    EXPECT_FALSE(string_contains_period("ab"));
    EXPECT_EQ(string_next_period("a.b"), 1);
    EXPECT_EQ(string_next_period_len("ab.", 2), -1);
    EXPECT_EQ(string_next_hyphen_index("ab\u2013c", 6), 2);
    EXPECT_EQ(string_next_hyphen_index("x\u2212", 4), 1);
    EXPECT_EQ(string_next_hyphen_index("a-b", 3), 1);
    EXPECT_TRUE(string_contains_hyphen("a-b"));
    EXPECT_FALSE(string_contains_hyphen_len("ab-", 2));
    EXPECT_EQ(string_hyphen_prefix_len("\u2014x", 4), 3u);
    EXPECT_EQ(string_hyphen_prefix_len("x-", 2), 0u);
    EXPECT_EQ(string_hyphen_suffix_len("x-", 2), 1u);
    EXPECT_EQ(string_hyphen_suffix_len("x\u2013", 4), 3u);
    EXPECT_EQ(string_next_codepoint("straße", 0xDF), 4);
    EXPECT_EQ(string_next_whitespace("ab\u3000c"), 2);
    EXPECT_EQ(string_next_whitespace("abc"), -1);
    EXPECT_EQ(string_next_hyphen_index("a\xFF-", 3), -1);  // malformed input ends the scan

    EXPECT_TRUE(string_is_ignorable(" - ", 3));
    // A tab is not ignorable, although the whitespace test accepts it.
    EXPECT_FALSE(string_is_ignorable("\t", 1));
    EXPECT_TRUE(string_is_digit("\u0661\u0662", 4));
    EXPECT_FALSE(string_is_digit("12a", 3));
    EXPECT_TRUE(string_is_digit("12a", 2));
    // Zero bytes contain no character that fails the test, so the answer is true.
    EXPECT_TRUE(string_is_digit("x", 0));
}

TEST(ByteStrings, SpacesAndTrim) {
    // One byte for the space and three for U+3000.
    EXPECT_EQ(string_right_spaces_len("ab \u3000", 6), 4u);
    EXPECT_EQ(string_left_spaces_len("   x", 2), 2u);
    EXPECT_EQ(string_left_spaces_len("  x ", 4), 2u);
    // The walk back takes the space and stops at the stray byte before it.
    EXPECT_EQ(string_right_spaces_len("x\x80 ", 3), 1u);
    EXPECT_EQ(take(string_trim("Bürgermeister|eßarts 1234 onetwothreefour 12.34 \t ")),
              "Bürgermeister|eßarts 1234 onetwothreefour 12.34");
    // Text made only of whitespace trims to an empty string, not to null.
    EXPECT_EQ(take(string_trim(" \t  \t")), "");
    EXPECT_EQ(take(string_trim("")), "");
    EXPECT_EQ(take(string_trim("\u3000ab c\n")), "ab c");
}

// Strings added since the last finalize become the alternatives of one token, and the iterator
// visits each combination that takes one alternative per token.
TEST(StringTree, AlternativesAndOdometerOrder) {
    string_tree_t *tree = string_tree_new();
    // Finalizing with nothing added makes a token without strings. It counts as one empty
    // alternative, so it doesn't reduce the number of combinations to zero.
    string_tree_finalize_token(tree);
    string_tree_add_string(tree, "Twenty-fifth");
    string_tree_add_string(tree, "Twentyfifth");
    string_tree_finalize_token(tree);
    string_tree_add_string(tree, "Bürgermeister");
    string_tree_add_string(tree, "Buergermeister");
    string_tree_add_string(tree, "Burgermeister");
    string_tree_finalize_token(tree);
    string_tree_add_string(tree, "Straße");
    string_tree_add_string_len(tree, "Strasse!!", 7);
    string_tree_finalize_token(tree);

    // One entry more than there are tokens, because a token's strings lie between its own entry
    // and the next.
    EXPECT_EQ(tree->token_indices->n, 5u);
    EXPECT_EQ(string_tree_num_tokens(tree), 4u);
    EXPECT_EQ(string_tree_num_strings(tree), 7u);
    uint32_t expected_alts[] = {1, 2, 3, 2};
    for (uint32_t i = 0; i < 4; i++) EXPECT_EQ(string_tree_num_alternatives(tree, i), expected_alts[i]);
    EXPECT_EQ(string_tree_num_alternatives(tree, 4), 0u);
    EXPECT_STREQ(string_tree_get_alternative(tree, 2, 1), "Buergermeister");
    EXPECT_STREQ(string_tree_get_alternative(tree, 0, 0), "");  // a token without strings
    EXPECT_EQ(string_tree_get_alternative(tree, 5, 0), nullptr);
    EXPECT_EQ(string_tree_get_alternative(tree, 3, 9), nullptr);

    string_tree_iterator_t *it = string_tree_iterator_new(tree);
    EXPECT_EQ(it->num_tokens, 4u);
    // The product of the alternatives: 1 * 2 * 3 * 2.
    EXPECT_EQ(it->remaining, 12u);
    // One digit per token; the last token moves fastest, like the right-hand wheel of an odometer.
    const char *paths[] = {"0000", "0001", "0010", "0011", "0020", "0021",
                           "0100", "0101", "0110", "0111", "0120", "0121"};
    size_t step = 0;
    for (; !string_tree_iterator_done(it); string_tree_iterator_next(it), step++) {
        // Stops the test before paths is read beyond its 12 entries, should the iterator run too
        // long.
        ASSERT_LT(step, 12u);
        std::string path;
        for (uint32_t i = 0; i < 4; i++) path += static_cast<char>('0' + it->path[i]);
        EXPECT_EQ(path, paths[step]);
        EXPECT_STREQ(string_tree_iterator_get_string(it, 0), "");
        EXPECT_EQ(string_tree_iterator_get_string(it, 4), nullptr);
    }
    EXPECT_EQ(step, 12u);
    string_tree_iterator_next(it);  // stepping a finished iterator does nothing
    EXPECT_TRUE(string_tree_iterator_done(it));
    string_tree_iterator_destroy(it);

    string_tree_clear(tree);
    EXPECT_EQ(string_tree_num_tokens(tree), 0u);
    EXPECT_EQ(string_tree_num_strings(tree), 0u);
    string_tree_destroy(tree);
}

// With no tokens the product of the alternatives is 1, so the iterator offers one empty
// combination before it is done.
TEST(StringTree, EmptyTreeHasOneEmptyCombination) {
    string_tree_t *tree = string_tree_new_size(0);
    string_tree_iterator_t *it = string_tree_iterator_new(tree);
    EXPECT_FALSE(string_tree_iterator_done(it));
    string_tree_iterator_next(it);
    EXPECT_TRUE(string_tree_iterator_done(it));
    string_tree_iterator_destroy(it);
    // These strings are never finalized into a token; the tree is destroyed with them still
    // pending.
    string_tree_append_string(tree, "ab");
    string_tree_append_string_len(tree, "cdef", 2);
    string_tree_destroy(tree);
    string_tree_destroy(nullptr);
    string_tree_iterator_destroy(nullptr);
}
