/* A C program built against the installed package through pkg-config. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <norvane/string_utils.h>
#if __has_include(<norvane/trie.h>)
#include <norvane/trie.h>
#define HAVE_TRIE 1
#endif

int main(void) {
    int failures = 0;
    char_array *text = char_array_new();
    char_array_cat(text, "Bürgermeister");
    char_array_cat_printf(text, "-%s %d", "Smidt-Straße", 12);
    char *s = char_array_to_string(text);
    if (strcmp(s, "Bürgermeister-Smidt-Straße 12") != 0) {
        fprintf(stderr, "char_array gave \"%s\"\n", s);
        failures++;
    }
    char *lower = utf8_lower(s);
    if (lower == NULL || strcmp(lower, "bürgermeister-smidt-straße 12") != 0) {
        fprintf(stderr, "utf8_lower gave \"%s\"\n", lower ? lower : "(null)");
        failures++;
    }
    free(lower);
    free(s);
#ifdef HAVE_TRIE
    trie_t *trie = trie_new();
    uint32_t value = 0;
    if (trie == NULL || !trie_add(trie, "straße", 7) || !trie_get_data(trie, "straße", &value) ||
        value != 7) {
        fprintf(stderr, "trie lookup failed\n");
        failures++;
    }
    trie_destroy(trie);
#endif
    if (failures == 0) printf("c consumer ok\n");
    return failures == 0 ? 0 : 1;
}
