/* The trie headers compile and link as plain C. */
#include <stdio.h>
#include <string.h>

#include "tokens.h"
#include "trie.h"
#include "trie_search.h"

/* Checks single insertion, phrase search over text and over tokens, and building from a key array,
   counting failures for the exit code. */
int main(void) {
    int failures = 0;
    trie_t *t = trie_new();
    uint32_t v = 0;
    if (t == NULL || !trie_add(t, "st", 1) || !trie_get_data(t, "st", &v) || v != 1) failures++;
    phrase_array *phrases = trie_search(t, "main st");
    /* The phrase start is an offset into the text: "st" follows the five characters of "main ". */
    if (phrases == NULL || phrases->n != 1 || phrases->a[0].start != 5) failures++;
    phrase_array_destroy(phrases);
    token_array *tokens = token_array_new();
    /* The token covers offset 0, length 2, which is all of "st". */
    token_t tok = {0, 2, NORVANE_TOKEN_TYPE_WORD};
    token_array_push(tokens, tok);
    phrases = trie_search_tokens(t, "st", tokens);
    if (phrases == NULL || phrases->n != 1) failures++;
    phrase_array_destroy(phrases);
    token_array_destroy(tokens);
    trie_destroy(t);

    const char *keys[] = {"st", "main", "street"};
    uint32_t values[] = {1, 2, 3};
    trie_build_error_t error;
    t = trie_new_from_keys(keys, NULL, values, 3, &error);
    if (t == NULL || error.status != TRIE_BUILD_OK || !trie_get_data(t, "street", &v) || v != 3) failures++;
    /* v still holds 3 from "street", so reading 2 shows that the lookup works after compaction. */
    if (!trie_compact(t) || !trie_get_data(t, "main", &v) || v != 2) failures++;
    trie_destroy(t);
    /* "main" sorts before "st", so index 1 is the first key out of order. */
    if (trie_new_from_sorted(keys, NULL, values, 3, &error) != NULL || error.status != TRIE_BUILD_UNSORTED ||
        error.index != 1)
        failures++;
    if (failures) fprintf(stderr, "c_trie: %d failures\n", failures);
    return failures != 0;
}
