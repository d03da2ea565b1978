/*
 * Typed growable arrays.
 *
 * One generic definition, NORVANE_ARRAY_DEFINE(name, type), gives a record
 * { n, m, a } and the operations name_new, name_new_size, name_new_size_fixed,
 * name_resize, name_resize_fixed, name_push, name_clear and name_destroy.
 *
 * Ownership: a record owns its storage block `a`; destroy frees both and accepts
 * NULL. Arrays of pointers never free what they point to.
 * Failure: creation returns NULL, resize returns false with the array unchanged;
 * a push that cannot grow prints "realloc failed during <name>_push" and exits
 * with status 1.
 * Threads: none inside; one thread uses an array at a time.
 *
 * The operations are static inline so a push with free capacity is one compare
 * and one store at the call site.
 */
#ifndef NORVANE_COLLECTIONS_H
#define NORVANE_COLLECTIONS_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
/* Lets a source file include this header and use only some of the generated functions without
   unused-function warnings. It matters most for the out-of-line grow function, which is plain
   static rather than static inline. */
#define NORVANE_UNUSED __attribute__((unused))
/* Empty on other compilers, so nothing may depend on the grow path really being a separate call;
   the attribute affects speed and code size only. */
#define NORVANE_NOINLINE __attribute__((noinline))
/* The double negation turns the condition into exactly 0 or 1, because the builtin compares its
   argument with the expected value 1. A condition worth 4 would otherwise count as a miss. */
#define NORVANE_LIKELY(x) __builtin_expect(!!(x), 1)
#else
#define NORVANE_UNUSED
#define NORVANE_NOINLINE
/* The parentheses are needed here because push writes a ! in front of the macro: without them !(n
   < m) would become (!n) < m, which is a different test. */
#define NORVANE_LIKELY(x) (x)
#endif

/* Shared by every instance: the growth failure is fatal by design. */
static inline NORVANE_UNUSED void norvane_array_push_failed(const char *push_name) {
    /* The message goes out in pieces, so no buffer has to be built just after an allocation has
       failed. For uint32_array the line reads "realloc failed during uint32_array_push". */
    fputs("realloc failed during ", stderr);
    fputs(push_name, stderr);
    fputc('\n', stderr);
    /* The grow function relies on this call not returning: right after it, the new pointer and
       capacity are stored without another check. If control came back, the array would hold a NULL
       block with a non-zero capacity, and the old block would be lost. */
    exit(1);
}

/* Capacity given by name_new. Eight pushes fit without growing; the ninth doubles the block to 16. */
#define NORVANE_ARRAY_DEFAULT_SIZE 8

/* n counts used elements, m is the capacity, and push needs n <= m. Size 0 still allocates one
   element, so a NULL from malloc means failure there; m stays 0 and pushes then grow it 0, 2, 4,
   8. name_resize only raises capacity and leaves n alone, while name_resize_fixed also sets n, up
   or down, and leaves added elements uninitialised. Both growth paths divide SIZE_MAX by the
   element size before multiplying, and keep the old block until realloc succeeds. push takes its
   value by copy, so pushing an element of the same array survives a moved block. */
#define NORVANE_ARRAY_DEFINE(name, type)                                              \
    typedef struct name {                                                             \
        size_t n;                                                                     \
        size_t m;                                                                     \
        type *a;                                                                      \
    } name;                                                                           \
                                                                                      \
    static inline NORVANE_UNUSED name *name##_new_size(size_t size) {                 \
        name *array = (name *)malloc(sizeof(name));                                   \
        if (array == NULL) return NULL;                                               \
        array->n = 0;                                                                 \
        array->m = size;                                                              \
        array->a = (type *)malloc((size > 0 ? size : 1) * sizeof(type));             \
        if (array->a == NULL) {                                                       \
            free(array);                                                              \
            return NULL;                                                              \
        }                                                                             \
        return array;                                                                 \
    }                                                                                 \
                                                                                      \
    static inline NORVANE_UNUSED name *name##_new(void) {                             \
        return name##_new_size(NORVANE_ARRAY_DEFAULT_SIZE);                           \
    }                                                                                 \
                                                                                      \
    static inline NORVANE_UNUSED name *name##_new_size_fixed(size_t size) {           \
        name *array = name##_new_size(size);                                          \
        if (array == NULL) return NULL;                                               \
        array->n = size;                                                              \
        return array;                                                                 \
    }                                                                                 \
                                                                                      \
    static inline NORVANE_UNUSED bool name##_resize(name *array, size_t size) {       \
        if (size <= array->m) return true;                                            \
        if (size > SIZE_MAX / sizeof(type)) return false;                             \
        type *ptr = (type *)realloc(array->a, size * sizeof(type));                   \
        if (ptr == NULL) return false;                                                \
        array->a = ptr;                                                               \
        array->m = size;                                                              \
        return true;                                                                  \
    }                                                                                 \
                                                                                      \
    static inline NORVANE_UNUSED bool name##_resize_fixed(name *array, size_t size) { \
        if (!name##_resize(array, size)) return false;                                \
        array->n = size;                                                              \
        return true;                                                                  \
    }                                                                                 \
                                                                                      \
    /* Kept out of line: the grow path is cold. */                                    \
    static NORVANE_NOINLINE NORVANE_UNUSED void name##_grow_for_push(name *array) {   \
        size_t cap = array->m > 0 ? array->m * 2 : 2;                                 \
        type *ptr = cap > SIZE_MAX / sizeof(type)                                     \
                        ? NULL                                                        \
                        : (type *)realloc(array->a, cap * sizeof(type));              \
        if (ptr == NULL) norvane_array_push_failed(#name "_push");                    \
        array->a = ptr;                                                               \
        array->m = cap;                                                               \
    }                                                                                 \
                                                                                      \
    static inline NORVANE_UNUSED void name##_push(name *array, type value) {          \
        if (!NORVANE_LIKELY(array->n < array->m)) name##_grow_for_push(array);        \
        array->a[array->n++] = value;                                                 \
    }                                                                                 \
                                                                                      \
    static inline NORVANE_UNUSED void name##_clear(name *array) { array->n = 0; }     \
                                                                                      \
    static inline NORVANE_UNUSED void name##_destroy(name *array) {                   \
        if (array == NULL) return;                                                    \
        free(array->a);                                                               \
        free(array);                                                                  \
    }

/* Each use emits a separate record type and its own set of functions, so a uint32_array cannot be
   passed where a double_array is expected. No semicolon follows, since the expansion already ends
   with the closing brace of name_destroy. Another element type needs one more such line, with a
   name that is a valid identifier, because the name is pasted into every function name. */
NORVANE_ARRAY_DEFINE(uint32_array, uint32_t)
NORVANE_ARRAY_DEFINE(int64_array, int64_t)
NORVANE_ARRAY_DEFINE(double_array, double)
NORVANE_ARRAY_DEFINE(char_array, char)
NORVANE_ARRAY_DEFINE(uchar_array, unsigned char)

#ifdef __cplusplus
}
#endif

#endif
