// The per-character run of idle transforms, NFD and one mapping rule set; see
// translit_fused_steps.h for when it is exact and when the steps run instead.
#include "translit_fused_steps.h"

#include <utf8proc.h>

#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "string_utils.h"
#include "translit_accelerators.h"
#include "translit_jamo_group.h"
#include "translit_keys.h"
#include "translit_normalize.h"
#include "translit_start_tables.h"
#include "translit_table.h"

namespace norvane::translit {

namespace {

// A code point's verdicts. As a character of the text (`pre`): kPreOk when
// every idle step copies it and NFD writes it as itself or as the num_parts
// code points of `parts` (in canonical order), with the combining classes of
// the first and the last (NFD reorders a mark after one of a higher class).
// As a code point the mapping step reads (`flags`): kPiece, it writes `piece`
// for it; kIfNext, unless the next code point continues its key (at node
// `key`), which makes a pair; when only one can (`next`, as consonant +
// nukta), kOneNext, and the pair's piece is kept here (kPairPiece) or the pair
// is left to the steps.
constexpr uint8_t kPreOk = 1;
constexpr uint8_t kPiece = 2, kIfNext = 4, kOneNext = 8, kPairPiece = 16;

struct Entry {
    char piece[8];
    char pair_piece[8];
    uint32_t key;
    int32_t next;
    uint16_t parts[3];
    uint8_t num_parts;  // 0: NFD writes the character itself
    uint8_t len;
    uint8_t pair_len;
    uint8_t flags;
    uint8_t pre;
    uint8_t first_ccc;
    uint8_t last_ccc;
};

struct Page {
    Entry e[64];
};

// What a key followed by one more code point is (FusedSteps::pair).
struct Pair {
    char piece[8] = {};
    uint32_t node = 0;
    uint8_t len = 0;
    bool final = false;
    bool goes_on = false;
    bool complete = false;
};

constexpr size_t kMaxTransforms = 5;
constexpr size_t kPages = 0x10000 / 64;
constexpr size_t kPairSlots = 256;
constexpr size_t kPairProbes = 8;
// Code points a text may have after NFD for the run; longer texts run the steps.
constexpr size_t kMaxCodePoints = 256;

// Structure bytes after a key: a context, a set, an empty element, a repeat
// or a text edge would make the key's outcome depend on more than its
// characters.
constexpr unsigned char kMarkers[] = {0x04, 0x05, 0x0E, 0x0F, 0x86, 0x87, 0x88, 0x89, 0x8A};

bool has_marker(trie_t *trie, trie_prefix_result_t p) {
    for (unsigned char m : kMarkers) {
        const char c = static_cast<char>(m);
        if (found(step(trie, p, &c, 1))) return true;
    }
    return false;
}

// Whether anything but the NUL that ends a key follows p.
bool goes_on(trie_t *trie, trie_prefix_result_t p) {
    for (unsigned b = 1; b < 256; b++) {
        const char c = static_cast<char>(b);
        if (found(step(trie, p, &c, 1))) return true;
    }
    return false;
}

// Whether s is well-formed UTF-8 with no code point from U+C0000 on (lead
// bytes 0xF3 and 0xF4, where the filters' escape code points lie).
bool low_text(const char *s) {
    const auto *u = reinterpret_cast<const unsigned char *>(s);
    const size_t n = strlen(s);
    for (size_t i = 0; i < n;) {
        int32_t cp = 0;
        const size_t k = utf8_well_formed(u, i, n, cp);
        if (k == 0 || cp >= 0xC0000) return false;
        i += k;
    }
    return true;
}

// The replacement of the rule whose key ends at p, when writing it is all
// the scan does (no groups, no revisit text) and it fits a piece.
bool plain_piece(const transliteration_table_t *table, trie_prefix_result_t p, char *piece, uint8_t &len) {
    const trie_prefix_result_t end = step(table->trie, p, kNul, 1);
    if (!found(end)) return false;
    const transliteration_replacement_t *r = replacement_at(table, end);
    if (r == nullptr || (r->groups != nullptr && r->groups->n > 0)) return false;
    if (r->revisit_index != 0) {
        const char *revisit = table_string(table->revisit_strings, r->revisit_index);
        if (revisit != nullptr && revisit[0] != '\0') return false;
    }
    const char *repl = table_string(table->replacement_strings, r->string_index);
    if (repl == nullptr || !low_text(repl)) return false;
    const size_t n = strlen(repl);
    if (n > 8) return false;
    memcpy(piece, repl, n);
    len = static_cast<uint8_t>(n);
    return true;
}

// The one character that continues the key at p, or -1 when none or several
// do (or not only by literal characters).
int32_t only_next_char(trie_t *trie, trie_prefix_result_t p) {
    int32_t only = -1;
    int count = 0;
    for (unsigned b0 = 1; b0 < 256; b0++) {
        const char c0 = static_cast<char>(b0);
        const trie_prefix_result_t q0 = step(trie, p, &c0, 1);
        if (!found(q0)) continue;
        const int tail = b0 < 0x80 ? 0 : b0 >= 0xC2 && b0 < 0xE0 ? 1 : b0 >= 0xE0 && b0 < 0xF0 ? 2 : -1;
        if (tail < 0) return -1;
        if (tail == 0) {
            if (++count > 1) return -1;
            only = static_cast<int32_t>(b0);
            continue;
        }
        for (unsigned b1 = 0x80; b1 < 0xC0; b1++) {
            const char c1 = static_cast<char>(b1);
            const trie_prefix_result_t q1 = step(trie, q0, &c1, 1);
            if (!found(q1)) continue;
            if (tail == 1) {
                if (++count > 1) return -1;
                only = static_cast<int32_t>(((b0 & 0x1Fu) << 6) | (b1 & 0x3Fu));
                continue;
            }
            for (unsigned b2 = 0x80; b2 < 0xC0; b2++) {
                const char c2 = static_cast<char>(b2);
                if (!found(step(trie, q1, &c2, 1))) continue;
                if (++count > 1) return -1;
                only = static_cast<int32_t>(((b0 & 0x0Fu) << 12) | ((b1 & 0x3Fu) << 6) | (b2 & 0x3Fu));
            }
        }
    }
    return count == 1 ? only : -1;
}

size_t encode(int32_t cp, char *out) {
    return static_cast<size_t>(utf8proc_encode_char(cp, reinterpret_cast<utf8proc_uint8_t *>(out)));
}

// Where the rule set of transliterator `sub` (one rule-set step) starts, as a
// call of it would walk there; nowhere when it would not run that way.
trie_prefix_result_t single_rule_set_start(const transliteration_table_t *table, const transliterator_t *sub) {
    if (sub->steps_length != 1 || sub->steps_index >= table->steps->n) return kNowhere;
    const transliteration_step_t *inner = table->steps->a[sub->steps_index];
    if (inner == nullptr || inner->name == nullptr || inner->type != STEP_RULESET) return kNowhere;
    trie_t *trie = table->trie;
    trie_prefix_result_t p = trie_get_prefix(trie, sub->name);
    p = step(trie, p, KEY_PART_SEPARATOR, 1);
    if (!found(p)) return kNowhere;
    const size_t n = strlen(inner->name);
    p = n > 0 ? step(trie, p, inner->name, n) : kNowhere;
    return step(trie, p, KEY_PART_SEPARATOR, 1);
}

// Whether every replacement and revisit text of the rule set starting at p
// is low_text: then, fed a low text, the rule set writes one.
bool rule_set_writes_low(const transliteration_table_t *table, trie_prefix_result_t start) {
    const trie_t *trie = table->trie;
    auto clean = [&](uint32_t id) {
        const transliteration_replacement_t *r = replacement_at(table, {id, 0});
        if (r == nullptr) return true;
        const char *repl = table_string(table->replacement_strings, r->string_index);
        if (repl != nullptr && !low_text(repl)) return false;
        if (r->revisit_index != 0) {
            const char *revisit = table_string(table->revisit_strings, r->revisit_index);
            if (revisit != nullptr && !low_text(revisit)) return false;
        }
        return true;
    };
    if (start.tail_pos != 0) return clean(start.node_id);
    const trie_node_t *cells = trie->nodes->a;
    const size_t num_cells = trie->nodes->n;
    std::vector<uint32_t> todo{start.node_id};
    size_t seen = 0;
    while (!todo.empty()) {
        const uint32_t id = todo.back();
        todo.pop_back();
        if (id <= 1 || id >= num_cells || ++seen > (size_t{1} << 22)) return false;
        const int32_t base = cells[id].base;
        if (base < 0) {
            if (!clean(id)) return false;
            continue;
        }
        if (base == 0) continue;
        for (unsigned b = 0; b < 256; b++) {
            const uint32_t t = static_cast<uint32_t>(base) + trie->alpha_map[b] + 1u;
            if (t > 1 && t < num_cells && cells[t].check == static_cast<int32_t>(id)) todo.push_back(t);
        }
    }
    return true;
}

// The transliterator the last step of a transliterator of `steps_length` steps
// beginning at step i calls, when that step is proved to leave the text alone
// after the run (length steps) wrote it: every key of its one rule set begins
// with a code point from U+C0000 on (the filter's restore step), and the steps
// between are NFC, NFD or transforms to one rule set that write low texts
// only, so the text stays low. nullptr otherwise.
const transliterator_t *idle_last_step(const transliteration_table_t *table, size_t i, size_t length,
                                       size_t steps_length) {
    if (steps_length <= length || i + steps_length > table->steps->n) return nullptr;
    const size_t last = i + steps_length - 1;
    const transliteration_step_t *st = table->steps->a[last];
    if (st == nullptr || st->name == nullptr || st->type != STEP_TRANSFORM || !string_is_lower(st->name)) {
        return nullptr;
    }
    const transliterator_t *restore = get_transliterator(st->name);
    if (restore == nullptr || looks_like_jamo_group(table, restore)) return nullptr;
    const trie_prefix_result_t start = single_rule_set_start(table, restore);
    if (!found(start)) return nullptr;
    for (unsigned b = 1; b < 0xF3; b++) {
        const char c = static_cast<char>(b);
        if (found(step(table->trie, start, &c, 1))) return nullptr;
    }
    for (size_t k = i + length; k < last; k++) {
        const transliteration_step_t *between = table->steps->a[k];
        if (between == nullptr || between->name == nullptr) return nullptr;
        if (between->type == STEP_UNICODE_NORMALIZATION) {
            const utf8proc_option_t options = normalization_options(between->name);
            if (options != (UTF8PROC_NULLTERM | UTF8PROC_STABLE | UTF8PROC_DECOMPOSE) &&
                options != (UTF8PROC_NULLTERM | UTF8PROC_STABLE | UTF8PROC_COMPOSE)) {
                return nullptr;
            }
            continue;
        }
        if (between->type != STEP_TRANSFORM || !string_is_lower(between->name)) return nullptr;
        const transliterator_t *sub = get_transliterator(between->name);
        if (sub == nullptr || looks_like_jamo_group(table, sub)) return nullptr;
        const trie_prefix_result_t p = single_rule_set_start(table, sub);
        if (!found(p) || !rule_set_writes_low(table, p)) return nullptr;
    }
    return restore;
}

char none_marker;
FusedSteps *const kNone = reinterpret_cast<FusedSteps *>(&none_marker);

}  // namespace

class FusedSteps {
public:
    const transliteration_table_t *table = nullptr;
    trie_t *trie = nullptr;
    size_t length = 0;
    size_t counted = 0;
    const transliterator_t *transforms[kMaxTransforms] = {};
    size_t num_transforms = 0;
    trie_prefix_result_t idle[kMaxTransforms] = {};
    size_t num_idle = 0;
    trie_prefix_result_t map_start = kNowhere;
    // idle_last_step for transliterators of steps_length steps.
    size_t steps_length = 0;
    const transliterator_t *idle_last = nullptr;

