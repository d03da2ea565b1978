// The bulk build and the relayout against key-by-key insertion: whatever cells
// they choose, every lookup, prefix walk and search must answer as the
// inserted trie does, before and after a save and load, and later insertions
// must go on working.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <ostream>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "string_utils.h"
#include "trie.h"
#include "trie_search.h"

namespace {

// Checks tries built in bulk or relaid by trie_compact against tries filled one key at a time. The
// same Key values go to the builders as byte strings from bulk_form and to the single-key calls
// through insert. expect_same_answers then compares what the tries answer, since their cells may
// lie elsewhere; where two builds must agree exactly, file_bytes compares what trie_write puts
// out. The random sets come from engines with fixed seeds, so a failing case repeats. TriePtr owns
// each trie and ends it with trie_destroy.
struct TrieDeleter {
    void operator()(trie_t *t) const { trie_destroy(t); }
};
using TriePtr = std::unique_ptr<trie_t, TrieDeleter>;

// random_keys casts a number from 0 to 2 to this type, so the enumerators must stay contiguous
// from 0.
enum Kind { WHOLE, PREFIX, SUFFIX };

// The text is kept unmarked and unreversed. Only bulk_form adds the mark and the reversal;
// trie_add_prefix and trie_add_suffix are given the plain text.
struct Key {
    Kind kind;
    std::string text;
    uint32_t value;
};

// The form the bulk build takes: prefix and suffix keys under their mark,
// suffix keys reversed by code point.
std::string bulk_form(const Key &k) {
    if (k.kind == WHOLE) return k.text;
    if (k.kind == PREFIX) return std::string(1, TRIE_PREFIX_MARK) + k.text;
    // The reversed string is a C allocation owned here, so it is copied into s before it is freed.
    // The suffix "stß" becomes the mark followed by "ßts", with the two bytes of ß still in their
    // order.
    char *r = utf8_reversed_string(k.text.c_str());
    std::string s = std::string(1, TRIE_SUFFIX_MARK) + r;
    free(r);
    return s;
}

bool insert(trie_t *t, const Key &k) {
    switch (k.kind) {
        case WHOLE: return trie_add(t, k.text.c_str(), k.value);
        case PREFIX: return trie_add_prefix(t, k.text.c_str(), k.value);
        case SUFFIX: return trie_add_suffix(t, k.text.c_str(), k.value);
    }
    // Reached only with a kind outside the enumeration; the callers then see a failed insertion.
    return false;
}

// Words over a few pieces, so that keys share long prefixes and suffixes,
// end inside each other and branch on multi-byte characters.
std::string random_word(std::mt19937 &rng, size_t max_pieces) {
    static const char *pieces[] = {"a", "b", "st", " ", "é", "ß", "rd", "\xe4\xb8\xad", "z"};
    std::string w;
    // Gives 1 to max_pieces pieces, so a word is never empty. max_pieces must not be 0, which
    // would divide by zero.
    size_t n = 1 + rng() % max_pieces;
    // The 9 is the length of pieces and must change with it. The space among them gives keys that
    // span several tokens or begin or end with a space.
    for (size_t i = 0; i < n; i++) w += pieces[rng() % 9];
    return w;
}

// Draws distinct keys but gives up after 20 tries per wanted key, so a small choice of words
// cannot loop forever: for 3000 keys it stops after 60 000 draws at the latest. The result may
// therefore be shorter than count, and callers must go by its size.
std::vector<Key> random_keys(uint32_t seed, size_t count, size_t max_pieces, bool marks) {
    std::mt19937 rng(seed);
    std::set<std::string> seen;
    std::vector<Key> keys;
    for (size_t tries = 0; keys.size() < count && tries < count * 20; tries++) {
        Key k{WHOLE, random_word(rng, max_pieces), static_cast<uint32_t>(rng())};
        if (marks) k.kind = static_cast<Kind>(rng() % 3);
        // Duplicates are judged by the bulk form, not the text, so one text may appear as a whole,
        // a prefix and a suffix key at once, but not twice as the same kind.
        if (seen.insert(bulk_form(k)).second) keys.push_back(k);
    }
    return keys;
}

// Uses EXPECT because gtest's ASSERT macros return without a value and so do not compile in a
// function that returns one. A failed insertion is reported and the remaining keys still go in.
TriePtr inserted(const std::vector<Key> &keys) {
    TriePtr t(trie_new());
    for (const Key &k : keys) EXPECT_TRUE(insert(t.get(), k)) << k.text;
    return t;
}

// Hands the keys over in the order given, leaving the sorting to trie_new_from_keys. The result is
// null when the build refuses them, and callers must check for that.
TriePtr bulk(const std::vector<Key> &keys, trie_build_error_t *error = nullptr) {
    std::vector<std::string> forms;
    for (const Key &k : keys) forms.push_back(bulk_form(k));
    std::vector<const char *> ptrs;
    std::vector<size_t> lens;
    std::vector<uint32_t> values;
    // The pointers are taken only once forms is complete: growing that vector moves its strings,
    // and the bytes of a short string move with them.
    for (size_t i = 0; i < keys.size(); i++) {
        ptrs.push_back(forms[i].data());
        lens.push_back(forms[i].size());
        values.push_back(keys[i].value);
    }
    return TriePtr(trie_new_from_keys(ptrs.data(), lens.data(), values.data(), keys.size(), error));
}

std::string file_bytes(trie_t *t) {
    FILE *f = tmpfile();
    EXPECT_TRUE(trie_write(t, f));
    // The position after writing is the size, as the temporary file started out empty. It has to
    // be read before the rewind sets it back to 0.
    std::string bytes(static_cast<size_t>(ftell(f)), '\0');
    rewind(f);
    EXPECT_EQ(fread(bytes.data(), 1, bytes.size(), f), bytes.size());
    fclose(f);
    return bytes;
}

// Writes the trie out and reads it back as a second, independent one. The argument stays usable,
// so the tests also use this to get a copy they can compact or extend. A refused block is reported
// here and returned as null.
TriePtr reloaded(trie_t *t) {
    FILE *f = tmpfile();
    EXPECT_TRUE(trie_write(t, f));
    rewind(f);
    TriePtr back(trie_read(f));
    fclose(f);
    EXPECT_NE(back, nullptr) << "the reader refused the block";
    return back;
}

using PhraseList = std::vector<std::tuple<uint32_t, uint32_t, uint32_t>>;

// Takes over the search result and destroys it, so a search call can be passed in directly. A null
// result becomes an empty list and so counts as equal to an array without phrases.
PhraseList phrases(phrase_array *p) {
    PhraseList out;
    if (p != nullptr)
        for (size_t i = 0; i < p->n; i++) out.emplace_back(p->a[i].start, p->a[i].len, p->a[i].data);
    phrase_array_destroy(p);
    return out;
}

// Space-separated tokens of a text.
token_array *tokens_of(const std::string &text) {
    token_array *tokens = token_array_new();
    // Offsets and lengths are in bytes. For "a  st" with two spaces it pushes {0, 1}, finds an
    // empty stretch at 2 and skips it, then pushes {3, 2}; the missing last space is replaced by
    // the end of the text. The caller destroys the array.
    for (size_t i = 0; i < text.size();) {
        size_t j = text.find(' ', i);
        if (j == std::string::npos) j = text.size();
        if (j > i) token_array_push(tokens, token_t{i, j - i, NORVANE_TOKEN_TYPE_WORD});
        i = j + 1;
    }
    return tokens;
}

// Probes: the keys, their prefixes and extensions, and unrelated words.
std::vector<std::string> probes_for(const std::vector<Key> &keys, uint32_t seed) {
    // The xor starts this engine from another seed than random_keys uses; with the same seed the
    // unrelated words would draw on the very numbers that made the keys.
    std::mt19937 rng(seed ^ 0x5bd1e995u);
    std::vector<std::string> probes;
    for (const Key &k : keys) {
        std::string f = bulk_form(k);
        probes.push_back(f);
        probes.push_back(k.text);
        // Cut by bytes, so this may end inside a multi-byte character, leave a bare mark, or be
        // empty: a key of one byte gives size 0.
        probes.push_back(f.substr(0, f.size() / 2));
        probes.push_back(f + "a");
    }
    for (int i = 0; i < 200; i++) probes.push_back(random_word(rng, 6));
    return probes;
}

// Texts: runs of keys and noise, spaced and unspaced.
std::vector<std::string> texts_for(const std::vector<Key> &keys, uint32_t seed) {
    std::mt19937 rng(seed ^ 0x9e3779b9u);
    std::vector<std::string> texts;
    for (int i = 0; i < 40; i++) {
        std::string text;
        size_t words = 1 + rng() % 8;
        for (size_t w = 0; w < words; w++) {
            if (!text.empty()) text += ' ';
            // Two words in three are on average the text of a key, the rest noise. The test for no
            // keys comes first, as it keeps the modulo from dividing by zero.
            text += !keys.empty() && rng() % 3 != 0 ? keys[rng() % keys.size()].text : random_word(rng, 4);
        }
        texts.push_back(text);
    }
    return texts;
}

// The inserted trie, want, sets the expected answers. An ASSERT failing in here leaves only this
// function, so the calling test goes on to its next comparison.
void expect_same_answers(trie_t *want, trie_t *got, const std::vector<std::string> &probes,
                         const std::vector<std::string> &texts, const std::string &what) {
    SCOPED_TRACE(what);
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(trie_num_keys(got), trie_num_keys(want));
    for (const std::string &p : probes) {
        uint32_t vw = 0, vg = 0;
        bool fw = trie_get_data(want, p.c_str(), &vw), fg = trie_get_data(got, p.c_str(), &vg);
        ASSERT_EQ(fg, fw) << "trie_get_data " << p;
        // Values are compared only for keys that were found; on a miss only the agreement about
        // the miss counts.
        if (fw) {
            EXPECT_EQ(vg, vw) << p;
        }
        // Only zero or nonzero is compared here and for node_id below, because node numbers depend
        // on the layout. tail_pos has to match exactly.
        EXPECT_EQ(trie_get_len(got, p.data(), p.size()) != 0, trie_get_len(want, p.data(), p.size()) != 0) << p;
        trie_prefix_result_t rw = trie_get_prefix_len(want, p.data(), p.size());
        trie_prefix_result_t rg = trie_get_prefix_len(got, p.data(), p.size());
        EXPECT_EQ(rg.node_id != 0, rw.node_id != 0) << "trie_get_prefix " << p;
        EXPECT_EQ(rg.tail_pos, rw.tail_pos) << "trie_get_prefix " << p;
        // Both functions have the same signature, so the list holds plain function pointers and
        // one loop body serves both directions.
        for (auto search : {trie_search_prefixes, trie_search_suffixes}) {
            phrase_t pw = search(want, p.data(), p.size()), pg = search(got, p.data(), p.size());
            EXPECT_EQ(std::tie(pg.start, pg.len, pg.data), std::tie(pw.start, pw.len, pw.data)) << p;
        }
    }
    for (const std::string &text : texts) {
        EXPECT_EQ(phrases(trie_search(got, text.c_str())), phrases(trie_search(want, text.c_str()))) << text;
        // One token array serves both tries, so a difference can only come from the tries
        // themselves.
        token_array *tokens = tokens_of(text);
        EXPECT_EQ(phrases(trie_search_tokens(got, text.c_str(), tokens)),
                  phrases(trie_search_tokens(want, text.c_str(), tokens)))
            << text;
        token_array_destroy(tokens);
    }
}

struct EquivalenceCase {
    uint32_t seed;
    size_t count;
    size_t max_pieces;
    bool marks;  // prefix and suffix keys too
};

// Printed field by field: gtest would otherwise dump the padding bytes too.
void PrintTo(const EquivalenceCase &c, std::ostream *os) {
    *os << "seed " << c.seed << ", " << c.count << " keys of up to " << c.max_pieces << " pieces"
        << (c.marks ? ", prefix and suffix keys" : "");
}

class BulkEquivalence : public ::testing::TestWithParam<EquivalenceCase> {};

TEST_P(BulkEquivalence, AnswersAsInsertionBeforeAndAfterLoadAndFurtherInsertions) {
    const EquivalenceCase c = GetParam();
    std::vector<Key> keys = random_keys(c.seed, c.count, c.max_pieces, c.marks);
    // The next seed gives other keys, and the added 3 makes sure that even a case with one key
    // asks for later insertions: 1 / 2 + 3 = 3.
    std::vector<Key> later = random_keys(c.seed + 1, c.count / 2 + 3, c.max_pieces, c.marks);
    // Holds the first keys in their order and then the later ones not already among them. The
    // insertion loop below relies on this: from index keys.size() on, each entry is new to the
    // tries.
    std::vector<Key> all = keys;
    std::set<std::string> have;
    for (const Key &k : keys) have.insert(bulk_form(k));
    for (const Key &k : later)
        if (have.insert(bulk_form(k)).second) all.push_back(k);
    // Made from all keys, including those not yet inserted. The same probes thus have to miss some
    // keys in the first comparisons and find them after the insertions.
    std::vector<std::string> probes = probes_for(all, c.seed);
    std::vector<std::string> texts = texts_for(all, c.seed);

    TriePtr want = inserted(keys);
    TriePtr built = bulk(keys);
    ASSERT_NE(built, nullptr);
    expect_same_answers(want.get(), built.get(), probes, texts, "bulk");
    TriePtr loaded_want = reloaded(want.get());
    TriePtr loaded_built = reloaded(built.get());
    expect_same_answers(loaded_want.get(), loaded_built.get(), probes, texts, "both loaded");
    // Compacts a reloaded copy, so that want keeps the layout insertion gave it and stays the
    // reference.
    TriePtr compacted = reloaded(want.get());
    ASSERT_TRUE(trie_compact(compacted.get()));
    expect_same_answers(want.get(), compacted.get(), probes, texts, "compacted");
    expect_same_answers(want.get(), reloaded(compacted.get()).get(), probes, texts, "compacted, loaded");

    // Insertions into the built, loaded and compacted tries, which go through the
    // free lists those wrote.
    for (size_t i = keys.size(); i < all.size(); i++) {
        ASSERT_TRUE(insert(want.get(), all[i]));
        ASSERT_TRUE(insert(built.get(), all[i]));
        ASSERT_TRUE(insert(loaded_built.get(), all[i]));
        ASSERT_TRUE(insert(compacted.get(), all[i]));
    }
    expect_same_answers(want.get(), built.get(), probes, texts, "bulk, then inserted");
    expect_same_answers(want.get(), loaded_built.get(), probes, texts, "bulk, loaded, then inserted");
    expect_same_answers(want.get(), compacted.get(), probes, texts, "compacted, then inserted");
    expect_same_answers(want.get(), reloaded(built.get()).get(), probes, texts, "bulk, inserted, loaded");
}

// The sizes run from a single key to 3000, first with whole keys only, then with all three kinds.
// The last case allows 12 pieces, for longer keys.
INSTANTIATE_TEST_SUITE_P(RandomKeySets, BulkEquivalence,
                         ::testing::Values(EquivalenceCase{1, 1, 3, false}, EquivalenceCase{2, 2, 2, false},
                                           EquivalenceCase{3, 60, 4, false}, EquivalenceCase{4, 3000, 6, false},
                                           EquivalenceCase{5, 1, 3, true}, EquivalenceCase{6, 40, 3, true},
                                           EquivalenceCase{7, 3000, 6, true}, EquivalenceCase{8, 800, 12, true}));

TEST(TrieBulk, NoKeysGiveTheBlockOfANewTrie) {
    TriePtr fresh(trie_new());
    // Preset to a failure, so the check for TRIE_BUILD_OK passes only if the build writes the
    // status on success too.
    trie_build_error_t error{TRIE_BUILD_NO_MEMORY, 9};
    TriePtr built(trie_new_from_sorted(nullptr, nullptr, nullptr, 0, &error));
    ASSERT_NE(built, nullptr);
    EXPECT_EQ(error.status, TRIE_BUILD_OK);
    EXPECT_EQ(file_bytes(built.get()), file_bytes(fresh.get()));
}

// Keys that share whole multiples of eight bytes and end on such a boundary,
// where a sort that compares eight bytes at a time goes wrong first; in
// generation order a key of exactly eight bytes leads its group.
std::vector<Key> boundary_keys(bool reversed) {
    std::vector<Key> keys;
    const char *stems[] = {"Algeria", "Algerian", "Algerian-", "Algerian-Airlines", "AlgerianAirlines"};
    const char *ends[] = {"", "'s", "s", "A", "\xc3\xa9", "-x", "12345678"};
    uint32_t v = 0;
    // Makes 5 * 7 * 7 = 245 strings, some of them twice: "" then "s" spells the same as "s" then
    // "". Of such a pair the first is kept, with its own value of v.
    for (const char *stem : stems)
        for (const char *end : ends)
            for (const char *end2 : ends) keys.push_back(Key{WHOLE, std::string(stem) + end + end2, v++});
    std::set<std::string> seen;
    std::vector<Key> unique;
    for (const Key &k : keys)
        if (seen.insert(k.text).second) unique.push_back(k);
    // Turned round, "Algerian" with its eight bytes comes after all the keys that extend it
    // instead of before them.
    if (reversed) std::reverse(unique.begin(), unique.end());
    return unique;
}

TEST(TrieBulk, AnyInputOrderGivesTheBlockOfTheSortedBuild) {
  for (const std::vector<Key> &keys : {random_keys(11, 500, 5, true), boundary_keys(false), boundary_keys(true)}) {
    std::vector<std::string> forms;
    for (const Key &k : keys) forms.push_back(bulk_form(k));
    std::vector<size_t> order(keys.size());
    for (size_t i = 0; i < order.size(); i++) order[i] = i;
    // std::string compares its chars as unsigned bytes, which is the order the sorted build
    // demands.
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return forms[a] < forms[b]; });
    std::vector<const char *> ptrs;
    std::vector<size_t> lens;
    std::vector<uint32_t> values;
    // Values move along with their keys. Left in input order they would belong to other keys, and
    // the files would differ.
    for (size_t i : order) {
        ptrs.push_back(forms[i].c_str());
        lens.push_back(forms[i].size());
        values.push_back(keys[i].value);
    }
    TriePtr sorted(trie_new_from_sorted(ptrs.data(), lens.data(), values.data(), ptrs.size(), nullptr));
    ASSERT_NE(sorted, nullptr);
    EXPECT_EQ(file_bytes(bulk(keys).get()), file_bytes(sorted.get()));
    // Without lengths the keys are read up to their NUL.
    TriePtr no_lens(trie_new_from_sorted(ptrs.data(), nullptr, values.data(), ptrs.size(), nullptr));
    EXPECT_EQ(file_bytes(no_lens.get()), file_bytes(sorted.get()));
  }
}

