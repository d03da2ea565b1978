// Allocation failure while loading a transliteration table and while
// transliterating. Creating the table's parts may end the process with status
// 1; array growth ends it with the push message; any other failure must give
// false/NULL with nothing leaked.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "alloc_fail.h"
#include "data_paths.h"
#include "transliterate.h"
#include "transliteration_builder.h"

namespace {

using allocfail::push_message;
namespace tl = norvane::transliteration;
using tl::Element;
using tl::Rule;
using tl::Step;

// Checks that loading a transliteration table and running text through it either give the normal
// result or fail cleanly. A small table is built, saved and loaded back through the module's
// global table. The load sweeps record the output of an undisturbed load and hold each successful
// load under failure to it, while the last test keeps one table loaded and fails only the
// transliterate calls. Each load needs a matching teardown, because the next run expects no table.
const std::vector<std::string> kTranslitFatal = {
    push_message("step_array"), push_message("transliteration_replacement_array"),
    push_message("group_capture_array"), push_message("char_array"), push_message("uint32_array"),
    push_message("trie_node_array"), push_message("trie_data_array"), push_message("uchar_array")};

// Makes a plain rule that replaces one literal text by another; the caller sets contexts, groups
// or a revisit on the result where needed.
Rule lit(const std::string &pattern, const std::string &replacement) {
    Rule r;
    r.pattern = tl::literals(pattern);
    r.replacement = replacement;
    return r;
}

// A table that uses every kind of step and rule: literals, sets with repeats,
// contexts, groups, revisits, a transform step and normalisations.
std::string temp_table() {
    std::string path = std::string(NORVANE_BINARY_DIR) + "/allocfail-translit-" + std::to_string(getpid()) + ".dat";
    tl::TableBuilder builder;
    EXPECT_TRUE(builder.begin()) << builder.error();
    Rule ctx = lit("c", "k");
    // The c becomes k only in front of a, o or u, as in "cafe" and "caco". The vowel is context
    // and is not replaced itself.
    ctx.after = {Element::set({"a", "o", "u"})};
    Rule before = lit("h", "");
    // Drops an h only where an s stands before it, as in "shore".
    before.before = tl::literals("s");
    Rule group = lit("ph", tl::group_reference(1) + "f");
    // The group covers just the first pattern character, so the reference puts the p back and "ph"
    // becomes "pf".
    group.groups = {{0, 1}};
    Rule revisit = lit("x", "k");
    // The k is written out, while the s is text that the rules look at again.
    revisit.revisit = "s";
    Rule repeat;
    // The repeat flag lets one match take a whole run, so the three dashes in "caco---phone"
    // become one space.
    repeat.pattern = {Element::lit("-", true)};
    repeat.replacement = " ";
    // Added before "test-latin", whose transform step refers to it by name.
    EXPECT_TRUE(builder.add_transliterator("inner", {Step::ruleset("r", {lit("\xC3\x9F", "ss"), lit("s", "z")})},
                                           true))
        << builder.error();
    // The order of steps matters: NFD splits an accented letter into base and mark, and only then
    // can STRIP_MARK remove the mark. The rules therefore see bare letters, and NFC composes the
    // final text.
    EXPECT_TRUE(builder.add_transliterator(
        "test-latin",
        {Step::normalize("NFD"), Step::normalize("STRIP_MARK"),
         Step::ruleset("rules", {ctx, before, group, revisit, repeat, lit("\xD0\xB0", "a"),
                                 lit("\xD1\x89", "shch"), lit("street", "st")}),
         Step::transform("inner"), Step::normalize("NFC")}))
        << builder.error();
    EXPECT_TRUE(builder.save(path)) << builder.error();
    // Drops the table held in memory, so that a later setup has to read the saved file.
    transliteration_module_teardown();
    return path;
}

// The fourth text mixes a Cyrillic word, of whose letters only the last has a rule, with a word
// whose accents must be stripped.
const char *const kTexts[] = {"Stra\xC3\x9F" "e cafe", "caco---phone", "xylophone shore",
                              "\xD0\xB1\xD0\xBE\xD1\x80\xD1\x89 \xC3\xA9t\xC3\xA9", "main street"};
// Without marks, so that a normalisation step that cannot allocate (and then
// leaves the text as it was, as documented) does not change the result.
const char *const kPlainTexts[] = {"Stra\xC3\x9F" "e cafe", "caco---phone", "xylophone shore",
                                   "\xD0\xB1\xD0\xBE\xD1\x80\xD1\x89 ete", "main street"};

// NULL becomes a marker text, so a missing result can be compared like any other.
std::string translit(const char *name, const char *text) {
    char *out = transliterate(const_cast<char *>(name), const_cast<char *>(text), strlen(text));
    std::string s = out != nullptr ? out : "<NULL>";
    free(out);
    return s;
}

// With samples above zero only that many k values, spread over the run, are tried, which keeps
// large tables affordable.
void sweep_ok(const char *name, const allocfail::Body &body, long samples = 0) {
    allocfail::SweepOptions options;
    options.samples = samples;
    options.fatal_messages = kTranslitFatal;
    // Creating the table's parts: logged, then exit status 1.
    options.fatal_logs = {"could not allocate the transliteration table"};
    options.max_k = 500000;
    auto result = allocfail::sweep(name, body, options);
    if (!::testing::Test::HasFailure()) {
        EXPECT_GT(result.allocations, 0) << name;
    }
    printf("%s: %ld cases, %ld fatal, %ld allocations\n", name, result.cases, result.fatal_exits,
           result.allocations);
}

void sweep_load(const char *name, const std::string &path, const std::vector<const char *> &names,
                long samples) {
    transliteration_module_teardown();
    ASSERT_TRUE(transliteration_module_setup(const_cast<char *>(path.c_str())));
    std::vector<std::string> expected;
    for (const char *n : names) {
        // Fills the list by name first and text second. The loop in the body counts through it
        // with a single index and has to keep the same order.
        for (const char *text : kTexts) expected.push_back(translit(n, text));
    }
    EXPECT_NE(expected[0], "<NULL>");
    transliteration_module_teardown();
    sweep_ok(
        name,
        [&] {
            allocfail::begin();
            bool loaded = transliteration_module_setup(const_cast<char *>(path.c_str()));
            allocfail::end();
            if (!loaded) {
                // After a failed load the global must be empty, not point to a partly read table.
                ALLOCFAIL_CHECK(get_transliteration_table() == nullptr);
                return true;
            }
            size_t k = 0;
            for (const char *n : names) {
                for (const char *text : kTexts) ALLOCFAIL_CHECK(translit(n, text) == expected[k++]);
            }
            // Unloads again, so that the next run starts without a table as this one did.
            transliteration_module_teardown();
            return true;
        },
        samples);
}

TEST(AllocFailureTranslit, LoadSmallTable) {
    std::string path = temp_table();
    sweep_load("transliteration_module_setup (small table)", path, {"test-latin"}, 0);
    unlink(path.c_str());
}

TEST(AllocFailureTranslit, LoadShippedTable) {
    std::string path = shipped_transliteration_table();
    if (access(path.c_str(), R_OK) != 0) GTEST_SKIP() << "no " << path;
    // Hundreds of thousands of allocations and a large file: a sample of k
    // values spread over them (fewer in the slower sanitizer build).
#if defined(__SANITIZE_ADDRESS__)
    const long samples = 8;
#else
    const long samples = 24;
#endif
    sweep_load("transliteration_module_setup (shipped table)", path,
               {"latin-ascii", "greek-latin", "han-latin", "cyrillic-latin"}, samples);
}

TEST(AllocFailureTranslit, Transliterate) {
    std::string path = temp_table();
    transliteration_module_teardown();
    // The table is loaded outside the injection window, so the failures fall only on the
    // transliterate calls.
    ASSERT_TRUE(transliteration_module_setup(const_cast<char *>(path.c_str())));
    std::vector<std::string> expected;
    for (const char *text : kPlainTexts) expected.push_back(translit("test-latin", text));
    sweep_ok("transliterate", [&] {
        for (size_t i = 0; i < expected.size(); i++) {
            allocfail::begin();
            // The name is written in mixed case although the table and the expected texts use
            // "test-latin", so the lookup has to ignore case.
            char *out = transliterate(const_cast<char *>("Test-Latin"), const_cast<char *>(kPlainTexts[i]),
                                      strlen(kPlainTexts[i]));
            allocfail::end();
            if (out != nullptr) {
                if (expected[i] != out) fprintf(stderr, "got \"%s\", want \"%s\"\n", out, expected[i].c_str());
                ALLOCFAIL_CHECK(expected[i] == out);
            }
            // NULL is accepted only when an allocation really failed; otherwise each text has to
            // give a result.
            if (!allocfail::injected()) ALLOCFAIL_CHECK(out != nullptr);
            free(out);
        }
        return true;
    });
    transliteration_module_teardown();
    unlink(path.c_str());
}

}  // namespace
