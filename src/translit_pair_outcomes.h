// Two-character attempts at a step's start whose whole outcome is kept: the
// pair's key is complete, nothing but its end and longer keys of literal
// characters follow it (the third character must then not continue it:
// consonant + virama before another consonant), and its rule writes
// a plain replacement and hands the second character back as revisit text,
// after a short prefix or not (an after-context read as a group, InterIndic's
// "$ka } $x → k", whose "r" comes back too for the rules that read it), or
// nothing. The kept outcome is written as end_attempt writes it, without the
// states, the context probes and the group expansion. Switched by pair_outcomes
// (translit_accelerators.h); the differential tests compare it with the
// general scan. Internal.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "translit_scan.h"

namespace norvane::translit {

class PairOutcomes;

// Ends the attempt of the characters [i, next) and [next, next + next_len)
// (code point next_cp) at the step's start, the first of which reaches `key`,
// when its outcome is kept or can be, after writing text[run, i); false
// (nothing done) otherwise. Afterwards the scan goes on at scan.idx.
bool settle_pair_outcome(Scan &scan, std::atomic<PairOutcomes *> &kept, trie_prefix_result_t key, size_t run,
                         size_t i, size_t clen, size_t next, size_t next_len, int32_t next_cp);

void free_pair_outcomes(std::atomic<PairOutcomes *> &slot);

}  // namespace norvane::translit
