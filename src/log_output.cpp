#include "log_output.h"

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstring>

#include "norvane_log.h"

namespace {

// stderr is not a constant, so the default is a marker resolved on use.
const char kDefaultStream = 0;
std::atomic<const void *> g_stream{&kDefaultStream};

} // namespace

extern "C" void norvane_log_set_stream(FILE *stream) {
    g_stream.store(stream, std::memory_order_release);
}

extern "C" FILE *norvane_log_stream(void) {
    const void *p = g_stream.load(std::memory_order_acquire);
    if (p == &kDefaultStream) return stderr;
    return static_cast<FILE *>(const_cast<void *>(p));
}

void norvane_log_write(const char *tag, const char *func, const char *file, int line,
                       const char *format, ...) {
    // errno first: nothing below may change what the entry reports.
    const int saved = errno;
    FILE *out = norvane_log_stream();
    if (out == nullptr) return;
    const char *errno_text = saved == 0 ? "None" : strerror(saved);
    flockfile(out);
    fputs(tag, out);
    va_list args;
    va_start(args, format);
    vfprintf(out, format, args);
    va_end(args);
    fprintf(out, "\n  \x1b[90m at %s (%s:%d) \x1b[94merrno: %s\x1b[39m\n", func, file, line,
            errno_text);
    funlockfile(out);
    errno = saved;
}
