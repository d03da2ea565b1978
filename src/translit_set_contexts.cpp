// The kept plans of translit_set_contexts.h. A plan follows what the context
// walk (context_match_walks, pre_context) does at a key whose before-context
// places hold only set elements: at each character back it takes the first
// element, in index order, whose set holds the character; a rule ends there,
// or the walk goes on from it; no element, the floor or an unreadable
// character ends it with no rule (where the walk would take another path, the
// character is left to the scan). With no after-context anywhere on the way
// the walks have nothing else to try.
#include "translit_set_contexts.h"

#include <cstring>
#include <new>

#include "translit_accelerators.h"
#include "translit_kept.h"
#include "translit_context.h"
#include "translit_table.h"

namespace norvane::translit {

namespace {

// Han-Spacedhan's plans need 3 places, 6 elements and 4 rules; a plan is kept
// for every code point met, so they stay small.
constexpr size_t kMaxNodes = 8;
constexpr size_t kMaxEdges = 16;
constexpr size_t kMaxRules = 8;

// A context rule as the scan writes it: a plain replacement, and either no
// revisit text or the key's own character handed back.
struct Rule {
    const char *text;
    uint32_t len;
    bool revisit_key;
};

struct Edge {
    uint32_t set;
    uint8_t kind;  // kToNode, kToRule or kToNoRule
    uint8_t target;
};
// A match without a replacement record is no rule to the scan.
constexpr uint8_t kToNode = 0, kToRule = 1, kToNoRule = 2;

struct Node {
    uint8_t first;
    uint8_t count;
};

struct Plan {
    bool usable = false;
    bool key_goes_on = false;  // longer keys continue the key with a literal character
    // The key, and what it gives without a context rule: its own character
    // (`self`) or the replacement `own` (own_len bytes; own_wide as for
    // TextBuffer::append_piece), as the caller that had the plan made said.
    trie_prefix_result_t key = {0, 0};
    bool self = false;
    bool own_wide = false;
    uint32_t own_len = 0;
    const char *own = nullptr;
    uint8_t num_nodes = 0, num_edges = 0, num_rules = 0;
    Node nodes[kMaxNodes];
    Edge edges[kMaxEdges];
    Rule rules[kMaxRules];
};

const Plan kUnusable{};

// The rule the walk's match at `end` gives, as end_attempt writes it: a plain
// replacement and either no revisit text or the key's own character (a group
// capturing the one matched character); false for anything else. `found` is
// false when the match has no replacement record.
bool rule_of(const transliteration_table_t *table, trie_prefix_result_t end, Rule &out, bool &found) {
    out = {"", 0, false};
    const transliteration_replacement_t *r = replacement_at(table, end);
    found = r != nullptr;
    if (r == nullptr) return true;
    const char *repl = table_string(table->replacement_strings, r->string_index);
    if (repl == nullptr) repl = "";
    const size_t len = strlen(repl);
    if (memchr(repl, GROUP_REFERENCE_MARK, len) != nullptr || len > UINT32_MAX) return false;
    out.text = repl;
    out.len = static_cast<uint32_t>(len);
    const char *revisit = r->revisit_index != 0 ? table_string(table->revisit_strings, r->revisit_index) : nullptr;
    if (revisit == nullptr || revisit[0] == '\0') return true;
    if (r->groups == nullptr || r->groups->n == 0 || static_cast<unsigned char>(revisit[0]) != GROUP_REFERENCE_MARK) {
        return false;
    }
    size_t number = 0;
    size_t k = 1;
    for (; revisit[k] >= '0' && revisit[k] <= '9'; k++) {
        if (number >= 1000000) return false;
        number = number * 10 + static_cast<size_t>(revisit[k] - '0');
    }
    if (k == 1 || revisit[k] != '\0' || number == 0 || number > r->groups->n) return false;
    const group_capture_t &g = r->groups->a[number - 1];
    if (g.start != 0 || g.len != 1) return false;
    out.revisit_key = true;
    return true;
}

class Builder {
  public:
    Builder(trie_t *trie, const transliteration_table_t *table, Plan &plan) : trie_(trie), table_(table), plan_(plan) {}

