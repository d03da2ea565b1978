// The kept outcomes of translit_pair_outcomes.h. An outcome is judged once per
// first character's key node and second code point, from the trie and the
// table alone, on the terms under which end_attempt would do nothing but
// write the replacement and, for a revisit, go on at the second character
// with the floor there (the revisit text is that character's own bytes, put
// back where they were).
#include "translit_pair_outcomes.h"

#include <cstring>
#include <new>

#include "translit_accelerators.h"
#include "translit_kept.h"
#include "translit_table.h"

namespace norvane::translit {

namespace {

// An outcome: whether it is known and kept, whether a revisit text follows
// (a prefix from the revisit string block, then the second character),
// whether longer keys go on (so it holds only when the third character does
// not continue the pair's key), the replacement's length and offset in the
// replacement string block, and the prefix's length and offset.
constexpr uint64_t kKnown = 1, kKept = 2, kRevisit = 4, kGoesOn = 8;
constexpr size_t kOffsetLimit = size_t{1} << 24;
constexpr size_t kPrefixOffsetLimit = size_t{1} << 23;
constexpr size_t kPrefixLimit = 32;

inline size_t replacement_length(uint64_t v) { return static_cast<size_t>(v >> 4) & 0xFF; }
inline size_t replacement_offset(uint64_t v) { return static_cast<size_t>(v >> 12) & (kOffsetLimit - 1); }
inline size_t prefix_length(uint64_t v) { return static_cast<size_t>(v >> 36) & (kPrefixLimit - 1); }
inline size_t prefix_offset(uint64_t v) { return static_cast<size_t>(v >> 41) & (kPrefixOffsetLimit - 1); }

// A byte that can begin a literal character after a key's character and is
// none of the key markers (sets, empty elements and repeats use control bytes).
bool literal_lead(unsigned b) {
    if (b == static_cast<unsigned char>(KEY_SET_OPEN[0]) || b == static_cast<unsigned char>(KEY_SET_CLOSE[0]) ||
        b == static_cast<unsigned char>(KEY_EMPTY_MARK[0]) || b == static_cast<unsigned char>(KEY_REPEAT_MARK[0])) {
        return false;
    }
    return (b >= 0x01 && b < 0x80) || (b >= 0xC2 && b <= 0xF4);
}

bool same(trie_prefix_result_t a, trie_prefix_result_t b) {
    return a.node_id == b.node_id && a.tail_pos == b.tail_pos;
}

// The length of the revisit text's prefix when the rest is exactly one
// reference to a group that captures the second of the match's two
// characters, or -1.
ssize_t prefix_before_second(const transliteration_replacement_t *r, const char *revisit) {
    if (r->groups == nullptr || r->groups->n == 0) return -1;
    const char *mark = strchr(revisit, GROUP_REFERENCE_MARK);
    if (mark == nullptr) return -1;
    size_t number = 0;
    size_t k = 1;
    for (; mark[k] >= '0' && mark[k] <= '9'; k++) {
        if (number >= 1000000) return -1;
        number = number * 10 + static_cast<size_t>(mark[k] - '0');
    }
    if (mark[k] != '\0' || number == 0 || number > r->groups->n) return -1;
    const group_capture_t &g = r->groups->a[number - 1];
    if (g.start != 1 || g.len != 1) return -1;
    return mark - revisit;
}

// The outcome of the pair, judged from the trie and the table.
uint64_t judge(const Scan &scan, trie_prefix_result_t key, size_t i, size_t clen, size_t next, size_t next_len) {
    const uint64_t open = kKnown;
    trie_t *trie = scan.trie;
    const transliteration_table_t *table = scan.table;
    if (key.tail_pos != 0) return open;
    // The states the full scan would reach, each by a plain literal.
    const transliteration_state_t s1 = transition(trie, scan.text, i, clen, scan.start_state, false);
    if (s1.state != TRANS_STATE_PARTIAL_MATCH || s1.repeat || s1.in_set || s1.empty_transition ||
        !same(s1.result, key)) {
        return open;
    }
    const transliteration_state_t s2 = transition(trie, scan.text, next, next_len, s1, false);
    if (s2.state != TRANS_STATE_PARTIAL_MATCH || s2.repeat || s2.in_set || s2.empty_transition) return open;
    const trie_prefix_result_t r = step(trie, key, scan.text + next, next_len);
    if (!found(r) || !same(r, s2.result)) return open;
    // Nothing but the key's end and longer keys of literal characters: no set,
    // empty element, repeat or context can take over here, and the first
    // character's own contexts are shorter than this key.
    bool goes_on = false;
    for (unsigned b = 1; b < 256; b++) {
        const char c = static_cast<char>(b);
        if (!found(step(trie, r, &c, 1))) continue;
        if (!literal_lead(b)) return open;
        goes_on = true;
    }
    const trie_prefix_result_t end = step(trie, r, kNul, 1);
    if (!found(end)) return open;
    const transliteration_replacement_t *repl = replacement_at(table, end);
    if (repl == nullptr) return open;
    const char *text = table_string(table->replacement_strings, repl->string_index);
    if (text == nullptr) return open;
    const size_t len = strlen(text);
    const size_t offset = static_cast<size_t>(text - table->replacement_strings->str->a);
    if (len > 0xFF || offset >= kOffsetLimit || memchr(text, GROUP_REFERENCE_MARK, len) != nullptr) return open;
    uint64_t v = kKnown | kKept | (goes_on ? kGoesOn : 0) | (static_cast<uint64_t>(len) << 4) |
                 (static_cast<uint64_t>(offset) << 12);
    const char *revisit = repl->revisit_index != 0 ? table_string(table->revisit_strings, repl->revisit_index) : nullptr;
    if (revisit != nullptr && revisit[0] != '\0') {
        const ssize_t prefix = prefix_before_second(repl, revisit);
        const size_t at = static_cast<size_t>(revisit - table->revisit_strings->str->a);
        if (prefix < 0 || static_cast<size_t>(prefix) >= kPrefixLimit || at >= kPrefixOffsetLimit) return open;
        v |= kRevisit | (static_cast<uint64_t>(prefix) << 36) | (static_cast<uint64_t>(at) << 41);
    }
    return v;
}

}  // namespace

// Rows by the first character's key node, each with its entries by second
// code point, probed linearly; full, a pair is left to the scan.
class PairOutcomes {
  public:
    ~PairOutcomes() {
        for (auto &r : rows_) delete r.load(std::memory_order_relaxed);
    }

