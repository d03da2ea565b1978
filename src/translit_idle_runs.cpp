// The idle runs' verdicts and where they are kept. A run is made once every
// transform in it has its target settled (translit_start_tables.h); until then
// the steps are judged one by one, as they are for any step the run cannot
// take (a transform to anything but one rule set, a loop, another step type).
#include "translit_idle_runs.h"

#include <new>
#include <utility>

#include "translit_copy_map.h"
#include "translit_normalize.h"
#include "translit_normalize_quick.h"
#include "translit_start_tables.h"

namespace norvane::translit {

namespace {

// Judged: no run begins at this step.
char no_run_mark;
IdleRun *const kNoRun = reinterpret_cast<IdleRun *>(&no_run_mark);

size_t encode(uint32_t cp, char *d) {
    if (cp < 0x80) {
        d[0] = static_cast<char>(cp);
        return 1;
    }
    if (cp < 0x800) {
        d[0] = static_cast<char>(0xC0 | (cp >> 6));
        d[1] = static_cast<char>(0x80 | (cp & 0x3F));
        return 2;
    }
    d[0] = static_cast<char>(0xE0 | (cp >> 12));
    d[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    d[2] = static_cast<char>(0x80 | (cp & 0x3F));
    return 3;
}

// The run from step i, or nullptr when a transform in it is not settled yet
// (then nothing is kept and a later call judges again).
IdleRun *judge_run(ScanCaches *caches, const transliteration_table_t *table, const transliterator_t *trans,
                   size_t i) {
    std::vector<IdleRun::Part> parts;
    size_t transforms = 0;
    const size_t end = trans->steps_index + trans->steps_length;
    const auto *targets = caches->transform_targets.load(std::memory_order_acquire);
    for (size_t j = i; j < end && j < caches->num_steps; j++) {
        const transliteration_step_t *st = table->steps->a[j];
        if (st == nullptr || st->name == nullptr) break;
        if (st->type == STEP_UNICODE_NORMALIZATION) {
            const utf8proc_option_t options = normalization_options(st->name);
            const NormalizationQuickCheck *check = normalization_quick_check(options);
            if (check == nullptr) break;
            parts.push_back({nullptr, nullptr, check});
            continue;
        }
        if (st->type != STEP_TRANSFORM) break;
        const TransformTarget *target = targets != nullptr ? targets[j].load(std::memory_order_acquire) : nullptr;
        if (target == nullptr) return nullptr;
        if (target->step != st || target->starts == nullptr || target->sub == trans) break;
        StartTable *starts = target->starts;
        if (target->sub->steps_index >= table->steps->n || table->steps->a[target->sub->steps_index] != starts->step) {
            break;
        }
        CopyMap *copies = copy_map_of(starts->copy_map, table->trie, starts->start);
        if (copies == nullptr) break;
        parts.push_back({target->sub, copies, nullptr});
        transforms++;
    }
    // A normalisation alone has its own quick check.
    if (parts.empty() || (parts.size() == 1 && transforms == 0)) return kNoRun;
    auto *run = new (std::nothrow) IdleRun(trans, table->steps->a[i], std::move(parts), transforms);
    return run != nullptr ? run : kNoRun;
}

}  // namespace

IdleRun::IdleRun(const transliterator_t *trans, const transliteration_step_t *first, std::vector<Part> parts,
                 size_t transforms)
    : trans_(trans), first_(first), parts_(std::move(parts)), transforms_(transforms) {}

uint64_t IdleRun::fill(uint32_t w) {
    uint64_t bits = 0;
    for (uint32_t k = 0; k < 64; k++) {
        const uint32_t cp = w * 64 + k;
        // NUL and surrogates never reach a word: leaves() stops before them.
        if (cp == 0 || (cp >= 0xD800 && cp < 0xE000)) continue;
        char bytes[4];
        const size_t n = encode(cp, bytes);
        bool idle = true;
        for (const Part &p : parts_) {
            if (p.copies != nullptr) {
                idle = p.copies->plain_prefix(bytes, n) == n;
            } else {
                idle = p.check->stays_alone(static_cast<int32_t>(cp));
            }
            if (!idle) break;
        }
        if (idle) bits |= uint64_t{1} << k;
    }
    bits_[w].store(bits, std::memory_order_relaxed);
    filled_[w >> 6].fetch_or(uint64_t{1} << (w & 63), std::memory_order_release);
    return bits;
}

IdleRun *idle_run_at(ScanCaches *caches, const transliteration_table_t *table, const transliterator_t *trans,
                     size_t i) {
    if (i >= caches->num_steps) return nullptr;
    std::atomic<IdleRun *> *runs = caches->idle_runs.load(std::memory_order_acquire);
    if (runs == nullptr) {
        auto *fresh = new (std::nothrow) std::atomic<IdleRun *>[caches->num_steps]();
        if (fresh == nullptr) return nullptr;
        if (caches->idle_runs.compare_exchange_strong(runs, fresh, std::memory_order_acq_rel)) {
            runs = fresh;
        } else {
            delete[] fresh;
        }
    }
    IdleRun *run = runs[i].load(std::memory_order_acquire);
    if (run == nullptr) {
        IdleRun *judged = judge_run(caches, table, trans, i);
        if (judged == nullptr) return nullptr;
        // Entries are never replaced: a reader may hold one.
        if (runs[i].compare_exchange_strong(run, judged, std::memory_order_acq_rel)) {
            run = judged;
        } else if (judged != kNoRun) {
            delete judged;
        }
    }
    // A step index answers only for the transliterator and step it was judged for.
    if (run == kNoRun || run->trans() != trans || run->first() != table->steps->a[i]) return nullptr;
    return run;
}

void free_idle_runs(std::atomic<IdleRun *> *runs, size_t n) {
    if (runs == nullptr) return;
    for (size_t i = 0; i < n; i++) {
        IdleRun *r = runs[i].load(std::memory_order_relaxed);
        if (r != kNoRun) delete r;
    }
    delete[] runs;
}

}  // namespace norvane::translit
