// After set-up the table is only read: 16 threads transliterating different
// texts with one table get exactly the single-threaded results.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <thread>
#include <vector>

#include "test_transliterate_support.h"

using tl::Element;
using tl::Rule;
using tl::Step;

namespace {

TEST_F(TransliterationTest, SixteenThreadsShareOneTable) {
    Rule ctx = lit_rule("c", "s");
    ctx.after = {Element::set({"e", "i"})};
    Rule pre = lit_rule("n", "N");
    pre.before = {Element::set({"a", "o"})};
    Rule grp = lit_rule("xy", tl::group_reference(2) + tl::group_reference(1));
    grp.groups = {{0, 1}, {1, 1}};
    Rule rev = lit_rule("q", "k");
    rev.revisit = "w";
    std::vector<Rule> rules = {ctx, pre, grp, rev, lit_rule("w", "v"), lit_rule("sch", "sh"), lit_rule("ж", "zh"),
                               seq_rule(concat({{Element::lit("o", true)}, tl::literals("m")}), "um")};
    ASSERT_TRUE(builder.add_transliterator("inner", {Step::ruleset("r", rules)}));
    ASSERT_TRUE(builder.add_transliterator("t", {Step::normalize("NFD"), Step::transform("inner"),
                                                 Step::ruleset("r", {lit_rule("k", "c")}), Step::normalize("NFC")}));

    const std::vector<std::string> alphabet = {"a", "c", "e", "i", "n", "o", "m", "q", "w", "x", "y",
                                               "s", "h", " ", "ж", "é"};
    constexpr int kThreads = 16;
    constexpr int kTextsPerThread = 40;
    std::vector<std::vector<std::string>> texts(kThreads);
    std::vector<std::vector<std::string>> expected(kThreads);
    std::mt19937 rng(7);
    for (int t = 0; t < kThreads; t++) {
        for (int i = 0; i < kTextsPerThread; i++) {
            std::string s;
            size_t len = 5 + rng() % 200;
            for (size_t j = 0; j < len; j++) s += alphabet[rng() % alphabet.size()];
            texts[t].push_back(s);
            expected[t].push_back(run("t", s));
            ASSERT_NE(expected[t].back(), "<NULL>");
        }
    }

    std::vector<int> mismatches(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; t++) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 5; round++) {
                for (int i = 0; i < kTextsPerThread; i++) {
                    if (run("t", texts[t][i]) != expected[t][i]) mismatches[t]++;
                }
            }
        });
    }
    for (auto &th : threads) th.join();
    for (int t = 0; t < kThreads; t++) EXPECT_EQ(mismatches[t], 0) << "thread " << t;
}

// The per-step lookups are filled by whichever call meets a character first:
// threads that start together on a fresh table fill them at the same time and
// still get the results of a table whose lookups one thread filled.
TEST_F(TransliterationTest, ThreadsFillTheLookupsTogether) {
    Rule pre = lit_rule("e", "ye");
    pre.before = {Element::set({" ", "a"})};
    Rule after = lit_rule("t", "T");
    after.after = {Element::set({"s"})};
    // Pairs that hand their second character back (after a prefix or not),
    // whose outcomes are kept by whichever thread judges them first.
    Rule back = lit_rule("\xd0\xb6" "a", "zh'");
    back.groups = {{1, 1}};
    back.revisit = tl::group_reference(1);
    Rule prefixed = lit_rule("\xd0\xb6" "e", "");
    prefixed.groups = {{1, 1}};
    prefixed.revisit = "z" + tl::group_reference(1);
    // Spaces between ideographs from set-element contexts, whose plans and
    // set memberships are kept by whichever thread meets them first.
    Rule space = lit_rule("\xe4\xb8\xad", " ");
    space.before = {Element::char_set({{0x4E00, 0x9FFF}})};
    space.groups = {{0, 1}};
    space.revisit = tl::group_reference(1);
    Rule letter_space = lit_rule("\xe6\x96\x87", "-");
    letter_space.before = {Element::char_set({{'a', 'z'}, {0x4E00, 0x9FFF}})};
    letter_space.groups = {{0, 1}};
    letter_space.revisit = tl::group_reference(1);
    // A leading vowel swapped with the consonant after it, its rule kept by
    // whichever thread meets the pair first.
    Rule swap = lit_rule("\xe0\xb9\x80" "\xe0\xb8\x81", tl::group_reference(2) + tl::group_reference(1));
    swap.groups = {{0, 1}, {1, 1}};
    const std::vector<Rule> rules = {lit_rule("a", "A"), lit_rule("e", "E"), lit_rule("t", "t"), lit_rule("ts", "c"),
                                     pre, after, lit_rule("\xd0\xb6", "zh"), lit_rule("\xd0\xb6\xd0\xb6", "Z"),
                                     back, prefixed, space, letter_space, swap};
    auto install = [&] {
        transliteration_module_teardown();
        ASSERT_TRUE(builder.begin()) << builder.error();
        ASSERT_TRUE(builder.add_transliterator("t", {Step::normalize("NFC"), Step::ruleset("r", rules)}));
    };
    const std::vector<std::string> alphabet = {"a", "e", "t", "s", " ", "x", "\xd0\xb6", "\xc3\xa9", "e\xcc\x81",
                                               "\xe4\xb8\xad", "\xe6\x96\x87", "\xe0\xb9\x80",
                                               "\xe0\xb8\x81"};
    constexpr int kThreads = 16;
    std::vector<std::string> texts;
    std::mt19937 rng(11);
    for (int i = 0; i < 64; i++) {
        std::string s;
        for (size_t j = 0, len = 1 + rng() % 40; j < len; j++) s += alphabet[rng() % alphabet.size()];
        texts.push_back(s);
    }
    install();
    std::vector<std::string> expected;
    for (const auto &text : texts) expected.push_back(run("t", text));

    install();  // a fresh table: nothing filled yet
    std::vector<int> mismatches(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; t++) {
        threads.emplace_back([&, t] {
            // Each thread meets the texts in its own order.
            for (size_t k = 0; k < texts.size(); k++) {
                size_t i = (k * 7 + static_cast<size_t>(t) * 13) % texts.size();
                if (run("t", texts[i]) != expected[i]) mismatches[t]++;
            }
        });
    }
    for (auto &th : threads) th.join();
    for (int t = 0; t < kThreads; t++) EXPECT_EQ(mismatches[t], 0) << "thread " << t;
}

