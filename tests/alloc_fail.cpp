// The --wrap targets and the forking sweep behind alloc_fail.h.
#include "alloc_fail.h"

#include <execinfo.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>

#if defined(__SANITIZE_ADDRESS__)
#define ALLOCFAIL_HAVE_LSAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// Nested rather than joined to the #elif, because a preprocessor without __has_feature could not
// parse the call even behind a defined() test.
#define ALLOCFAIL_HAVE_LSAN 1
#endif
#endif
#ifdef ALLOCFAIL_HAVE_LSAN
#include <sanitizer/lsan_interface.h>
#endif

extern "C" {
// With --wrap the linker sends references to malloc to __wrap_malloc, and __real_malloc reaches
// the genuine one. Code in this file that must not be counted or failed calls the __real_ names.
void *__real_malloc(size_t size);
void *__real_calloc(size_t n, size_t size);
void *__real_realloc(void *ptr, size_t size);
void __real_free(void *ptr);
void *__wrap_malloc(size_t size);
void *__wrap_calloc(size_t n, size_t size);
void *__wrap_realloc(void *ptr, size_t size);
void __wrap_free(void *ptr);
char *__wrap_strdup(const char *s);
char *__wrap_strndup(const char *s, size_t n);
}

// The mangled names of operator new(size_t) and operator new[](size_t).
extern "C" void *__real__Znwm(size_t size);
// The final m in both names stands for unsigned long, so they match only where size_t is that
// type, as on 64-bit Linux.
extern "C" void *__real__Znam(size_t size);
extern "C" void *__wrap__Znwm(size_t size);
extern "C" void *__wrap__Znam(size_t size);