    ~FusedSteps() {
        for (auto &p : pages_) delete p.load(std::memory_order_relaxed);
    }

    // The verdict of BMP code point cp; one that fails every check when its
    // page cannot be made.
    const Entry &entry(int32_t cp) {
        Page *p = pages_[static_cast<size_t>(cp) >> 6].load(std::memory_order_acquire);
        if (p == nullptr) p = fill(static_cast<size_t>(cp) >> 6);
        return p != nullptr ? p->e[cp & 63] : bail_;
    }

    // The key at node `key` followed by the code point cp (`bytes`): true with
    // its verdict when it is known (made on first use), false when the steps
    // must judge.
    bool pair(uint32_t key, int32_t cp, const char *bytes, size_t n, Pair &v) {
        const uint64_t want = (uint64_t{1} << 63) | (static_cast<uint64_t>(key) << 21) | static_cast<uint64_t>(cp);
        constexpr uint64_t kKeyBits = (uint64_t{1} << 63) | ((uint64_t{1} << 53) - 1);
        constexpr uint64_t kFinal = uint64_t{1} << 57, kWritten = uint64_t{1} << 58, kGoesOn = uint64_t{1} << 59,
                           kComplete = uint64_t{1} << 60;
        size_t h = static_cast<size_t>((want * 0x9E3779B97F4A7C15ull) >> 56) % kPairSlots;
        for (size_t k = 0; k < kPairProbes; k++, h = (h + 1) % kPairSlots) {
            uint64_t got = pair_keys_[h].load(std::memory_order_acquire);
            if (got == 0) {
                // The slot is claimed first and marked written once its verdict is
                // in: a reader that finds it claimed but not written lets the steps run.
                if (!pair_keys_[h].compare_exchange_strong(got, want, std::memory_order_acq_rel)) {
                    if ((got & kKeyBits) == want) return false;
                    continue;
                }
                v = judge_pair(key, bytes, n);
                uint64_t value = 0;
                memcpy(&value, v.piece, 8);
                pair_pieces_[h].store(value, std::memory_order_relaxed);
                pair_nodes_[h].store(v.node, std::memory_order_relaxed);
                pair_keys_[h].store(want | (static_cast<uint64_t>(v.len) << 53) | (v.final ? kFinal : 0) |
                                        (v.goes_on ? kGoesOn : 0) | (v.complete ? kComplete : 0) | kWritten,
                                    std::memory_order_release);
                return true;
            }
            if ((got & kKeyBits) == want) {
                if ((got & kWritten) == 0) return false;
                const uint64_t value = pair_pieces_[h].load(std::memory_order_relaxed);
                memcpy(v.piece, &value, 8);
                v.node = pair_nodes_[h].load(std::memory_order_relaxed);
                v.len = static_cast<uint8_t>((got >> 53) & 15);
                v.final = (got & kFinal) != 0;
                v.goes_on = (got & kGoesOn) != 0;
                v.complete = (got & kComplete) != 0;
                return true;
            }
        }
        return false;
    }

private:
    // final: nothing continues the longer key and its rule is plain (piece).
    // goes_on: literal keys continue it (at node, with no structure there);
    // complete: it is a whole key too, with a plain rule (piece). Neither: the
    // steps must judge.
    Pair judge_pair(uint32_t key, const char *bytes, size_t n) const {
        Pair v;
        const trie_prefix_result_t p = step(trie, {key, 0}, bytes, n);
        if (!found(p)) return v;
        if (!goes_on(trie, p)) {
            v.final = plain_piece(table, p, v.piece, v.len);
            return v;
        }
        if (p.tail_pos != 0 || has_marker(trie, p)) return v;
        if (found(step(trie, p, kNul, 1))) {
            if (!plain_piece(table, p, v.piece, v.len)) return v;
            v.complete = true;
        }
        v.goes_on = true;
        v.node = p.node_id;
        return v;
    }

