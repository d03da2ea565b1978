/*
 * Dense row-major matrices of doubles and of uint32_t: element (i, j) is
 * values[i * n + j].
 *
 * Ownership: a matrix owns its values; _destroy frees values and record and
 * accepts NULL.
 * Sentinels: _new and _new_zeros return NULL on failure (also when m * n
 * overflows); _resize returns false for a NULL matrix or a failed growth, with
 * the matrix unchanged; double_matrix_copy returns false when shapes differ.
 * There is no capacity field: _resize reallocates only when m * n exceeds the
 * current m * n, and shrinking forgets the larger size.
 * Threads: none inside; one thread uses a matrix at a time.
 */
#ifndef NORVANE_MATRIX_H
#define NORVANE_MATRIX_H

#include <math.h>
#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Element count of an m x n matrix, or false when it does not fit in memory. */
static inline bool norvane_matrix_count(size_t m, size_t n, size_t elem, size_t *count) {
    /* Tests by division, since m * n itself could wrap: with a 64-bit size_t, m = 2^33 and n =
       2^32 fail because m exceeds SIZE_MAX / n = 2^32 - 1. The n != 0 test prevents a division by
       zero. */
    if (n != 0 && m > SIZE_MAX / n) return false;
    /* The product is now known not to wrap, so this guards the size in bytes: 2^61 doubles fit as
       a count, but times 8 they would wrap to 0. Callers may therefore multiply count by the
       element size unchecked. */
    if (m * n > SIZE_MAX / elem) return false;
    *count = m * n;
    /* count is stored only on success, so callers must test the result before using it. */
    return true;
}

/* Generates a matrix struct and its functions for one element type. _new leaves the elements
   uninitialised, while _new_zeros clears them. An empty matrix still gets room for one element, so
   a NULL from malloc always means failure. _resize sets m and n only once the memory is secured,
   which is what leaves a failed call without effect. A growing _resize may move values, so row
   pointers from _get_row must be fetched again afterwards. _get_row does not check i, and only
   _destroy and _resize accept a NULL matrix. */
#define NORVANE_MATRIX_DEFINE(name, type)                                              \
    typedef struct name {                                                              \
        size_t m;                                                                      \
        size_t n;                                                                      \
        type *values;                                                                  \
    } name##_t;                                                                        \
                                                                                       \
    static inline NORVANE_MATRIX_UNUSED name##_t *name##_new(size_t m, size_t n) {     \
        size_t count;                                                                  \
        if (!norvane_matrix_count(m, n, sizeof(type), &count)) return NULL;            \
        name##_t *matrix = (name##_t *)malloc(sizeof(name##_t));                       \
        if (matrix == NULL) return NULL;                                               \
        matrix->values = (type *)malloc((count > 0 ? count : 1) * sizeof(type));       \
        if (matrix->values == NULL) {                                                  \
            free(matrix);                                                              \
            return NULL;                                                               \
        }                                                                              \
        matrix->m = m;                                                                 \
        matrix->n = n;                                                                 \
        return matrix;                                                                 \
    }                                                                                  \
                                                                                       \
    static inline NORVANE_MATRIX_UNUSED void name##_zero(name##_t *matrix) {           \
        if (matrix->m * matrix->n > 0)                                                 \
            memset(matrix->values, 0, matrix->m * matrix->n * sizeof(type));           \
    }                                                                                  \
                                                                                       \
    static inline NORVANE_MATRIX_UNUSED name##_t *name##_new_zeros(size_t m, size_t n) { \
        name##_t *matrix = name##_new(m, n);                                           \
        if (matrix != NULL) name##_zero(matrix);                                       \
        return matrix;                                                                 \
    }                                                                                  \
                                                                                       \
    static inline NORVANE_MATRIX_UNUSED void name##_destroy(name##_t *matrix) {        \
        if (matrix == NULL) return;                                                    \
        free(matrix->values);                                                          \
        free(matrix);                                                                  \
    }                                                                                  \
                                                                                       \
    static inline NORVANE_MATRIX_UNUSED type *name##_get_row(name##_t *matrix, size_t i) { \
        return matrix->values + i * matrix->n;                                         \
    }                                                                                  \
                                                                                       \
    static inline NORVANE_MATRIX_UNUSED bool name##_resize(name##_t *matrix, size_t m, size_t n) { \
        if (matrix == NULL) return false;                                              \
        size_t count;                                                                  \
        if (!norvane_matrix_count(m, n, sizeof(type), &count)) return false;           \
        if (count > matrix->m * matrix->n) {                                           \
            type *values = (type *)realloc(matrix->values, count * sizeof(type));      \
            if (values == NULL) return false;                                          \
            matrix->values = values;                                                   \
        }                                                                              \
        matrix->m = m;                                                                 \
        matrix->n = n;                                                                 \
        return true;                                                                   \
    }

#if defined(__GNUC__)
/* Marks the functions as possibly unused, because a source file that includes this header seldom
   calls them all and would otherwise risk warnings. Defining it below the macro that mentions it
   works because macro bodies are expanded at the point of use; it must still come before the first
   expansion that follows. */
#define NORVANE_MATRIX_UNUSED __attribute__((unused))
#else
#define NORVANE_MATRIX_UNUSED
#endif

/* Resizing keeps the flat order of the values, not their (i, j) positions: going from 2 x 2 to 2 x
   3, the old element (1, 0) stays at values[2], which is now (0, 2), and the two added elements
   are uninitialised. Callers should refill or zero the matrix after changing n. The _zero
   functions clear bytes, which gives 0 for uint32_t and 0.0 for IEEE 754 doubles. */
NORVANE_MATRIX_DEFINE(double_matrix, double)
NORVANE_MATRIX_DEFINE(uint32_matrix, uint32_t)

static inline NORVANE_MATRIX_UNUSED bool double_matrix_copy(double_matrix_t *self,
                                                            double_matrix_t *other) {
    /* The copy runs from self into other, the reverse of memcpy's argument order. Both dimensions
       must match, not just the element count: a 2 x 3 matrix is not copied into a 3 x 2 one, and
       other is then left as it was. */
    if (self->m != other->m || self->n != other->n) return false;
    /* An empty matrix has nothing to move and still counts as a successful copy. memmove also
       allows self and other to be the same matrix. */
    if (self->m * self->n > 0)
        memmove(other->values, self->values, self->m * self->n * sizeof(double));
    return true;
}

/* Works in place, so the previous values are lost. Since rows lie end to end without padding, one
   flat loop covers them all. Minus infinity becomes 0, and a value of 710 or more overflows a
   double to infinity. */
static inline NORVANE_MATRIX_UNUSED void double_matrix_exp(double_matrix_t *matrix) {
    const size_t count = matrix->m * matrix->n;
    for (size_t k = 0; k < count; k++) matrix->values[k] = exp(matrix->values[k]);
}

#ifdef __cplusplus
}
#endif

#endif
