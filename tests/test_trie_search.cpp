// Phrase search over text and tokens; prefix and suffix search.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "trie_search.h"

namespace {

// Gives unique_ptr a way to release the trie through trie_destroy, so a test that returns early
// from a failed ASSERT still frees it.
struct TrieDeleter {
    void operator()(trie_t *t) const { trie_destroy(t); }
};
using TriePtr = std::unique_ptr<trie_t, TrieDeleter>;

using Phrases = std::vector<std::vector<uint32_t>>;

// Uses EXPECT because the ASSERT macros return without a value and cannot stand in a function that
// returns one. A refused key is reported by its text and the trie is returned without it.
TriePtr make_trie(const std::vector<std::pair<std::string, uint32_t>> &keys) {
    TriePtr t(trie_new());
    for (const auto &[k, v] : keys) EXPECT_TRUE(trie_add(t.get(), k.c_str(), v)) << k;
    return t;
}

// Takes ownership of p and destroys it, so callers must not touch the array afterwards. A null
// array becomes an empty list, which makes a failed search look like one without matches; tests
// that must tell the two apart call trie_search directly.
Phrases to_vector(phrase_array *p) {
    Phrases out;
    if (p == nullptr) return out;
    for (size_t i = 0; i < p->n; i++) out.push_back({p->a[i].start, p->a[i].len, p->a[i].data});
    phrase_array_destroy(p);
    return out;
}

Phrases search(trie_t *t, const char *text) { return to_vector(trie_search(t, text)); }

// Tokens cut at spaces, keeping each run of spaces as one whitespace token.
token_array *tokenize(const std::string &text) {
    // The caller owns the returned array and has to destroy it.
    token_array *tokens = token_array_new();
    size_t i = 0;
    while (i < text.size()) {
        // The byte at i always equals its own kind, so j moves at least one step and the outer
        // loop ends. "st  rd" gives the offset and length pairs {0, 2}, {2, 2} and {4, 2}, the
        // middle one being whitespace.
        size_t j = i;
        bool space = text[i] == ' ';
        while (j < text.size() && (text[j] == ' ') == space) j++;
        token_array_push(tokens, token_t{i, j - i,
                                         static_cast<uint16_t>(space ? NORVANE_TOKEN_TYPE_WHITESPACE
                                                                     : NORVANE_TOKEN_TYPE_WORD)});
        i = j;
    }
    return tokens;
}

// Starts and lengths in the result count tokens, not bytes, and whitespace tokens count too. The
// tokens are released only after the search has finished and its result has been copied out.
Phrases search_tokens(trie_t *t, const std::string &text) {
    token_array *tokens = tokenize(text);
    Phrases out = to_vector(trie_search_tokens(t, text.c_str(), tokens));
    token_array_destroy(tokens);
    return out;
}

// Flattens a phrase to start, length, data so that gtest can compare and print it. The prefix and
// suffix tests expect {0, 0, 0} when nothing matches.
std::vector<uint32_t> ph(const phrase_t &p) { return {p.start, p.len, p.data}; }

// Several keys begin with "st", so a search has to go on past a complete key and come back to it
// when the longer one fails. "st rt" and "st rd" share the value 3, so only the span and the text
// tell which of them matched.
const std::vector<std::pair<std::string, uint32_t>> kStreetKeys = {
    {"st", 1}, {"street", 2}, {"st rt", 3}, {"st rd", 3}, {"state route", 4}, {"maine", 5}};

}  // namespace

// Expected rows are byte start, byte length and value. In "main st, maine" the comma is byte 7 and
// the space byte 8, so "maine" starts at 9. "st rx" gets as far as "st r" and then falls back to
// "st".
TEST(TextSearch, StreetExamples) {
    TriePtr t = make_trie(kStreetKeys);
    struct Case {
        const char *text;
        Phrases expected;
    };
    const Case cases[] = {
        {"st", {{0, 2, 1}}},
        {"abc st", {{4, 2, 1}}},
        {"street", {{0, 6, 2}}},
        {"streets", {}},
        {"st rd", {{0, 5, 3}}},
        {"st rx", {{0, 2, 1}}},
        {"st rt st rd", {{0, 5, 3}, {6, 5, 3}}},
        {"state route 1", {{0, 11, 4}}},
        {"st. rd", {{0, 2, 1}}},
        {"main st, maine", {{5, 2, 1}, {9, 5, 5}}},
        {"", {}},
    };
    for (const Case &c : cases) EXPECT_EQ(search(t.get(), c.text), c.expected) << c.text;
}