// Thousands of shuffled keys under long shared prefixes, so that the sort
// splits ranges at every byte of several eight-byte chunks, with keys ending
// inside each other; and the same keys with planted duplicates, of which the
// build must name the later copy of the smallest one.
TEST(TrieBulk, LongSharedPrefixesSortAsStdSortAndDuplicatesAreNamed) {
    // The literal is split after \x9f because a hex escape takes in all hex digits that follow,
    // and the "e" is one. The prefixes of 7, 8 and 17 bytes lie just below, on and just above a
    // multiple of eight.
    const std::vector<std::string> prefixes = {"", "abcdefg", "abcdefgh", "abcdefghijklmnopq",
                                               "Stra\xc3\x9f" "e des 17. Juni ", std::string(40, 'x')};
    std::mt19937 rng(5);
    std::set<std::string> seen;
    std::vector<std::string> keys;
    // Ends only if 4000 distinct keys exist. Up to three of nine pieces give 9 + 81 + 729 = 819
    // words, times 6 prefixes 4914 keys; with fewer prefixes or pieces this could loop forever.
    while (keys.size() < 4000) {
        std::string k = prefixes[rng() % prefixes.size()] + random_word(rng, 3);
        if (seen.insert(k).second) keys.push_back(k);
    }
    auto build = [](const std::vector<std::string> &ks, bool sorted_api, trie_build_error_t *error) {
        std::vector<const char *> ptrs;
        std::vector<size_t> lens;
        std::vector<uint32_t> values;
        for (const std::string &k : ks) {
            ptrs.push_back(k.data());
            lens.push_back(k.size());
            // The size before the push is the key's position in ks, so each key carries its input
            // position as its value.
            values.push_back(static_cast<uint32_t>(values.size()));
        }
        return TriePtr(sorted_api ? trie_new_from_sorted(ptrs.data(), lens.data(), values.data(), ptrs.size(), error)
                                  : trie_new_from_keys(ptrs.data(), lens.data(), values.data(), ptrs.size(), error));
    };
    // Values follow the keys: the sorted build gets each key's input position.
    std::vector<size_t> order(keys.size());
    for (size_t i = 0; i < order.size(); i++) order[i] = i;
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return keys[a] < keys[b]; });
    std::vector<std::string> sorted_keys;
    std::vector<const char *> ptrs;
    std::vector<uint32_t> values;
    for (size_t i : order) sorted_keys.push_back(keys[i]);
    for (size_t i : order) values.push_back(static_cast<uint32_t>(i));
    for (const std::string &k : sorted_keys) ptrs.push_back(k.c_str());
    TriePtr sorted(trie_new_from_sorted(ptrs.data(), nullptr, values.data(), ptrs.size(), nullptr));
    TriePtr any = build(keys, false, nullptr);
    ASSERT_NE(sorted, nullptr);
    ASSERT_NE(any, nullptr);
    EXPECT_EQ(file_bytes(any.get()), file_bytes(sorted.get()));

    std::vector<std::string> with_dups = keys;
    for (int i = 0; i < 50; i++) with_dups.push_back(keys[rng() % keys.size()]);
    std::shuffle(with_dups.begin(), with_dups.end(), rng);
    std::vector<size_t> dorder(with_dups.size());
    for (size_t i = 0; i < dorder.size(); i++) dorder[i] = i;
    // Must be stable: equal keys then stay in input order, and the second of a run is the copy
    // that comes later in the input.
    std::stable_sort(dorder.begin(), dorder.end(), [&](size_t a, size_t b) { return with_dups[a] < with_dups[b]; });
    // The 0 stands for "none found yet" and stops the loop at the first pair. It cannot be a real
    // answer, as a later copy is at position 1 or beyond. For b, a, b, a the order is 1, 3, 0, 2
    // and the result 3.
    size_t expected = 0;
    for (size_t i = 1; i < dorder.size() && expected == 0; i++)
        if (with_dups[dorder[i]] == with_dups[dorder[i - 1]]) expected = dorder[i];
    ASSERT_NE(expected, 0u);
    trie_build_error_t error{};
    EXPECT_EQ(build(with_dups, false, &error), nullptr);
    EXPECT_EQ(error.status, TRIE_BUILD_DUPLICATE);
    EXPECT_EQ(error.index, expected);
}

