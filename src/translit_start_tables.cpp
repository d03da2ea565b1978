// The start tables: what a rule-set step does with the characters at its
// start, worked out once per character and kept, with the verdicts of the
// characters beside a one-character key and the quick context tests.
//
// Invariant: running scan_from_start, then the general scan (scan_ruleset
// without start tables) from where it stopped, gives exactly the output of the
// general scan alone; contexts_fail_at_once says true only where every context
// walk would find no match; copies_unchanged says true only where the general
// scan of the step gives the text back as it is. Every entry is a pure
// function of the table (a kept replacement is the first one found, and a
// verdict names it only when equal), so it holds for any order of filling. The differential tests check it against the
// general scan with the layer switched off (translit_accelerators.h).
#include "translit_start_tables.h"

#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>

#include "translit_accelerators.h"
#include "translit_context.h"
#include "translit_copy_map.h"
#include "translit_key_ends.h"
#include "translit_pair_groups.h"
#include "translit_pair_outcomes.h"
#include "translit_pair_starts.h"
#include "translit_set_contexts.h"
#include "translit_table.h"
#include "word_break_starts.h"

namespace norvane::translit {

bool contexts_fail_at_once(trie_t *trie, const char *text, size_t floor, size_t len, trie_prefix_result_t key,
                           size_t start, size_t end, bool in_set) {
    const auto *s = reinterpret_cast<const unsigned char *>(text);
    trie_prefix_result_t b = step_structure(trie, key, KEY_BEFORE_CONTEXT);
    if (found(b) && start > floor) {
        int32_t cp = 0;
        size_t p = char_before(s, floor, start, len, cp);
        if (p == kNoChar) return false;
        if (next_context_char(trie, text + p, start - p, b, in_set).type != NO_CHAR_RESULT) return false;
    } else if (found(b) && start == 0 && floor == 0 && found(step_structure(trie, b, KEY_TEXT_START))) {
        return false;
    }
    trie_prefix_result_t afters[2] = {found(b) ? step_structure(trie, b, KEY_AFTER_CONTEXT) : kNowhere,
                                      step_structure(trie, key, KEY_AFTER_CONTEXT)};
    size_t next_len = 0;
    for (trie_prefix_result_t a : afters) {
        if (!found(a) || end >= len) continue;
        int32_t cp = 0;
        if (next_len == 0) next_len = utf8_well_formed(s, end, len, cp);
        if (next_len == 0) return false;
        if (next_context_char(trie, text + end, next_len, a, in_set).type != NO_CHAR_RESULT) return false;
    }
    if (end >= len)
        for (trie_prefix_result_t a : afters)
            if (found(a) && found(step_structure(trie, a, KEY_TEXT_END))) return false;
    return true;
}

namespace {

// Most characters of a text either begin no key of a step (copied unchanged) or
// begin a one-character key that nothing can continue (replaced without looking
// further). Which of the two, or neither, depends only on the step's start
// position and the character, so it is worked out once per character and kept.
// The entries are filled lazily by whichever call meets the character first; a
// value is a pure function of the table, so racing writers store the same value.
// An emit entry holds, above the low four bits, the node of the rule's key
// end (28 bits), then the replacement's offset in the replacement string block
// (24 bits) and its length (8 bits). kStartIfNext marks a rule whose key may go
// on: it is replaced only when the next character does not continue it;
// kStartContext one beside which context rules wait: it is replaced only when
// none of their contexts is there. A character whose one-character key has no
// rule of its own, only longer keys or context rules, is copied on the same
// terms: its entry holds the key's node itself and the offset kSelfOffset.
enum : uint64_t {
    kStartUnknown = 0,
    kStartCopy = 1,
    kStartGeneral = 2,
    kStartEmit = 3,
    kStartIfNext = 4,
    kStartContext = 8
};
constexpr uint32_t kStartNodeLimit = 1u << 28;

inline uint32_t emit_node(uint64_t v) { return static_cast<uint32_t>(v >> 4) & (kStartNodeLimit - 1); }
inline size_t emit_offset(uint64_t v) { return static_cast<size_t>(v >> 32) & ((size_t{1} << 24) - 1); }
inline size_t emit_length(uint64_t v) { return static_cast<size_t>(v >> 56); }
constexpr uint64_t kSelfOffset = (uint64_t{1} << 24) - 1;
inline bool emits_self(uint64_t v) { return emit_offset(v) == kSelfOffset; }

}  // namespace

// What the characters beside a one-character key decide when the key may go
// on or context rules wait beside it: whether the next character continues the
// key (and whether the two then make a whole rule nothing continues, written at
// once) or fits the first element of an after-context, whether the one before
// fits a before-context's, and whether it completes one, so that its rule is
// written at once. Each depends only on that character, so it is kept by code
// point below U+0800, filled lazily like the start entries.
struct Neighbours {
    int32_t cp;
    trie_prefix_result_t key;
    trie_prefix_result_t before;        // the before-context, if any
    trie_prefix_result_t after_before;  // the after-context following it
    trie_prefix_result_t after;         // an after-context alone
    bool at_text_start;                 // the before-context may begin at the text's start
    bool at_text_end;                   // an after-context may end at the text's end
    // Four bits per code point: known, continues the key, fits an after-context,
    // makes a two-character rule kept in `pairs`.
    std::atomic<uint64_t> next_bits[0x800 / 16] = {};
    // Four bits per code point: known, fits the before-context, completes it
    // with the kept replacement.
    std::atomic<uint64_t> prev_bits[0x800 / 16] = {};
    // The replacement of the first context rule a previous character was found
    // to complete (packed as in an emit entry, with bit 0 set), or 0: a
    // character completing another rule's context is left to the full scan, so
    // any order of filling gives true verdicts.
    std::atomic<uint64_t> kept_before{0};
    // Two-character rules by their second character: its code point + 1 in the
    // low 12 bits, the replacement above as in an emit entry; 0 is free. Full,
    // further pairs are left to the full scan.
    static constexpr size_t kPairs = 8;
    std::atomic<uint64_t> pairs[kPairs] = {};

