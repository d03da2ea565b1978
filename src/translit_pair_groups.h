// Two-character attempts at a step's start whose rule rearranges the pair
// through its groups: the pair is a whole literal key that nothing continues
// (no longer key, set, empty element, repeat or context), and the rule writes
// its replacement with references to groups of the two characters and hands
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

// The kept rules: rows by the first character's key node, each with its
// entries by second code point, probed linearly; full, a pair is left to the
// scan.
class PairGroups {
  public:
    PairGroups() = default;
    PairGroups(const PairGroups &) = delete;
    PairGroups &operator=(const PairGroups &) = delete;
    ~PairGroups();

    // Whether this step has judged enough pairs to see it rearranges none: its
    // attempts then go straight on to the scan (a step whose first judged
    // pairs are all plain only loses the shortcut, never its output).
    bool idle() const { return idle_.load(std::memory_order_relaxed); }

    // The verdict, or 0 when it is not known (yet) to this thread.
    uint64_t verdict(const Scan &scan, trie_prefix_result_t key, size_t i, size_t clen, size_t next,
                     size_t next_len, int32_t cp);

  private:
    static constexpr uint32_t kIdleAfter = 64;
    // Every verdict is a pure function of the table: racing writers agree.
    struct Entry {
        std::atomic<uint32_t> code{0};  // the second code point + 1; 0: free
        std::atomic<uint64_t> value{0};
    };
    struct Row {
        static constexpr size_t kEntries = 64;
        uint32_t node = 0;
        Entry entries[kEntries];
    };
    uint64_t find(const Scan &scan, trie_prefix_result_t key, size_t i, size_t clen, size_t next,
                  size_t next_len, int32_t cp);
    Row *row_of(uint32_t node);

    static constexpr size_t kRows = 64;
    static constexpr size_t kProbes = 8;
    std::atomic<Row *> rows_[kRows] = {};
    std::atomic<bool> any_kept_{false};
    std::atomic<bool> idle_{false};
    std::atomic<uint32_t> plain_{0};  // attempts met that are not kept, while none is
};

// Ends the attempt of the characters [i, next) and [next, next + next_len)
// (code point next_cp) at the step's start, the first of which reaches `key`,
// when its rule is such a rearrangement, after writing text[run, i); false
// (nothing done) otherwise. The text does not move; the scan goes on at
// scan.idx, right after the pair.
bool settle_pair_groups(Scan &scan, std::atomic<PairGroups *> &kept, trie_prefix_result_t key, size_t run,
                        size_t i, size_t clen, size_t next, size_t next_len, int32_t next_cp);

void free_pair_groups(std::atomic<PairGroups *> &slot);

}  // namespace norvane::translit
