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
// Internal to the library.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstring>
#include <memory>

#include <utf8proc.h>

#include "string_utils.h"
#include "translit_accelerators.h"
#include "translit_scan.h"
#include "translit_start_pages.h"
#include "translit_table.h"

namespace norvane::translit {

struct Neighbours;
struct JamoGroup;
void delete_jamo_group(JamoGroup *g);
class CopyMap;
class PairEnds;
class WordStarts;
class PairOutcomes;
class IdleRun;
class KeyEnds;
void free_idle_runs(std::atomic<IdleRun *> *runs, size_t n);
class SetContexts;
class PairGroups;
class FusedSteps;
void free_fused_steps(std::atomic<FusedSteps *> *runs, size_t num_steps);
class FusedCheck;
void delete_fused_check(FusedCheck *f);

// Aligned to cache lines: a heap neighbour written by another thread must not
// share a line with entries every call reads.
struct alignas(64) StartTable {
    const transliterator_t *trans;
    const transliteration_step_t *step;
    trie_prefix_result_t start;
    // Characters below U+0800 by code point; longer ones by their first byte
    // (0xE0-0xF4), which settles only that no key can begin with them.
    std::atomic<uint64_t> small[0x800] = {};
    std::atomic<uint64_t> lead[0x20] = {};
    // By first byte 0xC0-0xDF: 1 when every character beginning with it is
    // copied, 2 when not, 0 not known yet (copies_unchanged).
    std::atomic<uint8_t> whole_lead[0x20] = {};
    WideStarts wide;
    // By code point, probed linearly from cp mod the size; full means no cache.
    static constexpr size_t kNeighbourSlots = 64;
    std::atomic<Neighbours *> neighbours[kNeighbourSlots] = {};
    // Made on first use (translit_copy_map.h, translit_pair_starts.h, translit_pair_outcomes.h).
    std::atomic<CopyMap *> copy_map{nullptr};
    std::atomic<PairEnds *> pair_ends{nullptr};
    // A word-break step's slot: its walks by character pair (word_break_starts.h).
    std::atomic<WordStarts *> word_starts{nullptr};
    std::atomic<PairOutcomes *> pair_outcomes{nullptr};
    std::atomic<KeyEnds *> key_ends{nullptr};
    // Plans of wide keys' set-element contexts, made on first use (translit_set_contexts.h).
    std::atomic<SetContexts *> set_contexts{nullptr};
    std::atomic<PairGroups *> pair_groups{nullptr};  // translit_pair_groups.h
    // A transform to this one rule set judged with the normalisation after it,
    // one per normalisation form met (translit_fused_checks.h).
    std::atomic<FusedCheck *> fused[4] = {};

    StartTable(const transliterator_t *t, const transliteration_step_t *s, trie_prefix_result_t p)
        : trans(t), step(s), start(p) {}
    StartTable(const StartTable &) = delete;
    StartTable &operator=(const StartTable &) = delete;
    ~StartTable();

    // The neighbours of code point cp when they are kept already, or nullptr.
    Neighbours *kept_neighbours(int32_t cp) const;
    // The neighbours of the one-character key `key` of code point cp, or nullptr.
    Neighbours *neighbours_of(trie_t *trie, int32_t cp, trie_prefix_result_t key);
};

// Where a transform step leads, for the check whether calling it would leave
// the text alone: the transform step, the transliterator it names and the start
// table of that one's one rule set (nullptr: it is never skipped). Made once
// per step and never changed, so a call pays one load.
struct TransformTarget {
    const transliteration_step_t *step;
    const transliterator_t *sub;
    StartTable *starts;
    // Every key of that rule set begins beyond the BMP (translit_bmp_text.h).
    bool beyond_bmp = false;
    // The step after it is a normalisation of these options (translit_fused_checks.h).
    bool next_normalizes = false;
    utf8proc_option_t next_options{};
};

// Identifies the table contents the caches were made for: any key added, any
// trie or step array reallocated, or another table installed makes them stale.
struct TableFingerprint {
    const transliteration_table_t *table;
    const trie_t *trie;
    const void *nodes;
    size_t num_nodes;
    const void *data;
    size_t num_data;
    const void *tail;
    size_t num_tail;
    uint32_t num_keys;
    const void *steps;
    size_t num_steps;
    size_t num_transliterators;
    uint64_t registry_changes;  // a record replaced under its name leaves the count as it was
    // Emit entries hold replacement string offsets.
    const void *replacements;
    size_t num_replacements;
    const void *strings;
    size_t strings_len;
    size_t num_strings;
    const void *revisits;
    size_t revisits_len;

