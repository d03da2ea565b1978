/*
 * Diagnostics: a level tag, the message, then an indented location line with
 * the function, file:line and the current errno text. They go to the stream
 * set with norvane_log_set_stream (standard error by default).
 * Internal to the library; not installed.
 */
#ifndef NORVANE_LOG_H
#define NORVANE_LOG_H

#if defined(__GNUC__)
__attribute__((format(printf, 5, 6)))
#endif
void norvane_log_write(const char *tag, const char *func, const char *file, int line,
                       const char *format, ...);

#define NORVANE_LOG_ENTRY(tag, ...) norvane_log_write(tag, __func__, __FILE__, __LINE__, __VA_ARGS__)

#define log_error(...) NORVANE_LOG_ENTRY("\x1b[31mERR\x1b[39m   ", __VA_ARGS__)
#define log_warn(...) NORVANE_LOG_ENTRY("\x1b[91mWARN\x1b[39m  ", __VA_ARGS__)

#endif
