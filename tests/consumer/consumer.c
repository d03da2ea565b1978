/* A C program built against the installed package through pkg-config.
 *   consumer_c TRANSLITERATION_DAT NUMEX_DAT   the engines on those files
 *   consumer_c --default                       the engines on the default files
 *   consumer_c                                 strings and trie only */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <norvane/numex.h>
#include <norvane/string_utils.h>
#include <norvane/transliterate.h>
#include <norvane/trie.h>

/* The README's example, against the installed data files (NULL: the defaults). */
static int engines(char *translit_path, char *numex_path) {
    /* The second setup runs only if the first succeeded, and any failure returns before an engine
       is used. */
    if (!transliteration_module_setup(translit_path) || !numex_module_setup(numex_path)) {
        fprintf(stderr, "cannot set up the modules from the installed data\n");
        return 1;
    }
    int failures = 0;
    char street[] = "Straße";
    char *ascii = transliterate("latin-ascii", street, strlen(street));
    /* Cardinals become plain digits and ordinals keep a suffix: "thirty" gives 30, "twenty-sixth"
       gives 26th, and "west" passes through. */
    char *digits = replace_numeric_expressions("thirty west twenty-sixth street", "en");
    if (ascii == NULL || strcmp(ascii, "Strasse") != 0) {
        /* A NULL result is printed as "(null)" because passing NULL to %s is undefined. */
        fprintf(stderr, "transliterate gave \"%s\"\n", ascii ? ascii : "(null)");
        failures++;
    }
    if (digits == NULL || strcmp(digits, "30 west 26th street") != 0) {
        fprintf(stderr, "replace_numeric_expressions gave \"%s\"\n", digits ? digits : "(null)");
        failures++;
    }
    /* Either pointer may be NULL after a failed call, which free accepts. */
    free(ascii);
    free(digits);
    numex_module_teardown();
    transliteration_module_teardown();
    return failures;
}

/* Picks the mode by argument count, then runs the string and trie checks in every accepted mode.
   Failures add up instead of stopping the run; the exit code is 0 for none, 1 for some and 2 for
   wrong usage. */
int main(int argc, char **argv) {
    int failures = 0;
    if (argc == 3) {
        failures += engines(argv[1], argv[2]);
    } else if (argc == 2 && strcmp(argv[1], "--default") == 0) {
        failures += engines(NULL, NULL);
    } else if (argc != 1) {
        fprintf(stderr, "usage: consumer_c [TRANSLITERATION_DAT NUMEX_DAT | --default]\n");
        return 2;
    }
    char_array *text = char_array_new();
    char_array_cat(text, "Bürgermeister");
    /* Appends to what the array already holds, so the pieces join as "Bürgermeister" and
       "-Smidt-Straße 12". */
    char_array_cat_printf(text, "-%s %d", "Smidt-Straße", 12);
    char *s = char_array_to_string(text);
    if (strcmp(s, "Bürgermeister-Smidt-Straße 12") != 0) {
        fprintf(stderr, "char_array gave \"%s\"\n", s);
        failures++;
    }
    /* Returns a separate string, so s and lower are each freed. The "ß" is already lower case and
       must stay, not turn into "ss". */
    char *lower = utf8_lower(s);
    if (lower == NULL || strcmp(lower, "bürgermeister-smidt-straße 12") != 0) {
        fprintf(stderr, "utf8_lower gave \"%s\"\n", lower ? lower : "(null)");
        failures++;
    }
    free(lower);
    free(s);
    trie_t *trie = trie_new();
    uint32_t value = 0;
    /* The || chain keeps the order: the key is added only to a trie that exists, and value is
       compared only after a successful lookup. */
    if (trie == NULL || !trie_add(trie, "straße", 7) || !trie_get_data(trie, "straße", &value) ||
        value != 7) {
        fprintf(stderr, "trie lookup failed\n");
        failures++;
    }
    trie_destroy(trie);
    if (failures == 0) printf("c consumer ok\n");
    return failures == 0 ? 0 : 1;
}
