/*
 * Several transliterators in one call, and every script run of a text to
 * Latin (optionally then to ASCII) in one call: the C face of the C++ layer's
 * transliterate_chain and auto_transliterator.
 *
 * Ownership: results are new strings the caller frees with free();
 * auto_transliterator_new returns a record freed with
 * auto_transliterator_destroy (NULL accepted).
 * Sentinels: NULL on failure (an unknown name, text that is not valid UTF-8,
 * no table set up, no memory).
 * Threads: create and destroy a record while the transliteration table is set
 * up and no set-up or teardown runs; in between, one record may be used from
 * any number of threads at once.
 */
#ifndef NORVANE_TRANSLITERATE_AUTO_H
#define NORVANE_TRANSLITERATE_AUTO_H

#include <stdbool.h>
#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* text rewritten by each transliterator of names in turn; names are separated
 * by ';' ("greek-latin;latin-ascii") and matched in any case. */
char *transliterate_names(const char *names, const char *text, size_t len);

typedef struct auto_transliterator_s auto_transliterator_t;

/* The choice of a transliterator per script, for language lang (NULL: none;
 * any case), with ascii: the result then goes through latin-ascii. NULL when
 * no table is set up, or ascii is asked for and the table has no latin-ascii. */
auto_transliterator_t *auto_transliterator_new(const char *lang, bool ascii);
char *auto_transliterator_run(const auto_transliterator_t *self, const char *text, size_t len);
void auto_transliterator_destroy(auto_transliterator_t *self);

#ifdef __cplusplus
}
#endif

#endif
