// After set-up the numex table is only read: many threads recognising and
// replacing numbers at once must each get the single-threaded results.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "numex.h"
#include "test_numex_fixtures.h"

namespace {

// Each input goes through the recognising, replacing, suffix and Roman numeral calls, and their
// results are flattened into one string, so a single comparison catches a difference in any of
// them. The test installs the fixture languages, records these strings on one thread, then lets
// the other threads recompute them and count mismatches. Installing must precede the first call,
// and teardown must follow the last join.
struct Input {
    const char *lang;
    const char *text;
};

// The first entry has to stay first, since the test compares expected[0] with a literal.
const Input inputs[] = {
    {"en", "thirty west twenty-sixth street"}, {"en", "five hundred and ninety-three"},
    {"en", "ten and four"},                    {"en", "seventeen eighty"},
    {"en", "first street"},                    {"en-wt", "twentyx twenty, six"},
    {"de", "einundzwanzig"},                   {"de", "zweitausenddreihundert"},
    {"ko", "천구백구십이"},                    {"la", "via xx settembre"},
    {"la", "mcccxlix"},                        {"es", "calle primeras"},
    {"xx", "hundred and a ten"},               {"en", "no numbers here"},
    // Text that must be folded first, and suffixes chosen by the word's ending.
    {"en-wt", "THIRTY West Twenty-Sixth"},      {"de", "ZWEI\u00ADUND\u00ADDREISSIG"},
    {"rx", "ДВАДЦАТЬ ПЯТОГО"},                 {"xx", "GUẞA"},
};

// Everything the read-only operations say about one input, as text.
std::string describe(const Input &in) {
    std::string out;
    numex_result_array *r =
        convert_numeric_expressions(const_cast<char *>(in.text), const_cast<char *>(in.lang));
    if (r != nullptr) {
        for (size_t i = 0; i < r->n; i++) {
            const numex_result_t &x = r->a[i];
            // Offsets are in bytes: "twenty-sixth" in the first input starts at 12 and is 12 long,
            // giving 26@12+12 and then "o" for ordinal.
            out += std::to_string(x.value) + "@" + std::to_string(x.start) + "+" +
                   std::to_string(x.len) + (x.is_ordinal ? "o" : "") + "g" +
                   std::to_string(x.gender) + "c" + std::to_string(x.category) + ";";
        }
    }
    numex_result_array_destroy(r);
    char *replaced =
        replace_numeric_expressions(const_cast<char *>(in.text), const_cast<char *>(in.lang));
    out += "|" + std::string(replaced != nullptr ? replaced : "<null>");
    free(replaced);
    out += "|" + std::to_string(ordinal_suffix_len(const_cast<char *>("21st"), 4,
                                                   const_cast<char *>(in.lang)));
    out += is_likely_roman_numeral(const_cast<char *>("mcccxlix")) ? "|R" : "|-";
    return out;
}

TEST(NumexConcurrency, SixteenThreadsShareOneTable) {
    numex_module_teardown();
    std::string error;
    ASSERT_TRUE(numex_fixtures::install_all(&error)) << error;

    std::vector<std::string> expected;
    for (const Input &in : inputs) expected.push_back(describe(in));
    // The threads are compared only with the serial run, so without this fixed string the test
    // would also pass if no call found anything.
    ASSERT_EQ(expected[0], "30@0+6g3c1;26@12+12og3c1;|30 west 26th street|2|R");

    constexpr int kThreads = 16;
    constexpr int kRounds = 40;
    // Each thread adds only to its own element, so no lock is needed; the counts are read after
    // the joins.
    std::vector<int> mismatches(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; t++) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < kRounds; round++) {
                for (size_t i = 0; i < std::size(inputs); i++) {
                    // Starting at input t keeps the threads on different inputs at first: thread
                    // 15 begins at 15 and wraps to 0 after 17.
                    size_t k = (i + static_cast<size_t>(t)) % std::size(inputs);
                    if (describe(inputs[k]) != expected[k]) mismatches[t]++;
                }
            }
        });
    }
    for (std::thread &th : threads) th.join();
    for (int t = 0; t < kThreads; t++) EXPECT_EQ(mismatches[t], 0) << "thread " << t;
    numex_module_teardown();
}

}  // namespace
