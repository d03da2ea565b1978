// Allocation-failure injection for the tests linked with -Wl,--wrap=malloc,...
// (see tests/reliability.cmake). While armed, the k-th allocation made by code
// in this link (the library's objects, the static utf8proc and the test itself)
// fails; allocations inside shared libraries (libstdc++, libc) are not seen.
//
// sweep() runs a body once per k = 1, 2, ... in a forked child, so a fatal
// "realloc failed during X_push" exit does not end the test, and stops at the
// first k the body gets through without any failure being injected.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace allocfail {

// Counts allocations from now; the k-th fails (k = 0: none fails).
void arm(long k);
// Stops counting; returns the number of allocation calls seen since arm.
long disarm();
// Inside a sweep body: count (and fail the sweep's k-th) allocations between
// begin and end; several begin/end segments count as one sequence.
void begin();
void end();
// Whether the armed failure has happened.
bool injected();
// Blocks allocated while armed and not freed since.
long live_armed_blocks();

// A body reports false (after printing why to stderr) when a result is neither
// the correct one nor the documented failure.
using Body = std::function<bool()>;

struct SweepOptions {
    // Fatal exits allowed: the exact stderr tail each must end with (for the
    // push convention "realloc failed during X_push\n"); "" allows a silent
    // exit 1 (nothing at all on stderr).
    std::vector<std::string> fatal_messages;
    // Fatal exits allowed whose stderr contains one of these (logged reasons).
    std::vector<std::string> fatal_logs;
    // Upper bound on k; the sweep fails when the body still sees a failure there.
    long max_k = 5000;
    // Step between k values (1 = every allocation).
    long stride = 1;
    // When > 0: instead of striding, count the allocations of a run without
    // failure and fail this many k values spread evenly over them.
    long samples = 0;
};

struct SweepResult {
    long cases = 0;         // children run
    long fatal_exits = 0;   // of which ended by a documented fatal exit
    long allocations = 0;   // allocations of the full run without failure
};

// Runs body in a child per k; the body calls begin/end itself around the
// library calls under test (so its own bookkeeping is not counted).
// Outside a sweep, arm(k)/disarm() drive a single case directly.
SweepResult sweep(const char *what, const Body &body, const SweepOptions &options);

inline std::string push_message(const char *array_name) {
    return std::string("realloc failed during ") + array_name + "_push\n";
}

}  // namespace allocfail

// Inside a body: fail the case with a message.
#define ALLOCFAIL_CHECK(cond)                                                        \
    do {                                                                             \
        if (!(cond)) {                                                               \
            fprintf(stderr, "check failed: %s (%s:%d)\n", #cond, __FILE__, __LINE__); \
            return false;                                                            \
        }                                                                            \
    } while (0)
