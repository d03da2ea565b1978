// Trie structure, insertion, lookups and the file block.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "trie.h"

namespace {

// Every trie in these tests is owned through TriePtr, so an ASSERT that returns early still
// releases it. unique_ptr does not run the deleter on a null pointer, so a refused trie_read or
// trie_load can be wrapped directly.
struct TrieDeleter {
    void operator()(trie_t *t) const { trie_destroy(t); }
};
using TriePtr = std::unique_ptr<trie_t, TrieDeleter>;

// Insertion order matters to several tests: "st" goes in first and is then split by the longer
// keys that share its bytes. "maine" shares no first byte with the others, so it keeps one data
// node under the root with the tail "aine". The value 3 occurs twice on purpose of no test: values
// need not be unique.
const std::vector<std::pair<std::string, uint32_t>> kStreetKeys = {
    {"st", 1}, {"street", 2}, {"st rt", 3}, {"st rd", 3}, {"state route", 4}, {"maine", 5}};

TriePtr street_trie() {
    TriePtr t(trie_new());
    for (const auto &[k, v] : kStreetKeys) EXPECT_TRUE(trie_add(t.get(), k.c_str(), v)) << k;
    return t;
}

// The free list is circular through cell 1, ascending, doubly linked, and
// holds exactly the cells whose check is negative.
::testing::AssertionResult free_list_ok(trie_t *t) {
    const trie_node_t *a = t->nodes->a;
    size_t n = t->nodes->n;
    std::set<uint32_t> marked;
    // Cells are collected from 2 on because cell 1 is the list head: its check is negative too,
    // but it is not a free cell.
    for (uint32_t i = 2; i < n; i++)
        if (a[i].check < 0) marked.insert(i);
    std::vector<uint32_t> listed;
    uint32_t prev = 1;
    // A free cell stores its successor as a negated check and its predecessor as a negated base. A
    // positive link turns into a huge unsigned id here, for example 5 becomes 4294967291, and the
    // range test in the loop rejects it.
    uint32_t id = static_cast<uint32_t>(-a[1].check);
    while (id != 1) {
        // The range test must come before a[id] is read. Demanding strictly rising ids also ends
        // the walk on a damaged list, since a cycle that misses cell 1 would have to step down
        // somewhere.
        if (id <= prev || id >= n) return ::testing::AssertionFailure() << "bad order at " << id;
        if (static_cast<uint32_t>(-a[id].base) != prev)
            return ::testing::AssertionFailure() << "bad back link at " << id;
        listed.push_back(id);
        prev = id;
        id = static_cast<uint32_t>(-a[id].check);
    }
    // On an empty list the loop does not run and prev is still 1, so the head must then hold -1,
    // which is what a new trie has.
    if (static_cast<uint32_t>(-a[1].base) != prev) return ::testing::AssertionFailure() << "cell 1 base is not the last";
    // A listed cell with a check of zero or more has already failed the range test, so a
    // difference here means that some free cells cannot be reached from the head.
    if (std::set<uint32_t>(listed.begin(), listed.end()) != marked)
        return ::testing::AssertionFailure() << "listed " << listed.size() << " of " << marked.size() << " free cells";
    return ::testing::AssertionSuccess();
}

std::string write_block(trie_t *t) {
    FILE *f = tmpfile();
    EXPECT_TRUE(trie_write(t, f));
    // The temporary file starts empty and the stream stands after the last byte written, so the
    // position is the block's length.
    long size = ftell(f);
    rewind(f);
    std::string bytes(static_cast<size_t>(size), '\0');
    EXPECT_EQ(fread(bytes.data(), 1, bytes.size(), f), bytes.size());
    fclose(f);
    return bytes;
}

// Reads a block from a stream holding `bytes` followed by a marker; reports
// where the stream stood afterwards.
TriePtr read_block(const std::string &bytes, long *pos_after = nullptr) {
    FILE *f = tmpfile();
    fwrite(bytes.data(), 1, bytes.size(), f);
    // With the marker the stream does not end where the block ends, so a reader that takes too
    // many bytes shows up in pos_after instead of being hidden by end of file. On success the
    // position should equal the block size, on refusal 0.
    fwrite("TAIL", 1, 4, f);
    rewind(f);
    TriePtr t(trie_read(f));
    if (pos_after != nullptr) *pos_after = ftell(f);
    fclose(f);
    return t;
}

// UINT32_MAX stands for an absent key, so a key stored with that very value would look absent.
// Tests that store arbitrary values call trie_get_data directly.
uint32_t value_of(trie_t *t, const std::string &key) {
    uint32_t v = 0;
    return trie_get_data(t, key.c_str(), &v) ? v : UINT32_MAX;
}

// Overwrites four bytes in place, high byte first as the block stores its numbers: 257 becomes 00
// 00 01 01. The caller must make sure that at + 3 lies inside the string.
void put_be32(std::string &s, size_t at, uint32_t v) {
    s[at] = static_cast<char>(v >> 24);
    s[at + 1] = static_cast<char>(v >> 16);
    s[at + 2] = static_cast<char>(v >> 8);
    s[at + 3] = static_cast<char>(v);
}

}  // namespace

