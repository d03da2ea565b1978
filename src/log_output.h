/*
 * Where the library's diagnostics go. They are written to standard error
 * unless a caller chooses another stream, or none.
 */
#ifndef NORVANE_LOG_OUTPUT_H
#define NORVANE_LOG_OUTPUT_H

#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The library hides everything but what its public headers declare. */
#pragma GCC visibility push(default)

/* Sends every later diagnostic to stream; NULL silences them. May be called
 * from any thread at any time; an entry is written whole to the stream that
 * was set when it began. The caller keeps the stream open while it is set. */
void norvane_log_set_stream(FILE *stream);

/* The stream diagnostics go to now (NULL: silenced). */
FILE *norvane_log_stream(void);

#pragma GCC visibility pop

#ifdef __cplusplus
}
#endif

#endif
