// Idle rule-set steps: a step none of whose keys can begin at any character
// of the text copies the text unchanged, so the text need not be scanned or
// copied at all. Filters' protect and restore steps are mostly so: their keys
// begin only with the characters they protect or with the escape character.
//
// Invariant: leaves_text_alone is true only where scan_ruleset would give the
// text back unchanged: the text is well formed (no character dropped, no
// error), and no character of it is the first of any key of the step, which
// holds only for steps whose keys all begin with a literal character. The
// differential tests run the engine with the check on and off
// (translit_accelerators.h switches it). Internal to the library.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "transliterate.h"

namespace norvane::translit {

struct StartTable;

// The characters with which keys of one step begin.
struct KeyStarts {
    bool usable = false;         // false: some key begins otherwise (a set, a context, an empty element)
    uint8_t long_leads = 0;      // lead bytes F0-F4 that begin a key: their characters are not judged
    uint64_t bmp[0x10000 / 64] = {};
    // The first checks of a step are counted: a step they seldom skip is not
    // checked again (the check would only cost). Counting stops at kJudged, so
    // busy threads do not keep writing these lines.
    static constexpr uint32_t kJudged = 1024;
    std::atomic<uint32_t> checked{0};
    std::atomic<uint32_t> skipped{0};
};

void release_key_starts(KeyStarts *starts);

// Whether the step of `starts` would give back this text unchanged.
bool leaves_text_alone(trie_t *trie, StartTable &starts, const char *text, size_t len);

}  // namespace norvane::translit
