/*
 * Feature strings and feature counts (the features module).
 *
 * Not named features.h: that name is the C library's own <features.h>, which
 * every system header includes, and a header of that name on the include path
 * would replace it.
 *
 * A feature list is a cstring_array; each feature is one NUL-terminated entry.
 * Feature counts are a string-keyed map to double (kh_str_double_t, opaque).
 *
 * Ownership: feature_counts_new returns a map freed with feature_counts_destroy
 * (NULL accepted), which frees exactly the keys the map copied (the copying
 * operations strdup the key) and never a caller's key stored by a _no_copy
 * operation; such keys must outlive the map. Keys returned by lookups and the
 * iterator point at the stored key and stay valid until the map is destroyed.
 * Sentinels: the count operations return false on allocation failure (the map
 * is then unchanged) or for a NULL map or feature; lookups return false for a
 * missing key. Growth failures of a feature list are fatal, as for every
 * string builder.
 * Threads: none inside; a list or a map is used by one thread at a time.
 */
#ifndef NORVANE_FEATURES_H
#define NORVANE_FEATURES_H

#include <stdbool.h>
#include <stddef.h>

#include "string_utils.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The library hides everything but what its public headers declare. */
#pragma GCC visibility push(default)

/* String-keyed map from feature to count (compared by content). */
typedef struct kh_str_double_s kh_str_double_t;

/* Adds one entry: the count strings joined by "|" (a trailing "|" of each but
   the last is dropped). Nothing is added when count is 0. */
void feature_array_add(cstring_array *features, size_t count, ...);
/* Adds one entry formatted with printf conventions. */
void feature_array_add_printf(cstring_array *features, char *format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 2, 3)))
#endif
    ;

bool feature_counts_update_or_add(kh_str_double_t *features, char *feature, double count, bool copy,
                                  bool add);
bool feature_counts_add(kh_str_double_t *features, char *feature, double count);
bool feature_counts_add_no_copy(kh_str_double_t *features, char *feature, double count);
bool feature_counts_update(kh_str_double_t *features, char *feature, double count);
bool feature_counts_update_no_copy(kh_str_double_t *features, char *feature, double count);

kh_str_double_t *feature_counts_new(void);
void feature_counts_destroy(kh_str_double_t *features);
/* Either out-parameter may be NULL; key receives the stored key pointer. */
bool feature_counts_find(kh_str_double_t *features, char *feature, double *count, char **key);
size_t feature_counts_size(kh_str_double_t *features);

/* Visits every entry once, in unspecified order; adding entries while
   iterating invalidates the iterator. */
typedef struct feature_counts_iterator {
    kh_str_double_t *features;
    size_t position;
} feature_counts_iterator_t;

void feature_counts_iterator_init(feature_counts_iterator_t *iterator, kh_str_double_t *features);
/* false at the end; either out-parameter may be NULL. */
bool feature_counts_iterator_next(feature_counts_iterator_t *iterator, char **key, double *count);

#pragma GCC visibility pop

#ifdef __cplusplus
}
#endif

#endif
