/*
 * Phrase search over a trie_t: dictionary phrases in raw UTF-8 text or in a
 * token stream, and the longest key that is a prefix or a suffix of a word.
 *
 * Ownership: trie_search and trie_search_tokens return a new phrase_array the
 * caller frees with phrase_array_destroy; the *_with_phrases / *_from_index
 * variants append to *phrases, creating it when it is NULL (the caller then owns
 * it, also when the call fails). cstring_array_get_phrase returns storage that
 * belongs to its char_array.
 * Sentinels: NULL when nothing was found or the search failed; false for bad
 * arguments or invalid UTF-8 in the text; the prefix and suffix searches give
 * {0, 0, 0} when nothing was found.
 * Threads: the searches only read the trie; many may run at once on a trie
 * that nobody modifies.
 */
#ifndef NORVANE_TRIE_SEARCH_H
#define NORVANE_TRIE_SEARCH_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include "collections.h"
#include "string_utils.h"
#include "tokens.h"
#include "trie.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The library hides everything but what its public headers declare. */
#pragma GCC visibility push(default)

/* start and len: bytes in text, or token index and token count. */
typedef struct phrase {
    uint32_t start;
    uint32_t len;
    uint32_t data;
} phrase_t;

NORVANE_ARRAY_DEFINE(phrase_array, phrase_t)

typedef enum {
    SEARCH_STATE_BEGIN = 0,
    SEARCH_STATE_NO_MATCH = 1,
    SEARCH_STATE_PARTIAL_MATCH = 2,
    SEARCH_STATE_MATCH = 3
} trie_search_state_t;

/* ---- Text search -------------------------------------------------------- */

phrase_array *trie_search(trie_t *self, const char *text);
bool trie_search_with_phrases(trie_t *self, const char *str, phrase_array **phrases);
bool trie_search_from_index(trie_t *self, const char *text, uint32_t start_node_id,
                            phrase_array **phrases);

/* ---- Token search ------------------------------------------------------- */

phrase_array *trie_search_tokens(trie_t *self, const char *str, token_array *tokens);
bool trie_search_tokens_with_phrases(trie_t *self, const char *str, token_array *tokens,
                                     phrase_array **phrases);
bool trie_search_tokens_from_index(trie_t *self, const char *str, token_array *tokens,
                                   uint32_t start_node_id, phrase_array **phrases);
/* Index of the last token covered by the rest of node's tail from byte
 * tail_index, or -1. */
int trie_node_search_tail_tokens(trie_t *self, trie_node_t node, const char *str,
                                 token_array *tokens, size_t tail_index, int token_index);

/* Appends, per token, the index of the phrase covering it or -1. */
bool token_phrase_memberships(phrase_array *phrases, int64_array *phrase_memberships, size_t len);
/* The phrase's strings joined by " "; valid until phrase_tokens changes. */
char *cstring_array_get_phrase(cstring_array *str, char_array *phrase_tokens, phrase_t phrase);

/* ---- Prefix and suffix search (byte offsets into word) ------------------ */

phrase_t trie_search_prefixes_from_index(trie_t *self, const char *word, size_t len,
                                         uint32_t start_node_id);
phrase_t trie_search_prefixes_from_index_get_prefix_char(trie_t *self, const char *word, size_t len,
                                                         uint32_t start_node_id);
phrase_t trie_search_prefixes(trie_t *self, const char *word, size_t len);
phrase_t trie_search_suffixes_from_index(trie_t *self, const char *word, size_t len,
                                         uint32_t start_node_id);
phrase_t trie_search_suffixes_from_index_get_suffix_char(trie_t *self, const char *word, size_t len,
                                                         uint32_t start_node_id);
phrase_t trie_search_suffixes(trie_t *self, const char *word, size_t len);

#pragma GCC visibility pop

#ifdef __cplusplus
}
#endif

#endif
