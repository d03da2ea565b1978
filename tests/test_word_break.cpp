// Word-break steps with small word lists: how runs are cut into words, where
// the spaces go, what is left alone, failures, and the step in the table file.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "test_transliterate_support.h"
#include "translit_accelerators.h"
#include "word_break.h"

namespace {

class WordBreakTest : public TransliterationTest {
protected:
    void SetUp() override {
        TransliterationTest::SetUp();
        ASSERT_TRUE(builder.add_transliterator(
            "w", {tl::Step::word_break("words", {"ไก่", "กิน", "ข้าว", "ตา", "ตาก", "กลม", "เด็ก"})}))
            << builder.error();
    }
};

TEST_F(WordBreakTest, RunsAreCutIntoWords) {
    struct Case {
        const char *text, *expected, *why;
    } cases[] = {
        {"ไก่กินข้าว", "ไก่ กิน ข้าว", "three dictionary words"},
        {"ตากลม", "ตา กลม", "the longer candidate ตาก leaves no word after it"},
        {"ตาตา", "ตาตา", "runs of four characters or fewer are never cut"},
        {"ตาตาตา", "ตา ตา ตา", "the same words in a run of six"},
        {"ไก่ฮฮฮกิน", "ไก่ ฮฮฮ กิน", "a stretch no word covers stands alone up to the next word"},
        {"ตาฮฮกิน", "ตาฮฮ กิน", "... but joins a word shorter than three characters before it"},
        {"ไก่่กิน", "ไก่่ กิน", "a stray mark stays with the word before it"},
        {"เด็กๆกิน", "เด็กๆ กิน", "MAIYAMOK belongs to the word it repeats"},
        {"ิไก่กิน", "ิ ไก่ กิน", "a mark opening the text is a word of its own"},
        {"abไก่กิน", "abไก่ กิน", "Latin letters before a run continue its first word"},
        {"漢ไก่กิน", "漢 ไก่ กิน", "an ideograph before a run does not"},
        {"ไก่กิน ข้าว", "ไก่ กิน ข้าว", "each run on its own; the space is kept"},
        {"ไก่๑๒กิน", "ไก่๑๒กิน", "Thai digits end runs: two runs of three"},
        {"abc déf 12", "abc déf 12", "text without Thai is copied"},
        {"", "", "empty text"},
    };
    for (const Case &c : cases) EXPECT_EQ(run("w", c.text), c.expected) << c.why;
}

TEST_F(WordBreakTest, FailuresGiveNull) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(run("w", "ไก่\xff"), "<NULL>") << "invalid UTF-8 in Thai text";
    EXPECT_EQ(run("w", "ab\xc3"), "<NULL>") << "invalid UTF-8 without Thai";
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("invalid UTF-8 at position"), std::string::npos) << err;

    // A word-break step whose namespace holds no words.
    transliteration_table_t *table = get_transliteration_table();
    auto first = static_cast<uint32_t>(table->steps->n);
    step_array_push(table->steps, transliteration_step_new(const_cast<char *>("absent"), STEP_WORD_BREAK));
    ASSERT_TRUE(transliteration_table_add_transliterator(transliterator_new(strdup("w2"), 0, first, 1)));
    testing::internal::CaptureStderr();
    EXPECT_EQ(run("w2", "ไก่กินข้าว"), "<NULL>");
    err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("transliterator \"w2\" does not exist in trie"), std::string::npos) << err;

    ASSERT_TRUE(builder.add_transliterator("w3", {tl::Step::ruleset("rules", {lit_rule("x", "y")})}));
    table = get_transliteration_table();
    first = static_cast<uint32_t>(table->steps->n);
    step_array_push(table->steps, transliteration_step_new(const_cast<char *>("absent"), STEP_WORD_BREAK));
    transliterator_t *w3 = get_transliterator(const_cast<char *>("w3"));
    w3->steps_index = first;
    testing::internal::CaptureStderr();
    EXPECT_EQ(run("w3", "ไก่กินข้าว"), "<NULL>");
    err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("transliterator step \"absent\" does not exist"), std::string::npos) << err;

    EXPECT_EQ(transliteration_word_break(nullptr, {0, 0}, "x", 1), nullptr);
    EXPECT_EQ(transliteration_word_break(table->trie, {0, 0}, nullptr, 1), nullptr);
}

