// The switch of the engine's accelerators. Read at every call, flipped only
// between calls, like set-up (no call may run while it changes). With both off
// the engine is the general scan plus utf8proc_map: tests, benchmarks and fuzz
// targets run both settings against each other. Internal: not in the public
// headers.
#pragma once

#include <atomic>

namespace norvane::translit {

struct Accelerators {
    // Start tables, neighbour verdicts, the scan caches and the quick context tests.
    bool start_tables = true;
    // The normalisation tables.
    bool normalization_tables = true;
    // Start entries by code point for three-byte characters too (part of the start tables).
    bool wide_start_tables = true;
    // Hangul syllables decomposed by arithmetic (part of the normalisation tables).
    bool hangul_normalization = true;
    // Rule-set steps start after their text's first run of characters that
    // begin no key, and skip a text made of them (translit_copy_map.h); works
    // with the start tables.
    bool copy_maps = true;
    // Two-character attempts at a step's start whose end is certain, ended there.
    bool pair_starts = true;
    // The split jamo passes written from per-jamo Latin and remembered
    // separators (translit_jamo_group.h); works with the start tables.
    bool jamo_groups = true;
    // Normalisation steps read their text once with a quick check per code
    // point and map only the stretches that may change (translit_normalize_quick.h);
    // works with the normalisation tables.
    bool normalization_quick_checks = true;
    // Word-break walks over a candidate's first two characters kept by pair (word_break_starts.h).
    bool word_break_starts = true;
    // Two-character attempts whose rule hands its second character back as
    // revisit text (or writes nothing more), written from a kept outcome.
    bool pair_outcomes = true;
    // Consecutive transform and normalisation steps judged idle by one read of
    // the text (translit_idle_runs.h); works with the start tables.
    bool idle_runs = true;
    // Rule-set steps pass over a text holding none of the characters their
    // keys end with (translit_key_ends.h); works with the start tables.
    bool key_ends = true;
    // Wide one-character keys whose contexts are set elements only, settled
    // from a kept plan of their walks (translit_set_contexts.h); works with the
    // start tables.
    bool set_contexts = true;
    // Two-character attempts whose rule rearranges the pair through its
    // groups, expanded from a kept rule (translit_pair_groups.h).
    bool pair_groups = true;
    // A run of idle transforms, NFD and a per-character rule set (a filter's
    // protect step before a script's first pass) written in one read of the
    // text (translit_fused_steps.h); works with the start tables.
    bool fused_steps = true;
    // A transform whose one rule set's keys all begin beyond the BMP, left out
    // after a composition that found its text well-formed and inside the BMP
    // (translit_bmp_text.h); works with the start tables.
    bool bmp_text_verdicts = true;
    // A filter's protect step and the normalisation after it judged by one
    // read of the text (translit_fused_checks.h); works with the copy maps and
    // the normalisation quick checks.
    bool fused_filter_checks = true;
};

extern std::atomic<bool> start_tables_enabled;
extern std::atomic<bool> normalization_tables_enabled;
extern std::atomic<bool> wide_start_tables_enabled;

inline bool start_tables_on() { return start_tables_enabled.load(std::memory_order_relaxed); }
inline bool wide_start_tables_on() { return wide_start_tables_enabled.load(std::memory_order_relaxed); }
extern std::atomic<bool> hangul_normalization_enabled;
extern std::atomic<bool> copy_maps_enabled;
extern std::atomic<bool> pair_starts_enabled;
inline bool hangul_normalization_on() { return hangul_normalization_enabled.load(std::memory_order_relaxed); }
inline bool copy_maps_on() { return copy_maps_enabled.load(std::memory_order_relaxed); }
inline bool pair_starts_on() { return pair_starts_enabled.load(std::memory_order_relaxed); }
extern std::atomic<bool> jamo_groups_enabled;
inline bool jamo_groups_on() { return jamo_groups_enabled.load(std::memory_order_relaxed); }
extern std::atomic<bool> word_break_starts_enabled;
inline bool word_break_starts_on() { return word_break_starts_enabled.load(std::memory_order_relaxed); }
extern std::atomic<bool> pair_outcomes_enabled;
inline bool pair_outcomes_on() { return pair_outcomes_enabled.load(std::memory_order_relaxed); }
extern std::atomic<bool> idle_runs_enabled;
inline bool idle_runs_on() { return idle_runs_enabled.load(std::memory_order_relaxed); }
extern std::atomic<bool> key_ends_enabled;
inline bool key_ends_on() { return key_ends_enabled.load(std::memory_order_relaxed); }
inline bool normalization_tables_on() { return normalization_tables_enabled.load(std::memory_order_relaxed); }
extern std::atomic<bool> normalization_quick_checks_enabled;
inline bool normalization_quick_checks_on() {
    return normalization_quick_checks_enabled.load(std::memory_order_relaxed);
}

extern std::atomic<bool> set_contexts_enabled;
inline bool set_contexts_on() { return set_contexts_enabled.load(std::memory_order_relaxed); }
extern std::atomic<bool> pair_groups_enabled;
inline bool pair_groups_on() { return pair_groups_enabled.load(std::memory_order_relaxed); }
extern std::atomic<bool> fused_steps_enabled;
inline bool fused_steps_on() { return fused_steps_enabled.load(std::memory_order_relaxed); }
extern std::atomic<bool> bmp_text_verdicts_enabled;
inline bool bmp_text_verdicts_on() { return bmp_text_verdicts_enabled.load(std::memory_order_relaxed); }

extern std::atomic<bool> fused_filter_checks_enabled;
inline bool fused_filter_checks_on() { return fused_filter_checks_enabled.load(std::memory_order_relaxed); }

void set_accelerators(Accelerators on);
Accelerators accelerators();

}  // namespace norvane::translit
