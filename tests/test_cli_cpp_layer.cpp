// The header-only C++ layer: owners, string results and scoped module set-up.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "norvane.hpp"
#include "transliterate_auto.h"
#include "transliteration_builder.h"
#include "numex_builder.h"

namespace {

// The process id goes last in the name, so two runs of this binary in one build directory never
// write the same file. Within one run the name depends on the stem alone, so each test needs a
// stem of its own and removes its file at the end.
std::string temp_path(const std::string &stem) {
    return std::string(NORVANE_BINARY_DIR) + "/" + stem + "-" + std::to_string(::getpid());
}

TEST(CppLayer, StringsAndLists) {
    EXPECT_EQ(norvane::adopt(nullptr), std::nullopt);
    // The test never frees the strdup copy itself: the heap string is handed over to adopt, which
    // also turns a null into an empty optional, so C results can be passed straight in.
    EXPECT_EQ(norvane::adopt(strdup("abc")), "abc");
    // Two delimiters in a row leave an empty piece between them by default. The third argument of
    // the next call drops such pieces, so "a,,b" gives two entries instead of three.
    EXPECT_EQ(norvane::split("The|Low||End", "|"), (std::vector<std::string>{"The", "Low", "", "End"}));
    EXPECT_EQ(norvane::split("a,,b", ",", true), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(norvane::split("a::b", ""), (std::vector<std::string>{"a::b"}));
    EXPECT_EQ(norvane::lower("STRASSE Ü"), "strasse ü");
    EXPECT_EQ(norvane::upper("düsseldorf"), "DÜSSELDORF");

    norvane::char_array_ptr text(char_array_new());
    // The second append has to continue where the first one stopped, with no terminator left in
    // between, or to_string would show only "Bürger".
    char_array_cat(text.get(), "Bürger");
    char_array_cat(text.get(), "meister");
    EXPECT_EQ(norvane::to_string(text.get()), "Bürgermeister");
    // A null gives an empty string here, whereas adopt reports it as no value at all; callers that
    // must tell the two apart need adopt.
    EXPECT_EQ(norvane::to_string(nullptr), "");
}

TEST(CppLayer, ScriptRuns) {
    struct row {
        std::string text;
        std::vector<std::string> runs; // code:start:len
    };
    // Starts and lengths count bytes. In "abc мир" the space joins the run after it, so the
    // Cyrillic run is 1 + 3 * 2 = 7 bytes from offset 3. The two bad bytes come back together as
    // one run of length 2. A NUL ends the walk, so the five-byte text yields only its first two
    // bytes. The corner brackets have no script of their own and join the Han run: four characters
    // of three bytes make 12.
    std::vector<row> rows = {
        {"", {}},
        {"abc мир", {"Latn:0:3", "Cyrl:3:7"}},
        {"123", {"Zyyy:0:3"}},
        // Malformed bytes become one-byte unknown runs; the walk goes on.
        {"a\x80\x80" "b", {"Latn:0:1", "Zzzz:1:2", "Latn:3:1"}},
        {std::string("ab\0cd", 5), {"Latn:0:2"}},
        {"「東京」", {"Hani:0:12"}},
    };
    for (const row &r : rows) {
        // Each run is flattened to one string, so a single vector comparison covers script,
        // offset, length and number of runs, and a failure prints readably.
        std::vector<std::string> got;
        for (const norvane::script_run &run : norvane::script_runs(r.text))
            got.push_back(std::string(norvane::script_code(run.script)) + ":" + std::to_string(run.start) +
                          ":" + std::to_string(run.len));
        EXPECT_EQ(got, r.runs) << r.text;
    }
    // The primary codes, never the alias rows.
    EXPECT_STREQ(norvane::script_code(SCRIPT_LATIN), "Latn");
    EXPECT_STREQ(norvane::script_code(SCRIPT_HAN), "Hani");
    EXPECT_STREQ(norvane::script_code(SCRIPT_COPTIC), "Copt");
    EXPECT_STREQ(norvane::script_code(SCRIPT_INHERITED), "Zinh");
    // A value beyond the enum's range must still give the unknown code, so the lookup has to check
    // its argument before using it as an index.
    EXPECT_STREQ(norvane::script_code(static_cast<script_t>(NUM_SCRIPTS + 5)), "Zzzz");
}

TEST(CppLayer, Ngrams) {
    // An underscore marks a side on which the word goes on: "hel" has more to its right, "ell" on
    // both sides, "llo" only to its left. Switching both flags off gives the bare pieces.
    EXPECT_EQ(norvane::ngrams("hello", 3), (std::vector<std::string>{"hel_", "_ell_", "_llo"}));
    EXPECT_EQ(norvane::ngrams("hello", 3, false, false), (std::vector<std::string>{"hel", "ell", "llo"}));
    // A word no longer than n gives nothing, not even itself, so a caller that wants the whole
    // word has to add it separately.
    EXPECT_TRUE(norvane::ngrams("hel", 3).empty());
}

TEST(CppLayer, Trie) {
    norvane::trie t;
    EXPECT_TRUE(t.add("st", 1));
    EXPECT_TRUE(t.add("street", 2));
    EXPECT_FALSE(t.add("", 3));
    EXPECT_EQ(t.get("street"), 2u);
    // "stree" is a path inside the trie on the way to "street", but no key ends there, so it must
    // not be found.
    EXPECT_EQ(t.get("stree"), std::nullopt);
    // The matches are "st" at byte 4 and "street" at byte 7. The "st" that opens "street" is not
    // reported as well, because the longer key wins at that position; hence two phrases and not
    // three.
    std::vector<phrase_t> found = t.search("abc st street");
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[1].start, 7u);
    EXPECT_EQ(found[1].data, 2u);
    EXPECT_TRUE(t.search("nothing here").empty());

    std::string path = temp_path("cpp-layer.trie");
    ASSERT_TRUE(t.save(path));
    // Loading reports failure through an empty optional, as the call after the file's removal
    // shows, while building an owner from a null pointer throws. Callers need a check for the
    // first and a handler for the second.
    std::optional<norvane::trie> loaded = norvane::trie::load(path);
    ASSERT_TRUE(loaded.has_value());
    EXPECT_EQ(loaded->get("st"), 1u);
    EXPECT_EQ(loaded->num_keys(), t.num_keys());
    std::remove(path.c_str());
    EXPECT_FALSE(norvane::trie::load(path).has_value());
    EXPECT_THROW(norvane::trie(nullptr), norvane::error);
}

// The scoped set-up tears down only a table it installed itself.
TEST(CppLayer, TransliterationModuleScope) {
    namespace tl = norvane::transliteration;
    std::string path = temp_path("cpp-layer-translit.dat");
    {
        tl::TableBuilder b;
        ASSERT_TRUE(b.begin());
        tl::Rule r;
        r.pattern = tl::literals("ß");
        r.replacement = "ss";
        ASSERT_TRUE(b.add_transliterator("fold", {tl::Step::ruleset("main", {r})}));
        ASSERT_TRUE(b.save(path)) << b.error();
        // The process-wide table has to be empty from here on. Otherwise the null check after the
        // failed set-up would see a leftover, and the outer scope would find a table already there
        // and not count as the one that installed it.
        transliteration_module_teardown();
    }
    // A set-up that fails must throw and leave nothing installed, since an object whose
    // constructor threw has no destructor call to clean up after it.
    EXPECT_THROW(norvane::transliteration_module("/nonexistent/t.dat"), norvane::error);
    EXPECT_EQ(get_transliteration_table(), nullptr);
    {
        norvane::transliteration_module outer(path.c_str());
        ASSERT_NE(get_transliteration_table(), nullptr);
        EXPECT_EQ(norvane::transliteration_module::names(), std::vector<std::string>{"fold"});
        // The only rule rewrites ß; characters that no rule matches are copied through, which
        // gives "Strasse". The lines below show that the name is matched without regard to case
        // and that an unknown name yields no value.
        EXPECT_EQ(norvane::transliterate("fold", "Straße"), "Strasse");
        EXPECT_EQ(norvane::transliterate("FOLD", "Straße"), "Strasse");
        EXPECT_TRUE(norvane::has_transliterator("Fold"));
        EXPECT_FALSE(norvane::has_transliterator("nope"));
        EXPECT_EQ(norvane::transliterate("nope", "x"), std::nullopt);
        { norvane::transliteration_module inner(path.c_str()); }
        EXPECT_NE(get_transliteration_table(), nullptr) << "the inner scope tore down a table it did not install";
        // Moving hands over the duty to tear down. Both objects die at the closing brace, moved
        // first, so the moved-from outer must by then have nothing left to release, and the move
        // itself must not drop the table.
        norvane::transliteration_module moved(std::move(outer));
        EXPECT_NE(get_transliteration_table(), nullptr);
    }
    EXPECT_EQ(get_transliteration_table(), nullptr);
    std::remove(path.c_str());
}

// Chains and the automatic per-script choice, as one call each.
TEST(CppLayer, ChainsAndAutomatic) {
    namespace tl = norvane::transliteration;
    std::string path = temp_path("cpp-layer-chain.dat");
    auto rule = [](const char *from, const char *to) {
        tl::Rule r;
        r.pattern = tl::literals(from);
        r.replacement = to;
        return r;
    };
    {
        tl::TableBuilder b;
        ASSERT_TRUE(b.begin());
        // Filled in by add_transliterator for "cyr" and then passed to add_script_language, so the
        // transliterator has to be added before the script row that refers to it.
        size_t cyr = 0;
        ASSERT_TRUE(b.add_transliterator("latin-ascii", {tl::Step::ruleset("main", {rule("ʹ", "'"), rule("ó", "o")})}));
        ASSERT_TRUE(b.add_transliterator("cyr", {tl::Step::ruleset("main", {rule("л", "l"), rule("ь", "ʹ")})}, false, &cyr));
        // No script row is added for Greek. The automatic choice can find this one only through
        // its name, which is checked further down.
        ASSERT_TRUE(b.add_transliterator("greek-latin", {tl::Step::ruleset("main", {rule("ό", "ó")})}));
        ASSERT_TRUE(b.add_script_language(SCRIPT_CYRILLIC, "", cyr, 1));
        ASSERT_TRUE(b.save(path)) << b.error();
        // Without this the table under construction would still be in place, and the plan made on
        // the next line would not be null.
        transliteration_module_teardown();
    }
    EXPECT_EQ(transliteration_auto_plan_new(nullptr), nullptr) << "no table is set up yet";
    // Declared before the automatic transliterators, so it is destroyed after them and the table
    // outlasts everything that was set up from it.
    norvane::transliteration_module module(path.c_str());
    // Order matters: "cyr" turns "ль" into "lʹ", and only then does "latin-ascii" have a ʹ to turn
    // into an apostrophe. The other way round, the first step would match nothing and the result
    // would stay "lʹ".
    EXPECT_EQ(norvane::transliterate_chain({"cyr", "latin-ascii"}, "ль"), "l'");
    EXPECT_EQ(norvane::transliterate_chain({"cyr"}, "ль"), "lʹ");
    // No steps means the text comes back unchanged, while one unknown name fails the whole chain
    // and the work of the earlier steps is not returned.
    EXPECT_EQ(norvane::transliterate_chain({}, "ль"), "ль");
    EXPECT_EQ(norvane::transliterate_chain({"cyr", "nope"}, "ль"), std::nullopt);

    // The two differ only in the final ASCII step, so the calls below can compare the same input
    // with and without it.
    norvane::auto_transliterator plain, ascii(std::nullopt, true);
    EXPECT_EQ(plain.for_script(SCRIPT_CYRILLIC), "cyr");
    EXPECT_EQ(plain.for_script(SCRIPT_GREEK), "greek-latin"); // by its X-Latin name
    EXPECT_EQ(plain.for_script(SCRIPT_LATIN), "");
    // Each script run goes through its own transliterator: the Cyrillic part becomes "lʹ", the
    // Greek ό becomes ó, and the Latin x has none and is copied. The ASCII variant then folds ʹ
    // and ó in a further pass.
    EXPECT_EQ(plain("ль ό x"), "lʹ ó x");
    EXPECT_EQ(ascii("ль ό x"), "l' o x");
    // One malformed byte refuses the whole text, even though the part before it could have been
    // converted.
    EXPECT_EQ(ascii("ль \xff"), std::nullopt);

    // The same from C.
    auto c_result = [](char *s) { return norvane::adopt(s); };
    // The C form takes the names in one string, parted by semicolons, and ignores case and the
    // spaces around them. The length is in bytes: two Cyrillic letters make 4. A trailing
    // semicolon leaves a nameless last step, which fails the call.
    EXPECT_EQ(c_result(transliterate_names("CYR ; latin-ascii", "ль", 4)), "l'");
    EXPECT_EQ(c_result(transliterate_names("cyr;", "ль", 4)), std::nullopt);
    EXPECT_EQ(c_result(transliterate_names(nullptr, "ль", 4)), std::nullopt);
    transliteration_auto_plan_t *c_auto = transliteration_auto_plan_new("ru");
    ASSERT_NE(c_auto, nullptr);
    // The nine bytes are 4 for "ль", 2 for "ό", and 3 for the two spaces and the x. The same plan
    // serves both calls, so the ASCII step belongs to the call and not to the plan.
    EXPECT_EQ(c_result(transliterate_auto_ascii(c_auto, "ль ό x", 9)), "l' o x");
    EXPECT_EQ(c_result(transliterate_auto(c_auto, "ль ό x", 9)), "lʹ ó x");
    EXPECT_EQ(c_result(transliterate_auto(nullptr, "x", 1)), std::nullopt);
    transliteration_auto_plan_destroy(c_auto);
    transliteration_auto_plan_destroy(nullptr);
    std::remove(path.c_str());
}

// The latin-ascii shortcut of --auto --ascii against the plain whole-text
// pass, over real addresses and random text, with the build's table.
TEST(CppLayer, AsciiShortcutMatchesThePlainPass) {
    std::string path = std::string(NORVANE_BINARY_DIR) + "/data/transliteration/transliteration.dat";
    // The table comes from a separate build step, so its absence skips the test instead of failing
    // it.
    if (::access(path.c_str(), R_OK) != 0) GTEST_SKIP() << path << " is not built";
    norvane::transliteration_module module(path.c_str());
    const std::vector<std::string> real = {
        "Bürgermeister-Smidt-Straße 12, 28195 Bremen", "Rue de l'Église 5, Genève", "ulica Łódzka 3, Kraków",
        "Улица Льва Толстого 16, Москва 119021", "Οδός Ερμού 12, Αθήνα", "서울특별시 종로구 세종대로 209",
        "東京都千代田区丸の内1-9-1", "Şehit Muhtar Caddesi No:7, İstanbul", "Ørstedsgade 9, København",
        "שדרות רוטשילד 22, תל אביב", "شارع الملك فهد، الرياض", "Nám. Míru 1, Praha 2", "Rua São João, 1209",
        "Quảng trường Ba Đình, Hà Nội", "Ποσειδώνος 3\tΠειραιάς", "Å\u0301lesund  Strandgata",
        "ул. Арбат, д. 1", "Київ, вулиця Хрещатик 22", "ถนนสุขุมวิท กรุงเทพ", "Ἀθῆναι",
    };
    // The pieces are glued together at random, so a lone combining accent can land after a letter,
    // a space or another accent, and separators can fall anywhere. That puts strain on the cutting
    // into words, where a shortcut is most likely to differ from a pass over the whole text.
    const std::vector<std::string> pieces = {
        "a", "Z", "7", " ", "  ", "\t", "-", ".", ",", "'", "é", "e\u0301", "\u0301", "ß", "Æ", "æ", "ŀ",
        "Œuvre", "ʹ", "ﬁ", "①", "ё", "Ж", "λ", "ά", "東", "의", "ק", "ع", "ก", "\u200b", "Ǆ", "ǅ", "ﬀ", "½",
        std::string(1, '\0')};
    std::vector<std::string> texts = real;
    // ASCII but for a NUL: refused by both, never passed back as it is.
    texts.push_back(std::string("a\0b", 3));
    // A fixed seed brings the same texts back on every run with the same standard library, so a
    // failure can be repeated.
    std::mt19937 rng(20261225);
    for (int n = 0; n < 3000; n++) {
        std::string t;
        int len = std::uniform_int_distribution<int>(0, 12)(rng);
        for (int k = 0; k < len; k++) t += pieces[std::uniform_int_distribution<size_t>(0, pieces.size() - 1)(rng)];
        texts.push_back(t);
    }
    auto fold = [](std::string_view text) { return norvane::transliterate("latin-ascii", text); };
    // Taken once, outside the loops, so that all direct calls below pass the same owner in both
    // rounds.
    const uint64_t owner = norvane::detail::new_fold_owner();
    // Twice over, so the second round comes from the remembered words.
    for (int round = 0; round < 2; round++) {
        for (const std::optional<std::string> &lang : {std::optional<std::string>(), std::optional<std::string>("ru")}) {
            // Only the last argument differs, which makes the plain object the reference for the
            // fast one.
            norvane::auto_transliterator fast(lang, true, true), plain(lang, true, false);
            for (const std::string &t : texts) {
                // Optionals are compared, so a text refused by one and converted by the other
                // fails just as two different strings do.
                ASSERT_EQ(fast(t), plain(t)) << t;
                // A NUL never reaches the fold: the text is refused before it.
                if (t.find('\0') == std::string::npos) {
                    ASSERT_EQ(norvane::detail::fold_non_ascii_words(t, owner, fold), fold(t)) << t;
                }
            }
        }
    }
}

// The byte walk before the automatic call against the script-run walk it
// stands in for: each malformed form alone, and random bytes around valid
// characters. The walk may only say yes where the script walk does.
TEST(CppLayer, QuickUtf8CheckAgreesWithTheScriptWalk) {
    // Steps through the text run by run; a run of length 0 means the walk cannot go on, and the
    // text counts as invalid. Without that exit the position would never advance. An empty text
    // skips the loop and is valid.
    auto script_walk = [](const std::string &t) {
        for (size_t pos = 0; pos < t.size();) {
            string_script_t s = get_string_script(const_cast<char *>(t.data() + pos), t.size() - pos);
            if (s.len == 0) return false;
            pos += s.len;
        }
        return true;
    };
    struct row {
        std::string text;
        bool valid;
    };
    // Several rows sit on both sides of a limit: ED 9F BF is accepted and ED A0 80, the first
    // surrogate, is not; F4 8F BF BF is accepted and F4 90 80 80 is not.
    const row rows[] = {
        {"", true}, {"abc", true}, {"\xc3\xa9", true}, {"\xe0\xa4\x95", true}, {"\xf0\x9f\x98\x80", true},
        {"\xf4\x8f\xbf\xbf", true}, {"\xed\x9f\xbf", true}, {"\xee\x80\x80", true},
        {std::string("a\0b", 3), false},   // NUL ends the text for the script walk
        {"\xc0\xaf", false}, {"\xc1\xbf", false},     // overlong two-byte
        {"\xe0\x9f\xbf", false},                      // overlong three-byte
        {"\xf0\x8f\xbf\xbf", false},                  // overlong four-byte
        {"\xed\xa0\x80", false}, {"\xed\xbf\xbf", false}, // surrogates
        {"\xf4\x90\x80\x80", false}, {"\xf5\x80\x80\x80", false}, // past U+10FFFF
        {"\xc3", false}, {"\xe0\xa4", false}, {"\xf0\x9f\x98", false}, // cut short
        {"\x80", false}, {"\xbf", false}, {"\xc3\x28", false}, {"\xe0\xa4\x28", false}, {"\xff", false},
    };
    for (const row &r : rows) {
        // The reference walk is held to the table first, so that agreement between the two checks
        // below cannot come from both being wrong in the same way.
        EXPECT_EQ(script_walk(r.text), r.valid) << r.text;
        EXPECT_EQ(norvane::detail::quick_utf8(r.text), r.valid) << r.text;
        // The same bytes again in the middle of a text. A sequence that was cut short by the end
        // is now followed by the lead byte D0, which must not be taken for its missing
        // continuation.
        EXPECT_EQ(norvane::detail::quick_utf8("x" + r.text + "\xd0\x96"), script_walk("x" + r.text + "\xd0\x96"))
            << r.text;
    }
    // Whole characters of one to four bytes are mixed with stray lead and continuation bytes.
    // Joined at random these can also complete each other, as C3 followed by 80 does, so valid
    // results arise from broken parts too.
    const std::vector<std::string> pieces = {"a", " ", "\xc3\xa9", "\xd0\x96", "\xe6\x9d\xb1", "\xf0\x9f\x98\x80",
                                             "\x80", "\xc3", "\xe0", "\xed", "\xf4", "\xf8", "\x9f", std::string(1, '\0')};
    std::mt19937 rng(2612);
    for (int n = 0; n < 20000; n++) {
        std::string t;
        for (int k = static_cast<int>(rng() % 8); k > 0; k--) {
            // One step in four adds a random byte and the rest add a listed piece; with random
            // bytes alone, hardly any longer text would be valid.
            if (rng() % 4 == 0) {
                t.push_back(static_cast<char>(rng() & 0xFF));
            } else {
                t += pieces[rng() % pieces.size()];
            }
        }
        // Equality is asked for in both directions, so a quick check that refuses valid text fails
        // here as well.
        ASSERT_EQ(norvane::detail::quick_utf8(t), script_walk(t)) << t;
    }
}

TEST(CppLayer, NumexModuleScope) {
    namespace nb = norvane::numex_builder;
    std::string path = temp_path("cpp-layer-numex.dat");
    nb::Language en;
    en.code = "en";
    en.phrases = {{"ten", nb::cardinal(10)}, {"four", nb::cardinal(4)}};
    en.stopwords = {"and"};
    nb::TableBuilder b;
    std::string error;
    ASSERT_TRUE(b.add_language(en, &error)) << error;
    ASSERT_TRUE(b.save(path, &error)) << error;

    EXPECT_THROW(norvane::numex_module("/nonexistent/n.dat"), norvane::error);
    {
        norvane::numex_module numex(path.c_str());
        EXPECT_TRUE(norvane::has_numex_language("en"));
        EXPECT_FALSE(norvane::has_numex_language("de"));
        // The stopword between the numbers does not join them: the result is "10 and 4", not 14,
        // and the word itself is kept. A text without numbers gives no value instead of a copy, so
        // the caller keeps using its own string.
        EXPECT_EQ(norvane::replace_numeric_expressions("ten and four", "en"), "10 and 4");
        EXPECT_EQ(norvane::replace_numeric_expressions("no numbers", "en"), std::nullopt);
        std::vector<numex_result_t> found = norvane::convert_numeric_expressions("ten and four", "en");
        ASSERT_EQ(found.size(), 2u);
        EXPECT_EQ(found[1].value, 4);
        // Offsets are bytes into the original text: "ten", a space, "and" and a space take up 0 to
        // 7, so "four" starts at 8.
        EXPECT_EQ(found[1].start, 8u);
        EXPECT_TRUE(norvane::convert_numeric_expressions("", "en").empty());
    }
    // Leaving the scope removed the table, and the language query after it must answer false
    // without one.
    EXPECT_EQ(get_numex_table(), nullptr);
    EXPECT_FALSE(norvane::has_numex_language("en"));
    std::remove(path.c_str());
}

} // namespace
