// The last step of an exact lookup without the tail store: for each data
// entry its value and, when the tail is at most three bytes, the tail itself,
// in one eight-byte record. A lookup that reaches a data node then reads one
// record instead of the entry and then its tail, two dependent reads outside
// the cell array. In memory only: built by the bulk build and trie_compact,
// never written to a file. Internal to the library.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "trie.h"

struct trie_leaves {
    struct Record {
        uint32_t value;
        // The tail padded with NULs; tail[3] != 0 sends the lookup to the entry.
        unsigned char tail[4];
    };
    size_t n;  // records for data entries 0 .. n - 1; later entries have none
    Record *records;
};

namespace norvane::trie_leaf {

// (Re)builds the records, whether the switch below is on or not, for the trie's present entries; on a failed
// allocation the trie is left without them, which only costs speed.
void build(trie_t *self);
// Frees them; lookups then take the plain path.
void drop(trie_t *self);
// Data entry idx changed: its record follows it.
void entry_changed(trie_t *self, size_t idx);

// The records are a shortcut; switched off, every lookup reads the entry and
// the tail store. For tests and measurements; not to be switched while
// another thread looks keys up.
void set_fast_path(bool enabled);
extern std::atomic<bool> fast_path;
inline bool fast_path_enabled() { return fast_path.load(std::memory_order_relaxed); }

// Looks the rest of a key (NUL-terminated, after the byte that led to the
// data node) up in the record of entry idx: 1 with *value set when the key is
// there, 0 when it is not, -1 when the record cannot tell (no records, none
// for idx, a longer tail, an entry without a value).
inline int lookup(const trie_t *self, size_t idx, const unsigned char *rest, uint32_t *value) {
    const trie_leaves *l = self->leaves;
    if (l == nullptr || idx >= l->n || !fast_path_enabled()) return -1;
    const trie_leaves::Record &r = l->records[idx];
    if (r.tail[3] != 0) return -1;
    // Stops at the first difference or the common NUL, so rest is never read
    // past its end; tail[3] is NUL, so at most four bytes are compared.
    for (int i = 0;; i++) {
        if (r.tail[i] != rest[i]) return 0;
        if (rest[i] == 0) break;
    }
    *value = r.value;
    return 1;
}

}  // namespace norvane::trie_leaf
