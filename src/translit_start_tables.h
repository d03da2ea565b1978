// The start tables: what a rule-set step does with the characters at its
// start, worked out once per character and kept, with the verdicts of the
// characters beside a one-character key and the quick context tests.
//
// Invariant: running scan_from_start, then the general scan (scan_ruleset
// without start tables) from where it stopped, gives exactly the output of the
// general scan alone; contexts_fail_at_once says true only where every context
// walk would find no match. Every entry is a pure function of the table, so it
// holds for any order of filling. The differential tests check it against the
// general scan with the layer switched off (translit_accelerators.h).
// Internal to the library.
#pragma once

#include <cstddef>

#include "translit_scan.h"

namespace norvane::translit {

struct ScanCaches;
struct StartTable;

// The caches for the table as it is now, or nullptr (then the scan works
// without; always so while the layer is switched off).
ScanCaches *scan_caches_for(const transliteration_table_t *table);
// Drops the caches made for `table`; called when the table is freed.
void release_scan_caches(const transliteration_table_t *table);

// A transliterator met lately under exactly this (lower-case) name, or nullptr.
transliterator_t *known_transliterator(const ScanCaches *caches, const char *name);
void remember_transliterator(ScanCaches *caches, transliterator_t *t);

// The start table of step `step_index` for `t`, made when missing from the
// start position `make` finds (false: none); nullptr when there is none.
using StartMaker = bool (*)(void *context, trie_prefix_result_t *start);
StartTable *start_table(ScanCaches *caches, size_t step_index, const transliterator_t *t,
                        const transliteration_step_t *st, StartMaker make, void *context);
trie_prefix_result_t start_table_start(const StartTable *starts);

// From the scan's position at the step's start: copies the characters that
// begin no key and writes the replacements of one-character rules, in runs, up
// to the first character that needs the general scan.
void scan_from_start(Scan &scan, StartTable &starts);

// Whether none of the context rules waiting at `key` (reached by the text
// [start, end) with in_set as given) can match, judged from the characters right
// before and after it: none of them fits a context's first element. It follows
// the first steps of the context walks; false when unsure, and they run.
bool contexts_fail_at_once(trie_t *trie, const char *text, size_t floor, size_t len, trie_prefix_result_t key,
                           size_t start, size_t end, bool in_set);

}  // namespace norvane::translit
