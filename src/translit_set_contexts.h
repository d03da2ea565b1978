// One-character keys of three-byte characters whose context rules are all
// before-contexts of set elements (Han-Spacedhan's spacing: a space between
// an ideograph and the letter after it, the sets tested by code point) are
// settled at the step's start from a kept plan of the key's contexts: for each
// place of the walk back, its set elements in the order the walk tries them
// and where each leads. Thousands of ideographs each have such a key, too
// many for the neighbour verdicts. The plan is judged once per code point from
// the trie alone, and only where the walk would meet nothing but those set
// elements (no literal, repeat, empty element, after-context or text edge).
// Switched by set_contexts (translit_accelerators.h); works with the start
// tables, and the differential tests compare it with the general scan.
// Internal.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "translit_scan.h"

namespace norvane::translit {

class SetContexts;

// Ends the attempt of the one-character key `key` of the character at
// [i, next) (code point cp, U+0800-U+FFFF) when the context rules waiting
// there are settled by the kept plan, writing text[run, next) as the full
// scan would, with what the key gives without a context rule: its own
// character (`self`) or `own` (own_len bytes; `wide`: 8 bytes may be read from
// it). The characters after it whose plans are kept follow in the same way.
// Gives where the scan goes on, or 0 (nothing done). The next character, at
// [next, next + next_len) unless the text ends at next, must be well-formed.
size_t settle_set_contexts(Scan &scan, std::atomic<SetContexts *> &kept, trie_prefix_result_t key, size_t run,
                           size_t i, size_t next, size_t next_len, int32_t cp, bool self, const char *own,
                           size_t own_len, bool wide);

void free_set_contexts(std::atomic<SetContexts *> &slot);

}  // namespace norvane::translit