// Keys that share a prefix of 100 000 bytes: the sort must not nest once per
// chunk of it (it overflowed the stack).
TEST(TrieBulk, KeysWithAVeryLongSharedPrefixSortWithoutDeepNesting) {
    // That is 12 500 chunks of eight bytes in which all keys agree; they first differ in the
    // digits after them.
    const std::string prefix(100000, 'q');
    std::vector<std::string> keys;
    // 37 and 64 share no factor, so the numbers 0 to 63 each come up once, but out of order: 0,
    // 37, 10, 47 and so on.
    for (int i = 0; i < 64; i++) keys.push_back(prefix + std::to_string((i * 37) % 64));
    std::vector<const char *> ptrs;
    for (const std::string &k : keys) ptrs.push_back(k.c_str());
    trie_build_error_t error{};
    TriePtr any(trie_new_from_keys(ptrs.data(), nullptr, nullptr, ptrs.size(), &error));
    ASSERT_NE(any, nullptr) << trie_build_status_message(error.status);
    std::sort(keys.begin(), keys.end());
    // Sorting moved the strings, so the pointers are taken afresh. No values are passed to either
    // build, so there are none to reorder.
    ptrs.clear();
    for (const std::string &k : keys) ptrs.push_back(k.c_str());
    TriePtr sorted(trie_new_from_sorted(ptrs.data(), nullptr, nullptr, ptrs.size(), nullptr));
    ASSERT_NE(sorted, nullptr);
    EXPECT_EQ(file_bytes(any.get()), file_bytes(sorted.get()));
}