TEST(TrieStructure, NewTrieHasReservedCells) {
    TriePtr t(trie_new());
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(t->nodes->n, 3u);
    EXPECT_EQ(t->nodes->a[0].base, 0);
    EXPECT_EQ(t->nodes->a[0].check, 0);
    EXPECT_EQ(t->nodes->a[1].base, -1);
    EXPECT_EQ(t->nodes->a[1].check, -1);
    // The root is cell 2. Its base of 3 points just past the array, so the first insertion has to
    // grow the array before a child can be placed.
    EXPECT_EQ(t->nodes->a[2].base, 3);
    EXPECT_EQ(t->nodes->a[2].check, 0);
    ASSERT_EQ(t->tail->n, 1u);
    EXPECT_EQ(t->tail->a[0], 0);
    // Data record 0 is reserved. A data node refers to its record by a negated index in base, and
    // index 0 could not be told from a plain zero, so the first key gets record 1.
    ASSERT_EQ(t->data->n, 1u);
    EXPECT_EQ(t->data->a[0].tail, 0u);
    EXPECT_EQ(t->data->a[0].data, 0u);
    EXPECT_EQ(trie_num_keys(t.get()), 0u);
    EXPECT_EQ(trie_get_root(t.get()).base, 3);
    EXPECT_EQ(trie_get_free_list(t.get()).check, -1);
    // The root's children would lie past the 3 cells: lookups read nothing there.
    EXPECT_EQ(trie_get(t.get(), "abc"), 0u);
    EXPECT_FALSE(trie_get_data(t.get(), "\xff", nullptr));
    EXPECT_EQ(trie_get_prefix(t.get(), "a").node_id, 0u);
    EXPECT_EQ(trie_get_node(t.get(), 1000).base, 0);
    EXPECT_EQ(trie_get_transition(t.get(), trie_get_root(t.get()), 'z').check, 0);
}

TEST(TrieStructure, PrintNewTrie) {
    TriePtr t(trie_new());
    testing::internal::CaptureStdout();
    trie_print(t.get());
    std::string out = testing::internal::GetCapturedStdout();
    // The rows are the bases, the checks, the tail bytes, and then the tail offsets and values of
    // the data records. The tail's single byte is a NUL inside the literal, so the length has to
    // come from sizeof; a C string conversion would stop there.
    const char expected[] = "Trie\nnum_nodes=3, alphabet_size=256\n\n0 -1 3 \n0 -1 0 \n\0 \n0 \n0 \n";
    EXPECT_EQ(out, std::string(expected, sizeof(expected) - 1));
}

TEST(TrieStructure, AlphabetOverLimitRefused) {
    std::vector<uint8_t> big(257, 'a');
    EXPECT_EQ(trie_new_alphabet(big.data(), 257), nullptr);
    // Byte 0 belongs in the alphabet because a key that ends on an inner node is stored through a
    // transition on its terminating NUL.
    uint8_t abc[] = {0, 'a', 'b', 'c'};
    TriePtr small(trie_new_alphabet(abc, 4));
    ASSERT_NE(small, nullptr);
    ASSERT_TRUE(trie_add(small.get(), "abc", 1));
    ASSERT_TRUE(trie_add(small.get(), "cab", 2));
    EXPECT_EQ(value_of(small.get(), "abc"), 1u);
    EXPECT_EQ(value_of(small.get(), "cab"), 2u);
}

TEST(TrieStructure, DefaultAlphabetCharIndexes) {
    TriePtr t(trie_new());
    // A child's cell is its parent's base plus the byte's char index. Changing these numbers would
    // therefore move cells and make blocks written earlier unreadable under the new order.
    EXPECT_EQ(trie_get_char_index(t.get(), ' '), 1u);
    EXPECT_EQ(trie_get_char_index(t.get(), 0), 8u);
    EXPECT_EQ(trie_get_char_index(t.get(), TRIE_SUFFIX_MARK), 200u);
    EXPECT_EQ(trie_get_char_index(t.get(), TRIE_PREFIX_MARK), 222u);
    // 256 distinct values among 256 entries means that each byte occurs exactly once, so no two
    // bytes can claim the same child cell.
    std::set<uint8_t> bytes(DEFAULT_ALPHABET, DEFAULT_ALPHABET + 256);
    EXPECT_EQ(bytes.size(), 256u);
}

TEST(TrieStructure, StreetKeysReadBack) {
    TriePtr t = street_trie();
    for (const auto &[k, v] : kStreetKeys) EXPECT_EQ(value_of(t.get(), k), v) << k;
    // The absent keys stop or overrun at different places: "s" and "st r" end on nodes shared by
    // several keys, "stree" and "main" end inside a tail, and "streets" runs past one.
    for (const char *absent : {"s", "stree", "streets", "main", "", "state", "st r"})
        EXPECT_EQ(value_of(t.get(), absent), UINT32_MAX) << absent;
    EXPECT_EQ(trie_num_keys(t.get()), 6u);
    EXPECT_TRUE(free_list_ok(t.get()));
}

TEST(TrieStructure, KeyThatIsPrefixOfAnother) {
    TriePtr t(trie_new());
    ASSERT_TRUE(trie_add(t.get(), "ab", 1));
    ASSERT_TRUE(trie_add(t.get(), "abc", 2));
    trie_node_t root = trie_get_root(t.get());
    trie_node_t a = trie_get_transition(t.get(), root, 'a');
    trie_node_t b = trie_get_transition(t.get(), a, 'b');
    ASSERT_GT(b.base, 0);
    // Node b has children of its own, so it cannot also be the data node of "ab". The key ends in
    // a NUL child beside the child for 'c'. Both have empty tails because the transitions have
    // used up all of their bytes.
    trie_node_t end = trie_get_transition(t.get(), b, '\0');
    ASSERT_LT(end.base, 0);
    EXPECT_STREQ(reinterpret_cast<char *>(t->tail->a + trie_get_data_node(t.get(), end).tail), "");
    EXPECT_EQ(trie_get_data_node(t.get(), end).data, 1u);
    trie_node_t c = trie_get_transition(t.get(), b, 'c');
    ASSERT_LT(c.base, 0);
    EXPECT_STREQ(reinterpret_cast<char *>(t->tail->a + trie_get_data_node(t.get(), c).tail), "");
    EXPECT_EQ(trie_get_data_node(t.get(), c).data, 2u);
}

