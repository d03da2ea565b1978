// The Python package's kept worker threads (header only, no Python in it):
// every job's work done once, by its own helpers only, none of them still
// running when the job is over, with the pool on and off. Runs under TSan.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>
#include <thread>
#include <vector>

#include "../python/src/worker_pool.hpp"

namespace {

using norvane_py::worker_pool;

// Items handed out one at a time, as the batch calls hand out chunks.
struct counted_work {
    size_t items;
    std::atomic<size_t> next{0};
    std::atomic<size_t> done{0};
    std::atomic<int> inside{0};  // helpers and the caller running it now
    std::atomic<int> outsiders{0};  // runs that began after the job was over
    std::atomic<bool> over{false};

    explicit counted_work(size_t n) : items(n) {}
    void operator()() {
        if (over.load()) outsiders++;
        inside++;
        for (size_t i; (i = next.fetch_add(1)) < items;) {
            if (i % 97 == 0) std::this_thread::sleep_for(std::chrono::microseconds(50));
            done++;
        }
        inside--;
    }
};

void run_jobs(unsigned callers, unsigned helpers, int jobs_each) {
    std::vector<std::thread> threads;
    std::atomic<int> faults{0};
    for (unsigned c = 0; c < callers; c++) {
        threads.emplace_back([&, c] {
            // Kept past each job, so a late helper would be seen, not crash.
            std::vector<std::unique_ptr<counted_work>> kept;
            for (int j = 0; j < jobs_each; j++) {
                kept.push_back(std::make_unique<counted_work>(50 + 131 * ((c + j) % 7)));
                counted_work &w = *kept.back();
                {
                    worker_pool::job<counted_work> job(helpers, w);
                    w();
                }
                w.over = true;
                if (w.done.load() != w.items || w.inside.load() != 0) faults++;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            for (auto &w : kept)
                if (w->outsiders.load() != 0 || w->inside.load() != 0) faults++;
            kept.clear();
        });
    }
    for (std::thread &t : threads) t.join();
    EXPECT_EQ(faults.load(), 0);
}

class WorkerPool : public ::testing::TestWithParam<bool> {
  protected:
    void SetUp() override { worker_pool::set_enabled(GetParam()); }
    void TearDown() override { worker_pool::set_enabled(true); }
};

TEST_P(WorkerPool, EveryItemOnceAndNoHelperOutlivesItsJob) {
    run_jobs(1, 3, 200);
    run_jobs(4, 5, 60);  // more helpers asked at once than the pool has at first
}

TEST_P(WorkerPool, NoHelpersMeansTheCallerAlone) {
    counted_work w(1000);
    {
        worker_pool::job<counted_work> job(0, w);
        w();
    }
    EXPECT_EQ(w.done.load(), 1000u);
}

TEST_P(WorkerPool, WaitingTwiceIsHarmless) {
    counted_work w(500);
    worker_pool::job<counted_work> job(2, w);
    w();
    job.wait();
    job.wait();
    EXPECT_EQ(w.done.load(), 500u);
    EXPECT_EQ(w.inside.load(), 0);
}

INSTANTIATE_TEST_SUITE_P(KeptAndPerCall, WorkerPool, ::testing::Bool(),
                         [](const auto &info) { return info.param ? "kept" : "per_call"; });

}  // namespace
