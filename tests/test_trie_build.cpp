// The base search of insertion: whatever shortcuts it takes, it must choose
// the base that first fit along the free list chooses, and grow the array as
// that walk does, so that a key sequence always gives the same cells.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "rule_shaped_keys.h"
#include "trie.h"

namespace {

struct TrieDeleter {
    void operator()(trie_t *t) const { trie_destroy(t); }
};
using TriePtr = std::unique_ptr<trie_t, TrieDeleter>;

uint32_t next_free(const trie_t *t, uint32_t id) { return static_cast<uint32_t>(-t->nodes->a[id].check); }

// First fit along the free list, one member at a time, as insertion has
// always searched.
uint32_t walk_first_fit(trie_t *t, const unsigned char *transitions, uint32_t num) {
    uint32_t fci = trie_get_char_index(t, transitions[0]);
    uint32_t min_cell = fci + TRIE_FIRST_BASE;
    uint32_t i = next_free(t, TRIE_FREE_HEAD);
    while (i != TRIE_FREE_HEAD && i < min_cell) i = next_free(t, i);
    if (i == TRIE_FREE_HEAD) {
        i = std::max<uint32_t>(min_cell, static_cast<uint32_t>(t->nodes->n));
        for (;; i++) {
            if (!trie_extend(t, i)) return 0;
            if (t->nodes->a[i].check < 0) break;
        }
    }
    for (;;) {
        if (trie_can_fit_transitions(t, i - fci, transitions, num)) return i - fci;
        uint32_t next = next_free(t, i);
        if (next == TRIE_FREE_HEAD) {
            if (!trie_extend(t, static_cast<uint32_t>(t->nodes->n) + t->alphabet_size)) return 0;
            next = next_free(t, i);
        }
        i = next;
    }
}

// A trie with the same cells and alphabet and nothing remembered.
TriePtr copy_cells(const trie_t *t) {
    TriePtr c(trie_new_alphabet(t->alphabet, t->alphabet_size));
    EXPECT_TRUE(trie_node_array_resize(c->nodes, t->nodes->n));
    memcpy(c->nodes->a, t->nodes->a, t->nodes->n * sizeof(trie_node_t));
    c->nodes->n = t->nodes->n;
    return c;
}

std::vector<uint32_t> free_cells(const trie_t *t) {
    std::vector<uint32_t> ids;
    for (uint32_t i = next_free(t, TRIE_FREE_HEAD); i != TRIE_FREE_HEAD; i = next_free(t, i)) ids.push_back(i);
    return ids;
}

// Random cell traffic of the kind insertion makes: nodes whose child sets grow
// one byte at a time and move to each new base, cells taken and freed singly,
// and cells freed by hand through trie_set_node. Every search is checked
// against the walk on a copy of the cells taken just before it.
void check_searches(const std::vector<uint8_t> &alphabet, uint32_t seed, int rounds) {
    std::mt19937 rng(seed);
    TriePtr t(trie_new_alphabet(alphabet.data(), static_cast<uint32_t>(alphabet.size())));
    ASSERT_TRUE(trie_extend(t.get(), 600));
    struct Node {
        std::vector<unsigned char> chars;
        uint32_t base = 0;
    };
    std::vector<Node> nodes(12);
    // Each node's cells carry its own parent id, so it frees only its own.
    auto place = [&](size_t which, uint32_t base) {
        Node &node = nodes[which];
        const auto parent = static_cast<int32_t>(100000 + which);
        for (unsigned char c : node.chars) {
            uint32_t cell = base + trie_get_char_index(t.get(), c);
            trie_init_node(t.get(), cell);
            t->nodes->a[cell] = trie_node_t{1, parent};
        }
        if (node.base != 0) {
            for (size_t k = 0; k + 1 < node.chars.size(); k++) {
                uint32_t old = node.base + trie_get_char_index(t.get(), node.chars[k]);
                if (t->nodes->a[old].check == parent) trie_free_node(t.get(), old);
            }
        }
        node.base = base;
    };
    for (int round = 0; round < rounds; round++) {
        unsigned op = rng() % 10;
        if (op == 0) {
            // Take a few random free cells, as single-child nodes do.
            std::vector<uint32_t> ids = free_cells(t.get());
            for (int k = 0; k < 3 && !ids.empty(); k++) {
                uint32_t id = ids[rng() % ids.size()];
                if (t->nodes->a[id].check >= 0) continue;
                trie_init_node(t.get(), id);
                t->nodes->a[id] = trie_node_t{-1, TRIE_ROOT};
            }
            continue;
        }
        if (op == 1) {
            // Free a used cell low in the array, through the list or by hand.
            uint32_t id = TRIE_ROOT + 1 + rng() % static_cast<uint32_t>(t->nodes->n / 3);
            if (t->nodes->a[id].check < 0) continue;
            if (rng() % 2 == 0) {
                trie_free_node(t.get(), id);
            } else {
                // By hand, through the cell setters.
                uint32_t prev = TRIE_FREE_HEAD, next = next_free(t.get(), TRIE_FREE_HEAD);
                while (next != TRIE_FREE_HEAD && next < id) prev = next, next = next_free(t.get(), next);
                trie_set_node(t.get(), id, trie_node_t{-static_cast<int32_t>(prev), -static_cast<int32_t>(next)});
                trie_set_check(t.get(), prev, -static_cast<int32_t>(id));
                trie_set_base(t.get(), next, -static_cast<int32_t>(id));
            }
            continue;
        }
        size_t which = rng() % nodes.size();
        Node &node = nodes[which];
        if (node.chars.size() >= alphabet.size() || rng() % 25 == 0) node = Node{};
        unsigned char c;
        do {
            c = alphabet[rng() % alphabet.size()];
        } while (std::find(node.chars.begin(), node.chars.end(), c) != node.chars.end());
        node.chars.push_back(c);
        TriePtr ref = copy_cells(t.get());
        uint32_t want = walk_first_fit(ref.get(), node.chars.data(), static_cast<uint32_t>(node.chars.size()));
        uint32_t got = trie_find_new_base(t.get(), node.chars.data(), static_cast<uint32_t>(node.chars.size()));
        ASSERT_EQ(got, want) << "round " << round << ", " << node.chars.size() << " chars";
        ASSERT_EQ(t->nodes->n, ref->nodes->n) << "round " << round;
        ASSERT_EQ(memcmp(t->nodes->a, ref->nodes->a, t->nodes->n * sizeof(trie_node_t)), 0) << "round " << round;
        place(which, got);
    }
}

}  // namespace

