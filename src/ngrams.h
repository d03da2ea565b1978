/*
 * Character n-grams: cuts a word into overlapping runs of n characters and
 * appends each run to a packed string list, with "_" on the side(s) where the
 * word continues when asked.
 *
 * Ownership: the n-grams are copied into the caller's list; nothing else is
 * allocated and nothing is kept.
 * Sentinels: false when no n-gram was added (n or len 0, a word of at most n
 * characters, or malformed UTF-8 / NUL before the first n-gram). Malformed
 * UTF-8 or a NUL ends the walk; n-grams added before it stay. List growth
 * failure is fatal, as for every string builder.
 * Threads: reentrant; the list is used by one thread at a time.
 */
#ifndef NORVANE_NGRAMS_H
#define NORVANE_NGRAMS_H

#include <stdbool.h>
#include <stddef.h>

#include "string_utils.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The library hides everything but what its public headers declare. */
#pragma GCC visibility push(default)

bool add_ngrams(cstring_array *grams, size_t n, char *str, size_t len, bool prefix, bool suffix);

#pragma GCC visibility pop

#ifdef __cplusplus
}
#endif

#endif
