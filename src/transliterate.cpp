// The transliteration pipeline: a transliterator's steps run in order over
// the text (rule sets, transforms, normalisation, word breaks), and the public
// matching primitives.
#include "transliterate.h"

#include <utf8proc.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "norvane_log.h"
#include "translit_accelerators.h"
#include "translit_bmp_text.h"
#include "translit_context.h"
#include "translit_copy_map.h"
#include "translit_fused_checks.h"
#include "translit_fused_steps.h"
#include "translit_idle_runs.h"
#include "translit_jamo_group.h"
#include "translit_key_ends.h"
#include "translit_normalize_quick.h"
#include "translit_normalize_table.h"
#include "translit_scan.h"
#include "translit_start_tables.h"
#include "translit_table.h"
#include "word_break.h"
#include "word_break_internal.h"
#include "word_break_starts.h"

using namespace norvane::translit;

namespace {

struct Chain {
    const transliterator_t *trans;
    const Chain *up;
    int depth;
    size_t *steps_run;  // shared by the whole call: transform trees stay bounded
};

constexpr int kMaxTransformDepth = 64;
constexpr size_t kMaxStepsPerCall = 4096;

// Where the words of a word-break step sit: "name|step|", as for a rule set.
trie_prefix_result_t word_list_start(trie_t *trie, trie_prefix_result_t trans_result, const char *name,
                                     const char *step_name) {
    if (!found(trans_result)) {
        log_warn("transliterator \"%s\" does not exist in trie", name);
        return kNowhere;
    }
    size_t step_len = strlen(step_name);
    trie_prefix_result_t p = step_len > 0 ? step(trie, trans_result, step_name, step_len) : kNowhere;
    p = step(trie, p, KEY_PART_SEPARATOR, 1);
    if (!found(p)) log_warn("transliterator step \"%s\" does not exist", step_name);
    return p;
}

// What one call shares with the transforms it runs: the text and the next
// step's output take turns, and a transform's steps run on the same pair, so a
// chain of transliterators copies nothing between them.
struct Run {
    transliteration_table_t *table;
    ScanCaches *caches;
    TextBuffer &text;
    TextBuffer &next;
    std::vector<utf8proc_int32_t> &norm_work;
};

// Where transform step i (st) leads as a call would find it now; true when
// that is settled for these caches and may be kept.
bool resolve_target(ScanCaches *caches, const transliteration_table_t *table, const transliteration_step_t *st,
                    TransformTarget &out) {
    out = {st, nullptr, nullptr};
    const transliterator_t *sub = caches->known_transliterator(st->name);
    if (sub == nullptr) return false;  // not met yet: a later call may know it
    out.sub = sub;
    // Anything but one rule set is always called (keeping "never" only costs a skip).
    if (sub->steps_length != 1 || sub->steps_index >= table->steps->n) return true;
    const transliteration_step_t *inner = table->steps->a[sub->steps_index];
    if (inner == nullptr || inner->name == nullptr || inner->type != STEP_RULESET) return true;
    // Only a start table made by an earlier call: making one needs the walk to the step.
    out.starts = caches->slot(sub->steps_index, sub, inner, [](trie_prefix_result_t &) { return false; });
    if (out.starts == nullptr) return false;
    out.beyond_bmp = keys_begin_beyond_bmp(table->trie, out.starts->start);
    return true;
}

// The normalisation step right after transform step i (of steps up to end),
// for judging both by one read.
void note_next_step(const transliteration_table_t *table, size_t i, size_t end, TransformTarget &out) {
    const transliteration_step_t *after = i + 1 < end ? table->steps->a[i + 1] : nullptr;
    if (after != nullptr && after->name != nullptr && after->type == STEP_UNICODE_NORMALIZATION) {
        out.next_normalizes = true;
        out.next_options = normalization_options(after->name);
    }
}

// Transform step i's target, kept in its slot when settled; nullptr when the
// call must decide.
[[gnu::noinline]] const TransformTarget *transform_target_slow(ScanCaches *caches, const transliteration_table_t *table,
                                                               size_t i, size_t end, const transliteration_step_t *st,
                                                               TransformTarget &scratch) {
    const bool settled = resolve_target(caches, table, st, scratch);
    note_next_step(table, i, end, scratch);
    if (!settled) return scratch.starts != nullptr ? &scratch : nullptr;
    if (i >= caches->num_steps) return &scratch;
    std::atomic<const TransformTarget *> *targets = caches->transform_targets.load(std::memory_order_acquire);
    if (targets == nullptr) {
        auto *fresh = new (std::nothrow) std::atomic<const TransformTarget *>[caches->num_steps]();
        if (fresh == nullptr) return &scratch;
        if (caches->transform_targets.compare_exchange_strong(targets, fresh, std::memory_order_acq_rel)) {
            targets = fresh;
        } else {
            delete[] fresh;
        }
    }
    auto *kept = new (std::nothrow) TransformTarget(scratch);
    if (kept == nullptr) return &scratch;
    // Entries are never replaced: a reader may hold one.
    const TransformTarget *expected = nullptr;
    if (!targets[i].compare_exchange_strong(expected, kept, std::memory_order_acq_rel)) delete kept;
    return &scratch;
}

// Whether calling transform step i (st) from `here` would give `text` back
// unchanged, as the start table of its one rule set knows (a filter's escape
// steps over a name with nothing to hide): then it is not called, and the step
// it would run is counted. False whenever the call itself must decide. With
// bmp_text the text is known well-formed, without NUL and inside the BMP.
// next_too says the normalisation step after this one (of steps up to end)
// leaves the text too, counted here.
[[gnu::noinline]] bool transform_leaves(ScanCaches *caches, const transliteration_table_t *table, size_t i,
                                        size_t end, const transliteration_step_t *st, const TextBuffer &text,
                                        const Chain &here, bool bmp_text, bool &next_too) {
    const TransformTarget *target = nullptr;
    if (i < caches->num_steps) {
        if (const auto *targets = caches->transform_targets.load(std::memory_order_acquire)) {
            target = targets[i].load(std::memory_order_acquire);
        }
    }
    TransformTarget scratch;
    if (target == nullptr || target->step != st) {
        target = transform_target_slow(caches, table, i, end, st, scratch);
        if (target == nullptr) return false;
    }
    StartTable *starts = target->starts;
    if (starts == nullptr) return false;
    const transliterator_t *sub = target->sub;
    // The kept start table answers only for the step it was made for.
    if (table->steps->a[sub->steps_index] != starts->step) return false;
    for (const Chain *c = &here; c != nullptr; c = c->up) {
        if (c->trans == sub || c->depth >= kMaxTransformDepth) return false;
    }
    if (*here.steps_run >= kMaxStepsPerCall) return false;
    if (bmp_text && target->beyond_bmp && bmp_text_verdicts_on()) {
        ++*here.steps_run;
        return true;
    }
    // The copy map's bits answer what the start entries would, a bit per character.
    if (CopyMap *copies = copy_map_of(starts->copy_map, table->trie, starts->start)) {
        size_t from = 0;
        // Room for this step's and the normalisation's count.
        const NormalizationQuickCheck *next = nullptr;
        // The fused bits end below U+0800: a text that begins past them goes to the step's own check.
        if (target->next_normalizes && text.n > 0 && static_cast<unsigned char>(text.a[0]) < 0xE0 &&
            fused_filter_checks_on() && *here.steps_run + 2 <= kMaxStepsPerCall)
            next = normalization_quick_check(target->next_options);
        if (next != nullptr) {
            if (FusedCheck *fused = fused_check_of(starts->fused, *copies, *next)) {
                from = fused->idle_prefix(text.a, text.n);
                if (from == text.n) {
                    *here.steps_run += 2;
                    next_too = true;
                    return true;
                }
            }
        }
        // The fused read's prefix is this step's too.
        if (from + copies->plain_prefix(text.a + from, text.n - from) != text.n) return false;
    } else if (!copies_unchanged(table, *starts, text.a, text.n)) {
        return false;
    }
    ++*here.steps_run;
    return true;
}

// Whether transform step i (of steps up to `end`) leaves the text, as
// transform_leaves judges it, with the normalisation after it when both can
// be judged by one read (then i moves to that step). bmp_after is the step
// after which the text is known inside the BMP, kept up to date.
[[gnu::noinline]] bool transform_step_leaves(ScanCaches *caches, const transliteration_table_t *table, size_t &i,
                                             size_t end, const transliteration_step_t *st, const TextBuffer &text,
                                             const Chain &here, size_t &bmp_after) {
    bool next_too = false;
    const bool bmp_before = bmp_after + 1 == i;
    if (!transform_leaves(caches, table, i, end, st, text, here, bmp_before, next_too)) return false;
    if (bmp_before) bmp_after = i;
    if (next_too) {
        // The normalisation step is done: its read passed only such characters.
        i++;
        bmp_after = i;
    }
    return true;
}

bool run_steps(Run &run, char *trans_name, const Chain *chain);

// Whether the rule-set step of `starts` passes over `text`, whose first
// `plain` bytes begin no key, because no key can end in the rest.
[[gnu::noinline]] bool key_ends_pass(StartTable &starts, trie_t *trie, const TextBuffer &text, size_t plain) {
    KeyEnds *ends = key_ends_of(starts.key_ends, trie, starts.start);
    if (ends == nullptr) return false;
    const bool passed = ends->misses(text.a + plain, text.n - plain);
    ends->count(passed);
    return passed;
}

// The idle run kept at transform step i: nullptr when not judged yet,
// no_idle_run() when none begins there. Inline: a transform of anything else
// pays two loads.
inline IdleRun *kept_idle_run(ScanCaches *caches, size_t i) {
    if (!idle_runs_on() || i >= caches->num_steps) return no_idle_run();
    const std::atomic<IdleRun *> *runs = caches->idle_runs.load(std::memory_order_acquire);
    return runs != nullptr ? runs[i].load(std::memory_order_acquire) : nullptr;
}

// How many steps from transform step i (st) on the idle run there (r, as
// kept) passes over for `text`, counted as their own checks count them (the
// loop has counted step i already); 0 when step i must be judged alone, or
// has been: `changes` then says that step i's rule set would change the text.
[[gnu::noinline]] size_t skip_idle_run(ScanCaches *caches, const transliteration_table_t *table, size_t i,
                                       const transliteration_step_t *st, IdleRun *r, const TextBuffer &text,
                                       const Chain &here, bool &changes) {
    if (r == nullptr && (r = idle_run_at(caches, table, here.trans, i)) == nullptr) return 0;
    // A step index answers only for the transliterator and step it was judged for.
    if (r->trans() != here.trans || r->first() != st) return 0;
    bool unsure = true;
    size_t k = r->idle_steps(text.a, text.n, unsure);
    if (k == 0) {
        changes = !unsure;
        return 0;
    }
    // The run stops before a transform whose call would be refused.
    const std::vector<IdleRun::Part> &parts = r->parts();
    for (size_t j = 0; j < k; j++) {
        if (parts[j].sub == nullptr) continue;
        for (const Chain *c = &here; c != nullptr && k > j; c = c->up) {
            if (c->trans == parts[j].sub || c->depth >= kMaxTransformDepth) k = j;
        }
    }
    while (k > 0 && *here.steps_run - 1 + r->counted(k) >= kMaxStepsPerCall) k--;
    if (k == 0) return 0;
    *here.steps_run += r->counted(k) - 1;
    return k;
}

// Steps i on of `trans` by their fused run (translit_fused_steps.h) when one
// begins there and every check a call of them makes would pass: the number
// of steps done, or 0 when they must run. Step i is counted already.
[[gnu::noinline]] size_t run_fused(Run &run, size_t i, const transliterator_t *trans, const Chain &here,
                                   const transliterator_t *&idle_last) {
    FusedSteps *f = fused_steps_at(run.caches, run.table, i, trans->steps_length);
    if (f == nullptr) return 0;
    const size_t n = fused_length(*f);
    if (i + n > trans->steps_index + trans->steps_length) return 0;
    if (*here.steps_run - 1 + fused_counted(*f) > kMaxStepsPerCall) return 0;
    const transliterator_t *const *subs = fused_transforms(*f);
    for (size_t k = 0; k < fused_num_transforms(*f); k++) {
        for (const Chain *c = &here; c != nullptr; c = c->up) {
            if (c->trans == subs[k] || c->depth >= kMaxTransformDepth) return 0;
        }
    }
    if (!run_fused_steps(*f, run.text.a, run.text.n, run.next)) return 0;
    run.text.swap(run.next);
    *here.steps_run += fused_counted(*f) - 1;
    idle_last = fused_idle_last(*f, trans->steps_length);
    return n;
}

// Whether the last step (a transform to `sub`) is skipped as idle after a
// fused run, counted as transform_leaves counts a skipped call.
[[gnu::noinline]] bool skip_idle_last(const transliterator_t *sub, const Chain &here) {
    for (const Chain *c = &here; c != nullptr; c = c->up) {
        if (c->trans == sub || c->depth >= kMaxTransformDepth) return false;
    }
    if (*here.steps_run >= kMaxStepsPerCall) return false;
    ++*here.steps_run;
    return true;
}

// The split jamo passes of `trans` by their fast path (translit_jamo_group.h),
// called as a transform from `here`: true when run.text holds their result,
// false when the steps must run.
bool jamo_group_fast(Run &run, const transliterator_t *trans, const Chain &here) {
    ScanCaches *caches = run.caches;
    transliteration_table_t *table = run.table;
    auto reference = [&](const std::string &in, std::string &out) {
        TextBuffer text, next;
        std::vector<utf8proc_int32_t> work;
        text.reserve(in.size() + 1);
        memcpy(text.a, in.data(), in.size());
        text.n = in.size();
        text.a[text.n] = '\0';
        Run probe{table, caches, text, next, work};
        // A budget of its own: the call's counts only what the call runs.
        size_t steps = 0;
        Chain own{here.trans, here.up, here.depth, &steps};
        if (!run_steps(probe, trans->name, &own)) return false;
        out.assign(text.a, text.n);
        return true;
    };
    JamoGroup *g = caches->jamo_group.load(std::memory_order_acquire);
    if (g == nullptr) {
        auto mark_leaves = [&](const std::string &s) {
            const size_t i = trans->steps_index;
            const transliteration_step_t *st = table->steps->a[i];
            StartTable *starts = caches->slot(i, trans, st, [&](trie_prefix_result_t &start) {
                trie_prefix_result_t p = trie_get_prefix(table->trie, trans->name);
                p = step(table->trie, p, KEY_PART_SEPARATOR, 1);
                if (!found(p)) return false;
                p = step(table->trie, p, st->name, strlen(st->name));
                start = step(table->trie, p, KEY_PART_SEPARATOR, 1);
                return found(start);
            });
            return starts != nullptr && copies_unchanged(table, *starts, s.data(), s.size());
        };
        JamoGroup *fresh = new_jamo_group(trans, JamoReference(reference), JamoMarkCheck(mark_leaves));
        if (fresh == nullptr) return false;
        if (caches->jamo_group.compare_exchange_strong(g, fresh, std::memory_order_acq_rel)) {
            g = fresh;
        } else {
            delete_jamo_group(fresh);
        }
    }
    if (jamo_group_transliterator(g) != trans) return false;
    if (!run_jamo_group(*g, run.text.a, run.text.n, run.next, JamoReference(reference))) return false;
    run.text.swap(run.next);
    return true;
}

// The transform step i (to `name`) by the jamo fast path. Only where a call of
// the transform would run its steps without a warning: anything that call
// would refuse is left to it.
[[gnu::noinline]] bool jamo_transform_slow(Run &run, size_t i, const char *name, const Chain &here) {
    ScanCaches *caches = run.caches;
    std::atomic<uint8_t> *kinds = caches->transform_kinds.load(std::memory_order_acquire);
    if (kinds == nullptr) {
        auto *fresh = new (std::nothrow) std::atomic<uint8_t>[caches->num_steps]();
        if (fresh == nullptr) return false;
        if (caches->transform_kinds.compare_exchange_strong(kinds, fresh, std::memory_order_acq_rel)) {
            kinds = fresh;
        } else {
            delete[] fresh;
        }
    }
    const transliterator_t *sub = nullptr;
    if (kinds[i].load(std::memory_order_relaxed) == 2) {
        sub = jamo_group_transliterator(caches->jamo_group.load(std::memory_order_acquire));
    } else {
        transliterator_t *named = caches->known_transliterator(name);
        if (named == nullptr) {
            if (!string_is_lower(name)) return false;
            named = get_transliterator(const_cast<char *>(name));
            if (named == nullptr) return false;
        }
        if (named->steps_length > run.table->steps->n ||
            named->steps_index > run.table->steps->n - named->steps_length || !looks_like_jamo_group(run.table, named)) {
            kinds[i].store(1, std::memory_order_relaxed);
            return false;
        }
        sub = named;
    }
    for (const Chain *c = &here; c != nullptr; c = c->up) {
        if (c->trans == sub || c->depth >= kMaxTransformDepth) return false;
    }
    if (*here.steps_run + sub->steps_length > kMaxStepsPerCall) return false;
    const bool done = jamo_group_fast(run, sub, here);
    // The fast path is made for one transliterator: another one's steps always run.
    const JamoGroup *g = caches->jamo_group.load(std::memory_order_acquire);
    kinds[i].store(g != nullptr && jamo_group_transliterator(g) == sub ? 2 : 1, std::memory_order_relaxed);
    if (!done) return false;
    *here.steps_run += sub->steps_length;
    return true;
}

// Whether transform step i ran by the jamo fast path; a step judged not to be
// one costs a load.
inline bool jamo_transform(Run &run, size_t i, const char *name, const Chain &here) {
    if (run.caches == nullptr || i >= run.caches->num_steps || !jamo_groups_on()) return false;
    const std::atomic<uint8_t> *kinds = run.caches->transform_kinds.load(std::memory_order_acquire);
    if (kinds != nullptr && kinds[i].load(std::memory_order_relaxed) == 1) return false;
    return jamo_transform_slow(run, i, name, here);
}

// Runs the word-break step st (step i of trans) over run.text; false (after the
// warning) when the call must give NULL. The walk to "name|" (trans_result,
// once have_trans_result) is made only when the step's slot is not filled yet.
// Out of line, so the rule-set steps' loop is compiled as before.
[[gnu::noinline]] bool run_word_break(Run &run, size_t i, const transliterator_t *trans,
                                      const transliteration_step_t *st, const char *name, bool &have_trans_result,
                                      trie_prefix_result_t &trans_result) {
    trie_t *trie = run.table->trie;
    auto trans_at = [&]() {
        if (!have_trans_result) {
            trans_result = step(trie, trie_get_prefix(trie, name), KEY_PART_SEPARATOR, 1);
            have_trans_result = true;
        }
        return trans_result;
    };
    // The step's slot keeps where its words sit: the walk to them is made once.
    StartTable *kept = nullptr;
    if (run.caches != nullptr) {
        kept = run.caches->slot(i, trans, st, [&](trie_prefix_result_t &start) {
            const trie_prefix_result_t t = trans_at();
            if (!found(t)) return false;
            const size_t step_len = strlen(st->name);
            start = step_len > 0 ? step(trie, t, st->name, step_len) : kNowhere;
            start = step(trie, start, KEY_PART_SEPARATOR, 1);
            return found(start);
        });
    }
    trie_prefix_result_t words = kNowhere;
    if (kept != nullptr) {
        words = kept->start;
    } else {
        words = word_list_start(trie, trans_at(), name, st->name);
        if (!found(words)) return false;
    }
    WordStarts *walks = kept != nullptr ? word_starts_of(kept->word_starts, trie, words) : nullptr;
    const WordBreak broken = word_break_into(trie, words, run.text.a, run.text.n, run.next, walks);
    if (broken == WordBreak::kInvalid) return false;
    if (broken == WordBreak::kWritten) run.text.swap(run.next);
    return true;
}

// Runs the steps of the transliterator named `trans_name` over run.text; false
// (after the warning) when the call must give NULL.
bool run_steps(Run &run, char *trans_name, const Chain *chain) {
    transliteration_table_t *table = run.table;
    ScanCaches *caches = run.caches;
    TextBuffer &text = run.text;
    TextBuffer &next = run.next;

    transliterator_t *trans = caches != nullptr ? caches->known_transliterator(trans_name) : nullptr;
    std::unique_ptr<char, decltype(&free)> lowered(nullptr, &free);
    char *name = trans_name;
    if (trans == nullptr) {
        if (!string_is_lower(trans_name)) {
            lowered.reset(strdup(trans_name));
            if (lowered == nullptr) return false;
            string_lower(lowered.get());
            name = lowered.get();
        }
        trans = get_transliterator(name);
        if (trans == nullptr) {
            log_warn("transliterator \"%s\" does not exist", name);
            return false;
        }
        if (caches != nullptr) caches->remember_transliterator(trans);
    }

    for (const Chain *c = chain; c != nullptr; c = c->up) {
        if (c->trans == trans || c->depth >= kMaxTransformDepth) {
            log_warn("transliterator \"%s\" is part of a transform loop", name);
            return false;
        }
    }
    if (trans->steps_length > table->steps->n ||
        trans->steps_index > table->steps->n - trans->steps_length) {
        log_warn("transliterator \"%s\" has steps outside the table", name);
        return false;
    }
    size_t steps_run = 0;
    const Chain here = {trans, chain, chain != nullptr ? chain->depth + 1 : 0,
                        chain != nullptr ? chain->steps_run : &steps_run};

    trie_t *trie = table->trie;
    // The walk to "name|" is needed only for a step whose start is not cached yet.
    bool have_trans_result = false;
    trie_prefix_result_t trans_result = kNowhere;
    auto resolve_trans = [&]() {
        if (have_trans_result) return;
        trans_result = trie_get_prefix(trie, name);
        trans_result = step(trie, trans_result, KEY_PART_SEPARATOR, 1);
        have_trans_result = true;
    };
    auto step_start = [&](const transliteration_step_t *st) {
        trie_prefix_result_t p = kNowhere;
        size_t step_len = strlen(st->name);
        if (step_len > 0) p = step(trie, trans_result, st->name, step_len);
        return step(trie, p, KEY_PART_SEPARATOR, 1);
    };

    // Set by a fused run whose transliterator's last step is then proved idle.
    const transliterator_t *idle_last = nullptr;
    // The step after which the text is known well-formed, without NUL and
    // inside the BMP (a normalisation's read found it so, or a transform left
    // such a text alone); nothing is known after any other step.
    size_t bmp_after = SIZE_MAX;
    const size_t end = trans->steps_index + trans->steps_length;
    for (size_t i = trans->steps_index; i < end; i++) {
        transliteration_step_t *st = table->steps->a[i];
        if (st == nullptr || st->name == nullptr) return false;
        if (++*here.steps_run > kMaxStepsPerCall) {
            log_warn("transliterator \"%s\" runs more than %zu steps", name, kMaxStepsPerCall);
            return false;
        }
        switch (st->type) {
            case STEP_RULESET: {
                StartTable *starts = nullptr;
                if (caches != nullptr) {
                    starts = caches->slot(i, trans, st, [&](trie_prefix_result_t &start) {
                        resolve_trans();
                        if (trans_result.node_id == 0) return false;
                        start = step_start(st);
                        return found(start);
                    });
                }
                trie_prefix_result_t p = kNowhere;
                if (starts != nullptr) {
                    p = starts->start;
                } else {
                    resolve_trans();
                    if (trans_result.node_id == 0) {
                        log_warn("transliterator \"%s\" does not exist in trie", name);
                        return false;
                    }
                    p = step_start(st);
                    if (!found(p)) {
                        log_warn("transliterator step \"%s\" does not exist", st->name);
                        return false;
                    }
                }
                size_t plain = 0;
                if (starts != nullptr) {
                    if (CopyMap *copies = copy_map_of(starts->copy_map, trie, p)) {
                        plain = copies->plain_prefix(text.a, text.n);
                        // A step with nothing to do here leaves the text where it is.
                        if (plain == text.n) break;
                    }
                    // No key can end in the rest (no key begins in the plain prefix).
                    if (starts->key_ends.load(std::memory_order_relaxed) != no_key_ends() &&
                        key_ends_pass(*starts, trie, text, plain)) {
                        break;
                    }
                }
                if (!scan_ruleset(table, p, text.a, text.n, starts, next, plain)) return false;
                text.swap(next);
                break;
            }
            case STEP_WORD_BREAK: {
                if (!run_word_break(run, i, trans, st, name, have_trans_result, trans_result)) return false;
                break;
            }
            case STEP_TRANSFORM: {
                // Fused runs begin a transliterator with a filter's protect step.
                if (i == trans->steps_index && caches != nullptr) {
                    if (const size_t done = run_fused(run, i, trans, here, idle_last)) {
                        i += done - 1;
                        break;
                    }
                }
                if (idle_last != nullptr && i + 1 == trans->steps_index + trans->steps_length &&
                    skip_idle_last(idle_last, here)) {
                    break;
                }
                // Where the step before left a text known inside the BMP, the
                // step's own check answers a restore step without a read: the
                // idle run is not asked first.
                IdleRun *idle = caches != nullptr && bmp_after + 1 != i ? kept_idle_run(caches, i) : no_idle_run();
                // The run's first step is this one: when it found a character
                // the step changes, the step's own check would find it too.
                bool changes = false;
                if (idle != no_idle_run()) {
                    if (const size_t skipped = skip_idle_run(caches, table, i, st, idle, text, here, changes)) {
                        i += skipped - 1;
                        break;
                    }
                }
                if (caches != nullptr && !changes &&
                    transform_step_leaves(caches, table, i, end, st, text, here, bmp_after)) {
                    break;
                }
                if (jamo_transform(run, i, st->name, here)) break;
                // The text never holds a NUL here (every step stops at one), so
                // the transform sees exactly what a call of its own would.
                if (!run_steps(run, st->name, &here)) return false;
                break;
            }
            case STEP_UNICODE_NORMALIZATION: {
                utf8proc_option_t options = normalization_options(st->name);
                if (const NormalizationQuickCheck *check = normalization_quick_check(options)) {
                    // Whether the text is then inside the BMP matters only to a transform next.
                    const transliteration_step_t *after = i + 1 < end ? table->steps->a[i + 1] : nullptr;
                    if (after != nullptr && after->type == STEP_TRANSFORM) {
                        bool bmp = false;
                        if (check->run_noting_bmp(text, next, run.norm_work, bmp)) text.swap(next);
                        if (bmp) bmp_after = i;
                    } else if (check->run(text, next, run.norm_work)) {
                        text.swap(next);
                    }
                    break;
                }
                const NormalizationTable *quick = normalization_table(options);
                if (quick != nullptr && quick->leaves_unchanged(text.a, text.n)) continue;
                bool ok = false;
                try {
                    next.n = 0;
                    next.reserve(text.n + text.n / 2 + 32);  // decompositions are longer
                    ok = quick != nullptr ? quick->map(text.a, text.n, run.norm_work, next)
                                          : normalize_into(text.a, options, run.norm_work, next);
                    if (ok) next.terminate();
                } catch (const std::bad_alloc &) {
                    ok = false;  // as when utf8proc cannot allocate: the text stays
                }
                if (!ok) continue;
                text.swap(next);
                break;
            }
            default:
                log_warn("transliterator step \"%s\" has an unknown type", st->name);
                return false;
        }
    }
    return true;
}

char *transliterate_text(char *trans_name, char *str, size_t len) {
    if (trans_name == nullptr || str == nullptr) return nullptr;
    transliteration_table_t *table = trans_table;
    if (table == nullptr) {
        log_error("transliteration table is NULL. Call norvane_setup() or transliteration_module_setup()");
        return nullptr;
    }
    if (table->trie == nullptr) {
        log_warn("transliteration table not initialized");
        return nullptr;
    }

    // A NUL inside len ends the text: the scan then sees that end as the text's end.
    len = strnlen(str, len);
    // The working text and the next step's output take turns, on the stack at
    // first: a short text then costs only its result's malloc.
    constexpr size_t kStackText = 1024;
    char stack_text[2][kStackText];
    TextBuffer text(stack_text[0], kStackText);
    TextBuffer next(stack_text[1], kStackText);
    std::vector<utf8proc_int32_t> norm_work;
    text.reserve(len + 1);
    memcpy(text.a, str, len);
    text.n = len;
    text.a[len] = '\0';

    Run run{table, scan_caches_for(table), text, next, norm_work};
    if (!run_steps(run, trans_name, nullptr)) return nullptr;
    return text.release();
}

}  // namespace

