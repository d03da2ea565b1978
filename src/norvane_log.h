/*
 * Diagnostics on standard error: a level tag, the message, then an indented
 * location line with the function, file:line and the current errno text.
 * Internal to the library; not installed.
 */
#ifndef NORVANE_LOG_H
#define NORVANE_LOG_H

#include <errno.h>
#include <stdio.h>
#include <string.h>

#define NORVANE_LOG_ERRNO_TEXT() (errno == 0 ? "None" : strerror(errno))

#define NORVANE_LOG_ENTRY(tag, ...)                                                     \
    do {                                                                                \
        const char *norvane_log_errno_ = NORVANE_LOG_ERRNO_TEXT();                      \
        fputs(tag, stderr);                                                             \
        fprintf(stderr, __VA_ARGS__);                                                   \
        fprintf(stderr, "\n  \x1b[90m at %s (%s:%d) \x1b[94merrno: %s\x1b[39m\n",      \
                __func__, __FILE__, __LINE__, norvane_log_errno_);                      \
    } while (0)

#define log_error(...) NORVANE_LOG_ENTRY("\x1b[31mERR\x1b[39m   ", __VA_ARGS__)
#define log_warn(...) NORVANE_LOG_ENTRY("\x1b[91mWARN\x1b[39m  ", __VA_ARGS__)

#endif