namespace {

// Single-threaded by design: the sweeps run one body at a time.
bool g_armed = false;
bool g_injected = false;
long g_fail_at = 0;
long g_calls = 0;

// Open-addressed set of the blocks handed out while armed. Deleted slots are
// tombstones; when live and deleted slots fill 3/4 of the table it is rebuilt
// with only the live ones, and when live ones alone pass half of it tracking
// stops (the sweep then relies on LeakSanitizer alone).
constexpr int kSlotBits = 20;
constexpr size_t kSlots = size_t{1} << kSlotBits;
// No heap block has address 0 or 1, so a slot value above kGone is a live block.
constexpr uintptr_t kEmpty = 0, kGone = 1;
uintptr_t g_slots[kSlots];
size_t g_used = 0;  // live + tombstones
long g_live = 0;
bool g_overflow = false;

// Drops the low four bits, which vary little between aligned blocks, then takes the top 20 bits of
// the product as the index.
size_t slot_of(uintptr_t p) { return (p >> 4) * 0x9E3779B97F4A7C15ull >> (64 - kSlotBits); }

// Does not look for duplicates, so p must not be in the set already. Needs at least one free slot
// to end, which track() ensures by its 3/4 limit.
void insert_slot(uintptr_t p) {
    size_t i = slot_of(p);
    while (g_slots[i] > kGone) i = (i + 1) & (kSlots - 1);
    // A reused tombstone is already part of g_used; only a fresh slot adds to it.
    if (g_slots[i] == kEmpty) g_used++;
    g_slots[i] = p;
}

// Copies the live addresses aside, clears the table and inserts them again, which drops the
// tombstones. The scratch list comes from __real_malloc so that it is neither counted, failed nor
// tracked; if it cannot be had, tracking stops.
void rebuild() {
    auto *live = static_cast<uintptr_t *>(__real_malloc(static_cast<size_t>(g_live) * sizeof(uintptr_t) + 1));
    if (live == nullptr) {
        g_overflow = true;
        return;
    }
    size_t n = 0;
    for (size_t i = 0; i < kSlots; i++) {
        if (g_slots[i] > kGone) live[n++] = g_slots[i];
    }
    memset(g_slots, 0, sizeof g_slots);
    g_used = 0;
    for (size_t i = 0; i < n; i++) insert_slot(live[i]);
    __real_free(live);
}

void track(void *ptr) {
    if (g_overflow) return;
    // With 1,048,576 slots the rebuild comes once 786,432 are used, and tracking gives up instead
    // if more than 524,288 would be live.
    if (g_used + 1 > kSlots / 4 * 3) {
        if (static_cast<size_t>(g_live) + 1 > kSlots / 2) {
            g_overflow = true;
            return;
        }
        rebuild();
        if (g_overflow) return;
    }
    insert_slot(reinterpret_cast<uintptr_t>(ptr));
    g_live++;
}

// Returns whether ptr was in the set, which __wrap_realloc needs to know. A tombstone is left
// instead of an empty slot, because an empty one would cut the probe chain of blocks stored beyond
// it.
bool untrack(void *ptr) {
    if (g_overflow || g_live == 0) return false;
    auto p = reinterpret_cast<uintptr_t>(ptr);
    for (size_t i = slot_of(p);; i = (i + 1) & (kSlots - 1)) {
        if (g_slots[i] == kEmpty) return false;
        if (g_slots[i] == p) {
            g_slots[i] = kGone;
            g_live--;
            return true;
        }
    }
}

void reset_tracking() {
    // The parent never tracks, so a fresh child's table is already clear;
    // skipping the memset spares copying its pages.
    if (g_used > 0) memset(g_slots, 0, sizeof g_slots);
    g_used = 0;
    g_live = 0;
    g_overflow = false;
}

// True when this allocation call is the one to fail.
bool next_fails() {
    // Unarmed calls leave the count alone, which lets several begin/end segments number their
    // allocations as one sequence.
    if (!g_armed) return false;
    g_calls++;
    if (g_fail_at > 0 && g_calls == g_fail_at) {
        g_injected = true;
        // ALLOCFAIL_TRACE=1: show where the failing allocation came from.
        static const bool trace = getenv("ALLOCFAIL_TRACE") != nullptr;
        if (trace) {
            void *frames[16];
            int n = backtrace(frames, 16);
            // Writes straight to the descriptor without calling malloc, unlike backtrace_symbols.
            backtrace_symbols_fd(frames, n, STDERR_FILENO);
        }
        return true;
    }
    return false;
}

void *checked_alloc(void *ptr) {
    if (ptr != nullptr && g_armed) track(ptr);
    return ptr;
}

// Placed in a shared mapping, since a forked child's ordinary writes are invisible to the parent.
// calls stays at -1 when the body never returns.
struct Shared {
    long calls;
    bool injected;
};

}  // namespace

extern "C" {

void *__wrap_malloc(size_t size) {
    if (next_fails()) {
        errno = ENOMEM;
        return nullptr;
    }
    return checked_alloc(__real_malloc(size));
}

void *__wrap_calloc(size_t n, size_t size) {
    if (next_fails()) {
        errno = ENOMEM;
        return nullptr;
    }
    return checked_alloc(__real_calloc(n, size));
}

void *__wrap_realloc(void *ptr, size_t size) {
    // Handed over whole, so that the call is counted once and not a second time below.
    if (ptr == nullptr) return __wrap_malloc(size);
    if (next_fails()) {
        errno = ENOMEM;
        return nullptr;
    }
    // Removed before the real call, since the old address is no longer valid once the block has
    // moved. If the call fails, the old block still exists and goes back into the set.
    bool was_tracked = untrack(ptr);
    void *grown = __real_realloc(ptr, size);
    if (grown == nullptr) {
        if (was_tracked) track(ptr);
        return nullptr;
    }
    if (was_tracked || g_armed) track(grown);
    return grown;
}

// Untracks even while unarmed: a block made between begin and end may be freed later without
// counting as left over.
void __wrap_free(void *ptr) {
    if (ptr == nullptr) return;
    untrack(ptr);
    __real_free(ptr);
}

// Built on __wrap_malloc because the C library's own strdup would allocate inside libc, where the
// wrapping does not reach.
char *__wrap_strdup(const char *s) {
    size_t len = strlen(s);
    auto *copy = static_cast<char *>(__wrap_malloc(len + 1));
    if (copy != nullptr) memcpy(copy, s, len + 1);
    return copy;
}

char *__wrap_strndup(const char *s, size_t n) {
    size_t len = strnlen(s, n);
    auto *copy = static_cast<char *>(__wrap_malloc(len + 1));
    if (copy != nullptr) {
        memcpy(copy, s, len);
        copy[len] = '\0';
    }
    return copy;
}

}  // extern "C"

