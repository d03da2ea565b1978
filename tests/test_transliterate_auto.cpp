// Automatic transliteration over the shipped table: per-language choices, runs
// that are kept, bytes that are not UTF-8, and the ASCII variant.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "data_paths.h"
#include "norvane.hpp"
#include "shipped_table_test.h"
#include "transliterate_auto.h"
#include "transliterate_auto_memo.hpp"
#include "transliterate_auto_runs.hpp"

namespace {

struct plan_deleter {
    void operator()(transliteration_auto_plan_t *p) const { transliteration_auto_plan_destroy(p); }
};
using plan_ptr = std::unique_ptr<transliteration_auto_plan_t, plan_deleter>;

std::optional<std::string> run(char *(*fn)(const transliteration_auto_plan_t *, const char *, size_t),
                               const transliteration_auto_plan_t *plan, const std::string &text) {
    return norvane::adopt(fn(plan, text.data(), text.size()));
}

class AutoTest : public ShippedTransliterationTest {};

TEST_F(AutoTest, ChoosesByScriptAndLanguage) {
    struct row {
        const char *lang;
        std::string text, latin, ascii;
    };
    const row rows[] = {
        {nullptr, "Αθήνα, Οδός Ερμού 5", "Athḗna, Odós Ermoú 5", "Athena, Odos Ermou 5"},
        {nullptr, "Straße 7", "Strasse 7", "Strasse 7"},
        {nullptr, "東京都港区", "dōng jīng dōu gǎng qū", "dong jing dou gang qu"},  // as ICU's Han-Latin
        {nullptr, "Tel Aviv תל אביב", "Tel Aviv ţl ʼbyb", "Tel Aviv tl 'byb"},
        {"uk", "Київ вулиця", "Kyyiv vulytsya", "Kyyiv vulytsya"},
        // latin-ascii leaves the Cyrillic letter the Russian rules do not know.
        {"ru", "Київ вулиця", "Kiїv vulitsya", "Kiїv vulitsya"},
        {"bg", "Шипка улица", "Shipka ulitsa", "Shipka ulitsa"},
        {nullptr, "Шипка улица", "Šipka ulica", "Sipka ulica"},
        {"", "Шипка улица", "Šipka ulica", "Sipka ulica"},
        {nullptr, "", "", ""},
        // Bytes that are not UTF-8 are kept, the runs around them still rewritten.
        {nullptr, "ab\xff" "c Москва", "ab\xff" "c Moskva", "ab\xff" "c Moskva"},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.text);
        plan_ptr plan(transliteration_auto_plan_new(r.lang));
        ASSERT_TRUE(plan);
        EXPECT_EQ(run(transliterate_auto, plan.get(), r.text), r.latin);
        if (r.text.find('\xff') == std::string::npos) {
            EXPECT_EQ(run(transliterate_auto_ascii, plan.get(), r.text), r.ascii);
        }
    }
}

// Where scripts meet, results as ICU's Any-Latin gives them: the Common
// characters between two runs go through both, and a run's rules see the text
// already rewritten before it (not the text after it).
TEST_F(AutoTest, RunsMeetAsInAnyLatin) {
    struct row {
        std::string text, latin, ascii;
    };
    const row rows[] = {
        // han-latin's space after a letter, here the katakana's last one.
        {"アイダホ州", "aidaho zhōu", "aidaho zhou"},
        {"ア州ア", "a zhōua", "a zhoua"},
        {"ア。環", "a. huán", "a. huan"},
        {"ア(環)", "a (huán)", "a (huan)"},
        // The prolonged-sound mark is the katakana's, not the kanji's.
        {"オトー環礁", "otō huán jiāo", "oto huan jiao"},
        {"アー", "ā", "a"},
        {"Дー環", "Dー huán", "Dー huan"},
        {"ー環", "ー huán", "ー huan"},
        {"環ー", "huán ー", "huan ー"},
        // greek-latin rewrites ';' on either side of a Greek run.
        {"Д;α", "D?a", "D?a"},
        {"α;Д", "a?D", "a?D"},
        {"α(Д;)", "a(D;)", "a(D;)"},
        {"環 abc", "huán abc", "huan abc"},
    };
    plan_ptr plan(transliteration_auto_plan_new(nullptr));
    ASSERT_TRUE(plan);
    for (const row &r : rows) {
        SCOPED_TRACE(r.text);
        EXPECT_EQ(run(transliterate_auto, plan.get(), r.text), r.latin);
        EXPECT_EQ(run(transliterate_auto_ascii, plan.get(), r.text), r.ascii);
    }
}

