/* The failure count, check and string copy of the C caller tests. */
#ifndef NORVANE_TESTS_C_CHECK_H
#define NORVANE_TESTS_C_CHECK_H

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static int failures = 0;

static void check(int ok, const char *what) {
    if (!ok) {
        fprintf(stderr, "FAILED: %s\n", what);
        failures++;
    }
}

/* A heap copy, for the records that take their name over. */
static inline char *copy_string(const char *s) {
    char *c = malloc(strlen(s) + 1);
    if (c != NULL) strcpy(c, s);
    return c;
}

#endif
