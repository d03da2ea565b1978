// Double-array trie with a tail store: cells, free list, insertion with base
// search and relocation, lookups, the resumable prefix walk and the file block.
#include "trie.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string_view>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "bounded_reader.h"
#include "file_utils.h"
#include "norvane_log.h"
#include "string_utils.h"
#include "trie_leaves.h"
#include "trie_walk_fast.h"
#include "trie_read_words.h"

const uint8_t DEFAULT_ALPHABET[DEFAULT_ALPHABET_SIZE] = {
    0x20, 0x61, 0x65, 0x69, 0x6F, 0x6E, 0x72, 0x00, 0x74, 0x6C, 0x73, 0x75, 0x68, 0x63, 0x64, 0x6D,
    0x67, 0x79, 0x53, 0x70, 0x43, 0x62, 0x6B, 0x4D, 0x41, 0x66, 0x76, 0x42, 0x50, 0x54, 0x29, 0x28,
    0x77, 0x52, 0x48, 0x44, 0x4C, 0x47, 0x46, 0x57, 0x31, 0x2C, 0x4E, 0x4B, 0x45, 0x4A, 0x49, 0x30,
    0xC3, 0x7A, 0x2D, 0x32, 0x39, 0x4F, 0x56, 0x2E, 0x78, 0x55, 0x6A, 0x27, 0x38, 0x33, 0x34, 0x59,
    0x80, 0xE2, 0x93, 0x37, 0x35, 0x36, 0xC5, 0x71, 0xC4, 0x5A, 0xA9, 0xA1, 0x51, 0xB3, 0x3A, 0x58,
    0xAD, 0xBC, 0x8D, 0xB6, 0x99, 0xB1, 0x26, 0x82, 0x87, 0xA4, 0x9F, 0x2F, 0xA8, 0x21, 0xBA, 0xA7,
    0x81, 0xC8, 0x83, 0xA2, 0x9B, 0xB8, 0xA3, 0xAB, 0xA0, 0x89, 0x84, 0xBE, 0x85, 0x22, 0xE1, 0xBB,
    0xA5, 0xBD, 0xB0, 0x3F, 0xC9, 0x8C, 0x9A, 0xB4, 0x97, 0xAA, 0x91, 0xAF, 0x2B, 0x98, 0x96, 0xA6,
    0x9E, 0xC2, 0xC6, 0xB2, 0x90, 0xB5, 0x94, 0x86, 0x88, 0x2A, 0xB9, 0xAE, 0x9C, 0x8F, 0xAC, 0xBF,
    0x8E, 0x60, 0x3B, 0xCA, 0x8B, 0xB7, 0x40, 0xCE, 0x9D, 0x3D, 0x92, 0x24, 0x25, 0xC7, 0x95, 0x7E,
    0xE5, 0xE6, 0xCC, 0xE9, 0xE7, 0xCF, 0x8A, 0xD0, 0xE8, 0x5C, 0xE3, 0xE4, 0xD1, 0x5E, 0xE0, 0xEF,
    0xD9, 0xCD, 0xDD, 0xDA, 0xD3, 0x04, 0x08, 0x0C, 0x10, 0x14, 0x18, 0x1C, 0x3C, 0xCB, 0xD7, 0xDB,
    0xDF, 0xEB, 0xF3, 0xF7, 0xFB, 0x7C, 0xFE, 0x03, 0x07, 0x0B, 0x0F, 0x13, 0x17, 0x1B, 0x1F, 0x23,
    0xC0, 0xD4, 0xD8, 0x5B, 0xDC, 0x5F, 0xEC, 0xF0, 0xF4, 0xF8, 0x7B, 0xFC, 0x7F, 0x02, 0x06, 0x0A,
    0x0E, 0x12, 0x16, 0x1A, 0x1E, 0x3E, 0xC1, 0xD5, 0xED, 0xF1, 0xF5, 0xF9, 0xFD, 0x01, 0x05, 0x09,
    0x0D, 0x11, 0x15, 0x19, 0x1D, 0xD2, 0xD6, 0x5D, 0xDE, 0xEA, 0xEE, 0xF2, 0xF6, 0xFA, 0x7D, 0xFF,
};

namespace {

// Room for every distinct byte of an alphabet plus the one being added.
constexpr size_t kTransitionBufferSize = 257;

inline uint32_t char_index(const trie_t *self, unsigned char c) {
    return static_cast<uint32_t>(self->alpha_map[c]) + 1;
}

inline size_t num_cells(const trie_t *self) { return self->nodes->n; }

inline trie_node_t *cells(const trie_t *self) { return self->nodes->a; }

// Child id of node on c if that transition exists, else 0.
inline uint32_t child_of(const trie_t *self, uint32_t node_id, int32_t base, unsigned char c) {
    if (base <= 0) return 0;
    uint32_t t = static_cast<uint32_t>(base) + char_index(self, c);
    if (t >= num_cells(self)) return 0;
    return cells(self)[t].check == static_cast<int32_t>(node_id) ? t : 0;
}

inline uint32_t child_of(const trie_t *self, uint32_t node_id, unsigned char c) {
    if (node_id >= num_cells(self)) return 0;
    return child_of(self, node_id, cells(self)[node_id].base, c);
}

// The data entry of a data-node cell, or NULL when the cell has none.
inline trie_data_node_t *data_entry(const trie_t *self, trie_node_t node) {
    if (node.base >= 0) return nullptr;
    int64_t idx = -static_cast<int64_t>(node.base);
    if (static_cast<uint64_t>(idx) >= self->data->n) return nullptr;
    return &self->data->a[idx];
}

// The NUL-terminated tail string of an entry; NULL for offset 0 or out of range.
inline const char *tail_string(const trie_t *self, const trie_data_node_t *entry) {
    if (entry == nullptr || entry->tail == 0 || entry->tail >= self->tail->n) return nullptr;
    return reinterpret_cast<const char *>(self->tail->a + entry->tail);
}

// Bytes of the tail store from offset on, so compares never run past its end.
inline size_t tail_room(const trie_t *self, size_t offset) {
    return offset < self->tail->n ? self->tail->n - offset : 0;
}

// s equals the NUL-terminated tail t exactly; t lies in a store with `room` bytes.
inline bool tail_equals(const char *t, size_t room, const char *s, size_t len) {
    return room > len && t[len] == '\0' && memcmp(t, s, len) == 0;
}

// Up to the first NUL, as tails are stored.
inline std::string_view until_nul(std::string_view s) {
    size_t z = s.find('\0');
    return z == std::string_view::npos ? s : s.substr(0, z);
}

void grow_nodes(trie_node_array *nodes, size_t count) {
    if (count <= nodes->m) return;
    size_t cap = std::max(count, nodes->m * 2);
    if (!trie_node_array_resize(nodes, cap)) norvane_array_push_failed("trie_node_array_push");
}

void append_tail_bytes(trie_t *self, std::string_view bytes) {
    uchar_array *tail = self->tail;
    size_t need = tail->n + bytes.size() + 1;
    if (need > tail->m) {
        size_t cap = std::max(need, tail->m * 2);
        if (!uchar_array_resize(tail, cap)) norvane_array_push_failed("uchar_array_push");
    }
    if (!bytes.empty()) memcpy(tail->a + tail->n, bytes.data(), bytes.size());
    tail->n += bytes.size();
    tail->a[tail->n++] = '\0';
}

trie_t *new_trie_common(const uint8_t *alphabet, uint32_t alphabet_size) {
    if (alphabet_size > 256 || (alphabet == nullptr && alphabet_size > 0)) return nullptr;
    auto *self = static_cast<trie_t *>(calloc(1, sizeof(trie_t)));
    if (self == nullptr) return nullptr;
    self->nodes = trie_node_array_new_size(32);
    self->tail = uchar_array_new_size(1);
    self->data = trie_data_array_new_size(1);
    self->alphabet = static_cast<uint8_t *>(malloc(alphabet_size > 0 ? alphabet_size : 1));
    if (self->nodes == nullptr || self->tail == nullptr || self->data == nullptr ||
        self->alphabet == nullptr) {
        trie_destroy(self);
        return nullptr;
    }
    if (alphabet_size > 0) memcpy(self->alphabet, alphabet, alphabet_size);
    self->alphabet_size = alphabet_size;
    self->num_keys = 0;
    for (uint32_t i = 0; i < alphabet_size; i++) self->alpha_map[alphabet[i]] = static_cast<uint8_t>(i);
    return self;
}

bool cell_is_free(const trie_t *self, uint32_t id) {
    return id < num_cells(self) && cells(self)[id].check < 0;
}

// Forward declarations of the hint upkeep below.
void hints_cell_freed(trie_t *self, uint32_t id);
void hints_cell_taken(trie_t *self, uint32_t id);
void hints_cells_added(trie_t *self, size_t old_n);
void hints_cell_set(trie_t *self, uint32_t id);
void drop_hints(trie_t *self);

// Forward declarations of the length-aware internals.
int32_t separate_tail_view(trie_t *self, uint32_t from_index, std::string_view tail, uint32_t data);
bool tail_merge_view(trie_t *self, uint32_t old_node_id, std::string_view suffix, uint32_t data);

}  // namespace