// The character before a run is context only: when the run's rules would
// rewrite it, the run goes without it, and the output before stays as it was.
// The Common characters ending the output are the run's and are rewritten.
TEST_F(AutoTest, ContextBeforeARunIsOnlySeen) {
    struct row {
        std::string out, name, run, expected;
    };
    const row rows[] = {
        {"xé", "latin-ascii", "ß", "xéss"},
        {"é\u2019", "latin-ascii", "ü", "é'u"},
        {"a", "han-latin", "州", "a zhōu"},
        {"a\u30FC", "han-latin", "州", "a\u30FC zhōu"},
        {"", "han-latin", "州", "zhōu"},
        {"\xff", "han-latin", "州", "\xffzhōu"},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.out + " + " + r.run);
        std::string out = r.out;
        ASSERT_TRUE(norvane::detail::transliterate_run_after(r.name, out, r.run));
        EXPECT_EQ(out, r.expected);
    }
    std::string out = "a";
    EXPECT_FALSE(norvane::detail::transliterate_run_after("no-such-transliterator", out, "州"));
}

TEST_F(AutoTest, LatinAndNeutralRunsHaveNoTransliterator) {
    plan_ptr plan(transliteration_auto_plan_new(nullptr));
    ASSERT_TRUE(plan);
    EXPECT_EQ(transliteration_auto_plan_transliterator(plan.get(), SCRIPT_COMMON), nullptr);
    EXPECT_EQ(transliteration_auto_plan_transliterator(plan.get(), SCRIPT_UNKNOWN), nullptr);
    EXPECT_EQ(transliteration_auto_plan_transliterator(plan.get(), static_cast<script_t>(NUM_SCRIPTS)),
              nullptr);
    const char *greek = transliteration_auto_plan_transliterator(plan.get(), SCRIPT_GREEK);
    ASSERT_NE(greek, nullptr);
    EXPECT_TRUE(norvane::has_transliterator(greek));
}

TEST_F(AutoTest, UnknownLanguagesAndNullArguments) {
    for (const char *lang : {"xx", "english", "RU", "e\xff"}) {
        EXPECT_FALSE(transliteration_auto_language_known(lang)) << lang;
        EXPECT_EQ(transliteration_auto_plan_new(lang), nullptr) << lang;
    }
    EXPECT_FALSE(transliteration_auto_language_known(nullptr));
    EXPECT_TRUE(transliteration_auto_language_known("ru"));
    EXPECT_EQ(transliterate_auto(nullptr, "a", 1), nullptr);
    EXPECT_EQ(transliterate_auto_ascii(nullptr, "a", 1), nullptr);
    plan_ptr plan(transliteration_auto_plan_new(nullptr));
    ASSERT_TRUE(plan);
    EXPECT_EQ(transliterate_auto(plan.get(), nullptr, 3), nullptr);
    EXPECT_EQ(run(transliterate_auto, plan.get(), std::string()), std::string());
    transliteration_auto_plan_destroy(nullptr);
}