    // The node for the walk's place p; false when the walk could take any path
    // but a set element there.
    bool node(trie_prefix_result_t p, size_t depth, uint8_t &index) {
        if (depth >= kMaxNodes || plan_.num_nodes >= kMaxNodes) return false;
        for (unsigned b = 1; b < 256; b++) {
            if (b == static_cast<unsigned char>(KEY_CHAR_SET[0])) continue;
            const char c = static_cast<char>(b);
            if (found(step(trie_, p, &c, 1))) return false;
        }
        index = plan_.num_nodes++;
        const trie_prefix_result_t s = step_byte(trie_, p, KEY_CHAR_SET);
        // Edges of one node are kept together: children are made after them.
        struct Pending {
            trie_prefix_result_t at;
            uint8_t edge;
        } pending[kMaxEdges];
        size_t num_pending = 0;
        const uint8_t first = plan_.num_edges;
        if (found(s)) {
            for (unsigned hi = 0; hi < 64; hi++) {
                const char h = static_cast<char>(0x80 | hi);
                const trie_prefix_result_t ph = step(trie_, s, &h, 1);
                if (!found(ph)) continue;
                for (unsigned lo = 0; lo < 64; lo++) {
                    const char l = static_cast<char>(0x80 | lo);
                    const trie_prefix_result_t pl = step(trie_, ph, &l, 1);
                    if (!found(pl)) continue;
                    if (found(step_byte(trie_, pl, KEY_REPEAT_MARK)) || plan_.num_edges >= kMaxEdges) return false;
                    Edge &e = plan_.edges[plan_.num_edges++];
                    e.set = hi << 6 | lo;
                    const trie_prefix_result_t end = step_structure(trie_, pl, kNul);
                    if (found(end)) {
                        bool has_record = false;
                        if (plan_.num_rules >= kMaxRules ||
                            !rule_of(table_, end, plan_.rules[plan_.num_rules], has_record)) {
                            return false;
                        }
                        e.kind = has_record ? kToRule : kToNoRule;
                        e.target = has_record ? plan_.num_rules++ : 0;
                    } else {
                        e.kind = kToNode;
                        pending[num_pending++] = {pl, static_cast<uint8_t>(plan_.num_edges - 1)};
                    }
                }
            }
        }
        plan_.nodes[index] = {first, static_cast<uint8_t>(plan_.num_edges - first)};
        for (size_t k = 0; k < num_pending; k++) {
            uint8_t child = 0;
            if (!node(pending[k].at, depth + 1, child)) return false;
            plan_.edges[pending[k].edge].target = child;
        }
        return true;
    }

  private:
    trie_t *trie_;
    const transliteration_table_t *table_;
    Plan &plan_;
};

// What a key gives without a context rule.
struct Own {
    bool self;
    const char *text;
    size_t len;
    bool wide;
};

// The plan of the key at `key`, or kUnusable.
const Plan *judge(trie_t *trie, const transliteration_table_t *table, trie_prefix_result_t key, const Own &own) {
    if (own.len > UINT32_MAX) return &kUnusable;
    if (key.tail_pos != 0 || found(step_structure(trie, key, KEY_AFTER_CONTEXT))) return &kUnusable;
    const trie_prefix_result_t b = step_structure(trie, key, KEY_BEFORE_CONTEXT);
    if (!found(b)) return &kUnusable;
    auto *plan = new (std::nothrow) Plan;
    if (plan == nullptr) return nullptr;
    for (unsigned c = 1; c < 256 && !plan->key_goes_on; c++) {
        if (c == static_cast<unsigned char>(KEY_BEFORE_CONTEXT[0])) continue;
        const char byte = static_cast<char>(c);
        plan->key_goes_on = found(step(trie, key, &byte, 1));
    }
    Builder build(trie, table, *plan);
    uint8_t root = 0;
    if (!build.node(b, 0, root)) {
        delete plan;
        return &kUnusable;
    }
    plan->usable = true;
    plan->key = key;
    plan->self = own.self;
    plan->own = own.text;
    plan->own_len = static_cast<uint32_t>(own.len);
    plan->own_wide = own.wide;
    return plan;
}

}  // namespace

// Plans by code point, in pages of 64 made on first use, and which of the
// first sets hold each code point below U+10000, filled as the walks meet them.
class SetContexts {
  public:
    ~SetContexts() {
        for (auto &p : holds_) delete[] p.load(std::memory_order_relaxed);
        for (auto &p : pages_) {
            std::atomic<const Plan *> *page = p.load(std::memory_order_relaxed);
            if (page == nullptr) continue;
            for (size_t k = 0; k < kPage; k++) {
                const Plan *plan = page[k].load(std::memory_order_relaxed);
                if (plan != &kUnusable) delete plan;
            }
            delete[] page;
        }
    }

