/* Chains and the automatic choice from C, on a one-rule table. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "transliterate.h"
#include "transliterate_auto.h"

#include "c_check.h"

/* Builds a table whose single rule turns "&amp;" into "&", then runs it by a list of names and
   through a language plan. The table has no latin-ascii and nothing for English, so the plan
   checks cover what happens when transliterators are absent. */
int main(void) {
    transliteration_table_t *table;
    transliteration_auto_plan_t *plan;
    char *out;
    const char *text = "at&amp;amp;t";

    /* Has to come before the init, while there is still no table. */
    check(transliteration_auto_plan_new(NULL) == NULL, "no table: no plan");
    check(transliteration_module_init(), "init");
    table = get_transliteration_table();
    cstring_array_add_string(table->replacement_strings, "&");
    transliteration_replacement_array_push(table->replacements, transliteration_replacement_new(1, 0, NULL));
    check(trie_add(table->trie, "c-test|rules|&amp;", 0), "trie_add");
    step_array_push(table->steps, transliteration_step_new("rules", STEP_RULESET));
    check(transliteration_table_add_transliterator(transliterator_new(copy_string("c-test"), 0, 0, 1)), "register");

    out = transliterate_names("C-TEST; c-test", text, strlen(text));
    /* Names are split at ";" and match despite the capitals and the space. Each pass undoes one
       level: "at&amp;amp;t" becomes "at&amp;t", then "at&t". */
    check(out != NULL && strcmp(out, "at&t") == 0, "two passes");
    free(out);
    /* One unknown name fails the whole chain, even after a known one. */
    check(transliterate_names("c-test;none", text, strlen(text)) == NULL, "unknown name");

    plan = transliteration_auto_plan_new("en");
    check(plan != NULL, "new");
    check(transliteration_auto_plan_new("xx-unknown") == NULL, "unknown language");
    out = transliterate_auto(plan, "at 12", 5);
    check(out != NULL && strcmp(out, "at 12") == 0, "runs without a transliterator are kept");
    free(out);
    /* Unlike the plain call above, which returns the text unchanged, this one gives NULL when
       latin-ascii is absent. */
    check(transliterate_auto_ascii(plan, "at 12", 5) == NULL, "no latin-ascii in the table");
    check(!transliteration_auto_plan_keeps_ascii(plan), "no latin-ascii: ASCII is not known to come back");
    check(!transliteration_auto_plan_keeps_ascii(NULL), "no plan");
    transliteration_auto_plan_destroy(plan);
    transliteration_auto_plan_destroy(NULL);
    transliteration_module_teardown();
    return failures == 0 ? 0 : 1;
}
