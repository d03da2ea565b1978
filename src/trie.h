/*
 * Double-array trie over bytes with a tail store: maps byte-string keys to
 * 32-bit values, is saved to and read from a binary block, and is searched by
 * trie_search.h.
 *
 * Ownership: trie_new* returns a trie the caller frees with trie_destroy
 * (NULL accepted); the trie owns its cell, data and tail vectors and its copy of
 * the alphabet. Keys are copied into the trie; nothing keeps a caller's pointer.
 * Sentinels: cell id 0 means "no node"; a cell {0, 0} (null_node) is what reads
 * of absent cells return; constructors and trie_read/trie_load give NULL on
 * failure; insertions, data accessors and trie_write/trie_save give false.
 * Strings: every `len` is a byte length and nothing past it is read; the
 * functions without `len` take NUL-terminated strings.
 * Threads: not synchronised. Insertion and the data setters need exclusive
 * use; any number of threads may read a trie that nobody modifies.
 * Growth failure of the cell, data or tail vector is fatal ("realloc failed
 * during <vector>_push", exit status 1); nothing else ends the process.
 */
#ifndef NORVANE_TRIE_H
#define NORVANE_TRIE_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include "collections.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The library hides everything but what its public headers declare. */
#pragma GCC visibility push(default)

#define TRIE_FREE_HEAD 1
#define TRIE_ROOT 2
#define TRIE_FIRST_BASE 3
#define TRIE_INDEX_LIMIT 0x7FFFFFFF
#define TRIE_PREFIX_MARK '\x02'
#define TRIE_SUFFIX_MARK '\x03'
#define TRIE_FILE_MAGIC 0xABABABABu

#define DEFAULT_ALPHABET_SIZE 256
extern const uint8_t DEFAULT_ALPHABET[DEFAULT_ALPHABET_SIZE];

/* One cell. base > 0: inner node, children at base + char index; base < 0:
 * data node with entry data[-base]; check: parent id, negative when free. */
typedef struct trie_node {
    int32_t base;
    int32_t check;
} trie_node_t;

/* tail: offset of the key's remainder in the tail store (0: no entry). */
typedef struct trie_data_node {
    uint32_t tail;
    uint32_t data;
} trie_data_node_t;

NORVANE_ARRAY_DEFINE(trie_node_array, trie_node_t)
NORVANE_ARRAY_DEFINE(trie_data_array, trie_data_node_t)

typedef struct trie {
    trie_node_t null_node;
    trie_node_array *nodes;
    trie_data_array *data;
    uchar_array *tail;
    uint8_t *alphabet;
    uint8_t alpha_map[256];
    uint32_t alphabet_size;
    uint32_t num_keys;
    /* Private to insertion: which cells are free and where recent base
     * searches ended, so that later searches skip what cannot fit. NULL until
     * an insertion needs it; trie_destroy frees it. */
    struct trie_base_hints *base_hints;
    /* Private to exact lookup: each data entry's value and short tail side by
     * side, so that the walk's last step reads one record. Built by the bulk
     * build and trie_compact, kept up by the library's setters and insertion
     * (direct writes into the data entries or the tail store bypass it);
     * NULL otherwise; trie_destroy frees it. */
    struct trie_leaves *leaves;
} trie_t;

/* Where a resumable prefix walk stopped: node_id 0 means no match; tail_pos
 * counts the bytes of the data node's tail matched so far. */
typedef struct trie_prefix_result {
    uint32_t node_id;
    size_t tail_pos;
} trie_prefix_result_t;

/* ---- Construction ------------------------------------------------------- */

trie_t *trie_new(void);
/* The alphabet is copied; alphabet_size is at most 256. */
trie_t *trie_new_alphabet(const uint8_t *alphabet, uint32_t alphabet_size);
/* Arrays allocated but empty (no reserved cells); for the reader. */
trie_t *trie_new_empty(const uint8_t *alphabet, uint32_t alphabet_size);
void trie_destroy(trie_t *self);
void trie_print(trie_t *self);

/* ---- Insertion ---------------------------------------------------------- */

