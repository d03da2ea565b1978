// Two-character attempts at a step's start whose rule rearranges the pair
// through its groups: the pair is a whole literal key that nothing continues,
// neither character has context rules waiting, and the rule writes its
// replacement with references to groups of the two characters and hands
// nothing back (thai-thailogical's swap of a leading vowel with the consonant
// after it, `($r)($nr) → $2 $1`). The full scan ends such an attempt with
// the groups expanded over the two characters; here the rule is kept by
// first character's key node and second code point and its replacement
// expanded from the two characters' bytes, without the states, the context
// probes and the restart of the start loop. Switched by pair_groups
// (translit_accelerators.h); the differential tests compare it with the
// general scan. Internal.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "translit_scan.h"

namespace norvane::translit {

class PairGroups;

// Ends the attempt of the characters [i, next) and [next, next + next_len)
// (code point next_cp) at the step's start, the first of which reaches `key`,
// when its rule is such a rearrangement, after writing text[run, i); false
// (nothing done) otherwise. The text does not move; the scan goes on at
// scan.idx, right after the pair.
bool settle_pair_groups(Scan &scan, std::atomic<PairGroups *> &kept, trie_prefix_result_t key, size_t run,
                        size_t i, size_t clen, size_t next, size_t next_len, int32_t next_cp);

void free_pair_groups(std::atomic<PairGroups *> &slot);

}  // namespace norvane::translit