// The word-break step's kept walks and the breaker's per-thread work space:
// threads that break words together on a fresh table get the results of one.
TEST_F(TransliterationTest, ThreadsBreakWordsTogether) {
    const std::vector<std::string> words = {"ไก่", "กิน", "ข้าว", "ตา", "ตาก", "กลม", "เด็ก", "กา", "กาก"};
    auto install = [&] {
        transliteration_module_teardown();
        ASSERT_TRUE(builder.begin()) << builder.error();
        ASSERT_TRUE(builder.add_transliterator("w", {Step::word_break("words", words)}));
    };
    const std::vector<std::string> pieces = {"ไก่", "กิน", "ข้าว", "ตา", "ก", "ลม", "เด็ก", "ๆ", " ", "a"};
    constexpr int kThreads = 16;
    std::vector<std::string> texts;
    std::mt19937 rng(13);
    for (int i = 0; i < 64; i++) {
        std::string s;
        for (size_t j = 0, len = 1 + rng() % 12; j < len; j++) s += pieces[rng() % pieces.size()];
        texts.push_back(s);
    }
    install();
    std::vector<std::string> expected;
    for (const auto &text : texts) expected.push_back(run("w", text));

    install();  // a fresh table: nothing kept yet
    std::vector<int> mismatches(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; t++) {
        threads.emplace_back([&, t] {
            for (size_t k = 0; k < texts.size(); k++) {
                size_t i = (k * 5 + static_cast<size_t>(t) * 11) % texts.size();
                if (run("w", texts[i]) != expected[i]) mismatches[t]++;
            }
        });
    }
    for (auto &th : threads) th.join();
    for (int t = 0; t < kThreads; t++) EXPECT_EQ(mismatches[t], 0) << "thread " << t;
}

// The fused run's verdicts by code point and by pair are made by whichever
// call meets them first: threads that start together on a fresh table get the
// results of a table one thread filled.
TEST_F(TransliterationTest, ThreadsFillTheFusedRunsTogether) {
    const std::string ka = "\xE0\xA4\x95", ra = "\xE0\xA4\xB0", nukta = "\xE0\xA4\xBC", virama = "\xE0\xA5\x8D";
    const std::vector<Rule> map = {lit_rule(ka, "k"),          lit_rule(ra, "r"),         lit_rule(virama, "-"),
                                   lit_rule(ka + nukta, "q"),  lit_rule(ra + nukta, "R"), lit_rule(ra + virama + ka, "rk"),
                                   lit_rule(ra + virama + ra, "rr"), lit_rule("a", "A")};
    auto install = [&] {
        transliteration_module_teardown();
        ASSERT_TRUE(builder.begin()) << builder.error();
        ASSERT_TRUE(builder.add_transliterator("protect", {Step::ruleset("r", {lit_rule("x", "[x]")})}));
        ASSERT_TRUE(builder.add_transliterator("map", {Step::ruleset("r", map)}));
        ASSERT_TRUE(builder.add_transliterator(
            "t", {Step::transform("protect"), Step::normalize("NFD"), Step::transform("map")}));
    };
    const std::vector<std::string> pieces = {ka, ra, nukta, virama, "\xE0\xA5\x98" /* ka + nukta */, "a", " ", "x"};
    constexpr int kThreads = 8;
    std::vector<std::string> texts;
    std::mt19937 rng(17);
    for (int i = 0; i < 32; i++) {
        std::string s;
        for (size_t j = 0, len = 1 + rng() % 12; j < len; j++) s += pieces[rng() % pieces.size()];
        texts.push_back(s);
    }
    install();
    std::vector<std::string> expected;
    for (const auto &text : texts) expected.push_back(run("t", text));

    install();  // a fresh table: nothing kept yet
    std::vector<int> mismatches(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; t++) {
        threads.emplace_back([&, t] {
            for (size_t k = 0; k < texts.size(); k++) {
                size_t i = (k * 5 + static_cast<size_t>(t) * 11) % texts.size();
                if (run("t", texts[i]) != expected[i]) mismatches[t]++;
            }
        });
    }
    for (auto &th : threads) th.join();
    for (int t = 0; t < kThreads; t++) EXPECT_EQ(mismatches[t], 0) << "thread " << t;
}

}  // namespace
