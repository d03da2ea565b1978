// Allocation failure in trie construction, insertion, the file reader and
// the searches.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "alloc_fail.h"
#include "trie.h"
#include "trie_search.h"

namespace {

using allocfail::push_message;

// Runs trie building, reading, searching and compacting while allocations fail, and checks that
// the result is either complete or reported as absent. Each test hands sweep_ok a body that does
// any setup first, puts allocfail::begin and allocfail::end around the calls under test, and
// checks the outcome after that. These keys fill the tries with value i + 1 for key i, so "main"
// holds 1 and "north" 15, and trie_has relies on the same numbering. The literal with C3 9F is
// split because the hex escape would otherwise take the following e as another digit.
const std::vector<std::string> kKeys = {
    "main", "main street", "street", "st", "saint", "avenue", "ave", "strasse",
    "stra\xC3\x9F" "e", "\xE6\x9D\xB1\xE4\xBA\xAC", "road", "rd", "boulevard", "blvd", "north",
};

void sweep_ok(const char *name, const allocfail::Body &body, std::vector<std::string> fatal,
              long stride = 1) {
    allocfail::SweepOptions options;
    options.fatal_messages = std::move(fatal);
    options.stride = stride;
    auto result = allocfail::sweep(name, body, options);
    // A count of zero would mean the body never reached an allocation and the sweep proved
    // nothing. After an earlier failure the count says little, so it is not checked then.
    if (!::testing::Test::HasFailure()) {
        EXPECT_GT(result.allocations, 0) << name;
    }
    printf("%s: %ld cases, %ld fatal, %ld allocations\n", name, result.cases, result.fatal_exits,
           result.allocations);
}

// Messages accepted from a fatal exit while a trie grows key by key. The read and bulk build tests
// pass an empty list instead.
const std::vector<std::string> kTrieGrowth = {push_message("trie_node_array"),
                                              push_message("trie_data_array"),
                                              push_message("uchar_array")};

// Which insertions reported success: a key whose insertion failed (its
// scratch copy could not be made) must be absent, the others present.
struct Added {
    // Entry i belongs to kKeys[i], so kKeys may hold at most 32 keys; it has 15.
    bool keys[32] = {};  // no allocation while building under test
    bool prefix = false, suffix = false;
};

// Returns NULL only when trie_new does; a failed insertion is recorded and the build goes on. The
// flags are handed over at the end, so the caller's Added keeps its old values when there is no
// trie. The caller destroys the trie.
trie_t *build_trie(Added *added = nullptr) {
    trie_t *trie = trie_new();
    if (trie == nullptr) return nullptr;
    Added local;
    for (size_t i = 0; i < kKeys.size(); i++) {
        local.keys[i] = trie_add(trie, kKeys[i].c_str(), static_cast<uint32_t>(i + 1));
    }
    local.prefix = trie_add_prefix(trie, "pre", 100);
    local.suffix = trie_add_suffix(trie, "ing", 101);
    if (added != nullptr) *added = local;
    return trie;
}

bool trie_has(trie_t *trie, const Added &added) {
    uint32_t count = 0;
    for (size_t i = 0; i < kKeys.size(); i++) {
        uint32_t value = 0;
        bool found = trie_get_data(trie, kKeys[i].c_str(), &value);
        // Compares both ways: a key reported as added must be found, and one reported as failed
        // must not be.
        ALLOCFAIL_CHECK(found == added.keys[i]);
        if (found) ALLOCFAIL_CHECK(value == i + 1);
        count += found;
    }
    uint32_t value = 0;
    // A mere beginning of the key "main" must not count as a key.
    ALLOCFAIL_CHECK(!trie_get_data(trie, "mai", &value));
    // The prefix and the suffix count as keys too: with every insertion done, 15 + 1 + 1 = 17.
    ALLOCFAIL_CHECK(trie_num_keys(trie) == count + added.prefix + added.suffix);
    phrase_t pre = trie_search_prefixes(trie, "prefix", 6);
    ALLOCFAIL_CHECK(added.prefix ? (pre.len == 3 && pre.data == 100) : pre.len == 0);
    phrase_t suf = trie_search_suffixes(trie, "walking", 7);
    ALLOCFAIL_CHECK(added.suffix ? (suf.len == 3 && suf.data == 101) : suf.len == 0);
    return true;
}

bool trie_has_all(trie_t *trie) {
    Added all;
    // Sets all 32 flags, though trie_has reads just those below kKeys.size().
    for (auto &k : all.keys) k = true;
    all.prefix = all.suffix = true;
    return trie_has(trie, all);
}

TEST(AllocFailureTrie, NewAndAdd) {
    sweep_ok(
        "trie_new + trie_add",
        [] {
            Added added;
            allocfail::begin();
            trie_t *trie = build_trie(&added);
            allocfail::end();
            if (trie == nullptr) return true;
            bool ok = trie_has(trie, added);
            trie_destroy(trie);
            return ok;
        },
        kTrieGrowth);
}

TEST(AllocFailureTrie, ReadLeavesTheStreamWhereItWas) {
    sweep_ok(
        "trie_read",
        [] {
            trie_t *trie = build_trie();
            FILE *f = tmpfile();
            if (trie == nullptr || f == nullptr) return false;
            // These four bytes put the trie at offset 4, so a failed read that went back to 0
            // instead of its own start would be noticed.
            fputs("head", f);
            bool written = trie_write(trie, f);
            trie_destroy(trie);
            ALLOCFAIL_CHECK(written);
            // Besides finding the trie, the seek is what stdio requires between writing and
            // reading on one stream.
            fseek(f, 4, SEEK_SET);
            allocfail::begin();
            trie_t *read = trie_read(f);
            allocfail::end();
            if (read == nullptr) {
                ALLOCFAIL_CHECK(ftell(f) == 4);
                fclose(f);
                return true;
            }
            fclose(f);
            bool ok = trie_has_all(read);
            trie_destroy(read);
            return ok;
        },
        {});
}

TEST(AllocFailureTrie, Searches) {
    sweep_ok(
        "trie_search / trie_search_tokens",
        [] {
            trie_t *trie = build_trie();
            if (trie == nullptr) return false;
            const char *text = "12 main street north and 3 avenue road";
            token_array *tokens = token_array_new();
            if (tokens == nullptr) return false;
            size_t start = 0;
            for (size_t i = 0;; i++) {
                // The terminating NUL closes a token just as a space does, so "road" is pushed
                // before the loop ends. For "main", i is 7 and start is 3, which gives length 4.
                if (text[i] == ' ' || text[i] == '\0') {
                    token_array_push(tokens, token_t{start, i - start, NORVANE_TOKEN_TYPE_WORD});
                    if (text[i] == '\0') break;
                    start = i + 1;
                }
            }
            allocfail::begin();
            phrase_array *phrases = trie_search(trie, text);
            phrase_array *token_phrases = trie_search_tokens(trie, text, tokens);
            allocfail::end();
            token_array_destroy(tokens);
            trie_destroy(trie);
            // A result that cannot be created reads as no result.
            if (phrases != nullptr) {
                // The matches are "main street", "north", "avenue" and "road". The first starts at
                // byte 3 and has 4 + 1 + 6 = 11 bytes; counted in tokens, it starts at 1, after
                // "12", and spans 2.
                ALLOCFAIL_CHECK(phrases->n == 4);
                ALLOCFAIL_CHECK(phrases->a[0].start == 3 && phrases->a[0].len == 11);
            }
            if (token_phrases != nullptr) {
                ALLOCFAIL_CHECK(token_phrases->n == 4);
                ALLOCFAIL_CHECK(token_phrases->a[0].start == 1 && token_phrases->a[0].len == 2);
            }
            phrase_array_destroy(phrases);
            phrase_array_destroy(token_phrases);
            return true;
        },
        {push_message("phrase_array")});
}

// The bulk build and the relayout report a failed allocation and leave
// nothing half made: a NULL trie (or false with the trie as it was), never a
// trie missing keys.
TEST(AllocFailureTrie, BulkBuildAndCompact) {
    sweep_ok(
        "trie_new_from_keys + trie_compact",
        [] {
            std::vector<const char *> keys;
            std::vector<uint32_t> values;
            for (size_t i = 0; i < kKeys.size(); i++) {
                keys.push_back(kKeys[i].c_str());
                values.push_back(static_cast<uint32_t>(i + 1));
            }
            Added added;
            // The prefix and suffix flags stay false because the bulk build gets plain keys alone,
            // so trie_has expects 15 keys and no match in "prefix" or "walking".
            for (size_t i = 0; i < kKeys.size(); i++) added.keys[i] = true;
            trie_build_error_t error{};
            allocfail::begin();
            trie_t *trie = trie_new_from_keys(keys.data(), nullptr, values.data(), keys.size(), &error);
            allocfail::end();
            if (trie == nullptr) {
                ALLOCFAIL_CHECK(error.status == TRIE_BUILD_NO_MEMORY);
                return true;
            }
            bool ok = trie_has(trie, added);
            allocfail::begin();
            trie_compact(trie);  // on failure the trie stays as it was
            allocfail::end();
            // The result of trie_compact is not needed here: moved or not, the trie must give the
            // same answers.
            ok = ok && trie_has(trie, added);
            trie_destroy(trie);
            return ok;
        },
        {});
}

}  // namespace
