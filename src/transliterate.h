/*
 * Transliteration: one process-wide rule table of named transliterators and
 * the engine that rewrites text with them.
 *
 * Ownership: the installed table (get_transliteration_table) owns its trie,
 * transliterators, steps, replacements and string lists from set-up
 * (transliteration_module_setup / _init / transliteration_table_load) until
 * transliteration_module_teardown. Registering a record hands it to the table.
 * A table made by transliteration_table_new / _init while none is installed
 * belongs to the caller: free it with transliteration_table_free (which takes
 * only tables made by this module). Replacement records read from a file are
 * kept in blocks the table owns: never free them one by one.
 * transliterate and transliterator_replace_strings return new strings that the
 * caller frees with free().
 * Sentinels: NULL or false on failure; {0, 0} for an unknown script-language
 * pair; trie positions with node_id 0 mean "nowhere".
 * Threads: set-up, init, load and teardown must not overlap any other call of
 * the module. Once installed the table is only read, so transliterate may run
 * from any number of threads at once.
 */
#ifndef NORVANE_TRANSLITERATE_H
#define NORVANE_TRANSLITERATE_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <sys/types.h>

#include "collections.h"
#include "string_utils.h"
#include "trie.h"
#include "unicode_scripts.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The library hides everything but what its public headers declare. */
#pragma GCC visibility push(default)

/* Used when set-up gets NULL and NORVANE_DATA_DIR is unset; the build sets it
 * from the install prefix. */
#ifndef DEFAULT_TRANSLITERATION_PATH
#define DEFAULT_TRANSLITERATION_PATH "/usr/local/share/norvane/transliteration/transliteration.dat"
#endif
#define TRANSLITERATION_TABLE_SIGNATURE 0xAAAAAAAAu
/* Begins the set list after the trie; a table without sets ends at the trie. */
#define TRANSLITERATION_CHAR_SETS_SIGNATURE 0xAAAA5E75u

/* Bytes that structure a rule key in the trie (each a one-byte string). */
#define KEY_PART_SEPARATOR "|"
#define KEY_BEFORE_CONTEXT "\x86"
#define KEY_AFTER_CONTEXT "\x87"
/* Ends a before-context that reaches back to the start of the text. */
#define KEY_TEXT_START "\x88"
/* Ends an after-context that reaches the end of the text. */
#define KEY_TEXT_END "\x89"
/* One character of a set of the table's set list (transliteration_table_add_char_set):
 * followed by the set's index in two bytes, 0x80 | (index >> 6) and 0x80 | (index & 63).
 * Only in contexts. */
#define KEY_CHAR_SET "\x8a"
#define KEY_CHAR_SET_LIMIT 4096u
#define KEY_REPEAT_MARK "\x05"
#define KEY_SET_OPEN "\x0f"
#define KEY_SET_CLOSE "\x0e"
#define KEY_EMPTY_MARK "\x04"

/* U+001D in a replacement or revisit text, followed by a decimal group number. */
#define GROUP_REFERENCE_MARK 0x1D

typedef enum {
    STEP_RULESET = 0,
    STEP_TRANSFORM = 1,
    STEP_UNICODE_NORMALIZATION = 2,
    /* Inserts spaces at dictionary word boundaries; the name is the rule-set
     * namespace under the transliterator whose keys are the words. */
    STEP_WORD_BREAK = 3
} step_type_t;

typedef struct transliteration_step {
    step_type_t type;
    char *name; /* owned */
} transliteration_step_t;

NORVANE_ARRAY_DEFINE(step_array, transliteration_step_t *)

typedef struct group_capture {
    size_t start; /* first captured character, counted from 0 in the matched text */
    size_t len;   /* number of characters */
} group_capture_t;

NORVANE_ARRAY_DEFINE(group_capture_array, group_capture_t)

typedef struct transliteration_replacement {
    uint32_t string_index;  /* into replacement_strings */
    uint32_t revisit_index; /* into revisit_strings; 0 = no revisit text */
    size_t num_groups;
    group_capture_array *groups; /* owned; NULL when the rule captures nothing */
} transliteration_replacement_t;

NORVANE_ARRAY_DEFINE(transliteration_replacement_array, transliteration_replacement_t *)

typedef struct transliterator {
    char *name; /* lower case, owned; also the name map's key */
    uint8_t internal;
    uint32_t steps_index;
    size_t steps_length;
} transliterator_t;

typedef struct transliterator_index {
    size_t transliterator_index;
    size_t num_transliterators;
} transliterator_index_t;

/* Opaque maps: name -> transliterator_t *, script_language_t -> transliterator_index_t. */
typedef struct kh_str_transliterator_s kh_str_transliterator_t;
typedef struct kh_script_language_index_s kh_script_language_index_t;

typedef struct transliteration_table {
    kh_str_transliterator_t *transliterators;
    kh_script_language_index_t *script_languages;
    cstring_array *transliterator_names;
    step_array *steps;
    trie_t *trie;
    transliteration_replacement_array *replacements;
    cstring_array *replacement_strings;
    cstring_array *revisit_strings;
} transliteration_table_t;

/* Table and records */
transliteration_table_t *get_transliteration_table(void);
transliteration_table_t *transliteration_table_init(void);
transliteration_table_t *transliteration_table_new(void);
/* Destroys the installed table; afterwards none is installed. */
void transliteration_table_destroy(void);
/* Destroys any table, installed or not (clearing the module's table if it was
 * the installed one). NULL is ignored. */
void transliteration_table_free(transliteration_table_t *table);