// A key counts only when the text does not continue the word after it: "abc" inside "abcd" is
// dropped, and the search resumes at "ef", byte 5. Lengths are UTF-8 bytes, so the one Cyrillic
// letter is reported with length 2.
TEST(TextSearch, WordBoundaries) {
    TriePtr t = make_trie({{"abc", 1}, {"ef", 2}});
    EXPECT_EQ(search(t.get(), "abcd ef"), (Phrases{{5, 2, 2}}));
    EXPECT_EQ(search(t.get(), "abc ef"), (Phrases{{0, 3, 1}, {4, 2, 2}}));
    TriePtr u = make_trie({{"я", 7}, {"a", 8}});
    EXPECT_EQ(search(u.get(), "яz"), Phrases{});
    EXPECT_EQ(search(u.get(), "az"), Phrases{});
    EXPECT_EQ(search(u.get(), "я z"), (Phrases{{0, 2, 7}}));
    EXPECT_EQ(search(u.get(), "a z"), (Phrases{{0, 1, 8}}));
}

TEST(TextSearch, LongerKeyEndingInsideWordFallsBackToShorter) {
    // "ab cd" matches "ab cd" of "ab cde" but ends inside a word; the complete
    // "ab" before it still counts.
    TriePtr t = make_trie({{"ab", 1}, {"ab cd", 2}});
    EXPECT_EQ(search(t.get(), "ab cde"), (Phrases{{0, 2, 1}}));
    EXPECT_EQ(search(t.get(), "ab cd"), (Phrases{{0, 5, 2}}));
    EXPECT_EQ(search(t.get(), "ab cd ab"), (Phrases{{0, 5, 2}, {6, 2, 1}}));
    // With a third key the walk over "ab cdex" passes "ab cd" as well before failing at the x.
    // That key ends inside a word, so the result has to go back beyond it to "ab".
    TriePtr u = make_trie({{"ab", 1}, {"ab cd", 2}, {"ab cdef", 3}});
    EXPECT_EQ(search(u.get(), "ab cdex"), (Phrases{{0, 2, 1}}));
    EXPECT_EQ(search(u.get(), "ab cdef!"), (Phrases{{0, 7, 3}}));
}

TEST(TextSearch, FailedAttemptRetriesAtWordStart) {
    // A walk that fails where a new word begins tries that word as a phrase
    // start; a failure inside a word still skips the rest of the word.
    TriePtr t = make_trie({{"ab cd", 1}, {"rue de la paix", 2}, {"de", 3}});
    // In "rue de rue de la paix" the first walk breaks at the second "rue", byte 7, yet the search
    // has to return to byte 4 to report "de" before it finds the long key at 7. In "ab xab cd" the
    // "ab" at byte 4 lies inside a word and must not become a start.
    struct Case {
        const char *text;
        Phrases expected;
    } cases[] = {
        {"ab ab cd", {{3, 5, 1}}},
        {"ab ab ab cd", {{6, 5, 1}}},
        {"ab xab cd", {}},
        {"ab,ab cd", {{3, 5, 1}}},
        {"rue de rue de la paix", {{4, 2, 3}, {7, 14, 2}}},
        {"rue dex de", {{8, 2, 3}}},
    };
    for (const auto &c : cases) EXPECT_EQ(search(t.get(), c.text), c.expected) << c.text;
}

TEST(TextSearch, InvalidUtf8FailsAndNullArguments) {
    TriePtr t = make_trie(kStreetKeys);
    // These call trie_search itself because the search helper would turn the null result into an
    // empty list. The first text holds a byte that UTF-8 never uses, the second ends in the middle
    // of a three-byte character.
    EXPECT_EQ(trie_search(t.get(), "st \xff rd"), nullptr);
    EXPECT_EQ(trie_search(t.get(), "st \xe2\x82"), nullptr);
    EXPECT_EQ(trie_search(t.get(), nullptr), nullptr);
    phrase_array *p = nullptr;
    EXPECT_FALSE(trie_search_with_phrases(t.get(), nullptr, &p));
    EXPECT_EQ(p, nullptr);
    // Appends to an existing array.
    ASSERT_TRUE(trie_search_with_phrases(t.get(), "st", &p));
    // The second call adds to the array the first one created. Starts are relative to each call's
    // own text, so both phrases begin at 0.
    ASSERT_TRUE(trie_search_with_phrases(t.get(), "street", &p));
    EXPECT_EQ(to_vector(p), (Phrases{{0, 2, 1}, {0, 6, 2}}));
}