    static uint8_t ccc_of(int32_t cp) {
        return static_cast<uint8_t>(utf8proc_get_property(cp)->combining_class);
    }

    void judge_pre(int32_t cp, const char *bytes, size_t n, Entry &e) const {
        for (size_t k = 0; k < num_idle; k++) {
            if (next_char(trie, bytes, n, idle[k], false, false).type != NO_CHAR_RESULT) return;
        }
        utf8proc_int32_t decomposed[4];
        int boundclass = 0;
        const utf8proc_ssize_t parts = utf8proc_decompose_char(
            cp, decomposed, 4, static_cast<utf8proc_option_t>(UTF8PROC_DECOMPOSE | UTF8PROC_STABLE), &boundclass);
        if (parts == 1 && decomposed[0] == cp) {
            e.first_ccc = e.last_ccc = ccc_of(cp);
            e.pre = kPreOk;
            return;
        }
        if (parts < 2 || parts > 3) return;
        for (utf8proc_ssize_t k = 0; k < parts; k++) {
            const int32_t d = decomposed[k];
            if (d <= 0 || d >= 0x10000 || (d >= 0xD800 && d < 0xE000)) return;
            if (k > 0 && ccc_of(decomposed[k - 1]) > ccc_of(d) && ccc_of(d) > 0) return;
            e.parts[k] = static_cast<uint16_t>(d);
        }
        e.num_parts = static_cast<uint8_t>(parts);
        e.first_ccc = ccc_of(decomposed[0]);
        e.last_ccc = ccc_of(decomposed[parts - 1]);
        e.pre = kPreOk;
    }

