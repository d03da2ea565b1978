#include "transliterate.h"

#include <utf8proc.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "bounded_reader.h"
#include "file_utils.h"
#include "norvane_log.h"
#include "trie_search.h"
#include "word_break.h"

struct kh_str_transliterator_s {
    // Keys view the mapped record's own name, so they live exactly as long as it.
    std::unordered_map<std::string_view, transliterator_t *> map;
};

struct kh_script_language_index_s {
    // script in the high half, the language's (at most 3) bytes in the low half.
    std::unordered_map<uint64_t, transliterator_index_t> map;
};

namespace {

transliteration_table_t *trans_table = nullptr;

[[noreturn]] void table_allocation_failed() {
    log_error("could not allocate the transliteration table");
    exit(1);
}

// The script's value as stored, read without going through the enum type (a
// value from a file may lie outside the enumeration).
uint32_t script_value(const script_t &script) {
    uint32_t value = 0;
    static_assert(sizeof(script_t) == sizeof(uint32_t));
    memcpy(&value, &script, sizeof(value));
    return value;
}

uint64_t script_language_key(uint32_t script, const char *language, size_t language_len) {
    uint64_t key = static_cast<uint64_t>(script) << 32;
    for (size_t i = 0; i < language_len; i++) {
        key |= static_cast<uint64_t>(static_cast<unsigned char>(language[i])) << (16 - 8 * i);
    }
    return key;
}

script_language_t script_language_from_key(uint64_t key) {
    script_language_t sl;
    sl.script = static_cast<script_t>(key >> 32);
    for (size_t i = 0; i < 3; i++) sl.language[i] = static_cast<char>((key >> (16 - 8 * i)) & 0xFF);
    sl.language[3] = '\0';
    return sl;
}

// What a table keeps beside its public record. Replacement records read from a
// file live in one block per read and their group captures in a few large
// chunks, so a load makes a handful of allocations instead of one or two per
// rule. Records made one by one (the builder, the registry) stay separate heap
// records, so both kinds can sit in one table.
struct RecordBlock {
    transliteration_replacement_t *records;
    size_t count;
};

struct TableStorage {
    transliteration_table_t table;  // first: the public pointer is the storage's
    RecordBlock *record_blocks;
    size_t num_record_blocks;
    void **group_chunks;
    size_t num_group_chunks;
    unsigned char *chunk_free;  // unused part of the last group chunk
    size_t chunk_left;
};

static_assert(offsetof(TableStorage, table) == 0);

// Every table is made by new_empty_table, so every table has its storage.
TableStorage *storage_of(transliteration_table_t *table) { return reinterpret_cast<TableStorage *>(table); }

bool owns_record(const TableStorage *store, const transliteration_replacement_t *r) {
    auto at = reinterpret_cast<uintptr_t>(r);
    for (size_t i = 0; i < store->num_record_blocks; i++) {
        auto begin = reinterpret_cast<uintptr_t>(store->record_blocks[i].records);
        if (at >= begin && at - begin < store->record_blocks[i].count * sizeof(*r)) return true;
    }
    return false;
}

// Room for `count` records, owned by the table from here on; NULL when it
// cannot be had.
transliteration_replacement_t *new_record_block(TableStorage *store, size_t count) {
    if (count == 0 || count > SIZE_MAX / sizeof(transliteration_replacement_t)) return nullptr;
    auto *blocks = static_cast<RecordBlock *>(
        realloc(store->record_blocks, (store->num_record_blocks + 1) * sizeof(RecordBlock)));
    if (blocks == nullptr) return nullptr;
    store->record_blocks = blocks;
    auto *records = static_cast<transliteration_replacement_t *>(malloc(count * sizeof(transliteration_replacement_t)));
    if (records == nullptr) return nullptr;
    blocks[store->num_record_blocks++] = RecordBlock{records, count};
    return records;
}

// A group array of `count` captures (n = m = count) carved from the table's
// chunks; NULL when no memory is left.
group_capture_array *new_chunk_groups(TableStorage *store, size_t count) {
    constexpr size_t kChunk = size_t{1} << 16;
    static_assert(sizeof(group_capture_array) % alignof(group_capture_t) == 0);
    if (count > (SIZE_MAX - sizeof(group_capture_array)) / sizeof(group_capture_t)) return nullptr;
    size_t need = sizeof(group_capture_array) + count * sizeof(group_capture_t);
    if (need > store->chunk_left) {
        auto *chunks = static_cast<void **>(realloc(store->group_chunks, (store->num_group_chunks + 1) * sizeof(void *)));
        if (chunks == nullptr) return nullptr;
        store->group_chunks = chunks;
        size_t size = std::max(need, kChunk);
        auto *chunk = static_cast<unsigned char *>(malloc(size));
        if (chunk == nullptr) return nullptr;
        chunks[store->num_group_chunks++] = chunk;
        store->chunk_free = chunk;
        store->chunk_left = size;
    }
    auto *groups = reinterpret_cast<group_capture_array *>(store->chunk_free);
    groups->n = count;
    groups->m = count;
    groups->a = reinterpret_cast<group_capture_t *>(store->chunk_free + sizeof(group_capture_array));
    store->chunk_free += need;
    store->chunk_left -= need;
    return groups;
}

void free_storage_blocks(TableStorage *store) {
    for (size_t i = 0; i < store->num_record_blocks; i++) free(store->record_blocks[i].records);
    free(store->record_blocks);
    for (size_t i = 0; i < store->num_group_chunks; i++) free(store->group_chunks[i]);
    free(store->group_chunks);
}

transliteration_table_t *new_empty_table() {
    auto *store = static_cast<TableStorage *>(calloc(1, sizeof(TableStorage)));
    if (store == nullptr) table_allocation_failed();
    transliteration_table_t *table = &store->table;
    table->transliterators = new (std::nothrow) kh_str_transliterator_s;
    table->script_languages = new (std::nothrow) kh_script_language_index_s;
    table->transliterator_names = cstring_array_new();
    table->steps = step_array_new_size(8);
    table->trie = trie_new();
    table->replacements = transliteration_replacement_array_new_size(8);
    table->replacement_strings = cstring_array_new();
    table->revisit_strings = cstring_array_new();
    if (table->transliterators == nullptr || table->script_languages == nullptr ||
        table->transliterator_names == nullptr || table->steps == nullptr ||
        table->trie == nullptr || table->replacements == nullptr ||
        table->replacement_strings == nullptr || table->revisit_strings == nullptr) {
        table_allocation_failed();
    }
    return table;
}

// ---- trie steps -------------------------------------------------------------------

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
trie_prefix_result_t skip_empty_element(trie_t *trie, trie_prefix_result_t p) {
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

trie_prefix_result_t step_structure(trie_t *trie, trie_prefix_result_t p, const char *byte) {
    trie_prefix_result_t r = step(trie, p, byte, 1);
    for (int i = 0; !found(r) && i < kMaxEmptyElements; i++) {
        p = skip_empty_element(trie, p);
        if (!found(p)) break;
        r = step(trie, p, byte, 1);
    }
    return r;
}

constexpr char kNul[1] = {'\0'};

transliteration_state_t default_state() {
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
transliteration_state_t repeat_end_state(trie_t *trie, transliteration_state_t s) {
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
    char_set_result_t cr = next_char(trie, str + index, len, prev.result, prev.in_set, false);
    return from_char_result(cr, index, len, prev, is_context);
}

// ---- context walks with an explicit text length ------------------------------------

// Decodes the well-formed character at s[i] (as utf8proc_iterate would accept
// it); 0 for anything else, which is left to utf8proc.
inline size_t well_formed_char(const unsigned char *s, size_t i, size_t len, int32_t &cp) {
    unsigned char b = s[i];
    if (b < 0x80) {
        cp = b;
        return b != 0 ? 1 : 0;
    }
    if (static_cast<unsigned char>(b - 0xC2) <= 0xDF - 0xC2) {
        if (i + 1 >= len) return 0;
        unsigned char cont = s[i + 1] ^ 0x80;  // a continuation byte becomes 0x00-0x3F
        if (cont >= 0x40) return 0;
        cp = ((b & 0x1F) << 6) | cont;
        return 2;
    }
    if (b < 0xE0 || b > 0xF4) return 0;
    size_t clen = b < 0xF0 ? 3 : 4;
    if (i + clen > len) return 0;
    int32_t c = b & (b < 0xF0 ? 0x0F : 0x07);
    for (size_t k = 1; k < clen; k++) {
        if ((s[i + k] & 0xC0) != 0x80) return 0;
        c = (c << 6) | (s[i + k] & 0x3F);
    }
    if (clen == 3 ? (c < 0x800 || (c >= 0xD800 && c < 0xE000)) : (c < 0x10000 || c >= 0x110000)) return 0;
    cp = c;
    return clen;
}

transliteration_state_t non_match() { return default_state(); }

// Walks back no further than `floor` (the start of a rescanned revisit text).
transliteration_state_t pre_context(trie_t *trie, const char *str, size_t floor,
                                    transliteration_state_t original_state) {
    ssize_t idx = original_state.phrase_start;
    transliteration_state_t state = original_state;
    transliteration_state_t prev_state = original_state;
    transliteration_state_t repeat_state_end = original_state;
    transliteration_state_t match_state = default_state();
    bool in_repeat = false;
    char *text = const_cast<char *>(str);

    while (idx > static_cast<ssize_t>(floor)) {
        int32_t ch = 0;
        // A well-formed character decodes inline, as the reversed walk would find it.
        const auto *bytes = reinterpret_cast<const unsigned char *>(str);
        ssize_t p = idx - 1;
        while (p > 0 && idx - p < 4 && (bytes[p] & 0xC0) == 0x80) p--;
        ssize_t len = idx - p;
        if (well_formed_char(bytes, static_cast<size_t>(p), static_cast<size_t>(idx), ch) != static_cast<size_t>(len)) {
            len = utf8proc_iterate_reversed(reinterpret_cast<const uint8_t *>(str), idx, &ch);
        }
        if (len <= 0) break;
        if (!utf8proc_codepoint_valid(ch)) {
            idx -= len;
            continue;
        }
        state = transition(trie, text, static_cast<size_t>(idx - len), static_cast<size_t>(len), prev_state, true);
        record_match(trie, state, match_state);
        if (match_state.state == TRANS_STATE_MATCH) return match_state;

        if (state.state == TRANS_STATE_BEGIN && !in_repeat) {
            return prev_state.state == TRANS_STATE_PARTIAL_MATCH ? prev_state : state;
        }
        if (state.repeat) {
            in_repeat = true;
            repeat_state_end = repeat_end_state(trie, state);
            record_match(trie, repeat_state_end, match_state);
            if (match_state.state == TRANS_STATE_MATCH) return match_state;
            state.advance_state = false;
        } else if (in_repeat) {
            // The repeated element is over: the same character continues the key
            // after its repeat mark.
            prev_state = repeat_state_end;
            in_repeat = false;
            continue;
        } else if (state.empty_transition) {
            state.advance_index = false;
        }
        if (state.advance_index) idx -= len;
        if (state.advance_state) prev_state = state;
    }
    return in_repeat ? repeat_state_end : state;
}

transliteration_state_t post_context(trie_t *trie, const char *str, size_t text_len,
                                     transliteration_state_t original_state) {
    size_t index = state_end(original_state);
    if (index >= text_len) return non_match();
    size_t idx = 0;
    transliteration_state_t state = original_state;
    transliteration_state_t prev_state = original_state;
    transliteration_state_t repeat_state_end = original_state;
    transliteration_state_t match_state = default_state();
    bool in_repeat = false;
    char *text = const_cast<char *>(str);

    while (idx < text_len - index) {
        int32_t ch = 0;
        ssize_t len = static_cast<ssize_t>(
            well_formed_char(reinterpret_cast<const unsigned char *>(str), index + idx, text_len, ch));
        if (len == 0) {
            len = utf8proc_iterate(reinterpret_cast<const uint8_t *>(str) + index + idx,
                                   static_cast<ssize_t>(text_len - index - idx), &ch);
        }
        if (len <= 0 || ch == 0) break;
        if (!utf8proc_codepoint_valid(ch)) {
            idx += static_cast<size_t>(len);
            continue;
        }
        state = transition(trie, text, index + idx, static_cast<size_t>(len), prev_state, true);
        record_match(trie, state, match_state);
        if (match_state.state == TRANS_STATE_MATCH) return match_state;

        if (state.state == TRANS_STATE_BEGIN || (in_repeat && !state.repeat)) {
            if (!in_repeat) return non_match();
            prev_state = repeat_state_end;
            in_repeat = false;
            continue;
        }
        if (state.repeat) {
            in_repeat = true;
            repeat_state_end = repeat_end_state(trie, state);
            record_match(trie, repeat_state_end, match_state);
            if (match_state.state == TRANS_STATE_MATCH) return match_state;
            state.advance_state = false;
        } else if (state.empty_transition) {
            state.advance_index = false;
        }
        if (state.advance_index) idx += static_cast<size_t>(len);
        if (state.advance_state) prev_state = state;
    }
    // The text ended before the after-context was complete.
    return non_match();
}

constexpr size_t kNoChar = std::numeric_limits<size_t>::max();

// Where the well-formed character ending at `start` (> floor) begins, not
// before floor; kNoChar when the bytes there are no such character.
inline size_t char_before(const unsigned char *s, size_t floor, size_t start, size_t len, int32_t &cp) {
    size_t p = start - 1;
    while (p > floor && p + 3 >= start && (s[p] & 0xC0) == 0x80) p--;
    return well_formed_char(s, p, len, cp) == start - p ? p : kNoChar;
}

// Whether none of the context rules waiting at `key` (reached by the text
// [start, end) with in_set as given) can match, judged from the characters right
// before and after it: none of them fits a context's first element. It follows
// the first steps of the walks below; false when unsure, and they run.
bool contexts_fail_at_once(trie_t *trie, const char *text, size_t floor, size_t len, trie_prefix_result_t key,
                           size_t start, size_t end, bool in_set) {
    const auto *s = reinterpret_cast<const unsigned char *>(text);
    trie_prefix_result_t b = step_structure(trie, key, KEY_BEFORE_CONTEXT);
    if (found(b) && start > floor) {
        int32_t cp = 0;
        size_t p = char_before(s, floor, start, len, cp);
        if (p == kNoChar) return false;
        if (next_char(trie, text + p, start - p, b, in_set, false).type != NO_CHAR_RESULT) return false;
    }
    trie_prefix_result_t afters[2] = {found(b) ? step_structure(trie, b, KEY_AFTER_CONTEXT) : kNowhere,
                                      step_structure(trie, key, KEY_AFTER_CONTEXT)};
    size_t next_len = 0;
    for (trie_prefix_result_t a : afters) {
        if (!found(a) || end >= len) continue;
        int32_t cp = 0;
        if (next_len == 0) next_len = well_formed_char(s, end, len, cp);
        if (next_len == 0) return false;
        if (next_char(trie, text + end, next_len, a, in_set, false).type != NO_CHAR_RESULT) return false;
    }
    return true;
}

trie_prefix_result_t context_match_len(trie_t *trie, const char *str, size_t floor, size_t text_len,
                                       transliteration_state_t original_state) {
    trie_prefix_result_t after_from = original_state.result;
    // Most attempts end where no context key goes on: two probes settle that.
    if (!found(step_byte(trie, after_from, KEY_BEFORE_CONTEXT)) &&
        !found(step_byte(trie, after_from, KEY_AFTER_CONTEXT)) &&
        !found(skip_empty_element(trie, after_from))) {
        return kNowhere;
    }
    if (original_state.phrase_start >= 0 &&
        contexts_fail_at_once(trie, str, floor, text_len, original_state.result,
                              static_cast<size_t>(original_state.phrase_start), state_end(original_state),
                              original_state.in_set)) {
        return kNowhere;
    }
    trie_prefix_result_t b = step_structure(trie, original_state.result, KEY_BEFORE_CONTEXT);
    if (found(b)) {
        transliteration_state_t s0 = original_state;
        s0.result = b;
        transliteration_state_t s = pre_context(trie, str, floor, s0);
        if (s.state == TRANS_STATE_MATCH) return s.result;
        after_from = s.result;
    }
    for (int attempt = 0; attempt < 2; attempt++) {
        trie_prefix_result_t a = step_structure(trie, after_from, KEY_AFTER_CONTEXT);
        if (found(a)) {
            transliteration_state_t s0 = original_state;
            s0.result = a;
            transliteration_state_t s = post_context(trie, str, text_len, s0);
            if (s.state == TRANS_STATE_MATCH) return s.result;
        }
        // A rule with only an after-context may sit beside one with a before-context.
        if (after_from.node_id == original_state.result.node_id &&
            after_from.tail_pos == original_state.result.tail_pos) {
            break;
        }
        after_from = original_state.result;
    }
    return kNowhere;
}

// ---- replacement texts ------------------------------------------------------------

const char *table_string(cstring_array *strings, uint32_t index) {
    if (strings == nullptr) return nullptr;
    return cstring_array_get_string(strings, index);
}

// Captures the groups from the matched text and expands the U+001D references
// of `replacement` into `out`.
void expand_groups(const char *text, const transliteration_state_t &match,
                   const group_capture_array *groups, std::string_view replacement,
                   std::string &out) {
    // Where each group begins and ends in the match, found in one walk over its
    // characters (kept on the stack for the usual handful of groups).
    const size_t num_groups = groups != nullptr ? groups->n : 0;
    constexpr size_t kLocalGroups = 16;
    constexpr size_t kUnset = std::numeric_limits<size_t>::max();
    size_t local_bounds[2 * kLocalGroups];
    std::vector<size_t> heap_bounds;
    size_t *bounds = local_bounds;
    if (num_groups > kLocalGroups) {
        heap_bounds.resize(2 * num_groups);
        bounds = heap_bounds.data();
    }
    std::fill(bounds, bounds + 2 * num_groups, kUnset);
    auto mark = [&](size_t position, size_t offset) {
        for (size_t k = 0; k < num_groups; k++) {
            const group_capture_t &g = groups->a[k];
            if (g.start == position) bounds[2 * k] = offset;
            if (position >= g.start && position - g.start == g.len) bounds[2 * k + 1] = offset;
        }
    };
    const auto *matched = reinterpret_cast<const uint8_t *>(text) + match.phrase_start;
    size_t pos = 0;
    size_t num_chars = 0;
    while (pos < match.phrase_len) {
        int32_t ch = 0;
        size_t quick = well_formed_char(matched, pos, match.phrase_len, ch);
        if (quick > 0) {
            mark(num_chars++, pos);
            pos += quick;
            continue;
        }
        ssize_t len = utf8proc_iterate(matched + pos, static_cast<ssize_t>(match.phrase_len - pos), &ch);
        if (len <= 0) break;
        if (!utf8proc_codepoint_valid(ch)) {
            log_warn("Invalid codepoint: %d", ch);
            pos += static_cast<size_t>(len);
            continue;
        }
        mark(num_chars++, pos);
        pos += static_cast<size_t>(len);
    }
    mark(num_chars, pos);

    // Raw storage: each of the first num_groups entries is set below.
    constexpr size_t kLocalCaptures = 16;
    struct Capture {
        const char *data;
        size_t size;
    };
    Capture local_captures[kLocalCaptures];
    std::vector<Capture> heap_captures;
    Capture *captures = local_captures;
    if (num_groups > kLocalCaptures) {
        heap_captures.resize(num_groups);
        captures = heap_captures.data();
    }
    for (size_t k = 0; k < num_groups; k++) {
        group_capture_t g = groups->a[k];
        if (g.len == 0 || g.start >= num_chars || g.len > num_chars - g.start) {
            captures[k] = {nullptr, 0};
            continue;
        }
        size_t from = bounds[2 * k];
        size_t to = bounds[2 * k + 1];
        captures[k] = {reinterpret_cast<const char *>(matched) + from, to - from};
    }

    // U+001D is the single byte 0x1D and never occurs inside another character.
    for (size_t i = 0; i < replacement.size(); i++) {
        char c = replacement[i];
        if (static_cast<unsigned char>(c) != GROUP_REFERENCE_MARK) {
            out.push_back(c);
            continue;
        }
        size_t number = 0;
        size_t digits = 0;
        while (i + 1 < replacement.size() && replacement[i + 1] >= '0' && replacement[i + 1] <= '9') {
            if (number < 1000000) number = number * 10 + static_cast<size_t>(replacement[i + 1] - '0');
            digits++;
            i++;
        }
        if (digits > 0 && number >= 1 && number <= num_groups) {
            if (captures[number - 1].size > 0) out.append(captures[number - 1].data, captures[number - 1].size);
        }
    }
}

// ---- what a rule-set step does with a character at its start ------------------------

// Most characters of a text either begin no key of a step (copied unchanged) or
// begin a one-character key that nothing can continue (replaced without looking
// further). Which of the two, or neither, depends only on the step's start
// position and the character, so it is worked out once per character and kept.
// The entries are filled lazily by whichever call meets the character first; a
// value is a pure function of the table, so racing writers store the same value.
// An emit entry holds, above the low four bits, the node of the rule's key
// end (28 bits), then the replacement's offset in the replacement string block
// (24 bits) and its length (8 bits). kStartIfNext marks a rule whose key may go
// on: it is replaced only when the next character does not continue it;
// kStartContext one beside which context rules wait: it is replaced only when
// none of their contexts is there. A character whose one-character key has no
// rule of its own, only longer keys or context rules, is copied on the same
// terms: its entry holds the key's node itself and the offset kSelfOffset.
enum : uint64_t {
    kStartUnknown = 0,
    kStartCopy = 1,
    kStartGeneral = 2,
    kStartEmit = 3,
    kStartIfNext = 4,
    kStartContext = 8
};
constexpr uint32_t kStartNodeLimit = 1u << 28;

inline uint32_t emit_node(uint64_t v) { return static_cast<uint32_t>(v >> 4) & (kStartNodeLimit - 1); }
inline size_t emit_offset(uint64_t v) { return static_cast<size_t>(v >> 32) & ((size_t{1} << 24) - 1); }
inline size_t emit_length(uint64_t v) { return static_cast<size_t>(v >> 56); }
constexpr uint64_t kSelfOffset = (uint64_t{1} << 24) - 1;
inline bool emits_self(uint64_t v) { return emit_offset(v) == kSelfOffset; }

// What the characters beside a one-character key decide when the key may go
// on or context rules wait beside it: whether the next character continues the
// key or fits the first element of an after-context, whether the one before
// fits a before-context's. Each depends only on that character, so it is kept
// by code point below U+0800, filled lazily like the start entries.
struct Neighbours {
    int32_t cp;
    trie_prefix_result_t key;
    trie_prefix_result_t before;        // the before-context, if any
    trie_prefix_result_t after_before;  // the after-context following it
    trie_prefix_result_t after;         // an after-context alone
    // Four bits per code point: known, continues the key, fits an after-context.
    std::atomic<uint64_t> next_bits[0x800 / 16] = {};
    // Two bits per code point: known, fits the before-context.
    std::atomic<uint64_t> prev_bits[0x800 / 32] = {};

    static constexpr uint64_t kKnown = 1, kGoesOn = 2, kFitsAfter = 4;

    Neighbours(int32_t c, trie_t *trie, trie_prefix_result_t k);

    // The bits of the next character `bytes` (code point cp < U+0800).
    [[gnu::always_inline]] uint64_t next_of(trie_t *trie, int32_t cp, const char *bytes, size_t len) {
        std::atomic<uint64_t> &w = next_bits[cp >> 4];
        const unsigned shift = (cp & 15) * 4;
        uint64_t v = (w.load(std::memory_order_relaxed) >> shift) & 15;
        if (v != 0) return v;
        v = kKnown | (found(step(trie, key, bytes, len)) ? kGoesOn : 0) |
            (fits_after(trie, bytes, len) ? kFitsAfter : 0);
        w.fetch_or(v << shift, std::memory_order_relaxed);
        return v;
    }
    bool fits_after(trie_t *trie, const char *bytes, size_t len) const {
        for (trie_prefix_result_t a : {after_before, after}) {
            if (found(a) && next_char(trie, bytes, len, a, false, false).type != NO_CHAR_RESULT) return true;
        }
        return false;
    }
    bool prev_fits(trie_t *trie, int32_t cp, const char *bytes, size_t len) {
        std::atomic<uint64_t> &w = prev_bits[cp >> 5];
        const unsigned shift = (cp & 31) * 2;
        uint64_t v = (w.load(std::memory_order_relaxed) >> shift) & 3;
        if (v == 0) {
            v = 1 | (next_char(trie, bytes, len, before, false, false).type != NO_CHAR_RESULT ? 2 : 0);
            w.fetch_or(v << shift, std::memory_order_relaxed);
        }
        return (v & 2) != 0;
    }
};

Neighbours::Neighbours(int32_t c, trie_t *trie, trie_prefix_result_t k) : cp(c), key(k) {
    before = step_structure(trie, k, KEY_BEFORE_CONTEXT);
    after_before = found(before) ? step_structure(trie, before, KEY_AFTER_CONTEXT) : kNowhere;
    after = step_structure(trie, k, KEY_AFTER_CONTEXT);
}

// Aligned to cache lines: a heap neighbour written by another thread must not
// share a line with entries every call reads.
struct alignas(64) StartTable {
    const transliterator_t *trans;
    const transliteration_step_t *step;
    trie_prefix_result_t start;
    // Characters below U+0800 by code point; longer ones by their first byte
    // (0xE0-0xF4), which settles only that no key can begin with them.
    std::atomic<uint64_t> small[0x800] = {};
    std::atomic<uint64_t> lead[0x20] = {};
    // By code point, probed linearly from cp mod the size; full means no cache.
    static constexpr size_t kNeighbourSlots = 64;
    std::atomic<Neighbours *> neighbours[kNeighbourSlots] = {};

    StartTable(const transliterator_t *t, const transliteration_step_t *s, trie_prefix_result_t p)
        : trans(t), step(s), start(p) {}
    StartTable(const StartTable &) = delete;
    StartTable &operator=(const StartTable &) = delete;
    ~StartTable() {
        for (auto &n : neighbours) delete n.load(std::memory_order_relaxed);
    }

    // The neighbours of code point cp when they are kept already, or nullptr.
    Neighbours *kept_neighbours(int32_t cp) const {
        Neighbours *n = neighbours[static_cast<size_t>(cp) % kNeighbourSlots].load(std::memory_order_acquire);
        return n != nullptr && n->cp == cp ? n : nullptr;
    }

    // The neighbours of the one-character key `key` of code point cp, or nullptr.
    Neighbours *neighbours_of(trie_t *trie, int32_t cp, trie_prefix_result_t key) {
        for (size_t k = 0; k < kNeighbourSlots; k++) {
            std::atomic<Neighbours *> &slot = neighbours[(static_cast<size_t>(cp) + k) % kNeighbourSlots];
            Neighbours *n = slot.load(std::memory_order_acquire);
            if (n == nullptr) {
                auto *fresh = new (std::nothrow) Neighbours(cp, trie, key);
                if (fresh == nullptr) return nullptr;
                if (slot.compare_exchange_strong(n, fresh, std::memory_order_acq_rel)) return fresh;
                delete fresh;  // another thread filled the slot first: n is its entry
            }
            if (n->cp == cp) return n;
        }
        return nullptr;
    }
};

// Whether p continues with nothing but the NUL byte that ends a key.
bool only_key_end_follows(trie_t *trie, trie_prefix_result_t p) {
    for (unsigned b = 1; b < 256; b++) {
        char c = static_cast<char>(b);
        if (found(step(trie, p, &c, 1))) return false;
    }
    return true;
}

// The replacement of the rule ending at `node` packed for an emit entry, or 0
// when writing it is not all the scan would do (groups to fill in, a revisit
// text) or it does not fit.
uint64_t plain_replacement_bits(const transliteration_table_t *table, uint32_t node) {
    transliteration_replacement_t *r = get_replacement(table->trie, {node, 0});
    if (r == nullptr || (r->groups != nullptr && r->groups->n > 0)) return 0;
    if (r->revisit_index != 0) {
        const char *revisit = table_string(table->revisit_strings, r->revisit_index);
        if (revisit != nullptr && revisit[0] != '\0') return 0;
    }
    const char *repl = table_string(table->replacement_strings, r->string_index);
    if (repl == nullptr) return 0;  // written as "" by the scan; not worth a case
    size_t offset = static_cast<size_t>(repl - table->replacement_strings->str->a);
    size_t len = strlen(repl);
    if (offset >= kSelfOffset || len >= 256) return 0;
    return (static_cast<uint64_t>(len) << 56) | (static_cast<uint64_t>(offset) << 32) |
           (static_cast<uint64_t>(node) << 4);
}

// The entry of a character whose one-character key (at `key`) has no rule:
// when nothing continues the key and no context rule beside it matches, the
// full scan copies the character, unless a set at the start takes it instead.
// What may follow a one-character key that goes on: kStartGeneral when a set or
// an empty element (the full scan must judge the next character), else
// kStartContext when context rules wait beside it, else 0.
uint64_t key_follow_flags(trie_t *trie, trie_prefix_result_t key) {
    if (found(step_byte(trie, key, KEY_SET_OPEN)) || found(step_byte(trie, key, KEY_EMPTY_MARK))) {
        return kStartGeneral;
    }
    if (found(step_byte(trie, key, KEY_BEFORE_CONTEXT)) || found(step_byte(trie, key, KEY_AFTER_CONTEXT))) {
        return kStartContext;
    }
    return 0;
}

uint64_t classify_start_self(trie_t *trie, trie_prefix_result_t start, trie_prefix_result_t key, const char *bytes,
                             size_t len) {
    if (key.tail_pos != 0 || key.node_id >= kStartNodeLimit) return kStartGeneral;
    const uint64_t follows = key_follow_flags(trie, key);
    if (follows == kStartGeneral) return kStartGeneral;
    if (next_char(trie, bytes, len, start, false, true).type != NO_CHAR_RESULT) return kStartGeneral;
    return kStartEmit | kStartIfNext | follows | (kSelfOffset << 32) | (static_cast<uint64_t>(key.node_id) << 4);
}

uint64_t classify_start_char(const transliteration_table_t *table, trie_prefix_result_t start, const char *bytes,
                             size_t len) {
    trie_t *trie = table->trie;
    char_set_result_t cr = next_char(trie, bytes, len, start, false, false);
    if (cr.type == NO_CHAR_RESULT) return kStartCopy;
    if (cr.type != SINGLE_CHAR_ONLY) return kStartGeneral;
    trie_prefix_result_t end = step(trie, cr.result, kNul, 1);
    if (!found(end)) return classify_start_self(trie, start, cr.result, bytes, len);
    if (end.node_id >= kStartNodeLimit) return kStartGeneral;
    uint64_t repl = plain_replacement_bits(table, end.node_id);
    if (repl == 0) return kStartGeneral;
    if (only_key_end_follows(trie, cr.result)) return kStartEmit | repl;
    // Longer keys go on from here. When none of them is a set or an empty
    // element, a next character that is not a literal continuation ends the
    // attempt with this rule, unless a context rule here matches. The key's node
    // is the parent of its end.
    if (cr.result.tail_pos != 0 || end.node_id >= trie->nodes->n ||
        trie->nodes->a[end.node_id].check != static_cast<int32_t>(cr.result.node_id)) {
        return kStartGeneral;
    }
    const uint64_t follows = key_follow_flags(trie, cr.result);
    if (follows == kStartGeneral) return kStartGeneral;
    return kStartEmit | kStartIfNext | follows | repl;
}

// Whether no key of the step can begin with a character whose first byte is b.
uint64_t classify_start_lead(trie_t *trie, trie_prefix_result_t start, unsigned char b) {
    char c = static_cast<char>(b);
    if (found(step(trie, start, &c, 1))) return kStartGeneral;
    trie_prefix_result_t o = step_byte(trie, start, KEY_SET_OPEN);
    if (found(o)) {
        if (found(step(trie, o, &c, 1)) || found(step_byte(trie, o, KEY_EMPTY_MARK))) return kStartGeneral;
        return kStartCopy;
    }
    return found(step_byte(trie, start, KEY_EMPTY_MARK)) ? kStartGeneral : kStartCopy;
}

std::atomic<uint64_t> registry_changes{0};

// Identifies the table contents the caches were made for: any key added, any
// trie or step array reallocated, or another table installed makes them stale.
struct TableFingerprint {
    const transliteration_table_t *table;
    const trie_t *trie;
    const void *nodes;
    size_t num_nodes;
    const void *data;
    size_t num_data;
    const void *tail;
    size_t num_tail;
    uint32_t num_keys;
    const void *steps;
    size_t num_steps;
    size_t num_transliterators;
    uint64_t registry_changes;  // a record replaced under its name leaves the count as it was
    // Emit entries hold replacement string offsets.
    const void *replacements;
    size_t num_replacements;
    const void *strings;
    size_t strings_len;
    size_t num_strings;
    const void *revisits;
    size_t revisits_len;

    bool operator==(const TableFingerprint &) const = default;
};

TableFingerprint fingerprint_of(const transliteration_table_t *table) {
    const trie_t *trie = table->trie;
    return {table,
            trie,
            trie->nodes != nullptr ? trie->nodes->a : nullptr,
            trie->nodes != nullptr ? trie->nodes->n : 0,
            trie->data != nullptr ? trie->data->a : nullptr,
            trie->data != nullptr ? trie->data->n : 0,
            trie->tail != nullptr ? trie->tail->a : nullptr,
            trie->tail != nullptr ? trie->tail->n : 0,
            trie->num_keys,
            table->steps->a,
            table->steps->n,
            table->transliterators != nullptr ? table->transliterators->map.size() : 0,
            registry_changes.load(std::memory_order_acquire),
            table->replacements->a,
            table->replacements->n,
            table->replacement_strings->str->a,
            table->replacement_strings->str->n,
            table->replacement_strings->indices->n,
            table->revisit_strings->str->a,
            table->revisit_strings->str->n};
}

// Read by every call on every thread: kept on cache lines of its own, with the
// rarely written entries after the read-only fields.
struct alignas(64) ScanCaches {
    TableFingerprint fingerprint;
    size_t num_steps;
    // One line per slot: a slot filled by one thread leaves the others' lines alone.
    struct alignas(64) Slot {
        std::atomic<StartTable *> p{nullptr};
        StartTable *load(std::memory_order o) const { return p.load(o); }
        bool compare_exchange_strong(StartTable *&e, StartTable *d, std::memory_order o) {
            return p.compare_exchange_strong(e, d, o);
        }
    };
    std::unique_ptr<Slot[]> slots;
    ScanCaches *retired = nullptr;
    // Transliterators met lately, by a hash of their name: a name equal to one of
    // these lower-case names finds it without the name map.
    static constexpr size_t kKnown = 64;
    alignas(64) std::atomic<transliterator_t *> known[kKnown] = {};

    // From the length and three characters: names share long prefixes
    // ("russian-latin", "russian-latin-bgn"), rarely all of these.
    static size_t name_slot(const char *name) {
        const size_t len = strlen(name);
        if (len == 0) return 0;
        auto at = [&](size_t i) { return static_cast<size_t>(static_cast<unsigned char>(name[i])); };
        return (len * 131 + at(0) * 31 + at(len / 2) * 7 + at(len - 1)) % kKnown;
    }
    transliterator_t *known_transliterator(const char *name) const {
        transliterator_t *t = known[name_slot(name)].load(std::memory_order_acquire);
        return t != nullptr && strcmp(t->name, name) == 0 ? t : nullptr;
    }
    void remember_transliterator(transliterator_t *t) {
        if (t->name != nullptr && string_is_lower(t->name)) {
            known[name_slot(t->name)].store(t, std::memory_order_release);
        }
    }

    ~ScanCaches() {
        for (size_t i = 0; i < num_steps; i++) delete slots[i].load(std::memory_order_relaxed);
    }

    // The start table of step i for transliterator t, made by `make` when missing.
    template <typename Make>
    StartTable *slot(size_t i, const transliterator_t *t, const transliteration_step_t *st, Make make) {
        if (i >= num_steps) return nullptr;
        StartTable *s = slots[i].load(std::memory_order_acquire);
        if (s == nullptr) {
            trie_prefix_result_t start = kNowhere;
            if (!make(start)) return nullptr;
            auto *fresh = new (std::nothrow) StartTable(t, st, start);
            if (fresh == nullptr) return nullptr;
            if (slots[i].compare_exchange_strong(s, fresh, std::memory_order_acq_rel)) {
                s = fresh;
            } else {
                delete fresh;
            }
        }
        return s->trans == t && s->step == st ? s : nullptr;
    }
};

std::mutex scan_caches_mutex;
// A line of its own: globals written elsewhere must not evict it.
struct alignas(64) CachesPointer {
    std::atomic<ScanCaches *> p{nullptr};
    ScanCaches *load(std::memory_order o) const { return p.load(o); }
    void store(ScanCaches *c, std::memory_order o) { p.store(c, o); }
};
CachesPointer scan_caches;

// The caches for the table as it is now, or nullptr (then the scan works without).
ScanCaches *scan_caches_for(const transliteration_table_t *table) {
    if (table->steps == nullptr || table->trie == nullptr || table->replacements == nullptr ||
        table->replacement_strings == nullptr || table->revisit_strings == nullptr) {
        return nullptr;
    }
    TableFingerprint fp = fingerprint_of(table);
    ScanCaches *c = scan_caches.load(std::memory_order_acquire);
    if (c != nullptr && c->fingerprint == fp) return c;
    std::lock_guard<std::mutex> lock(scan_caches_mutex);
    c = scan_caches.load(std::memory_order_acquire);
    if (c != nullptr && c->fingerprint == fp) return c;
    auto *fresh = new (std::nothrow) ScanCaches;
    if (fresh == nullptr) return nullptr;
    fresh->fingerprint = fp;
    fresh->num_steps = fp.num_steps;
    fresh->slots.reset(new (std::nothrow) ScanCaches::Slot[fp.num_steps + 1]());
    if (fresh->slots == nullptr) {
        delete fresh;
        return nullptr;
    }
    // The table changed between calls (no call runs during a change), yet a call
    // that began earlier may still hold the old caches: they are freed with the table.
    fresh->retired = c;
    scan_caches.store(fresh, std::memory_order_release);
    return fresh;
}

// Drops the caches made for `table`; called when the table is freed.
void release_scan_caches(const transliteration_table_t *table) {
    std::lock_guard<std::mutex> lock(scan_caches_mutex);
    ScanCaches *c = scan_caches.load(std::memory_order_acquire);
    if (c == nullptr || c->fingerprint.table != table) return;
    scan_caches.store(nullptr, std::memory_order_release);
    while (c != nullptr) {
        ScanCaches *next = c->retired;
        delete c;
        c = next;
    }
}

// ---- the rule-set scan ------------------------------------------------------------

// A step's text: NUL-terminated after each step; malloc'd, or at first in
// storage the caller lends (never freed here), left for the heap when it
// outgrows it. A failed growth throws std::bad_alloc, caught in transliterate.
struct TextBuffer {
    char *a = nullptr;
    size_t n = 0;
    size_t m = 0;
    char *lent = nullptr;

    TextBuffer() = default;
    TextBuffer(char *storage, size_t size) : a(storage), m(storage != nullptr ? size : 0), lent(storage) {}
    TextBuffer(const TextBuffer &) = delete;
    TextBuffer &operator=(const TextBuffer &) = delete;
    ~TextBuffer() {
        if (a != lent) free(a);
    }

    void reserve(size_t want) {
        if (want <= m) return;
        size_t cap = std::max(want, 2 * m);
        char *p = nullptr;
        if (a == lent) {
            p = static_cast<char *>(malloc(cap));
            if (p != nullptr && n > 0) memcpy(p, a, n);
        } else {
            p = static_cast<char *>(realloc(a, cap));
        }
        if (p == nullptr) throw std::bad_alloc();
        a = p;
        m = cap;
    }
    void append(const char *s, size_t k) {
        if (n + k + 1 > m) reserve(n + k + 1);
        if (k <= 8) {
            // Most pieces are a character or a short replacement.
            for (size_t j = 0; j < k; j++) a[n + j] = s[j];
        } else {
            memcpy(a + n, s, k);
        }
        n += k;
    }
    void append(const char *s) { append(s, strlen(s)); }
    // append for a piece whose source may be read 8 bytes wide (`wide`: the 8
    // bytes from s lie inside its block): one fixed-size copy for short pieces.
    void append_piece(const char *s, size_t k, bool wide) {
        if (n + std::max<size_t>(k, 8) + 1 > m) reserve(n + std::max<size_t>(k, 8) + 1);
        if (wide && k <= 8) {
            memcpy(a + n, s, 8);
        } else {
            memcpy(a + n, s, k);
        }
        n += k;
    }
    void terminate() {
        reserve(n + 1);
        a[n] = '\0';
    }
    void swap(TextBuffer &other) {
        std::swap(a, other.a);
        std::swap(n, other.n);
        std::swap(m, other.m);
        std::swap(lent, other.lent);
    }
    // Takes over r, a NUL-terminated malloc'd string.
    void adopt(char *r) {
        if (a != lent) free(a);
        a = r;
        n = strlen(r);
        m = n + 1;
    }
    // The text as a malloc'd string of the caller's; the buffer is left empty.
    // Out of line: inlined, the compiler cannot tell the lent storage is never
    // what is returned.
    [[gnu::noinline]] char *release() {
        char *r = a;
        if (a == lent) {
            r = static_cast<char *>(malloc(n + 1));
            if (r == nullptr) throw std::bad_alloc();
            if (n > 0) memcpy(r, a, n);
            r[n] = '\0';
        }
        a = lent = nullptr;
        n = m = 0;
        return r;
    }
};

struct Scan {
    trie_t *trie;
    transliteration_table_t *table;
    transliteration_state_t start_state;
    char *text;        // the working text; owned by the caller, rewritten in place by revisits
    size_t len;
    size_t floor = 0;  // start of the current revisit text: before-contexts stop there
    size_t idx = 0;
    TextBuffer *out;
    std::string buffer;  // holds the text once a revisit did not fit in place
    size_t revisits = 0;
    size_t revisit_limit;
    std::string scratch;
    std::string scratch_revisit;
    // States of the current attempt at which a context key goes on, latest last;
    // their contexts are checked only when the attempt ends.
    static constexpr size_t kContextStates = 16;
    transliteration_state_t context_states[kContextStates];
    size_t num_context_states = 0;
};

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

// Room kept in front of a copied text so that later revisits fit in place.
constexpr size_t kRevisitHeadroom = 1024;

// Ends the attempt whose last consumed state is `candidate`; `base` is the state
// from which the candidate's last character was matched (used to retry it as a
// set member), or nullptr when that character came through a repeat or an empty
// element.
void end_attempt(Scan &scan, transliteration_state_t candidate,
                 const transliteration_state_t *base, transliteration_state_t &match_state) {
    trie_t *trie = scan.trie;
    transliteration_replacement_t *replacement = nullptr;
    transliteration_state_t used = match_state;

    trie_prefix_result_t context = context_match_len(trie, scan.text, scan.floor, scan.len, candidate);
    if (found(context) && (replacement = replacement_at(scan.table, context)) != nullptr) {
        used = candidate;
        used.result = context;
        used.state = TRANS_STATE_MATCH;
    }
    // A context rule at an earlier state of the attempt, when it is at least as
    // long as the longest complete key (a context rule wins a tie).
    size_t longest = match_state.state == TRANS_STATE_MATCH ? match_state.phrase_len : 0;
    for (size_t k = scan.num_context_states; replacement == nullptr && k-- > 0;) {
        const transliteration_state_t &s = scan.context_states[k];
        if (s.phrase_len < longest) break;
        if (s.phrase_len == candidate.phrase_len && s.result.node_id == candidate.result.node_id &&
            s.result.tail_pos == candidate.result.tail_pos) {
            continue;  // the candidate itself was checked above
        }
        context = context_match_len(trie, scan.text, scan.floor, scan.len, s);
        if (found(context) && (replacement = replacement_at(scan.table, context)) != nullptr) {
            used = s;
            used.result = context;
            used.state = TRANS_STATE_MATCH;
        }
    }
    scan.num_context_states = 0;
    if (replacement == nullptr && match_state.state == TRANS_STATE_MATCH) {
        replacement = replacement_at(scan.table, match_state.result);
        used = match_state;
    }
    // A complete rule at the candidate itself is already in match_state: every
    // state of the attempt went through set_match_if_any.
    if (replacement == nullptr && base != nullptr && !candidate.in_set &&
        !candidate.empty_transition && candidate.char_len > 0 &&
        candidate.phrase_len >= candidate.char_len) {
        // Retry the attempt's last character (not the one that ended it) as a set member.
        size_t pos = state_end(candidate) - candidate.char_len;
        char_set_result_t cr = next_char(trie, scan.text + pos, candidate.char_len, base->result, false, true);
        transliteration_state_t c2 = from_char_result(cr, pos, candidate.char_len, *base, false);
        transliteration_state_t retried = default_state();
        record_match(trie, c2, retried);
        if (retried.state == TRANS_STATE_MATCH &&
            (replacement = replacement_at(scan.table, retried.result)) != nullptr) {
            used = retried;
        }
    }

    if (replacement != nullptr && used.phrase_len > 0) {
        transliteration_table_t *table = scan.table;
        const char *repl = table_string(table->replacement_strings, replacement->string_index);
        if (repl == nullptr) repl = "";
        const char *revisit = nullptr;
        if (replacement->revisit_index != 0) {
            revisit = table_string(table->revisit_strings, replacement->revisit_index);
            if (revisit != nullptr && revisit[0] == '\0') revisit = nullptr;
        }
        std::string_view repl_text = repl;
        std::string_view revisit_text = revisit != nullptr ? std::string_view(revisit) : std::string_view();
        if (replacement->groups != nullptr && replacement->groups->n > 0) {
            // Often only one of the two texts refers to a group (an after-context
            // read as a group comes back as the revisit text).
            auto refers = [](std::string_view t) {
                return !t.empty() && memchr(t.data(), GROUP_REFERENCE_MARK, t.size()) != nullptr;
            };
            if (refers(repl_text)) {
                scan.scratch.clear();
                expand_groups(scan.text, used, replacement->groups, repl_text, scan.scratch);
                repl_text = scan.scratch;
            }
            if (refers(revisit_text)) {
                scan.scratch_revisit.clear();
                expand_groups(scan.text, used, replacement->groups, revisit_text, scan.scratch_revisit);
                revisit_text = scan.scratch_revisit;
            }
        }
        scan.out->append(repl_text.data(), repl_text.size());
        size_t rest = state_end(used);
        if (!revisit_text.empty() && scan.revisits < scan.revisit_limit) {
            // The revisit text is scanned next, followed by the unread rest. It is
            // written over the consumed bytes just before the rest when it fits, so
            // the rest is never copied; otherwise the text moves to a new buffer.
            scan.revisits++;
            size_t rlen = revisit_text.size();
            if (rlen <= rest) {
                memmove(scan.text + rest - rlen, revisit_text.data(), rlen);
                scan.idx = rest - rlen;
            } else {
                std::string next(kRevisitHeadroom, ' ');
                next.append(revisit_text);
                next.append(scan.text + rest, scan.len - rest);
                scan.buffer.swap(next);
                scan.text = scan.buffer.data();
                scan.len = scan.buffer.size();
                scan.idx = kRevisitHeadroom;
            }
            scan.floor = scan.idx;
        } else {
            // Past the revisit budget a looping rule set only emits its revisit text.
            if (!revisit_text.empty()) scan.out->append(revisit_text.data(), revisit_text.size());
            scan.idx = rest;
        }
    } else {
        // No rule: the attempt's first character is copied and the scan resumes
        // right after it, so a rule starting inside the failed attempt is found.
        size_t start = static_cast<size_t>(candidate.phrase_start);
        int32_t ch = 0;
        ssize_t first = utf8proc_iterate(reinterpret_cast<const uint8_t *>(scan.text) + start,
                                         static_cast<ssize_t>(scan.len - start), &ch);
        if (first <= 0) first = 1;
        scan.out->append(scan.text + start, static_cast<size_t>(first));
        scan.idx = start + static_cast<size_t>(first);
    }
    match_state = default_state();
}

// contexts_fail_at_once for a one-character key at [start, end), from what its
// neighbours are known to decide; next_bits are the next character's when it
// was looked up.
bool neighbours_fail(Neighbours &nb, const Scan &scan, size_t start, size_t end, uint64_t next_bits) {
    const auto *s = reinterpret_cast<const unsigned char *>(scan.text);
    const size_t len = scan.len;
    if (found(nb.before) && start > scan.floor) {
        int32_t cp = 0;
        size_t p = char_before(s, scan.floor, start, len, cp);
        if (p == kNoChar) return false;
        const char *bytes = scan.text + p;
        bool fits = cp < 0x800 ? nb.prev_fits(scan.trie, cp, bytes, start - p)
                               : next_char(scan.trie, bytes, start - p, nb.before, false, false).type != NO_CHAR_RESULT;
        if (fits) return false;
    }
    if (end < len && (found(nb.after_before) || found(nb.after))) {
        if (next_bits == 0) {
            int32_t cp = 0;
            size_t next_len = well_formed_char(s, end, len, cp);
            if (next_len == 0) return false;
            if (cp < 0x800) {
                next_bits = nb.next_of(scan.trie, cp, scan.text + end, next_len);
            } else if (nb.fits_after(scan.trie, scan.text + end, next_len)) {
                return false;
            }
        }
        if ((next_bits & Neighbours::kFitsAfter) != 0) return false;
    }
    return true;
}

// From the step's start position: copies the characters that begin no key and
// writes the replacements of one-character rules, in runs, up to the first
// character that needs the full scan.
void scan_from_start(Scan &scan, StartTable &starts) {
    const char *strings = scan.table->replacement_strings->str->a;
    const size_t strings_len = scan.table->replacement_strings->str->n;
    trie_t *trie = scan.trie;
    bool again = true;
    while (again) {
        again = false;
        // A revisit may have moved the text: everything is read afresh.
        const auto *s = reinterpret_cast<const unsigned char *>(scan.text);
        const size_t len = scan.len;
        size_t i = scan.idx;
        size_t run = i;
        int32_t cp = 0;
        size_t clen = i < len ? well_formed_char(s, i, len, cp) : 0;
        while (clen > 0) {
            uint64_t v = kStartUnknown;
            if (cp < 0x800) {
                std::atomic<uint64_t> &e = starts.small[cp];
                v = e.load(std::memory_order_relaxed);
                if (v == kStartUnknown) {
                    v = classify_start_char(scan.table, starts.start, scan.text + i, clen);
                    e.store(v, std::memory_order_relaxed);
                }
            } else {
                std::atomic<uint64_t> &e = starts.lead[s[i] - 0xE0];
                v = e.load(std::memory_order_relaxed);
                if (v == kStartUnknown) {
                    v = classify_start_lead(trie, starts.start, s[i]);
                    e.store(v, std::memory_order_relaxed);
                }
            }
            size_t next = i + clen;
            int32_t next_cp = 0;
            size_t next_len = next < len ? well_formed_char(s, next, len, next_cp) : 0;
            if (v == kStartCopy) {
                i = next;
                cp = next_cp;
                clen = next_len;
                continue;
            }
            if ((v & 3u) != kStartEmit) break;
            if ((v & kStartIfNext) != 0) {
                // The text must end here or go on with a character the key does not take.
                const bool self = emits_self(v);
                // The kept neighbours hold the key: no read of the trie's cells then.
                Neighbours *nb = starts.kept_neighbours(cp);
                trie_prefix_result_t key = kNowhere;
                if (nb != nullptr) {
                    key = nb->key;
                } else {
                    key = {self ? emit_node(v) : static_cast<uint32_t>(trie->nodes->a[emit_node(v)].check), 0};
                    nb = starts.neighbours_of(trie, cp, key);
                }
                uint64_t next_bits = 0;
                if (next < len) {
                    if (next_len == 0) break;
                    if (nb != nullptr && next_cp < 0x800) {
                        next_bits = nb->next_of(trie, next_cp, scan.text + next, next_len);
                        if ((next_bits & Neighbours::kGoesOn) != 0) break;
                    } else if (found(step(trie, key, scan.text + next, next_len))) {
                        break;
                    }
                }
                if ((v & kStartContext) != 0 &&
                    !(nb != nullptr ? neighbours_fail(*nb, scan, i, next, next_bits)
                                    : contexts_fail_at_once(trie, scan.text, scan.floor, len, key, i, next, false))) {
                    // The attempt ends with this one character and context rules
                    // wait here: end it as the full scan would, with the states
                    // the full scan would hold.
                    if (i > run) scan.out->append(scan.text + run, i - run);
                    scan.idx = i;
                    transliteration_state_t at = default_state();
                    at.result = key;
                    at.state = TRANS_STATE_PARTIAL_MATCH;
                    at.phrase_start = static_cast<ssize_t>(i);
                    at.phrase_len = clen;
                    at.char_len = clen;
                    transliteration_state_t match = default_state();
                    if (!self) {
                        match = at;
                        match.result = step(trie, key, kNul, 1);
                        match.state = TRANS_STATE_MATCH;
                    }
                    scan.context_states[0] = at;
                    scan.num_context_states = 1;
                    const transliteration_state_t base = scan.start_state;
                    end_attempt(scan, at, &base, match);
                    again = true;
                    break;
                }
            }
            if (emits_self(v)) {
                // Copied: the run goes on.
                i = next;
                cp = next_cp;
                clen = next_len;
                continue;
            }
            if (i > run) scan.out->append(scan.text + run, i - run);
            scan.out->append_piece(strings + emit_offset(v), emit_length(v), emit_offset(v) + 8 <= strings_len);
            i = next;
            run = i;
            cp = next_cp;
            clen = next_len;
        }
        if (again) continue;
        if (i > run) scan.out->append(scan.text + run, i - run);
        scan.idx = i;
    }
}

// Runs one rule-set step into `out` (emptied first); false on invalid UTF-8.
bool scan_ruleset(transliteration_table_t *table, trie_prefix_result_t start, char *input, size_t input_len,
                  StartTable *starts, TextBuffer &out) {
    Scan scan;
    scan.trie = table->trie;
    scan.table = table;
    scan.start_state = default_state();
    scan.start_state.result = start;
    scan.text = input;
    scan.len = input_len;
    out.n = 0;
    out.reserve(input_len + input_len / 2 + 32);  // room for replacements longer than their keys
    scan.out = &out;
    scan.revisit_limit = 1024 + 16 * input_len;
    // Most texts are done by the start lookups alone: the full scan's state is
    // set up only when they stop short.
    if (starts != nullptr) {
        scan_from_start(scan, *starts);
        if (scan.idx >= scan.len) {
            out.terminate();
            return true;
        }
    }
    bool from_start_done = starts != nullptr;  // scan_from_start just stopped at scan.idx

    trie_t *trie = scan.trie;
    const transliteration_state_t start_state = scan.start_state;
    transliteration_state_t prev_state = start_state;
    transliteration_state_t prev2_state = start_state;
    transliteration_state_t match_state = default_state();
    transliteration_state_t repeat_state_end = default_state();
    bool in_repeat = false;
    bool prev_from_char = false;  // prev_state was reached by consuming a character
    bool at_start = true;         // prev_state is start_state and no repeat is open

    // Complete keys are recorded at every state; states where a context key goes
    // on are remembered, so that a context rule can win even when a longer key
    // sharing its pattern fails further on.
    auto record = [&](const transliteration_state_t &s) {
        if (s.state != TRANS_STATE_PARTIAL_MATCH) return;
        record_match(trie, s, match_state);
        if (!found(step_byte(trie, s.result, KEY_BEFORE_CONTEXT)) &&
            !found(step_byte(trie, s.result, KEY_AFTER_CONTEXT))) {
            return;
        }
        if (scan.num_context_states == Scan::kContextStates) {
            // Keep the latest: the longest states are checked first anyway.
            std::copy(scan.context_states + 1, scan.context_states + Scan::kContextStates, scan.context_states);
            scan.num_context_states--;
        }
        scan.context_states[scan.num_context_states++] = s;
    };

    auto restart = [&]() {
        prev_state = start_state;
        prev2_state = start_state;
        in_repeat = false;
        prev_from_char = false;
        at_start = true;
    };

    while (scan.idx < scan.len) {
        if (at_start && starts != nullptr && !from_start_done) {
            scan_from_start(scan, *starts);
            if (scan.idx >= scan.len) break;
        }
        from_start_done = false;
        size_t idx = scan.idx;
        int32_t ch = static_cast<unsigned char>(scan.text[idx]);
        ssize_t char_len = 1;
        bool valid = true;
        if (ch >= 0x80) {
            // Well-formed characters decode inline; utf8proc judges the rest.
            int32_t cp = 0;
            size_t n = well_formed_char(reinterpret_cast<const unsigned char *>(scan.text), idx, scan.len, cp);
            if (n > 0) {
                ch = cp;
                char_len = static_cast<ssize_t>(n);
            } else {
                valid = false;
                char_len = utf8proc_iterate(reinterpret_cast<const uint8_t *>(scan.text) + idx,
                                            static_cast<ssize_t>(scan.len - idx), &ch);
            }
        }
        if (char_len <= 0) {
            int shown = scan.len > static_cast<size_t>(std::numeric_limits<int>::max())
                            ? std::numeric_limits<int>::max()
                            : static_cast<int>(scan.len);
            log_warn("invalid UTF-8 at position %zu in transliterating string: %.*s", idx, shown,
                     scan.text);
            return false;
        }
        size_t clen = static_cast<size_t>(char_len);
        if (!valid && !utf8proc_codepoint_valid(ch)) {
            log_warn("Invalid codepoint: %d", ch);
            scan.idx += clen;
            continue;
        }
        if (ch == 0) break;
        bool last = idx + clen == scan.len;

        transliteration_state_t state = transition(trie, scan.text, idx, clen, prev_state, false);

        if (in_repeat) {
            if (state.repeat) {
                // The repeated element matches once more.
                repeat_state_end.phrase_len += clen;
                repeat_state_end.char_len = clen;
                record(repeat_state_end);
                scan.idx += clen;
                if (last) {
                    end_attempt(scan, repeat_state_end, nullptr, match_state);
                    restart();
                }
            } else {
                // Continue the key after the repeat mark with this same character.
                prev2_state = prev_state;
                prev_state = repeat_state_end;
                in_repeat = false;
                prev_from_char = false;
            }
            continue;
        }
        if (state.repeat) {
            in_repeat = true;
            at_start = false;
            repeat_state_end = repeat_end_state(trie, state);
            record(repeat_state_end);
            scan.idx += clen;
            if (last) {
                end_attempt(scan, repeat_state_end, nullptr, match_state);
                restart();
            }
            continue;
        }

        record(state);

        if (state.state == TRANS_STATE_BEGIN && prev_state.state == TRANS_STATE_PARTIAL_MATCH) {
            // Case A: this character is not part of the attempt.
            end_attempt(scan, prev_state, prev_from_char ? &prev2_state : nullptr, match_state);
            restart();
        } else if (state.state == TRANS_STATE_PARTIAL_MATCH && last && !state.empty_transition) {
            // Case B: the text ends inside the attempt.
            end_attempt(scan, state, &prev_state, match_state);
            restart();
        } else if (state.state == TRANS_STATE_BEGIN) {
            scan.out->append(scan.text + idx, clen);
            restart();
            scan.idx += clen;
        } else if (state.empty_transition) {
            // Nothing consumed: the same character is tried from the new state.
            prev2_state = prev_state;
            prev_state = state;
            prev_from_char = false;
            at_start = false;
        } else {
            prev2_state = prev_state;
            prev_state = state;
            prev_from_char = true;
            at_start = false;
            scan.idx += clen;
        }
    }
    out.terminate();
    return true;
}

// ---- normalisation ------------------------------------------------------------------

// A utf8proc mapping with fixed options, for the BMP held in tables built once
// from utf8proc itself: each code point's decomposition and combining class, and
// which code points the mapping leaves alone in any text made of such code
// points (so text already in the target form skips the mapping).
class NormalizationTable {
public:
    explicit NormalizationTable(utf8proc_option_t options) : options_(options) {
        memset(inert_, 0, sizeof(inert_));
        const bool compose = (options & UTF8PROC_COMPOSE) != 0;
        // Characters that may follow a starter in a canonical composition: the last
        // character of every canonical decomposition (a superset of the pairs' second
        // characters that can meet a starter in a text of inert characters).
        uint64_t second[kWords] = {};
        utf8proc_int32_t buf[kBuf];
        utf8proc_int32_t boundclass = 0;
        if (compose) {
            for (utf8proc_int32_t cp = 0; cp < 0x110000; cp++) {
                if (cp >= 0xD800 && cp < 0xE000) continue;
                const bool hangul = cp >= 0xAC00 && cp <= 0xD7A3;
                if (!hangul && utf8proc_get_property(cp)->decomp_seqindex == UINT16_MAX) continue;
                utf8proc_ssize_t n = utf8proc_decompose_char(cp, buf, kBuf, UTF8PROC_DECOMPOSE, &boundclass);
                if (n >= 2 && n <= kBuf && buf[n - 1] < 0x10000) set(second, buf[n - 1]);
            }
        }
        if (compose) build_pairs();
        size_t used = 1;
        for (utf8proc_int32_t cp = 0; cp < 0x10000; cp++) {
            map_[cp] = kAsk;
            if (cp >= 0xD800 && cp < 0xE000) continue;
            ccc_[cp] = static_cast<uint8_t>(utf8proc_get_property(cp)->combining_class);
            utf8proc_ssize_t n = utf8proc_decompose_char(cp, buf, kBuf, options, &boundclass);
            if (n < 0 || n > kBuf) continue;
            if (n == 1 && buf[0] == cp) {
                map_[cp] = kSelf;
            } else if (used + 1 + static_cast<size_t>(n) <= kPool) {
                map_[cp] = static_cast<uint16_t>(used);
                pool_[used++] = n;
                for (utf8proc_ssize_t k = 0; k < n; k++) pool_[used++] = buf[k];
                // In canonical order already: no exchange of the sort would apply.
                bool ordered = true;
                for (utf8proc_ssize_t k = 0; k + 1 < n && ordered; k++) {
                    const int c1 = utf8proc_get_property(buf[k])->combining_class;
                    const int c2 = utf8proc_get_property(buf[k + 1])->combining_class;
                    ordered = !(c1 > c2 && c2 > 0);
                }
                if (ordered) set(ordered_, cp);
            }
            if (ccc_[cp] != 0 || n <= 0) continue;
            if (!compose) {
                // Decomposition only: a starter that maps to itself.
                if (map_[cp] == kSelf) set(inert_, cp);
                continue;
            }
            // Composition: the decomposition must begin with a starter that composes
            // with nothing before it, and the character alone must come back as itself.
            if (utf8proc_get_property(buf[0])->combining_class != 0) continue;
            if (buf[0] < 0x10000 && test(second, buf[0])) continue;
            // Conjoining jamo compose by arithmetic in utf8proc, wider than the
            // decompositions say (it takes U+11A7 as a final): never inert.
            if ((buf[0] >= 0x1100 && buf[0] < 0x1200) || (buf[0] >= 0xA960 && buf[0] < 0xA980) ||
                (buf[0] >= 0xD7B0 && buf[0] < 0xD800)) {
                continue;
            }
            uint8_t utf8[4];
            utf8proc_ssize_t bytes = utf8proc_encode_char(cp, utf8);
            utf8proc_int32_t alone[kBuf];
            utf8proc_ssize_t m = utf8proc_decompose(utf8, bytes, alone, kBuf,
                                                    static_cast<utf8proc_option_t>(options & ~UTF8PROC_NULLTERM));
            if (m <= 0 || m > kBuf) continue;
            m = utf8proc_normalize_utf32(alone, m, options);
            if (m == 1 && alone[0] == cp) set(inert_, cp);
        }
    }

    // Whether the mapping would return `text` unchanged; false also when unsure
    // (characters beyond the BMP, malformed UTF-8).
    bool leaves_unchanged(const char *text, size_t len) const {
        const auto *s = reinterpret_cast<const unsigned char *>(text);
        size_t i = 0;
        while (i < len) {
            if (s[i] < 0x80) {
                if (s[i] == 0) return false;
                i++;
                continue;
            }
            int32_t cp = 0;
            size_t n = well_formed_char(s, i, len, cp);
            if (n == 0 || cp >= 0x10000 || !test(inert_, cp)) return false;
            i += n;
        }
        return true;
    }

    // utf8proc_map's result, appended to `out`. An inert character begins a
    // stretch that neither reordering nor composition crosses, so the text is
    // mapped stretch by stretch and stretches of one inert character are copied.
    // False when utf8proc would report an error (the text then stays as it is).
    bool map(const char *text, size_t len, std::vector<utf8proc_int32_t> &work, TextBuffer &out) const {
        const auto *s = reinterpret_cast<const unsigned char *>(text);
        size_t plain = 0;    // text[plain, stretch) goes out unchanged
        size_t stretch = 0;  // start of the current stretch
        bool dirty = false;  // the current stretch holds a character that is not inert
        size_t i = 0;
        while (i < len) {
            int32_t cp = s[i];
            size_t clen = s[i] < 0x80 && s[i] != 0 ? 1 : well_formed_char(s, i, len, cp);
            if (clen == 0) return false;
            if (cp < 0x10000 && test(inert_, cp)) {
                if (dirty) {
                    out.append(text + plain, stretch - plain);
                    if (!map_stretch(text + stretch, i - stretch, work, out)) return false;
                    plain = i;
                    dirty = false;
                }
                stretch = i;
            } else {
                dirty = true;
            }
            i += clen;
        }
        if (dirty) {
            out.append(text + plain, stretch - plain);
            return map_stretch(text + stretch, len - stretch, work, out);
        }
        out.append(text + plain, len - plain);
        return true;
    }

private:
    // The mapping of well-formed text: decomposition from the tables, canonical
    // order by the same exchange sort as utf8proc's, then utf8proc's composition
    // and encoding.
    bool map_stretch(const char *text, size_t len, std::vector<utf8proc_int32_t> &work, TextBuffer &out) const {
        const auto *s = reinterpret_cast<const unsigned char *>(text);
        if (map_short_stretch(s, len, out)) return true;
        // Stretches are short: their code points stay on the stack unless they outgrow it.
        utf8proc_int32_t local[kLocal];
        utf8proc_int32_t *buf = local;
        size_t cap = kLocal;
        size_t n = 0;
        size_t i = 0;
        utf8proc_int32_t boundclass = 0;
        while (i < len) {
            int32_t cp = 0;
            size_t clen = well_formed_char(s, i, len, cp);
            if (clen == 0) return false;
            i += clen;
            // Room for the longest decomposition and the encoder's closing NUL.
            if (cap < n + kBuf + 1) {
                size_t grown = 2 * cap + kBuf + 1;
                if (buf == local) {
                    if (work.size() < grown) work.resize(grown);
                    std::copy(local, local + n, work.data());
                } else {
                    work.resize(grown);
                }
                buf = work.data();
                cap = work.size();
            }
            uint16_t m = cp < 0x10000 ? map_[cp] : kAsk;
            if (m == kSelf) {
                buf[n++] = cp;
            } else if (m != kAsk) {
                for (int32_t k = 0; k < pool_[m]; k++) buf[n++] = pool_[m + 1 + k];
            } else {
                utf8proc_ssize_t d = utf8proc_decompose_char(cp, buf + n, kBuf, options_, &boundclass);
                if (d < 0 || d > kBuf) return false;
                n += static_cast<size_t>(d);
            }
        }
        size_t pos = 0;
        while (n > 0 && pos < n - 1) {
            int c1 = combining_class(buf[pos]);
            int c2 = combining_class(buf[pos + 1]);
            if (c1 > c2 && c2 > 0) {
                std::swap(buf[pos], buf[pos + 1]);
                if (pos > 0) {
                    pos--;
                } else {
                    pos++;
                }
            } else {
                pos++;
            }
        }
        if ((options_ & UTF8PROC_COMPOSE) != 0) {
            if (!pairs_complete_) {
                utf8proc_ssize_t bytes = utf8proc_reencode(buf, static_cast<utf8proc_ssize_t>(n), options_);
                if (bytes < 0) return false;
                out.append(reinterpret_cast<const char *>(buf), static_cast<size_t>(bytes));
                return true;
            }
            n = compose(buf, n);
        }
        out.reserve(out.n + 4 * n + 1);
        for (size_t k = 0; k < n; k++) out.n += encode(buf[k], out.a + out.n);
        return true;
    }

    // The usual stretches, mapped without the general path (with its result):
    // one character whose decomposition is in canonical order, when decomposing;
    // a starter without decomposition and one mark, when composing. False for
    // any other stretch.
    bool map_short_stretch(const unsigned char *s, size_t len, TextBuffer &out) const {
        int32_t first = 0;
        const size_t first_len = well_formed_char(s, 0, len, first);
        if (first_len == 0 || first >= 0x10000) return false;
        const uint16_t m = map_[first];
        if ((options_ & UTF8PROC_COMPOSE) == 0) {
            if (first_len != len || m == kSelf || m == kAsk || !test(ordered_, first)) return false;
            out.reserve(out.n + 4 * static_cast<size_t>(pool_[m]) + 1);
            for (int32_t k = 0; k < pool_[m]; k++) out.n += encode(pool_[m + 1 + k], out.a + out.n);
            return true;
        }
        if (m != kSelf || ccc_[first] != 0 || first_len >= len) return false;
        int32_t mark = 0;
        const size_t mark_len = well_formed_char(s, first_len, len, mark);
        if (mark_len == 0 || first_len + mark_len != len || mark >= 0x10000 || map_[mark] != kSelf ||
            ccc_[mark] == 0 || !pairs_complete_) {
            return false;
        }
        const utf8proc_int32_t composite = pair(first, mark);
        if (composite == 0) {
            out.append(reinterpret_cast<const char *>(s), len);
            return true;
        }
        out.reserve(out.n + 5);
        out.n += encode(composite, out.a + out.n);
        return true;
    }

    // utf8proc's canonical composition (as utf8proc_normalize_utf32 does it with
    // these options) of decomposed, ordered code points, in place.
    size_t compose(utf8proc_int32_t *buf, size_t n) const {
        constexpr int32_t kLBase = 0x1100, kVBase = 0x1161, kTBase = 0x11A7, kSBase = 0xAC00;
        constexpr int32_t kLCount = 19, kVCount = 21, kTCount = 28, kSCount = kLCount * kVCount * kTCount;
        utf8proc_int32_t *starter = nullptr;
        int max_class = -1;
        size_t w = 0;
        for (size_t r = 0; r < n; r++) {
            const utf8proc_int32_t c = buf[r];
            const int cclass = combining_class(c);
            if (starter != nullptr && cclass > max_class) {
                const int32_t l = *starter - kLBase;
                const int32_t v = c - kVBase;
                if (l >= 0 && l < kLCount && v >= 0 && v < kVCount) {
                    *starter = kSBase + (l * kVCount + v) * kTCount;
                    continue;
                }
                const int32_t si = *starter - kSBase;
                const int32_t t = c - kTBase;
                // utf8proc takes U+11A7 (t = 0) as a final too: it disappears.
                if (si >= 0 && si < kSCount && si % kTCount == 0 && t >= 0 && t < kTCount) {
                    *starter += t;
                    continue;
                }
                const utf8proc_int32_t composite = pair(*starter, c);
                if (composite > 0) {
                    *starter = composite;
                    continue;
                }
            }
            buf[w] = c;
            if (cclass != 0) {
                max_class = std::max(max_class, cclass);
            } else {
                starter = buf + w;
                max_class = -1;
            }
            w++;
        }
        return w;
    }

    // The primary composite of two code points, or 0.
    utf8proc_int32_t pair(utf8proc_int32_t first, utf8proc_int32_t second) const {
        if (second < 0x10000 && !test(seconds_, second)) return 0;
        const uint64_t key = pair_key(first, second);
        for (size_t i = pair_slot(key);; i = (i + 1) & (kPairSlots - 1)) {
            if (pair_keys_[i] == key) return pair_values_[i];
            if (pair_keys_[i] == 0) return 0;
        }
    }

    // Every pair utf8proc composes, found by asking it: each code point that may
    // begin a composition with each that may end one.
    void build_pairs() {
        std::vector<utf8proc_int32_t> firsts, seconds;
        size_t num_pairs = 0;
        for (utf8proc_int32_t cp = 1; cp < 0x110000; cp++) {
            if (cp >= 0xD800 && cp < 0xE000) continue;
            uint16_t index = utf8proc_get_property(cp)->comb_index;
            if (index == UINT16_MAX) continue;
            (index < 0x8000 ? firsts : seconds).push_back(cp);
        }
        for (utf8proc_int32_t b : seconds) {
            if (b < 0x10000) set(seconds_, b);
            for (utf8proc_int32_t a : firsts) {
                utf8proc_int32_t two[2] = {a, b};
                if (utf8proc_normalize_utf32(two, 2, options_) != 1) continue;
                if (++num_pairs > kPairSlots / 2) return;  // utf8proc grew: it composes itself
                const uint64_t key = pair_key(a, b);
                size_t i = pair_slot(key);
                while (pair_keys_[i] != 0) i = (i + 1) & (kPairSlots - 1);
                pair_keys_[i] = key;
                pair_values_[i] = two[0];
            }
        }
        pairs_complete_ = true;
    }

    static uint64_t pair_key(utf8proc_int32_t a, utf8proc_int32_t b) {
        return (static_cast<uint64_t>(a) << 21) | static_cast<uint64_t>(b);
    }
    static size_t pair_slot(uint64_t key) {
        return static_cast<size_t>((key * 0x9E3779B97F4A7C15ull) >> (64 - std::countr_zero(kPairSlots)));
    }

    static size_t encode(utf8proc_int32_t cp, char *d) {
        auto *u = reinterpret_cast<unsigned char *>(d);
        if (cp < 0x80) {
            u[0] = static_cast<unsigned char>(cp);
            return 1;
        }
        if (cp < 0x800) {
            u[0] = static_cast<unsigned char>(0xC0 | (cp >> 6));
            u[1] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
            return 2;
        }
        if (cp < 0x10000) {
            u[0] = static_cast<unsigned char>(0xE0 | (cp >> 12));
            u[1] = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
            u[2] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
            return 3;
        }
        u[0] = static_cast<unsigned char>(0xF0 | (cp >> 18));
        u[1] = static_cast<unsigned char>(0x80 | ((cp >> 12) & 0x3F));
        u[2] = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
        u[3] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
        return 4;
    }

    static constexpr size_t kWords = 0x10000 / 64;
    static constexpr utf8proc_ssize_t kBuf = 32;
    static constexpr size_t kLocal = 256;
    static constexpr size_t kPool = 0xFFF0;
    static constexpr uint16_t kSelf = 0;
    static constexpr uint16_t kAsk = 0xFFFF;
    static void set(uint64_t *bits, int32_t cp) { bits[cp >> 6] |= uint64_t{1} << (cp & 63); }
    static bool test(const uint64_t *bits, int32_t cp) { return (bits[cp >> 6] >> (cp & 63)) & 1; }
    int combining_class(int32_t cp) const {
        return cp < 0x10000 ? ccc_[cp] : utf8proc_get_property(cp)->combining_class;
    }

    // Open addressing; the ~1000 composing pairs fill a quarter of it.
    static constexpr size_t kPairSlots = 4096;

    utf8proc_option_t options_;
    uint64_t inert_[kWords];
    bool pairs_complete_ = false;
    uint64_t seconds_[kWords] = {};
    uint64_t ordered_[kWords] = {};
    uint64_t pair_keys_[kPairSlots] = {};
    utf8proc_int32_t pair_values_[kPairSlots] = {};
    uint16_t map_[0x10000];
    uint8_t ccc_[0x10000] = {};
    int32_t pool_[kPool] = {};
};

const NormalizationTable *normalization_table(utf8proc_option_t options) {
    // One table per option set the steps use, built on first use (thread-safe).
    switch (static_cast<int>(options)) {
        case UTF8PROC_NULLTERM | UTF8PROC_STABLE | UTF8PROC_DECOMPOSE: {
            static const NormalizationTable t(options);
            return &t;
        }
        case UTF8PROC_NULLTERM | UTF8PROC_STABLE | UTF8PROC_COMPOSE: {
            static const NormalizationTable t(options);
            return &t;
        }
        case UTF8PROC_NULLTERM | UTF8PROC_STABLE | UTF8PROC_COMPAT | UTF8PROC_DECOMPOSE: {
            static const NormalizationTable t(options);
            return &t;
        }
        case UTF8PROC_NULLTERM | UTF8PROC_STABLE | UTF8PROC_COMPAT | UTF8PROC_COMPOSE: {
            static const NormalizationTable t(options);
            return &t;
        }
        case UTF8PROC_NULLTERM | UTF8PROC_STABLE | UTF8PROC_DECOMPOSE | UTF8PROC_STRIPMARK: {
            static const NormalizationTable t(options);
            return &t;
        }
        default:
            return nullptr;
    }
}

// utf8proc_map's result through utf8proc's own steps, for the option sets
// without a table.
bool normalize_into(const char *text, utf8proc_option_t options, std::vector<utf8proc_int32_t> &work,
                    TextBuffer &out) {
    const auto *s = reinterpret_cast<const utf8proc_uint8_t *>(text);
    if (work.size() < 64) work.resize(64);
    // One slot more than the code points: the encoded text ends with a NUL byte.
    utf8proc_ssize_t n = utf8proc_decompose(s, 0, work.data(), static_cast<utf8proc_ssize_t>(work.size()) - 1, options);
    if (n < 0) return false;
    if (static_cast<size_t>(n) + 1 > work.size()) {
        work.resize(static_cast<size_t>(n) + 1);
        n = utf8proc_decompose(s, 0, work.data(), n, options);
        if (n < 0) return false;
    }
    utf8proc_ssize_t bytes = utf8proc_reencode(work.data(), n, options);
    if (bytes < 0) return false;
    out.append(reinterpret_cast<const char *>(work.data()), static_cast<size_t>(bytes));
    return true;
}

// ---- the step pipeline ------------------------------------------------------------

struct Chain {
    const transliterator_t *trans;
    const Chain *up;
    int depth;
    size_t *steps_run;  // shared by the whole call: transform trees stay bounded
};

constexpr int kMaxTransformDepth = 64;
constexpr size_t kMaxStepsPerCall = 4096;

// Read on every normalisation step of every call: the names are matched by hand.
utf8proc_option_t normalization_options(const char *name) {
    int options = UTF8PROC_NULLTERM | UTF8PROC_STABLE;
    if (name != nullptr && name[0] == 'N' && name[1] == 'F') {
        const char *form = name + 2;
        const bool compat = form[0] == 'K';
        if (compat) form++;
        if ((form[0] == 'D' || form[0] == 'C') && form[1] == '\0') {
            options |= form[0] == 'D' ? UTF8PROC_DECOMPOSE : UTF8PROC_COMPOSE;
            if (compat) options |= UTF8PROC_COMPAT;
        }
    } else if (string_equals(name, "STRIP_MARK")) {
        options |= UTF8PROC_DECOMPOSE | UTF8PROC_STRIPMARK;
    }
    return static_cast<utf8proc_option_t>(options);
}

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

char *transliterate_chain(char *trans_name, char *str, size_t len, const Chain *chain) {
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
    // The working text and the next step's output take turns. The outermost call
    // starts them on the stack: a short text then costs only its result's malloc.
    constexpr size_t kStackText = 1024;
    char stack_text[2][kStackText];
    const bool outermost = chain == nullptr;
    TextBuffer text(outermost ? stack_text[0] : nullptr, outermost ? kStackText : 0);
    TextBuffer next(outermost ? stack_text[1] : nullptr, outermost ? kStackText : 0);
    std::vector<utf8proc_int32_t> norm_work;
    text.reserve(len + 1);
    memcpy(text.a, str, len);
    text.n = len;
    text.a[len] = '\0';

    ScanCaches *caches = scan_caches_for(table);
    transliterator_t *trans = caches != nullptr ? caches->known_transliterator(trans_name) : nullptr;
    std::unique_ptr<char, decltype(&free)> lowered(nullptr, &free);
    char *name = trans_name;
    if (trans == nullptr) {
        if (!string_is_lower(trans_name)) {
            lowered.reset(strdup(trans_name));
            if (lowered == nullptr) return nullptr;
            string_lower(lowered.get());
            name = lowered.get();
        }
        trans = get_transliterator(name);
        if (trans == nullptr) {
            log_warn("transliterator \"%s\" does not exist", name);
            return nullptr;
        }
        if (caches != nullptr) caches->remember_transliterator(trans);
    }
    auto fail = []() -> char * { return nullptr; };

    for (const Chain *c = chain; c != nullptr; c = c->up) {
        if (c->trans == trans || c->depth >= kMaxTransformDepth) {
            log_warn("transliterator \"%s\" is part of a transform loop", name);
            return fail();
        }
    }
    if (trans->steps_length > table->steps->n ||
        trans->steps_index > table->steps->n - trans->steps_length) {
        log_warn("transliterator \"%s\" has steps outside the table", name);
        return fail();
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

    for (size_t i = trans->steps_index; i < trans->steps_index + trans->steps_length; i++) {
        transliteration_step_t *st = table->steps->a[i];
        if (st == nullptr || st->name == nullptr) return fail();
        if (++*here.steps_run > kMaxStepsPerCall) {
            log_warn("transliterator \"%s\" runs more than %zu steps", name, kMaxStepsPerCall);
            return fail();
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
                        return fail();
                    }
                    p = step_start(st);
                    if (!found(p)) {
                        log_warn("transliterator step \"%s\" does not exist", st->name);
                        return fail();
                    }
                }
                if (!scan_ruleset(table, p, text.a, text.n, starts, next)) return fail();
                text.swap(next);
                break;
            }
            case STEP_WORD_BREAK: {
                resolve_trans();
                trie_prefix_result_t words = word_list_start(trie, trans_result, name, st->name);
                if (!found(words)) return fail();
                char *r = transliteration_word_break(trie, words, text.a, text.n);
                if (r == nullptr) return fail();
                text.adopt(r);
                break;
            }
            case STEP_TRANSFORM: {
                char *r = transliterate_chain(st->name, text.a, text.n, &here);
                if (r == nullptr) return fail();
                text.adopt(r);
                break;
            }
            case STEP_UNICODE_NORMALIZATION: {
                utf8proc_option_t options = normalization_options(st->name);
                const NormalizationTable *quick = normalization_table(options);
                if (quick != nullptr && quick->leaves_unchanged(text.a, text.n)) continue;
                bool ok = false;
                try {
                    next.n = 0;
                    next.reserve(text.n + text.n / 2 + 32);  // decompositions are longer
                    ok = quick != nullptr ? quick->map(text.a, text.n, norm_work, next)
                                          : normalize_into(text.a, options, norm_work, next);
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
                return fail();
        }
    }
    return text.release();
}

// ---- file helpers -----------------------------------------------------------------

using Reader = norvane::BoundedReader;

char *read_name(Reader &r) {
    uint64_t name_len = 0;
    if (!r.u64(&name_len)) return nullptr;
    if (name_len == 0 || !r.holds(name_len, 1) || name_len >= SIZE_MAX) return nullptr;
    char *name = static_cast<char *>(malloc(static_cast<size_t>(name_len) + 1));
    if (name == nullptr) return nullptr;
    if (!r.bytes(name, static_cast<size_t>(name_len))) {
        free(name);
        return nullptr;
    }
    name[name_len] = '\0';
    return name;
}

bool write_name(FILE *f, const char *name) {
    size_t len = strlen(name) + 1;
    return file_write_uint64(f, len) && file_write_chars(f, name, len);
}

transliterator_t *read_transliterator(Reader &r) {
    char *name = read_name(r);
    if (name == nullptr) return nullptr;
    uint8_t internal = 0;
    uint32_t steps_index = 0;
    uint32_t steps_length = 0;
    if (!r.u8(&internal) || !r.u32(&steps_index) ||
        !r.u32(&steps_length)) {
        free(name);
        return nullptr;
    }
    transliterator_t *trans = transliterator_new(name, internal, steps_index, steps_length);
    if (trans == nullptr) free(name);
    return trans;
}

transliteration_step_t *read_step(Reader &r) {
    uint32_t type = 0;
    if (!r.u32(&type) || type > STEP_WORD_BREAK) return nullptr;
    char *name = read_name(r);
    if (name == nullptr) return nullptr;
    transliteration_step_t *st = static_cast<transliteration_step_t *>(malloc(sizeof(transliteration_step_t)));
    if (st == nullptr) {
        free(name);
        return nullptr;
    }
    st->type = static_cast<step_type_t>(type);
    st->name = name;
    return st;
}

transliteration_replacement_t *read_replacement(Reader &r) {
    uint32_t string_index = 0;
    uint32_t revisit_index = 0;
    uint64_t num_groups = 0;
    if (!r.u32(&string_index) || !r.u32(&revisit_index) ||
        !r.u64(&num_groups)) {
        return nullptr;
    }
    group_capture_array *groups = nullptr;
    if (num_groups > 0) {
        if (!r.holds(num_groups, 16)) return nullptr;
        groups = group_capture_array_new_size(static_cast<size_t>(num_groups));
        if (groups == nullptr) return nullptr;
        for (uint64_t i = 0; i < num_groups; i++) {
            group_capture_t g = {0, 0};
            uint64_t start = 0;
            uint64_t len = 0;
            if (r.u64(&start) && r.u64(&len)) {
                g.start = static_cast<size_t>(start);
                g.len = static_cast<size_t>(len);
            } else {
                group_capture_array_destroy(groups);
                return nullptr;
            }
            group_capture_array_push(groups, g);
        }
    }
    transliteration_replacement_t *repl = transliteration_replacement_new(string_index, revisit_index, groups);
    if (repl == nullptr) group_capture_array_destroy(groups);
    return repl;
}

// A capture the engine can apply: at least one character, counts that fit 32 bits.
inline bool capture_is_sound(uint64_t start, uint64_t len) {
    return len != 0 && start <= 0xFFFFFFFFu && len <= 0xFFFFFFFFu;
}

// Capture lists read lately, by a hash of their contents. Records of one read
// with equal lists share one array: a table whose records are not shared
// repeats a few lists hundreds of thousands of times.
struct CaptureCache {
    static constexpr size_t kSlots = 256;
    group_capture_array *slot[kSlots] = {};

    static size_t slot_of(const group_capture_array *g) {
        uint64_t h = g->n;
        for (size_t i = 0; i < g->n; i++) {
            h = (h ^ (static_cast<uint64_t>(g->a[i].start) << 32 ^ g->a[i].len)) * 0x9E3779B97F4A7C15u;
        }
        return static_cast<size_t>(h >> 56) % kSlots;
    }
    // An earlier array equal to `fresh` (the chunks' last one), or `fresh`, now known.
    group_capture_array *share(TableStorage *store, group_capture_array *fresh) {
        group_capture_array *&known = slot[slot_of(fresh)];
        if (known != nullptr && known->n == fresh->n &&
            std::equal(fresh->a, fresh->a + fresh->n, known->a, [](group_capture_t x, group_capture_t y) {
                return x.start == y.start && x.len == y.len;
            })) {
            // The fresh array was the last one carved: give its room back.
            size_t size = sizeof(group_capture_array) + fresh->n * sizeof(group_capture_t);
            store->chunk_free -= size;
            store->chunk_left += size;
            return known;
        }
        known = fresh;
        return fresh;
    }
};

// Records read lately, by a hash of their fields. Entries of one read with
// equal records point to one record, as the builder's do, so a file written
// with a record per key fills only the start of its block: the rest is never
// touched (nor, for a large block, even mapped in).
struct RecordCache {
    static constexpr size_t kSlots = 4096;
    // The fields compared sit in the slot, so a lookup stays in the cache's own memory.
    struct Slot {
        uint32_t string_index;
        uint32_t revisit_index;
        const group_capture_array *groups;
        transliteration_replacement_t *record;  // NULL: empty slot
    };
    Slot slot[kSlots];  // zeroed by its allocation (96 KiB: kept off the stack)

    // The entry for `record`: an equal one already in `block`, or a copy put at
    // block[*used].
    transliteration_replacement_t *share(const transliteration_replacement_t &record,
                                         transliteration_replacement_t *block, size_t *used) {
        uint64_t h = (static_cast<uint64_t>(record.string_index) << 32 | record.revisit_index) ^
                     (reinterpret_cast<uintptr_t>(record.groups) >> 3);
        Slot &known = slot[static_cast<size_t>((h * 0x9E3779B97F4A7C15u) >> 52) % kSlots];
        if (known.record != nullptr && known.string_index == record.string_index &&
            known.revisit_index == record.revisit_index && known.groups == record.groups) {
            return known.record;
        }
        transliteration_replacement_t *copy = &block[(*used)++];
        *copy = record;
        known = Slot{record.string_index, record.revisit_index, record.groups, copy};
        return copy;
    }
};

// A replacement record of a table file, with its captures in the table's
// chunks; `out` is filled only when the whole record was read.
bool read_replacement_into(Reader &r, TableStorage *store, CaptureCache &cache,
                           transliteration_replacement_t *out) {
    uint32_t string_index = 0;
    uint32_t revisit_index = 0;
    uint64_t num_groups = 0;
    if (!r.u32(&string_index) || !r.u32(&revisit_index) || !r.u64(&num_groups)) return false;
    group_capture_array *groups = nullptr;
    if (num_groups > 0) {
        if (!r.holds(num_groups, 16)) return false;
        groups = new_chunk_groups(store, static_cast<size_t>(num_groups));
        if (groups == nullptr) return false;
        for (size_t i = 0; i < groups->n; i++) {
            uint64_t start = 0;
            uint64_t len = 0;
            if (!r.u64(&start) || !r.u64(&len)) return false;
            // Checked here, while the capture is at hand (table_is_consistent skips these).
            if (!capture_is_sound(start, len)) return false;
            groups->a[i] = group_capture_t{static_cast<size_t>(start), static_cast<size_t>(len)};
        }
        groups = cache.share(store, groups);
    }
    out->string_index = string_index;
    out->revisit_index = revisit_index;
    out->groups = groups;
    out->num_groups = groups != nullptr ? groups->n : 0;
    return true;
}

// Fields 13-16 (or 17-20): offsets, then the block. Every offset must fall inside
// the block and the block must end with a NUL, so each string read is terminated.
bool read_string_list(Reader &r, cstring_array *list) {
    uint64_t num_offsets = 0;
    if (!r.u64(&num_offsets) || !r.holds(num_offsets, 4)) return false;
    uint32_array *indices = list->indices;
    size_t old_n = indices->n;
    if (!uint32_array_resize(indices, old_n + static_cast<size_t>(num_offsets))) return false;
    for (uint64_t i = 0; i < num_offsets; i++) {
        if (!r.u32(&indices->a[old_n + i])) return false;
    }
    indices->n = old_n + static_cast<size_t>(num_offsets);

    uint64_t block_len = 0;
    if (!r.u64(&block_len) || !r.holds(block_len, 1)) return false;
    char_array *str = list->str;
    size_t old_len = str->n;
    if (block_len > 0x7FFFFFFFu - old_len) return false;
    if (!char_array_resize(str, old_len + static_cast<size_t>(block_len) + 1)) return false;
    if (block_len > 0 && !r.bytes(str->a + old_len, static_cast<size_t>(block_len))) {
        return false;
    }
    str->n = old_len + static_cast<size_t>(block_len);
    str->a[str->n] = '\0';

    if (indices->n > 0 && (str->n == 0 || str->a[str->n - 1] != '\0')) return false;
    for (size_t i = 0; i < indices->n; i++) {
        if (indices->a[i] >= str->n) return false;
    }
    return true;
}

bool write_string_list(FILE *f, cstring_array *list) {
    size_t num = cstring_array_num_strings(list);
    if (!file_write_uint64(f, num)) return false;
    for (size_t i = 0; i < num; i++) {
        if (!file_write_uint32(f, list->indices->a[i])) return false;
    }
    size_t used = cstring_array_used(list);
    return file_write_uint64(f, used) && (used == 0 || file_write_chars(f, list->str->a, used));
}

// Cross-references that the engine follows without further checks.
bool table_is_consistent(transliteration_table_t *table) {
    size_t num_steps = table->steps->n;
    for (const auto &entry : table->transliterators->map) {
        const transliterator_t *t = entry.second;
        if (t->steps_length > num_steps || t->steps_index > num_steps - t->steps_length) return false;
    }
    size_t num_strings = cstring_array_num_strings(table->replacement_strings);
    size_t num_revisits = cstring_array_num_strings(table->revisit_strings);
    const TableStorage *store = storage_of(table);
    for (size_t i = 0; i < table->replacements->n; i++) {
        const transliteration_replacement_t *r = table->replacements->a[i];
        if (r->string_index >= num_strings) return false;
        if (r->revisit_index != 0 && r->revisit_index >= num_revisits) return false;
        // Captures of records read from a file were checked as they were read.
        if (r->groups == nullptr || owns_record(store, r)) continue;
        for (size_t k = 0; k < r->groups->n; k++) {
            if (!capture_is_sound(r->groups->a[k].start, r->groups->a[k].len)) return false;
        }
    }
    const trie_data_array *data = table->trie->data;
    const size_t num_replacements = table->replacements->n;
    for (size_t i = 1; data != nullptr && i < data->n; i++) {
        if (data->a[i].tail != 0 && data->a[i].data >= num_replacements) return false;
    }
    return true;
}

bool read_table(FILE *f) {
    Reader r(f);

    uint64_t num_transliterators = 0;
    if (!r.u64(&num_transliterators)) return false;
    for (uint64_t i = 0; i < num_transliterators; i++) {
        transliterator_t *trans = read_transliterator(r);
        if (trans == nullptr) {
            log_error("trans was NULL");
            return false;
        }
        if (!transliteration_table_add_transliterator(trans)) {
            transliterator_destroy(trans);
            return false;
        }
    }

    uint64_t num_script_languages = 0;
    if (!r.u64(&num_script_languages)) return false;
    for (uint64_t i = 0; i < num_script_languages; i++) {
        uint32_t script = 0;
        uint64_t language_len = 0;
        if (!r.u32(&script) || !r.u64(&language_len) || language_len > 3 ||
            script >= NUM_SCRIPTS) {
            return false;
        }
        script_language_t sl;
        memset(&sl, 0, sizeof(sl));
        sl.script = static_cast<script_t>(script);
        if (language_len > 0 && !r.bytes(sl.language, static_cast<size_t>(language_len))) {
            return false;
        }
        uint64_t index = 0;
        uint64_t count = 0;
        if (!r.u64(&index) || !r.u64(&count)) return false;
        transliterator_index_t value = {static_cast<size_t>(index), static_cast<size_t>(count)};
        transliteration_table_add_script_language(sl, value);
    }

    uint64_t num_names = 0;
    uint64_t names_len = 0;
    if (!r.u64(&num_names) || !r.u64(&names_len) ||
        !r.holds(names_len, 1) || names_len > 0x7FFFFFFFu) {
        return false;
    }
    char_array *block = char_array_new_size(static_cast<size_t>(names_len) + 1);
    if (block == nullptr) return false;
    if (names_len > 0 && !r.bytes(block->a, static_cast<size_t>(names_len))) {
        char_array_destroy(block);
        return false;
    }
    block->n = static_cast<size_t>(names_len);
    block->a[block->n] = '\0';
    if (names_len > 0 && block->a[names_len - 1] != '\0') {
        char_array_destroy(block);
        return false;
    }
    cstring_array *names = cstring_array_from_char_array(block);
    if (names_len == 0) char_array_destroy(block);
    if (names == nullptr) {
        if (names_len > 0) char_array_destroy(block);
        return false;
    }
    transliteration_table_t *table = trans_table;
    cstring_array_destroy(table->transliterator_names);
    table->transliterator_names = names;
    if (cstring_array_num_strings(names) != num_names) return false;

    uint64_t num_steps = 0;
    if (!r.u64(&num_steps) || !r.holds(num_steps, 13)) return false;
    if (!step_array_resize(table->steps, table->steps->n + static_cast<size_t>(num_steps))) return false;
    for (uint64_t i = 0; i < num_steps; i++) {
        transliteration_step_t *st = read_step(r);
        if (st == nullptr) return false;
        step_array_push(table->steps, st);
    }

    uint64_t num_replacements = 0;
    if (!r.u64(&num_replacements) || !r.holds(num_replacements, 16)) return false;
    if (!transliteration_replacement_array_resize(
            table->replacements, table->replacements->n + static_cast<size_t>(num_replacements))) {
        return false;
    }
    if (num_replacements > 0) {
        TableStorage *store = storage_of(table);
        transliteration_replacement_t *records = new_record_block(store, static_cast<size_t>(num_replacements));
        if (records == nullptr) return false;
        CaptureCache captures;
        std::unique_ptr<RecordCache, decltype(&free)> known(
            static_cast<RecordCache *>(calloc(1, sizeof(RecordCache))), &free);
        if (known == nullptr) return false;
        size_t used = 0;
        for (uint64_t i = 0; i < num_replacements; i++) {
            transliteration_replacement_t record;
            if (!read_replacement_into(r, store, captures, &record)) return false;
            transliteration_replacement_array_push(table->replacements, known->share(record, records, &used));
        }
    }

    if (!read_string_list(r, table->replacement_strings)) return false;
    if (!read_string_list(r, table->revisit_strings)) return false;

    if (!r.finish()) return false;
    trie_destroy(table->trie);
    table->trie = trie_read(f);
    if (table->trie == nullptr) return false;
    // The file ends where the table ends: bytes left over mean a count lied.
    return Reader(f).at_end() && table_is_consistent(table);
}

}  // namespace

// ---- table and records -----------------------------------------------------------

extern "C" {

transliteration_table_t *get_transliteration_table(void) { return trans_table; }

transliteration_table_t *transliteration_table_init(void) {
    if (trans_table != nullptr) return trans_table;
    return new_empty_table();
}

transliteration_table_t *transliteration_table_new(void) {
    transliteration_table_t *table = transliteration_table_init();
    cstring_array_add_string(table->replacement_strings, const_cast<char *>(""));
    cstring_array_add_string(table->revisit_strings, const_cast<char *>(""));
    return table;
}

void transliteration_table_free(transliteration_table_t *table) {
    if (table == nullptr) return;
    release_scan_caches(table);
    if (table == trans_table) trans_table = nullptr;
    if (table->transliterators != nullptr) {
        for (auto &entry : table->transliterators->map) transliterator_destroy(entry.second);
        delete table->transliterators;
    }
    delete table->script_languages;
    cstring_array_destroy(table->transliterator_names);
    if (table->steps != nullptr) {
        for (size_t i = 0; i < table->steps->n; i++) transliteration_step_destroy(table->steps->a[i]);
        step_array_destroy(table->steps);
    }
    trie_destroy(table->trie);
    TableStorage *store = storage_of(table);
    if (table->replacements != nullptr) {
        for (size_t i = 0; i < table->replacements->n; i++) {
            transliteration_replacement_t *r = table->replacements->a[i];
            if (!owns_record(store, r)) transliteration_replacement_destroy(r);
        }
        transliteration_replacement_array_destroy(table->replacements);
    }
    free_storage_blocks(store);
    cstring_array_destroy(table->replacement_strings);
    cstring_array_destroy(table->revisit_strings);
    free(store);
}

void transliteration_table_destroy(void) { transliteration_table_free(trans_table); }

transliterator_t *transliterator_new(char *name, uint8_t internal, uint32_t steps_index,
                                     size_t steps_length) {
    auto *trans = static_cast<transliterator_t *>(malloc(sizeof(transliterator_t)));
    if (trans == nullptr) return nullptr;
    trans->name = name;
    trans->internal = internal;
    trans->steps_index = steps_index;
    trans->steps_length = steps_length;
    return trans;
}

void transliterator_destroy(transliterator_t *self) {
    if (self == nullptr) return;
    free(self->name);
    free(self);
}

transliteration_step_t *transliteration_step_new(char *name, step_type_t type) {
    if (name == nullptr) return nullptr;
    auto *st = static_cast<transliteration_step_t *>(malloc(sizeof(transliteration_step_t)));
    if (st == nullptr) return nullptr;
    st->name = strdup(name);
    if (st->name == nullptr) {
        free(st);
        return nullptr;
    }
    st->type = type;
    return st;
}

void transliteration_step_destroy(transliteration_step_t *self) {
    if (self == nullptr) return;
    free(self->name);
    free(self);
}

transliteration_replacement_t *transliteration_replacement_new(uint32_t string_index,
                                                               uint32_t revisit_index,
                                                               group_capture_array *groups) {
    auto *r = static_cast<transliteration_replacement_t *>(malloc(sizeof(transliteration_replacement_t)));
    if (r == nullptr) return nullptr;
    if (groups != nullptr && groups->n == 0) {
        // A rule that captures nothing has no group array.
        group_capture_array_destroy(groups);
        groups = nullptr;
    }
    r->string_index = string_index;
    r->revisit_index = revisit_index;
    r->groups = groups;
    r->num_groups = groups != nullptr ? groups->n : 0;
    return r;
}

void transliteration_replacement_destroy(transliteration_replacement_t *self) {
    if (self == nullptr) return;
    group_capture_array_destroy(self->groups);
    free(self);
}

// ---- registry --------------------------------------------------------------------

bool transliteration_table_add_transliterator(transliterator_t *trans) {
    if (trans_table == nullptr || trans == nullptr || trans->name == nullptr) return false;
    registry_changes.fetch_add(1, std::memory_order_acq_rel);  // the scan caches may name the old record
    auto &map = trans_table->transliterators->map;
    try {
        auto it = map.find(std::string_view(trans->name));
        if (it != map.end()) {
            transliterator_t *old = it->second;
            if (old == trans) return true;
            // Re-key the entry to the new record's name before the old one is freed.
            auto node = map.extract(it);
            node.key() = std::string_view(trans->name);
            node.mapped() = trans;
            map.insert(std::move(node));
            transliterator_destroy(old);
            return true;
        }
        map.emplace(std::string_view(trans->name), trans);
    } catch (const std::bad_alloc &) {
        return false;
    }
    return true;
}

bool transliteration_table_add_script_language(script_language_t script_language,
                                               transliterator_index_t index) {
    if (trans_table == nullptr) return false;
    size_t language_len = strnlen(script_language.language, sizeof(script_language.language));
    uint32_t script = script_value(script_language.script);
    if (language_len > 3 || script >= NUM_SCRIPTS) return false;
    try {
        trans_table->script_languages->map[script_language_key(script, script_language.language,
                                                               language_len)] = index;
    } catch (const std::bad_alloc &) {
        return false;
    }
    return true;
}

transliterator_t *get_transliterator(char *name) {
    if (trans_table == nullptr || name == nullptr) return nullptr;
    auto &map = trans_table->transliterators->map;
    auto it = map.find(std::string_view(name));
    return it == map.end() ? nullptr : it->second;
}

transliterator_index_t get_transliterator_index_for_script_language(script_t script, char *language) {
    transliterator_index_t none = {0, 0};
    if (trans_table == nullptr || language == nullptr) return none;
    size_t language_len = strnlen(language, 4);
    if (language_len >= 4) return none;
    auto &map = trans_table->script_languages->map;
    auto it = map.find(script_language_key(script_value(script), language, language_len));
    return it == map.end() ? none : it->second;
}

char *transliterator_replace_strings(trie_t *trie, cstring_array *replacements, char *input) {
    if (trie == nullptr || replacements == nullptr || input == nullptr) return input;
    // A replacement that contains a key would make the passes go on for ever.
    constexpr int kMaxPasses = 64;
    char *current = input;
    for (int pass = 0; pass < kMaxPasses; pass++) {
        phrase_array *phrases = trie_search(trie, current);
        if (phrases == nullptr) return current;
        char_array *next = char_array_new_size(strlen(current) + 1);
        if (next == nullptr) {
            phrase_array_destroy(phrases);
            return current;
        }
        size_t end = 0;
        for (size_t i = 0; i < phrases->n; i++) {
            phrase_t phrase = phrases->a[i];
            if (phrase.start > end) char_array_append_len(next, current + end, phrase.start - end);
            const char *repl = cstring_array_get_string(replacements, phrase.data);
            if (repl != nullptr) char_array_append(next, repl);
            end = static_cast<size_t>(phrase.start) + phrase.len;
        }
        char_array_append(next, current + end);
        phrase_array_destroy(phrases);
        if (current != input) free(current);
        current = char_array_to_string(next);
    }
    log_warn("replacements still contain keys after %d passes", kMaxPasses);
    return current;
}

// ---- module ---------------------------------------------------------------------

bool transliteration_module_init(void) {
    trans_table = transliteration_table_new();
    return trans_table != nullptr;
}

void transliteration_module_teardown(void) { transliteration_table_destroy(); }

bool transliteration_module_setup(char *filename) {
    if (trans_table != nullptr) return true;
    FILE *f = fopen(filename != nullptr ? filename : DEFAULT_TRANSLITERATION_PATH, "rb");
    if (f == nullptr) return false;
    bool ok = transliteration_table_read(f);
    fclose(f);
    return ok;
}

// ---- records on file -------------------------------------------------------------

transliterator_t *transliterator_read(FILE *f) {
    if (f == nullptr) return nullptr;
    Reader r(f);
    auto *record = read_transliterator(r);
    r.finish();
    return record;
}

bool transliterator_write(transliterator_t *trans, FILE *f) {
    if (trans == nullptr || f == nullptr || trans->name == nullptr) return false;
    return write_name(f, trans->name) && file_write_uint8(f, trans->internal) &&
           file_write_uint32(f, trans->steps_index) &&
           file_write_uint32(f, static_cast<uint32_t>(trans->steps_length));
}

transliteration_step_t *transliteration_step_read(FILE *f) {
    if (f == nullptr) return nullptr;
    Reader r(f);
    auto *record = read_step(r);
    r.finish();
    return record;
}

bool transliteration_step_write(transliteration_step_t *st, FILE *f) {
    if (st == nullptr || f == nullptr || st->name == nullptr) return false;
    return file_write_uint32(f, static_cast<uint32_t>(st->type)) && write_name(f, st->name);
}

bool group_capture_read(FILE *f, group_capture_t *group) {
    if (f == nullptr || group == nullptr) return false;
    uint64_t value = 0;
    if (!file_read_uint64(f, &value)) return false;
    group->start = static_cast<size_t>(value);
    if (!file_read_uint64(f, &value)) return false;
    group->len = static_cast<size_t>(value);
    return true;
}

bool group_capture_write(group_capture_t group, FILE *f) {
    return f != nullptr && file_write_uint64(f, group.start) && file_write_uint64(f, group.len);
}

transliteration_replacement_t *transliteration_replacement_read(FILE *f) {
    if (f == nullptr) return nullptr;
    Reader r(f);
    auto *record = read_replacement(r);
    r.finish();
    return record;
}

bool transliteration_replacement_write(transliteration_replacement_t *replacement, FILE *f) {
    if (replacement == nullptr || f == nullptr) return false;
    size_t num_groups = replacement->groups != nullptr ? replacement->num_groups : 0;
    if (replacement->groups != nullptr && num_groups > replacement->groups->n) {
        num_groups = replacement->groups->n;
    }
    if (!file_write_uint32(f, replacement->string_index) ||
        !file_write_uint32(f, replacement->revisit_index) || !file_write_uint64(f, num_groups)) {
        return false;
    }
    for (size_t i = 0; i < num_groups; i++) {
        if (!group_capture_write(replacement->groups->a[i], f)) return false;
    }
    return true;
}

// ---- table on file ---------------------------------------------------------------

bool transliteration_table_read(FILE *f) {
    uint32_t signature = 0;
    if (f == nullptr || !file_read_uint32(f, &signature) || signature != TRANSLITERATION_TABLE_SIGNATURE) {
        return false;
    }
    if (trans_table == nullptr) trans_table = transliteration_table_init();
    bool ok = false;
    try {
        ok = read_table(f);
    } catch (const std::bad_alloc &) {
        ok = false;
    }
    if (!ok) transliteration_table_destroy();
    return ok;
}

bool transliteration_table_write(FILE *f) {
    transliteration_table_t *table = trans_table;
    if (table == nullptr || f == nullptr) return false;
    if (!file_write_uint32(f, TRANSLITERATION_TABLE_SIGNATURE)) return false;

    if (!file_write_uint64(f, table->transliterators->map.size())) return false;
    for (const auto &entry : table->transliterators->map) {
        if (!transliterator_write(entry.second, f)) return false;
    }

    if (!file_write_uint64(f, table->script_languages->map.size())) return false;
    for (const auto &entry : table->script_languages->map) {
        script_language_t sl = script_language_from_key(entry.first);
        size_t language_len = strlen(sl.language);
        if (!file_write_uint32(f, static_cast<uint32_t>(sl.script)) ||
            !file_write_uint64(f, language_len) ||
            (language_len > 0 && !file_write_chars(f, sl.language, language_len)) ||
            !file_write_uint64(f, entry.second.transliterator_index) ||
            !file_write_uint64(f, entry.second.num_transliterators)) {
            return false;
        }
    }

    cstring_array *names = table->transliterator_names;
    size_t names_used = cstring_array_used(names);
    if (!file_write_uint64(f, cstring_array_num_strings(names)) || !file_write_uint64(f, names_used) ||
        (names_used > 0 && !file_write_chars(f, names->str->a, names_used))) {
        return false;
    }

    if (!file_write_uint64(f, table->steps->n)) return false;
    for (size_t i = 0; i < table->steps->n; i++) {
        if (!transliteration_step_write(table->steps->a[i], f)) return false;
    }
    if (!file_write_uint64(f, table->replacements->n)) return false;
    for (size_t i = 0; i < table->replacements->n; i++) {
        if (!transliteration_replacement_write(table->replacements->a[i], f)) return false;
    }
    if (!write_string_list(f, table->replacement_strings)) return false;
    if (!write_string_list(f, table->revisit_strings)) return false;
    return trie_write(table->trie, f);
}

bool transliteration_table_load(char *filename) {
    if (filename == nullptr || trans_table != nullptr) return false;
    FILE *f = fopen(filename, "rb");
    if (f == nullptr) return false;
    bool ok = transliteration_table_read(f);
    fclose(f);
    return ok;
}

bool transliteration_table_save(char *filename) {
    if (trans_table == nullptr || filename == nullptr) return false;
    FILE *f = fopen(filename, "wb");
    if (f == nullptr) return false;
    bool ok = transliteration_table_write(f);
    if (fclose(f) != 0) ok = false;
    // A partly written table must not pass for a valid one.
    if (!ok) remove(filename);
    return ok;
}

// ---- the engine -----------------------------------------------------------------

char *transliterate(char *trans_name, char *str, size_t len) {
    try {
        return transliterate_chain(trans_name, str, len, nullptr);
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
    char_set_result_t cr = next_prefix_or_set(trie, str + index, len, prev_state.result,
                                              prev_state.in_set, false);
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