TEST(TrieStructure, ReAddReplacesAndCounts) {
    TriePtr t = street_trie();
    EXPECT_TRUE(trie_add(t.get(), "street", 9));
    EXPECT_EQ(value_of(t.get(), "street"), 9u);
    // Six keys and one repeat give 7: the count follows insertions, not distinct keys.
    EXPECT_EQ(trie_num_keys(t.get()), 7u);
}

TEST(TrieStructure, RefusedInsertions) {
    TriePtr t(trie_new());
    EXPECT_FALSE(trie_add(t.get(), "", 1));
    EXPECT_FALSE(trie_add(t.get(), "\x02", 1));
    EXPECT_FALSE(trie_add(t.get(), "\x03", 1));
    EXPECT_TRUE(trie_add(t.get(), "\x02x", 1));
    // The length 3 takes in the terminating NUL of "ab". Cells 0 and 1 are the reserved cell and
    // the free list head, so neither may serve as the parent of a key.
    EXPECT_FALSE(trie_add_at_index(t.get(), 0, "ab", 3, 1));
    EXPECT_FALSE(trie_add_at_index(t.get(), 1, "ab", 3, 1));
    // The array may have grown with the insertion above, so its size is read only now. This is the
    // first index outside it.
    uint32_t past = static_cast<uint32_t>(t->nodes->n);
    EXPECT_FALSE(trie_add_at_index(t.get(), past, "ab", 3, 1));
    EXPECT_FALSE(trie_add_at_index(t.get(), past + 1000, "ab", 3, 1));
    EXPECT_FALSE(trie_add_prefix(t.get(), "", 1));
    EXPECT_FALSE(trie_add_prefix_at_index(t.get(), "a", 0, 1));
    EXPECT_FALSE(trie_add_suffix(t.get(), "", 1));
    EXPECT_FALSE(trie_add_suffix(t.get(), "\xff\xfe", 1));  // not UTF-8
    uint32_t keys = trie_num_keys(t.get());
    // A length of zero is accepted and raises the count, unlike the empty string given to
    // trie_add, yet it must not make "abc" findable.
    EXPECT_TRUE(trie_add_len(t.get(), "abc", 0, 1));
    EXPECT_EQ(trie_num_keys(t.get()), keys + 1);
    EXPECT_EQ(trie_get(t.get(), "abc"), 0u);
    EXPECT_TRUE(free_list_ok(t.get()));
}

TEST(TrieStructure, AddLenRespectsLength) {
    TriePtr t(trie_new());
    // Only the first len bytes are the key, with or without its NUL.
    ASSERT_TRUE(trie_add_len(t.get(), "abcdef", 3, 1));
    EXPECT_NE(trie_get(t.get(), "abc"), 0u);
    EXPECT_EQ(trie_get(t.get(), "abcdef"), 0u);
    ASSERT_TRUE(trie_add_len(t.get(), "abxyz", 2, 2));
    EXPECT_EQ(value_of(t.get(), "ab"), 2u);
    EXPECT_EQ(value_of(t.get(), "abc"), 1u);
    // A key that ends on inner nodes is stored, not just counted.
    ASSERT_TRUE(trie_add(t.get(), "abd", 3));
    // By now "ab", "abc" and "abd" all pass through the node for 'a', so this key ends on an inner
    // node and needs a NUL child there. Finding room for it can move the node's existing children,
    // which is why the older keys are looked up again below.
    ASSERT_TRUE(trie_add_len(t.get(), "a", 1, 4));
    EXPECT_EQ(value_of(t.get(), "a"), 4u);
    for (auto [k, v] : std::vector<std::pair<const char *, uint32_t>>{{"ab", 2}, {"abc", 1}, {"abd", 3}})
        EXPECT_EQ(value_of(t.get(), k), v) << k;
}

TEST(TrieStructure, SuffixKeyStoredReversed) {
    TriePtr t(trie_new());
    // The key is reversed by characters, not by bytes: "straße" becomes "eßarts" with the two
    // bytes of ß still in order. It is stored below the root's TRIE_SUFFIX_MARK child, so the walk
    // has to start from that node.
    ASSERT_TRUE(trie_add_suffix(t.get(), "straße", 7));
    trie_node_t mark = trie_get_transition(t.get(), trie_get_root(t.get()), TRIE_SUFFIX_MARK);
    ASSERT_NE(mark.check, 0);
    uint32_t mark_id = trie_get_transition_index(t.get(), trie_get_root(t.get()), TRIE_SUFFIX_MARK);
    trie_prefix_result_t r = trie_get_prefix_from_index(t.get(), "eßarts", strlen("eßarts"), mark_id, 0);
    EXPECT_NE(r.node_id, 0u);
    uint32_t v = 0;
    EXPECT_TRUE(trie_get_data_at_index(t.get(), r.node_id, &v));
    EXPECT_EQ(v, 7u);
}

TEST(TrieStructure, MarkChildThatIsADataNodeKeepsItsKey) {
    TriePtr t(trie_new());
    // As the only key, this leaves the root's \x02 child as a data node with the tail "x". The
    // prefix insertion that follows must not lose that key.
    ASSERT_TRUE(trie_add(t.get(), "\x02x", 1));
    ASSERT_TRUE(trie_add_prefix(t.get(), "foo", 2));
    EXPECT_EQ(value_of(t.get(), "\x02x"), 1u);
}

