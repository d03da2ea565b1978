/*
 * Numeric expressions: the process-wide numex table and its file format,
 * recognition of spelled-out numbers, digits with ordinal suffixes and Roman
 * numeral checks.
 *
 * Ownership: the installed table owns its trie, languages (with their names),
 * rules and ordinal indicators; numex_module_teardown frees all of it. A table
 * from numex_table_init/numex_table_new that was never installed is freed with
 * numex_table_free. numex_language_new and ordinal_indicator_new take over the
 * strings passed to them. A language refused by numex_table_add_language stays
 * the caller's (numex_language_destroy); one replaced under an existing code
 * is kept by the table and freed at teardown, so pointers handed out earlier
 * stay valid until then. convert_numeric_expressions returns an array the
 * caller frees with numex_result_array_destroy; replace_numeric_expressions a
 * string the caller frees with free().
 * Sentinels: NULL for "nothing recognised" or failure, 0 for "no suffix", false
 * for failure. Operations that need the table log an error when none is set up.
 * Threads: setup, init, loading, adding languages and teardown must not overlap
 * any other call; once set up, any number of threads may recognise and replace.
 */
#ifndef NORVANE_NUMEX_H
#define NORVANE_NUMEX_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include "collections.h"
#include "tokens.h"
#include "trie.h"
#include "trie_search.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The library hides everything but what its public headers declare. */
#pragma GCC visibility push(default)

/* Used when set-up gets NULL and NORVANE_DATA_DIR is unset; the build sets it
 * from the install prefix. */
#ifndef DEFAULT_NUMEX_PATH
#define DEFAULT_NUMEX_PATH "/usr/local/share/norvane/numex/numex.dat"
#endif
#define NUMEX_TABLE_SIGNATURE 0xBBBBBBBB
#define LATIN_LANGUAGE_CODE "la"

typedef enum {
    GENDER_MASCULINE = 0,
    GENDER_FEMININE = 1,
    GENDER_NEUTER = 2,
    GENDER_NONE = 3,
    NUM_GENDERS = 4
} gender_t;

typedef enum {
    CATEGORY_PLURAL = 0,
    CATEGORY_DEFAULT = 1,
    NUM_CATEGORIES = 2
} grammatical_category_t;

typedef enum {
    NUMEX_LEFT_CONTEXT_NONE = 0,
    NUMEX_LEFT_CONTEXT_ADD = 1,
    NUMEX_LEFT_CONTEXT_MULTIPLY = 2,
    NUMEX_LEFT_CONTEXT_CONCAT_ONLY_IF_NUMBER = 3
} numex_left_context;

typedef enum {
    NUMEX_RIGHT_CONTEXT_NONE = 0,
    NUMEX_RIGHT_CONTEXT_ADD = 1
} numex_right_context;

typedef enum {
    NUMEX_CARDINAL_RULE = 0,
    NUMEX_ORDINAL_RULE = 1,
    NUMEX_ORDINAL_INDICATOR_RULE = 2,
    NUMEX_DECIMAL_RULE = 3,
    NUMEX_NEGATION_RULE = 4,
    NUMEX_STOPWORD = 5,
    NUMEX_NULL = 6
} numex_rule_type;

typedef struct numex_rule {
    numex_left_context left_context_type;
    numex_right_context right_context_type;
    numex_rule_type rule_type;
    gender_t gender;
    grammatical_category_t category;
    uint32_t radix;
    int64_t value;
} numex_rule_t;

/* Rule 0 and rule 1 of every table made by numex_table_new. */
#define NUMEX_NULL_RULE_INDEX 0
#define NUMEX_STOPWORD_INDEX 1

NORVANE_ARRAY_DEFINE(numex_rule_array, numex_rule_t)

typedef struct numex_language {
    char *name;
    bool whole_tokens_only;
    size_t rules_index;
    size_t num_rules;
    size_t ordinals_index;
    size_t num_ordinals;
} numex_language_t;

typedef struct ordinal_indicator {
    char *key;
    gender_t gender;
    grammatical_category_t category;
    char *suffix;
} ordinal_indicator_t;

NORVANE_ARRAY_DEFINE(ordinal_indicator_array, ordinal_indicator_t *)

/* String-keyed map from language code to numex_language_t *; opaque. */
typedef struct kh_str_numex_language_s kh_str_numex_language_t;

typedef struct numex_table_s {
    kh_str_numex_language_t *languages;
    trie_t *trie;
    numex_rule_array *rules;
    ordinal_indicator_array *ordinal_indicators;
} numex_table_t;

typedef struct numex_result {
    int64_t value;
    gender_t gender;
    grammatical_category_t category;
    bool is_ordinal;
    size_t start;
    size_t len;
} numex_result_t;

NORVANE_ARRAY_DEFINE(numex_result_array, numex_result_t)

typedef enum {
    NUMEX_SEARCH_STATE_BEGIN = 0,
    NUMEX_SEARCH_STATE_SKIP_TOKEN = 1,
    NUMEX_SEARCH_STATE_PARTIAL_MATCH = 2,
    NUMEX_SEARCH_STATE_MATCH = 3
} numex_search_state_type;

typedef struct numex_search_state {
    uint32_t node_id;
    numex_search_state_type state;
} numex_search_state_t;

/* Table and records */
numex_table_t *get_numex_table(void);
numex_table_t *numex_table_init(void);
numex_table_t *numex_table_new(void);
/* Destroys the installed table, if any; the module is then not set up. */
void numex_table_destroy(void);
/* Frees any table (NULL is ignored); clears the global when it is the installed one. */
void numex_table_free(numex_table_t *table);

numex_language_t *numex_language_new(char *name, bool whole_tokens_only, size_t rules_index,
                                     size_t num_rules, size_t ordinals_index, size_t num_ordinals);
void numex_language_destroy(numex_language_t *language);
bool numex_table_add_language(numex_language_t *language);
numex_language_t *get_numex_language(char *name);

ordinal_indicator_t *ordinal_indicator_new(char *key, gender_t gender,
                                           grammatical_category_t category, char *suffix);
void ordinal_indicator_destroy(ordinal_indicator_t *self);

/* Files and module */
bool numex_table_read(FILE *f);
bool numex_table_write(FILE *f);
bool numex_table_load(char *filename);
bool numex_table_save(char *filename);

bool numex_module_init(void);
bool numex_module_setup(char *filename);
void numex_module_teardown(void);

/* Recognition */
numex_result_array *convert_numeric_expressions(char *str, char *lang);

/* Digits, ordinal suffixes, Roman numerals */
char *replace_numeric_expressions(char *str, char *lang);
size_t ordinal_suffix_len(char *str, size_t len, char *lang);
size_t valid_ordinal_suffix_len(char *str, token_t token, token_t prev_token, char *lang);
bool add_ordinal_suffix_lengths(uint32_array *suffixes, char *str, token_array *tokens_array,
                                char *lang);
size_t possible_ordinal_digit_len(char *str, size_t len);

bool is_roman_numeral_char(char c);
bool is_likely_single_roman_numeral_char(char c);
bool is_valid_roman_numeral(char *str, size_t len);
bool is_likely_roman_numeral_len(char *str, size_t len);
bool is_likely_roman_numeral(char *str);

#pragma GCC visibility pop

#ifdef __cplusplus
}
#endif

#endif