    // The outcome, or 0 when it is not known (yet) to this thread.
    uint64_t outcome(const Scan &scan, trie_prefix_result_t key, size_t i, size_t clen, size_t next,
                     size_t next_len, int32_t cp) {
        Row *row = row_of(key.node_id);
        if (row == nullptr) return 0;
        const auto code = static_cast<uint32_t>(cp) + 1;
        for (size_t k = 0; k < Row::kEntries; k++) {
            Entry &slot = row->entries[(static_cast<size_t>(cp) + k) % Row::kEntries];
            uint32_t c = slot.code.load(std::memory_order_acquire);
            // A slot claimed by another thread whose outcome is not written yet reads 0.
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

  private:
    // Every outcome is a pure function of the table: racing writers agree.
    struct Entry {
        std::atomic<uint32_t> code{0};  // the second code point + 1; 0: free
        std::atomic<uint64_t> value{0};
    };
    struct Row {
        static constexpr size_t kEntries = 64;
        uint32_t node = 0;
        Entry entries[kEntries];
    };

    Row *row_of(uint32_t node) {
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

    static constexpr size_t kRows = 256;
    static constexpr size_t kProbes = 8;
    std::atomic<Row *> rows_[kRows] = {};
};

bool settle_pair_outcome(Scan &scan, std::atomic<PairOutcomes *> &kept, trie_prefix_result_t key, size_t run,
                         size_t i, size_t clen, size_t next, size_t next_len, int32_t next_cp) {
    if (!pair_outcomes_on() || key.node_id == 0 || key.node_id >= (uint32_t{1} << 30)) return false;
    // What follows must be a character the scan takes as it is (or the end):
    // malformed bytes and invalid code points take other paths there.
    const auto *s = reinterpret_cast<const unsigned char *>(scan.text);
    const size_t after = next + next_len;
    int32_t cp3 = 0;
    const size_t len3 = after < scan.len ? utf8_well_formed(s, after, scan.len, cp3) : 0;
    if (after < scan.len && (len3 == 0 || cp3 == 0)) return false;
    PairOutcomes *p = kept_or_made(kept);
    if (p == nullptr) return false;
    const uint64_t v = p->outcome(scan, key, i, clen, next, next_len, next_cp);
    if ((v & kKept) == 0) return false;
    // A longer key taking the third character leaves the attempt to the scan.
    if ((v & kGoesOn) != 0 && len3 > 0 &&
        found(step(scan.trie, step(scan.trie, key, scan.text + next, next_len), scan.text + after, len3))) {
        return false;
    }
    const size_t prefix = prefix_length(v);
    const bool revisit = (v & kRevisit) != 0 && scan.revisits < scan.revisit_limit;
    const size_t written = scan.out->n + (i - run) + replacement_length(v);
    // The revisit text (its prefix, then the second character's own bytes,
    // already in place) is written over the consumed bytes, as end_attempt
    // does when it fits; otherwise end_attempt moves the text.
    if (revisit && !(prefix < next || (prefix == next && written == 0))) return false;
    if (i > run) scan.out->append(scan.text + run, i - run);
    const size_t offset = replacement_offset(v);
    const size_t strings_len = scan.table->replacement_strings->str->n;
    scan.out->append_piece(scan.table->replacement_strings->str->a + offset, replacement_length(v),
                           offset + 8 <= strings_len);
    scan.num_context_states = 0;
    const char *prefix_text = scan.table->revisit_strings->str->a + prefix_offset(v);
    if (revisit) {
        scan.revisits++;
        memcpy(scan.text + next - prefix, prefix_text, prefix);
        scan.idx = next - prefix;
        scan.floor = scan.idx;
    } else {
        // Past the revisit budget a looping rule set only emits its revisit text.
        if ((v & kRevisit) != 0) {
            scan.out->append(prefix_text, prefix);
            scan.out->append(scan.text + next, next_len);
        }
        scan.idx = after;
    }
    return true;
}

void free_pair_outcomes(std::atomic<PairOutcomes *> &slot) {
    delete slot.exchange(nullptr, std::memory_order_acq_rel);
}

}  // namespace norvane::translit
