// Sixteen threads share one trie and the script tables (and, when the data
// files are built, the transliteration and numex tables) and run a mixed load
// of searches, script runs and n-grams; every result must equal the one
// computed single-threaded first. The test command runs this under
// ThreadSanitizer as well.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "ngrams.h"
#include "data_paths.h"
#include "numex.h"
#include "numex_builder.h"
#include "string_utils.h"
#include "transliterate.h"
#include "transliteration_builder.h"
#include "trie.h"
#include "trie_search.h"
#include "unicode_scripts.h"

namespace {

constexpr int kThreads = 16;
constexpr int kRounds = 20;

// Some literals are split in two, as in "\x9F" "e", because a hex escape takes in every hex digit
// that follows and would swallow the e. No text may be empty, since one work item looks at the
// first byte.
const char *const kTexts[] = {
    "123 main street northeast",
    "thirty west twenty-sixth street",
    "stra\xC3\x9F" "e des 17. juni",
    "\xE6\x9D\xB1\xE4\xBA\xAC\xE9\x83\xBD\xE6\xB8\x8B\xE8\xB0\xB7\xE5\x8C\xBA 1-2-3",
    "\xD1\x83\xD0\xBB\xD0\xB8\xD1\x86\xD0\xB0 \xD0\x9B\xD0\xB5\xD0\xBD\xD0\xB8\xD0\xBD\xD0\xB0 5",
    "\xD8\xB4\xD8\xA7\xD8\xB1\xD8\xB9 \xD8\xA7\xD9\x84\xD9\x85\xD9\x84\xD9\x83 12",
    "saint louis avenue",
    "one hundred twenty third avenue",
    "\xCE\x9F\xCE\xB4\xCF\x8C\xCF\x82 \xCE\x95\xCF\x81\xCE\xBC\xCE\xBF\xCF\x8D 4",
    "rue de la r\xC3\xA9publique",
};

// Many keys begin with another key, such as "main" and "main street", so a search has to remember
// a shorter match while it tries for a longer one. Each key's data is its position plus one.
const char *const kTrieKeys[] = {"main", "main street", "street", "st", "saint", "saint louis",
                                 "avenue", "ave", "northeast", "north", "west", "rue",
                                 "rue de la", "stra\xC3\x9F" "e", "\xD1\x83\xD0\xBB\xD0\xB8\xD1\x86\xD0\xB0"};

// One kind of work: from a text to a string that captures the whole result.
using Work = std::function<std::string(const char *)>;

// Takes over the array and frees it, so callers pass a search result straight in and must not
// touch it again. A null result becomes "none", which keeps it distinct from an array with no
// phrases.
std::string phrases_string(phrase_array *phrases) {
    std::string out;
    if (phrases == nullptr) return "none";
    for (size_t i = 0; i < phrases->n; i++) {
        out += std::to_string(phrases->a[i].start) + "+" + std::to_string(phrases->a[i].len) + "=" +
               std::to_string(phrases->a[i].data) + ";";
    }
    phrase_array_destroy(phrases);
    return out;
}

// The closures hold the bare trie pointer, so the trie must outlive every call to them. They only
// read it; whatever they write to is local to the call, which is why threads can share them.
std::vector<Work> trie_and_script_work(trie_t *trie) {
    return {
        [trie](const char *text) { return phrases_string(trie_search(trie, text)); },
        [trie](const char *text) {
            token_array *tokens = token_array_new();
            size_t start = 0;
            for (size_t i = 0;; i++) {
                // The terminator is treated like a space so that the last word is pushed before
                // the loop ends. An empty stretch between two spaces gives no token. "saint louis
                // avenue" becomes the tokens (0,5), (6,5) and (12,6).
                if (text[i] == ' ' || text[i] == '\0') {
                    if (i > start) token_array_push(tokens, token_t{start, i - start, NORVANE_TOKEN_TYPE_WORD});
                    if (text[i] == '\0') break;
                    start = i + 1;
                }
            }
            std::string out = phrases_string(trie_search_tokens(trie, text, tokens));
            token_array_destroy(tokens);
            return out;
        },
        [trie](const char *text) {
            std::string out;
            for (const char *p = text; *p != '\0'; p++) {
                // The start moves on by bytes, not characters, so searches also begin in the
                // middle of a multi-byte character. The suffix search gets the text up to and
                // including this byte: at offset 3 it sees 4 bytes.
                phrase_t pre = trie_search_prefixes(trie, p, strlen(p));
                phrase_t suf = trie_search_suffixes(trie, text, static_cast<size_t>(p - text) + 1);
                out += std::to_string(pre.len) + "/" + std::to_string(suf.len) + ",";
            }
            return out;
        },
        [](const char *text) {
            std::string out;
            size_t len = strlen(text), offset = 0;
            while (offset < len) {
                string_script_t run = get_string_script(const_cast<char *>(text) + offset, len - offset);
                // A run of length 0 would leave the offset where it is and loop forever.
                if (run.len == 0) break;
                out += std::to_string(run.script) + ":" + std::to_string(run.len) + (run.ascii ? "a" : "") + ",";
                offset += run.len;
            }
            // The cast keeps bytes from 0x80 up from turning negative where char is signed. It is
            // the first byte that is looked up, not the first decoded character, which is enough
            // for a repeatable answer.
            script_languages_t langs = get_script_languages(get_char_script(static_cast<unsigned char>(text[0])));
            out += std::to_string(langs.num_languages);
            return out;
        },
        [](const char *text) {
            cstring_array *grams = cstring_array_new();
            add_ngrams(grams, 3, const_cast<char *>(text), strlen(text), true, true);
            std::string out;
            for (size_t i = 0; i < cstring_array_num_strings(grams); i++) {
                out += cstring_array_get_string(grams, static_cast<uint32_t>(i));
                out += "|";
            }
            cstring_array_destroy(grams);
            char *lower = utf8_lower(text);
            out += lower != nullptr ? lower : "NULL";
            free(lower);
            return out;
        },
    };
}

// Runs every work item on every text single-threaded, then from kThreads
// threads at once (each starting at a different item), and compares.
void run_shared(const std::vector<Work> &work) {
    // Results lie flat, all texts of the first work item, then all of the second. The threads undo
    // this by division: with ten texts, index 23 is work item 2 and text 3.
    std::vector<std::string> expected;
    for (const auto &w : work) {
        for (const char *text : kTexts) expected.push_back(w(text));
    }
    // The threads only count, and the checks run after the join. Both counters are atomic because
    // all threads add to them.
    std::atomic<long> mismatches{0}, done{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; t++) {
        // The thread number is captured by value, since the loop changes it while the threads are
        // already running. The rest is captured by reference and stays alive until the join below.
        threads.emplace_back([&, t] {
            size_t n = expected.size();
            for (int round = 0; round < kRounds; round++) {
                for (size_t i = 0; i < n; i++) {
                    // The shift makes threads work on different items at the same moment, while i
                    // still takes each of them through every index once per round. With 50
                    // results, thread 3 in round 2 starts at 0 + 21 + 2 = 23.
                    size_t k = (i + static_cast<size_t>(t) * 7 + static_cast<size_t>(round)) % n;
                    const Work &w = work[k / std::size(kTexts)];
                    if (w(kTexts[k % std::size(kTexts)]) != expected[k]) mismatches++;
                    done++;
                }
            }
        });
    }
    for (auto &th : threads) th.join();
    EXPECT_EQ(mismatches.load(), 0);
    // Guards against a pass in which threads did no work: 50 results must give 16 * 20 * 50 =
    // 16000 calls.
    EXPECT_EQ(done.load(), static_cast<long>(kThreads) * kRounds * static_cast<long>(expected.size()));
}

// The shipped table when it was built, else a small one made by the builder.
bool setup_transliteration() {
    // Any table left by earlier code goes first, so that what is installed afterwards comes from
    // this function.
    transliteration_module_teardown();
    std::string path = shipped_transliteration_table();
    if (access(path.c_str(), R_OK) == 0) return transliteration_module_setup(const_cast<char *>(path.c_str()));
    namespace tl = norvane::transliteration;
    tl::TableBuilder builder;
    if (!builder.begin()) return false;
    auto lit = [](const std::string &pattern, const std::string &replacement) {
        tl::Rule r;
        r.pattern = tl::literals(pattern);
        r.replacement = replacement;
        return r;
    };
    // A rule with a context: c becomes k only when a, o or u follows, so "ca" changes and "ce"
    // does not. The letter that follows is only looked at, not replaced.
    tl::Rule ctx = lit("c", "k");
    ctx.after = {tl::Element::set({"a", "o", "u"})};
    // The steps run in this order: accents are split off and removed before the rules see the
    // text, and what remains is composed again at the end.
    return builder.add_transliterator(
               "test-latin", {tl::Step::normalize("NFD"), tl::Step::normalize("STRIP_MARK"),
                              tl::Step::ruleset("r", {ctx, lit("\xC3\x9F", "ss"), lit("\xD1\x83", "u"),
                                                      lit("\xD0\xBB", "l"), lit("street", "st")}),
                              tl::Step::normalize("NFC")});
}

bool setup_numex() {
    numex_module_teardown();
    std::string path = shipped_numex_table();
    if (access(path.c_str(), R_OK) == 0) return numex_module_setup(const_cast<char *>(path.c_str()));
    namespace nb = norvane::numex_builder;
    nb::Language l;
    l.code = "en";
    const char *units[] = {"one", "two", "three", "four", "five", "six", "seven", "eight", "nine"};
    for (int i = 0; i < 9; i++) l.phrases.push_back({units[i], nb::cardinal(i + 1)});
    l.phrases.push_back({"twenty", nb::cardinal_add_right(20, 10)});
    l.phrases.push_back({"thirty", nb::cardinal_add_right(30, 10)});
    l.phrases.push_back({"hundred", nb::multiplier(100, 10)});
    l.phrases.push_back({"third", nb::ordinal(3)});
    l.phrases.push_back({"sixth", nb::ordinal(6)});
    l.ordinal_indicators = {{"", GENDER_NONE, CATEGORY_DEFAULT, "th"}, {"3", GENDER_NONE, CATEGORY_DEFAULT, "rd"}};
    nb::TableBuilder builder;
    // The table is installed only if the language was accepted; otherwise the function reports
    // failure and leaves none in place.
    return builder.add_language(l) && builder.install();
}

// Up to eight transliterators of the installed table.
std::vector<std::string> transliterator_names() {
    std::vector<std::string> names;
    transliteration_table_t *table = get_transliteration_table();
    // The null check is part of the loop condition, so a missing table gives an empty list, which
    // the test below treats as a failure. Names that cannot be looked up are left out, and the cap
    // of eight keeps the run short with a large table.
    for (size_t i = 0; table != nullptr && i < cstring_array_num_strings(table->transliterator_names); i++) {
        const char *name = cstring_array_get_string(table->transliterator_names, static_cast<uint32_t>(i));
        if (name != nullptr && get_transliterator(const_cast<char *>(name)) != nullptr) names.push_back(name);
        if (names.size() == 8) break;
    }
    return names;
}

// Reads the names from the installed table, so both modules must be set up before this is called.
std::vector<Work> table_work() {
    std::vector<Work> work;
    for (const std::string &name : transliterator_names()) {
        // The name is copied into the closure because the list it comes from is gone once the loop
        // ends. A null result is recorded as text, so a refusal is compared between threads like
        // any other answer.
        work.push_back([name](const char *text) {
            char *out = transliterate(const_cast<char *>(name.c_str()), const_cast<char *>(text), strlen(text));
            std::string s = out != nullptr ? out : "<NULL>";
            free(out);
            return s;
        });
    }
    // The small fallback table has only "en". The other languages then still run, and check that a
    // missing language gives the same answer from every thread.
    for (const char *lang : {"en", "de", "fr", "es", "ru"}) {
        work.push_back([lang](const char *text) {
            char *out = replace_numeric_expressions(const_cast<char *>(text), const_cast<char *>(lang));
            std::string s = out != nullptr ? out : "<NULL>";
            free(out);
            numex_result_array *results = convert_numeric_expressions(const_cast<char *>(text), const_cast<char *>(lang));
            for (size_t i = 0; results != nullptr && i < results->n; i++) {
                s += "|" + std::to_string(results->a[i].value) + "@" + std::to_string(results->a[i].start) +
                     "+" + std::to_string(results->a[i].len) + (results->a[i].is_ordinal ? "o" : "");
            }
            numex_result_array_destroy(results);
            return s;
        });
    }
    return work;
}

TEST(ConcurrencyAll, SharedTrieScriptsAndNgrams) {
    trie_t *trie = trie_new();
    ASSERT_NE(trie, nullptr);
    for (size_t i = 0; i < std::size(kTrieKeys); i++) {
        ASSERT_TRUE(trie_add(trie, kTrieKeys[i], static_cast<uint32_t>(i + 1)));
    }
    // The values 40 to 42 lie clear of the keys' 1 to 15, so the recorded string shows which kind
    // of entry matched.
    ASSERT_TRUE(trie_add_prefix(trie, "north", 40));
    ASSERT_TRUE(trie_add_suffix(trie, "th", 41));
    ASSERT_TRUE(trie_add_suffix(trie, "rd", 42));
    // Everything is added before this point; from here on the trie is only read, and it is
    // destroyed after all threads have been joined.
    run_shared(trie_and_script_work(trie));
    trie_destroy(trie);
}

// Transliteration, numex replacement, trie searches and script lookups at once
// against the process-wide tables.
TEST(ConcurrencyAll, EveryModuleAtOnce) {
    ASSERT_TRUE(setup_transliteration());
    ASSERT_TRUE(setup_numex());
    // Without any names the transliteration part of the load would silently be empty and the test
    // would pass without covering it.
    ASSERT_FALSE(transliterator_names().empty());
    trie_t *trie = trie_new();
    ASSERT_NE(trie, nullptr);
    for (size_t i = 0; i < std::size(kTrieKeys); i++) {
        ASSERT_TRUE(trie_add(trie, kTrieKeys[i], static_cast<uint32_t>(i + 1)));
    }
    std::vector<Work> work = table_work();
    for (Work &w : trie_and_script_work(trie)) work.push_back(std::move(w));
    run_shared(work);
    // The work items still hold the trie pointer, but run_shared has returned, so none of them is
    // called again. The tables too may go only now.
    trie_destroy(trie);
    transliteration_module_teardown();
    numex_module_teardown();
}

}  // namespace
