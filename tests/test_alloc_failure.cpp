// Allocation failure in the foundation: typed arrays, string builders, packed
// string lists, string trees, UTF-8 case mapping and the file helpers. Each
// sweep fails allocation k = 1, 2, ... and accepts only the correct result, the
// documented NULL/false, or the documented fatal push exit.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "alloc_fail.h"
#include "file_utils.h"
#include "string_utils.h"

namespace {

using allocfail::Body;
using allocfail::push_message;
using allocfail::SweepOptions;

// Drives library calls through allocfail with an injected allocation failure and checks what each
// call leaves behind. A typical body switches injection on with begin, makes the calls, switches
// it off with end, and only then compares results and frees them, so the checks themselves never
// meet a failure. run_cases feeds tables of such bodies to allocfail::sweep, while the array tests
// arm one exact allocation by hand. kLong is 300 bytes so that adding it to a small buffer forces
// growth.
const std::string kLong(300, 'x');

// One row for run_cases. The name is a bare pointer, so it has to outlive the sweep; the rows here
// use string literals.
struct SweepCase {
    const char *name;
    Body body;
    // Messages with which the process may exit during this case. With an empty list no push
    // message is accepted, so a failure has to come back as a return value.
    std::vector<std::string> fatal;
};

// Runs the cases in order and stops at the first one that fails. The allocation count has to be
// above zero, because a body that never reached the allocator would pass without having tested
// anything.
void run_cases(const std::vector<SweepCase> &cases) {
    for (const auto &c : cases) {
        SweepOptions options;
        options.fatal_messages = c.fatal;
        auto result = allocfail::sweep(c.name, c.body, options);
        if (!::testing::Test::HasFailure()) {
            EXPECT_GT(result.allocations, 0) << c.name;
        }
        printf("%s: %ld cases, %ld fatal, %ld allocations\n", c.name, result.cases, result.fatal_exits, result.allocations);
        // HasFailure covers the whole running test, not just this case, so one failure ends the
        // loop and its output is not buried under later sweeps.
        if (::testing::Test::HasFailure()) return;
    }
}

// Compares the count first, so that the loop below only asks for indexes the array holds. Empty
// strings are ordinary entries and have to match in their place.
bool strings_are(cstring_array *array, const std::vector<std::string> &expected) {
    if (cstring_array_num_strings(array) != expected.size()) return false;
    for (size_t i = 0; i < expected.size(); i++) {
        const char *s = cstring_array_get_string(array, static_cast<uint32_t>(i));
        // The null test comes before the comparison, since comparing a std::string with a null
        // pointer is undefined.
        if (s == nullptr || expected[i] != s) return false;
    }
    return true;
}

// ---- typed arrays: the three documented failure results, one by one --------

TEST(AllocFailureArrays, NewFailsWithoutLeaking) {
    // Both k=1 and k=2 have to give NULL. At k=2 the first allocation has already succeeded, so
    // the constructor must release that block itself; the live block count shows whether it did.
    for (long k : {1L, 2L}) {
        allocfail::arm(k);
        uint32_array *array = uint32_array_new_size(16);
        allocfail::disarm();
        EXPECT_EQ(array, nullptr) << "k=" << k;
        EXPECT_EQ(allocfail::live_armed_blocks(), 0) << "k=" << k;
    }
}

// A failed realloc leaves the old block valid, so the array has to keep its pointer, capacity,
// length and contents, and stay fit for use and for destroy.
TEST(AllocFailureArrays, ResizeFailureKeepsTheArray) {
    uint32_array *array = uint32_array_new_size(2);
    ASSERT_NE(array, nullptr);
    uint32_array_push(array, 7);
    uint32_t *before = array->a;
    // Armed only after the push: the one element fits the capacity of 2, so the resize makes the
    // first armed allocation.
    allocfail::arm(1);
    bool grown = uint32_array_resize(array, 1024);
    allocfail::disarm();
    EXPECT_FALSE(grown);
    EXPECT_EQ(array->a, before);
    // The capacity must still be 2. Had it been set to 1024 before the failure, later pushes would
    // write past the two slots that exist.
    EXPECT_EQ(array->m, 2u);
    EXPECT_EQ(array->n, 1u);
    EXPECT_EQ(array->a[0], 7u);
    uint32_array_destroy(array);
}

// EXPECT_EXIT runs each block in a child process, so the fatal exit ends the child and the test
// goes on.
TEST(AllocFailureArraysDeathTest, PushFailureIsFatalWithTheMessage) {
    // Capacity 1 is filled by the first push, so the second has to grow the array and hits the
    // armed failure. If that push returned, the child would print a line and exit with 0, failing
    // both the status and the anchored pattern.
    EXPECT_EXIT(
        {
            uint32_array *array = uint32_array_new_size(1);
            uint32_array_push(array, 1);
            allocfail::arm(1);
            uint32_array_push(array, 2);
            fprintf(stderr, "push returned\n");
            exit(0);
        },
        ::testing::ExitedWithCode(1), "^realloc failed during uint32_array_push\n$");
    // Appending 18 bytes to a one-byte array has to grow it. The expected message names
    // char_array_push although the call is an append, so anyone changing how append grows must
    // keep that wording.
    EXPECT_EXIT(
        {
            char_array *array = char_array_new_size(1);
            allocfail::arm(1);
            char_array_append(array, "more than one byte");
            exit(0);
        },
        ::testing::ExitedWithCode(1), "^realloc failed during char_array_push\n$");
}

// ---- string builder -----------------------------------------------------------

TEST(AllocFailureSweep, StringBuilder) {
    // Shared by the rows whose calls may grow a char_array. The first row leaves it out:
    // char_array_from_string has to report failure as NULL.
    const std::string char_push = push_message("char_array");
    run_cases({
        {"char_array_from_string",
         [] {
             allocfail::begin();
             char_array *array = char_array_from_string("main street");
             allocfail::end();
             if (array == nullptr) return true;
             ALLOCFAIL_CHECK(std::string(char_array_get_string(array)) == "main street");
             char_array_destroy(array);
             return true;
         },
         {}},
        {"char_array appends, cats, joins and to_string",
         [] {
             allocfail::begin();
             // Starts with room for only 2 bytes, so the calls below have to grow the array and
             // give the sweep several places to fail.
             char_array *array = char_array_new_size(2);
             if (array == nullptr) return true;
             char_array_append(array, "abc");
             char_array_add(array, "def");
             char_array_cat(array, "ghi");
             // Reversal goes by character, not by byte: the two bytes of each accented letter keep
             // their order, as C5 82 does in the expected text. Reversing bytes would give invalid
             // UTF-8.
             char_array_cat_reversed(array, "\xC5\xBC\xC3\xB3\xC5\x82w");  // żółw
             // The first piece already ends in the separator, yet the expected result is "a,b,c"
             // with a single comma after the a.
             char_array_cat_joined(array, ",", true, 3, "a,", "b", "c");
             char_array_cat_len(array, kLong.c_str(), kLong.size());
             // The array is given up here: from now on only s is used, and freeing s is the whole
             // cleanup.
             char *s = char_array_to_string(array);
             allocfail::end();
             // Each cat drops the NUL the previous add or cat left.
             std::string expected = "abcdefghiw\xC5\x82\xC3\xB3\xC5\xBC" "a,b,c" + kLong;
             // Built with an explicit length, so a NUL left between two pieces shows up as a
             // mismatch instead of cutting the comparison short. The next check wants the
             // terminator right behind the last byte.
             ALLOCFAIL_CHECK(std::string(s, expected.size()) == expected);
             ALLOCFAIL_CHECK(s[expected.size()] == '\0');
             free(s);
             return true;
         },
         {char_push}},
        {"char_array_cat_printf",
         [] {
             // Made before begin, so the sweep fails only the formatted append. A NULL here is a
             // broken setup, not an injected failure, hence false.
             char_array *array = char_array_from_string("n=");
             if (array == nullptr) return false;
             allocfail::begin();
             char_array_cat_printf(array, "%d %s", 42, kLong.c_str());
             allocfail::end();
             // A formatted append that cannot grow appends nothing.
             std::string got = char_array_get_string(array);
             // Just two outcomes pass: the old text untouched after an injected failure, or the
             // complete new text without one. A partly written append fails either way.
             if (allocfail::injected()) {
                 ALLOCFAIL_CHECK(got == "n=");
             } else {
                 ALLOCFAIL_CHECK(got == "n=42 " + kLong);
             }
             char_array_destroy(array);
             return true;
         },
         {char_push}},
    });
}

// ---- packed string lists --------------------------------------------------------

TEST(AllocFailureSweep, PackedStringLists) {
    const std::string char_push = push_message("char_array");
    const std::string index_push = push_message("uint32_array");
    run_cases({
        {"cstring_array_split",
         [] {
             // 99 is neither 0 nor 4, so the checks below prove that the split wrote the count
             // itself, on failure as well as on success.
             size_t count = 99;
             allocfail::begin();
             cstring_array *parts = cstring_array_split("a,b,,c", ",", 1, &count);
             allocfail::end();
             if (parts == nullptr) {
                 ALLOCFAIL_CHECK(count == 0);
                 return true;
             }
             ALLOCFAIL_CHECK(count == 4);
             // The two neighbouring commas enclose an empty string, which is kept as a part: three
             // commas, four parts.
             ALLOCFAIL_CHECK(strings_are(parts, {"a", "b", "", "c"}));
             cstring_array_destroy(parts);
             return true;
         },
         {char_push, index_push}},
        {"cstring_array_split_ignore_consecutive",
         [] {
             size_t count = 99;
             // A run of commas counts as one separator here. The text has four commas in two runs,
             // so three parts result, the last one empty because the text ends in a run. Spaces
             // are not trimmed, which is why they appear in the expected parts.
             std::string text = kLong + " ,, " + kLong + ",,";
             allocfail::begin();
             cstring_array *parts =
                 cstring_array_split_ignore_consecutive(text.c_str(), ",", 1, &count);
             allocfail::end();
             if (parts == nullptr) {
                 ALLOCFAIL_CHECK(count == 0);
                 return true;
             }
             ALLOCFAIL_CHECK(strings_are(parts, {kLong + " ", " " + kLong, ""}));
             ALLOCFAIL_CHECK(count == 3);
             cstring_array_destroy(parts);
             return true;
         },
         {char_push, index_push}},
        {"cstring_array_split_no_copy",
         [] {
             // The split works in this buffer instead of copying it. On success the array owns the
             // buffer and destroying the array is the only cleanup; on failure it still belongs to
             // the caller.
             char *text = strdup("one two three");
             if (text == nullptr) return false;
             size_t count = 99;
             allocfail::begin();
             cstring_array *parts = cstring_array_split_no_copy(text, ' ', &count);
             allocfail::end();
             if (parts == nullptr) {
                 ALLOCFAIL_CHECK(count == 0);
                 free(text);  // not taken over on failure
                 return true;
             }
             ALLOCFAIL_CHECK(strings_are(parts, {"one", "two", "three"}));
             cstring_array_destroy(parts);
             return true;
         },
         {index_push}},
        {"cstring_array_from_strings, extend, to_strings",
         [] {
             const char *input[] = {"alpha", "beta", "", "gamma"};
             allocfail::begin();
             cstring_array *list = cstring_array_from_strings(const_cast<char **>(input), 4);
             if (list == nullptr) return true;
             cstring_array *other = cstring_array_new_size(4);
             // The first list already exists when the second cannot be made, so it has to be
             // destroyed here or the body itself would leak it.
             if (other == nullptr) {
                 allocfail::end();
                 cstring_array_destroy(list);
                 return true;
             }
             cstring_array_add_string(other, kLong.c_str());
             bool extended = cstring_array_extend(list, other);
             // The count is read before the conversion, because cstring_array_to_strings consumes
             // the list whether it succeeds or not.
             size_t n = cstring_array_num_strings(list);
             char **strings = cstring_array_to_strings(list);
             allocfail::end();
             // Extending leaves the second list with its owner, so it is destroyed separately, and
             // before the checks that may leave the body early.
             cstring_array_destroy(other);
             ALLOCFAIL_CHECK(extended);
             ALLOCFAIL_CHECK(n == 5);
             if (strings == nullptr) return true;  // the list is gone either way
             std::vector<std::string> expected = {"alpha", "beta", "", "gamma", kLong};
             for (size_t i = 0; i < n; i++) {
                 ALLOCFAIL_CHECK(expected[i] == strings[i]);
                 // Each string is a block of its own, so the strings are freed one by one and the
                 // pointer array last.
                 free(strings[i]);
             }
             free(strings);
             return true;
         },
         {char_push, index_push}},
    });
}

// ---- string trees ------------------------------------------------------------------

TEST(AllocFailureSweep, StringTrees) {
    run_cases({
        {"string_tree build and iterate",
         [] {
             allocfail::begin();
             // Finalizing closes the set of alternatives for one token. The first token gets one
             // alternative and the second three, so iteration gives 1 x 3 = 3 combinations, in the
             // order the alternatives were added.
             string_tree_t *tree = string_tree_new();
             if (tree == nullptr) return true;
             string_tree_add_string(tree, "main");
             string_tree_finalize_token(tree);
             string_tree_add_string(tree, "street");
             string_tree_add_string(tree, "st");
             string_tree_add_string(tree, kLong.c_str());
             string_tree_finalize_token(tree);
             string_tree_iterator_t *it = string_tree_iterator_new(tree);
             allocfail::end();
             // A failed iterator does not take the tree with it; the tree still has to be
             // destroyed here.
             if (it == nullptr) {
                 string_tree_destroy(tree);
                 return true;
             }
             std::vector<std::string> seen;
             for (; !string_tree_iterator_done(it); string_tree_iterator_next(it)) {
                 // Both strings are copied before the iterator moves on, so the checks do not
                 // depend on what it points to later.
                 seen.push_back(std::string(string_tree_iterator_get_string(it, 0)) + " " +
                                string_tree_iterator_get_string(it, 1));
             }
             ALLOCFAIL_CHECK(seen.size() == 3);
             ALLOCFAIL_CHECK(seen[0] == "main street");
             ALLOCFAIL_CHECK(seen[1] == "main st");
             ALLOCFAIL_CHECK(seen[2] == "main " + kLong);
             string_tree_iterator_destroy(it);
             string_tree_destroy(tree);
             return true;
         },
         {push_message("char_array"), push_message("uint32_array")}},
    });
}

// ---- UTF-8 and byte-string utilities ------------------------------------------------

// A function that returns a new string or NULL on allocation failure.
SweepCase string_result(const char *name, char *(*fn)(const char *), const char *input,
                        const std::string &expected, std::vector<std::string> fatal = {}) {
    // The lambda captures by value because it runs after this function has returned. That copies
    // the expected string, but only the pointers for name and input, so these have to be literals
    // or live as long.
    return {name,
            [=] {
                allocfail::begin();
                char *out = fn(input);
                allocfail::end();
                if (out == nullptr) return true;
                bool same = expected == out;
                // The sweep only sees true or false, so the actual text is printed here before it
                // is freed.
                if (!same) fprintf(stderr, "%s(\"%s\") gave \"%s\"\n", name, input, out);
                free(out);
                return same;
            },
            std::move(fatal)};
}

// This wrapper and the next two fix the extra arguments, giving each function the one-argument
// shape string_result takes. Each dash becomes two, so "a-b-c-d" grows from 7 to 10 bytes.
char *replace_dashes(const char *s) { return string_replace(s, "-", "--"); }
char *replace_char(const char *s) { return string_replace_char(s, ' ', '_'); }
// Decomposing first is what lets the mark be stripped: a capital E with acute becomes E plus a
// combining accent, the accent is dropped, and lowercasing gives a plain e.
char *lower_nfkd_stripmark(const char *s) {
    return utf8_lower_options(
        s, static_cast<utf8proc_option_t>(UTF8PROC_NULLTERM | UTF8PROC_STABLE | UTF8PROC_DECOMPOSE |
                                          UTF8PROC_COMPAT | UTF8PROC_STRIPMARK));
}

TEST(AllocFailureSweep, Utf8AndByteStrings) {
    // Lowercasing keeps the sharp s rather than turning it into ss as case folding would. Reversal
    // keeps the two bytes of the n with tilde in order, and trimming also removes the three-byte
    // ideographic space.
    run_cases({
        string_result("utf8_lower", utf8_lower, "\xC3\x84" "BC STRA\xC3\x9F" "E",
                      "\xC3\xA4" "bc stra\xC3\x9F" "e"),
        string_result("utf8_upper ascii", utf8_upper, "main st", "MAIN ST"),
        string_result("utf8_lower_options stripmark", lower_nfkd_stripmark, "\xC3\x89" "cole",
                      "ecole"),
        string_result("utf8_reversed_string", utf8_reversed_string, "a\xC3\xB1" "b",
                      "b\xC3\xB1" "a"),
        string_result("string_replace", replace_dashes, "a-b-c-d", "a--b--c--d",
                      {push_message("char_array")}),
        string_result("string_replace_char", replace_char, "a b c", "a_b_c"),
        string_result("string_trim", string_trim, "  \xE3\x80\x80 main st \t", "main st"),
        {"unicode_codepoints",
         [] {
             allocfail::begin();
             uint32_array *cps = unicode_codepoints("a\xC3\xB1" "bcdefghijklmnop");
             allocfail::end();
             if (cps == nullptr) return true;
             // The input has 18 bytes but 17 code points: a, the two-byte U+00F1, and the fifteen
             // letters b to p.
             ALLOCFAIL_CHECK(cps->n == 17);
             ALLOCFAIL_CHECK(cps->a[1] == 0xF1);
             uint32_array_destroy(cps);
             return true;
         },
         {push_message("uint32_array")}},
    });
}

// ---- file helpers ------------------------------------------------------------------

TEST(AllocFailureSweep, FileHelpers) {
    run_cases({
        {"path_join",
         [] {
             allocfail::begin();
             // The first piece brings its own slash and the second has none; the result has
             // exactly one slash at both joints.
             char *path = path_join(3, "usr/", "share", kLong.c_str());
             allocfail::end();
             if (path == nullptr) return true;
             ALLOCFAIL_CHECK(std::string(path) == "usr/share/" + kLong);
             free(path);
             return true;
         },
         {push_message("char_array")}},
        {"file_getline",
         [] {
             FILE *f = tmpfile();
             if (f == nullptr) return false;
             // The line is 600 characters long and ends in CR LF, and both end bytes have to be
             // removed. The second line shows that reading stops at the first line end.
             fputs((kLong + kLong + "\r\nnext\n").c_str(), f);
             rewind(f);
             allocfail::begin();
             char *line = file_getline(f);
             allocfail::end();
             fclose(f);
             if (line == nullptr) return true;
             ALLOCFAIL_CHECK(std::string(line) == kLong + kLong);
             free(line);
             return true;
         },
         {}},
        {"file_read_uint32_array",
         [] {
             FILE *f = tmpfile();
             if (f == nullptr) return false;
             // The four bytes of the last value all differ, so a mistake in byte order would show.
             for (uint32_t v : {1u, 2u, 0xDEADBEEFu}) file_write_uint32(f, v);
             rewind(f);
             // The sevens are markers that differ from the stored values. After a failed read all
             // three must still be there, so a partly filled output is not accepted.
             uint32_t values[3] = {7, 7, 7};
             allocfail::begin();
             bool ok = file_read_uint32_array(f, values, 3);
             allocfail::end();
             fclose(f);
             if (!ok) {
                 ALLOCFAIL_CHECK(values[0] == 7 && values[1] == 7 && values[2] == 7);
                 return true;
             }
             ALLOCFAIL_CHECK(values[0] == 1 && values[1] == 2 && values[2] == 0xDEADBEEFu);
             return true;
         },
         {}},
    });
}

}  // namespace
