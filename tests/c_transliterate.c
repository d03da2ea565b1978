/* The transliteration API from C: build a two-rule table through the registry
 * and the trie (one rule with a set element before it), run it, write it and
 * read it back. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "transliterate.h"

#include "c_check.h"

/* Fills the global table by hand, runs it on one string, then repeats the run on a table read back
   from a temporary file. A trie key joins transliterator name, step name and pattern with "|", and
   its value picks the replacement pushed at that position. Failed checks are counted and decide
   the exit code. */
int main(void) {
    transliteration_table_t *table;
    transliteration_step_t *step;
    transliterator_t *trans;
    char name[] = "c-test";
    char rules[] = "rules";
    char text[] = "at&amp;t";
    /* "t" after one character of [;0-9] */
    const uint32_t ranges[] = {'0', '9', ';', ';'};
    /* Starts at 99 so that a result of 0 shows the call wrote it. */
    uint32_t set = 99;
    char key[64];
    FILE *f;
    char *out;

    check(transliteration_module_init(), "init");
    table = get_transliteration_table();
    cstring_array_add_string(table->replacement_strings, "&");
    transliteration_replacement_array_push(table->replacements, transliteration_replacement_new(1, 0, NULL));
    check(trie_add(table->trie, "c-test|rules|&amp;", 0), "trie_add");
    check(transliteration_table_add_char_set(ranges, 2, &set) && set == 0, "add_char_set");
    check(transliteration_table_num_char_sets() == 1, "num_char_sets");
    /* The set number goes into the key as two bytes of six bits each: 0 gives 0x80 0x80, 70 would
       give 0x81 0x86. The high bit keeps a zero from ending the C string. */
    snprintf(key, sizeof key, "c-test|rules|t" KEY_BEFORE_CONTEXT KEY_CHAR_SET "%c%c", 0x80 | (int)(set >> 6),
             0x80 | (int)(set & 63));
    cstring_array_add_string(table->replacement_strings, "T");
    transliteration_replacement_array_push(table->replacements, transliteration_replacement_new(2, 0, NULL));
    check(trie_add(table->trie, key, 1), "trie_add set element");
    step = transliteration_step_new(rules, STEP_RULESET);
    step_array_push(table->steps, step);
    trans = transliterator_new(copy_string(name), 0, 0, 1);
    check(transliteration_table_add_transliterator(trans), "register");

    out = transliterate(name, text, strlen(text));
    /* The first "t" follows "a" and stays; the last follows the ";" of the source text, although
       that was replaced by "&", and becomes "T". */
    check(out != NULL && strcmp(out, "at&T") == 0, "transliterate");
    free(out);

    f = tmpfile();
    check(f != NULL, "tmpfile");
    if (f == NULL) return 1;
    check(transliteration_table_write(f), "write");
    /* Dropping the table first means the second run can rely only on what the file holds. */
    transliteration_module_teardown();
    check(get_transliteration_table() == NULL, "teardown");
    rewind(f);
    check(transliteration_table_read(f), "read");
    fclose(f);
    out = transliterate(name, text, strlen(text));
    check(out != NULL && strcmp(out, "at&T") == 0, "transliterate after load");
    check(transliteration_table_num_char_sets() == 1, "num_char_sets after load");
    free(out);
    transliteration_module_teardown();
    return failures == 0 ? 0 : 1;
}