TEST(TrieStructure, FreedLastCellBecomesListTail) {
    TriePtr t(trie_new());
    // Grows the array until cell 40 exists. It is then the last cell and the tail of the free
    // list, which the steps below depend on.
    ASSERT_TRUE(trie_extend(t.get(), 40));
    ASSERT_TRUE(free_list_ok(t.get()));
    // Claim the last cell, then give it back.
    trie_init_node(t.get(), 40);
    trie_set_node(t.get(), 40, trie_node_t{5, 2});
    EXPECT_EQ(-t->nodes->a[1].base, 39);
    EXPECT_TRUE(free_list_ok(t.get()));
    trie_free_node(t.get(), 40);
    // Freeing the last cell has to update the head as well: cell 1's base names 40 as the new
    // tail, and cell 40's check of -1 closes the circle.
    EXPECT_EQ(-t->nodes->a[1].base, 40);
    EXPECT_EQ(t->nodes->a[40].check, -1);
    EXPECT_TRUE(free_list_ok(t.get()));
    // A middle cell goes back between its neighbours.
    trie_init_node(t.get(), 20);
    trie_set_node(t.get(), 20, trie_node_t{5, 2});
    trie_free_node(t.get(), 20);
    EXPECT_EQ(-t->nodes->a[19].check, 20);
    EXPECT_EQ(-t->nodes->a[21].base, 20);
    EXPECT_TRUE(free_list_ok(t.get()));
}

TEST(TrieStructure, RelocationsKeepEveryKey) {
    TriePtr t(trie_new());
    std::map<std::string, uint32_t> keys;
    // Many children on shared nodes force relocations.
    uint32_t v = 1;
    for (char a = 'a'; a <= 'z'; a++)
        for (char b = 'z'; b >= 'a'; b -= 3) {
            // For each outer letter the inner loop runs nine times, from 'z' down to 'b' in steps
            // of three. The first letters are shared by keys from later rounds, so their nodes
            // gain children one at a time and outgrow their places.
            std::string k = std::string(1, b) + a + "x";
            keys[k] = v;
            ASSERT_TRUE(trie_add(t.get(), k.c_str(), v++));
            // The one-letter key is added nine times with rising values. The map keeps the latest
            // one, just as the trie must, and the key is also a prefix of longer keys wherever its
            // letter is among the inner loop's.
            keys[std::string(1, a)] = v;
            ASSERT_TRUE(trie_add(t.get(), std::string(1, a).c_str(), v++));
        }
    for (const auto &[k, val] : keys) EXPECT_EQ(value_of(t.get(), k), val) << k;
    EXPECT_TRUE(free_list_ok(t.get()));
}

TEST(TrieLookup, GetReturnsZeroInsideTail) {
    TriePtr t = street_trie();
    // "stre" ends inside the tail "eet" that follows the 'r' node. A lookup gives a node id only
    // for a whole key, so a partial match counts as none.
    EXPECT_EQ(trie_get(t.get(), "stre"), 0u);
    EXPECT_NE(trie_get(t.get(), "street"), 0u);
    // The len variants look at exactly len bytes.
    EXPECT_NE(trie_get_len(t.get(), "streetlamp", 6), 0u);
    EXPECT_EQ(trie_get_len(t.get(), "street", 2), trie_get(t.get(), "st"));
    EXPECT_EQ(trie_get(t.get(), nullptr), 0u);
}

TEST(TrieLookup, PrefixWalkResumes) {
    TriePtr t(trie_new());
    ASSERT_TRUE(trie_add(t.get(), "street", 1));
    trie_prefix_result_t r = trie_get_prefix(t.get(), "str");
    uint32_t s_node = trie_get_transition_index(t.get(), trie_get_root(t.get()), 's');
    EXPECT_EQ(r.node_id, s_node);
    // With a single key the data node sits right below the root at 's', with the tail "treet".
    // "str" uses up 's' as a transition and "tr" in the tail, hence position 2; the next two bytes
    // "ee" move it to 4, where 't' is expected and 'x' fails.
    EXPECT_EQ(r.tail_pos, 2u);
    trie_prefix_result_t r2 = trie_get_prefix_from_index(t.get(), "ee", 2, r.node_id, r.tail_pos);
    EXPECT_EQ(r2.node_id, s_node);
    EXPECT_EQ(r2.tail_pos, 4u);
    trie_prefix_result_t r3 = trie_get_prefix_from_index(t.get(), "x", 1, r2.node_id, r2.tail_pos);
    EXPECT_EQ(r3.node_id, 0u);
    // A key running beyond the tail does not match.
    EXPECT_EQ(trie_get_prefix(t.get(), "streets").node_id, 0u);
    // len 0: nothing from an inner node, the same place from a data node.
    EXPECT_EQ(trie_get_prefix_from_index(t.get(), "", 0, TRIE_ROOT, 0).node_id, 0u);
    trie_prefix_result_t r4 = trie_get_prefix_from_index(t.get(), "", 0, s_node, 3);
    EXPECT_EQ(r4.node_id, s_node);
    EXPECT_EQ(r4.tail_pos, 3u);
    // A tail position past the store is no match.
    EXPECT_EQ(trie_get_prefix_from_index(t.get(), "e", 1, s_node, 1u << 30).node_id, 0u);
}

TEST(TrieLookup, PrefixWalkEndsOnInnerNode) {
    TriePtr t(trie_new());
    ASSERT_TRUE(trie_add(t.get(), "ab", 1));
    ASSERT_TRUE(trie_add(t.get(), "abc", 2));
    trie_prefix_result_t r = trie_get_prefix(t.get(), "ab");
    ASSERT_NE(r.node_id, 0u);
    // Here the walk ends on a node with children rather than in a tail, so the position is 0 and
    // the positive base tells the caller that transitions continue from it.
    EXPECT_EQ(r.tail_pos, 0u);
    EXPECT_GT(trie_get_node(t.get(), r.node_id).base, 0);
}

