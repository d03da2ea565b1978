// The idle runs' counts and where they are kept. A run is made once every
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
#include "utf8_decode.h"

namespace norvane::translit {

char no_idle_run_mark;

namespace {

IdleRun *const kNoRun = no_idle_run();


// Whether no key of the rule set at `start` begins with a BMP character: no
// byte a BMP character (or a set, an empty element) begins with leads
// anywhere from there.
bool begins_no_bmp_key(trie_t *trie, trie_prefix_result_t start) {
    for (unsigned b = 0x01; b < 0xF0; b++) {
        const char c = static_cast<char>(b);
        if (found(step(trie, start, &c, 1))) return false;
    }
    return true;
}

// The run from step i, or nullptr when a transform in it is not settled yet
// (then nothing is kept and a later call judges again).
IdleRun *judge_run(ScanCaches *caches, const transliteration_table_t *table, const transliterator_t *trans,
                   size_t i) {
    if (table->steps->a[i] == nullptr || table->steps->a[i]->type != STEP_TRANSFORM) return kNoRun;
    std::vector<IdleRun::Part> parts;
    const size_t end = trans->steps_index + trans->steps_length;
    const auto *targets = caches->transform_targets.load(std::memory_order_acquire);
    for (size_t j = i; j < end && j < caches->num_steps; j++) {
        const transliteration_step_t *st = table->steps->a[j];
        if (st == nullptr || st->name == nullptr) break;
        if (st->type == STEP_UNICODE_NORMALIZATION) {
            const utf8proc_option_t options = normalization_options(st->name);
            const NormalizationQuickCheck *check = normalization_quick_check(options);
            if (check == nullptr) break;
            parts.push_back({nullptr, nullptr, check, false});
            if (parts.size() == IdleRun::kMaxSteps) break;
            continue;
        }
        if (st->type != STEP_TRANSFORM) break;
        const TransformTarget *target = targets != nullptr ? targets[j].load(std::memory_order_acquire) : nullptr;
        // A step not judged yet: the run is judged again later when it would
        // begin there, and ends before it otherwise (a step another fast path
        // answers may never be judged, and the run must still be kept).
        if (target == nullptr) {
            if (j == i) return nullptr;
            break;
        }
        if (target->step != st || target->starts == nullptr || target->sub == trans) break;
        StartTable *starts = target->starts;
        if (target->sub->steps_index >= table->steps->n || table->steps->a[target->sub->steps_index] != starts->step) {
            break;
        }
        CopyMap *copies = copy_map_of(starts->copy_map, table->trie, starts->start);
        if (copies == nullptr) break;
        parts.push_back({target->sub, copies, nullptr, begins_no_bmp_key(table->trie, starts->start)});
        if (parts.size() == IdleRun::kMaxSteps) break;
    }
    if (parts.empty()) return kNoRun;
    auto *run = new (std::nothrow) IdleRun(trans, table->steps->a[i], std::move(parts));
    return run != nullptr ? run : kNoRun;
}

}  // namespace

IdleRun::IdleRun(const transliterator_t *trans, const transliteration_step_t *first, std::vector<Part> parts)
    : trans_(trans), first_(first), parts_(std::move(parts)) {
    counted_.push_back(0);
    for (const Part &p : parts_) {
        counted_.push_back(counted_.back() + (p.sub != nullptr ? 2 : 1));
        bmp_plain_ = bmp_plain_ && p.bmp_plain;
    }
}

void IdleRun::fill(uint32_t w) {
    uint64_t levels[kMaxSteps] = {};
    for (uint32_t k = 0; k < 64; k++) {
        const uint32_t c = w * 64 + k;
        // NUL and surrogates are idle in no step: idle_steps() stops at them.
        if (c == 0 || (c >= 0xD800 && c < 0xE000)) continue;
        char bytes[4];
        const size_t n = utf8_encode_valid(static_cast<int32_t>(c), bytes);
        for (size_t j = 0; j < parts_.size(); j++) {
            const Part &p = parts_[j];
            const bool leaves = p.copies != nullptr ? p.copies->plain_prefix(bytes, n) == n
                                                    : p.check->stays(static_cast<int32_t>(c));
            if (!leaves) break;
            levels[j] |= uint64_t{1} << k;
        }
    }
    for (size_t j = 0; j < parts_.size(); j++) bits_[j][w].store(levels[j], std::memory_order_relaxed);
    filled_[w >> 6].fetch_or(uint64_t{1} << (w & 63), std::memory_order_release);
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
    return run != kNoRun ? run : nullptr;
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