/* The whole key with its NUL. Adding a present key replaces its value. */
bool trie_add(trie_t *self, const char *key, uint32_t data);
bool trie_add_len(trie_t *self, const char *key, size_t len, uint32_t data);
bool trie_add_at_index(trie_t *self, uint32_t node_id, const char *key, size_t len, uint32_t data);
/* Keys under the TRIE_PREFIX_MARK / TRIE_SUFFIX_MARK child, without NUL;
 * suffix keys reversed by code point. */
bool trie_add_prefix(trie_t *self, const char *key, uint32_t data);
bool trie_add_prefix_at_index(trie_t *self, const char *key, uint32_t start_node_id, uint32_t data);
bool trie_add_suffix(trie_t *self, const char *key, uint32_t data);
bool trie_add_suffix_at_index(trie_t *self, const char *key, uint32_t start_node_id, uint32_t data);

/* ---- Cells -------------------------------------------------------------- */

trie_node_t trie_get_node(trie_t *self, uint32_t index);
/* The setters do not check bounds. */
void trie_set_base(trie_t *self, uint32_t index, int32_t base);
void trie_set_check(trie_t *self, uint32_t index, int32_t check);
trie_node_t trie_get_root(trie_t *self);
trie_node_t trie_get_free_list(trie_t *self);
bool trie_node_is_free(trie_node_t node);

uint32_t trie_get_char_index(trie_t *self, unsigned char c);
/* base + char index, or 0 when the node has no positive base. */
uint32_t trie_get_transition_index(trie_t *self, trie_node_t node, unsigned char c);
trie_node_t trie_get_transition(trie_t *self, trie_node_t node, unsigned char c);

void trie_make_room_for(trie_t *self, uint32_t next_id);
/* Id of the child on c, existing or new; 0 when no cell id is left. */
uint32_t trie_add_transition(trie_t *self, uint32_t node_id, unsigned char c);
/* Id of the new data node, or 0 when the transition could not be added. */
int32_t trie_separate_tail(trie_t *self, uint32_t from_index, const unsigned char *tail, uint32_t data);
/* False when a transition could not be added; the old key is then kept. */
bool trie_tail_merge(trie_t *self, uint32_t old_node_id, const unsigned char *suffix, uint32_t data);
void trie_add_tail(trie_t *self, const unsigned char *tail);
void trie_set_tail(trie_t *self, const unsigned char *tail, uint32_t tail_pos);

/* Internal steps of insertion, exposed for tests. */
bool trie_extend(trie_t *self, uint32_t to_index);
void trie_init_node(trie_t *self, uint32_t index);
void trie_set_node(trie_t *self, uint32_t index, trie_node_t node);
void trie_free_node(trie_t *self, uint32_t index);
bool trie_node_has_children(trie_t *self, uint32_t node_id);
void trie_prune_up_to(trie_t *self, uint32_t p, uint32_t s);
/* transitions must have room for alphabet_size bytes. */
void trie_get_transition_chars(trie_t *self, uint32_t node_id, unsigned char *transitions,
                               uint32_t *num_transitions);
bool trie_can_fit_transitions(trie_t *self, uint32_t base, const unsigned char *transitions,
                              uint32_t num_transitions);
/* A base at or above TRIE_FIRST_BASE, or 0 when the ids ran out. */
uint32_t trie_find_new_base(trie_t *self, const unsigned char *transitions, uint32_t num_transitions);
void trie_relocate_base(trie_t *self, uint32_t current_index, uint32_t new_base);

/* ---- Bulk build and relayout ------------------------------------------- */

/* Why a bulk build refused its keys; index names the first offending key. */
typedef enum trie_build_status {
    TRIE_BUILD_OK = 0,
    TRIE_BUILD_UNSORTED,   /* keys[index] sorts before keys[index - 1] */
    TRIE_BUILD_DUPLICATE,  /* keys[index] equals keys[index - 1] */
    TRIE_BUILD_BAD_KEY,    /* empty, holds a NUL byte, or is a lone mark byte */
    TRIE_BUILD_TOO_LARGE,  /* more cells, entries or tail bytes than the format holds */
    TRIE_BUILD_NO_MEMORY,
    TRIE_BUILD_BAD_ARGUMENT
} trie_build_status_t;