extern "C" {

// ---- the engine -----------------------------------------------------------------

char *transliterate(char *trans_name, char *str, size_t len) {
    try {
        return transliterate_text(trans_name, str, len);
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
}

// ---- matching primitives --------------------------------------------------------

char_set_result_t next_prefix_or_set(trie_t *trie, char *str, size_t len,
                                     trie_prefix_result_t last_result, bool in_set,
                                     bool check_set_only) {
    return next_char(trie, str, len, last_result, in_set, check_set_only);
}

transliteration_state_t state_from_char_result(char_set_result_t char_result, size_t index,
                                               size_t len, transliteration_state_t prev_state,
                                               bool is_context) {
    return from_char_result(char_result, index, len, prev_state, is_context);
}

transliteration_state_t state_transition(trie_t *trie, char *str, size_t index, size_t len,
                                         transliteration_state_t prev_state) {
    char_set_result_t cr = next_prefix_or_set(trie, str + index, len, prev_state.result,
                                              prev_state.in_set, false);
    return state_from_char_result(cr, index, len, prev_state, false);
}

transliteration_state_t state_transition_context(trie_t *trie, char *str, size_t index,
                                                 size_t len,
                                                 transliteration_state_t prev_state) {
    char_set_result_t cr = next_context_char(trie, str + index, len, prev_state.result, prev_state.in_set);
    return state_from_char_result(cr, index, len, prev_state, true);
}

void set_match_if_any(trie_t *trie, transliteration_state_t state,
                      transliteration_state_t *match_state) {
    if (match_state != nullptr) record_match(trie, state, *match_state);
}

transliteration_replacement_t *get_replacement(trie_t *trie, trie_prefix_result_t result) {
    if (trans_table == nullptr || trie == nullptr || result.node_id == 0) return nullptr;
    uint32_t data = 0;
    if (!trie_get_data_at_index(trie, result.node_id, &data)) return nullptr;
    if (data >= trans_table->replacements->n) return nullptr;
    return trans_table->replacements->a[data];
}

trie_prefix_result_t context_match(trie_t *trie, char *str, transliteration_state_t original_state) {
    if (trie == nullptr || str == nullptr) return kNowhere;
    return context_match_len(trie, str, 0, strlen(str), original_state);
}

transliteration_state_t check_pre_context(trie_t *trie, char *str,
                                          transliteration_state_t original_state) {
    if (trie == nullptr || str == nullptr) return original_state;
    return pre_context(trie, str, 0, original_state);
}

transliteration_state_t check_post_context(trie_t *trie, char *str,
                                           transliteration_state_t original_state) {
    if (trie == nullptr || str == nullptr) return non_match();
    return post_context(trie, str, strlen(str), original_state);
}

}  // extern "C"
