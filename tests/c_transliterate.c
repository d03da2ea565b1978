/* The transliteration API from C: build a one-rule table through the registry
 * and the trie, run it, write it and read it back. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "transliterate.h"

#include "c_check.h"

int main(void) {
    transliteration_table_t *table;
    transliteration_step_t *step;
    transliterator_t *trans;
    char name[] = "c-test";
    char rules[] = "rules";
    char text[] = "at&amp;t";
    FILE *f;
    char *out;

    check(transliteration_module_init(), "init");
    table = get_transliteration_table();
    cstring_array_add_string(table->replacement_strings, "&");
    transliteration_replacement_array_push(table->replacements, transliteration_replacement_new(1, 0, NULL));
    check(trie_add(table->trie, "c-test|rules|&amp;", 0), "trie_add");
    step = transliteration_step_new(rules, STEP_RULESET);
    step_array_push(table->steps, step);
    trans = transliterator_new(copy_string(name), 0, 0, 1);
    check(transliteration_table_add_transliterator(trans), "register");

    out = transliterate(name, text, strlen(text));
    check(out != NULL && strcmp(out, "at&t") == 0, "transliterate");
    free(out);

    f = tmpfile();
    check(f != NULL, "tmpfile");
    if (f == NULL) return 1;
    check(transliteration_table_write(f), "write");
    transliteration_module_teardown();
    check(get_transliteration_table() == NULL, "teardown");
    rewind(f);
    check(transliteration_table_read(f), "read");
    fclose(f);
    out = transliterate(name, text, strlen(text));
    check(out != NULL && strcmp(out, "at&t") == 0, "transliterate after load");
    free(out);
    transliteration_module_teardown();
    return failures == 0 ? 0 : 1;
}