TEST(TrieLookup, DataSetters) {
    TriePtr t = street_trie();
    EXPECT_TRUE(trie_set_data(t.get(), "st", 11));
    EXPECT_EQ(value_of(t.get(), "st"), 11u);
    // Setting the value of a key that is not there inserts it. The empty key is refused, as it is
    // by trie_add.
    EXPECT_TRUE(trie_set_data(t.get(), "avenue", 12));
    EXPECT_EQ(value_of(t.get(), "avenue"), 12u);
    EXPECT_FALSE(trie_set_data(t.get(), "", 1));
    uint32_t id = trie_get(t.get(), "maine");
    ASSERT_NE(id, 0u);
    EXPECT_TRUE(trie_set_data_at_index(t.get(), id, 55));
    uint32_t v = 0;
    EXPECT_TRUE(trie_get_data_at_index(t.get(), id, &v));
    EXPECT_EQ(v, 55u);
    EXPECT_FALSE(trie_get_data_at_index(t.get(), 0, &v));
    // The root is a valid cell but not a data node, so it has no value to read or set. Cell 0 and
    // an index far outside the array fail in the same way.
    EXPECT_FALSE(trie_get_data_at_index(t.get(), TRIE_ROOT, &v));
    EXPECT_FALSE(trie_set_data_at_index(t.get(), TRIE_ROOT, 1));
    EXPECT_FALSE(trie_get_data_at_index(t.get(), 1u << 30, &v));
    // Each store is probed at its own size, the first index past its end, where an off-by-one
    // bounds check would let the access through.
    EXPECT_FALSE(trie_set_data_node(t.get(), static_cast<uint32_t>(t->data->n), trie_data_node_t{0, 0}));
    EXPECT_TRUE(trie_compare_tail(t.get(), "aine", 4, trie_get_data_node(t.get(), trie_get_node(t.get(), id)).tail));
    EXPECT_FALSE(trie_compare_tail(t.get(), "x", 1, t->tail->n));
    EXPECT_EQ(trie_num_keys(nullptr), 0u);
}

TEST(TrieFile, NewTrieBlockIsExact) {
    TriePtr t(trie_new());
    std::string bytes = write_block(t.get());
    // 4 signature, 4 alphabet size, 256 alphabet, 4 for a field that is zero here, 4 cell count, 3
    // * 8 cells, 4 data count, 8 for one record, 4 tail length and 1 tail byte make 313.
    ASSERT_EQ(bytes.size(), 313u);
    // The pieces contain NUL bytes, so each one is given an explicit length; without it the string
    // would end at the first NUL. Cells are written as base and then check, with negative numbers
    // in two's complement, so cell 1 is eight FF bytes.
    std::string expected("\xAB\xAB\xAB\xAB\x00\x00\x01\x00", 8);
    expected.append(reinterpret_cast<const char *>(DEFAULT_ALPHABET), 256);
    expected.append(std::string("\x00\x00\x00\x00\x00\x00\x00\x03", 8));
    expected.append(std::string("\x00\x00\x00\x00\x00\x00\x00\x00", 8));
    expected.append(std::string("\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF", 8));
    expected.append(std::string("\x00\x00\x00\x03\x00\x00\x00\x00", 8));
    expected.append(std::string("\x00\x00\x00\x01", 4));
    expected.append(std::string(8, '\0'));
    expected.append(std::string("\x00\x00\x00\x01\x00", 5));
    EXPECT_EQ(bytes, expected);

    long pos = 0;
    TriePtr back = read_block(bytes, &pos);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(pos, 313);
    EXPECT_EQ(back->nodes->n, 3u);
    EXPECT_EQ(back->data->n, 1u);
    EXPECT_EQ(back->tail->n, 1u);
    EXPECT_EQ(trie_num_keys(back.get()), 0u);
    EXPECT_TRUE(trie_add(back.get(), "st", 1));
    EXPECT_EQ(value_of(back.get(), "st"), 1u);
}

TEST(TrieFile, RoundTripKeepsLookupsAndInsertion) {
    TriePtr t = street_trie();
    ASSERT_TRUE(trie_add_prefix(t.get(), "zwanzig", 20));
    TriePtr back = read_block(write_block(t.get()));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(trie_num_keys(back.get()), trie_num_keys(t.get()));
    for (const auto &[k, v] : kStreetKeys) EXPECT_EQ(value_of(back.get(), k), v) << k;
    // Writing the loaded trie again must give the same bytes, which covers the cells, the free
    // links and the stores at once. The insertion below then shows that the loaded free list can
    // be used, not merely read.
    EXPECT_EQ(write_block(back.get()), write_block(t.get()));
    EXPECT_TRUE(free_list_ok(back.get()));
    ASSERT_TRUE(trie_add(back.get(), "avenue", 8));
    EXPECT_EQ(value_of(back.get(), "avenue"), 8u);
    EXPECT_EQ(value_of(back.get(), "street"), 2u);
    EXPECT_TRUE(free_list_ok(back.get()));
}

TEST(TrieFile, TwoBlocksInOneStream) {
    TriePtr a = street_trie();
    TriePtr b(trie_new());
    ASSERT_TRUE(trie_add(b.get(), "other", 77));
    FILE *f = tmpfile();
    ASSERT_TRUE(trie_write(a.get(), f));
    ASSERT_TRUE(trie_write(b.get(), f));
    rewind(f);
    // The second call starts where the first one stopped, so it works only if the reader consumes
    // its own block and nothing more.
    TriePtr ra(trie_read(f));
    TriePtr rb(trie_read(f));
    fclose(f);
    ASSERT_NE(ra, nullptr);
    ASSERT_NE(rb, nullptr);
    EXPECT_EQ(value_of(ra.get(), "maine"), 5u);
    EXPECT_EQ(value_of(rb.get(), "other"), 77u);
    EXPECT_EQ(value_of(rb.get(), "maine"), UINT32_MAX);
}

