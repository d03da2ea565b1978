/*
 * Binary serialisation and path helpers.
 *
 * Every fixed-width value in the system's data files is big-endian; floats and
 * doubles move their IEEE 754 bit pattern unchanged. Readers and writers work on
 * a stream the caller owns (never opened, seeked or closed here) and return true
 * exactly when the whole item was transferred; a reader stores its out-parameter
 * only on success. Nothing is logged.
 * Ownership: file_getline and path_join return heap strings the caller frees.
 * Threads: no shared state.
 */
#ifndef NORVANE_FILE_UTILS_H
#define NORVANE_FILE_UTILS_H

#include <dirent.h>
#include <stdarg.h>
#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The library hides everything but what its public headers declare. */
#pragma GCC visibility push(default)

typedef union {
    uint32_t u;
    float f;
} uint32_float_t;

typedef union {
    uint64_t u;
    double d;
} uint64_double_t;

bool file_write_uint8(FILE *file, uint8_t value);
bool file_write_uint16(FILE *file, uint16_t value);
bool file_write_uint32(FILE *file, uint32_t value);
bool file_write_uint64(FILE *file, uint64_t value);
bool file_write_float(FILE *file, float value);
bool file_write_double(FILE *file, double value);
bool file_write_chars(FILE *file, const char *buf, size_t len);

bool file_read_uint8(FILE *file, uint8_t *value);
bool file_read_uint16(FILE *file, uint16_t *value);
bool file_read_uint32(FILE *file, uint32_t *value);
bool file_read_uint64(FILE *file, uint64_t *value);
bool file_read_float(FILE *file, float *value);
bool file_read_double(FILE *file, double *value);
/* Reads exactly len bytes into buf; adds no terminator. */
bool file_read_chars(FILE *file, char *buf, size_t len);

/* n values with one stream read; value is untouched unless all n arrived. */
bool file_read_uint32_array(FILE *file, uint32_t *value, size_t n);
bool file_read_uint64_array(FILE *file, uint64_t *value, size_t n);
bool file_read_float_array(FILE *file, float *value, size_t n);
bool file_read_double_array(FILE *file, double *value, size_t n);

/* Big-endian decoders over the first 2, 4 or 8 bytes of buf. */
uint16_t file_deserialize_uint16(unsigned char *buf);
uint32_t file_deserialize_uint32(unsigned char *buf);
uint64_t file_deserialize_uint64(unsigned char *buf);

/* The next line without its "\n" or "\r\n", of any length; NULL at end of input
 * (or when the line cannot be allocated). */
char *file_getline(FILE *f);
bool file_exists(char *filename);
/* True for the directory entries "." and "..". */
bool is_relative_path(struct dirent *ent);
/* Joins n strings with "/", dropping one trailing "/" from all but the last. */
char *path_join(int n, ...);
char *path_vjoin(int n, va_list args);

#pragma GCC visibility pop

#ifdef __cplusplus
}
#endif

#endif
