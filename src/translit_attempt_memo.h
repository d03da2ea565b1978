// The attempt memo: what one attempt of the general scan did (the bytes it
// wrote, how far it moved, what a revisit wrote back into the text), kept by
// the text the attempt could have read, and replayed when the same text comes
// again. Most rule-set steps have keys and contexts a few characters long, so
// an attempt depends only on a short window around it; names repeat their
// syllables, so the same windows come back over and over.
//
// Invariant: a replayed attempt leaves the scan (output, position, floor,
// text, revisit count) exactly as the general scan would have. It holds because
// a step is taken only when no key of it has a repeat (so every walk is bounded
// by the longest key and context, measured once from the trie), the window
// covers those bounds together with where the text and the floor begin and
// end, the revisit budget is far, and the window is well formed (no character
// in it is dropped with a warning).
// The differential tests run the scan with the memo on and off
// (translit_accelerators.h switches it). Internal to the library.
#pragma once

#include <cstddef>
#include <cstdint>

#include "translit_scan.h"

namespace norvane::translit {

struct StartTable;

// What the memo knows of one rule-set step: whether its attempts are bounded,
// and by how many characters before and after their start.
struct AttemptMemoInfo {
    uint64_t id;      // never reused: memo entries of a freed step can never match
    bool eligible;
    uint32_t behind;  // characters a before-context may read
    uint32_t ahead;   // characters an attempt may read from its start
};

// Follows one scan_ruleset call: replays known attempts and records new ones.
// Inactive (every call returns at once) when the memo is switched off or the
// step is not eligible.
class AttemptRecorder {
public:
    AttemptRecorder(Scan &scan, StartTable *starts);

    // At the start of an attempt (the scan at its start state): replays it when
    // known and returns true; otherwise remembers where it begins.
    bool replay(Scan &scan);
    // After the attempt begun at the last replay() that returned false: keeps
    // what it did. Call at the next start of an attempt and at the end.
    void finish(Scan &scan);

private:
    static constexpr size_t kWindow = 48;
    const AttemptMemoInfo *info_ = nullptr;
    bool pending_ = false;
    // The pending attempt: where it began and the scan's state then.
    const char *text_ = nullptr;
    size_t len_ = 0;
    size_t idx_ = 0;
    size_t floor_ = 0;
    size_t out_n_ = 0;
    size_t revisits_ = 0;
    size_t window_end_ = 0;
    uint64_t hash_ = 0;
    uint8_t left_ = 0;
    uint8_t flags_ = 0;
    uint8_t key_len_ = 0;
    char key_[kWindow];
};

}  // namespace norvane::translit