    Entry judge(int32_t cp) const {
        Entry e = {};
        if (cp == 0 || (cp >= 0xD800 && cp < 0xE000)) return e;
        char bytes[4];
        const size_t n = encode(cp, bytes);
        judge_pre(cp, bytes, n, e);

        const char_set_result_t cr = next_char(trie, bytes, n, map_start, false, false);
        if (cr.type == NO_CHAR_RESULT) {
            memcpy(e.piece, bytes, n);
            e.len = static_cast<uint8_t>(n);
            e.flags = kPiece;
            return e;
        }
        if (cr.type != SINGLE_CHAR_ONLY) return e;
        const trie_prefix_result_t key = cr.result;
        if (has_marker(trie, key)) return e;
        // Anything past the key's end goes on with a literal character.
        bool longer = false;
        for (unsigned b = 1; b < 256 && !longer; b++) {
            const char c = static_cast<char>(b);
            longer = found(step(trie, key, &c, 1));
        }
        if (found(step(trie, key, kNul, 1))) {
            if (!plain_piece(table, key, e.piece, e.len)) return e;
        } else {
            // No rule of its own: copied when the key does not go on, unless a
            // set at the start takes the character when the attempt ends.
            if (!longer || next_char(trie, bytes, n, map_start, false, true).type != NO_CHAR_RESULT) return e;
            memcpy(e.piece, bytes, n);
            e.len = static_cast<uint8_t>(n);
        }
        if (longer) {
            if (key.tail_pos != 0) return e;
            e.key = key.node_id;
            e.flags = kIfNext;
            const int32_t next = only_next_char(trie, key);
            if (next > 0 && next < 0x10000 && (next < 0xD800 || next >= 0xE000)) {
                char next_bytes[4];
                const size_t next_len = encode(next, next_bytes);
                e.next = next;
                e.flags |= kOneNext;
                const Pair v = judge_pair(key.node_id, next_bytes, next_len);
                if (v.final) {
                    memcpy(e.pair_piece, v.piece, 8);
                    e.pair_len = v.len;
                    e.flags |= kPairPiece;
                }
            }
        }
        e.flags |= kPiece;
        return e;
    }

