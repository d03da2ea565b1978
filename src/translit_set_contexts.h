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

struct SetContextOutcome {
    enum Kind : uint8_t {
        kUnsettled,  // left to the scan
        kNoRule,     // no context rule matches: the key's own outcome holds
        kRule        // the context rule below is the attempt's
    };
    Kind kind = kUnsettled;
    // The rule's replacement, and whether it hands the key's character back as
    // revisit text (otherwise it has none).
    bool revisit_key = false;
    const char *text = nullptr;
    size_t len = 0;
};

// The outcome of the context rules waiting at the one-character key `key` of
// the character at [i, next) (code point cp, U+0800-U+FFFF) when its attempt
// ends with it: the next character, at [next, next + next_len) unless the
// text ends at next, must be well-formed.
SetContextOutcome settle_set_contexts(const Scan &scan, std::atomic<SetContexts *> &kept, trie_prefix_result_t key,
                                      size_t i, int32_t cp, size_t next, size_t next_len);

void free_set_contexts(std::atomic<SetContexts *> &slot);

}  // namespace norvane::translit
