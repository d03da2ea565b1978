// The word-break step of the compiled table (any-breakinternal) against ICU:
// every Thai place name of the corpus against ICU's own Any-BreakInternal
// filtered to Thai, as Thai-Latin runs it, and generated Thai text (dictionary
// words, stretches that are no word, marks, MAIYAMOK, PAIYANNOI, spaces, other
// scripts) against the boundaries of ICU's word break iterator.
#include <gtest/gtest.h>
#include <unicode/brkiter.h>
#include <unicode/translit.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "data_paths.h"
#include "transliterate.h"

namespace {

class WordBreakIcu : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        std::string path = shipped_transliteration_table();
        ASSERT_TRUE(transliteration_module_setup(path.data())) << path;
    }
    static void TearDownTestSuite() { transliteration_module_teardown(); }
};

std::string ours(const std::string &text) {
    char *out = transliterate(const_cast<char *>("any-breakinternal"), const_cast<char *>(text.c_str()), text.size());
    std::string s = out != nullptr ? out : "(null)";
    free(out);
    return s;
}

bool letter_or_mark(UChar32 c) { return (U_GET_GC_MASK(c) & (U_GC_L_MASK | U_GC_M_MASK)) != 0; }
bool thai(UChar32 c) { return c >= 0x0E00 && c <= 0x0E7F; }

// A space at each boundary of ICU's Thai word break iterator that has a letter
// or mark on both sides and Thai after it.
std::string icu_boundaries(const std::string &text, icu::BreakIterator &bi) {
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(text);
    bi.setText(u);
    icu::UnicodeString out;
    int32_t last = 0;
    for (int32_t b = bi.next(); b != icu::BreakIterator::DONE && b < u.length(); b = bi.next()) {
        if (!letter_or_mark(u.char32At(b - 1)) || !letter_or_mark(u.char32At(b)) || !thai(u.char32At(b))) continue;
        out.append(u, last, b - last).append(u' ');
        last = b;
    }
    out.append(u, last, u.length() - last);
    std::string s;
    return out.toUTF8String(s);
}

std::vector<std::string> thai_names() {
    std::vector<std::string> names;
    std::ifstream in(std::string(NORVANE_BINARY_DIR) + "/data/place_names/place_names.tsv");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("Thai\t", 0) == 0) names.push_back(line.substr(line.find('\t', 5) + 1));
    }
    return names;
}

TEST_F(WordBreakIcu, CorpusNamesAsIcuBreaksThem) {
    std::vector<std::string> names = thai_names();
    ASSERT_GT(names.size(), 1000u);
    UErrorCode st = U_ZERO_ERROR;
    UParseError pe;
    std::unique_ptr<icu::Transliterator> icu_t(icu::Transliterator::createFromRules(
        "thai-break", icu::UnicodeString::fromUTF8("::[[:thai:] ก-ฺเ-๛]; ::Any-BreakInternal;"), UTRANS_FORWARD, pe,
        st));
    ASSERT_TRUE(U_SUCCESS(st)) << u_errorName(st);
    size_t differing = 0;
    for (const std::string &n : names) {
        icu::UnicodeString u = icu::UnicodeString::fromUTF8(n);
        icu_t->transliterate(u);
        std::string expected;
        u.toUTF8String(expected);
        std::string got = ours(n);
        if (got != expected && ++differing <= 10) ADD_FAILURE() << n << " -> " << got << " / ICU " << expected;
    }
    EXPECT_EQ(differing, 0u) << "of " << names.size();
}

std::vector<std::string> word_list() {
    std::vector<std::string> words;
    std::ifstream in(shipped_data_file("NORVANE_THAI_WORDS", "transliteration/thai_words.txt"));
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty()) words.push_back(line);
    }
    return words;
}

// Texts of dictionary words mixed with single Thai characters (any of the
// block: stretches no word covers, marks that open a run, suffix signs) and
// what may surround a run: spaces, Latin with and without accents, digits,
// mid-word signs, ideographs and kana, zero-width and format characters.
std::vector<std::string> generated_texts(const std::vector<std::string> &words, unsigned word_share,
                                         int max_pieces, int count, unsigned seed) {
    std::vector<std::string> letters;
    for (UChar32 c = 0x0E01; c <= 0x0E5B; c++) {
        std::string s;
        letters.push_back(icu::UnicodeString(c).toUTF8String(s));
    }
    const std::vector<std::string> around = {" ",  "ๆ",  "ฯ", "ฯลฯ", "a",      "1",      "๑",      ".",
                                             "-",  "é",  "(", "ๆๆ",  "漢",     "カ",     "_",      "'",
                                             ":",  "ab", "\u200b", "\u200c", "\u200d", "\u00ad", "\u0301"};
    std::mt19937 rng(seed);
    std::vector<std::string> texts;
    for (int i = 0; i < count; i++) {
        std::string text;
        int pieces = 1 + static_cast<int>(rng() % static_cast<unsigned>(max_pieces));
        for (int p = 0; p < pieces; p++) {
            unsigned kind = rng() % 20;
            if (kind < word_share) text += words[rng() % words.size()];
            else if (kind < 18) text += letters[rng() % letters.size()];
            else text += around[rng() % around.size()];
        }
        texts.push_back(text);
    }
    return texts;
}

TEST_F(WordBreakIcu, GeneratedTextAsIcuBreaksIt) {
    std::vector<std::string> words = word_list();
    ASSERT_GT(words.size(), 10000u);
    UErrorCode st = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> bi(icu::BreakIterator::createWordInstance(icu::Locale("th"), st));
    ASSERT_TRUE(U_SUCCESS(st)) << u_errorName(st);
    struct Mix {
        unsigned word_share;  // of 20 pieces
        int max_pieces;
    };
    for (Mix mix : {Mix{12, 8}, Mix{4, 30}}) {
        std::vector<std::string> texts = generated_texts(words, mix.word_share, mix.max_pieces, 30000, 20261223);
        size_t differing = 0;
        for (const std::string &text : texts) {
            std::string expected = icu_boundaries(text, *bi);
            std::string got = ours(text);
            if (got != expected && ++differing <= 10) ADD_FAILURE() << text << " -> " << got << " / ICU " << expected;
        }
        EXPECT_EQ(differing, 0u) << "of " << texts.size() << " texts, " << mix.word_share << "/20 words";
    }
}

}  // namespace