transliterator_t *transliterator_new(char *name, uint8_t internal, uint32_t steps_index,
                                     size_t steps_length);
void transliterator_destroy(transliterator_t *self);
transliteration_step_t *transliteration_step_new(char *name, step_type_t type);
void transliteration_step_destroy(transliteration_step_t *self);
transliteration_replacement_t *transliteration_replacement_new(uint32_t string_index,
                                                               uint32_t revisit_index,
                                                               group_capture_array *groups);
void transliteration_replacement_destroy(transliteration_replacement_t *self);

/* Adds a set of code points to the installed table's set list: num_ranges
 * pairs {first, last} (ranges[2k], ranges[2k + 1]), ascending, not touching or
 * overlapping, at most 0x10FFFF. An equal set already in the list is reused.
 * Its index goes to *index (what KEY_CHAR_SET elements name). False when no
 * table is installed, the ranges are not as described, or the list is full. */
bool transliteration_table_add_char_set(const uint32_t *ranges, size_t num_ranges, uint32_t *index);
/* Number of sets in the installed table's set list (0 without a table). */
size_t transliteration_table_num_char_sets(void);

/* Registry (on the installed table). Registering a transliterator maps its
 * name only: whoever builds a table fills transliterator_names. A second record
 * under a taken name replaces (and destroys) the first. */
bool transliteration_table_add_transliterator(transliterator_t *trans);
bool transliteration_table_add_script_language(script_language_t script_language,
                                               transliterator_index_t index);
transliterator_t *get_transliterator(char *name);
transliterator_index_t get_transliterator_index_for_script_language(script_t script,
                                                                    char *language);
/* Replaces, pass after pass, every phrase trie_search finds; returns input
 * itself when the first pass finds nothing. */
char *transliterator_replace_strings(trie_t *trie, cstring_array *replacements, char *input);

/* Module life cycle */
bool transliteration_module_init(void);
void transliteration_module_teardown(void);
bool transliteration_module_setup(char *filename);

/* File format (signature 0xAAAAAAAA, big-endian) */
transliterator_t *transliterator_read(FILE *f);
bool transliterator_write(transliterator_t *trans, FILE *f);
transliteration_step_t *transliteration_step_read(FILE *f);
bool transliteration_step_write(transliteration_step_t *step, FILE *f);
bool group_capture_read(FILE *f, group_capture_t *group);
bool group_capture_write(group_capture_t group, FILE *f);
transliteration_replacement_t *transliteration_replacement_read(FILE *f);
bool transliteration_replacement_write(transliteration_replacement_t *replacement, FILE *f);
/* Reads a whole table into the module; every index and offset is checked
 * against what it points into, and a file that fails a check is refused
 * (false, no table installed). */
bool transliteration_table_read(FILE *f);
bool transliteration_table_write(FILE *f);
bool transliteration_table_load(char *filename);
bool transliteration_table_save(char *filename);

/* The engine: a new string, or NULL (unknown transliterator, invalid UTF-8,
 * a transform chain that loops, no table). str is read up to len bytes or its
 * first NUL. */
char *transliterate(char *trans_name, char *str, size_t len);

/* Rule matching primitives: internal to the engine, declared for its tests. */
typedef enum {
    TRANS_STATE_BEGIN = 0,
    TRANS_STATE_PARTIAL_MATCH = 1,
    TRANS_STATE_MATCH = 2
} transliteration_state_type_t;

typedef struct transliteration_state {
    trie_prefix_result_t result;
    transliteration_state_type_t state;
    ssize_t phrase_start;
    size_t phrase_len;
    size_t char_len;
    bool advance_index : 1;
    bool advance_state : 1;
    bool in_set : 1;
    bool empty_transition : 1;
    bool repeat : 1;
} transliteration_state_t;

typedef enum {
    NO_CHAR_RESULT = 0,
    SINGLE_CHAR_ONLY = 1,
    SINGLE_CHAR_REPEAT = 2,
    OPEN_CHAR_SET = 3,
    CLOSED_CHAR_SET = 4,
    CHAR_SET_REPEAT = 5,
    SINGLE_EMPTY_TRANSITION = 6,
    CHAR_SET_EMPTY_TRANSITION = 7
} char_set_type;

typedef struct char_set_result {
    trie_prefix_result_t result;
    char_set_type type;
} char_set_result_t;

char_set_result_t next_prefix_or_set(trie_t *trie, char *str, size_t len,
                                     trie_prefix_result_t last_result, bool in_set,
                                     bool check_set_only);
transliteration_state_t state_from_char_result(char_set_result_t char_result, size_t index,
                                               size_t len, transliteration_state_t prev_state,
                                               bool is_context);
transliteration_state_t state_transition(trie_t *trie, char *str, size_t index, size_t len,
                                         transliteration_state_t prev_state);
transliteration_state_t state_transition_context(trie_t *trie, char *str, size_t index,
                                                 size_t len,
                                                 transliteration_state_t prev_state);
void set_match_if_any(trie_t *trie, transliteration_state_t state,
                      transliteration_state_t *match_state);
transliteration_replacement_t *get_replacement(trie_t *trie, trie_prefix_result_t result);
trie_prefix_result_t context_match(trie_t *trie, char *str,
                                   transliteration_state_t original_state);
transliteration_state_t check_pre_context(trie_t *trie, char *str,
                                          transliteration_state_t original_state);
transliteration_state_t check_post_context(trie_t *trie, char *str,
                                           transliteration_state_t original_state);

#pragma GCC visibility pop

#ifdef __cplusplus
}
#endif

#endif
