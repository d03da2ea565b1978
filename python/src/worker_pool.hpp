// Worker threads kept between batch calls. Starting threads for every call
// costs tens of microseconds each and leaves the engine's per-thread word
// caches cold, which a stream of small batches (a Dask partition, a chunked
// DataFrame) pays again and again. Kept threads wait on a condition variable
// and never touch Python. set_enabled(false) starts threads per call instead,
// the plain way, so the tests can hold the two to the same results.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <thread>

namespace norvane_py {

// A piece of work some helper threads run beside the caller. fn is run at
// most `helpers` times, each on its own thread; finish() returns once no run
// is left going and none can start.
class worker_pool {
  public:
    template <class F>
    class job;

    static worker_pool &instance() { return *current(); }

    // After fork in the child: the parent's threads are gone and its locks may
    // be held forever, so a new pool starts empty. The old one is left as it is.
    static void reset_after_fork() { current() = new worker_pool; }

    static void set_enabled(bool on) { enabled().store(on, std::memory_order_relaxed); }
    static bool is_enabled() { return enabled().load(std::memory_order_relaxed); }

  private:
    struct task {
        void (*run)(void *);
        void *arg;
        unsigned unstarted; // helper runs not begun yet
        unsigned running = 0;
        std::condition_variable finished;
    };

    static worker_pool *&current() {
        static worker_pool *pool = new worker_pool; // never freed: its threads outlive any exit order
        return pool;
    }
    static std::atomic<bool> &enabled() {
        static std::atomic<bool> on{true};
        return on;
    }

    // Threads to start so that `helpers` more runs find one; the pool grows to
    // what the busiest moment asked and keeps that many.
    void post(task &t) {
        const unsigned runs = t.unstarted;
        std::unique_lock<std::mutex> lock(mutex_);
        queue_.push_back(&t);
        queued_ += t.unstarted;
        while (idle_ + started_waiting_ < queued_ && threads_ < kMaxThreads) {
            try {
                std::thread(&worker_pool::loop, this).detach();
            } catch (...) {
                break; // fewer helpers: the caller does the rest
            }
            threads_++;
            started_waiting_++;
        }
        lock.unlock();
        for (unsigned i = 0; i < runs; i++) wake_.notify_one();
    }

    void finish(task &t) {
        std::unique_lock<std::mutex> lock(mutex_);
        if (t.unstarted > 0) {
            queued_ -= t.unstarted;
            t.unstarted = 0;
            for (auto it = queue_.begin(); it != queue_.end(); ++it)
                if (*it == &t) {
                    queue_.erase(it);
                    break;
                }
        }
        t.finished.wait(lock, [&] { return t.running == 0; });
    }

    void loop() {
        std::unique_lock<std::mutex> lock(mutex_);
        started_waiting_--;
        for (;;) {
            idle_++;
            wake_.wait(lock, [&] { return !queue_.empty(); });
            idle_--;
            task *t = queue_.front();
            if (--t->unstarted == 0) queue_.pop_front();
            queued_--;
            t->running++;
            lock.unlock();
            t->run(t->arg);
            lock.lock();
            if (--t->running == 0) t->finished.notify_all();
        }
    }

    static constexpr unsigned kMaxThreads = 512;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<task *> queue_;
    size_t queued_ = 0;           // runs waiting in the queue
    unsigned idle_ = 0;           // threads waiting for work
    unsigned started_waiting_ = 0; // threads started that have not reached the wait yet
    unsigned threads_ = 0;

  public:
    // fn() on up to `helpers` other threads, from the pool or, with the pool
    // off, started for this job; the destructor waits for them (fn must stop
    // by itself once the work is done). Fewer helpers than asked when threads
    // cannot be started.
    template <class F>
    class job {
      public:
        job(unsigned helpers, F &fn) : fn_(fn) {
            if (helpers == 0) return;
            if (!is_enabled()) {
                for (unsigned i = 0; i < helpers; i++) {
                    try {
                        own_.emplace_back([this] { fn_(); });
                    } catch (...) {
                        break;
                    }
                }
                return;
            }
            pool_ = &instance();
            task_.run = [](void *f) { (*static_cast<F *>(f))(); };
            task_.arg = &fn_;
            task_.unstarted = helpers;
            pool_->post(task_);
        }
        job(const job &) = delete;
        job &operator=(const job &) = delete;
        ~job() { wait(); }

        // Waits for the helpers that started; the others never will.
        void wait() {
            if (pool_ != nullptr) {
                pool_->finish(task_);
                pool_ = nullptr;
            }
            for (std::thread &t : own_) t.join();
            own_.clear();
        }

      private:
        F &fn_;
        worker_pool *pool_ = nullptr;
        task task_{};
        std::deque<std::thread> own_;
    };
};

} // namespace norvane_py
