/* A word-break step from C: a two-word list put into the trie by hand, run
 * through transliterate and through transliteration_word_break directly. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "transliterate.h"
#include "word_break.h"

#include "c_check.h"

/* Puts two words under the prefix "thai|words|", registers a transliterator with one word-break
   step, and expects a space between the words. The same text then goes straight to the word
   breaker, which is given the trie position of that prefix instead of the names. */
int main(void) {
    transliteration_table_t *table;
    transliterator_t *trans;
    trie_prefix_result_t words;
    char *name = malloc(6);
    char step_name[] = "words";
    /* "ta" + "klom" in Thai: two dictionary words, five characters. */
    const char text[] = "\xe0\xb8\x95\xe0\xb8\xb2\xe0\xb8\x81\xe0\xb8\xa5\xe0\xb8\xa1";
    const char broken[] = "\xe0\xb8\x95\xe0\xb8\xb2 \xe0\xb8\x81\xe0\xb8\xa5\xe0\xb8\xa1";
    char *out;

    if (name == NULL) return 1;
    strcpy(name, "thai");
    check(transliteration_module_init(), "init");
    table = get_transliteration_table();
    /* Both words are stored with value 0, so this one replacement serves them both. */
    transliteration_replacement_array_push(table->replacements, transliteration_replacement_new(0, 0, NULL));
    check(trie_add(table->trie, "thai|words|\xe0\xb8\x95\xe0\xb8\xb2", 0), "add first word");
    check(trie_add(table->trie, "thai|words|\xe0\xb8\x81\xe0\xb8\xa5\xe0\xb8\xa1", 0), "add second word");
    step_array_push(table->steps, transliteration_step_new(step_name, STEP_WORD_BREAK));
    /* The transliterator gets the malloc'ed name itself, not a copy; the test reads it again below
       and leaves it unfreed. */
    trans = transliterator_new(name, 0, 0, 1);
    check(transliteration_table_add_transliterator(trans), "register");

    out = transliterate(name, (char *)text, strlen(text));
    check(out != NULL && strcmp(out, broken) == 0, "transliterate");
    free(out);

    /* The prefix must match the transliterator and step names used above, with the closing "|", so
       that what follows it in the trie is just the words. */
    words = trie_get_prefix(table->trie, "thai|words|");
    out = transliteration_word_break(table->trie, words, text, strlen(text));
    check(out != NULL && strcmp(out, broken) == 0, "transliteration_word_break");
    free(out);
    check(transliteration_word_break(NULL, words, text, strlen(text)) == NULL, "NULL trie");

    transliteration_module_teardown();
    return failures == 0 ? 0 : 1;
}