/* ---- Construction ------------------------------------------------------- */

trie_t *trie_new_empty(const uint8_t *alphabet, uint32_t alphabet_size) {
    return new_trie_common(alphabet, alphabet_size);
}

trie_t *trie_new_alphabet(const uint8_t *alphabet, uint32_t alphabet_size) {
    trie_t *self = new_trie_common(alphabet, alphabet_size);
    if (self == nullptr) return nullptr;
    trie_node_array_push(self->nodes, trie_node_t{0, 0});
    trie_node_array_push(self->nodes, trie_node_t{-1, -1});
    trie_node_array_push(self->nodes, trie_node_t{TRIE_FIRST_BASE, 0});
    uchar_array_push(self->tail, '\0');
    trie_data_array_push(self->data, trie_data_node_t{0, 0});
    return self;
}

trie_t *trie_new(void) { return trie_new_alphabet(DEFAULT_ALPHABET, DEFAULT_ALPHABET_SIZE); }

void trie_destroy(trie_t *self) {
    if (self == nullptr) return;
    trie_node_array_destroy(self->nodes);
    trie_data_array_destroy(self->data);
    uchar_array_destroy(self->tail);
    free(self->alphabet);
    drop_hints(self);
    norvane::trie_leaf::drop(self);
    free(self);
}

/* ---- Cells -------------------------------------------------------------- */

trie_node_t trie_get_node(trie_t *self, uint32_t index) {
    if (index <= TRIE_FREE_HEAD || index >= num_cells(self)) return self->null_node;
    return cells(self)[index];
}

void trie_set_base(trie_t *self, uint32_t index, int32_t base) { cells(self)[index].base = base; }

void trie_set_check(trie_t *self, uint32_t index, int32_t check) {
    cells(self)[index].check = check;
    hints_cell_set(self, index);
}

void trie_set_node(trie_t *self, uint32_t index, trie_node_t node) {
    cells(self)[index] = node;
    hints_cell_set(self, index);
}

trie_node_t trie_get_root(trie_t *self) { return trie_get_node(self, TRIE_ROOT); }

trie_node_t trie_get_free_list(trie_t *self) {
    return num_cells(self) > TRIE_FREE_HEAD ? cells(self)[TRIE_FREE_HEAD] : self->null_node;
}

bool trie_node_is_free(trie_node_t node) { return node.check < 0; }

uint32_t trie_get_char_index(trie_t *self, unsigned char c) { return char_index(self, c); }

uint32_t trie_get_transition_index(trie_t *self, trie_node_t node, unsigned char c) {
    if (node.base <= 0) return 0;
    return static_cast<uint32_t>(node.base) + char_index(self, c);
}

trie_node_t trie_get_transition(trie_t *self, trie_node_t node, unsigned char c) {
    uint32_t t = trie_get_transition_index(self, node, c);
    if (t == 0 || t >= num_cells(self)) return self->null_node;
    return cells(self)[t];
}

bool trie_extend(trie_t *self, uint32_t to_index) {
    if (to_index == 0 || to_index >= TRIE_INDEX_LIMIT) return false;
    size_t old_n = num_cells(self);
    if (to_index < old_n) return true;
    if (old_n <= TRIE_FREE_HEAD) return false;
    grow_nodes(self->nodes, static_cast<size_t>(to_index) + 1);
    trie_node_t *a = cells(self);
    for (size_t i = old_n; i <= to_index; i++) {
        a[i].base = -static_cast<int32_t>(i - 1);
        a[i].check = -static_cast<int32_t>(i + 1);
    }
    self->nodes->n = static_cast<size_t>(to_index) + 1;
    int32_t head_base = a[TRIE_FREE_HEAD].base;
    uint32_t last = static_cast<uint32_t>(-static_cast<int64_t>(head_base));
    a[last].check = -static_cast<int32_t>(old_n);
    a[old_n].base = head_base;
    a[to_index].check = -TRIE_FREE_HEAD;
    a[TRIE_FREE_HEAD].base = -static_cast<int32_t>(to_index);
    hints_cells_added(self, old_n);
    return true;
}

void trie_make_room_for(trie_t *self, uint32_t next_id) {
    uint64_t want = static_cast<uint64_t>(next_id) + self->alphabet_size;
    // Bases stay within the array, so a real next_id is at most one alphabet
    // past its end; a larger one comes from a corrupt cell and must not make
    // the array grow by gigabytes.
    if (next_id > num_cells(self) + self->alphabet_size) return;
    if (want >= num_cells(self) && want < TRIE_INDEX_LIMIT) trie_extend(self, static_cast<uint32_t>(want));
}

void trie_init_node(trie_t *self, uint32_t index) {
    if (!cell_is_free(self, index) || index <= TRIE_FREE_HEAD) return;
    trie_node_t *a = cells(self);
    int64_t prev = -static_cast<int64_t>(a[index].base);
    int64_t next = -static_cast<int64_t>(a[index].check);
    size_t n = num_cells(self);
    // A broken link would send the writes anywhere; the reader refuses such
    // lists, this keeps a hand-made one from doing harm.
    if (prev < 1 || next < 1 || static_cast<uint64_t>(prev) >= n || static_cast<uint64_t>(next) >= n) return;
    a[prev].check = a[index].check;
    a[next].base = a[index].base;
    hints_cell_taken(self, index);
}

void trie_free_node(trie_t *self, uint32_t index) {
    size_t n = num_cells(self);
    if (index <= TRIE_FREE_HEAD || index >= n || cells(self)[index].check < 0) return;
    trie_node_t *a = cells(self);
    // The list holds every free cell in ascending order, so the free cells
    // around index are found by scanning its neighbours in both directions,
    // which stops at cell 1 at the latest, rather than walking the list.
    uint32_t next = 0, prev = 0;
    size_t up = static_cast<size_t>(index) + 1;
    size_t down = index - 1;
    for (;;) {
        if (up >= n) {
            next = TRIE_FREE_HEAD;
            prev = static_cast<uint32_t>(-static_cast<int64_t>(a[TRIE_FREE_HEAD].base));
            break;
        }
        if (a[up].check < 0) {
            next = static_cast<uint32_t>(up);
            prev = static_cast<uint32_t>(-static_cast<int64_t>(a[up].base));
            break;
        }
        up++;
        if (down == 0) return;  // cell 1 is not marked free: leave the list alone
        if (a[down].check < 0) {
            prev = static_cast<uint32_t>(down);
            next = static_cast<uint32_t>(-static_cast<int64_t>(a[down].check));
            break;
        }
        down--;
    }
    if (prev >= n || next >= n) return;
    a[index].base = -static_cast<int32_t>(prev);
    a[index].check = -static_cast<int32_t>(next);
    a[prev].check = -static_cast<int32_t>(index);
    a[next].base = -static_cast<int32_t>(index);
    hints_cell_freed(self, index);
}

bool trie_node_has_children(trie_t *self, uint32_t node_id) {
    if (node_id >= num_cells(self)) return false;
    int32_t base = cells(self)[node_id].base;
    if (base <= 0) return false;
    size_t n = num_cells(self);
    uint32_t max_ci = std::max<uint32_t>(self->alphabet_size, 1);
    for (uint32_t ci = 1; ci <= max_ci; ci++) {
        uint64_t t = static_cast<uint64_t>(base) + ci;
        if (t >= n) break;
        if (cells(self)[t].check == static_cast<int32_t>(node_id)) return true;
    }
    return false;
}

void trie_prune_up_to(trie_t *self, uint32_t p, uint32_t s) {
    // Bounded: a well-formed tree is never deeper than its cell count.
    for (size_t steps = num_cells(self); steps > 0 && s != p; steps--) {
        if (s <= TRIE_FREE_HEAD || s >= num_cells(self) || cells(self)[s].check < 0) return;
        if (trie_node_has_children(self, s)) return;
        uint32_t parent = static_cast<uint32_t>(cells(self)[s].check);
        trie_free_node(self, s);
        s = parent;
    }
}