TEST_F(AutoTest, ThreadsShareOnePlan) {
    plan_ptr plan(transliteration_auto_plan_new("ru"));
    ASSERT_TRUE(plan);
    const std::vector<std::string> texts = {"Москва, улица Тверская 7", "Αθήνα 5", "東京都港区",
                                            "Straße", "서울 강남구", "Tel Aviv תל אביב"};
    std::vector<std::string> expected;
    for (const std::string &t : texts) expected.push_back(run(transliterate_auto_ascii, plan.get(), t).value());
    std::vector<int> mismatches(4, 0);
    std::vector<std::thread> pool;
    for (int w = 0; w < 4; w++)
        pool.emplace_back([&, w] {
            for (int round = 0; round < 200; round++)
                for (size_t i = 0; i < texts.size(); i++)
                    if (run(transliterate_auto_ascii, plan.get(), texts[i]) != expected[i]) mismatches[w]++;
        });
    for (std::thread &t : pool) t.join();
    for (int m : mismatches) EXPECT_EQ(m, 0);
}

// A new plan's first calls come from several threads at once: the latin-ascii
// table they all wait for is made once, and the runs each thread remembers are
// its own.
TEST_F(AutoTest, FirstCallsFromManyThreads) {
    const std::vector<std::string> texts = {"Düsseldorf", "Große Bäckerstraße 3", "Улица Льва Толстого 16",
                                            "Οδός Ερμού 12", "Ærøskøbing ½"};
    plan_ptr plain(transliteration_auto_plan_new(nullptr));
    ASSERT_TRUE(plain);
    transliteration_auto_plan_set_shortcut(plain.get(), false);
    std::vector<std::string> expected;
    for (const std::string &t : texts) expected.push_back(run(transliterate_auto_ascii, plain.get(), t).value());
    plan_ptr plan(transliteration_auto_plan_new(nullptr));
    ASSERT_TRUE(plan);
    std::vector<int> mismatches(4, 0);
    std::vector<std::thread> pool;
    for (int w = 0; w < 4; w++)
        pool.emplace_back([&, w] {
            for (int round = 0; round < 50; round++)
                for (size_t i = 0; i < texts.size(); i++)
                    if (run(transliterate_auto_ascii, plan.get(), texts[(i + w) % texts.size()]) !=
                        expected[(i + w) % texts.size()])
                        mismatches[w]++;
        });
    for (std::thread &t : pool) t.join();
    for (int m : mismatches) EXPECT_EQ(m, 0);
}

// The word-by-word latin-ascii pass (of Latin runs, and of the ASCII call's
// last pass) against the whole-text one, over real
// addresses and random text of every kind of word, twice so the second round
// comes from the remembered words.
TEST_F(AutoTest, AsciiShortcutMatchesTheWholeTextPass) {
    const std::vector<std::string> real = {
        "Bürgermeister-Smidt-Straße 12, 28195 Bremen", "Улица Льва Толстого 16, Москва", "Οδός Ερμού 12, Αθήνα",
        "서울특별시 종로구 세종대로 209", "東京都千代田区丸の内1-9-1", "Tel Aviv תל אביב", "شارع الملك فهد، الرياض",
        "Quảng trường Ba Đình, Hà Nội", "Ποσειδώνος 3\tΠειραιάς", "Å\u0301lesund  Strandgata", "ab\xff" "c Москва",
        "ул. Арбат, д. 1", "ถนนสุขุมวิท กรุงเทพ", "Ἀθῆναι", "", " ", "plain ascii 12"};
    const std::vector<std::string> pieces = {
        "a", "Z", "7", " ", "  ", "\t", "-", ",", "'", "é", "e\u0301", "\u0301", "ß", "Æ", "ŀ", "Œuvre", "ʹ",
        "ﬁ", "①", "ё", "Ж", "ль", "λ", "ς", "ά", "東", "의", "ק", "ع", "ก", "\u200b", "ǅ", "½", "\xff", "\xc3"};
    std::vector<std::string> texts = real;
    std::mt19937 rng(1225);
    for (int n = 0; n < 3000; n++) {
        std::string t;
        int len = std::uniform_int_distribution<int>(0, 10)(rng);
        for (int k = 0; k < len; k++) t += pieces[std::uniform_int_distribution<size_t>(0, pieces.size() - 1)(rng)];
        texts.push_back(t);
    }
    for (const char *lang : {static_cast<const char *>(nullptr), "ru", "el"}) {
        plan_ptr fast(transliteration_auto_plan_new(lang)), plain(transliteration_auto_plan_new(lang));
        ASSERT_TRUE(fast && plain);
        transliteration_auto_plan_set_shortcut(plain.get(), false);
        for (int round = 0; round < 2; round++)
            for (const std::string &t : texts) {
                ASSERT_EQ(run(transliterate_auto_ascii, fast.get(), t), run(transliterate_auto_ascii, plain.get(), t))
                    << (lang ? lang : "-") << " " << t;
                ASSERT_EQ(run(transliterate_auto, fast.get(), t), run(transliterate_auto, plain.get(), t))
                    << (lang ? lang : "-") << " " << t;
            }
    }
    transliteration_auto_plan_set_shortcut(nullptr, false);
}

