/*
 * Unicode scripts: the script of a code point, the script of the leading run of
 * a string, ISO 15924 codes and the languages written in each script.
 *
 * Ownership: every table and every string reached through them is constant
 * data of the module; nothing is allocated and nothing must be freed.
 * Sentinels: code points above 0x10FFFF and unassigned ones are SCRIPT_UNKNOWN;
 * a script value outside the enumeration has an empty language list; an empty
 * string is {SCRIPT_UNKNOWN, 0, true}.
 * Threads: all data is constant, every function may be called from any thread.
 */
#ifndef NORVANE_UNICODE_SCRIPTS_H
#define NORVANE_UNICODE_SCRIPTS_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include "unicode_script_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The library hides everything but what its public headers declare. */
#pragma GCC visibility push(default)

#define NUM_CODEPOINTS 0x110000
#define NUM_SCRIPT_CODES 137
/* The longest language list (Latin). */
#define MAX_SCRIPT_LANGUAGES 57

typedef struct script_code {
    script_t script;
    const char *code; /* four-letter ISO 15924 code */
} script_code_t;

typedef struct script_languages {
    size_t num_languages;
    const char *languages[MAX_SCRIPT_LANGUAGES]; /* the rest are NULL */
} script_languages_t;

typedef struct string_script {
    script_t script;
    size_t len; /* bytes */
    bool ascii;
} string_script_t;

typedef struct script_language {
    script_t script;
    char language[4]; /* NUL-terminated, at most 3 bytes */
} script_language_t;

/* Flat, indexed by code point (Unicode 8.0.0 Script property). */
extern const script_t char_scripts[NUM_CODEPOINTS];
/* One row per script plus the aliases Latf, Hans, Hant, Qaac and Qaai. */
extern const script_code_t script_codes[NUM_SCRIPT_CODES];
extern const script_languages_t script_languages[NUM_SCRIPTS];

script_t get_char_script(uint32_t ch);
script_languages_t get_script_languages(script_t script);
/* The script, byte length and ASCII-ness of the first run of one script in
   the first len bytes of str; the walk stops at a NUL or malformed UTF-8. */
string_script_t get_string_script(char *str, size_t len);

#pragma GCC visibility pop

#ifdef __cplusplus
}
#endif

#endif
