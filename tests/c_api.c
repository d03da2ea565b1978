/* A plain C caller: every public header must compile as C11 and link. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "collections.h"
#include "file_utils.h"
#include "string_utils.h"

static int failures = 0;

/* Counts a failure and carries on, so one run can report several; the do/while makes the macro a
   single statement. */
#define CHECK(cond)                                                  \
    do {                                                             \
        if (!(cond)) {                                               \
            fprintf(stderr, "%s:%d: %s\n", __FILE__, __LINE__, #cond); \
            failures++;                                              \
        }                                                            \
    } while (0)

int main(void) {
    uint32_array *ids = uint32_array_new();
    uint32_array_push(ids, 7);
    CHECK(ids->n == 1 && ids->a[0] == 7);
    uint32_array_destroy(ids);

    char_array *text = char_array_new();
    char_array_cat(text, "Bürgermeister");
    char_array_cat_printf(text, " %d", 12);
    /* The formatted number was appended after the existing text, and strcmp also demands that the
       two UTF-8 bytes of ü survive. Only the returned string is freed here. */
    char *s = char_array_to_string(text);
    CHECK(strcmp(s, "Bürgermeister 12") == 0);
    free(s);

    size_t count = 0;
    cstring_array *parts = cstring_array_split("a,b", ",", 1, &count);
    /* The count is tested first, so part 1 is asked for only when there are two. */
    CHECK(count == 2 && strcmp(cstring_array_get_string(parts, 1), "b") == 0);
    cstring_array_destroy(parts);

    char *lower = utf8_lower("STRASSE");
    CHECK(strcmp(lower, "strasse") == 0);
    free(lower);

    /* The first argument counts the parts; the slash already ending "a/" must not be doubled. */
    char *joined = path_join(2, "a/", "b");
    CHECK(strcmp(joined, "a/b") == 0);
    free(joined);

    if (failures == 0) printf("c api: all checks passed\n");
    /* The exit status carries the result to the test runner. */
    return failures == 0 ? 0 : 1;
}
