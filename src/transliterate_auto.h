/*
 * Several transliterators in one call (transliterate_names), and automatic
 * transliteration to Latin: each script run of a text is rewritten
 * by the transliterator the table's script-language index lists for that
 * script (and a language), else by the script's own X-Latin transliterator;
 * a run of a script with neither (script-neutral runs: digits, punctuation)
 * is kept; the shipped index sends Latin runs through latin-ascii. The same
 * choice the norvane command makes for "transliterate --auto".
 *
 * Ownership: a plan is the caller's (transliteration_auto_plan_destroy, NULL
 * accepted); results are new strings the caller frees with free().
 * Sentinels: NULL for failure (no table, unknown language, a run the engine
 * refused, allocation failure).
 * Threads: make a plan while the transliteration table is installed and not
 * changing; a plan holds transliterator names only, and any number of threads
 * may use one plan at once. After the table is replaced, make new plans.
 */
#ifndef NORVANE_TRANSLITERATE_AUTO_H
#define NORVANE_TRANSLITERATE_AUTO_H

#include <stdbool.h>
#include <stddef.h>

#include "unicode_script_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The library hides everything but what its public headers declare. */
#pragma GCC visibility push(default)

typedef struct transliteration_auto_plan transliteration_auto_plan_t;

/* A language code (at most 3 bytes) that some script lists or that the
 * table's script-language index names. */
bool transliteration_auto_language_known(const char *lang);

/* lang NULL or "": no language preference. NULL when no table is installed or
 * the language is unknown. */
transliteration_auto_plan_t *transliteration_auto_plan_new(const char *lang);
void transliteration_auto_plan_destroy(transliteration_auto_plan_t *plan);
/* The transliterator used for a script, or NULL when its runs are kept. */
const char *transliteration_auto_plan_transliterator(const transliteration_auto_plan_t *plan,
                                                     script_t script);

/* str is read up to len bytes. Bytes that are not valid UTF-8 are kept. */
char *transliterate_auto(const transliteration_auto_plan_t *plan, const char *str, size_t len);
/* text rewritten by each transliterator of names in turn; names are separated
 * by ';' ("greek-latin;latin-ascii") and matched in any case. NULL for an
 * unknown name, an empty name or a step that fails. */
char *transliterate_names(const char *names, const char *text, size_t len);

/* transliterate_auto, then latin-ascii over the whole result. By default, here
 * and for the Latin runs of transliterate_auto, only the words that are not
 * ASCII go through latin-ascii, each remembered per thread, and the result of
 * every other script run is remembered per thread too (the same results,
 * faster over text that repeats), and a text of one script (with Common
 * characters) whose every character was checked, on first use, to have a
 * result of its own is written from a per-script table of the whole
 * pipeline's results; set_shortcut(plan, false) makes every run
 * one engine call and every latin-ascii pass one whole-text call. Set it
 * before the plan is shared by threads. */
char *transliterate_auto_ascii(const transliteration_auto_plan_t *plan, const char *str,
                               size_t len);
void transliteration_auto_plan_set_shortcut(transliteration_auto_plan_t *plan, bool on);
/* Whether both calls give back any ASCII text without NUL as it is: true when
 * the shortcut is on, the plan gives the runs of ASCII characters to
 * latin-ascii or keeps them, and the table's latin-ascii was checked (from
 * its rules) to leave every ASCII character alone whatever its neighbours.
 * Callers may then skip the call for such texts. The shortcut's word-by-word
 * passes are taken only when that check holds and latin-ascii cannot see
 * across a space or a tab. */
bool transliteration_auto_plan_keeps_ascii(const transliteration_auto_plan_t *plan);

#pragma GCC visibility pop

#ifdef __cplusplus
}
#endif

#endif