    // The plan of cp when it is judged already, or nullptr.
    const Plan *kept_plan(int32_t cp) const {
        const size_t at = static_cast<size_t>(cp) >> kShift;
        if (at >= kPages) return nullptr;
        const std::atomic<const Plan *> *page = pages_[at].load(std::memory_order_acquire);
        return page != nullptr ? page[static_cast<size_t>(cp) & (kPage - 1)].load(std::memory_order_acquire) : nullptr;
    }

    // The plan of cp, judged now when it is not known yet; nullptr when it
    // cannot be had.
    const Plan *plan(trie_t *trie, const transliteration_table_t *table, trie_prefix_result_t key, int32_t cp,
                     const Own &own) {
        const size_t at = static_cast<size_t>(cp) >> kShift;
        if (at >= kPages) return nullptr;
        std::atomic<const Plan *> *page = kept_or_made_array(pages_[at], kPage);
        if (page == nullptr) return nullptr;
        std::atomic<const Plan *> &slot = page[static_cast<size_t>(cp) & (kPage - 1)];
        const Plan *p = slot.load(std::memory_order_acquire);
        if (p != nullptr) return p;
        // A pure function of the table: a racing thread's plan is the same.
        const Plan *fresh = judge(trie, table, key, own);
        if (fresh == nullptr) return nullptr;
        if (slot.compare_exchange_strong(p, fresh, std::memory_order_acq_rel)) return fresh;
        if (fresh != &kUnusable) delete fresh;
        return p;
    }

    // The kept membership word of cp (below U+10000), or nullptr.
    std::atomic<uint64_t> *membership(int32_t cp) {
        if (cp < 0 || cp >= 0x10000) return nullptr;
        std::atomic<std::atomic<uint64_t> *> &slot = holds_[static_cast<size_t>(cp) >> kShift];
        std::atomic<uint64_t> *page = kept_or_made_array(slot, kPage);
        if (page == nullptr) return nullptr;
        return &page[static_cast<size_t>(cp) & (kPage - 1)];
    }

    // char_set_holds(sets, set, cp), kept in `word` (cp's membership word, or
    // nullptr) for the first kKeptSets sets.
    static bool holds(std::atomic<uint64_t> *word, const CharSetList &sets, uint32_t set, int32_t cp) {
        if (word == nullptr || set >= kKeptSets) return char_set_holds(sets, set, cp);
        const uint64_t bits = word->load(std::memory_order_relaxed) >> (2 * set);
        if ((bits & 1) != 0) return (bits & 2) != 0;
        const bool in = char_set_holds(sets, set, cp);
        // A set past the list's end may still come: only listed sets are kept.
        if (set < sets.count) word->fetch_or((in ? uint64_t{3} : uint64_t{1}) << (2 * set), std::memory_order_relaxed);
        return in;
    }