void trie_get_transition_chars(trie_t *self, uint32_t node_id, unsigned char *transitions,
                               uint32_t *num_transitions) {
    uint32_t count = 0;
    size_t n = num_cells(self);
    if (node_id < n && cells(self)[node_id].base > 0) {
        // The child on alphabet[i] is at base + i + 1: scan those cells in a
        // row rather than mapping every byte.
        const auto base = static_cast<size_t>(cells(self)[node_id].base);
        const trie_node_t *a = cells(self) + base + 1;
        size_t limit = base + 1 < n ? std::min<size_t>(self->alphabet_size, n - base - 1) : 0;
        const auto parent = static_cast<int32_t>(node_id);
        for (size_t i = 0; i < limit; i++) {
            if (a[i].check != parent) continue;
            unsigned char c = self->alphabet[i];
            if (self->alpha_map[c] == i) transitions[count++] = c;  // a repeated byte counts once
        }
    }
    *num_transitions = count;
}

bool trie_can_fit_transitions(trie_t *self, uint32_t base, const unsigned char *transitions,
                              uint32_t num_transitions) {
    size_t n = num_cells(self);
    const trie_node_t *a = cells(self);
    for (uint32_t i = 0; i < num_transitions; i++) {
        uint32_t ci = char_index(self, transitions[i]);
        if (base > TRIE_INDEX_LIMIT - ci) return false;
        uint32_t t = base + ci;
        if (t >= n || a[t].check >= 0) return false;
    }
    return true;
}

namespace {

// Bit j: cell first + j is free. Cells past the end read as used, as
// trie_can_fit_transitions has them.
void free_cell_bits(const trie_t *self, size_t first, uint64_t *bits, size_t words) {
    const size_t n = num_cells(self);
    const trie_node_t *a = cells(self);
    for (size_t w = 0; w < words; w++, first += 64) {
        uint64_t word = 0;
        if (first + 64 <= n) {
            const trie_node_t *p = a + first;
#if defined(__SSE2__)
            // Four checks at a time: their sign bits are the free marks.
            for (int j = 0; j < 64; j += 4) {
                __m128 lo = _mm_castsi128_ps(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p + j)));
                __m128 hi = _mm_castsi128_ps(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p + j + 2)));
                __m128 checks = _mm_shuffle_ps(lo, hi, _MM_SHUFFLE(3, 1, 3, 1));
                word |= static_cast<uint64_t>(_mm_movemask_ps(checks)) << j;
            }
#else
            for (int j = 0; j < 64; j++) word |= static_cast<uint64_t>(static_cast<uint32_t>(p[j].check) >> 31) << j;
#endif
        } else {
            for (size_t j = 0; first + j < n && j < 64; j++)
                word |= static_cast<uint64_t>(static_cast<uint32_t>(a[first + j].check) >> 31) << j;
        }
        bits[w] = word;
    }
}

// The 64 bits of the bitmap from bit offset on.
inline uint64_t bits_at(const uint64_t *bits, size_t offset) {
    size_t w = offset >> 6;
    unsigned s = static_cast<unsigned>(offset & 63);
    return s == 0 ? bits[w] : (bits[w] >> s) | (bits[w + 1] << (64 - s));
}

// The lowest base from `start` on whose cells for every char index are free
// and inside the array, or 0 when there is none. Free cells are the free
// list's members, so this is the base that first fit along the list finds
// before it has to grow the array; it tests 64 bases per step on a bitmap of
// free cells built from the cells, rather than one list member at a time.
uint32_t first_fit_in_array(const trie_t *self, size_t start, const uint32_t *cis, uint32_t num, uint32_t cmin,
                            uint32_t cmax) {
    constexpr size_t kMaxWords = 64;
    constexpr size_t kSpanWords = (256 + 63) / 64;
    uint64_t bits[kMaxWords + kSpanWords + 1];
    const size_t n = num_cells(self);
    const size_t span = cmax - cmin;
    size_t base = start;
    // Most searches end near the start: begin with a small window and widen it.
    size_t words = 4;
    while (base + cmax < n) {
        free_cell_bits(self, base + cmin, bits, words + (span + 63) / 64 + 1);
        for (size_t j = 0; j < words; j++) {
            uint64_t fit = ~uint64_t{0};
            for (uint32_t k = 0; k < num && fit != 0; k++) fit &= bits_at(bits, cis[k] - cmin + 64 * j);
            if (fit != 0) return static_cast<uint32_t>(base + 64 * j + static_cast<size_t>(std::countr_zero(fit)));
        }
        base += 64 * words;
        words = std::min(words * 2, kMaxWords);
    }
    return 0;
}

// Char indexes as a set: bit ci - 1.
struct CharSet {
    uint64_t w[4] = {};
    void add(uint32_t ci) { w[(ci - 1) >> 6] |= uint64_t{1} << ((ci - 1) & 63); }
    bool has(uint32_t ci) const { return (w[(ci - 1) >> 6] >> ((ci - 1) & 63)) & 1; }
    bool within(const CharSet &other) const {
        for (int k = 0; k < 4; k++)
            if ((w[k] & ~other.w[k]) != 0) return false;
        return true;
    }
};

}  // namespace

// Kept with a trie while keys are inserted. The bitmap mirrors the free list,
// so a search reads one bit per cell instead of a cell. A search's result also
// bounds later ones: when it ended at base b for a set of char indexes, no base
// below b fitted them. A later search for a superset can find a lower base
// only where a cell has been freed since, so freed cells are logged as ranges
// and such a search looks again just at the bases that reach them.
struct trie_base_hints {
    std::vector<uint64_t> free_bits;  // bit i: cell i is on the free list; zero past the array
    std::vector<uint64_t> busy_words; // bit w: word w of free_bits is not zero
    size_t cells = 0;                 // the array length the bits describe

    struct Range {
        uint32_t lo, hi;
    };
    // The last kLog ranges of freed cells; entry k % kLog is the k-th logged.
    static constexpr size_t kLog = 1024;
    Range log[kLog];
    uint64_t logged = 0;
    uint64_t sealed = 0;  // ranges before this one are seen by a remembered search

    struct Found {
        CharSet set;
        uint32_t base;
        uint32_t min_ci, max_ci;
        uint64_t since;  // the first logged range after the search began
    };
    static constexpr size_t kFound = 16;
    Found found[kFound];
    size_t num_found = 0, next_found = 0;

    static size_t words_for(size_t n) { return n / 64 + 2; }  // room to read a word past any bit

    void set_bit(size_t i) {
        free_bits[i >> 6] |= uint64_t{1} << (i & 63);
        busy_words[i >> 12] |= uint64_t{1} << ((i >> 6) & 63);
    }
    void clear_bit(size_t i) {
        uint64_t &w = free_bits[i >> 6];
        w &= ~(uint64_t{1} << (i & 63));
        if (w == 0) busy_words[i >> 12] &= ~(uint64_t{1} << ((i >> 6) & 63));
    }
    bool resize(size_t n) {
        try {
            free_bits.resize(words_for(n), 0);
            busy_words.resize(words_for(free_bits.size()), 0);
            return true;
        } catch (const std::bad_alloc &) {
            return false;
        }
    }

    // The first free cell at or after i, or SIZE_MAX. A sparse free list is
    // passed over 4096 cells per word, as the walk along it would.
    size_t next_free_from(size_t i) const {
        size_t w = i >> 6;
        if (w >= free_bits.size()) return SIZE_MAX;
        uint64_t word = free_bits[w] & (~uint64_t{0} << (i & 63));
        if (word != 0) return (w << 6) + static_cast<size_t>(std::countr_zero(word));
        size_t next = w + 1;
        size_t sw = next >> 6;
        if (sw >= busy_words.size()) return SIZE_MAX;
        uint64_t s = busy_words[sw] & (~uint64_t{0} << (next & 63));
        while (s == 0) {
            if (++sw >= busy_words.size()) return SIZE_MAX;
            s = busy_words[sw];
        }
        size_t fw = (sw << 6) + static_cast<size_t>(std::countr_zero(s));
        return (fw << 6) + static_cast<size_t>(std::countr_zero(free_bits[fw]));
    }

    void freed(uint32_t lo, uint32_t hi) {
        // Cells are mostly freed a node's children at a time, close together:
        // widen the last range unless a remembered search already counts it.
        constexpr uint32_t kNear = 256;
        if (logged > sealed) {
            Range &r = log[(logged - 1) % kLog];
            uint64_t gap = lo > r.hi ? lo - r.hi : (r.lo > hi ? r.lo - hi : 0);
            if (gap <= kNear) {
                r.lo = std::min(r.lo, lo);
                r.hi = std::max(r.hi, hi);
                return;
            }
        }
        log[logged % kLog] = Range{lo, hi};
        logged++;
    }