// operator new/new[]: counted and failed like malloc (by throwing), not tracked;
// LeakSanitizer covers their leaks in the sanitizer build.
void *__wrap__Znwm(size_t size) {
    if (next_fails()) throw std::bad_alloc();
    return __real__Znwm(size);
}

void *__wrap__Znam(size_t size) {
    if (next_fails()) throw std::bad_alloc();
    return __real__Znam(size);
}

namespace allocfail {

// Restarts the count but keeps the set of tracked blocks, so live_armed_blocks() still includes
// those from an earlier arm.
void arm(long k) {
    g_fail_at = k;
    g_calls = 0;
    g_injected = false;
    g_armed = true;
}

long disarm() {
    g_armed = false;
    return g_calls;
}

void begin() { g_armed = true; }

void end() { g_armed = false; }

bool injected() { return g_injected; }

long live_armed_blocks() { return g_overflow ? 0 : g_live; }

namespace {

// child() never exits with kFatal itself; status 1 therefore means that the code under test ended
// the process.
enum ChildCode { kPassed = 0, kFatal = 1, kCheckFailed = 2, kDone = 3, kLeaked = 4 };

// Runs the body once with allocation k set to fail and turns the outcome into an exit code. It
// starts unarmed, as the body arms the counter through begin(). An exception that escapes leaves
// ok false and so counts as a failed check. _exit skips the atexit handlers and stdio buffers
// inherited from the parent.
[[noreturn]] void child(const Body &body, long k, Shared *shared) {
    reset_tracking();
    g_armed = false;
    g_fail_at = k;
    g_calls = 0;
    g_injected = false;
    bool ok = false;
    try {
        ok = body();
    } catch (const std::exception &e) {
        g_armed = false;
        fprintf(stderr, "exception escaped: %s\n", e.what());
    }
    g_armed = false;
    shared->calls = g_calls;
    shared->injected = g_injected;
    if (!ok) _exit(kCheckFailed);
    if (live_armed_blocks() != 0) {
        fprintf(stderr, "%ld block(s) allocated under test were not freed\n", live_armed_blocks());
        _exit(kLeaked);
    }
#ifdef ALLOCFAIL_HAVE_LSAN
    if (__lsan_do_recoverable_leak_check() != 0) _exit(kLeaked);
#endif
    // Nothing injected means that the body made fewer than k allocations, which tells the sweep it
    // has covered them.
    _exit(g_injected ? kPassed : kDone);
}

// Allocations of one run of body with no failure (in a child), or -1.
long count_allocations(const Body &body, Shared *shared) {
    shared->calls = -1;
    // Flushes first, or output still buffered would be copied into the child and could appear
    // twice.
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) child(body, 0, shared);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // With k = 0 nothing is injected, so a good run ends in kDone and not kPassed.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != kDone) return -1;
    return shared->calls;
}

bool ends_with(const std::string &s, const std::string &tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace

SweepResult sweep(const char *what, const Body &body, const SweepOptions &options) {
    SweepResult result;
    auto *shared = static_cast<Shared *>(
        mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    if (shared == MAP_FAILED) {
        ADD_FAILURE() << "mmap failed";
        return result;
    }
    long stride = options.stride > 0 ? options.stride : 1;
    // ALLOCFAIL_ONLY=k runs that one case in this process, for a debugger.
    if (const char *only = getenv("ALLOCFAIL_ONLY")) {
        munmap(shared, sizeof(Shared));
        g_fail_at = atol(only);
        g_calls = 0;
        reset_tracking();
        bool ok = body();
        g_armed = false;
        EXPECT_TRUE(ok) << what << " with allocation " << g_fail_at << " failing";
        EXPECT_EQ(live_armed_blocks(), 0) << what << ": blocks left, at:";
        for (size_t i = 0; i < kSlots; i++) {
            if (g_slots[i] > kGone) {
                fprintf(stderr, "  block %p\n", reinterpret_cast<void *>(g_slots[i]));
            }
        }
        return result;
    }
    // The k values to fail: 1, 1 + stride, ... or, with samples, that many
    // spread over the allocations of one run without failure.
    std::vector<long> ks;
    if (options.samples > 0) {
        long total = count_allocations(body, shared);
        if (total < 0) {
            ADD_FAILURE() << what << ": the run without failure did not pass";
            munmap(shared, sizeof(Shared));
            return result;
        }
        for (long i = 0; i < options.samples; i++) {
            // Spreads the samples from the first allocation to the last: 101 allocations and 5
            // samples give 1, 26, 51, 76 and 101. With 3 allocations the division repeats values,
            // and the check below reduces them to 1, 2, 3.
            long k = 1 + (options.samples > 1 ? i * (total - 1) / (options.samples - 1) : 0);
            if (ks.empty() || k != ks.back()) ks.push_back(k);
        }
        // Without this value no child would report kDone, and the sweep would end as still
        // allocating.
        ks.push_back(total + 1);  // the run that completes
    } else {
        for (long k = 1; k <= options.max_k; k += stride) ks.push_back(k);
    }
    bool finished = false;
    for (long k : ks) {
        shared->calls = -1;
        shared->injected = false;
        int fds[2];
        if (pipe(fds) != 0) {
            ADD_FAILURE() << "pipe failed";
            break;
        }
        fflush(nullptr);
        pid_t pid = fork();
        if (pid == 0) {
            close(fds[0]);
            // Sends the child's stderr into the pipe, where the parent can compare it with the
            // allowed messages.
            dup2(fds[1], STDERR_FILENO);
            close(fds[1]);
            child(body, k, shared);
        }
        // The parent must drop its write end, or the read loop would never see end of file.
        close(fds[1]);
        std::string err;
        char buf[4096];
        // Reads to the end before waiting; a child that filled the pipe would otherwise block
        // while the parent waited for it.
        for (;;) {
            ssize_t got = read(fds[0], buf, sizeof buf);
            if (got > 0) {
                err.append(buf, static_cast<size_t>(got));
            } else if (got < 0 && errno == EINTR) {
                continue;
            } else {
                break;
            }
        }
        close(fds[0]);
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        result.cases++;
        // Death by signal becomes -1, which matches no accepted code and falls through to the
        // failure report.
        int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        if (code == kDone) {
            result.allocations = shared->calls;
            finished = true;
            break;
        }
        if (code == kPassed) continue;
        if (code == kFatal) {
            bool documented = false;
            for (const auto &msg : options.fatal_messages) {
                // An empty message needs its own test, since every string ends with the empty one.
                if (msg.empty() ? err.empty() : ends_with(err, msg)) documented = true;
            }
            for (const auto &log : options.fatal_logs) {
                if (err.find(log) != std::string::npos) documented = true;
            }
            if (documented) {
                result.fatal_exits++;
                continue;
            }
        }
        ADD_FAILURE() << what << ": allocation " << k << " failing gave "
                      << (WIFEXITED(status) ? "exit status " + std::to_string(code)
                                            : "signal " + std::to_string(WTERMSIG(status)))
                      << "; stderr:\n"
                      << err;
        break;
    }
    munmap(shared, sizeof(Shared));
    // Stays quiet when the test has already failed, so that a sweep broken off early is not also
    // reported as endless.
    if (!finished && !::testing::Test::HasFailure()) {
        ADD_FAILURE() << what << ": still allocating after " << options.max_k << " allocations";
    }
    return result;
}

}  // namespace allocfail