TEST(TrieBaseSearch, AgreesWithWalkOnDefaultAlphabet) {
    std::vector<uint8_t> alphabet(DEFAULT_ALPHABET, DEFAULT_ALPHABET + DEFAULT_ALPHABET_SIZE);
    for (uint32_t seed : {1u, 2u, 3u}) check_searches(alphabet, seed, 4000);
}

TEST(TrieBaseSearch, AgreesWithWalkOnSmallAlphabet) {
    // Few char indexes: child sets fill up and bases crowd together.
    std::vector<uint8_t> alphabet;
    for (int c = 'a'; c <= 'p'; c++) alphabet.push_back(static_cast<uint8_t>(c));
    for (uint32_t seed : {4u, 5u}) check_searches(alphabet, seed, 4000);
}

TEST(TrieBaseSearch, RepeatedBytesAndOneByteLists) {
    TriePtr t(trie_new());
    ASSERT_TRUE(trie_extend(t.get(), 300));
    const unsigned char twice[] = {'a', 'b', 'a'};
    TriePtr ref = copy_cells(t.get());
    EXPECT_EQ(trie_find_new_base(t.get(), twice, 3), walk_first_fit(ref.get(), twice, 3));
    const unsigned char last[] = {0xFF};
    ref = copy_cells(t.get());
    EXPECT_EQ(trie_find_new_base(t.get(), last, 1), walk_first_fit(ref.get(), last, 1));
    EXPECT_EQ(t->nodes->n, ref->nodes->n);
}

// Keys shaped like rule keys: a few names and passes, then up to four
// characters of several scripts, so that nodes gain children one at a time
// and move again and again.
TEST(TrieBaseSearch, RuleShapedKeysKeepTheirCells) {
    const std::vector<std::string> keys = rule_shaped_keys(20000);
    TriePtr t(trie_new());
    for (size_t i = 0; i < keys.size(); i++) ASSERT_TRUE(trie_add(t.get(), keys[i].c_str(), static_cast<uint32_t>(i)));
    FILE *f = tmpfile();
    ASSERT_NE(f, nullptr);
    ASSERT_TRUE(trie_write(t.get(), f));
    long size = ftell(f);
    rewind(f);
    std::string bytes(static_cast<size_t>(size), '\0');
    ASSERT_EQ(fread(bytes.data(), 1, bytes.size(), f), bytes.size());
    fclose(f);
    // The block these keys have always given (FNV-1a of its bytes).
    uint64_t h = 14695981039346656037ull;
    for (unsigned char c : bytes) h = (h ^ c) * 1099511628211ull;
    EXPECT_EQ(size, 486082);
    EXPECT_EQ(t->nodes->n, 32488u);
    EXPECT_EQ(h, 0x8ba45faae381ff8eull);
    for (size_t i = 0; i < keys.size(); i += 97) {
        uint32_t v = 0;
        ASSERT_TRUE(trie_get_data(t.get(), keys[i].c_str(), &v));
        EXPECT_EQ(v, i);
    }
}
