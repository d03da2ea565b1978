// Finding the characters a step's keys end with: a walk over the trie under
// the step's start, byte by byte, character by character, that stops at each
// key's end (its NUL) and at each context marker (what follows is context,
// not key). Anything else at a character's boundary (a set, an empty element,
// a repeat, a set element, a text edge, a byte no character begins with)
// gives the step no key ends, and so does a walk past its budget.
#include "translit_key_ends.h"

#include <new>
#include <vector>

namespace norvane::translit {

char no_key_ends_mark;

namespace {

constexpr size_t kProbeBudget = size_t{1} << 21;

struct Walk {
    trie_t *trie;
    KeyEnds *ends;
    size_t probes = 0;
    size_t count = 0;
    std::vector<uint32_t> seen;

    // The key ends at p after its last character `last` (0: none yet).
    bool end_here(uint32_t last) {
        if (last == 0 || last >= 0x10000) return false;
        if ((seen.size() < KeyEnds::kMaxEnds + 1)) {
            bool known = false;
            for (uint32_t c : seen) known = known || c == last;
            if (!known) seen.push_back(last);
        }
        return seen.size() <= KeyEnds::kMaxEnds;
    }

    // From p at a character's boundary, after the key's characters so far.
    bool boundary(trie_prefix_result_t p, uint32_t last, int depth) {
        if (depth > 64) return false;
        for (unsigned b = 0; b < 256; b++) {
            if (++probes > kProbeBudget) return false;
            const char c = static_cast<char>(b);
            const trie_prefix_result_t q = step(trie, p, &c, 1);
            if (!found(q)) continue;
            if (b == 0 || c == KEY_BEFORE_CONTEXT[0] || c == KEY_AFTER_CONTEXT[0]) {
                if (!end_here(last)) return false;
                continue;
            }
            if (b >= 0x01 && b < 0x80) {
                if (c == KEY_SET_OPEN[0] || c == KEY_SET_CLOSE[0] || c == KEY_EMPTY_MARK[0] ||
                    c == KEY_REPEAT_MARK[0]) {
                    return false;
                }
                if (!boundary(q, b, depth + 1)) return false;
                continue;
            }
            if (b < 0xC2 || b > 0xEF) return false;  // markers, four-byte characters, no character
            if (!inside(q, b & (b >= 0xE0 ? 0x0Fu : 0x1Fu), b >= 0xE0 ? 2 : 1, depth)) return false;
        }
        return true;
    }

    // Inside a character: `more` continuation bytes to come after cp so far.
    bool inside(trie_prefix_result_t p, uint32_t cp, int more, int depth) {
        for (unsigned b = 0x80; b < 0xC0; b++) {
            if (++probes > kProbeBudget) return false;
            const char c = static_cast<char>(b);
            const trie_prefix_result_t q = step(trie, p, &c, 1);
            if (!found(q)) continue;
            const uint32_t next = (cp << 6) | (b & 0x3Fu);
            if (more > 1) {
                if (!inside(q, next, more - 1, depth)) return false;
            } else {
                if (next < 0x80 || (next >= 0xD800 && next < 0xE000)) return false;
                if (!boundary(q, next, depth + 1)) return false;
            }
        }
        return true;
    }
};

}  // namespace

KeyEnds *judge_key_ends(std::atomic<KeyEnds *> &slot, trie_t *trie, trie_prefix_result_t start) {
    KeyEnds *judged = no_key_ends();
    if (auto *ends = new (std::nothrow) KeyEnds) {
        Walk walk{trie, ends, 0, 0, {}};
        if (walk.boundary(start, 0, 0) && !walk.seen.empty()) {
            for (uint32_t c : walk.seen) ends->add(c);
            judged = ends;
        } else {
            delete ends;
        }
    }
    KeyEnds *expected = nullptr;
    if (!slot.compare_exchange_strong(expected, judged, std::memory_order_acq_rel)) {
        if (judged != no_key_ends()) delete judged;  // another thread judged first, the same way
        judged = expected;
    }
    return judged != no_key_ends() ? judged : nullptr;
}

void free_key_ends(std::atomic<KeyEnds *> &slot) {
    KeyEnds *k = slot.exchange(nullptr, std::memory_order_acq_rel);
    if (k != no_key_ends()) delete k;
}

}  // namespace norvane::translit
