// Two-character attempts at a step's start whose end is certain: the first
// character's one-character key goes on with the second, and nothing but the
// key's end and context markers goes on after that, so the full scan would end
// the attempt right there whatever follows. It is ended as the full scan ends
// it, with the states the full scan would hold, without the scan's per-character
// set-up (the separator rounds' markers, kana with a voicing mark, an initial
// jamo before its medial). Switched by pair_starts (translit_accelerators.h);
// the differential tests compare it with the general scan. Internal.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "translit_scan.h"

namespace norvane::translit {

// Which pairs end their attempt for certain: a first character's key node and
// a second code point, and whether nothing but NUL and the context markers goes
// on from where the pair leads. Both kept in small direct-mapped tables (every
// verdict is a pure function of the table).
class PairEnds {
  public:
    // Whether the key at `key` followed by the character `bytes` (code point cp)
    // ends its attempt for certain.
    bool certain(trie_t *trie, trie_prefix_result_t key, int32_t cp, const char *bytes, size_t len);

  private:
    bool ends_here(trie_t *trie, trie_prefix_result_t p);

    static constexpr size_t kSlots = 1024;
    std::atomic<uint64_t> pairs_[kSlots] = {};
    std::atomic<uint64_t> ends_[kSlots] = {};
};

// Ends the attempt of the characters [i, next) and [next, next + next_len) at
// the step's start, the first of which reaches `key`, when its end is certain,
// after writing text[run, i); false (nothing done) otherwise.
bool end_pair_attempt(Scan &scan, std::atomic<PairEnds *> &ends, trie_prefix_result_t key, size_t run, size_t i,
                      size_t clen, size_t next, size_t next_len);

void free_pair_ends(std::atomic<PairEnds *> &slot);

}  // namespace norvane::translit