    // The remembered search whose set lies within `set`, whose log is still
    // whole and that ended highest, or NULL.
    const Found *best_for(const CharSet &set) const {
        const Found *best = nullptr;
        for (size_t k = 0; k < num_found; k++) {
            const Found &f = found[k];
            if (logged - f.since > kLog || !f.set.within(set)) continue;
            if (best == nullptr || f.base > best->base) best = &f;
        }
        return best;
    }

    void remember(const CharSet &set, uint32_t base, uint32_t min_ci, uint32_t max_ci, uint64_t since) {
        found[next_found] = Found{set, base, min_ci, max_ci, since};
        next_found = (next_found + 1) % kFound;
        num_found = std::min(num_found + 1, kFound);
        sealed = logged;
    }
};

namespace {

void drop_hints(trie_t *self) {
    delete self->base_hints;
    self->base_hints = nullptr;
}

// The trie's hints, made or remade from the cells when missing or out of step
// with the array; NULL when memory is short (the search then does without).
trie_base_hints *hints_for(trie_t *self) {
    const size_t n = num_cells(self);
    trie_base_hints *h = self->base_hints;
    if (h != nullptr && h->cells == n) return h;
    try {
        if (h == nullptr) h = self->base_hints = new trie_base_hints();
        h->num_found = h->next_found = 0;
        h->logged = h->sealed = 0;
        h->free_bits.clear();
        h->busy_words.clear();
        if (!h->resize(n)) throw std::bad_alloc();
        const trie_node_t *a = cells(self);
        for (size_t i = TRIE_ROOT; i < n; i++)
            if (a[i].check < 0) h->set_bit(i);
        h->cells = n;
        return h;
    } catch (const std::bad_alloc &) {
        drop_hints(self);
        return nullptr;
    }
}

void hints_cell_freed(trie_t *self, uint32_t id) {
    trie_base_hints *h = self->base_hints;
    if (h == nullptr || id >= h->cells) return;
    h->set_bit(id);
    h->freed(id, id);
}

void hints_cell_taken(trie_t *self, uint32_t id) {
    trie_base_hints *h = self->base_hints;
    if (h != nullptr && id < h->cells) h->clear_bit(id);
}

void hints_cells_added(trie_t *self, size_t old_n) {
    trie_base_hints *h = self->base_hints;
    if (h == nullptr) return;
    const size_t n = num_cells(self);
    if (h->cells != old_n) return;  // already out of step: remade at the next search
    if (!h->resize(n)) {
        drop_hints(self);
        return;
    }
    for (size_t i = old_n; i < n; i++) h->set_bit(i);
    h->cells = n;
    h->freed(static_cast<uint32_t>(old_n), static_cast<uint32_t>(n - 1));
}

// A cell written from outside the insertion steps.
void hints_cell_set(trie_t *self, uint32_t id) {
    trie_base_hints *h = self->base_hints;
    if (h == nullptr || id >= h->cells) return;
    if (id >= TRIE_ROOT && cells(self)[id].check < 0) {
        h->set_bit(id);
        h->freed(id, id);
    } else {
        h->clear_bit(id);
    }
}

// first_fit_in_array on the hints' bitmap, for bases in [start, end): up to
// 512 bases per step, each char index narrowing all of them at once, so most
// steps are settled after a few; runs of used cells are jumped over.
uint32_t first_fit_hinted(const trie_base_hints *h, size_t start, size_t end, const uint32_t *cis, uint32_t num,
                          uint32_t cmin, uint32_t cmax) {
    constexpr size_t kWords = 8;
    const size_t n = h->cells;
    const uint64_t *bits = h->free_bits.data();
    end = std::min(end, n > cmax ? n - cmax : 0);
    // Most searches end within the first bases: widen the step from one word.
    size_t step = 1;
    for (size_t base = start; base < end; base += 64 * step, step = std::min(step * 2, kWords)) {
        // A base's lowest cell must be free: go to the next free cell.
        size_t lowest = h->next_free_from(base + cmin);
        if (lowest == SIZE_MAX || lowest - cmin >= end) return 0;
        if (lowest - cmin > base + 64 * step) {
            base = lowest - cmin;
            step = 1;
        }
        uint64_t fit[kWords];
        for (size_t j = 0; j < kWords; j++) fit[j] = ~uint64_t{0};
        // Words of the bitmap past the array are not there: stop at its end.
        const size_t words = std::min(step, (end - base + 63) / 64);
        for (uint32_t k = 0; k < num; k++) {
            uint64_t any = 0;
            for (size_t j = 0; j < words; j++) {
                fit[j] &= bits_at(bits, base + 64 * j + cis[k]);
                any |= fit[j];
            }
            if (any == 0) break;
        }
        for (size_t j = 0; j < words; j++) {
            if (fit[j] == 0) continue;
            size_t found = base + 64 * j + static_cast<size_t>(std::countr_zero(fit[j]));
            return found < end ? static_cast<uint32_t>(found) : 0;
        }
    }
    return 0;
}

// The search on the hints: the bases a remembered search left open, then on
// from where it ended.
uint32_t search_hinted(const trie_base_hints *h, const CharSet &set, size_t start, const uint32_t *cis, uint32_t num,
                       uint32_t cmin, uint32_t cmax) {
    // Remembered searches had two chars or more, so a single one has no bound.
    const trie_base_hints::Found *f = num > 1 ? h->best_for(set) : nullptr;
    if (f == nullptr || f->base <= start) return first_fit_hinted(h, start, SIZE_MAX, cis, num, cmin, cmax);
    uint32_t best = 0;
    for (uint64_t k = f->since; k < h->logged; k++) {
        const trie_base_hints::Range &r = h->log[k % trie_base_hints::kLog];
        size_t lo = std::max<size_t>(start, r.lo > f->max_ci ? r.lo - f->max_ci : 0);
        size_t reach = static_cast<size_t>(r.hi) + 1 > f->min_ci ? static_cast<size_t>(r.hi) + 1 - f->min_ci : 0;
        size_t hi = std::min<size_t>(best != 0 ? best : f->base, reach);
        if (lo >= hi) continue;
        uint32_t b = first_fit_hinted(h, lo, hi, cis, num, cmin, cmax);
        if (b != 0) best = b;
    }
    if (best != 0) return best;
    return first_fit_hinted(h, f->base, SIZE_MAX, cis, num, cmin, cmax);
}

// First fit along the free list from its member i on, growing the array by an
// alphabet whenever the list runs out.
uint32_t walk_free_list(trie_t *self, uint32_t i, uint32_t fci, const unsigned char *transitions,
                        uint32_t num_transitions) {
    auto next_free = [self](uint32_t id) {
        return static_cast<uint32_t>(-static_cast<int64_t>(cells(self)[id].check));
    };
    for (;;) {
        uint32_t base = i - fci;
        if (trie_can_fit_transitions(self, base, transitions, num_transitions)) return base;
        uint32_t next = next_free(i);
        if (next == TRIE_FREE_HEAD) {
            uint64_t to = static_cast<uint64_t>(num_cells(self)) + self->alphabet_size;
            if (to >= TRIE_INDEX_LIMIT || !trie_extend(self, static_cast<uint32_t>(to))) {
                log_error("Trie index error extending to %d", static_cast<int>(i));
                return 0;
            }
            next = next_free(i);
        }
        i = next;
    }
}

}  // namespace

