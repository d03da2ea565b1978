/*
 * Strings and containers: the byte-string builder (char_array), packed string
 * lists (cstring_array), UTF-8 text utilities (utf8_*, unicode_*), byte-string
 * utilities (string_*) and string alternatives trees (string_tree_*).
 *
 * Ownership: every function that returns a new string, array or record hands
 * it to the caller, who frees strings with free() and records with the
 * matching _destroy. Pointers into a char_array or cstring_array stay valid
 * only until the array next grows.
 * Sentinels: NULL for a result that could not be made, -1 for "absent" in
 * signed offsets and lengths, false for failure.
 * Failure: growing any builder while appending is fatal ("realloc failed
 * during char_array_push", exit status 1); creation functions return NULL.
 * Threads: all functions are reentrant; a record is used by one thread at a time.
 */
#ifndef NORVANE_STRING_UTILS_H
#define NORVANE_STRING_UTILS_H

#include <stdarg.h>
#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>

#include <utf8proc.h>

#include "collections.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The library hides everything but what its public headers declare. */
#pragma GCC visibility push(default)

/* ---- Byte string builder ------------------------------------------------ */

/* A new array holding a copy of str: n = strlen(str), its NUL stored uncounted. */
char_array *char_array_from_string(const char *str);
/* Takes over a heap buffer of n bytes: a = str, n = m = n. */
char_array *char_array_from_string_no_copy(char *str, size_t n);
/* Makes sure the counted bytes end with a NUL and returns the storage. */
char *char_array_get_string(char_array *array);
/* Terminates, frees the record and hands the storage to the caller. */
char *char_array_to_string(char_array *array);
void char_array_strip_nul_byte(char_array *array);
/* n, less one when the last counted byte is a NUL. */
size_t char_array_len(char_array *array);

void char_array_append(char_array *array, const char *str);
void char_array_append_len(char_array *array, const char *str, size_t len);
void char_array_append_reversed(char_array *array, const char *str);
void char_array_append_reversed_len(char_array *array, const char *str, size_t len);
void char_array_terminate(char_array *array);
void char_array_add(char_array *array, const char *str);
void char_array_add_len(char_array *array, const char *str, size_t len);
void char_array_cat(char_array *array, const char *str);
void char_array_cat_len(char_array *array, const char *str, size_t len);
void char_array_cat_reversed(char_array *array, const char *str);
void char_array_cat_reversed_len(char_array *array, const char *str, size_t len);
void char_array_add_vjoined(char_array *array, const char *separator, bool strip_separator,
                            int count, va_list args);
void char_array_add_joined(char_array *array, const char *separator, bool strip_separator,
                           int count, ...);
void char_array_cat_joined(char_array *array, const char *separator, bool strip_separator,
                           int count, ...);
void char_array_cat_vprintf(char_array *array, const char *format, va_list args);
void char_array_cat_printf(char_array *array, const char *format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 2, 3)))
#endif
    ;

/* ---- Packed string list ------------------------------------------------- */

typedef struct cstring_array {
    uint32_array *indices; /* start offset of each string within str */
    char_array *str;       /* all strings, each followed by its NUL */
} cstring_array;

cstring_array *cstring_array_new(void);
cstring_array *cstring_array_new_size(size_t size);
/* Takes the block over (unless it is empty); every NUL below n - 1 starts a string. */
cstring_array *cstring_array_from_char_array(char_array *str);
cstring_array *cstring_array_from_strings(char **strings, size_t n);
void cstring_array_destroy(cstring_array *self);
/* New copies of every string; destroys the list. Read the count first. */
char **cstring_array_to_strings(cstring_array *self);

uint32_t cstring_array_start_token(cstring_array *self);
void cstring_array_append_string(cstring_array *self, const char *str);
void cstring_array_append_string_len(cstring_array *self, const char *str, size_t len);
void cstring_array_cat_string(cstring_array *self, const char *str);
void cstring_array_cat_string_len(cstring_array *self, const char *str, size_t len);
void cstring_array_terminate(cstring_array *self);
uint32_t cstring_array_add_string(cstring_array *self, const char *str);
uint32_t cstring_array_add_string_len(cstring_array *self, const char *str, size_t len);
bool cstring_array_extend(cstring_array *array, cstring_array *other);
void cstring_array_resize(cstring_array *self, size_t size);
void cstring_array_clear(cstring_array *self);