TEST_F(WordBreakTest, StepsInsideALongerTransliterator) {
    // Words break before the rule set sees them, as Thai-Latin runs its steps.
    ASSERT_TRUE(builder.add_transliterator(
        "thai-ish", {tl::Step::transform("w"), tl::Step::ruleset("rules", {lit_rule(" ", "|")})}));
    EXPECT_EQ(run("thai-ish", "ไก่กินข้าว"), "ไก่|กิน|ข้าว");
}

std::string run_with_word_starts(bool on, const std::string &name, const std::string &text) {
    norvane::translit::Accelerators a;
    a.word_break_starts = on;
    norvane::translit::set_accelerators(a);
    std::string out = run(name, text);
    norvane::translit::set_accelerators({});
    return out;
}

// Words over six letters, so that they share their first characters, are one
// or two characters long or go on past them, and end inside the trie's tails.
std::vector<std::string> small_alphabet_words(std::mt19937 &rng, const std::vector<std::string> &letters) {
    std::vector<std::string> words;
    for (int w = 0; w < 60; w++) {
        std::string word;
        for (size_t k = 0, n = 1 + rng() % 6; k < n; k++) word += letters[rng() % letters.size()];
        words.push_back(word);
    }
    return words;
}

TEST_F(WordBreakTest, KeptPairWalksAgreeWithWalkingTheList) {
    const std::vector<std::string> letters = {"ก", "า", "ร", "เ", "น", "ม"};
    // Beside them: a mark, a suffix sign, a letter no word has, a space, Latin, a digit.
    const std::vector<std::string> others = {"่", "ๆ", "ฮ", " ", "a", "๑"};
    std::mt19937 rng(20261226);
    for (int table = 0; table < 6; table++) {
        std::vector<std::string> words = small_alphabet_words(rng, letters);
        const std::string name = "pairs" + std::to_string(table);
        ASSERT_TRUE(builder.add_transliterator(name, {tl::Step::word_break("words", words)})) << builder.error();
        for (int t = 0; t < 300; t++) {
            std::string text;
            for (size_t k = 0, n = rng() % 16; k < n; k++) {
                unsigned kind = rng() % 10;
                text += kind < 3 ? words[rng() % words.size()]
                                 : kind < 9 ? letters[rng() % letters.size()] : others[rng() % others.size()];
            }
            // Either order first: the kept entries are filled by both kinds of call.
            const bool first = t % 2 == 0;
            std::string a = run_with_word_starts(first, name, text);
            std::string b = run_with_word_starts(!first, name, text);
            ASSERT_EQ(first ? a : b, first ? b : a) << "table " << table << ": \"" << text << "\"";
        }
    }
}

TEST_F(WordBreakTest, KeptPairWalksFollowAChangedList) {
    // "ตาก" is the first word of "ตากลม" only while "กลม" is no word.
    EXPECT_EQ(run("w", "ตากลมตา"), "ตา กลม ตา");
    ASSERT_TRUE(builder.add_transliterator("w", {tl::Step::word_break("words", {"ตา", "ตาก", "ลมตา"})}))
        << builder.error();
    EXPECT_EQ(run("w", "ตากลมตา"), run_with_word_starts(false, "w", "ตากลมตา"));
    EXPECT_EQ(run("w", "ตากลมตา"), "ตาก ลมตา");
}

std::string file_bytes(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST_F(WordBreakTest, StepTypeGoesThroughTheFile) {
    std::string path = temp_path("word-break");
    ASSERT_TRUE(builder.save(path));
    transliteration_module_teardown();
    std::string bytes = file_bytes(path);
    std::remove(path.c_str());
    ASSERT_TRUE(read_bytes(bytes));
    transliterator_t *w = get_transliterator(const_cast<char *>("w"));
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(get_transliteration_table()->steps->a[w->steps_index]->type, STEP_WORD_BREAK);
    EXPECT_EQ(run("w", "ไก่กินข้าว"), "ไก่ กิน ข้าว");
    transliteration_module_teardown();

    // The step record: u32 type, u64 name length, "words" and its NUL.
    const std::string record = std::string("\0\0\0\x03\0\0\0\0\0\0\0\x06words\0", 18);
    size_t at = bytes.find(record);
    ASSERT_NE(at, std::string::npos);
    std::string next_type = bytes;
    next_type[at + 3] = '\x04';
    EXPECT_FALSE(read_bytes(next_type)) << "a step type past the known ones";
    EXPECT_EQ(get_transliteration_table(), nullptr);
}

}  // namespace
