// Where the calling thread's time goes in a text batch, for the benchmark:
// reading the input, making the result objects (both under the GIL), its own
// share of the work and waiting for the workers, and dropping the input
// references. Off by default; when on, a clock is read around each step and
// each emitted chunk, and the last batch of the calling thread is kept.
#pragma once

#include <atomic>
#include <chrono>

namespace norvane_py::batch_profile {

struct figures {
    double gather = 0, emit = 0, work = 0, wait = 0, drop = 0; // seconds
    double total = 0;
};

inline std::atomic<bool> &enabled_flag() {
    static std::atomic<bool> on{false};
    return on;
}
inline void set_enabled(bool on) { enabled_flag().store(on, std::memory_order_relaxed); }
inline bool enabled() { return enabled_flag().load(std::memory_order_relaxed); }

inline figures &last() {
    thread_local figures f;
    return f;
}

// Adds the time from its making to its end to one figure (when profiling).
class span {
  public:
    explicit span(double figures::*to) : to_(enabled() ? to : nullptr) {
        if (to_ != nullptr) start_ = std::chrono::steady_clock::now();
    }
    span(const span &) = delete;
    span &operator=(const span &) = delete;
    ~span() {
        if (to_ != nullptr) last().*to_ += std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    }

  private:
    double figures::*to_;
    std::chrono::steady_clock::time_point start_;
};

} // namespace norvane_py::batch_profile
