/* The feature and n-gram headers are usable from C. */
#include <stdio.h>
#include <string.h>

#include "norvane_features.h"
#include "ngrams.h"

/* Fills a feature list and a feature count map in turn, and gives each failed group of checks its
   own exit code. */
int main(void) {
    cstring_array *list = cstring_array_new();
    kh_str_double_t *counts = feature_counts_new();
    feature_counts_iterator_t it;
    char word[] = "hello";
    char *key;
    double value = 0;
    size_t visited = 0;
    if (list == NULL || counts == NULL) return 1;
    feature_array_add(list, 2, "a", "b");
    feature_array_add_printf(list, "n=%d", 3);
    if (strcmp(cstring_array_get_string(list, 1), "n=3") != 0) return 2;
    /* The list holds two strings by now, since the two parts "a" and "b" went in as one; "hello"
       adds hel, ell and llo, which makes 5. */
    if (!add_ngrams(list, 3, word, 5, true, true) || cstring_array_num_strings(list) != 5) return 3;
    if (!feature_counts_add(counts, "a|b", 1.5) || !feature_counts_add(counts, "a|b", 1.0)) return 4;
    feature_counts_iterator_init(&it, counts);
    while (feature_counts_iterator_next(&it, &key, &value)) visited++;
    /* Adding the same key twice sums under one entry: 1.5 + 1.0 = 2.5. */
    if (visited != 1 || value != 2.5) return 5;
    feature_counts_destroy(counts);
    cstring_array_destroy(list);
    puts("ok");
    return 0;
}
