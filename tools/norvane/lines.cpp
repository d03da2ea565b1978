#include "lines.hpp"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

namespace norvane::cli {
namespace {

constexpr size_t kReadSize = 1 << 18;

// A run of whole input lines and the output made from them.
struct batch {
    std::string input;
    std::string output;
    size_t lines = 0;
    size_t failed = 0;
    bool done = false;
};

void process(batch &b, const line_fn &fn) {
    std::string_view in(b.input);
    b.output.reserve(in.size() + in.size() / 4);
    size_t pos = 0;
    while (pos < in.size()) {
        size_t nl = in.find('\n', pos);
        size_t end = nl == std::string_view::npos ? in.size() : nl;
        std::string_view line = in.substr(pos, end - pos);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (!fn(line, b.output)) b.failed++;
        b.output.push_back('\n');
        b.lines++;
        pos = end + 1;
    }
}

bool write_all(const std::string &s) {
    if (s.empty()) return true;
    if (std::fwrite(s.data(), 1, s.size(), stdout) != s.size()) return false;
    return std::fflush(stdout) == 0;
}

// Cuts the stream into batches of whole lines. read(2) returns what is there,
// so a terminal or a slow pipe gets its answers line by line.
class reader {
  public:
    explicit reader(int fd) : fd_(fd), buf_(kReadSize) {}

    // Next batch of whole lines; false at the end of input.
    bool next(std::string &out) {
        out.clear();
        while (!eof_) {
            ssize_t got = ::read(fd_, buf_.data(), buf_.size());
            if (got < 0) {
                if (errno == EINTR) continue;
                eof_ = true;
                break;
            }
            if (got == 0) {
                eof_ = true;
                break;
            }
            std::string_view chunk(buf_.data(), static_cast<size_t>(got));
            size_t last_nl = chunk.rfind('\n');
            if (last_nl == std::string_view::npos) {
                carry_.append(chunk);
                continue;
            }
            out.swap(carry_);
            out.append(chunk.substr(0, last_nl + 1));
            carry_.assign(chunk.substr(last_nl + 1));
            return true;
        }
        if (carry_.empty()) return false;
        out.swap(carry_);
        carry_.clear();
        return true;
    }

  private:
    int fd_;
    std::vector<char> buf_;
    std::string carry_;
    bool eof_ = false;
};

class progress_line {
  public:
    explicit progress_line(bool on) : on_(on), start_(clock::now()), last_(start_) {}
    ~progress_line() {
        if (on_ && shown_) std::fputs("\r\x1b[K", stderr);
    }
    void update(size_t lines) {
        if (!on_) return;
        auto now = clock::now();
        if (now - last_ < std::chrono::milliseconds(250)) return;
        last_ = now;
        double secs = std::chrono::duration<double>(now - start_).count();
        std::fprintf(stderr, "\r\x1b[Knorvane: %zu lines, %.0f lines/s", lines,
                     secs > 0 ? static_cast<double>(lines) / secs : 0.0);
        shown_ = true;
    }

  private:
    using clock = std::chrono::steady_clock;
    bool on_;
    bool shown_ = false;
    clock::time_point start_, last_;
};

void add(line_stats &stats, const batch &b) {
    stats.lines += b.lines;
    stats.failed += b.failed;
}

line_stats run_single(reader &in, progress_line &progress, const line_fn &fn) {
    line_stats stats;
    batch b;
    while (in.next(b.input)) {
        b.output.clear();
        b.lines = b.failed = 0;
        process(b, fn);
        add(stats, b);
        if (!write_all(b.output)) {
            stats.write_error = true;
            break;
        }
        progress.update(stats.lines);
    }
    return stats;
}

// Workers take batches from a queue; the calling thread reads, and writes the
// finished batches strictly in the order they were read.
line_stats run_parallel(reader &in, unsigned threads, progress_line &progress,
                        const line_fn &fn) {
    std::mutex mu;
    std::condition_variable work_ready, batch_done;
    std::deque<batch *> queue;
    bool stop = false;

    std::vector<std::thread> workers;
    workers.reserve(threads);
    for (unsigned i = 0; i < threads; i++) {
        workers.emplace_back([&] {
            for (;;) {
                batch *b;
                {
                    std::unique_lock lock(mu);
                    work_ready.wait(lock, [&] { return stop || !queue.empty(); });
                    if (queue.empty()) return;
                    b = queue.front();
                    queue.pop_front();
                }
                process(*b, fn);
                {
                    std::lock_guard lock(mu);
                    b->done = true;
                }
                batch_done.notify_all();
            }
        });
    }

    line_stats stats;
    std::deque<std::unique_ptr<batch>> in_flight;
    // Finished batches are reused, so their buffers stay allocated: fresh large
    // blocks would be mapped and unmapped per batch, which costs page faults
    // and cross-core TLB flushes in a process with many threads.
    std::vector<std::unique_ptr<batch>> spare;
    const size_t max_in_flight = static_cast<size_t>(threads) * 4;
    auto write_front = [&](bool wait) {
        while (!in_flight.empty()) {
            batch *front = in_flight.front().get();
            {
                std::unique_lock lock(mu);
                if (!front->done) {
                    if (!wait) return;
                    batch_done.wait(lock, [&] { return front->done; });
                }
            }
            add(stats, *front);
            if (!stats.write_error && !write_all(front->output)) stats.write_error = true;
            spare.push_back(std::move(in_flight.front()));
            in_flight.pop_front();
            progress.update(stats.lines);
            if (!wait) continue;
            return;
        }
    };

    for (;;) {
        std::unique_ptr<batch> b;
        if (spare.empty()) {
            b = std::make_unique<batch>();
        } else {
            b = std::move(spare.back());
            spare.pop_back();
            b->output.clear();
            b->lines = b->failed = 0;
            b->done = false;
        }
        if (!in.next(b->input)) break;
        {
            std::lock_guard lock(mu);
            queue.push_back(b.get());
        }
        in_flight.push_back(std::move(b));
        work_ready.notify_one();
        write_front(false);
        while (in_flight.size() >= max_in_flight) write_front(true);
        if (stats.write_error) break;
    }
    while (!in_flight.empty()) write_front(true);

    {
        std::lock_guard lock(mu);
        stop = true;
    }
    work_ready.notify_all();
    for (auto &t : workers) t.join();
    return stats;
}

} // namespace

line_stats run_texts(const std::vector<std::string> &texts, const line_fn &fn) {
    line_stats stats;
    std::string out;
    for (const std::string &text : texts) {
        out.clear();
        if (!fn(text, out)) stats.failed++;
        out.push_back('\n');
        stats.lines++;
        if (!write_all(out)) {
            stats.write_error = true;
            break;
        }
    }
    return stats;
}

line_stats run_stream(int fd, const line_options &options, const line_fn &fn) {
    reader in(fd);
    progress_line progress(options.progress);
    if (options.threads <= 1) return run_single(in, progress, fn);
    return run_parallel(in, options.threads, progress, fn);
}

} // namespace norvane::cli