// The tokens are "main", space, "st", space, "r", space, "20", which puts "st" at index 2. The
// walk goes on into "st r", a beginning of two keys, but the token ends there and the match
// shrinks back to "st".
TEST(TokenSearch, MainStR20) {
    TriePtr t = make_trie(kStreetKeys);
    EXPECT_EQ(search_tokens(t.get(), "main st r 20"), (Phrases{{2, 1, 1}}));
}

TEST(TokenSearch, Phrases) {
    TriePtr t = make_trie(kStreetKeys);
    struct Case {
        const char *text;
        Phrases expected;
    };
    // "st rd" has length 3 because the whitespace token between the words is counted. "state rou"
    // yields nothing, since it stops inside "state route" and "state" alone is not a key.
    const Case cases[] = {
        {"st", {{0, 1, 1}}},
        {"st rd", {{0, 3, 3}}},
        {"st  rd", {{0, 3, 3}}},  // any whitespace token stands for one space
        {"maine", {{0, 1, 5}}},
        {"state route 1", {{0, 3, 4}}},
        {"state rou", {}},
        {"st rt st", {{0, 3, 3}, {4, 1, 1}}},
        {"streets", {}},
        {"street st", {{0, 1, 2}, {2, 1, 1}}},
    };
    for (const Case &c : cases) EXPECT_EQ(search_tokens(t.get(), c.text), c.expected) << c.text;
}

TEST(TokenSearch, IdeographicTokensNeedNoSpaces) {
    TriePtr t = make_trie({{"北京", 9}});
    std::string text = "北京";
    token_array *tokens = token_array_new();
    // Built by hand because tokenize would make one word of both characters. Each character takes
    // three bytes, hence the offsets 0 and 3, while the expected length 2 counts tokens.
    token_array_push(tokens, token_t{0, 3, NORVANE_TOKEN_TYPE_IDEOGRAPHIC_CHAR});
    token_array_push(tokens, token_t{3, 3, NORVANE_TOKEN_TYPE_IDEOGRAPHIC_CHAR});
    EXPECT_EQ(to_vector(trie_search_tokens(t.get(), text.c_str(), tokens)), (Phrases{{0, 2, 9}}));
    token_array_destroy(tokens);
}

TEST(TokenSearch, BadArguments) {
    TriePtr t = make_trie(kStreetKeys);
    token_array *tokens = token_array_new();
    phrase_array *p = nullptr;
    // An empty token array is refused just like a null text or null tokens.
    EXPECT_FALSE(trie_search_tokens_with_phrases(t.get(), "st", tokens, &p));
    EXPECT_FALSE(trie_search_tokens_with_phrases(t.get(), nullptr, tokens, &p));
    EXPECT_FALSE(trie_search_tokens_with_phrases(t.get(), "st", nullptr, &p));
    // A token reaching past the text is refused, not read.
    token_array_push(tokens, token_t{1, 10, NORVANE_TOKEN_TYPE_WORD});
    // The token would cover bytes 1 to 10 of a two-byte text. After all four refusals p is still
    // null, so there is no phrase array to release.
    EXPECT_FALSE(trie_search_tokens_with_phrases(t.get(), "st", tokens, &p));
    EXPECT_EQ(p, nullptr);
    token_array_destroy(tokens);
}

TEST(TokenSearch, Memberships) {
    phrase_array *phrases = phrase_array_new();
    phrase_array_push(phrases, phrase_t{1, 2, 0});
    phrase_array_push(phrases, phrase_t{4, 1, 0});
    int64_array *m = int64_array_new();
    ASSERT_TRUE(token_phrase_memberships(phrases, m, 6));
    // Each of the six tokens gets the index of the phrase covering it, or -1. Phrase 0 spans
    // tokens 1 and 2, phrase 1 only token 4.
    EXPECT_EQ(std::vector<int64_t>(m->a, m->a + m->n), (std::vector<int64_t>{-1, 0, 0, -1, 1, -1}));
    EXPECT_FALSE(token_phrase_memberships(nullptr, m, 6));
    EXPECT_FALSE(token_phrase_memberships(phrases, nullptr, 6));
    int64_array_destroy(m);
    phrase_array_destroy(phrases);
}