TEST(TrieBulk, RefusedInputNamesTheStatusAndTheKey) {
    struct Case {
        std::vector<std::string> keys;
        bool sorted_api;
        trie_build_status_t status;
        size_t index;
    };
    const std::string mark(1, TRIE_PREFIX_MARK);
    // The index is the input position of the key that is refused. In {"ab", "a"} that is 1, as a
    // key sorts before those it begins. The key with a NUL inside needs its explicit length, or
    // the literal would end at "b". A mark alone is refused, a mark with text after it is
    // accepted.
    const std::vector<Case> cases = {
        {{"a", "c", "b"}, true, TRIE_BUILD_UNSORTED, 2},
        {{"ab", "a"}, true, TRIE_BUILD_UNSORTED, 1},
        {{"z", "\xc3\xa9"}, true, TRIE_BUILD_OK, 0},  // bytes compare unsigned
        {{"\xc3\xa9", "z"}, true, TRIE_BUILD_UNSORTED, 1},
        {{"a", "b", "b"}, true, TRIE_BUILD_DUPLICATE, 2},
        {{"b", "a", "c", "a"}, false, TRIE_BUILD_DUPLICATE, 3},
        {{"a", ""}, false, TRIE_BUILD_BAD_KEY, 1},
        {{"a", std::string("b\0c", 3)}, false, TRIE_BUILD_BAD_KEY, 1},
        {{mark}, true, TRIE_BUILD_BAD_KEY, 0},
        {{mark + "x"}, true, TRIE_BUILD_OK, 0},
    };
    for (const Case &c : cases) {
        std::vector<const char *> ptrs;
        std::vector<size_t> lens;
        for (const std::string &k : c.keys) {
            ptrs.push_back(k.data());
            lens.push_back(k.size());
        }
        // No case expects this status or index, so values the build failed to write would show up.
        trie_build_error_t error{TRIE_BUILD_NO_MEMORY, 99};
        TriePtr t(c.sorted_api ? trie_new_from_sorted(ptrs.data(), lens.data(), nullptr, ptrs.size(), &error)
                               : trie_new_from_keys(ptrs.data(), lens.data(), nullptr, ptrs.size(), &error));
        SCOPED_TRACE(c.keys.back());
        EXPECT_EQ(error.status, c.status) << trie_build_status_message(error.status);
        EXPECT_EQ(t != nullptr, c.status == TRIE_BUILD_OK);
        if (c.status != TRIE_BUILD_OK) {
            EXPECT_EQ(error.index, c.index);
        }
    }
    trie_build_error_t error{};
    EXPECT_EQ(trie_new_from_keys(nullptr, nullptr, nullptr, 3, &error), nullptr);
    EXPECT_EQ(error.status, TRIE_BUILD_BAD_ARGUMENT);
    const char *with_null[] = {"a", nullptr};
    EXPECT_EQ(trie_new_from_sorted(with_null, nullptr, nullptr, 2, &error), nullptr);
    EXPECT_EQ(error.status, TRIE_BUILD_BAD_ARGUMENT);
    EXPECT_EQ(error.index, 1u);
    EXPECT_STREQ(trie_build_status_message(TRIE_BUILD_UNSORTED), "keys are not sorted");
}

