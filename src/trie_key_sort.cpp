// The plain key sort and the switch between it and the radix sort.
#include "trie_key_sort.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace norvane::trie_keys {

namespace {

std::atomic<bool> fast_path{true};

}  // namespace

// Relaxed order is enough because the flag stands alone: no other data is published through it.
void set_fast_path(bool enabled) { fast_path.store(enabled, std::memory_order_relaxed); }
bool fast_path_enabled() { return fast_path.load(std::memory_order_relaxed); }

void sort_keys_plain(const std::string_view *keys, size_t n, uint32_t *order, char *bytes,
                     std::string_view *sorted) {
    for (size_t i = 0; i < n; i++) order[i] = static_cast<uint32_t>(i);
    std::sort(order, order + n, [keys](uint32_t a, uint32_t b) {
        int c = keys[a].compare(keys[b]);
        // std::sort is not stable, so equal keys are told apart by position. That leaves just one
        // possible result: keys "b", "a", "b" give order 1, 0, 2.
        return c != 0 ? c < 0 : a < b;
    });
    for (size_t i = 0, at = 0; i < n; i++) {
        // Keys are still read here after earlier entries of sorted are written, so the two arrays
        // must not overlap.
        const std::string_view k = keys[order[i]];
        memcpy(bytes + at, k.data(), k.size());
        // The view points into bytes, not the caller's key, so it is valid only as long as that
        // buffer.
        sorted[i] = std::string_view(bytes + at, k.size());
        at += k.size();
    }
}

void sort_keys(const std::string_view *keys, size_t n, uint32_t *order, char *bytes, std::string_view *sorted) {
    // Read once per call: a switch made during a sort affects only later calls.
    if (fast_path_enabled())
        sort_keys_radix(keys, n, order, bytes, sorted);
    else
        sort_keys_plain(keys, n, order, bytes, sorted);
}

}  // namespace norvane::trie_keys