TEST(TokenSearch, GetPhrase) {
    const char *strings[] = {"st", "rd", "n"};
    cstring_array *tokens = cstring_array_from_strings(const_cast<char **>(strings), 3);
    char_array *buf = char_array_new();
    // The phrase counts strings here, and they are joined with one space. The same buffer serves
    // all three calls, so text from an earlier call must not show up in a later result; a length
    // of 0 gives an empty string, not null.
    EXPECT_STREQ(cstring_array_get_phrase(tokens, buf, phrase_t{0, 2, 0}), "st rd");
    EXPECT_STREQ(cstring_array_get_phrase(tokens, buf, phrase_t{2, 1, 0}), "n");
    EXPECT_STREQ(cstring_array_get_phrase(tokens, buf, phrase_t{1, 0, 0}), "");
    char_array_destroy(buf);
    cstring_array_destroy(tokens);
}

TEST(PrefixSearch, GermanNumbers) {
    TriePtr t = make_trie({{"ein", 1}, {"einund", 2}, {"zwanzig", 3}});
    const char *w = "einundzwanzig";
    // The longest key wins, "einund" over "ein". A compound can be split by searching again behind
    // the match: the next call starts 6 bytes on with the 7 that remain, and its start is 0
    // because it is relative to the pointer passed.
    EXPECT_EQ(ph(trie_search_prefixes_from_index(t.get(), w, 13, TRIE_ROOT)), (std::vector<uint32_t>{0, 6, 2}));
    EXPECT_EQ(ph(trie_search_prefixes_from_index(t.get(), w + 6, 7, TRIE_ROOT)), (std::vector<uint32_t>{0, 7, 3}));
    EXPECT_EQ(ph(trie_search_prefixes_from_index(t.get(), "eins", 4, TRIE_ROOT)), (std::vector<uint32_t>{0, 3, 1}));
    EXPECT_EQ(ph(trie_search_prefixes_from_index(t.get(), "ei", 2, TRIE_ROOT)), (std::vector<uint32_t>{0, 0, 0}));
    EXPECT_EQ(ph(trie_search_prefixes_from_index(t.get(), "", 0, TRIE_ROOT)), (std::vector<uint32_t>{0, 0, 0}));
}

TEST(PrefixSearch, FailedTailFallsBack) {
    TriePtr t = make_trie({{"tw", 1}, {"twenty", 2}});
    // The text ends in the middle of "twenty", so only the complete key "tw" passed on the way
    // counts.
    EXPECT_EQ(ph(trie_search_prefixes_from_index(t.get(), "twen", 4, TRIE_ROOT)), (std::vector<uint32_t>{0, 2, 1}));
}