// A small alphabet leaves bytes outside it sharing char index 1; the relayout
// copies the cells by char index, so it keeps what they answer.
TEST(TrieCompact, KeepsACustomAlphabetTrie) {
    const uint8_t alphabet[] = {'\0', 'a', 'b', 'c', 'd', ' '};
    TriePtr want(trie_new_alphabet(alphabet, sizeof alphabet));
    std::mt19937 rng(5);
    std::vector<std::string> keys;
    for (int i = 0; i < 300; i++) {
        std::string k;
        for (size_t n = 1 + rng() % 7; n > 0; n--) k += "abcd "[rng() % 5];
        // Keys may repeat, so the result of trie_add is not checked. The test asks only that the
        // compacted trie answers as want does, whatever that is.
        keys.push_back(k);
        trie_add(want.get(), k.c_str(), static_cast<uint32_t>(i));
    }
    TriePtr compacted = reloaded(want.get());
    ASSERT_TRUE(trie_compact(compacted.get()));
    EXPECT_EQ(compacted->alphabet_size, sizeof alphabet);
    for (const std::string &k : keys) {
        // Probes the key, an extension of it and the key without its first character, which is
        // empty for a key of one character.
        for (const std::string &p : {k, k + "a", k.substr(1)}) {
            uint32_t vw = 0, vg = 0;
            bool fw = trie_get_data(want.get(), p.c_str(), &vw);
            EXPECT_EQ(trie_get_data(compacted.get(), p.c_str(), &vg), fw) << p;
            EXPECT_EQ(vg, vw) << p;
        }
    }
    EXPECT_NE(reloaded(compacted.get()), nullptr);
}