size_t cstring_array_num_strings(cstring_array *self);
size_t cstring_array_used(cstring_array *self);
size_t cstring_array_capacity(cstring_array *self);
int32_t cstring_array_get_offset(cstring_array *self, uint32_t i);
char *cstring_array_get_string(cstring_array *self, uint32_t i);
int64_t cstring_array_token_length(cstring_array *self, uint32_t i);

cstring_array *cstring_array_split(const char *str, const char *separator, size_t separator_len,
                                   size_t *count);
cstring_array *cstring_array_split_ignore_consecutive(const char *str, const char *separator,
                                                      size_t separator_len, size_t *count);
cstring_array *cstring_array_split_options(const char *str, const char *separator,
                                           size_t separator_len, bool ignore_consecutive,
                                           size_t *count);
/* Splits a heap string in place at a one-byte separator and takes it over. */
cstring_array *cstring_array_split_no_copy(char *str, char separator, size_t *count);

/* ---- UTF-8 text utilities ----------------------------------------------- */

typedef enum casing_option { UTF8_LOWER = 0, UTF8_UPPER = 1 } casing_option_t;

/* The options of utf8proc's NFC: NULLTERM | STABLE | COMPOSE. */
#define UTF8_DEFAULT_OPTIONS ((utf8proc_option_t)(UTF8PROC_NULLTERM | UTF8PROC_STABLE | UTF8PROC_COMPOSE))

/* Decodes the character ending just before byte offset start. Returns its byte
 * length, 0 at the start of str, or a negative utf8proc error when the bytes
 * before start are not one well-formed character; *dst is -1 unless decoded. */
ssize_t utf8proc_iterate_reversed(const uint8_t *str, ssize_t start, int32_t *dst);
char *utf8_reversed_string(const char *s);
char *utf8_case(const char *s, casing_option_t casing, utf8proc_option_t options);
char *utf8_lower_options(const char *s, utf8proc_option_t options);
char *utf8_lower(const char *s);
char *utf8_upper_options(const char *s, utf8proc_option_t options);
char *utf8_upper(const char *s);

bool utf8_is_letter(int cat);
bool utf8_is_digit(int cat);
bool utf8_is_number(int cat);
bool utf8_is_letter_or_number(int cat);
bool utf8_is_punctuation(int cat);
bool utf8_is_symbol(int cat);
bool utf8_is_separator(int cat);
bool utf8_is_hyphen(int32_t ch);
bool utf8_is_period(int32_t codepoint);
bool utf8_is_whitespace(int32_t ch);
/* A hyphen or a space/line/paragraph separator (Zs, Zl, Zp). */
bool utf8_is_ignorable(int32_t ch);

ssize_t utf8_len(const char *str, size_t len);
uint32_array *unicode_codepoints(const char *str);
bool unicode_equals(uint32_array *u1_array, uint32_array *u2_array);
size_t unicode_common_prefix(uint32_array *u1_array, uint32_array *u2_array);
size_t unicode_common_suffix(uint32_array *u1_array, uint32_array *u2_array);

int utf8_compare_len_option(const char *str1, const char *str2, size_t len, bool case_insensitive);
int utf8_compare_len(const char *str1, const char *str2, size_t len);
int utf8_compare_len_case_insensitive(const char *str1, const char *str2, size_t len);
int utf8_compare(const char *str1, const char *str2);
int utf8_compare_case_insensitive(const char *str1, const char *str2, size_t len);

size_t utf8_common_prefix_len(const char *str1, const char *str2, size_t len);
size_t utf8_common_prefix(const char *str1, const char *str2);
size_t utf8_common_prefix_len_ignore_separators(const char *str1, const char *str2, size_t len);
size_t utf8_common_prefix_ignore_separators(const char *str1, const char *str2);
bool utf8_equal_ignore_separators_len(const char *str1, const char *str2, size_t len);
bool utf8_equal_ignore_separators(const char *str1, const char *str2);

