// The rule-key vocabulary shared by every part of the engine: one-step walks
// in the rule trie, the character and set transitions of the matching
// primitives, and the states they produce. Internal to the library.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>

#include "translit_table.h"
#include "transliterate.h"
#include "utf8_decode.h"

namespace norvane::translit {

using norvane::utf8_well_formed;

constexpr trie_prefix_result_t kNowhere = {0, 0};

inline bool found(trie_prefix_result_t r) { return r.node_id != 0; }

// The rest of a walk inside a data node's tail, as the trie's prefix walk does
// it: `remaining` bytes compared with the tail from tail_pos, strncmp-style.
[[gnu::always_inline]] inline trie_prefix_result_t step_in_tail(const trie_t *trie, uint32_t id, int32_t base,
                                         const char *rest, size_t remaining, size_t tail_pos) {
    const trie_data_array *data = trie->data;
    auto entry_index = static_cast<uint32_t>(-static_cast<int64_t>(base));
    if (entry_index >= data->n) return kNowhere;
    size_t tail = data->a[entry_index].tail;
    const size_t tail_len = trie->tail->n;
    if (tail == 0 || tail + tail_pos >= tail_len) return kNowhere;
    const unsigned char *store = trie->tail->a + tail + tail_pos;
    size_t avail = tail_len - tail - tail_pos;
    for (size_t k = 0; k < remaining; k++) {
        if (k >= avail || store[k] != static_cast<unsigned char>(rest[k])) return kNowhere;
        if (store[k] == 0) break;
    }
    return {id, tail_pos + remaining};
}

// One walk of `len` bytes from p, with the results of trie_get_prefix_from_index.
// Taken here directly on the cells and the tail store: the scan makes several
// one-byte probes per character.
[[gnu::always_inline]] inline trie_prefix_result_t step(trie_t *trie, trie_prefix_result_t p, const char *bytes,
                                 size_t len) {
    const trie_node_t *cells = trie->nodes->a;
    const size_t num_cells = trie->nodes->n;
    uint32_t id = p.node_id;
    if (id <= 1 || id >= num_cells) return kNowhere;
    int32_t base = cells[id].base;
    if (base == 0) return kNowhere;
    if (base < 0) return step_in_tail(trie, id, base, bytes, len, p.tail_pos);
    if (len == 0) return kNowhere;
    for (size_t i = 0; i < len; i++) {
        unsigned char c = static_cast<unsigned char>(bytes[i]);
        uint32_t t = static_cast<uint32_t>(base) + trie->alpha_map[c] + 1u;
        if (t <= 1 || t >= num_cells || cells[t].check != static_cast<int32_t>(id)) return kNowhere;
        int32_t child = cells[t].base;
        if (child < 0) {
            // A data node: the key goes on in its tail (a NUL byte is compared there too).
            if (c == 0) return step_in_tail(trie, t, child, bytes + i, len - i, p.tail_pos);
            return step_in_tail(trie, t, child, bytes + i + 1, len - i - 1, p.tail_pos);
        }
        id = t;
        base = child;
    }
    return {id, 0};
}

[[gnu::always_inline]] inline trie_prefix_result_t step_byte(trie_t *trie, trie_prefix_result_t p, const char *marker) {
    return step(trie, p, marker, 1);
}

// The position after one empty element at p (a bare empty mark, or a set whose
// member is the empty mark, with its repeat flag if any), or nowhere.
inline trie_prefix_result_t skip_empty_element(trie_t *trie, trie_prefix_result_t p) {
    trie_prefix_result_t e = step_byte(trie, p, KEY_EMPTY_MARK);
    if (found(e)) return e;
    trie_prefix_result_t o = step_byte(trie, p, KEY_SET_OPEN);
    if (!found(o)) return kNowhere;
    trie_prefix_result_t m = step_byte(trie, o, KEY_EMPTY_MARK);
    if (!found(m)) return kNowhere;
    trie_prefix_result_t c = step_byte(trie, m, KEY_SET_CLOSE);
    if (!found(c)) return kNowhere;
    trie_prefix_result_t q = step_byte(trie, c, KEY_REPEAT_MARK);
    return found(q) ? q : c;
}

// A structural byte (NUL, a context marker) at p, also when only optional
// elements lie between p and it: trailing "x?" must not hide the key's end.
constexpr int kMaxEmptyElements = 8;

inline trie_prefix_result_t step_structure(trie_t *trie, trie_prefix_result_t p, const char *byte) {
    trie_prefix_result_t r = step(trie, p, byte, 1);
    for (int i = 0; !found(r) && i < kMaxEmptyElements; i++) {
        p = skip_empty_element(trie, p);
        if (!found(p)) break;
        r = step(trie, p, byte, 1);
    }
    return r;
}

constexpr char kNul[1] = {'\0'};

inline transliteration_state_t default_state() {
    transliteration_state_t s;
    s.result = kNowhere;
    s.state = TRANS_STATE_BEGIN;
    s.phrase_start = 0;
    s.phrase_len = 0;
    s.char_len = 0;
    s.advance_index = true;
    s.advance_state = true;
    s.in_set = false;
    s.empty_transition = false;
    s.repeat = false;
    return s;
}

// A literal repeat reports the position before its repeat mark; the key goes on
// after the mark.
inline transliteration_state_t repeat_end_state(trie_t *trie, transliteration_state_t s) {
    trie_prefix_result_t after = step_byte(trie, s.result, KEY_REPEAT_MARK);
    if (found(after)) s.result = after;
    s.repeat = false;
    return s;
}

inline size_t state_end(const transliteration_state_t &s) {
    return static_cast<size_t>(s.phrase_start) + s.phrase_len;
}

[[gnu::always_inline]] inline char_set_result_t next_char(trie_t *trie, const char *str, size_t len,
                                                         trie_prefix_result_t last_result, bool in_set,
                                                         bool check_set_only) {
    char_set_result_t none = {kNowhere, NO_CHAR_RESULT};
    if (!check_set_only) {
        trie_prefix_result_t r = step(trie, last_result, str, len);
        if (found(r)) {
            if (in_set) {
                // The character continues an unfinished member; close it as soon as it is complete.
                trie_prefix_result_t c = step_byte(trie, r, KEY_SET_CLOSE);
                if (!found(c)) return {r, OPEN_CHAR_SET};
                trie_prefix_result_t q = step_byte(trie, c, KEY_REPEAT_MARK);
                return found(q) ? char_set_result_t{q, CHAR_SET_REPEAT} : char_set_result_t{c, CLOSED_CHAR_SET};
            }
            trie_prefix_result_t rep = step_byte(trie, r, KEY_REPEAT_MARK);
            return {r, found(rep) ? SINGLE_CHAR_REPEAT : SINGLE_CHAR_ONLY};
        }
    }
    // Inside an unfinished member a character that does not continue it fails the
    // member instead of being swallowed.
    if (in_set) return none;

    trie_prefix_result_t o = step_byte(trie, last_result, KEY_SET_OPEN);
    if (!found(o)) {
        trie_prefix_result_t e = step_byte(trie, last_result, KEY_EMPTY_MARK);
        return found(e) ? char_set_result_t{e, SINGLE_EMPTY_TRANSITION} : none;
    }
    bool has_empty = false;
    trie_prefix_result_t m = step(trie, o, str, len);
    if (!found(m)) {
        m = step_byte(trie, o, KEY_EMPTY_MARK);
        if (!found(m)) return none;
        has_empty = true;
    }
    trie_prefix_result_t c = step_byte(trie, m, KEY_SET_CLOSE);
    if (!found(c)) return has_empty ? none : char_set_result_t{m, OPEN_CHAR_SET};
    trie_prefix_result_t q = step_byte(trie, c, KEY_REPEAT_MARK);
    if (has_empty) return {found(q) ? q : c, CHAR_SET_EMPTY_TRANSITION};
    return found(q) ? char_set_result_t{q, CHAR_SET_REPEAT} : char_set_result_t{c, CLOSED_CHAR_SET};
}

// The first set element after p (in index order) whose set holds cp, as the
// position after it and its repeat mark; NO_CHAR_RESULT when there is none.
// The two index bytes are probed over their 64 values each: elements are few
// and only contexts reach them.
char_set_result_t next_set_element(trie_t *trie, trie_prefix_result_t p, int32_t cp);

// next_char for a context walk: a literal, then a set of members, then a set
// element of the table's set list, then an empty element.
[[gnu::always_inline]] inline char_set_result_t next_context_char(trie_t *trie, const char *str, size_t len,
                                                                 trie_prefix_result_t last_result, bool in_set) {
    char_set_result_t cr = next_char(trie, str, len, last_result, in_set, false);
    if (in_set || (cr.type != NO_CHAR_RESULT && cr.type != SINGLE_EMPTY_TRANSITION)) return cr;
    if (!found(step_byte(trie, last_result, KEY_CHAR_SET))) [[likely]] return cr;
    int32_t cp = -1;
    if (utf8_well_formed(reinterpret_cast<const unsigned char *>(str), 0, len, cp) != len) return cr;
    char_set_result_t e = next_set_element(trie, last_result, cp);
    return e.type != NO_CHAR_RESULT ? e : cr;
}

[[gnu::always_inline]] inline transliteration_state_t from_char_result(const char_set_result_t &char_result,
                                                                       size_t index, size_t len,
                                                                       const transliteration_state_t &prev_state,
                                                                       bool is_context) {
    transliteration_state_t s = default_state();
    s.result = char_result.result;
    s.char_len = len;
    char_set_type type = char_result.type;
    if (type == OPEN_CHAR_SET || (type == SINGLE_CHAR_ONLY && prev_state.in_set)) {
        s.in_set = true;
    } else {
        s.repeat = type == SINGLE_CHAR_REPEAT || type == CHAR_SET_REPEAT;
        s.empty_transition = type == SINGLE_EMPTY_TRANSITION || type == CHAR_SET_EMPTY_TRANSITION;
    }
    if (type == NO_CHAR_RESULT) return s;
    s.state = TRANS_STATE_PARTIAL_MATCH;
    if (!is_context) {
        s.phrase_start = prev_state.state == TRANS_STATE_BEGIN ? static_cast<ssize_t>(index)
                                                               : prev_state.phrase_start;
        // An empty element consumes no character.
        s.phrase_len = prev_state.phrase_len + (s.empty_transition ? 0 : len);
    }
    return s;
}

inline void record_match(trie_t *trie, const transliteration_state_t &state,
                         transliteration_state_t &match_state) {
    if (state.state != TRANS_STATE_PARTIAL_MATCH) return;
    trie_prefix_result_t r = step_structure(trie, state.result, kNul);
    if (!found(r)) return;
    match_state = state;
    match_state.result = r;
    match_state.state = TRANS_STATE_MATCH;
}

[[gnu::always_inline]] inline transliteration_state_t transition(trie_t *trie, const char *str, size_t index,
                                                               size_t len, const transliteration_state_t &prev,
                                                               bool is_context) {
    char_set_result_t cr = is_context ? next_context_char(trie, str + index, len, prev.result, prev.in_set)
                                      : next_char(trie, str + index, len, prev.result, prev.in_set, false);
    return from_char_result(cr, index, len, prev, is_context);
}

constexpr size_t kNoChar = std::numeric_limits<size_t>::max();

// Where the well-formed character ending at `start` (> floor) begins, not
// before floor; kNoChar when the bytes there are no such character.
inline size_t char_before(const unsigned char *s, size_t floor, size_t start, size_t len, int32_t &cp) {
    size_t p = start - 1;
    while (p > floor && p + 3 >= start && (s[p] & 0xC0) == 0x80) p--;
    return utf8_well_formed(s, p, len, cp) == start - p ? p : kNoChar;
}

// get_replacement for the scan, reading the trie's cells directly.
inline transliteration_replacement_t *replacement_at(const transliteration_table_t *table,
                                                     trie_prefix_result_t result) {
    const trie_t *trie = table->trie;
    uint32_t id = result.node_id;
    if (id == 0) return nullptr;
    trie_node_t cell = id <= TRIE_FREE_HEAD || id >= trie->nodes->n ? trie->null_node : trie->nodes->a[id];
    if (cell.base >= 0) return nullptr;
    uint64_t entry = static_cast<uint64_t>(-static_cast<int64_t>(cell.base));
    if (entry >= trie->data->n || trie->data->a[entry].tail == 0) return nullptr;
    uint32_t data = trie->data->a[entry].data;
    if (data >= table->replacements->n) return nullptr;
    return table->replacements->a[data];
}

}  // namespace norvane::translit