    static constexpr uint64_t kKnown = 1, kGoesOn = 2, kFitsAfter = 4, kPairRule = 8;
    static constexpr uint64_t kPrevFits = 2, kPrevSettles = 4;

    Neighbours(int32_t c, trie_t *trie, trie_prefix_result_t k);

    // The bits of the next character `bytes` (code point cp < U+0800).
    [[gnu::always_inline]] uint64_t next_of(const transliteration_table_t *table, int32_t cp, const char *bytes,
                                            size_t len) {
        std::atomic<uint64_t> &w = next_bits[cp >> 4];
        const unsigned shift = (cp & 15) * 4;
        uint64_t v = (w.load(std::memory_order_relaxed) >> shift) & 15;
        if (v != 0) return v;
        v = judge_next(table, cp, bytes, len);
        w.fetch_or(v << shift, std::memory_order_relaxed);
        return v;
    }
    uint64_t judge_next(const transliteration_table_t *table, int32_t cp, const char *bytes, size_t len);
    // The kept two-character rule ending with code point cp, or 0.
    uint64_t pair_rule(int32_t cp) const {
        for (const auto &p : pairs) {
            const uint64_t e = p.load(std::memory_order_relaxed);
            if ((e & 0xFFF) == static_cast<uint64_t>(cp) + 1) return e;
            if (e == 0) break;
        }
        return 0;
    }
    bool fits_after(trie_t *trie, const char *bytes, size_t len) const {
        for (trie_prefix_result_t a : {after_before, after}) {
            if (found(a) && next_context_char(trie, bytes, len, a, false).type != NO_CHAR_RESULT) return true;
        }
        return false;
    }
    // The bits of the character `bytes` before the key (code point cp < U+0800).
    [[gnu::always_inline]] uint64_t prev_of(const transliteration_table_t *table, int32_t cp, const char *bytes,
                                            size_t len) {
        std::atomic<uint64_t> &w = prev_bits[cp >> 4];
        const unsigned shift = (cp & 15) * 4;
        uint64_t v = (w.load(std::memory_order_relaxed) >> shift) & 15;
        if (v == 0) {
            v = kKnown | judge_prev(table, bytes, len);
            w.fetch_or(v << shift, std::memory_order_relaxed);
        }
        return v;
    }
    uint64_t judge_prev(const transliteration_table_t *table, const char *bytes, size_t len);
};

Neighbours::Neighbours(int32_t c, trie_t *trie, trie_prefix_result_t k) : cp(c), key(k) {
    before = step_structure(trie, k, KEY_BEFORE_CONTEXT);
    after_before = found(before) ? step_structure(trie, before, KEY_AFTER_CONTEXT) : kNowhere;
    after = step_structure(trie, k, KEY_AFTER_CONTEXT);
    at_text_start = found(before) && found(step_structure(trie, before, KEY_TEXT_START));
    at_text_end = (found(after_before) && found(step_structure(trie, after_before, KEY_TEXT_END))) ||
                  (found(after) && found(step_structure(trie, after, KEY_TEXT_END)));
}

StartTable::~StartTable() {
    for (auto &n : neighbours) delete n.load(std::memory_order_relaxed);
    free_copy_map(copy_map);
    free_pair_ends(pair_ends);
    free_word_starts(word_starts);
    free_pair_outcomes(pair_outcomes);
    free_key_ends(key_ends);
    free_set_contexts(set_contexts);
    free_pair_groups(pair_groups);
    for (auto &f : fused) delete_fused_check(f.load(std::memory_order_relaxed));
}

inline Neighbours *StartTable::kept_neighbours(int32_t cp) const {
    Neighbours *n = neighbours[static_cast<size_t>(cp) % kNeighbourSlots].load(std::memory_order_acquire);
    return n != nullptr && n->cp == cp ? n : nullptr;
}

Neighbours *StartTable::neighbours_of(trie_t *trie, int32_t cp, trie_prefix_result_t key) {
    for (size_t k = 0; k < kNeighbourSlots; k++) {
        std::atomic<Neighbours *> &slot = neighbours[(static_cast<size_t>(cp) + k) % kNeighbourSlots];
        Neighbours *n = slot.load(std::memory_order_acquire);
        if (n == nullptr) {
            auto *fresh = new (std::nothrow) Neighbours(cp, trie, key);
            if (fresh == nullptr) return nullptr;
            if (slot.compare_exchange_strong(n, fresh, std::memory_order_acq_rel)) return fresh;
            delete fresh;  // another thread filled the slot first: n is its entry
        }
        if (n->cp == cp) return n;
    }
    return nullptr;
}

namespace {

// Whether p continues with nothing but the NUL byte that ends a key.
bool only_key_end_follows(trie_t *trie, trie_prefix_result_t p) {
    for (unsigned b = 1; b < 256; b++) {
        char c = static_cast<char>(b);
        if (found(step(trie, p, &c, 1))) return false;
    }
    return true;
}

// The replacement of the rule ending at `node` packed for an emit entry, or 0
// when writing it is not all the scan would do (groups to fill in, a revisit
// text) or it does not fit.
uint64_t plain_replacement_bits(const transliteration_table_t *table, uint32_t node) {
    transliteration_replacement_t *r = get_replacement(table->trie, {node, 0});
    if (r == nullptr || (r->groups != nullptr && r->groups->n > 0)) return 0;
    if (r->revisit_index != 0) {
        const char *revisit = table_string(table->revisit_strings, r->revisit_index);
        if (revisit != nullptr && revisit[0] != '\0') return 0;
    }
    const char *repl = table_string(table->replacement_strings, r->string_index);
    if (repl == nullptr) return 0;  // written as "" by the scan; not worth a case
    size_t offset = static_cast<size_t>(repl - table->replacement_strings->str->a);
    size_t len = strlen(repl);
    if (offset >= kSelfOffset || len >= 256) return 0;
    return (static_cast<uint64_t>(len) << 56) | (static_cast<uint64_t>(offset) << 32) |
           (static_cast<uint64_t>(node) << 4);
}

// The entry of a character whose one-character key (at `key`) has no rule:
// when nothing continues the key and no context rule beside it matches, the
// full scan copies the character, unless a set at the start takes it instead.
// What may follow a one-character key that goes on: kStartGeneral when a set or
// an empty element (the full scan must judge the next character), else
// kStartContext when context rules wait beside it, else 0.
uint64_t key_follow_flags(trie_t *trie, trie_prefix_result_t key) {
    if (found(step_byte(trie, key, KEY_SET_OPEN)) || found(step_byte(trie, key, KEY_EMPTY_MARK))) {
        return kStartGeneral;
    }
    if (found(step_byte(trie, key, KEY_BEFORE_CONTEXT)) || found(step_byte(trie, key, KEY_AFTER_CONTEXT))) {
        return kStartContext;
    }
    return 0;
}

uint64_t classify_start_self(trie_t *trie, trie_prefix_result_t start, trie_prefix_result_t key, const char *bytes,
                             size_t len) {
    if (key.tail_pos != 0 || key.node_id >= kStartNodeLimit) return kStartGeneral;
    const uint64_t follows = key_follow_flags(trie, key);
    if (follows == kStartGeneral) return kStartGeneral;
    if (next_char(trie, bytes, len, start, false, true).type != NO_CHAR_RESULT) return kStartGeneral;
    return kStartEmit | kStartIfNext | follows | (kSelfOffset << 32) | (static_cast<uint64_t>(key.node_id) << 4);
}

uint64_t classify_start_char(const transliteration_table_t *table, trie_prefix_result_t start, const char *bytes,
                             size_t len) {
    trie_t *trie = table->trie;
    char_set_result_t cr = next_char(trie, bytes, len, start, false, false);
    if (cr.type == NO_CHAR_RESULT) return kStartCopy;
    if (cr.type != SINGLE_CHAR_ONLY) return kStartGeneral;
    trie_prefix_result_t end = step(trie, cr.result, kNul, 1);
    if (!found(end)) return classify_start_self(trie, start, cr.result, bytes, len);
    if (end.node_id >= kStartNodeLimit) return kStartGeneral;
    uint64_t repl = plain_replacement_bits(table, end.node_id);
    if (repl == 0) return kStartGeneral;
    if (only_key_end_follows(trie, cr.result)) return kStartEmit | repl;
    // Longer keys go on from here. When none of them is a set or an empty
    // element, a next character that is not a literal continuation ends the
    // attempt with this rule, unless a context rule here matches. The key's node
    // is the parent of its end.
    if (cr.result.tail_pos != 0 || end.node_id >= trie->nodes->n ||
        trie->nodes->a[end.node_id].check != static_cast<int32_t>(cr.result.node_id)) {
        return kStartGeneral;
    }
    const uint64_t follows = key_follow_flags(trie, cr.result);
    if (follows == kStartGeneral) return kStartGeneral;
    return kStartEmit | kStartIfNext | follows | repl;
}

// Whether no key of the step can begin with a character whose first byte is b.
uint64_t classify_start_lead(trie_t *trie, trie_prefix_result_t start, unsigned char b) {
    char c = static_cast<char>(b);
    if (found(step(trie, start, &c, 1))) return kStartGeneral;
    trie_prefix_result_t o = step_byte(trie, start, KEY_SET_OPEN);
    if (found(o)) {
        if (found(step(trie, o, &c, 1)) || found(step_byte(trie, o, KEY_EMPTY_MARK))) return kStartGeneral;
        return kStartCopy;
    }
    return found(step_byte(trie, start, KEY_EMPTY_MARK)) ? kStartGeneral : kStartCopy;
}

// The replacement of the context rule ending at `end` packed as in an emit
// entry (bit 0 set), or 0 when end_attempt would do more than write it.
uint64_t context_replacement_bits(const transliteration_table_t *table, trie_prefix_result_t end) {
    transliteration_replacement_t *r = replacement_at(table, end);
    if (r == nullptr || (r->groups != nullptr && r->groups->n > 0)) return 0;
    if (r->revisit_index != 0) {
        const char *revisit = table_string(table->revisit_strings, r->revisit_index);
        if (revisit != nullptr && revisit[0] != '\0') return 0;
    }
    const char *repl = table_string(table->replacement_strings, r->string_index);
    if (repl == nullptr) return 0;
    size_t offset = static_cast<size_t>(repl - table->replacement_strings->str->a);
    size_t len = strlen(repl);
    if (offset >= kSelfOffset || len >= 256) return 0;
    return (static_cast<uint64_t>(len) << 56) | (static_cast<uint64_t>(offset) << 32) | 1;
}

std::mutex scan_caches_mutex;

// The start entry of the well-formed character at s[i] (clen bytes, code point cp).
[[gnu::always_inline]] inline uint64_t start_entry(const transliteration_table_t *table, StartTable &starts,
                                                   const unsigned char *s, size_t i, size_t clen, int32_t cp) {
    const char *bytes = reinterpret_cast<const char *>(s) + i;
    uint64_t v = kStartUnknown;
    if (cp < 0x800) {
        std::atomic<uint64_t> &e = starts.small[cp];
        v = e.load(std::memory_order_relaxed);
        if (v == kStartUnknown) {
            v = classify_start_char(table, starts.start, bytes, clen);
            e.store(v, std::memory_order_relaxed);
        }
    } else if (std::atomic<uint64_t> *w = clen == 3 && wide_start_tables_on() ? starts.wide.entry(cp) : nullptr) {
        v = w->load(std::memory_order_relaxed);
        if (v == kStartUnknown) {
            v = classify_start_char(table, starts.start, bytes, clen);
            w->store(v, std::memory_order_relaxed);
        }
    } else {
        std::atomic<uint64_t> &e = starts.lead[s[i] - 0xE0];
        v = e.load(std::memory_order_relaxed);
        if (v == kStartUnknown) {
            v = classify_start_lead(table->trie, starts.start, s[i]);
            e.store(v, std::memory_order_relaxed);
        }
    }
    return v;
}

// The bits of the character before a one-character key at `start` (0 when
// there is none, or it is not a well-formed character below U+0800).
uint64_t prev_bits_at(Neighbours &nb, const Scan &scan, size_t start) {
    if (!found(nb.before) || start <= scan.floor) return 0;
    int32_t cp = 0;
    size_t p = char_before(reinterpret_cast<const unsigned char *>(scan.text), scan.floor, start, scan.len, cp);
    if (p == kNoChar || cp >= 0x800) return 0;
    return nb.prev_of(scan.table, cp, scan.text + p, start - p);
}

// contexts_fail_at_once for a one-character key at [start, end), from what its
// neighbours are known to decide; next_bits and prev_bits are the characters'
// beside it when they were looked up.
bool neighbours_fail(Neighbours &nb, const Scan &scan, size_t start, size_t end, uint64_t next_bits,
                     uint64_t prev_bits) {
    const auto *s = reinterpret_cast<const unsigned char *>(scan.text);
    const size_t len = scan.len;
    if (found(nb.before) && start > scan.floor) {
        if (prev_bits == 0) {
            int32_t cp = 0;
            size_t p = char_before(s, scan.floor, start, len, cp);
            if (p == kNoChar) return false;
            const char *bytes = scan.text + p;
            if (cp < 0x800) {
                prev_bits = nb.prev_of(scan.table, cp, bytes, start - p);
            } else if (next_context_char(scan.trie, bytes, start - p, nb.before, false).type != NO_CHAR_RESULT) {
                return false;
            }
        }
        if ((prev_bits & Neighbours::kPrevFits) != 0) return false;
    } else if (found(nb.before) && start == 0 && scan.floor == 0 && nb.at_text_start) {
        return false;
    }
    if (end < len && (found(nb.after_before) || found(nb.after))) {
        if (next_bits == 0) {
            int32_t cp = 0;
            size_t next_len = utf8_well_formed(s, end, len, cp);
            if (next_len == 0) return false;
            if (cp < 0x800) {
                next_bits = nb.next_of(scan.table, cp, scan.text + end, next_len);
            } else if (nb.fits_after(scan.trie, scan.text + end, next_len)) {
                return false;
            }
        }
        if ((next_bits & Neighbours::kFitsAfter) != 0) return false;
    } else if (end >= len && nb.at_text_end) {
        return false;
    }
    return true;
}

}  // namespace

// A next character that continues the key makes a rule of two characters the
// full scan writes when its key is complete, goes on with nothing (so no
// longer key, set, context or repeat mark can take over) and has a plain
// replacement: a context rule of the first character alone is shorter and
// loses to it.
uint64_t Neighbours::judge_next(const transliteration_table_t *table, int32_t cp, const char *bytes, size_t len) {
    trie_t *trie = table->trie;
    uint64_t v = kKnown | (fits_after(trie, bytes, len) ? kFitsAfter : 0);
    const trie_prefix_result_t p = step(trie, key, bytes, len);
    if (!found(p)) return v;
    v |= kGoesOn;
    if (!only_key_end_follows(trie, p)) return v;
    const trie_prefix_result_t end = step(trie, p, kNul, 1);
    const uint64_t repl = found(end) ? context_replacement_bits(table, end) : 0;
    if (repl == 0) return v;
    const uint64_t entry = (repl & ~uint64_t{0xFFFFFFFF}) | (static_cast<uint64_t>(cp) + 1);
    for (auto &slot : pairs) {
        uint64_t e = 0;
        if (slot.compare_exchange_strong(e, entry, std::memory_order_relaxed) || e == entry) return v | kPairRule;
        if ((e & 0xFFF) == static_cast<uint64_t>(cp) + 1) return v;
    }
    return v;
}

// The context walks return the first context they complete, the before-context
// first: one that this character completes is the attempt's rule, whatever
// follows, and the full scan writes its replacement and goes on after the key.
uint64_t Neighbours::judge_prev(const transliteration_table_t *table, const char *bytes, size_t len) {
    trie_t *trie = table->trie;
    char_set_result_t cr = next_context_char(trie, bytes, len, before, false);
    if (cr.type == NO_CHAR_RESULT) return 0;
    trie_prefix_result_t end = step_structure(trie, cr.result, kNul);
    uint64_t repl = found(end) ? context_replacement_bits(table, end) : 0;
    if (repl == 0) return kPrevFits;
    uint64_t kept = 0;
    if (!kept_before.compare_exchange_strong(kept, repl, std::memory_order_relaxed) && kept != repl) return kPrevFits;
    return kPrevFits | kPrevSettles;
}

CachesPointer scan_caches;

ScanCaches *renew_scan_caches(const TableFingerprint &fp) {
    std::lock_guard<std::mutex> lock(scan_caches_mutex);
    ScanCaches *c = scan_caches.load(std::memory_order_acquire);
    if (c != nullptr && c->fingerprint == fp) return c;
    auto *fresh = new (std::nothrow) ScanCaches;
    if (fresh == nullptr) return nullptr;
    fresh->fingerprint = fp;
    fresh->num_steps = fp.num_steps;
    fresh->slots.reset(new (std::nothrow) ScanCaches::Slot[fp.num_steps + 1]());
    if (fresh->slots == nullptr) {
        delete fresh;
        return nullptr;
    }
    // The table changed between calls (no call runs during a change), yet a call
    // that began earlier may still hold the old caches: they are freed with the table.
    fresh->retired = c;
    scan_caches.store(fresh, std::memory_order_release);
    return fresh;
}

void release_scan_caches(const transliteration_table_t *table) {
    std::lock_guard<std::mutex> lock(scan_caches_mutex);
    ScanCaches *c = scan_caches.load(std::memory_order_acquire);
    if (c == nullptr || c->fingerprint.table != table) return;
    scan_caches.store(nullptr, std::memory_order_release);
    while (c != nullptr) {
        ScanCaches *next = c->retired;
        delete c;
        c = next;
    }
}

void scan_from_start(Scan &scan, StartTable &starts) {
    const char *strings = scan.table->replacement_strings->str->a;
    const size_t strings_len = scan.table->replacement_strings->str->n;
    trie_t *trie = scan.trie;
    bool again = true;
    while (again) {
        again = false;
        // A revisit may have moved the text: everything is read afresh.
        const auto *s = reinterpret_cast<const unsigned char *>(scan.text);
        const size_t len = scan.len;
        size_t i = scan.idx;
        size_t run = i;
        int32_t cp = 0;
        size_t clen = i < len ? utf8_well_formed(s, i, len, cp) : 0;
        // Writes the copied run and a packed replacement, and goes on at `to`
        // (its character to_cp of to_len bytes).
        auto emit_to = [&](uint64_t packed, size_t to, int32_t to_cp, size_t to_len) {
            if (i > run) scan.out->append(scan.text + run, i - run);
            scan.out->append_piece(strings + emit_offset(packed), emit_length(packed),
                                   emit_offset(packed) + 8 <= strings_len);
            i = to;
            run = i;
            cp = to_cp;
            clen = to_len;
        };
        while (clen > 0) {
            uint64_t v = kStartUnknown;
            if (cp < 0x800) {
                std::atomic<uint64_t> &e = starts.small[cp];
                v = e.load(std::memory_order_relaxed);
                if (v == kStartUnknown) {
                    v = classify_start_char(scan.table, starts.start, scan.text + i, clen);
                    e.store(v, std::memory_order_relaxed);
                }
            } else {
                v = start_entry(scan.table, starts, s, i, clen, cp);
            }
            size_t next = i + clen;
            int32_t next_cp = 0;
            size_t next_len = next < len ? utf8_well_formed(s, next, len, next_cp) : 0;
            if (v == kStartCopy) {
                i = next;
                cp = next_cp;
                clen = next_len;
                continue;
            }
            if ((v & 3u) != kStartEmit) break;
            if ((v & kStartIfNext) != 0) {
                // The text must end here or go on with a character the key does not take.
                const bool self = emits_self(v);
                // The kept neighbours hold the key: no read of the trie's cells then.
                Neighbours *nb = starts.kept_neighbours(cp);
                trie_prefix_result_t key = kNowhere;
                if (nb != nullptr) {
                    key = nb->key;
                } else {
                    key = {self ? emit_node(v) : static_cast<uint32_t>(trie->nodes->a[emit_node(v)].check), 0};
                    // Wide keys are too many for the neighbours: their set-element
                    // contexts may be settled from a kept plan.
                    if (cp >= 0x800 && (v & kStartContext) != 0 && set_contexts_on() && (next >= len || next_len != 0)) {
                        const size_t to = settle_set_contexts(scan, starts.set_contexts, key, run, i, next, next_len,
                                                              cp, self, self ? nullptr : strings + emit_offset(v),
                                                              emit_length(v), emit_offset(v) + 8 <= strings_len);
                        if (to != 0) {
                            i = to;
                            run = i;
                            clen = i < len ? utf8_well_formed(s, i, len, cp) : 0;
                            continue;
                        }
                    }
                    nb = starts.neighbours_of(trie, cp, key);
                }
                uint64_t next_bits = 0;
                if (next < len) {
                    if (next_len == 0) break;
                    bool goes_on = false;
                    if (nb != nullptr && next_cp < 0x800) {
                        next_bits = nb->next_of(scan.table, next_cp, scan.text + next, next_len);
                        if ((next_bits & Neighbours::kGoesOn) != 0) {
                            // A two-character rule that nothing continues, followed by
                            // the text's end or a well-formed character: written here.
                            const uint64_t r = (next_bits & Neighbours::kPairRule) != 0 ? nb->pair_rule(next_cp) : 0;
                            const size_t after = next + next_len;
                            int32_t after_cp = 0;
                            const size_t after_len = after < len ? utf8_well_formed(s, after, len, after_cp) : 0;
                            if (r != 0 && (after >= len || after_len != 0)) {
                                emit_to(r, after, after_cp, after_len);
                                continue;
                            }
                            goes_on = true;
                        }
                    } else {
                        goes_on = found(step(trie, key, scan.text + next, next_len));
                    }
                    if (goes_on) {
                        // Rearranged pairs: tried where the first character has no rule
                        // of its own and the second is past U+0800 (Thai's leading
                        // vowels), so that other pairs pay two compares.
                        if (self && next_cp >= 0x800 &&
                            settle_pair_groups(scan, starts.pair_groups, key, run, i, clen, next, next_len, next_cp)) {
                            // Written from the pair's bytes: the text has not moved.
                            i = run = scan.idx;
                            clen = i < len ? utf8_well_formed(s, i, len, cp) : 0;
                            continue;
                        }
                        if (settle_pair_outcome(scan, starts.pair_outcomes, key, run, i, clen, next, next_len,
                                                next_cp)) {
                            // Written in place: the text has not moved.
                            run = scan.idx;
                            if (scan.idx == next) {
                                cp = next_cp;
                                clen = next_len;
                            } else {
                                clen = scan.idx < len ? utf8_well_formed(s, scan.idx, len, cp) : 0;
                            }
                            i = scan.idx;
                            continue;
                        }
                        if (end_pair_attempt(scan, starts.pair_ends, key, run, i, clen, next, next_len)) again = true;
                        break;
                    }
                }
                uint64_t prev_bits = 0;
                if ((v & kStartContext) != 0 && nb != nullptr) {
                    prev_bits = prev_bits_at(*nb, scan, i);
                    // The character before completes a context rule (its
                    // replacement is kept before the bit is set; 0 read from
                    // another thread's filling leaves it to the full scan).
                    const uint64_t r = (prev_bits & Neighbours::kPrevSettles) != 0
                                           ? nb->kept_before.load(std::memory_order_relaxed)
                                           : 0;
                    if (r != 0) {
                        emit_to(r, next, next_cp, next_len);
                        continue;
                    }
                }
                if ((v & kStartContext) != 0 &&
                    !(nb != nullptr ? neighbours_fail(*nb, scan, i, next, next_bits, prev_bits)
                                    : contexts_fail_at_once(trie, scan.text, scan.floor, len, key, i, next, false))) {
                    // The attempt ends with this one character and context rules
                    // wait here: end it as the full scan would, with the states
                    // the full scan would hold.
                    if (i > run) scan.out->append(scan.text + run, i - run);
                    scan.idx = i;
                    transliteration_state_t at = default_state();
                    at.result = key;
                    at.state = TRANS_STATE_PARTIAL_MATCH;
                    at.phrase_start = static_cast<ssize_t>(i);
                    at.phrase_len = clen;
                    at.char_len = clen;
                    transliteration_state_t match = default_state();
                    if (!self) {
                        match = at;
                        match.result = step(trie, key, kNul, 1);
                        match.state = TRANS_STATE_MATCH;
                    }
                    scan.context_states[0] = at;
                    scan.num_context_states = 1;
                    const transliteration_state_t base = scan.start_state;
                    end_attempt(scan, at, &base, match);
                    again = true;
                    break;
                }
            }
            if (emits_self(v)) {
                // Copied: the run goes on.
                i = next;
                cp = next_cp;
                clen = next_len;
                continue;
            }
            emit_to(v, next, next_cp, next_len);
        }
        if (again) continue;
        if (i > run) scan.out->append(scan.text + run, i - run);
        scan.idx = i;
    }
}

namespace {

// Whether every two-byte character beginning with byte b is copied by the step.
uint8_t judge_whole_lead(const transliteration_table_t *table, StartTable &starts, unsigned char b) {
    for (unsigned c = 0; c < 64; c++) {
        const unsigned char bytes[2] = {b, static_cast<unsigned char>(0x80 | c)};
        const int32_t cp = static_cast<int32_t>(((b & 0x1Fu) << 6) | c);
        if (start_entry(table, starts, bytes, 0, 2, cp) != kStartCopy) return 2;
    }
    return 1;
}

}  // namespace

bool copies_unchanged(const transliteration_table_t *table, StartTable &starts, const char *text, size_t len) {
    const auto *s = reinterpret_cast<const unsigned char *>(text);
    for (size_t i = 0; i < len;) {
        const unsigned char b = s[i];
        if (b < 0x80) {
            if (starts.small[b].load(std::memory_order_relaxed) == kStartCopy) {
                i++;
                continue;
            }
        } else if (b >= 0xC2 && b <= 0xDF && i + 1 < len && (s[i + 1] & 0xC0) == 0x80) {
            // A script block's worth of characters settled by the first byte.
            std::atomic<uint8_t> &w = starts.whole_lead[b - 0xC0];
            uint8_t whole = w.load(std::memory_order_relaxed);
            if (whole == 0) {
                whole = judge_whole_lead(table, starts, b);
                w.store(whole, std::memory_order_relaxed);
            }
            if (whole == 1) {
                i += 2;
                continue;
            }
        }
        int32_t cp = 0;
        const size_t clen = utf8_well_formed(s, i, len, cp);
        if (clen == 0 || start_entry(table, starts, s, i, clen, cp) != kStartCopy) return false;
        i += clen;
    }
    return true;
}

}  // namespace norvane::translit
