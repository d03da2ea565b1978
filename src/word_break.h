/*
 * Dictionary word breaking for the transliteration engine's word-break steps
 * (STEP_WORD_BREAK): a space goes in at each word boundary that falls between
 * two letters or marks of a Thai run, the words coming from a word list stored
 * as trie keys under one namespace ("transliterator|step|word", data ignored).
 *
 * Runs are maximal stretches of Thai letters and marks (U+0E01-U+0E3A,
 * U+0E40-U+0E4E); text outside them is copied unchanged. Inside a run the
 * words are chosen by maximal matching with up to three words of lookahead;
 * stretches that start no dictionary word are joined to the word before them
 * or skipped up to a plausible word start; marks, PAIYANNOI and MAIYAMOK stay
 * with the word before them. A run's first letter also starts a word when
 * the run does not continue a word (after the start of the text, a space,
 * punctuation, an ideograph or kana), so marks opening it stand apart.
 *
 * Ownership: the result is a new NUL-terminated string the caller frees with
 * free(). Sentinels: NULL on invalid UTF-8 (logged), on a NULL trie or text,
 * or when memory runs out. The trie is only read: calls may run concurrently.
 */
#ifndef NORVANE_WORD_BREAK_H
#define NORVANE_WORD_BREAK_H

#include <stddef.h>

#include "trie.h"

#ifdef __cplusplus
extern "C" {
#endif

/* `words` is the trie position after the namespace's last "|" separator.
 * text is read up to len bytes or its first NUL. */
char *transliteration_word_break(trie_t *trie, trie_prefix_result_t words, const char *text,
                                 size_t len);

#ifdef __cplusplus
}
#endif

#endif
