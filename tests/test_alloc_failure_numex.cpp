// Allocation failure while loading a numex table and while recognising and
// replacing numeric expressions. Creating the table's parts may end the
// process silently with status 1; array growth ends it with the push message;
// any other failure must give false/NULL with nothing leaked.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "alloc_fail.h"
#include "data_paths.h"
#include "numex.h"
#include "numex_builder.h"

namespace {

using allocfail::push_message;
namespace nb = norvane::numex_builder;

// Checks that loading a numex table and replacing numbers either work fully or fail cleanly. A
// small English table is built and saved to a temporary file, then loaded into the module's global
// table with numex_module_setup. The load sweeps record the replacements from an undisturbed load
// and compare each successful load under failure with them; the last test loads once and fails
// only the recognition calls. Since the table is global, each load is paired with a teardown.
const std::vector<std::string> kNumexGrowth = {
    "",  // creating the table's parts: silent exit 1
    push_message("numex_rule_array"), push_message("ordinal_indicator_array"),
    push_message("numex_result_array"), push_message("char_array"), push_message("uint32_array"),
    push_message("trie_node_array"), push_message("trie_data_array"), push_message("uchar_array")};

// Holds just the words that kTexts needs, so that the small table can be swept one allocation at a
// time.
nb::Language small_english() {
    nb::Language l;
    l.code = "en";
    const char *units[] = {"one", "two", "three", "four", "five", "six", "seven", "eight", "nine"};
    for (int i = 0; i < 9; i++) l.phrases.push_back({units[i], nb::cardinal(i + 1)});
    const char *tens[] = {"twenty", "thirty", "forty"};
    // The values are 20, 30 and 40 for i = 0, 1 and 2.
    for (int i = 0; i < 3; i++) l.phrases.push_back({tens[i], nb::cardinal_add_right((i + 2) * 10, 10)});
    l.phrases.push_back({"hundred", nb::multiplier(100, 10)});
    l.phrases.push_back({"first", nb::ordinal(1)});
    l.phrases.push_back({"sixth", nb::ordinal(6)});
    l.stopwords = {"and"};
    // "11" needs an entry beside "1" because 11 also ends in 1 but takes th, whereas 21 takes st.
    l.ordinal_indicators = {{"", GENDER_NONE, CATEGORY_DEFAULT, "th"},
                            {"1", GENDER_NONE, CATEGORY_DEFAULT, "st"},
                            {"11", GENDER_NONE, CATEGORY_DEFAULT, "th"}};
    for (const char *e : {"st", "th"}) l.ordinal_endings.push_back({e, GENDER_NONE, CATEGORY_DEFAULT});
    return l;
}

// The process id in the file name keeps test processes running side by side from overwriting each
// other's table. The caller has to unlink the file. The checks are EXPECT because ASSERT cannot be
// used in a function that returns a value.
std::string temp_table() {
    std::string path = std::string(NORVANE_BINARY_DIR) + "/allocfail-numex-" + std::to_string(getpid()) + ".dat";
    nb::TableBuilder builder;
    std::string error;
    EXPECT_TRUE(builder.add_language(small_english(), &error)) << error;
    EXPECT_TRUE(builder.save(path, &error)) << error;
    return path;
}

// Turns NULL into a visible marker, so that "no result" can be stored and compared like any other
// text, and frees the C string.
std::string replaced(const char *text, const char *lang) {
    char *out = replace_numeric_expressions(const_cast<char *>(text), const_cast<char *>(lang));
    std::string s = out != nullptr ? out : "<NULL>";
    free(out);
    return s;
}

// Covers a hyphenated ordinal, a number with a stopword inside, a plain cardinal and a text
// without any number.
const char *const kTexts[] = {"thirty west twenty-sixth street", "one hundred and twenty first avenue",
                              "apartment forty two", "no numbers here"};

// A stride of 1 fails each allocation in turn; a larger one skips ahead, trading coverage for time
// on big tables.
void sweep_ok(const char *name, const allocfail::Body &body, long stride = 1) {
    allocfail::SweepOptions options;
    options.fatal_messages = kNumexGrowth;
    options.stride = stride;
    options.max_k = 200000;
    auto result = allocfail::sweep(name, body, options);
    if (!::testing::Test::HasFailure()) {
        EXPECT_GT(result.allocations, 0) << name;
    }
    printf("%s: %ld cases, %ld fatal, %ld allocations\n", name, result.cases, result.fatal_exits,
           result.allocations);
}

// Loads `path` under allocation failure; a table that loads must give the
// expected replacements (computed beforehand without failures).
void sweep_load(const char *name, const std::string &path, const char *lang, long stride) {
    // Clears whatever an earlier test may have left loaded, so that the expected texts come from
    // this file.
    numex_module_teardown();
    ASSERT_TRUE(numex_module_setup(const_cast<char *>(path.c_str())));
    std::vector<std::string> expected;
    for (const char *text : kTexts) expected.push_back(replaced(text, lang));
    // The first text contains numbers, so a NULL here means the table recognises nothing and the
    // comparisons below would be worthless.
    EXPECT_NE(expected[0], "<NULL>");
    numex_module_teardown();
    sweep_ok(
        name,
        [&] {
            allocfail::begin();
            bool loaded = numex_module_setup(const_cast<char *>(path.c_str()));
            allocfail::end();
            if (!loaded) {
                // A load that reports failure must not leave a half-built table behind in the
                // global.
                ALLOCFAIL_CHECK(get_numex_table() == nullptr);
                return true;
            }
            // Runs after end, so a difference here comes from what was loaded, not from a failure
            // during replacement.
            for (size_t i = 0; i < expected.size(); i++) ALLOCFAIL_CHECK(replaced(kTexts[i], lang) == expected[i]);
            // The body runs again for the next k and has to find no table loaded.
            numex_module_teardown();
            return true;
        },
        stride);
}

TEST(AllocFailureNumex, LoadSmallTable) {
    std::string path = temp_table();
    sweep_load("numex_module_setup (small table)", path, "en", 1);
    unlink(path.c_str());
}

TEST(AllocFailureNumex, LoadShippedTable) {
    std::string path = shipped_numex_table();
    if (access(path.c_str(), R_OK) != 0) GTEST_SKIP() << "no " << path;
    // About 1900 allocations: every 31st fails.
    sweep_load("numex_module_setup (shipped table)", path, "en", 31);
}

TEST(AllocFailureNumex, RecogniseAndReplace) {
    std::string path = temp_table();
    numex_module_teardown();
    // Loaded before the sweep, so only allocations made during recognition and replacement are
    // failed.
    ASSERT_TRUE(numex_module_setup(const_cast<char *>(path.c_str())));
    std::vector<std::string> expected;
    for (const char *text : kTexts) expected.push_back(replaced(text, "en"));
    sweep_ok("replace_numeric_expressions / convert_numeric_expressions", [&] {
        for (size_t i = 0; i < expected.size(); i++) {
            allocfail::begin();
            char *out = replace_numeric_expressions(const_cast<char *>(kTexts[i]), const_cast<char *>("en"));
            numex_result_array *results =
                convert_numeric_expressions(const_cast<char *>(kTexts[i]), const_cast<char *>("en"));
            allocfail::end();
            // NULL: no expression, or the output could not be made.
            if (out != nullptr) ALLOCFAIL_CHECK(expected[i] == out);
            // Without an injected failure, NULL is right only for a text that gave no result
            // beforehand, such as "no numbers here". This keeps the NULL allowed above from hiding
            // a lost replacement.
            if (!allocfail::injected()) ALLOCFAIL_CHECK((out == nullptr) == (expected[i] == "<NULL>"));
            free(out);
            numex_result_array_destroy(results);
        }
        return true;
    });
    numex_module_teardown();
    unlink(path.c_str());
}

}  // namespace
