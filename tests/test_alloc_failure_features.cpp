// Allocation failure in feature strings, feature counts and n-grams.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "alloc_fail.h"
#include "ngrams.h"
#include "norvane_features.h"

namespace {

using allocfail::push_message;

// Sweeps allocation failures over feature counts, feature strings and n-grams, and checks that
// whatever survives is complete. The tests hand their body and its accepted exit messages to one
// helper, which also insists that the body allocated something, as an idle body would prove
// nothing. Feature counts have to report failure through their return value, so their message list
// is empty, while the two string list tests also accept the fatal push messages.
void sweep_ok(const char *name, const allocfail::Body &body, std::vector<std::string> fatal) {
    allocfail::SweepOptions options;
    options.fatal_messages = std::move(fatal);
    auto result = allocfail::sweep(name, body, options);
    if (!::testing::Test::HasFailure()) {
        EXPECT_GT(result.allocations, 0) << name;
    }
    printf("%s: %ld cases, %ld fatal, %ld allocations\n", name, result.cases, result.fatal_exits,
           result.allocations);
}

TEST(AllocFailureFeatures, CountsReportFailureAndStayUnchanged) {
    sweep_ok(
        "feature_counts_add / update",
        [] {
            char keys[40][16];
            // Forty different keys make the map grow several times while it already holds entries,
            // so failures also strike during a rehash.
            for (int i = 0; i < 40; i++) snprintf(keys[i], sizeof keys[i], "word=%d", i);
            allocfail::begin();
            kh_str_double_t *counts = feature_counts_new();
            allocfail::end();
            if (counts == nullptr) return true;
            std::vector<bool> added(40, false);
            for (int i = 0; i < 40; i++) {
                // Taken before the insert, so the size check below can tell a refused key (no
                // change) from an added one (exactly one more).
                size_t before = feature_counts_size(counts);
                allocfail::begin();
                bool ok = i % 2 == 0 ? feature_counts_add(counts, keys[i], 1.0)
                                     : feature_counts_update(counts, keys[i], 2.0);
                // Adding to a present key allocates nothing and cannot fail.
                bool again = !ok || feature_counts_add(counts, keys[i], 1.0);
                allocfail::end();
                ALLOCFAIL_CHECK(again);
                ALLOCFAIL_CHECK(feature_counts_size(counts) == before + (ok ? 1 : 0));
                added[i] = ok;
            }
            for (int i = 0; i < 40; i++) {
                double value = 0;
                // A key whose insert failed has to be absent, not present with a zero value.
                bool found = feature_counts_find(counts, keys[i], &value, nullptr);
                ALLOCFAIL_CHECK(found == added[i]);
                // Even keys were added with 1.0 and odd ones set to 2.0; the second add puts 1.0
                // on top, giving 2.0 and 3.0.
                if (found) ALLOCFAIL_CHECK(value == (i % 2 == 0 ? 2.0 : 3.0));
            }
            feature_counts_destroy(counts);
            return true;
        },
        {});
}

TEST(AllocFailureFeatures, FeatureStrings) {
    sweep_ok(
        "feature_array_add / add_printf",
        [] {
            cstring_array *features = cstring_array_new();
            if (features == nullptr) return false;
            const std::string long_word(400, 'w');
            char format[] = "prev=%s|%d";
            allocfail::begin();
            // "main|" already ends in the separator, and the joined feature still has a single bar
            // there.
            feature_array_add(features, 3, "word", "main|", "street");
            // Longer than the printf helper's stack buffer: it allocates.
            feature_array_add_printf(features, format, long_word.c_str(), 7);
            allocfail::end();
            size_t n = cstring_array_num_strings(features);
            ALLOCFAIL_CHECK(n == 1 || n == 2);  // a formatted add that cannot allocate adds nothing
            ALLOCFAIL_CHECK(std::string(cstring_array_get_string(features, 0)) == "word|main|street");
            // If the second feature is there at all, it has to be whole, with all 400 letters and
            // the number behind them.
            if (n == 2) {
                ALLOCFAIL_CHECK(std::string(cstring_array_get_string(features, 1)) ==
                                "prev=" + long_word + "|7");
            }
            cstring_array_destroy(features);
            return true;
        },
        {push_message("char_array"), push_message("uint32_array")});
}

TEST(AllocFailureFeatures, Ngrams) {
    sweep_ok(
        "add_ngrams",
        [] {
            cstring_array *grams = cstring_array_new();
            if (grams == nullptr) return false;
            // The literal is split because the e after \x9F would otherwise be read as another hex
            // digit.
            char word[] = "stra\xC3\x9F" "enbahnhaltestelle";
            allocfail::begin();
            bool any = add_ngrams(grams, 3, word, strlen(word), true, true);
            allocfail::end();
            ALLOCFAIL_CHECK(any);
            // The word has 22 characters in 23 bytes, so there are 22 - 3 + 1 = 20 three-character
            // grams; counting bytes would give 21. The underscore in the first gram marks that the
            // word goes on after it.
            ALLOCFAIL_CHECK(cstring_array_num_strings(grams) == 20);
            ALLOCFAIL_CHECK(std::string(cstring_array_get_string(grams, 0)) == "str_");
            cstring_array_destroy(grams);
            return true;
        },
        {push_message("char_array"), push_message("uint32_array")});
}

}  // namespace
