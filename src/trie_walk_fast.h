// The exact lookup's walk over the cells, tightened for the common case: an
// inner node's base leaves room for a whole alphabet before the array ends,
// so no step checks the cell index against the array, and one unsigned
// compare of the base tells an inner node from a data node, a base of 0 and
// a base too close to the end. The loop ends on the key's NUL, which the
// processor knows long before the cells arrive; only a data node reached
// inside the key leaves it early. Whatever is not the common case is handed
// back to the plain walk of trie.cpp, which stays the reference. Internal to
// the library.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "trie.h"

namespace norvane::trie_walk {

// Switched off, every lookup takes the plain walk. For tests and
// measurements; not to be switched while another thread looks keys up.
void set_fast_path(bool enabled);
extern std::atomic<bool> fast_path;
inline bool fast_path_enabled() { return fast_path.load(std::memory_order_relaxed); }

// Walks the NUL-terminated key from the root. At a data node, leaf(base,
// rest, value) gives the answer, rest being the key after the byte that led
// there (its NUL when that byte was the terminator). 1: found, 0: absent,
// -1: not the common case (a base near the array's end, a tiny array); the
// plain walk then answers.
template <typename Leaf>
inline int find(const trie_t *self, const unsigned char *key, uint32_t *value, Leaf &&leaf) {
    const trie_node_t *a = self->nodes->a;
    const size_t n = self->nodes->n;
    // base + char index <= base + alphabet_size: below n for 1 <= base <= n - room.
    const size_t room = static_cast<size_t>(self->alphabet_size) + 1;
    if (n <= room + TRIE_ROOT) return -1;
    const uint64_t limit = n - room;  // inner with room: base - 1 < limit, as unsigned
    const uint8_t *map = self->alpha_map;
    uint64_t current = TRIE_ROOT;
    int64_t base = a[TRIE_ROOT].base;
    if (static_cast<uint64_t>(base) - 1 >= limit) return -1;
    const unsigned char *p = key;
    // One step: to the child on p[k], or out with the answer. Two steps a
    // round, so that the parent's id and the child's swap roles without a copy.
    auto step = [&](size_t k, uint64_t parent, uint64_t &t) -> int {
        t = static_cast<uint64_t>(base) + map[p[k]] + 1;
        if (a[t].check != static_cast<int32_t>(parent)) return 0;
        base = a[t].base;
        if (__builtin_expect(static_cast<uint64_t>(base) - 1 >= limit, 0)) {
            if (base < 0) return leaf(static_cast<int32_t>(base), p + k + 1, value) ? 1 : 0;
            return base == 0 ? 0 : -1;  // a node without children, or a base without room
        }
        return 2;
    };
    uint64_t other = 0;
    for (;; p += 2) {
        if (p[0] == 0) break;
        int r = step(0, current, other);
        if (r != 2) return r;
        if (p[1] == 0) {
            current = other;
            p++;
            break;
        }
        r = step(1, other, current);
        if (r != 2) return r;
    }
    // The terminator: from an inner node with room, so in the array.
    const uint64_t t = static_cast<uint64_t>(base) + map[0] + 1;
    if (a[t].check != static_cast<int32_t>(current)) return 0;
    base = a[t].base;
    if (base >= 0) return 0;  // no value ends here
    return leaf(static_cast<int32_t>(base), p, value) ? 1 : 0;
}

}  // namespace norvane::trie_walk