typedef struct trie_build_error {
    trie_build_status_t status;
    size_t index;
} trie_build_error_t;

/* A fixed English text for a status ("keys are not sorted", ...). */
const char *trie_build_status_message(trie_build_status_t status);

/* A trie over DEFAULT_ALPHABET holding keys[i] (lens[i] bytes, no NUL) with
 * values[i], as trie_add of each key would, built in one pass: each node's
 * children are placed once, depth first, so child blocks lie near their
 * parent. Keys must be in strictly ascending byte order (memcmp, a prefix
 * first). A key that starts with TRIE_PREFIX_MARK or TRIE_SUFFIX_MARK is a
 * prefix or suffix key as trie_add_prefix / trie_add_suffix store it (suffix
 * keys reversed by code point): the mark's node is inner even for one key.
 * NULL on failure, with the reason in *error when error is not NULL.
 * lens may be NULL for NUL-terminated keys; values may be NULL for all 0. */
trie_t *trie_new_from_sorted(const char *const *keys, const size_t *lens, const uint32_t *values,
                             size_t num_keys, trie_build_error_t *error);
/* The same for keys in any order: they are sorted first (each value stays
 * with its key); duplicates are refused, index naming the later one in the
 * input. */
trie_t *trie_new_from_keys(const char *const *keys, const size_t *lens, const uint32_t *values,
                           size_t num_keys, trie_build_error_t *error);
/* Relays the cells of an existing trie in the bulk build's order and packs its
 * data entries and tails, keeping every key, value, search result and the file
 * format. Cell ids change: ids held from before are void. False only when
 * memory runs out or the trie is NULL; the trie is then unchanged. */
bool trie_compact(trie_t *self);

/* ---- Lookup ------------------------------------------------------------- */

/* Id of the node that ends the key word[0..len) (plus its terminating NUL),
 * walked from cell i; 0 when absent. */
uint32_t trie_get_from_index(trie_t *self, const char *word, size_t len, uint32_t i);
uint32_t trie_get_len(trie_t *self, const char *word, size_t len);
uint32_t trie_get(trie_t *self, const char *word);

bool trie_get_data(trie_t *self, const char *key, uint32_t *data);
/* Replaces the value of a present key, or adds the key. */
bool trie_set_data(trie_t *self, const char *key, uint32_t data);
bool trie_get_data_at_index(trie_t *self, uint32_t index, uint32_t *data);
bool trie_set_data_at_index(trie_t *self, uint32_t index, uint32_t data);
/* The node's data entry, or {0, 0} for an inner node or a bad index. */
trie_data_node_t trie_get_data_node(trie_t *self, trie_node_t node);
bool trie_set_data_node(trie_t *self, uint32_t index, trie_data_node_t data_node);
/* strncmp-like comparison of len bytes of the tail store at tail_index. */
bool trie_compare_tail(trie_t *self, const char *str, size_t len, size_t tail_index);

/* Resumable prefix walk: pass a result's node_id and tail_pos back in to go on. */
trie_prefix_result_t trie_get_prefix_from_index(trie_t *self, const char *key, size_t len,
                                                uint32_t start_index, size_t tail_pos);
trie_prefix_result_t trie_get_prefix_len(trie_t *self, const char *key, size_t len);
trie_prefix_result_t trie_get_prefix(trie_t *self, const char *key);

uint32_t trie_num_keys(trie_t *self);

/* ---- File block --------------------------------------------------------- */

/* Writes the block at the stream position; true when every field was written. */
bool trie_write(trie_t *self, FILE *file);
/* Reads one block; NULL on any failure, with the stream put back where it was.
 * Blocks whose cells, free list, data entries or tails are inconsistent are
 * refused, so a loaded trie is safe to search and to extend. */
trie_t *trie_read(FILE *file);
bool trie_save(trie_t *self, const char *path);
trie_t *trie_load(const char *path);

#pragma GCC visibility pop

#ifdef __cplusplus
}
#endif

#endif