    Page *fill(size_t w) {
        auto *fresh = new (std::nothrow) Page;
        if (fresh == nullptr) return nullptr;
        for (int k = 0; k < 64; k++) fresh->e[k] = judge(static_cast<int32_t>(w * 64 + k));
        Page *expected = nullptr;
        if (pages_[w].compare_exchange_strong(expected, fresh, std::memory_order_acq_rel)) return fresh;
        delete fresh;  // another thread made it first, with the same verdicts
        return expected;
    }

    std::atomic<Page *> pages_[kPages] = {};
    std::atomic<uint64_t> pair_keys_[kPairSlots] = {};
    std::atomic<uint64_t> pair_pieces_[kPairSlots] = {};
    std::atomic<uint32_t> pair_nodes_[kPairSlots] = {};
    Entry bail_ = {};
};

namespace {

// The run that begins at step i, or nullptr: idle transforms, then NFD, then
// the mapping transform, each transform to a lower-case name of one rule set.
FusedSteps *make_fused_steps(const transliteration_table_t *table, size_t i, size_t steps_length) {
    auto f = std::unique_ptr<FusedSteps>(new (std::nothrow) FusedSteps);
    if (f == nullptr) return nullptr;
    f->table = table;
    f->trie = table->trie;
    bool nfd = false;
    for (size_t k = i; k < table->steps->n; k++) {
        const transliteration_step_t *st = table->steps->a[k];
        if (st == nullptr || st->name == nullptr) return nullptr;
        if (st->type == STEP_UNICODE_NORMALIZATION) {
            if (nfd || normalization_options(st->name) !=
                           (UTF8PROC_NULLTERM | UTF8PROC_STABLE | UTF8PROC_DECOMPOSE)) {
                return nullptr;
            }
            nfd = true;
            f->counted += 1;
            continue;
        }
        if (st->type != STEP_TRANSFORM || !string_is_lower(st->name)) return nullptr;
        const transliterator_t *sub = get_transliterator(st->name);
        if (sub == nullptr || looks_like_jamo_group(table, sub)) return nullptr;
        const trie_prefix_result_t start = single_rule_set_start(table, sub);
        if (!found(start) || f->num_transforms == kMaxTransforms) return nullptr;
        f->transforms[f->num_transforms++] = sub;
        f->counted += 2;  // the transform step and its rule set
        if (nfd) {
            f->map_start = start;
            f->length = k + 1 - i;
            f->steps_length = steps_length;
            f->idle_last = idle_last_step(table, i, f->length, steps_length);
            return f.release();
        }
        f->idle[f->num_idle++] = start;
    }
    return nullptr;
}

}  // namespace

FusedSteps *fused_steps_at(ScanCaches *caches, const transliteration_table_t *table, size_t i,
                           size_t steps_length) {
    if (!fused_steps_on() || caches == nullptr || i >= caches->num_steps) return nullptr;
    std::atomic<FusedSteps *> *runs = caches->fused_steps.load(std::memory_order_acquire);
    if (runs != nullptr) {
        FusedSteps *f = runs[i].load(std::memory_order_acquire);
        if (f == kNone) return nullptr;
        if (f != nullptr) return f;
    } else {
        auto *fresh = new (std::nothrow) std::atomic<FusedSteps *>[caches->num_steps]();
        if (fresh == nullptr) return nullptr;
        if (caches->fused_steps.compare_exchange_strong(runs, fresh, std::memory_order_acq_rel)) {
            runs = fresh;
        } else {
            delete[] fresh;
        }
    }
    FusedSteps *made = make_fused_steps(table, i, steps_length);
    FusedSteps *expected = nullptr;
    if (runs[i].compare_exchange_strong(expected, made != nullptr ? made : kNone, std::memory_order_acq_rel)) {
        return made;
    }
    delete made;
    return expected != kNone ? expected : nullptr;
}

size_t fused_length(const FusedSteps &f) { return f.length; }
size_t fused_counted(const FusedSteps &f) { return f.counted; }
const transliterator_t *const *fused_transforms(const FusedSteps &f) { return f.transforms; }
size_t fused_num_transforms(const FusedSteps &f) { return f.num_transforms; }
const transliterator_t *fused_idle_last(const FusedSteps &f, size_t steps_length) {
    return steps_length == f.steps_length ? f.idle_last : nullptr;
}

bool run_fused_steps(FusedSteps &f, const char *text, size_t len, TextBuffer &out) {
    const auto *s = reinterpret_cast<const unsigned char *>(text);
    // The text as the mapping step reads it: each character's code points
    // after NFD, with their verdicts.
    int32_t cps[kMaxCodePoints];
    const Entry *entries[kMaxCodePoints];
    size_t m = 0;
    unsigned prev_ccc = 0;
    for (size_t i = 0; i < len;) {
        int32_t cp = 0;
        const size_t n = utf8_well_formed(s, i, len, cp);
        if (n == 0 || cp >= 0x10000) return false;
        const Entry &e = f.entry(cp);
        if ((e.pre & kPreOk) == 0 || (e.first_ccc != 0 && prev_ccc > e.first_ccc)) return false;
        prev_ccc = e.last_ccc;
        if (e.num_parts == 0) {
            if (m == kMaxCodePoints) return false;
            cps[m] = cp;
            entries[m++] = &e;
        } else {
            if (m + e.num_parts > kMaxCodePoints) return false;
            for (size_t k = 0; k < e.num_parts; k++) {
                cps[m] = e.parts[k];
                entries[m++] = &f.entry(e.parts[k]);
            }
        }
        i += n;
    }
    trie_t *trie = f.trie;
    out.n = 0;
    out.reserve(len + len / 2 + 32);
    // The key at node `key` took cps[k] and goes on with cps[k + 1]: the code
    // points its attempt takes, with its piece written, or 0.
    auto longer_key = [&](uint32_t key, size_t k) -> size_t {
        char bytes[4];
        size_t n = encode(cps[k + 1], bytes);
        Pair v;
        if (!f.pair(key, cps[k + 1], bytes, n, v)) return 0;
        if (v.final) {
            out.append(v.piece, v.len);
            return 2;
        }
        if (!v.goes_on) return 0;
        if (k + 2 < m) {
            n = encode(cps[k + 2], bytes);
            if (found(step(trie, {v.node, 0}, bytes, n))) {
                Pair w;
                if (!f.pair(v.node, cps[k + 2], bytes, n, w) || !w.final) return 0;
                out.append(w.piece, w.len);
                return 3;
            }
        }
        if (!v.complete) return 0;
        out.append(v.piece, v.len);
        return 2;
    };
    for (size_t k = 0; k < m;) {
        const Entry &e = *entries[k];
        if ((e.flags & kPiece) == 0) return false;
        if ((e.flags & kIfNext) != 0 && k + 1 < m) {
            const int32_t next = cps[k + 1];
            bool continues = false;
            if ((e.flags & kOneNext) != 0) {
                if (next == e.next && (e.flags & kPairPiece) != 0) {
                    out.append_piece(e.pair_piece, e.pair_len, true);
                    k += 2;
                    continue;
                }
                continues = next == e.next;
            } else {
                char bytes[4];
                const size_t n = encode(next, bytes);
                continues = found(step(trie, {e.key, 0}, bytes, n));
            }
            if (continues) {
                const size_t took = longer_key(e.key, k);
                if (took == 0) return false;
                k += took;
                continue;
            }
        }
        out.append_piece(e.piece, e.len, true);
        k++;
    }
    out.terminate();
    return true;
}

void free_fused_steps(std::atomic<FusedSteps *> *runs, size_t num_steps) {
    if (runs == nullptr) return;
    for (size_t i = 0; i < num_steps; i++) {
        FusedSteps *f = runs[i].load(std::memory_order_relaxed);
        if (f != kNone) delete f;
    }
    delete[] runs;
}

}  // namespace norvane::translit