uint32_t trie_find_new_base(trie_t *self, const unsigned char *transitions, uint32_t num_transitions) {
    if (num_transitions == 0) return 0;
    uint32_t fci = char_index(self, transitions[0]);
    uint32_t min_cell = fci + TRIE_FIRST_BASE;
    const trie_node_t head = cells(self)[TRIE_FREE_HEAD];
    const auto first_free = static_cast<uint32_t>(-static_cast<int64_t>(head.check));
    const auto last_free = static_cast<uint32_t>(-static_cast<int64_t>(head.base));
    if (num_transitions == 1 && last_free != TRIE_FREE_HEAD && last_free >= min_cell) {
        // One byte fits at the first free cell from min_cell on, which the
        // walk reaches past at most an alphabet of members.
        uint32_t i = first_free;
        while (i != TRIE_FREE_HEAD && i < min_cell) i = static_cast<uint32_t>(-static_cast<int64_t>(cells(self)[i].check));
        return walk_free_list(self, i != TRIE_FREE_HEAD ? i : last_free, fci, transitions, 1);
    }
    if (last_free == TRIE_FREE_HEAD || last_free < min_cell) {
        // Every free cell lies below min_cell, so the first free one at or above
        // it is a new cell past the current end.
        uint32_t i = std::max<uint32_t>(min_cell, static_cast<uint32_t>(num_cells(self)));
        for (;;) {
            if (i >= TRIE_INDEX_LIMIT || !trie_extend(self, i)) {
                log_error("Trie index error extending to %d", static_cast<int>(i));
                return 0;
            }
            if (cells(self)[i].check < 0) break;
            i++;
        }
        return walk_free_list(self, i, fci, transitions, num_transitions);
    }
    // Some free cell lies at or above min_cell. The bases that fit inside the
    // array come first in list order, and the lowest one is the answer; only
    // when none fits does the walk reach the last free cell, grow the array
    // and go on from there.
    uint32_t cis[256];
    CharSet set;
    uint32_t num = 0, cmin = 256, cmax = 1;
    for (uint32_t k = 0; k < num_transitions; k++) {
        uint32_t ci = char_index(self, transitions[k]);
        if (set.has(ci)) continue;
        cis[num++] = ci;
        set.add(ci);
        cmin = std::min(cmin, ci);
        cmax = std::max(cmax, ci);
    }
    // A base needs its lowest cell free and at or above TRIE_FIRST_BASE + cmin;
    // the list's first member there bounds the search (the few members below
    // are passed over as the original walk does).
    size_t list_start = TRIE_FIRST_BASE;
    for (uint32_t id = first_free, steps = 0; id < num_cells(self) && steps <= kTransitionBufferSize; steps++) {
        if (id >= TRIE_FIRST_BASE + cmin) {
            list_start = id - cmin;
            break;
        }
        id = static_cast<uint32_t>(-static_cast<int64_t>(cells(self)[id].check));
    }
    size_t start = list_start;
    uint32_t base = 0;
    trie_base_hints *h = hints_for(self);
    // Growing the array during the walk below frees cells: they count for this
    // search, so they must not widen a range logged before it.
    if (h != nullptr) h->sealed = h->logged;
    const uint64_t since = h != nullptr ? h->logged : 0;
    if (h != nullptr) {
        base = search_hinted(h, set, start, cis, num, cmin, cmax);
        if (base != 0 && !trie_can_fit_transitions(self, base, transitions, num_transitions)) {
            // The cells were changed behind the hints' back: start over without them.
            drop_hints(self);
            h = nullptr;
            start = list_start;
        }
    }
    if (h == nullptr) base = first_fit_in_array(self, start, cis, num, cmin, cmax);
    if (base == 0) base = walk_free_list(self, last_free, fci, transitions, num_transitions);
    if (base != 0 && num > 1 && self->base_hints != nullptr) self->base_hints->remember(set, base, cmin, cmax, since);
    return base;
}

namespace {

// Moves the listed children of current_index to new_base.
void relocate_children(trie_t *self, uint32_t current_index, uint32_t new_base, const unsigned char *transitions,
                       uint32_t num) {
    trie_make_room_for(self, new_base);
    int32_t old_base = cells(self)[current_index].base;
    const size_t max_ci = std::max<uint32_t>(self->alphabet_size, 1);
    for (uint32_t k = 0; k < num; k++) {
        uint32_t ci = char_index(self, transitions[k]);
        uint32_t o = static_cast<uint32_t>(old_base) + ci;
        uint32_t m = new_base + ci;
        // A cell that is its own child (only in a corrupt block) would be freed
        // while still in use.
        if (o == current_index || m >= num_cells(self) || !cell_is_free(self, m)) return;
        trie_init_node(self, m);
        trie_node_t *a = cells(self);
        a[m].base = a[o].base;
        a[m].check = static_cast<int32_t>(current_index);
        int32_t child_base = a[o].base;
        if (child_base > 0) {
            // The moved node's own children now name m as their parent.
            const size_t n = num_cells(self);
            const size_t first = static_cast<size_t>(child_base) + 1;
            const size_t end = std::min(n, first + max_ci);
            const auto from = static_cast<int32_t>(o), to = static_cast<int32_t>(m);
            for (size_t g = first; g < end; g++)
                if (a[g].check == from) a[g].check = to;
        }
        trie_free_node(self, o);
    }
    cells(self)[current_index].base = static_cast<int32_t>(new_base);
}

}  // namespace

void trie_relocate_base(trie_t *self, uint32_t current_index, uint32_t new_base) {
    if (current_index >= num_cells(self)) return;
    unsigned char transitions[kTransitionBufferSize];
    uint32_t num = 0;
    trie_get_transition_chars(self, current_index, transitions, &num);
    relocate_children(self, current_index, new_base, transitions, num);
}

uint32_t trie_add_transition(trie_t *self, uint32_t node_id, unsigned char c) {
    if (node_id <= TRIE_FREE_HEAD || node_id >= num_cells(self)) return 0;
    trie_node_t node = cells(self)[node_id];
    if (node.check < 0) return 0;  // a free cell is no node
    uint32_t ci = char_index(self, c);
    uint32_t t;
    if (node.base > 0) {
        t = static_cast<uint32_t>(node.base) + ci;
        trie_make_room_for(self, t);
        if (t < num_cells(self) && cells(self)[t].check == static_cast<int32_t>(node_id)) return t;
        if (static_cast<uint32_t>(node.base) <= TRIE_INDEX_LIMIT - ci && cell_is_free(self, t)) {
            // claim t below
        } else {
            unsigned char transitions[kTransitionBufferSize];
            uint32_t num = 0;
            trie_get_transition_chars(self, node_id, transitions, &num);
            transitions[num++] = c;
            uint32_t new_base = trie_find_new_base(self, transitions, num);
            if (new_base == 0) return 0;
            // The list already holds the node's children (and c, last).
            relocate_children(self, node_id, new_base, transitions, num - 1);
            t = new_base + ci;
        }
    } else {
        unsigned char single[1] = {c};
        uint32_t new_base = trie_find_new_base(self, single, 1);
        if (new_base == 0) return 0;
        cells(self)[node_id].base = static_cast<int32_t>(new_base);
        t = new_base + ci;
    }
    if (!cell_is_free(self, t)) return 0;
    trie_init_node(self, t);
    cells(self)[t].check = static_cast<int32_t>(node_id);
    return t;
}

void trie_add_tail(trie_t *self, const unsigned char *tail) {
    append_tail_bytes(self, std::string_view(reinterpret_cast<const char *>(tail)));
}

namespace {

void set_tail_bytes(trie_t *self, const unsigned char *tail, uint32_t tail_pos) {
    size_t len = strlen(reinterpret_cast<const char *>(tail));
    uchar_array *store = self->tail;
    size_t need = static_cast<size_t>(tail_pos) + len + 1;
    if (need > store->n) {
        // The tail may lie in the store itself: remember where before growing.
        bool inside = tail >= store->a && tail < store->a + store->n;
        size_t offset = inside ? static_cast<size_t>(tail - store->a) : 0;
        if (need > store->m && !uchar_array_resize(store, std::max(need, store->m * 2)))
            norvane_array_push_failed("uchar_array_push");
        memset(store->a + store->n, 0, need - store->n);
        store->n = need;
        if (inside) tail = store->a + offset;
    }
    memmove(store->a + tail_pos, tail, len + 1);
}

// The data entry index of a data-node cell.
inline size_t entry_index(trie_node_t node) { return static_cast<size_t>(-static_cast<int64_t>(node.base)); }

}  // namespace

void trie_set_tail(trie_t *self, const unsigned char *tail, uint32_t tail_pos) {
    set_tail_bytes(self, tail, tail_pos);
    // Any entry's tail may have been written over.
    norvane::trie_leaf::drop(self);
}