TEST(TrieFile, SaveAndLoad) {
    TriePtr t = street_trie();
    std::string path = std::string(NORVANE_BINARY_DIR) + "/test_trie_save.dat";
    ASSERT_TRUE(trie_save(t.get(), path.c_str()));
    TriePtr back(trie_load(path.c_str()));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(value_of(back.get(), "state route"), 4u);
    remove(path.c_str());
    EXPECT_EQ(trie_load((path + ".missing").c_str()), nullptr);
    EXPECT_FALSE(trie_save(t.get(), "/nonexistent-dir/x/trie.dat"));
}

TEST(TrieFile, BadSignatureAndAlphabetSize) {
    TriePtr t(trie_new());
    std::string bytes = write_block(t.get());
    std::string bad = bytes;
    bad[3] = '\xAA';
    FILE *f = tmpfile();
    fwrite(bad.data(), 1, bad.size(), f);
    rewind(f);
    EXPECT_EQ(trie_read(f), nullptr);
    // A refused signature must leave the stream where it was, so that a caller can try another
    // format: the same four bytes are read once more.
    unsigned char head[4];
    ASSERT_EQ(fread(head, 1, 4, f), 4u);
    EXPECT_EQ(memcmp(head, "\xAB\xAB\xAB\xAA", 4), 0);
    fclose(f);

    std::string big = bytes;
    put_be32(big, 4, 257);
    long pos = -1;
    EXPECT_EQ(read_block(big, &pos), nullptr);
    EXPECT_EQ(pos, 0);
}

TEST(TrieFile, TruncatedAnywhereRestoresStream) {
    TriePtr t = street_trie();
    std::string bytes = write_block(t.get());
    for (size_t cut = 0; cut < bytes.size(); cut++) {
        FILE *f = tmpfile();
        // The three leading bytes put the block at a position other than 0, so a reader that
        // merely rewinds the stream would fail.
        fwrite("pre", 1, 3, f);
        fwrite(bytes.data(), 1, cut, f);
        // The stream switches from writing to reading here, and C requires a positioning call in
        // between.
        fseek(f, 3, SEEK_SET);
        EXPECT_EQ(trie_read(f), nullptr) << "cut at " << cut;
        EXPECT_EQ(ftell(f), 3) << "cut at " << cut;
        fclose(f);
    }
}

TEST(TrieFile, HostileBlocksAreRefused) {
    TriePtr t = street_trie();
    const std::string good = write_block(t.get());
    // The offsets follow the block layout: the cells start after the signature, the alphabet size,
    // the alphabet and two four-byte fields, the second of which is the cell count. Cells and data
    // records take 8 bytes each, and each later array is preceded by its count.
    const size_t nodes_at = 4 + 4 + 256 + 4 + 4;  // first cell
    const size_t num_nodes = t->nodes->n;
    const size_t data_count_at = nodes_at + num_nodes * 8;
    const size_t data_at = data_count_at + 4;
    const size_t tail_count_at = data_at + t->data->n * 8;
    // Find a data-node cell and an inner cell to corrupt.
    size_t data_cell = 0, inner_cell = 0, free_cell = 0;
    // The reserved cells and the root are skipped; the root has a case of its own below. Zero
    // serves as "not found yet", so the first match of each kind is kept. A free cell has a
    // negative base too, so only check tells it from a data node.
    for (size_t i = 3; i < num_nodes; i++) {
        if (t->nodes->a[i].check >= 0 && t->nodes->a[i].base < 0 && data_cell == 0) data_cell = i;
        if (t->nodes->a[i].check >= 0 && t->nodes->a[i].base > 0 && inner_cell == 0) inner_cell = i;
        if (t->nodes->a[i].check < 0 && free_cell == 0) free_cell = i;
    }
    ASSERT_NE(data_cell, 0u);
    ASSERT_NE(inner_cell, 0u);
    ASSERT_NE(free_cell, 0u);
    // Cells, data indexes and tail offsets pointing anywhere may load, since
    // every reader checks them; a broken free list, which insertion follows
    // and rewrites, or counts beyond the stream, may not.
    struct Case {
        const char *what;
        size_t at;
        uint32_t value;
        bool refused;
    };
    const Case cases[] = {
        {"huge cell count", nodes_at - 4, 0x7FFFFFFE, true},
        {"cell count beyond stream", nodes_at - 4, static_cast<uint32_t>(num_nodes + 1000), true},
        {"huge data count", data_count_at, 0x7FFFFFFF, true},
        {"huge tail length", tail_count_at, 0xFFFFFFFF, true},
        {"free link beyond cells", nodes_at + free_cell * 8 + 4, static_cast<uint32_t>(-0x100000), true},
        {"free back link wrong", nodes_at + free_cell * 8, static_cast<uint32_t>(-2), true},
        {"free cell left out of the list", nodes_at + inner_cell * 8 + 4, static_cast<uint32_t>(-1), true},
        {"free head not free", nodes_at + 8 + 4, 5, true},
        {"data index beyond data", nodes_at + data_cell * 8, static_cast<uint32_t>(-1000), false},
        {"data index INT32_MIN", nodes_at + data_cell * 8, 0x80000000u, false},
        {"base far beyond cells", nodes_at + inner_cell * 8, 0x7FFFFF00, false},
        {"root base far beyond cells", nodes_at + 2 * 8, 0x7FFFFFF0, false},
        {"parent beyond cells", nodes_at + inner_cell * 8 + 4, 0x10000000, false},
        {"own parent", nodes_at + inner_cell * 8 + 4, static_cast<uint32_t>(inner_cell), false},
        {"tail offset beyond store", data_at + 8, 0x7FFFFFFF, false},
        {"tail offset at the last byte", data_at + 8, static_cast<uint32_t>(t->tail->n - 1), false},
    };
    for (const Case &c : cases) {
        std::string bad = good;
        put_be32(bad, c.at, c.value);
        long pos = -1;
        TriePtr loaded = read_block(bad, &pos);
        if (c.refused) {
            EXPECT_EQ(loaded, nullptr) << c.what;
            // A refusal must also put the stream back at the start of the block.
            EXPECT_EQ(pos, 0) << c.what;
            continue;
        }
        ASSERT_NE(loaded, nullptr) << c.what;
        // Whatever the answers, nothing is read or written out of bounds
        // (the sanitizer build checks) and the array does not explode.
        trie_t *h = loaded.get();
        for (const auto &[k, v] : kStreetKeys) {
            value_of(h, k);
            trie_get_prefix(h, k.c_str());
            trie_get_len(h, k.c_str(), k.size());
        }
        // A key meeting a corrupt data node may be refused; a new one is not.
        for (const char *k : {"st", "street", "sta", "maine street", "ab"}) {
            trie_add(h, k, 42);
            trie_add_prefix(h, k, 43);
            trie_add_suffix(h, k, 44);
        }
        // No street key starts with 'x', so this insertion does not have to pass through a damaged
        // data node and must succeed in every loaded case.
        EXPECT_TRUE(trie_add(h, "xylophone", 45)) << c.what;
        EXPECT_EQ(value_of(h, "xylophone"), 45u) << c.what;
        // The insertions may add at most eight alphabets' worth of cells. Following a corrupt base
        // of about 0x7FFFFF00 would exceed that at once.
        EXPECT_LT(h->nodes->n, num_nodes + 8 * 256) << c.what;
        EXPECT_TRUE(free_list_ok(h)) << c.what;
        EXPECT_NE(read_block(write_block(h)), nullptr) << c.what;
    }
    std::string no_nul = good;
    // The last byte of the block is the last byte of the tail store. It has to be NUL, or the
    // final tail would have no end inside the store.
    no_nul[no_nul.size() - 1] = 'x';
    EXPECT_EQ(read_block(no_nul), nullptr);
}