TEST(PrefixSearch, HyphenatedCompounds) {
    TriePtr t = make_trie({{"ein", 1}, {"einund", 2}, {"zwanzig", 3}});
    struct Case {
        const char *word;
        std::vector<uint32_t> expected;
    };
    // After "ein" the hyphen is skipped; the longer key counts when the text
    // goes on after its end with a hyphen, separator, punctuation or nothing.
    const Case cases[] = {
        {"ein-und", {0, 7, 2}},
        {"ein-und-zwanzig", {0, 7, 2}},
        {"ein-und zwanzig", {0, 7, 2}},
        {"ein-undzwanzig", {0, 3, 1}},
        {"ein-", {0, 3, 1}},
        {"ein-x", {0, 3, 1}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ph(trie_search_prefixes_from_index(t.get(), c.word, strlen(c.word), TRIE_ROOT)), c.expected)
            << c.word;
}

TEST(PrefixSearch, RespectsLength) {
    TriePtr t = make_trie({{"tw", 1}, {"twenty", 2}});
    // The text beyond len is not part of the word, even when it would complete a tail.
    EXPECT_EQ(ph(trie_search_prefixes_from_index(t.get(), "twenty", 4, TRIE_ROOT)), (std::vector<uint32_t>{0, 2, 1}));
    EXPECT_EQ(ph(trie_search_prefixes_from_index(t.get(), "twenty", 6, TRIE_ROOT)), (std::vector<uint32_t>{0, 6, 2}));
    // Not NUL-terminated: a buffer of exactly len bytes.
    std::vector<char> buf = {'t', 'w', 'e', 'n', 't', 'y'};
    EXPECT_EQ(ph(trie_search_prefixes_from_index(t.get(), buf.data(), buf.size(), TRIE_ROOT)),
              (std::vector<uint32_t>{0, 6, 2}));
}

// Keys added with trie_add_prefix are looked up with trie_search_prefixes, which takes no start
// node. "zwx" leaves the longer keys at the x and falls back to "zw"; null text and a trie without
// keys both give the zero phrase.
TEST(PrefixSearch, MarkedPrefixKeys) {
    TriePtr t(trie_new());
    ASSERT_TRUE(trie_add_prefix(t.get(), "zwanzig", 20));
    ASSERT_TRUE(trie_add_prefix(t.get(), "zwei", 2));
    ASSERT_TRUE(trie_add_prefix(t.get(), "zw", 99));
    EXPECT_EQ(ph(trie_search_prefixes(t.get(), "zweiundzwanzig", 14)), (std::vector<uint32_t>{0, 4, 2}));
    EXPECT_EQ(ph(trie_search_prefixes(t.get(), "zwanzigste", 10)), (std::vector<uint32_t>{0, 7, 20}));
    EXPECT_EQ(ph(trie_search_prefixes(t.get(), "zwx", 3)), (std::vector<uint32_t>{0, 2, 99}));
    EXPECT_EQ(ph(trie_search_prefixes(t.get(), nullptr, 3)), (std::vector<uint32_t>{0, 0, 0}));
    TriePtr empty(trie_new());
    EXPECT_EQ(ph(trie_search_prefixes(empty.get(), "zwei", 4)), (std::vector<uint32_t>{0, 0, 0}));
}

TEST(SuffixSearch, Ordinals) {
    TriePtr t(trie_new());
    ASSERT_TRUE(trie_add_suffix(t.get(), "st", 1));
    ASSERT_TRUE(trie_add_suffix(t.get(), "nd", 2));
    // The start is the byte offset of the suffix within the word, 2 for "st" in "21st". Without a
    // match the start is 0, not the end of the word, and malformed UTF-8 gives that same zero
    // phrase.
    EXPECT_EQ(ph(trie_search_suffixes(t.get(), "21st", 4)), (std::vector<uint32_t>{2, 2, 1}));
    EXPECT_EQ(ph(trie_search_suffixes(t.get(), "2nd", 3)), (std::vector<uint32_t>{1, 2, 2}));
    EXPECT_EQ(ph(trie_search_suffixes(t.get(), "2th", 3)), (std::vector<uint32_t>{0, 0, 0}));
    EXPECT_EQ(ph(trie_search_suffixes(t.get(), "", 0)), (std::vector<uint32_t>{0, 0, 0}));
    EXPECT_EQ(ph(trie_search_suffixes(t.get(), "2n\xff", 3)), (std::vector<uint32_t>{0, 0, 0}));
}

TEST(SuffixSearch, EarlierMatchKeepsItsStart) {
    TriePtr t(trie_new());
    ASSERT_TRUE(trie_add_suffix(t.get(), "st", 1));
    ASSERT_TRUE(trie_add_suffix(t.get(), "first", 4));
    // Read from the end, "xirst" matches "st" and then goes on through r and i towards "first"
    // until the x stops it. Those extra steps must not move the start of the match already found,
    // which stays at 3 with length 2.
    EXPECT_EQ(ph(trie_search_suffixes(t.get(), "xirst", 5)), (std::vector<uint32_t>{3, 2, 1}));
    EXPECT_EQ(ph(trie_search_suffixes(t.get(), "1first", 6)), (std::vector<uint32_t>{1, 5, 4}));
}

TEST(SuffixSearch, MultiByteSuffixes) {
    TriePtr t(trie_new());
    ASSERT_TRUE(trie_add_suffix(t.get(), "ße", 1));
    ASSERT_TRUE(trie_add_suffix(t.get(), "straße", 2));
    // The sharp s takes two bytes, so the longer suffix has six letters but length 7, and it
    // starts right after the five bytes of "haupt".
    EXPECT_EQ(ph(trie_search_suffixes(t.get(), "hauptstraße", strlen("hauptstraße"))),
              (std::vector<uint32_t>{5, 7, 2}));
    EXPECT_EQ(ph(trie_search_suffixes(t.get(), "maße", strlen("maße"))), (std::vector<uint32_t>{2, 3, 1}));
}

TEST(SuffixSearch, BelowANamespaceNode) {
    TriePtr t(trie_new());
    ASSERT_TRUE(trie_add(t.get(), "en|", 0));
    trie_prefix_result_t ns = trie_get_prefix(t.get(), "en|");
    ASSERT_NE(ns.node_id, 0u);
    // Keys below a language node: the walk to it ends on an inner node once
    // something is stored below.
    TriePtr u(trie_new());
    // The two keys part right after "de|", which makes the walk to that prefix end on a node with
    // no tail position. The insertion below needs such a node to attach to.
    ASSERT_TRUE(trie_add(u.get(), "de|x", 0));
    ASSERT_TRUE(trie_add(u.get(), "de|y", 0));
    trie_prefix_result_t de = trie_get_prefix(u.get(), "de|");
    ASSERT_NE(de.node_id, 0u);
    ASSERT_EQ(de.tail_pos, 0u);
    ASSERT_TRUE(trie_add_suffix_at_index(u.get(), "te", de.node_id, 5));
    // The node id was obtained before the suffix was inserted and is used again here, so it has to
    // remain valid across that insertion. Searching without the node finds nothing, because the
    // suffix exists only below "de|".
    EXPECT_EQ(ph(trie_search_suffixes_from_index_get_suffix_char(u.get(), "3te", 3, de.node_id)),
              (std::vector<uint32_t>{1, 2, 5}));
    EXPECT_EQ(ph(trie_search_suffixes(u.get(), "3te", 3)), (std::vector<uint32_t>{0, 0, 0}));
}

// Every dictionary word found alone, and words joined by spaces found one by one.
TEST(SearchProperty, RandomDictionaries) {
    // The fixed seed makes every run build the same dictionary and texts.
    std::mt19937 rng(7);
    const std::vector<std::string> letters = {"a", "b", "c", "e", "ß", "é", "я", "o"};
    std::map<std::string, uint32_t> dict;
    while (dict.size() < 500) {
        std::string w;
        size_t len = 1 + rng() % 6;
        for (size_t i = 0; i < len; i++) w += letters[rng() % letters.size()];
        // A word drawn again gets a new value and the map does not grow, so the next new word can
        // receive the same number. Values stay between 1 and 500 but need not be unique, and none
        // is 0.
        dict[w] = static_cast<uint32_t>(dict.size() + 1);
    }
    TriePtr t(trie_new());
    std::vector<std::string> words;
    for (const auto &[w, v] : dict) {
        // Each word is stored in three forms in one trie, so the checks below also show that
        // plain, prefix and suffix keys do not disturb one another.
        ASSERT_TRUE(trie_add(t.get(), w.c_str(), v));
        ASSERT_TRUE(trie_add_prefix(t.get(), w.c_str(), v));
        ASSERT_TRUE(trie_add_suffix(t.get(), w.c_str(), v));
        words.push_back(w);
    }
    for (int round = 0; round < 200; round++) {
        std::string text;
        Phrases expected;
        for (int k = 0; k < 5; k++) {
            const std::string &w = words[rng() % words.size()];
            if (!text.empty()) text += ", ";
            // Recorded after the separator and before the word, so the text size is the word's
            // byte start. For "ab" and "c" the text is "ab, c" with starts 0 and 4.
            expected.push_back({static_cast<uint32_t>(text.size()), static_cast<uint32_t>(w.size()), dict[w]});
            text += w;
        }
        ASSERT_EQ(search(t.get(), text.c_str()), expected) << text;
    }
    for (const auto &[w, v] : dict) {
        // No key contains a hyphen, so the longest possible match is the word itself, even when
        // shorter dictionary words begin it.
        std::string longer = w + "-";
        phrase_t p = trie_search_prefixes(t.get(), longer.c_str(), longer.size());
        ASSERT_EQ(p.start, 0u) << w;
        ASSERT_EQ(p.len, w.size()) << w;
        ASSERT_EQ(p.data, v) << w;
        // No key contains the digit, so the longest suffix is again the whole word and must start
        // at byte 1, even when a shorter dictionary word ends it.
        std::string s = "9" + w;
        phrase_t q = trie_search_suffixes(t.get(), s.c_str(), s.size());
        ASSERT_EQ(q.start, 1u) << w;
        ASSERT_EQ(q.data, v) << w;
    }
}
