// Building and upkeep of the lookup records of trie_leaves.h.
#include "trie_leaves.h"

#include <atomic>
#include <cstdlib>

namespace norvane::trie_leaf {

std::atomic<bool> fast_path{true};

namespace {

trie_leaves::Record record_of(const trie_t *self, size_t idx) {
    const trie_data_node_t &e = self->data->a[idx];
    trie_leaves::Record r{e.data, {0, 0, 0, 1}};
    // No value or a bad offset: the entry path gives the answer.
    if (e.tail == 0 || e.tail >= self->tail->n) return r;
    const unsigned char *t = self->tail->a + e.tail;
    const size_t room = self->tail->n - e.tail;
    size_t len = 0;
    while (len < room && len < 4 && t[len] != 0) len++;
    if (len >= room || len > 3) return r;  // unterminated or too long
    memset(r.tail, 0, sizeof r.tail);
    memcpy(r.tail, t, len);
    return r;
}

}  // namespace

void set_fast_path(bool enabled) { fast_path.store(enabled, std::memory_order_relaxed); }

void drop(trie_t *self) {
    if (self == nullptr || self->leaves == nullptr) return;
    free(self->leaves->records);
    free(self->leaves);
    self->leaves = nullptr;
}

void build(trie_t *self) {
    drop(self);
    if (self == nullptr) return;
    // Records only pay for tails they hold: the bulk build and trie_compact
    // put those entries first, and the records end with them.
    size_t n = 1;
    while (n < self->data->n && record_of(self, n).tail[3] == 0 && self->data->a[n].tail != 0 &&
           self->tail->a[self->data->a[n].tail] != 0)
        n++;
    auto *l = static_cast<trie_leaves *>(malloc(sizeof(trie_leaves)));
    auto *records = static_cast<trie_leaves::Record *>(malloc((n > 0 ? n : 1) * sizeof(trie_leaves::Record)));
    if (l == nullptr || records == nullptr) {
        free(l);
        free(records);
        return;
    }
    for (size_t i = 0; i < n; i++) records[i] = record_of(self, i);
    l->n = n;
    l->records = records;
    self->leaves = l;
}

void entry_changed(trie_t *self, size_t idx) {
    if (self == nullptr || self->leaves == nullptr || idx >= self->leaves->n) return;
    self->leaves->records[idx] = record_of(self, idx);
}

}  // namespace norvane::trie_leaf
