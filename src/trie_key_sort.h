// The order of the bulk build's keys when they do not come sorted. Internal to
// the library.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace norvane::trie_keys {

// Sorts keys[0..n) in ascending byte order (memcmp, a prefix first), equal
// keys by input position. Writes to order[i] the input position of the i-th
// key, to `bytes` the keys one after another in that order and to sorted[i]
// the i-th key's place there. bytes has room for all the keys' bytes plus
// kSortSlack. Keys hold no NUL byte; n is below 2^32. Throws std::bad_alloc.
constexpr size_t kSortSlack = 16;
void sort_keys(const std::string_view *keys, size_t n, uint32_t *order, char *bytes, std::string_view *sorted);

// std::sort on the positions; what the radix sort is checked against.
void sort_keys_plain(const std::string_view *keys, size_t n, uint32_t *order, char *bytes,
                     std::string_view *sorted);

// The radix sort itself, whatever the switch says (trie_key_sort_fast.cpp).
void sort_keys_radix(const std::string_view *keys, size_t n, uint32_t *order, char *bytes,
                     std::string_view *sorted);

// The radix sort is a shortcut; switched off, sort_keys is the plain sort.
// For tests and measurements; not to be switched while a trie is being built.
void set_fast_path(bool enabled);
bool fast_path_enabled();

// Faults a test plants in the radix sort to see that the comparison with the
// plain sort catches them: keys equal in their first eight bytes left as they
// tie, or equal keys in reverse input order.
enum class Fault { none, first_chunk_only, ties_reversed };
void plant_fault(Fault fault);

}  // namespace norvane::trie_keys
