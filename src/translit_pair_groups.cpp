// The kept rearrangements of translit_pair_groups.h. A verdict is judged once
// per first character's key node and second code point, from the trie and the
// table alone, on the terms under which end_attempt would do nothing but
// expand the pair's rule over the two characters and go on after them.
#include "translit_pair_groups.h"

#include <cstring>
#include <new>
#include <string_view>

#include "translit_accelerators.h"
#include "translit_kept.h"
#include "translit_table.h"

namespace norvane::translit {

namespace {

// A verdict: known, kept, and either the rule's replacement (aligned, so
// its address leaves the three low bits free) or, with kPlan, the pieces of
// a replacement made of group references alone, four bits each from bit 8
// (1 the first character, 2 the second, 3 both), ended by 0.
constexpr uint64_t kKnown = 1, kKept = 2, kPlan = 4;
constexpr int kPlanShift = 8;
constexpr int kPlanPieces = (64 - kPlanShift) / 4 - 1;

bool same(trie_prefix_result_t a, trie_prefix_result_t b) {
    return a.node_id == b.node_id && a.tail_pos == b.tail_pos;
}

// The group references of `text` as the pieces of a plan, when it holds
// nothing else and they fit; 0 otherwise (it is expanded as it stands).
uint64_t plan_of(const transliteration_replacement_t &repl, std::string_view text) {
    const group_capture_array *groups = repl.groups;
    uint64_t plan = 0;
    int pieces = 0;
    for (size_t k = 0; k < text.size(); k++) {
        if (static_cast<unsigned char>(text[k]) != GROUP_REFERENCE_MARK) return 0;
        size_t number = 0;
        size_t digits = 0;
        while (k + 1 < text.size() && text[k + 1] >= '0' && text[k + 1] <= '9') {
            if (number < 1000000) number = number * 10 + static_cast<size_t>(text[k + 1] - '0');
            digits++;
            k++;
        }
        if (digits == 0 || number < 1 || number > groups->n) continue;
        const group_capture_t &g = groups->a[number - 1];
        if (g.len == 0 || g.start >= 2 || g.len > 2 - g.start) continue;
        const uint64_t piece = g.start == 1 ? 2 : g.len == 1 ? 1 : 3;
        if (pieces == kPlanPieces) return 0;
        plan |= piece << (4 * pieces++);
    }
    return plan;
}

uint64_t judge(const Scan &scan, trie_prefix_result_t key, size_t i, size_t clen, size_t next, size_t next_len) {
    const uint64_t open = kKnown;
    trie_t *trie = scan.trie;
    const transliteration_table_t *table = scan.table;
    if (key.tail_pos != 0) return open;
    // The states the full scan would reach, each by a plain literal. A context
    // rule waiting at the first is shorter than the pair's key, so it loses.
    const transliteration_state_t s1 = transition(trie, scan.text, i, clen, scan.start_state, false);
    if (s1.state != TRANS_STATE_PARTIAL_MATCH || s1.repeat || s1.in_set || s1.empty_transition ||
        !same(s1.result, key)) {
        return open;
    }
    const transliteration_state_t s2 = transition(trie, scan.text, next, next_len, s1, false);
    if (s2.state != TRANS_STATE_PARTIAL_MATCH || s2.repeat || s2.in_set || s2.empty_transition) return open;
    const trie_prefix_result_t r = step(trie, key, scan.text + next, next_len);
    if (!found(r) || !same(r, s2.result)) return open;
    // Nothing but the key's end: no longer key, set, empty element, repeat or context.
    for (unsigned b = 1; b < 256; b++) {
        const char c = static_cast<char>(b);
        if (found(step(trie, r, &c, 1))) return open;
    }
    const trie_prefix_result_t end = step_structure(trie, r, kNul);
    if (!found(end)) return open;
    const transliteration_replacement_t *repl = replacement_at(table, end);
    if (repl == nullptr || repl->groups == nullptr || repl->groups->n == 0) return open;
    const char *text = table_string(table->replacement_strings, repl->string_index);
    if (text == nullptr || strchr(text, GROUP_REFERENCE_MARK) == nullptr) return open;
    if (repl->revisit_index != 0) {
        const char *revisit = table_string(table->revisit_strings, repl->revisit_index);
        if (revisit != nullptr && revisit[0] != '\0') return open;
    }
    static_assert(alignof(transliteration_replacement_t) >= 8);
    if (const uint64_t plan = plan_of(*repl, text)) return kKnown | kKept | kPlan | (plan << kPlanShift);
    return kKnown | kKept | reinterpret_cast<uintptr_t>(repl);
}

// The replacement with its group references expanded over the two
// characters, as end_attempt's expansion writes it.
void write_expanded(TextBuffer &out, const transliteration_replacement_t &repl, std::string_view text,
                    const char *pair, size_t first_len, size_t pair_len) {
    const group_capture_array *groups = repl.groups;
    const size_t num_groups = groups->n;
    size_t literal = 0;
    for (size_t k = 0; k < text.size(); k++) {
        if (static_cast<unsigned char>(text[k]) != GROUP_REFERENCE_MARK) continue;
        if (k > literal) out.append(text.data() + literal, k - literal);
        size_t number = 0;
        size_t digits = 0;
        while (k + 1 < text.size() && text[k + 1] >= '0' && text[k + 1] <= '9') {
            if (number < 1000000) number = number * 10 + static_cast<size_t>(text[k + 1] - '0');
            digits++;
            k++;
        }
        literal = k + 1;
        if (digits == 0 || number < 1 || number > num_groups) continue;
        const group_capture_t &g = groups->a[number - 1];
        if (g.len == 0 || g.start >= 2 || g.len > 2 - g.start) continue;
        const size_t from = g.start == 0 ? 0 : first_len;
        const size_t to = g.start + g.len == 1 ? first_len : pair_len;
        out.append(pair + from, to - from);
    }
    if (text.size() > literal) out.append(text.data() + literal, text.size() - literal);
}

}  // namespace



uint64_t PairGroups::verdict(const Scan &scan, trie_prefix_result_t key, size_t i, size_t clen, size_t next,
                             size_t next_len, int32_t cp) {
    const uint64_t v = find(scan, key, i, clen, next, next_len, cp);
    if ((v & kKept) != 0) {
        if (!any_kept_.load(std::memory_order_relaxed)) any_kept_.store(true, std::memory_order_relaxed);
    } else if (!any_kept_.load(std::memory_order_relaxed) &&
               plain_.fetch_add(1, std::memory_order_relaxed) + 1 >= kIdleAfter) {
        idle_.store(true, std::memory_order_relaxed);
    }
    return v;
}

uint64_t PairGroups::find(const Scan &scan, trie_prefix_result_t key, size_t i, size_t clen, size_t next,
                          size_t next_len, int32_t cp) {
    Row *row = row_of(key.node_id);
    if (row == nullptr) return 0;
    const auto code = static_cast<uint32_t>(cp) + 1;
    for (size_t k = 0; k < Row::kEntries; k++) {
        Entry &slot = row->entries[(static_cast<size_t>(cp) + k) % Row::kEntries];
        uint32_t c = slot.code.load(std::memory_order_acquire);
        // A slot claimed by another thread whose verdict is not written yet reads 0.
        if (c == code) return slot.value.load(std::memory_order_acquire);
        if (c != 0) continue;
        if (slot.code.compare_exchange_strong(c, code, std::memory_order_acq_rel)) {
            const uint64_t v = judge(scan, key, i, clen, next, next_len);
            slot.value.store(v, std::memory_order_release);
            return v;
        }
        if (c == code) return slot.value.load(std::memory_order_acquire);
    }
    return 0;
}

PairGroups::Row *PairGroups::row_of(uint32_t node) {
    for (size_t k = 0; k < kProbes; k++) {
        std::atomic<Row *> &slot = rows_[(node + k) % kRows];
        Row *row = slot.load(std::memory_order_acquire);
        if (row == nullptr) {
            auto *fresh = new (std::nothrow) Row;
            if (fresh == nullptr) return nullptr;
            fresh->node = node;
            if (slot.compare_exchange_strong(row, fresh, std::memory_order_acq_rel)) return fresh;
            delete fresh;  // another thread filled the slot: row is its row
        }
        if (row->node == node) return row;
    }
    return nullptr;
}

PairGroups::~PairGroups() {
    for (auto &r : rows_) delete r.load(std::memory_order_relaxed);
}

bool settle_pair_groups(Scan &scan, std::atomic<PairGroups *> &kept, trie_prefix_result_t key, size_t run,
                        size_t i, size_t clen, size_t next, size_t next_len, int32_t next_cp) {
    // A step that rearranges no pair is told by one load once it has judged a few.
    const PairGroups *known = kept.load(std::memory_order_acquire);
    if (known != nullptr && known->idle()) return false;
    if (!pair_groups_on() || key.node_id == 0 || key.node_id >= (uint32_t{1} << 30)) return false;
    // What follows must be a character the scan takes as it is (or the end):
    // malformed bytes and invalid code points take other paths there.
    const auto *s = reinterpret_cast<const unsigned char *>(scan.text);
    const size_t after = next + next_len;
    int32_t cp3 = 0;
    const size_t len3 = after < scan.len ? utf8_well_formed(s, after, scan.len, cp3) : 0;
    if (after < scan.len && (len3 == 0 || cp3 == 0)) return false;
    PairGroups *p = kept_or_made(kept);
    if (p == nullptr) return false;
    const uint64_t v = p->verdict(scan, key, i, clen, next, next_len, next_cp);
    if ((v & kKept) == 0) return false;
    if (i > run) scan.out->append(scan.text + run, i - run);
    if ((v & kPlan) != 0) {
        const char *pair = scan.text + i;
        for (uint64_t plan = v >> kPlanShift; plan != 0; plan >>= 4) {
            const unsigned piece = plan & 15;
            const size_t from = piece == 2 ? clen : 0;
            const size_t to = piece == 1 ? clen : after - i;
            scan.out->append(pair + from, to - from);
        }
    } else {
        const auto *repl = reinterpret_cast<const transliteration_replacement_t *>(v & ~uint64_t{7});
        const char *text = table_string(scan.table->replacement_strings, repl->string_index);
        write_expanded(*scan.out, *repl, text, scan.text + i, clen, after - i);
    }
    scan.num_context_states = 0;
    scan.idx = after;
    return true;
}

void free_pair_groups(std::atomic<PairGroups *> &slot) { delete slot.exchange(nullptr, std::memory_order_acq_rel); }

}  // namespace norvane::translit
