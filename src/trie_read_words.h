// Byte order of the word pairs a trie file holds (cells: base, check; data
// entries: tail, value), converted in place after they were read straight
// into their array. Internal to the library.
#pragma once

#include <cstddef>
#include <cstdint>

namespace norvane::trie_words {

// Puts the 2 * pairs big-endian words at w in host order and returns how many
// pairs have the top bit of their second word set (the free cells).
size_t pairs_from_be(uint32_t *w, size_t pairs);

// The same one word at a time; what the fast path is checked against.
size_t pairs_from_be_plain(uint32_t *w, size_t pairs);

#if defined(__SSE2__)
// The two vector conversions pairs_from_be picks from; the AVX2 one only
// where avx2_available().
size_t pairs_from_be_sse2(uint32_t *w, size_t pairs);
size_t pairs_from_be_avx2(uint32_t *w, size_t pairs);
bool avx2_available();
#endif

// The vector conversion is a shortcut; switched off, every pair goes through
// the plain loop. For tests and measurements; not to be switched while a trie
// is being read.
void set_fast_path(bool enabled);
bool fast_path_enabled();

}  // namespace norvane::trie_words
