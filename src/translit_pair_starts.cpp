// The two-character attempts of translit_pair_starts.h, with the bookkeeping of
// scan_ruleset for them: both states are recorded as its record step does, and
// the attempt ends through end_attempt, as in its cases A and B.
#include "translit_pair_starts.h"

#include <new>

#include "translit_accelerators.h"
#include "translit_kept.h"

namespace norvane::translit {

namespace {

constexpr uint64_t kKnown = 2, kYes = 1;

// A verdict under a tag in a direct-mapped slot: a clash only costs the work again.
bool kept(std::atomic<uint64_t> &slot, uint64_t tag, bool &verdict) {
    const uint64_t v = slot.load(std::memory_order_relaxed);
    if ((v & ~uint64_t{3}) != tag || (v & kKnown) == 0) return false;
    verdict = (v & kYes) != 0;
    return true;
}

void keep(std::atomic<uint64_t> &slot, uint64_t tag, bool verdict) {
    slot.store(tag | kKnown | (verdict ? kYes : 0), std::memory_order_relaxed);
}

}  // namespace

bool PairEnds::ends_here(trie_t *trie, trie_prefix_result_t p) {
    const bool keeps = p.tail_pos < (size_t{1} << 22);
    const uint64_t tag = (static_cast<uint64_t>(p.node_id) << 24) | (static_cast<uint64_t>(p.tail_pos) << 2);
    std::atomic<uint64_t> &slot = ends_[(p.node_id * 2654435761u + p.tail_pos) % kSlots];
    bool ends = true;
    if (keeps && kept(slot, tag, ends)) return ends;
    for (unsigned b = 1; b < 256 && ends; b++) {
        if (b == static_cast<unsigned char>(KEY_BEFORE_CONTEXT[0]) || b == static_cast<unsigned char>(KEY_AFTER_CONTEXT[0])) {
            continue;
        }
        const char c = static_cast<char>(b);
        ends = !found(step(trie, p, &c, 1));
    }
    if (keeps) keep(slot, tag, ends);
    return ends;
}

bool PairEnds::certain(trie_t *trie, trie_prefix_result_t key, int32_t cp, const char *bytes, size_t len) {
    // Start keys of the start tables sit on nodes, never inside a tail.
    if (key.tail_pos != 0) return false;
    const uint64_t tag = (static_cast<uint64_t>(key.node_id) << 24) | (static_cast<uint64_t>(cp) << 2);
    std::atomic<uint64_t> &slot = pairs_[(key.node_id * 2654435761u + static_cast<uint32_t>(cp) * 40503u) % kSlots];
    bool verdict = false;
    if (kept(slot, tag, verdict)) return verdict;
    // The second character continues the key literally, without a repeat mark,
    // and nothing but the key's end and contexts follows.
    const trie_prefix_result_t r = step(trie, key, bytes, len);
    verdict = found(r) && !found(step_byte(trie, r, KEY_REPEAT_MARK)) && ends_here(trie, r);
    keep(slot, tag, verdict);
    return verdict;
}

bool end_pair_attempt(Scan &scan, std::atomic<PairEnds *> &ends, trie_prefix_result_t key, size_t run, size_t i,
                      size_t clen, size_t next, size_t next_len) {
    if (!pair_starts_on() || key.node_id >= (uint32_t{1} << 30)) return false;
    trie_t *trie = scan.trie;
    const auto *s = reinterpret_cast<const unsigned char *>(scan.text);
    int32_t cp2 = 0;
    if (utf8_well_formed(s, next, scan.len, cp2) != next_len) return false;
    PairEnds *e = kept_or_made(ends);
    if (e == nullptr) return false;
    if (!e->certain(trie, key, cp2, scan.text + next, next_len)) return false;
    // What follows must be a character the scan takes as it is (or the end):
    // malformed bytes and invalid code points take other paths there.
    const size_t after = next + next_len;
    int32_t cp3 = 0;
    if (after < scan.len && utf8_well_formed(s, after, scan.len, cp3) == 0) return false;
    const transliteration_state_t s1 = transition(trie, scan.text, i, clen, scan.start_state, false);
    if (s1.state != TRANS_STATE_PARTIAL_MATCH || s1.repeat || s1.in_set || s1.empty_transition) return false;
    const transliteration_state_t s2 = transition(trie, scan.text, next, next_len, s1, false);
    if (s2.state != TRANS_STATE_PARTIAL_MATCH || s2.repeat || s2.in_set || s2.empty_transition) return false;

    if (i > run) scan.out->append(scan.text + run, i - run);
    scan.idx = i;
    transliteration_state_t match = default_state();
    scan.num_context_states = 0;
    for (const transliteration_state_t *st : {&s1, &s2}) {
        record_match(trie, *st, match);
        if (found(step_byte(trie, st->result, KEY_BEFORE_CONTEXT)) ||
            found(step_byte(trie, st->result, KEY_AFTER_CONTEXT))) {
            scan.context_states[scan.num_context_states++] = *st;
        }
    }
    end_attempt(scan, s2, &s1, match);
    return true;
}

void free_pair_ends(std::atomic<PairEnds *> &slot) { delete slot.exchange(nullptr, std::memory_order_acq_rel); }

}  // namespace norvane::translit