// Values set after insertion stay with their keys, tails rewritten by later
// insertions are copied as they now read, and a trie of only a root or of
// nothing comes through.
TEST(TrieCompact, KeepsRewrittenTailsAndEdgeTries) {
    TriePtr t(trie_new());
    ASSERT_TRUE(trie_add(t.get(), "street", 1));
    ASSERT_TRUE(trie_add(t.get(), "streets", 2));  // shortens the first tail in place
    ASSERT_TRUE(trie_add(t.get(), "st", 3));
    ASSERT_TRUE(trie_set_data(t.get(), "street", 7));
    size_t tail_before = t->tail->n;
    ASSERT_TRUE(trie_compact(t.get()));
    // Compaction may leave the tail at its old length but must not make it longer.
    EXPECT_LE(t->tail->n, tail_before);
    uint32_t v = 0;
    EXPECT_TRUE(trie_get_data(t.get(), "street", &v));
    EXPECT_EQ(v, 7u);
    EXPECT_TRUE(trie_get_data(t.get(), "streets", &v));
    EXPECT_EQ(v, 2u);
    EXPECT_TRUE(trie_get_data(t.get(), "st", &v));
    EXPECT_EQ(v, 3u);
    // "stree" lies on the way to "street" but was never added, so it must miss. Adding it next
    // shows that the compacted trie still takes insertions.
    EXPECT_FALSE(trie_get_data(t.get(), "stree", &v));
    ASSERT_TRUE(trie_add(t.get(), "stree", 4));
    EXPECT_TRUE(trie_get_data(t.get(), "stree", &v));
    EXPECT_EQ(v, 4u);

    TriePtr empty(trie_new());
    std::string before = file_bytes(empty.get());
    EXPECT_TRUE(trie_compact(empty.get()));
    EXPECT_EQ(file_bytes(empty.get()), before);
    EXPECT_FALSE(trie_compact(nullptr));
}