namespace {

int32_t separate_tail_view(trie_t *self, uint32_t from_index, std::string_view tail, uint32_t data) {
    if (self->data->n >= static_cast<size_t>(INT32_MAX) || self->tail->n >= UINT32_MAX - tail.size() - 1)
        return 0;
    unsigned char c = tail.empty() ? 0 : static_cast<unsigned char>(tail[0]);
    uint32_t t = trie_add_transition(self, from_index, c);
    if (t == 0) return 0;
    if (c != 0) tail.remove_prefix(1);
    tail = until_nul(tail);
    cells(self)[t].base = -static_cast<int32_t>(self->data->n);
    trie_data_array_push(self->data, trie_data_node_t{static_cast<uint32_t>(self->tail->n), data});
    append_tail_bytes(self, tail);
    return static_cast<int32_t>(t);
}

bool tail_merge_view(trie_t *self, uint32_t old_node_id, std::string_view suffix, uint32_t data) {
    if (old_node_id >= num_cells(self)) return false;
    trie_node_t old_node = cells(self)[old_node_id];
    trie_data_node_t *entry = data_entry(self, old_node);
    if (entry == nullptr) return false;
    uint32_t p = entry->tail < self->tail->n ? entry->tail : 0;
    suffix = until_nul(suffix);
    // The store ends with a NUL, so this tail is terminated inside it.
    const char *old_tail = reinterpret_cast<const char *>(self->tail->a + p);
    size_t old_len = strlen(old_tail);
    size_t cp = 0;
    while (cp < old_len && cp < suffix.size() && old_tail[cp] == suffix[cp]) cp++;
    if (cp == old_len && cp == suffix.size()) {
        *entry = trie_data_node_t{p, data};
        norvane::trie_leaf::entry_changed(self, entry_index(old_node));
        return true;
    }
    int32_t old_base = old_node.base;
    uint32_t node = old_node_id;
    auto undo = [&](uint32_t failed_from) {
        if (failed_from != old_node_id) {
            trie_prune_up_to(self, old_node_id, failed_from);
            cells(self)[old_node_id].base = old_base;
        }
        return false;
    };
    for (size_t k = 0; k < cp; k++) {
        uint32_t next = trie_add_transition(self, node, static_cast<unsigned char>(old_tail[k]));
        if (next == 0) return undo(node);
        node = next;
    }
    // The old key's branching byte, NUL when its tail ends here.
    unsigned char branch_char = static_cast<unsigned char>(old_tail[cp]);
    uint32_t branch = trie_add_transition(self, node, branch_char);
    if (branch == 0) return undo(node);
    cells(self)[branch].base = old_base;
    set_tail_bytes(self, reinterpret_cast<const unsigned char *>(old_tail + cp + (branch_char != 0 ? 1 : 0)), p);
    norvane::trie_leaf::entry_changed(self, entry_index(old_node));
    return separate_tail_view(self, node, suffix.substr(cp), data) != 0;
}

}  // namespace

int32_t trie_separate_tail(trie_t *self, uint32_t from_index, const unsigned char *tail, uint32_t data) {
    const char *s = reinterpret_cast<const char *>(tail);
    // The NUL belongs to the tail when the key ends at this branch.
    return separate_tail_view(self, from_index, std::string_view(s, strlen(s) + 1), data);
}

bool trie_tail_merge(trie_t *self, uint32_t old_node_id, const unsigned char *suffix, uint32_t data) {
    return tail_merge_view(self, old_node_id, std::string_view(reinterpret_cast<const char *>(suffix)), data);
}

/* ---- Insertion ---------------------------------------------------------- */

bool trie_add_at_index(trie_t *self, uint32_t node_id, const char *key, size_t len, uint32_t data) {
    if (self == nullptr || key == nullptr) return false;
    if (len == 2 && (key[0] == TRIE_PREFIX_MARK || key[0] == TRIE_SUFFIX_MARK) && key[1] == '\0') return false;
    if (trie_get_node(self, node_id).base == 0) return false;
    if (len == 0) {
        self->num_keys++;
        return true;
    }
    std::string_view whole(key, len);
    uint32_t current = node_id;
    for (size_t i = 0; i < len; i++) {
        unsigned char c = static_cast<unsigned char>(key[i]);
        uint32_t t = trie_get_transition_index(self, cells(self)[current], c);
        if (t != 0) trie_make_room_for(self, t);
        trie_node_t child = (t != 0 && t < num_cells(self)) ? cells(self)[t] : self->null_node;
        if (t == 0 || child.check < 0 || child.check != static_cast<int32_t>(current)) {
            if (separate_tail_view(self, current, whole.substr(i), data) == 0) return false;
            self->num_keys++;
            return true;
        }
        if (child.base < 0) {
            std::string_view rest = c == 0 ? std::string_view() : whole.substr(i + 1);
            if (!tail_merge_view(self, t, rest, data)) return false;
            self->num_keys++;
            return true;
        }
        current = t;
    }
    // Every byte lay on inner nodes: the key ends here, which the lookups and
    // searches read as a child on byte 0.
    uint32_t end = child_of(self, current, 0);
    trie_data_node_t *entry = end != 0 ? data_entry(self, cells(self)[end]) : nullptr;
    if (entry != nullptr) {
        if (entry->tail == 0) entry->tail = static_cast<uint32_t>(self->tail->n - 1);
        entry->data = data;
        norvane::trie_leaf::entry_changed(self, entry_index(cells(self)[end]));
    } else if (separate_tail_view(self, current, std::string_view(), data) == 0) {
        return false;
    }
    self->num_keys++;
    return true;
}

bool trie_add(trie_t *self, const char *key, uint32_t data) {
    if (self == nullptr || key == nullptr || key[0] == '\0') return false;
    return trie_add_at_index(self, TRIE_ROOT, key, strlen(key) + 1, data);
}

bool trie_add_len(trie_t *self, const char *key, size_t len, uint32_t data) {
    return trie_add_at_index(self, TRIE_ROOT, key, len, data);
}

namespace {

bool add_under_mark(trie_t *self, const char *key, size_t len, uint32_t start_node_id, unsigned char mark,
                    uint32_t data) {
    uint32_t existing = child_of(self, start_node_id, mark);
    if (existing != 0 && data_entry(self, cells(self)[existing]) != nullptr) {
        // The mark's child is a data node (a whole key began with the mark byte):
        // split its tail rather than overwrite its base.
        if (!tail_merge_view(self, existing, std::string_view(key, len), data)) return false;
        self->num_keys++;
        return true;
    }
    uint32_t child = existing != 0 ? existing : trie_add_transition(self, start_node_id, mark);
    if (child == 0) return false;
    return trie_add_at_index(self, child, key, len, data);
}

}  // namespace

bool trie_add_prefix_at_index(trie_t *self, const char *key, uint32_t start_node_id, uint32_t data) {
    if (self == nullptr || key == nullptr || key[0] == '\0' || start_node_id == 0) return false;
    return add_under_mark(self, key, strlen(key), start_node_id, TRIE_PREFIX_MARK, data);
}

bool trie_add_prefix(trie_t *self, const char *key, uint32_t data) {
    return trie_add_prefix_at_index(self, key, TRIE_ROOT, data);
}

bool trie_add_suffix_at_index(trie_t *self, const char *key, uint32_t start_node_id, uint32_t data) {
    if (self == nullptr || key == nullptr || key[0] == '\0' || start_node_id == 0) return false;
    char *reversed = utf8_reversed_string(key);
    if (reversed == nullptr) return false;
    bool ok = add_under_mark(self, reversed, strlen(reversed), start_node_id, TRIE_SUFFIX_MARK, data);
    free(reversed);
    return ok;
}

bool trie_add_suffix(trie_t *self, const char *key, uint32_t data) {
    return trie_add_suffix_at_index(self, key, TRIE_ROOT, data);
}

/* ---- Lookup ------------------------------------------------------------- */

uint32_t trie_get_from_index(trie_t *self, const char *word, size_t len, uint32_t i) {
    if (self == nullptr || word == nullptr) return 0;
    trie_node_t node = trie_get_node(self, i);
    if (node.base == 0) return 0;
    const trie_node_t *a = cells(self);
    const size_t n = num_cells(self);
    uint32_t current = i;
    for (size_t k = 0; k <= len; k++) {
        // The byte after the key is its terminator, whatever the caller's buffer holds.
        unsigned char c = k < len ? static_cast<unsigned char>(word[k]) : 0;
        if (node.base <= 0) return 0;
        uint32_t t = static_cast<uint32_t>(node.base) + char_index(self, c);
        if (t >= n || a[t].check != static_cast<int32_t>(current)) return 0;
        node = a[t];
        current = t;
        if (node.base < 0) {
            const trie_data_node_t *entry = data_entry(self, node);
            const char *tail = tail_string(self, entry);
            if (tail == nullptr) return 0;
            size_t room = tail_room(self, entry->tail);
            if (c == 0) return tail[0] == '\0' ? t : 0;
            return tail_equals(tail, room, word + k + 1, len - k - 1) ? t : 0;
        }
    }
    return current;
}

uint32_t trie_get_len(trie_t *self, const char *word, size_t len) {
    return trie_get_from_index(self, word, len, TRIE_ROOT);
}