/* ---- Byte-string utilities ---------------------------------------------- */

bool string_equals(const char *s1, const char *s2);
bool string_starts_with(const char *str, const char *start);
bool string_ends_with(const char *str, const char *ending);
size_t string_common_prefix(const char *str1, const char *str2);
size_t string_common_suffix(const char *str1, const char *str2);
int string_compare_case_insensitive(const char *str1, const char *str2);
int string_compare_len_case_insensitive(const char *str1, const char *str2, size_t len);
void string_upper(char *s);
void string_lower(char *s);
bool string_is_upper(const char *s);
bool string_is_lower(const char *s);
char *string_replace_char(const char *str, char c1, char c2);
uint32_t string_translate(char *str, size_t len, const char *word_chars, const char *word_repls,
                          size_t trans_len);
bool string_replace_with_array(const char *str, const char *replace, const char *with,
                               char_array *result);
char *string_replace(const char *str, const char *replace, const char *with);
bool string_contains(const char *str, const char *sub);

bool string_is_digit(const char *str, size_t len);
bool string_is_ignorable(const char *str, size_t len);
ssize_t string_next_hyphen_index(const char *str, size_t len);
bool string_contains_hyphen_len(const char *str, size_t len);
bool string_contains_hyphen(const char *str);
ssize_t string_next_codepoint_len(const char *str, uint32_t codepoint, size_t len);
ssize_t string_next_codepoint(const char *str, uint32_t codepoint);
ssize_t string_next_period_len(const char *str, size_t len);
ssize_t string_next_period(const char *str);
bool string_contains_period_len(const char *str, size_t len);
bool string_contains_period(const char *str);
ssize_t string_next_whitespace_len(const char *str, size_t len);
ssize_t string_next_whitespace(const char *str);
size_t string_left_spaces_len(const char *str, size_t len);
size_t string_right_spaces_len(const char *str, size_t len);
size_t string_hyphen_prefix_len(const char *str, size_t len);
size_t string_hyphen_suffix_len(const char *str, size_t len);
char *string_trim(const char *str);

/* ---- String alternatives tree ------------------------------------------- */

typedef struct string_tree {
    uint32_array *token_indices; /* entry 0 is 0; entry k + 1 = strings when token k closed */
    cstring_array *strings;      /* every alternative, in the order added */
} string_tree_t;

typedef struct string_tree_iterator {
    string_tree_t *tree; /* not owned; must not change while iterating */
    uint32_t *path;      /* chosen alternative per token */
    uint32_t num_tokens;
    uint32_t remaining;  /* combinations not yet stepped past; 0 = done */
} string_tree_iterator_t;

string_tree_t *string_tree_new(void);
string_tree_t *string_tree_new_size(size_t size);
void string_tree_add_string(string_tree_t *self, const char *str);
void string_tree_add_string_len(string_tree_t *self, const char *str, size_t len);
void string_tree_append_string(string_tree_t *self, const char *str);
void string_tree_append_string_len(string_tree_t *self, const char *str, size_t len);
void string_tree_finalize_token(string_tree_t *self);
void string_tree_clear(string_tree_t *self);
uint32_t string_tree_num_tokens(string_tree_t *self);
uint32_t string_tree_num_strings(string_tree_t *self);
uint32_t string_tree_num_alternatives(string_tree_t *self, uint32_t i);
char *string_tree_get_alternative(string_tree_t *self, size_t token_index, uint32_t alternative);
void string_tree_destroy(string_tree_t *self);

string_tree_iterator_t *string_tree_iterator_new(string_tree_t *tree);
void string_tree_iterator_next(string_tree_iterator_t *self);
char *string_tree_iterator_get_string(string_tree_iterator_t *self, uint32_t i);
bool string_tree_iterator_done(string_tree_iterator_t *self);
void string_tree_iterator_destroy(string_tree_iterator_t *self);

#pragma GCC visibility pop

#ifdef __cplusplus
}
#endif

#endif