// Lone inner nodes (a prefix mark whose keys all went under it) and the
// order of the placed cells: the root's block comes first, and a first
// child's block follows its parent's.
TEST(TrieBulk, PlacesChildBlocksAfterTheirParent) {
    const char *keys[] = {"ab", "abc", "b"};
    TriePtr t(trie_new_from_sorted(keys, nullptr, nullptr, 3, nullptr));
    ASSERT_NE(t, nullptr);
    const trie_node_t *a = t->nodes->a;
    // A child's cell is its parent's base plus the char index of the byte. The keys "ab" and "abc"
    // share both letters, so the path has a node for "a" and one for "b" below it.
    uint32_t node_a = static_cast<uint32_t>(a[TRIE_ROOT].base) + trie_get_char_index(t.get(), 'a');
    uint32_t node_b = static_cast<uint32_t>(a[node_a].base) + trie_get_char_index(t.get(), 'b');
    EXPECT_GT(node_b, node_a);
    EXPECT_LT(node_b - node_a, 64u) << "the first child's block is placed right after its parent's";
    // Starts at 1 so that the 0 expected below must come from the lookup.
    uint32_t v = 1;
    EXPECT_TRUE(trie_get_data(t.get(), "ab", &v));
    EXPECT_EQ(v, 0u);  // no values: all 0
}

}  // namespace