namespace {

// The last step of an exact lookup: the data node with entry -base was
// reached, rest is the key after the byte that led there.
inline bool leaf_value(const trie_t *self, int32_t base, const unsigned char *rest, uint32_t *value) {
    uint64_t idx = static_cast<uint64_t>(-static_cast<int64_t>(base));
    int quick = norvane::trie_leaf::lookup(self, idx, rest, value);
    if (quick >= 0) return quick == 1;
    if (idx >= self->data->n) return false;
    const trie_data_node_t *entry = &self->data->a[idx];
    if (entry->tail == 0 || entry->tail >= self->tail->n) return false;
    const char *tail = reinterpret_cast<const char *>(self->tail->a + entry->tail);
    // Most keys end with an empty tail: no call for those.
    if (tail[0] == '\0' ? rest[0] != 0 : strcmp(tail, reinterpret_cast<const char *>(rest)) != 0) return false;
    *value = entry->data;
    return true;
}

// The exact lookup of a NUL-terminated key from the root, without a strlen
// pass; the value goes to *value when the key is there. The plain walk:
// trie_walk_fast.h has the tightened one.
__attribute__((noinline)) bool find_key(const trie_t *self, const char *key, uint32_t *value) {
    const trie_node_t *a = self->nodes->a;
    const size_t n = self->nodes->n;
    if (n <= TRIE_ROOT) return false;
    const uint8_t *map = self->alpha_map;
    const auto *p = reinterpret_cast<const unsigned char *>(key);
    uint32_t current = TRIE_ROOT;
    int32_t base = a[TRIE_ROOT].base;
    for (;;) {
        unsigned char c = *p;
        if (base <= 0) return false;
        uint32_t t = static_cast<uint32_t>(base) + map[c] + 1;
        if (t >= n || a[t].check != static_cast<int32_t>(current)) return false;
        base = a[t].base;
        if (base < 0) {
            const auto *rest = c == 0 ? reinterpret_cast<const unsigned char *>("") : p + 1;
            return leaf_value(self, base, rest, value);
        }
        if (c == 0) return false;  // ends on an inner node: no value there
        current = t;
        p++;
    }
}

}  // namespace

uint32_t trie_get(trie_t *self, const char *word) {
    if (word == nullptr) return 0;
    return trie_get_from_index(self, word, strlen(word), TRIE_ROOT);
}

bool trie_get_data(trie_t *self, const char *key, uint32_t *data) {
    if (self == nullptr || key == nullptr) return false;
    uint32_t value = 0;
    int found = -1;
    if (norvane::trie_walk::fast_path_enabled()) {
        found = norvane::trie_walk::find(self, reinterpret_cast<const unsigned char *>(key), &value,
                                         [self](int32_t base, const unsigned char *rest, uint32_t *v) {
                                             return leaf_value(self, base, rest, v);
                                         });
    }
    if (found < 0) found = find_key(self, key, &value) ? 1 : 0;
    if (found == 0) return false;
    if (data != nullptr) *data = value;
    return true;
}

bool trie_set_data(trie_t *self, const char *key, uint32_t data) {
    if (self == nullptr || key == nullptr) return false;
    size_t len = strlen(key);
    uint32_t id = trie_get_from_index(self, key, len, TRIE_ROOT);
    if (id != 0) {
        trie_data_node_t *entry = data_entry(self, cells(self)[id]);
        if (entry == nullptr) return false;
        entry->data = data;
        norvane::trie_leaf::entry_changed(self, entry_index(cells(self)[id]));
        return true;
    }
    if (len == 0) return false;
    return trie_add_at_index(self, TRIE_ROOT, key, len + 1, data);
}

bool trie_get_data_at_index(trie_t *self, uint32_t index, uint32_t *data) {
    if (self == nullptr || index == 0) return false;
    const trie_data_node_t *entry = data_entry(self, trie_get_node(self, index));
    if (entry == nullptr || entry->tail == 0) return false;
    if (data != nullptr) *data = entry->data;
    return true;
}

bool trie_set_data_at_index(trie_t *self, uint32_t index, uint32_t data) {
    if (self == nullptr || index == 0) return false;
    trie_node_t node = trie_get_node(self, index);
    if (node.base >= 0) return false;
    trie_data_node_t *entry = data_entry(self, node);
    if (entry != nullptr) {
        entry->data = data;
        norvane::trie_leaf::entry_changed(self, entry_index(node));
    }
    return true;
}

trie_data_node_t trie_get_data_node(trie_t *self, trie_node_t node) {
    const trie_data_node_t *entry = self != nullptr ? data_entry(self, node) : nullptr;
    return entry != nullptr ? *entry : trie_data_node_t{0, 0};
}

bool trie_set_data_node(trie_t *self, uint32_t index, trie_data_node_t data_node) {
    if (self == nullptr || self->data == nullptr || index >= self->data->n) return false;
    self->data->a[index] = data_node;
    norvane::trie_leaf::entry_changed(self, index);
    return true;
}

bool trie_compare_tail(trie_t *self, const char *str, size_t len, size_t tail_index) {
    if (self == nullptr || str == nullptr || tail_index >= self->tail->n) return false;
    // The store ends with a NUL, so strncmp stops inside it.
    return strncmp(reinterpret_cast<const char *>(self->tail->a + tail_index), str, len) == 0;
}

namespace {

trie_prefix_result_t prefix_in_tail(trie_t *self, uint32_t node_id, const char *rest, size_t remaining,
                                    size_t tail_pos) {
    const trie_data_node_t *entry = data_entry(self, cells(self)[node_id]);
    if (entry == nullptr || entry->tail == 0) return {0, 0};
    size_t room = tail_room(self, entry->tail);
    if (tail_pos >= room) return {0, 0};
    const char *t = reinterpret_cast<const char *>(self->tail->a + entry->tail + tail_pos);
    if (strncmp(t, rest, remaining) != 0) return {0, 0};
    return {node_id, tail_pos + remaining};
}

}  // namespace

trie_prefix_result_t trie_get_prefix_from_index(trie_t *self, const char *key, size_t len,
                                                uint32_t start_index, size_t tail_pos) {
    if (self == nullptr || key == nullptr) return {0, 0};
    trie_node_t node = trie_get_node(self, start_index);
    if (node.base == 0) return {0, 0};
    if (node.base < 0) return prefix_in_tail(self, start_index, key, len, tail_pos);
    if (len == 0) return {0, 0};
    uint32_t current = start_index;
    for (size_t i = 0; i < len; i++) {
        unsigned char c = static_cast<unsigned char>(key[i]);
        uint32_t t = child_of(self, current, node.base, c);
        if (t == 0) return {0, 0};
        node = cells(self)[t];
        if (node.base < 0) {
            if (c == 0) return prefix_in_tail(self, t, key + i, len - i, tail_pos);
            return prefix_in_tail(self, t, key + i + 1, len - i - 1, tail_pos);
        }
        current = t;
    }
    return {current, 0};
}

trie_prefix_result_t trie_get_prefix_len(trie_t *self, const char *key, size_t len) {
    return trie_get_prefix_from_index(self, key, len, TRIE_ROOT, 0);
}

trie_prefix_result_t trie_get_prefix(trie_t *self, const char *key) {
    if (key == nullptr) return {0, 0};
    return trie_get_prefix_len(self, key, strlen(key));
}

uint32_t trie_num_keys(trie_t *self) { return self == nullptr ? 0 : self->num_keys; }

/* ---- Debug dump --------------------------------------------------------- */

namespace {

int num_width(int64_t v) {
    int64_t a = v < 0 ? -v : v;
    int digits = a == 0 ? 1 : static_cast<int>(std::floor(std::log10(static_cast<double>(a)))) + 1;
    return digits + (v < 0 ? 1 : 0);
}

}  // namespace

void trie_print(trie_t *self) {
    if (self == nullptr) return;
    printf("Trie\n");
    printf("num_nodes=%zu, alphabet_size=%d\n\n", num_cells(self), static_cast<int>(self->alphabet_size));
    const trie_node_t *a = cells(self);
    for (size_t i = 0; i < num_cells(self); i++)
        printf("%*d ", std::max(num_width(a[i].base), num_width(a[i].check)), a[i].base);
    printf("\n");
    for (size_t i = 0; i < num_cells(self); i++)
        printf("%*d ", std::max(num_width(a[i].base), num_width(a[i].check)), a[i].check);
    printf("\n");
    for (size_t i = 0; i < self->tail->n; i++) printf("%c ", self->tail->a[i]);
    printf("\n");
    const trie_data_node_t *d = self->data->a;
    for (size_t i = 0; i < self->data->n; i++)
        printf("%*d ", std::max(num_width(d[i].tail), num_width(d[i].data)), static_cast<int>(d[i].tail));
    printf("\n");
    for (size_t i = 0; i < self->data->n; i++)
        printf("%*d ", std::max(num_width(d[i].tail), num_width(d[i].data)), static_cast<int>(d[i].data));
    printf("\n");
}

/* ---- File block --------------------------------------------------------- */