// Runs remembered per thread against one engine call per run: plans of
// different languages in turn on one thread (the same run means something
// else under each), a stream of repeated addresses, and enough distinct runs
// to fill the memory and to make it rest.
TEST_F(AutoTest, RememberedRunsMatchTheEngine) {
    const std::vector<std::string> streets = {
        "Улица Льва Толстого 16", "Київ, вулиця Хрещатик 22", "Οδός Ερμού 12", "서울특별시 종로구 세종대로 209",
        "東京都千代田区丸の内1-9-1", "ул. Щорса 5, Юрьев", "София, бул. Витоша", "Tel Aviv תל אביב",
        "ถนนสุขุมวิท", "Bürgermeister-Smidt-Straße 3"};
    const char *langs[] = {nullptr, "ru", "uk", "bg", "sr"};
    std::vector<plan_ptr> memo, plain;
    for (const char *lang : langs) {
        memo.emplace_back(transliteration_auto_plan_new(lang));
        plain.emplace_back(transliteration_auto_plan_new(lang));
        ASSERT_TRUE(memo.back() && plain.back());
        norvane::detail::set_run_memo(plain.back().get(), false);
    }
    norvane::detail::memo_forget_runs();
    std::mt19937 rng(7);
    std::vector<std::string> texts;
    for (int n = 0; n < 2000; n++) texts.push_back(streets[rng() % streets.size()] + " " + std::to_string(rng() % 50));
    // Distinct Cyrillic runs: more than the memory holds, mostly missing.
    const std::string letters[] = {"а", "б", "в", "г", "ж", "и", "й", "ь", "щ", "ю", "я", "є", "ї"};
    for (int n = 0; n < 20000; n++) {
        std::string w;
        for (int k = 0; k < 6; k++) w += letters[rng() % 13];
        texts.push_back(w);
    }
    for (int n = 0; n < 2000; n++) texts.push_back(streets[rng() % streets.size()]);
    size_t differ = 0;
    for (size_t i = 0; i < texts.size(); i++) {
        const size_t p = i % memo.size();
        for (auto call : {transliterate_auto, transliterate_auto_ascii})
            ASSERT_EQ(run(call, memo[p].get(), texts[i]), run(call, plain[p].get(), texts[i]))
                << (langs[p] ? langs[p] : "-") << " " << texts[i];
        differ += run(transliterate_auto, memo[1].get(), texts[i]) != run(transliterate_auto, memo[2].get(), texts[i]);
    }
    EXPECT_GT(differ, 0u) << "ru and uk should read some runs differently";
}

TEST(AutoNoTable, PlanNeedsATable) {
    if (get_transliteration_table() != nullptr) GTEST_SKIP();
    EXPECT_EQ(transliteration_auto_plan_new(nullptr), nullptr);
}

} // namespace