// The reader must accept exactly the blocks whose free list is sound: random
// damage to the links of free cells, of cell 1 and of cells in use, and cells
// joining or leaving the list with their links mended, judged against the walk
// of free_list_ok.
TEST(TrieFile, FreeListCheckAgreesWithTheWalk) {
    TriePtr base = street_trie();
    for (const char *k : {"avenue", "boulevard", "chaussee", "drive", "lane", "place", "square"})
        ASSERT_TRUE(trie_add(base.get(), k, 9));
    const std::string good = write_block(base.get());
    const size_t n = base->nodes->n;
    std::vector<uint32_t> free_cells;
    for (uint32_t i = 2; i < n; i++)
        if (base->nodes->a[i].check < 0) free_cells.push_back(i);
    ASSERT_GE(free_cells.size(), 3u);
    // A fixed seed and plain remainders make the same edits on each run, so a round number in a
    // failure message can be reproduced.
    std::mt19937 rng(2024);
    auto any_cell = [&] { return static_cast<uint32_t>(rng() % n); };
    // Cell 1, the cells free in the undamaged trie, and the whole range from 2 up each get a third
    // of the picks. A uniform choice would seldom hit the head.
    auto pick_cell = [&]() -> uint32_t {
        switch (rng() % 3) {
            case 0: return 1;
            case 1: return free_cells[rng() % free_cells.size()];
            default: return 2 + static_cast<uint32_t>(rng() % (n - 2));
        }
    };
    // Sound edits: a cell joins or leaves the list with every link mended.
    auto neighbours = [](const trie_node_t *a, size_t cells, uint32_t c, uint32_t *prev, uint32_t *next) {
        *prev = 1;
        *next = 1;
        for (uint32_t i = 2; i < cells; i++) {
            if (i == c || a[i].check >= 0) continue;
            if (i < c) *prev = i;
            if (i > c && *next == 1) *next = i;
        }
    };
    // Moves a cell into or out of the list and mends both neighbours. With 5 and 9 free, toggling
    // the used cell 7 gives it base -5 and check -9, then sets the check of 5 and the base of 9 to
    // -7; toggling it again links 5 and 9 directly.
    auto toggle = [&](trie_node_t *a, uint32_t c) {
        uint32_t p, q;
        neighbours(a, n, c, &p, &q);
        if (a[c].check < 0) {
            a[c] = trie_node_t{0, 0};
            a[p].check = -static_cast<int32_t>(q);
            a[q].base = -static_cast<int32_t>(p);
        } else {
            a[c] = trie_node_t{-static_cast<int32_t>(p), -static_cast<int32_t>(q)};
            a[p].check = -static_cast<int32_t>(c);
            a[q].base = -static_cast<int32_t>(c);
        }
    };
    size_t accepted = 0, refused = 0;
    for (int round = 0; round < 3000; round++) {
        TriePtr t = read_block(good);
        ASSERT_NE(t, nullptr);
        trie_node_t *a = t->nodes->a;
        // The toggles must come before the random edits, because they work out neighbours from the
        // checks and would build on damage otherwise. A round with no edits stays sound however
        // many toggles it had.
        for (int k = static_cast<int>(rng() % 4); k > 0; k--) toggle(a, 2 + static_cast<uint32_t>(rng() % (n - 2)));
        for (int edits = static_cast<int>(rng() % 3); edits > 0; edits--) {
            uint32_t c = pick_cell();
            int32_t *field = rng() % 2 == 0 ? &a[c].base : &a[c].check;
            switch (rng() % 4) {
                case 0: *field = -static_cast<int32_t>(any_cell()); break;
                case 1: *field = static_cast<int32_t>(any_cell()); break;
                case 2: *field += rng() % 2 == 0 ? 1 : -1; break;
                default: {  // two free cells swap their links
                    uint32_t d = free_cells[rng() % free_cells.size()];
                    std::swap(a[c], a[d]);
                }
            }
        }
        bool sound = static_cast<bool>(free_list_ok(t.get())) && a[1].base < 0 && a[1].check < 0;
        TriePtr back = read_block(write_block(t.get()));
        // The comparison works both ways: accepting a broken list fails the test, and so does
        // refusing a sound one.
        EXPECT_EQ(back != nullptr, sound) << "round " << round;
        (sound ? accepted : refused)++;
    }
    // Both outcomes must be well represented for the comparison to mean anything.
    EXPECT_GT(accepted, 200u);
    EXPECT_GT(refused, 200u);
}