  private:
    static constexpr unsigned kShift = 6;
    static constexpr size_t kPage = size_t{1} << kShift;
    static constexpr size_t kPages = 0x10000 >> kShift;
    static constexpr uint32_t kKeptSets = 32;
    std::atomic<std::atomic<const Plan *> *> pages_[kPages] = {};
    std::atomic<std::atomic<uint64_t> *> holds_[kPages] = {};
};

namespace {

const Rule kNoRule = {"", 0, false};

// The context rule of `plan` that wins for the key at [i, next), &kNoRule
// when none does, or nullptr when the walk is left to the scan.
[[gnu::always_inline]] inline const Rule *winning_rule(const Scan &scan, SetContexts &contexts,
                                                       const CharSetList &sets, const Plan &plan, size_t i,
                                                       size_t next, size_t next_len) {
    // A longer key taking the next character leaves the attempt to the scan.
    if (plan.key_goes_on && next < scan.len && found(step(scan.trie, plan.key, scan.text + next, next_len))) {
        return nullptr;
    }
    // The walk back, reading the characters as pre_context does.
    const auto *s = reinterpret_cast<const unsigned char *>(scan.text);
    size_t idx = i;
    uint8_t node = 0;
    while (idx > scan.floor) {
        size_t p = idx - 1;
        int32_t c = s[p];
        if (c >= 0x80) {
            if (idx >= 3 && (s[idx - 3] & 0xF0) == 0xE0 && (s[idx - 2] & 0xC0) == 0x80 && (c & 0xC0) == 0x80) {
                // Three bytes, the usual ideograph: well-formed unless overlong or a surrogate.
                c = ((s[idx - 3] & 0x0F) << 12) | ((s[idx - 2] & 0x3F) << 6) | (c & 0x3F);
                if (c < 0x800 || (c >= 0xD800 && c < 0xE000)) return nullptr;
                p = idx - 3;
            } else {
                while (p > 0 && idx - p < 4 && (s[p] & 0xC0) == 0x80) p--;
                if (utf8_well_formed(s, p, idx, c) != idx - p) return nullptr;
            }
        } else if (c == 0) {
            return nullptr;
        }
        const Node &n = plan.nodes[node];
        const Edge *taken = nullptr;
        std::atomic<uint64_t> *word = contexts.membership(c);
        for (uint8_t k = n.first; k < n.first + n.count; k++) {
            if (SetContexts::holds(word, sets, plan.edges[k].set, c)) {
                taken = &plan.edges[k];
                break;
            }
        }
        if (taken == nullptr || taken->kind == kToNoRule) break;
        if (taken->kind == kToRule) return &plan.rules[taken->target];
        node = taken->target;
        idx = p;
    }
    return &kNoRule;
}

// Writes the outcome of the key at [i, i + 3) under `rule` (not nullptr), as
// end_attempt and the revisit of the key's character would.
void write_outcome(Scan &scan, const Rule *rule, size_t i, const Own &own) {
    if (rule != &kNoRule) {
        scan.out->append(rule->text, rule->len);
        scan.num_context_states = 0;
        if (!rule->revisit_key) return;
        if (scan.revisits >= scan.revisit_limit) {
            // Past the revisit budget the key's character is only written.
            scan.out->append(scan.text + i, 3);
            return;
        }
        // The key's character comes back in place as the revisit text, where
        // no before-context reaches: its own outcome follows.
        scan.revisits++;
        scan.floor = i;
    }
    if (own.self) {
        scan.out->append(scan.text + i, 3);
    } else {
        scan.out->append_piece(own.text, own.len, own.wide);
    }
}

}  // namespace

size_t settle_set_contexts(Scan &scan, std::atomic<SetContexts *> &kept, trie_prefix_result_t key, size_t run,
                           size_t i, size_t next, size_t next_len, int32_t cp, bool self, const char *own,
                           size_t own_len, bool wide) {
    // Three-byte characters only: the plans' keys are written as such.
    if (cp < 0x800 || cp > 0xFFFF || next - i != 3) return 0;
    const CharSetList *sets = char_sets_for(scan.trie);
    if (sets == nullptr) return 0;
    SetContexts *contexts = kept_or_made(kept);
    if (contexts == nullptr) return 0;
    const Own first = {self, own, own_len, wide};
    const Plan *plan = contexts->plan(scan.trie, scan.table, key, cp, first);
    if (plan == nullptr || !plan->usable) return 0;
    const Rule *rule = winning_rule(scan, *contexts, *sets, *plan, i, next, next_len);
    if (rule == nullptr) return 0;
    if (i > run) scan.out->append(scan.text + run, i - run);
    write_outcome(scan, rule, i, first);
    // The characters after it whose plans are kept go the same way, as the
    // start tables would take each of them here.
    const auto *s = reinterpret_cast<const unsigned char *>(scan.text);
    const size_t len = scan.len;
    for (;;) {
        i = next;
        if (i + 3 > len || (s[i] & 0xF0) != 0xE0) return i;
        int32_t c = 0;
        if (utf8_well_formed(s, i, len, c) != 3) return i;
        plan = contexts->kept_plan(c);
        if (plan == nullptr || !plan->usable) return i;
        next = i + 3;
        next_len = next < len ? utf8_well_formed(s, next, len, c) : 0;
        if (next < len && next_len == 0) return i;
        rule = winning_rule(scan, *contexts, *sets, *plan, i, next, next_len);
        if (rule == nullptr) return i;
        write_outcome(scan, rule, i, {plan->self, plan->own, plan->own_len, plan->own_wide});
    }
}

void free_set_contexts(std::atomic<SetContexts *> &slot) { delete slot.exchange(nullptr, std::memory_order_acq_rel); }

}  // namespace norvane::translit
