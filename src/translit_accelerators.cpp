/*
 * Keeps one process-wide on/off flag per accelerator and copies the whole set to and from a plain
 * Accelerators record. set_accelerators spreads a record over the flags, and accelerators()
 * gathers them again through the header's inline readers. The flags are independent atomics with
 * no lock around them, so the set is consistent only while nobody is writing it.
 */
#include "translit_accelerators.h"

namespace norvane::translit {

// Starts true like the matching member of Accelerators, so storing a default-built record brings
// back the initial state.
std::atomic<bool> start_tables_enabled{true};
std::atomic<bool> normalization_tables_enabled{true};
std::atomic<bool> wide_start_tables_enabled{true};
std::atomic<bool> hangul_normalization_enabled{true};
std::atomic<bool> copy_maps_enabled{true};
std::atomic<bool> pair_starts_enabled{true};
std::atomic<bool> jamo_groups_enabled{true};
std::atomic<bool> normalization_quick_checks_enabled{true};
std::atomic<bool> word_break_starts_enabled{true};
std::atomic<bool> pair_outcomes_enabled{true};
std::atomic<bool> idle_runs_enabled{true};
std::atomic<bool> key_ends_enabled{true};
std::atomic<bool> set_contexts_enabled{true};
std::atomic<bool> pair_groups_enabled{true};
std::atomic<bool> fused_steps_enabled{true};
std::atomic<bool> bmp_text_verdicts_enabled{true};
std::atomic<bool> fused_filter_checks_enabled{true};

// Replaces every flag: a field the caller leaves alone is stored as its default true. To turn off
// copy_maps alone, change it in the result of accelerators() and pass that back.
void set_accelerators(Accelerators on) {
    start_tables_enabled.store(on.start_tables, std::memory_order_relaxed);
    normalization_tables_enabled.store(on.normalization_tables, std::memory_order_relaxed);
    // Stored as given even when start_tables is false, so wide_start_tables_on() alone doesn't
    // tell whether the start tables are on.
    wide_start_tables_enabled.store(on.wide_start_tables, std::memory_order_relaxed);
    hangul_normalization_enabled.store(on.hangul_normalization, std::memory_order_relaxed);
    copy_maps_enabled.store(on.copy_maps, std::memory_order_relaxed);
    pair_starts_enabled.store(on.pair_starts, std::memory_order_relaxed);
    jamo_groups_enabled.store(on.jamo_groups, std::memory_order_relaxed);
    normalization_quick_checks_enabled.store(on.normalization_quick_checks, std::memory_order_relaxed);
    word_break_starts_enabled.store(on.word_break_starts, std::memory_order_relaxed);
    pair_outcomes_enabled.store(on.pair_outcomes, std::memory_order_relaxed);
    idle_runs_enabled.store(on.idle_runs, std::memory_order_relaxed);
    key_ends_enabled.store(on.key_ends, std::memory_order_relaxed);
    set_contexts_enabled.store(on.set_contexts, std::memory_order_relaxed);
    pair_groups_enabled.store(on.pair_groups, std::memory_order_relaxed);
    fused_steps_enabled.store(on.fused_steps, std::memory_order_relaxed);
    bmp_text_verdicts_enabled.store(on.bmp_text_verdicts, std::memory_order_relaxed);
    fused_filter_checks_enabled.store(on.fused_filter_checks, std::memory_order_relaxed);
}

Accelerators accelerators() {
    Accelerators a;
    // A switch not copied here would be reported as true whatever its flag holds, and saving then
    // restoring the settings would turn it on.
    a.start_tables = start_tables_on();
    a.normalization_tables = normalization_tables_on();
    a.wide_start_tables = wide_start_tables_on();
    a.hangul_normalization = hangul_normalization_on();
    a.copy_maps = copy_maps_on();
    a.pair_starts = pair_starts_on();
    a.jamo_groups = jamo_groups_on();
    a.normalization_quick_checks = normalization_quick_checks_on();
    a.word_break_starts = word_break_starts_on();
    a.pair_outcomes = pair_outcomes_on();
    a.idle_runs = idle_runs_on();
    a.key_ends = key_ends_on();
    a.set_contexts = set_contexts_on();
    a.pair_groups = pair_groups_on();
    a.fused_steps = fused_steps_on();
    a.bmp_text_verdicts = bmp_text_verdicts_on();
    a.fused_filter_checks = fused_filter_checks_on();
    return a;
}

}  // namespace norvane::translit