TEST(TrieFile, PipeWithLyingCountFailsWithoutHugeAllocation) {
    TriePtr t(trie_new());
    std::string bytes = write_block(t.get());
    // A pipe cannot be sought, so the reader has no way to measure what is left and learns of the
    // shortage only by reading. Believing the count would mean reserving about 16 GiB for cells of
    // 8 bytes.
    put_be32(bytes, 4 + 4 + 256 + 4, 0x7FFFFFF0);  // cells that are not there
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    ASSERT_EQ(write(fds[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    // Closing the write end lets the reader meet end of file; with it open, the read would wait
    // forever for the cells that were announced.
    close(fds[1]);
    FILE *f = fdopen(fds[0], "rb");
    EXPECT_EQ(trie_read(f), nullptr);
    fclose(f);
}

// Random keys in random order: ASCII and multi-byte, shared prefixes, keys
// that are prefixes of others, prefix and suffix keys.
TEST(TrieProperty, RandomKeysSurviveInsertionAndRoundTrip) {
    std::mt19937 rng(12345);
    // Multi-byte characters are whole pieces, so every key is valid UTF-8, which trie_add_suffix
    // insists on. No piece contains '#', which the probes for absent keys depend on.
    const std::vector<std::string> pieces = {"a", "b", "st", "str", "e", "ß", "é", "я", "中", "ö", " ", "-",
                                             "x", "ab", "z", "\xF0\x9F\x98\x80", "q", "n", "ein", "und"};
    auto random_key = [&](size_t max_pieces) {
        std::string k;
        size_t count = 1 + rng() % max_pieces;
        for (size_t i = 0; i < count; i++) k += pieces[rng() % pieces.size()];
        return k;
    };
    // Maps drop repeated keys, so the loops run until there are enough distinct ones, and the key
    // count can later be predicted exactly.
    std::map<std::string, uint32_t> keys, prefixes, suffixes;
    while (keys.size() < 3000) keys[random_key(6)] = static_cast<uint32_t>(rng());
    while (prefixes.size() < 300) prefixes[random_key(3)] = static_cast<uint32_t>(rng() % 1000);
    while (suffixes.size() < 300) suffixes[random_key(3)] = static_cast<uint32_t>(rng() % 1000);
    std::vector<std::pair<std::string, uint32_t>> order(keys.begin(), keys.end());
    std::shuffle(order.begin(), order.end(), rng);
    const size_t first_part = order.size() * 2 / 3;

    TriePtr t(trie_new());
    std::vector<std::pair<std::string, uint32_t>> pre(prefixes.begin(), prefixes.end());
    std::vector<std::pair<std::string, uint32_t>> suf(suffixes.begin(), suffixes.end());
    // Of the 3000 keys the first 2000 go in here, with the 300 prefix and 300 suffix keys mixed
    // in, so the three kinds compete for cells while the trie grows.
    for (size_t i = 0; i < first_part; i++) {
        ASSERT_TRUE(trie_add(t.get(), order[i].first.c_str(), order[i].second));
        if (i < pre.size()) {
            ASSERT_TRUE(trie_add_prefix(t.get(), pre[i].first.c_str(), pre[i].second));
        }
        if (i < suf.size()) {
            ASSERT_TRUE(trie_add_suffix(t.get(), suf[i].first.c_str(), suf[i].second));
        }
    }
    // Keys before `upto` must be found with their values and those after it must be absent. An
    // ASSERT in here leaves only the lambda, so the test itself goes on after a failure.
    auto check = [&](trie_t *trie, size_t upto) {
        for (size_t i = 0; i < order.size(); i++) {
            uint32_t v = 0;
            bool found = trie_get_data(trie, order[i].first.c_str(), &v);
            if (i < upto) {
                ASSERT_TRUE(found) << order[i].first;
                ASSERT_EQ(v, order[i].second) << order[i].first;
            } else {
                ASSERT_FALSE(found) << order[i].first;
            }
        }
        for (int k = 0; k < 2000; k++) {
            std::string probe = random_key(7) + "#";
            ASSERT_FALSE(trie_get_data(trie, probe.c_str(), nullptr)) << probe;
        }
        for (const auto &[p, v] : pre) {
            // Prefix keys hang below the root's TRIE_PREFIX_MARK child, so the walk starts from
            // that node; from the root it would look among the ordinary keys.
            trie_prefix_result_t r = trie_get_prefix_from_index(
                trie, p.c_str(), p.size(), trie_get_transition_index(trie, trie_get_root(trie), TRIE_PREFIX_MARK), 0);
            ASSERT_NE(r.node_id, 0u) << p;
        }
        ASSERT_TRUE(free_list_ok(trie));
    };
    check(t.get(), first_part);
    EXPECT_EQ(trie_num_keys(t.get()), first_part + pre.size() + suf.size());

    TriePtr back = read_block(write_block(t.get()));
    ASSERT_NE(back, nullptr);
    check(back.get(), first_part);
    // The last third goes into the trie that was read back, so insertion has to work from the free
    // list that came out of the file and leave the earlier keys intact.
    for (size_t i = first_part; i < order.size(); i++)
        ASSERT_TRUE(trie_add(back.get(), order[i].first.c_str(), order[i].second));
    check(back.get(), order.size());
}
