// A fast path for the steps a transliterator begins with when they are per
// character on most texts: transforms to one rule set that leave the text
// alone (a filter's protect step), NFD, and then a transform to one rule set
// whose keys are single characters or literal keys of two or three with plain
// replacements (the Indic scripts' script-to-InterIndic pass). On a text where
// every character is proved to go through all of them alone, the run's output
// is written in one read: each code point's verdicts (copied by the idle
// steps, what NFD writes for it and its combining classes, what the last step
// writes for it) are worked out once from the compiled steps and kept. Any
// other text, or a character outside the verdicts, runs the steps. Switch
// `fused_steps` in translit_accelerators.h; the differential tests compare it
// with the steps. Internal.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "translit_text_buffer.h"
#include "transliterate.h"

namespace norvane::translit {

class FusedSteps;
struct ScanCaches;

// The run that begins at step i of the table, the first of a transliterator
// of steps_length steps, made on first use and kept in the caches; nullptr
// when there is none, or the switch is off.
FusedSteps *fused_steps_at(ScanCaches *caches, const transliteration_table_t *table, size_t i,
                           size_t steps_length);

// How many steps of the table the run covers, and how many steps a call of
// them counts (transforms count their own steps too).
size_t fused_length(const FusedSteps &f);
size_t fused_counted(const FusedSteps &f);
// The transliterators the run's transforms call (fused_transforms(f)[k], k <
// fused_num_transforms(f)): a caller checks them against its chain.
const transliterator_t *const *fused_transforms(const FusedSteps &f);
size_t fused_num_transforms(const FusedSteps &f);
// The transliterator that the last step of a transliterator of steps_length
// steps calls when that step leaves the text alone whenever the run wrote it
// (a filter's restore step after the script's passes), or nullptr.
const transliterator_t *fused_idle_last(const FusedSteps &f, size_t steps_length);

// Writes the run's output for text[0, len) into `out` and returns true, or
// returns false (out in any state) when the steps must run.
bool run_fused_steps(FusedSteps &f, const char *text, size_t len, TextBuffer &out);

// Frees the runs of a caches' step array (num_steps entries).
void free_fused_steps(std::atomic<FusedSteps *> *runs, size_t num_steps);

}  // namespace norvane::translit