namespace {

inline void put_be32(unsigned char *p, uint32_t v) {
    p[0] = static_cast<unsigned char>(v >> 24);
    p[1] = static_cast<unsigned char>(v >> 16);
    p[2] = static_cast<unsigned char>(v >> 8);
    p[3] = static_cast<unsigned char>(v);
}

// Writes pairs of 32-bit values through a bounded buffer.
template <typename Get>
bool write_pairs(FILE *file, size_t count, Get get) {
    constexpr size_t kChunk = 8192;
    std::vector<unsigned char> buf;
    try {
        buf.resize(std::min(count, kChunk) * 8);
    } catch (const std::bad_alloc &) {
        return false;
    }
    for (size_t done = 0; done < count;) {
        size_t m = std::min(count - done, kChunk);
        for (size_t k = 0; k < m; k++) {
            auto [x, y] = get(done + k);
            put_be32(&buf[k * 8], x);
            put_be32(&buf[k * 8 + 4], y);
        }
        if (!file_write_chars(file, reinterpret_cast<const char *>(buf.data()), m * 8)) return false;
        done += m;
    }
    return true;
}

// Reads `count` pairs of big-endian words straight into the array, a piece at
// a time so that each piece is still in cache when its byte order is put
// right in place; returns how many pairs have the top bit of their second
// word set. The reader has confirmed that the stream holds them, so the array
// is sized once. Both element types are two 32-bit words, in file order.
template <typename Array>
bool read_pairs(norvane::BoundedReader &r, Array *array, size_t count, bool (*resize)(Array *, size_t),
                size_t *marked) {
    static_assert(sizeof(*array->a) == 8, "two 32-bit words");
    constexpr size_t kChunk = 65536;
    if (!resize(array, count > 0 ? count : 1)) return false;
    auto *w = reinterpret_cast<uint32_t *>(array->a);
    array->n = 0;
    *marked = 0;
    for (size_t done = 0; done < count;) {
        const size_t m = std::min(count - done, kChunk);
        if (!r.bytes(w + 2 * done, m * 8)) return false;
        *marked += norvane::trie_words::pairs_from_be(w + 2 * done, m);
        done += m;
    }
    array->n = count;
    return true;
}

bool read_cells(norvane::BoundedReader &r, trie_t *trie, uint32_t count, size_t *free_cells) {
    static_assert(offsetof(trie_node_t, base) == 0 && offsetof(trie_node_t, check) == 4);
    return read_pairs(r, trie->nodes, count, trie_node_array_resize, free_cells);
}

bool read_data(norvane::BoundedReader &r, trie_t *trie, uint32_t count) {
    static_assert(offsetof(trie_data_node_t, tail) == 0 && offsetof(trie_data_node_t, data) == 4);
    size_t unused = 0;
    return read_pairs(r, trie->data, count, trie_data_array_resize, &unused);
}

// Lookups, searches and insertion check every cell id, data index and tail
// offset they take from the arrays, as long as the tail store ends with a NUL.
// What they cannot check cheaply is the free list that insertion follows and
// rewrites: it must be circular through cell 1, strictly ascending, doubly
// linked, and hold every cell marked free.
bool block_is_consistent(const trie_t *trie, size_t marked_free) {
    const size_t n = trie->nodes->n;
    const trie_node_t *a = trie->nodes->a;
    if (n <= TRIE_ROOT || trie->data->n == 0 || trie->tail->n == 0) return false;
    if (trie->tail->a[trie->tail->n - 1] != '\0') return false;
    if (a[0].base != 0 || a[0].check != 0) return false;
    if (a[TRIE_FREE_HEAD].base >= 0 || a[TRIE_FREE_HEAD].check >= 0) return false;
    // n < 2^31, so ids and their negations fit in int64.
    const int64_t cells_n = static_cast<int64_t>(n);
    size_t listed = 0;
    int64_t prev = TRIE_FREE_HEAD;
    int64_t id = -static_cast<int64_t>(a[TRIE_FREE_HEAD].check);
    while (id != TRIE_FREE_HEAD) {
        if (id <= prev || id >= cells_n || a[id].check >= 0) return false;
        if (-static_cast<int64_t>(a[id].base) != prev) return false;
        listed++;
        prev = id;
        id = -static_cast<int64_t>(a[id].check);
    }
    if (-static_cast<int64_t>(a[TRIE_FREE_HEAD].base) != prev) return false;
    // Cell 1 is marked free but is the list's head, not a member.
    return marked_free == listed + 1;
}

}  // namespace

size_t norvane::trie_words::pairs_from_be_plain(uint32_t *w, size_t pairs) {
    size_t marked = 0;
    for (size_t i = 0; i < pairs; i++) {
        uint32_t x = w[2 * i], y = w[2 * i + 1];
        if constexpr (std::endian::native == std::endian::little) {
            x = __builtin_bswap32(x);
            y = __builtin_bswap32(y);
        }
        w[2 * i] = x;
        w[2 * i + 1] = y;
        marked += y >> 31;
    }
    return marked;
}

bool trie_write(trie_t *self, FILE *file) {
    if (self == nullptr || file == nullptr) return false;
    if (!file_write_uint32(file, TRIE_FILE_MAGIC)) return false;
    if (!file_write_uint32(file, self->alphabet_size)) return false;
    if (!file_write_chars(file, reinterpret_cast<const char *>(self->alphabet), self->alphabet_size)) return false;
    if (!file_write_uint32(file, self->num_keys)) return false;
    size_t n = num_cells(self);
    if (!file_write_uint32(file, static_cast<uint32_t>(n))) return false;
    const trie_node_t *a = cells(self);
    if (!write_pairs(file, n, [a](size_t i) {
            return std::pair<uint32_t, uint32_t>(static_cast<uint32_t>(a[i].base), static_cast<uint32_t>(a[i].check));
        }))
        return false;
    size_t dn = self->data->n;
    if (!file_write_uint32(file, static_cast<uint32_t>(dn))) return false;
    const trie_data_node_t *d = self->data->a;
    if (!write_pairs(file, dn, [d](size_t i) { return std::pair<uint32_t, uint32_t>(d[i].tail, d[i].data); }))
        return false;
    if (!file_write_uint32(file, static_cast<uint32_t>(self->tail->n))) return false;
    return file_write_chars(file, reinterpret_cast<const char *>(self->tail->a), self->tail->n);
}

trie_t *trie_read(FILE *file) {
    if (file == nullptr) return nullptr;
    norvane::BoundedReader r(file);
    trie_t *trie = nullptr;
    auto fail = [&]() -> trie_t * {
        trie_destroy(trie);
        r.restore();
        return nullptr;
    };
    uint32_t magic = 0, alphabet_size = 0;
    if (!r.u32(&magic) || magic != TRIE_FILE_MAGIC) return fail();
    if (!r.u32(&alphabet_size) || alphabet_size > 256) return fail();
    uint8_t alphabet[256];
    if (!r.bytes(alphabet, alphabet_size)) return fail();
    trie = trie_new_empty(alphabet, alphabet_size);
    if (trie == nullptr) return fail();
    uint32_t num_keys = 0, num_nodes = 0, num_data = 0, tail_len = 0;
    if (!r.u32(&num_keys)) return fail();
    trie->num_keys = num_keys;
    // Counts are checked against what the stream still holds before anything
    // is allocated for them.
    size_t marked_free = 0;
    if (!r.u32(&num_nodes) || num_nodes >= TRIE_INDEX_LIMIT || !r.holds(num_nodes, 8) ||
        !read_cells(r, trie, num_nodes, &marked_free)) {
        return fail();
    }
    if (!r.u32(&num_data) || num_data > INT32_MAX || !r.holds(num_data, 8) || !read_data(r, trie, num_data)) {
        return fail();
    }
    if (!r.u32(&tail_len) || !r.holds(tail_len, 1)) return fail();
    if (!uchar_array_resize(trie->tail, tail_len > 0 ? tail_len : 1) || !r.bytes(trie->tail->a, tail_len)) {
        return fail();
    }
    trie->tail->n = tail_len;
    if (!block_is_consistent(trie, marked_free)) return fail();
    if (!r.finish()) return fail();
    return trie;
}

bool trie_save(trie_t *self, const char *path) {
    if (self == nullptr || path == nullptr) return false;
    FILE *file = fopen(path, "w+");
    if (file == nullptr) return false;
    bool ok = trie_write(self, file);
    if (fclose(file) != 0) ok = false;
    return ok;
}

trie_t *trie_load(const char *path) {
    if (path == nullptr) return nullptr;
    FILE *file = fopen(path, "rb");
    if (file == nullptr) return nullptr;
    trie_t *trie = trie_read(file);
    fclose(file);
    return trie;
}