    bool operator==(const TableFingerprint &) const = default;
};

inline TableFingerprint fingerprint_of(const transliteration_table_t *table) {
    const trie_t *trie = table->trie;
    return {table,
            trie,
            trie->nodes != nullptr ? trie->nodes->a : nullptr,
            trie->nodes != nullptr ? trie->nodes->n : 0,
            trie->data != nullptr ? trie->data->a : nullptr,
            trie->data != nullptr ? trie->data->n : 0,
            trie->tail != nullptr ? trie->tail->a : nullptr,
            trie->tail != nullptr ? trie->tail->n : 0,
            trie->num_keys,
            table->steps->a,
            table->steps->n,
            table->transliterators != nullptr ? table->transliterators->map.size() : 0,
            registry_changes.load(std::memory_order_acquire),
            table->replacements->a,
            table->replacements->n,
            table->replacement_strings->str->a,
            table->replacement_strings->str->n,
            table->replacement_strings->indices->n,
            table->revisit_strings->str->a,
            table->revisit_strings->str->n};
}

// Read by every call on every thread: kept on cache lines of its own, with the
// rarely written entries after the read-only fields.
struct alignas(64) ScanCaches {
    TableFingerprint fingerprint;
    size_t num_steps;
    // One line per slot: a slot filled by one thread leaves the others' lines alone.
    struct alignas(64) Slot {
        std::atomic<StartTable *> p{nullptr};
        StartTable *load(std::memory_order o) const { return p.load(o); }
        bool compare_exchange_strong(StartTable *&e, StartTable *d, std::memory_order o) {
            return p.compare_exchange_strong(e, d, o);
        }
    };
    std::unique_ptr<Slot[]> slots;
    ScanCaches *retired = nullptr;
    // Transliterators met lately, by a hash of their name: a name equal to one of
    // these lower-case names finds it without the name map.
    static constexpr size_t kKnown = 64;
    alignas(64) std::atomic<transliterator_t *> known[kKnown] = {};

    // From the length and three characters: names share long prefixes
    // ("russian-latin", "russian-latin-bgn"), rarely all of these.
    static size_t name_slot(const char *name) {
        const size_t len = strlen(name);
        if (len == 0) return 0;
        auto at = [&](size_t i) { return static_cast<size_t>(static_cast<unsigned char>(name[i])); };
        return (len * 131 + at(0) * 31 + at(len / 2) * 7 + at(len - 1)) % kKnown;
    }
    transliterator_t *known_transliterator(const char *name) const {
        transliterator_t *t = known[name_slot(name)].load(std::memory_order_acquire);
        return t != nullptr && strcmp(t->name, name) == 0 ? t : nullptr;
    }
    void remember_transliterator(transliterator_t *t) {
        if (t->name != nullptr && string_is_lower(t->name)) {
            known[name_slot(t->name)].store(t, std::memory_order_release);
        }
    }

    // The split jamo passes' fast path (translit_jamo_group.h), made on first
    // use, and per step whether it is a transform to them (0 not judged yet, 1
    // no, 2 yes), num_steps entries made on first use.
    std::atomic<JamoGroup *> jamo_group{nullptr};
    std::atomic<std::atomic<uint8_t> *> transform_kinds{nullptr};
    // Per step its TransformTarget once resolved, num_steps entries made on first use.
    std::atomic<std::atomic<const TransformTarget *> *> transform_targets{nullptr};
    // Per step the idle run beginning there (translit_idle_runs.h), num_steps entries made on first use.
    std::atomic<std::atomic<IdleRun *> *> idle_runs{nullptr};
    // Per step the fused run beginning there (translit_fused_steps.h), num_steps entries made on first use.
    std::atomic<std::atomic<FusedSteps *> *> fused_steps{nullptr};

