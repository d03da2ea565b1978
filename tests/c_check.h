/* The failure count and check of the C caller tests. */
#ifndef NORVANE_TESTS_C_CHECK_H
#define NORVANE_TESTS_C_CHECK_H

#include <stdio.h>

static int failures = 0;

static void check(int ok, const char *what) {
    if (!ok) {
        fprintf(stderr, "FAILED: %s\n", what);
        failures++;
    }
}

#endif