    ~ScanCaches() {
        if (std::atomic<const TransformTarget *> *t = transform_targets.load(std::memory_order_relaxed)) {
            for (size_t i = 0; i < num_steps; i++) delete t[i].load(std::memory_order_relaxed);
            delete[] t;
        }
        for (size_t i = 0; i < num_steps; i++) delete slots[i].load(std::memory_order_relaxed);
        delete_jamo_group(jamo_group.load(std::memory_order_relaxed));
        delete[] transform_kinds.load(std::memory_order_relaxed);
        free_idle_runs(idle_runs.load(std::memory_order_relaxed), num_steps);
        free_fused_steps(fused_steps.load(std::memory_order_relaxed), num_steps);
    }

    // The start table of step i for transliterator t, made by `make` when missing.
    template <typename Make>
    StartTable *slot(size_t i, const transliterator_t *t, const transliteration_step_t *st, Make make) {
        if (i >= num_steps) return nullptr;
        StartTable *s = slots[i].load(std::memory_order_acquire);
        if (s == nullptr) {
            trie_prefix_result_t start = kNowhere;
            if (!make(start)) return nullptr;
            auto *fresh = new (std::nothrow) StartTable(t, st, start);
            if (fresh == nullptr) return nullptr;
            if (slots[i].compare_exchange_strong(s, fresh, std::memory_order_acq_rel)) {
                s = fresh;
            } else {
                delete fresh;
            }
        }
        return s->trans == t && s->step == st ? s : nullptr;
    }
};

// A line of its own: globals written elsewhere must not evict it.
struct alignas(64) CachesPointer {
    std::atomic<ScanCaches *> p{nullptr};
    ScanCaches *load(std::memory_order o) const { return p.load(o); }
    void store(ScanCaches *c, std::memory_order o) { p.store(c, o); }
};
extern CachesPointer scan_caches;

// The caches for the table `fp` describes, made anew (under a lock) when they
// are stale.
ScanCaches *renew_scan_caches(const TableFingerprint &fp);

// The caches for the table as it is now, or nullptr (then the scan works
// without; always so while the layer is switched off).
inline ScanCaches *scan_caches_for(const transliteration_table_t *table) {
    if (!start_tables_on()) return nullptr;
    if (table->steps == nullptr || table->trie == nullptr || table->replacements == nullptr ||
        table->replacement_strings == nullptr || table->revisit_strings == nullptr) {
        return nullptr;
    }
    TableFingerprint fp = fingerprint_of(table);
    ScanCaches *c = scan_caches.load(std::memory_order_acquire);
    if (c != nullptr && c->fingerprint == fp) return c;
    return renew_scan_caches(fp);
}

// Drops the caches made for `table`; called when the table is freed.
void release_scan_caches(const transliteration_table_t *table);

// From the scan's position at the step's start: copies the characters that
// begin no key and writes the replacements of one-character rules, in runs, up
// to the first character that needs the general scan.
void scan_from_start(Scan &scan, StartTable &starts);

// Whether the rule-set step of `starts` gives text [0, len) back unchanged:
// every character is well-formed and no key of the step begins with it.
bool copies_unchanged(const transliteration_table_t *table, StartTable &starts, const char *text, size_t len);

// Whether none of the context rules waiting at `key` (reached by the text
// [start, end) with in_set as given) can match, judged from the characters right
// before and after it: none of them fits a context's first element. It follows
// the first steps of the context walks; false when unsure, and they run.
bool contexts_fail_at_once(trie_t *trie, const char *text, size_t floor, size_t len, trie_prefix_result_t key,
                           size_t start, size_t end, bool in_set);

}  // namespace norvane::translit
