/*
 * Runs a line function over a stream and prints one result per line or CSV record, in input order.
 * A reader cuts the stream into batches that end where a line ends, process fills a batch's output
 * and notes, and a writer prints them while counting lines. With one thread these steps alternate
 * on the calling thread; with more, workers do the processing while the calling thread still reads
 * and writes. A batch is handled by one thread at a time and changes hands under a mutex.
 */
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
#include <utility>

#include "text_check.hpp"

namespace norvane::cli {

// Feeds text through the quoting states and stops at a newline outside quotes. For a,"b\nc"\n
// (with \n as one byte) the newline at offset 4 is passed over in the quoted state and 7 is
// returned. To go on, call again from the returned offset plus one: each byte must be fed once and
// in order, or the state no longer fits the text.
size_t csv_scanner::find_end(std::string_view text, size_t from) {
    for (size_t i = from; i < text.size(); i++) {
        char c = text[i];
        switch (state_) {
        case state::field_start:
            // A quote opens a quoted field only as the first byte of the field; further on, in the
            // unquoted state, it is an ordinary character and does not hide a newline.
            if (c == '"')
                state_ = state::quoted;
            else if (c == '\n')
                return i;
            else if (c != delimiter_)
                state_ = state::unquoted;
            break;
        case state::unquoted:
            if (c == delimiter_) state_ = state::field_start;
            if (c == '\n') {
                state_ = state::field_start;
                return i;
            }
            break;
        case state::quoted:
            if (c == '"') state_ = state::quote_in_quoted;
            break;
        case state::quote_in_quoted:
            // A doubled quote is a quote; anything else closed the field.
            if (c == '"') {
                state_ = state::quoted;
            } else if (c == delimiter_) {
                state_ = state::field_start;
            } else if (c == '\n') {
                state_ = state::field_start;
                return i;
            } else {
                state_ = state::unquoted;
            }
            break;
        }
    }
    return std::string_view::npos;
}

namespace {

constexpr size_t kReadSize = 1 << 18;

// A line that failed, by its index in its batch.
struct note {
    size_t index;
    const char *reason;
    size_t at; // byte offset the reason refers to, or npos
};

// A run of whole input lines and the output made from them.
struct batch {
    // Filled by reader::next, which clears it first. That is why reset leaves it alone, along with
    // first, which the run functions set for every batch they read.
    std::string input;
    std::string output;
    std::vector<note> notes;
    size_t lines = 0;
    size_t failed = 0;
    // Set by a worker and read by the calling thread, both holding the mutex of run_parallel; the
    // single-threaded path does not look at it.
    bool done = false;
    bool first = false; // begins the input

    void reset() {
        output.clear();
        notes.clear();
        lines = failed = 0;
        done = false;
    }
};

void process_line(std::string_view line, const line_options &o, const line_fn &fn, batch &b) {
    // The text check comes before fn, so fn can rely on valid UTF-8 without NUL bytes. A refused
    // line still gets its output line, which keeps output and input aligned.
    size_t bad = first_bad_byte(line);
    if (bad != std::string_view::npos) {
        switch (o.refused) {
        case refusal::unchanged: b.output.append(line); break;
        case refusal::null: b.output.append("null"); break;
        case refusal::empty: break;
        }
        // lines has not been increased yet, so it is the 0-based index of this line in the batch;
        // the writer turns it into a line number.
        b.notes.push_back({b.lines, line[bad] == '\0' ? "NUL byte" : "invalid UTF-8", bad});
        b.failed++;
    } else if (const char *why = fn(line, b.output)) {
        b.notes.push_back({b.lines, why, std::string_view::npos});
        b.failed++;
    }
    b.output.push_back('\n');
    b.lines++;
}

void process(batch &b, const line_options &o, const line_fn &fn) {
    std::string_view in(b.input);
    b.output.reserve(in.size() + in.size() / 4);
    // A fresh scanner per batch is right because the reader ends a batch only where a record ends,
    // or at the end of the input, so a batch starts at the start of a field.
    csv_scanner csv(o.csv_delimiter);
    size_t pos = 0;
    while (pos < in.size()) {
        size_t nl = o.csv_delimiter ? csv.find_end(in, pos) : in.find('\n', pos);
        size_t end = nl == std::string_view::npos ? in.size() : nl;
        // An unclosed quote runs to the end of the input, less its last newline.
        if (nl == std::string_view::npos && end > pos && in[end - 1] == '\n') end--;
        std::string_view line = in.substr(pos, end - pos);
        // The carriage return of a "\r\n" ending is dropped, for the header as well, so output
        // lines end in "\n" alone.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        // The header skips both fn and the text check but counts as a line, so the numbers in
        // later notes still match the input.
        if (b.first && pos == 0 && o.header) {
            b.output.append(line).push_back('\n');
            b.lines++;
        } else {
            process_line(line, o, fn, b);
        }
        pos = end + 1;
    }
}

bool write_all(const std::string &s) {
    if (s.empty()) return true;
    if (std::fwrite(s.data(), 1, s.size(), stdout) != s.size()) return false;
    // Flushing after each batch makes results visible at once on a pipe or terminal, and brings a
    // failed write to light while the run can still stop.
    return std::fflush(stdout) == 0;
}

// Cuts the stream into batches of whole lines. read(2) returns what is there,
// so a terminal or a slow pipe gets its answers line by line.
class reader {
  public:
    reader(int fd, char csv_delimiter) : fd_(fd), buf_(kReadSize), csv_(csv_delimiter), csv_on_(csv_delimiter != 0) {}

    // Next batch of whole lines; false at the end of input or on a read error.
    bool next(std::string &out) {
        // Bytes after the last line end wait in carry_ for the next read. Reading "ab\ncd" and
        // then "e\nf" gives "ab\n", then "cde\n", then "f" at the end of the input. After a read
        // error the carried bytes are still delivered once; the caller must ask failed() to tell
        // the error from a normal end.
        out.clear();
        while (!eof_) {
            ssize_t got = ::read(fd_, buf_.data(), buf_.size());
            if (got < 0) {
                if (errno == EINTR) continue;
                failed_ = eof_ = true;
                break;
            }
            if (got == 0) {
                eof_ = true;
                break;
            }
            std::string_view chunk(buf_.data(), static_cast<size_t>(got));
            size_t last_nl = last_end(chunk);
            if (last_nl == std::string_view::npos) {
                carry_.append(chunk);
                continue;
            }
            // The swap moves the carried start of the line into out and leaves carry_ with the
            // emptied buffer, which is then refilled with the new remainder.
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

    bool failed() const { return failed_; }

  private:
    size_t last_end(std::string_view chunk) {
        if (!csv_on_) return chunk.rfind('\n');
        size_t last = std::string_view::npos;
        // The scan runs until npos even after a line end was found, so that the state covers the
        // whole chunk before the next one is fed.
        for (size_t at = csv_.find_end(chunk, 0); at != std::string_view::npos; at = csv_.find_end(chunk, at + 1))
            last = at;
        return last;
    }

    int fd_;
    std::vector<char> buf_;
    std::string carry_;
    csv_scanner csv_;
    bool csv_on_;
    bool eof_ = false;
    bool failed_ = false;
};

class progress_line {
  public:
    // last_ is initialised from start_, which works because start_ is declared first. It also
    // means nothing is shown in the first 250 ms.
    explicit progress_line(bool on) : on_(on), start_(clock::now()), last_(start_) {}
    ~progress_line() { clear(); }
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
    // Takes the status line away so another message starts on a clean line.
    void clear() {
        if (on_ && shown_) std::fputs("\r\x1b[K", stderr);
        shown_ = false;
    }

  private:
    using clock = std::chrono::steady_clock;
    bool on_;
    bool shown_ = false;
    clock::time_point start_, last_;
};

// Writes a finished batch: its output, then its notes, numbered from the
// lines already written.
class writer {
  public:
    writer(const line_options &o, const char *label, progress_line *progress)
        : o_(o), label_(label), progress_(progress) {}

    void put(const batch &b) {
        // After one failed write no more output is attempted, but notes and counts go on, so
        // batches already in flight are still accounted for.
        if (!stats.write_error && !write_all(b.output)) stats.write_error = true;
        if (o_.notes && !b.notes.empty()) {
            if (progress_ != nullptr) progress_->clear();
            for (const note &n : b.notes) {
                size_t number = stats.lines + n.index + 1;
                const char *on = o_.colour ? "\x1b[33m" : "";
                const char *off = o_.colour ? "\x1b[39m" : "";
                if (n.at == std::string_view::npos)
                    std::fprintf(stderr, "norvane: %s%s %zu%s: %s\n", on, label_, number, off, n.reason);
                else
                    std::fprintf(stderr, "norvane: %s%s %zu%s: %s at byte %zu\n", on, label_, number, off,
                                 n.reason, n.at + 1);
            }
        }
        stats.lines += b.lines;
        stats.failed += b.failed;
        if (progress_ != nullptr) progress_->update(stats.lines);
    }

    line_stats stats;

  private:
    const line_options &o_;
    const char *label_;
    progress_line *progress_;
};

line_stats run_single(reader &in, const line_options &o, progress_line &progress, const line_fn &fn) {
    writer out(o, "line", &progress);
    batch b;
    bool first = true;
    while (!out.stats.write_error && in.next(b.input)) {
        b.reset();
        b.first = std::exchange(first, false);
        process(b, o, fn);
        out.put(b);
    }
    out.stats.read_error = in.failed();
    return out.stats;
}

// Workers take batches from a queue; the calling thread reads, and writes the
// finished batches strictly in the order they were read.
line_stats run_parallel(reader &in, const line_options &o, progress_line &progress,
                        const line_fn &fn) {
    // mu guards queue, stop and each batch's done. The contents of a batch need no lock: a worker
    // finishes them before setting done, and the calling thread reads them only after seeing done
    // under mu.
    std::mutex mu;
    std::condition_variable work_ready, batch_done;
    std::deque<batch *> queue;
    bool stop = false;

    std::vector<std::thread> workers;
    workers.reserve(o.threads);
    for (unsigned i = 0; i < o.threads; i++) {
        workers.emplace_back([&] {
            for (;;) {
                batch *b;
                {
                    std::unique_lock lock(mu);
                    work_ready.wait(lock, [&] { return stop || !queue.empty(); });
                    // Checking the queue rather than stop lets workers finish everything queued
                    // before they leave.
                    if (queue.empty()) return;
                    b = queue.front();
                    queue.pop_front();
                }
                process(*b, o, fn);
                {
                    std::lock_guard lock(mu);
                    b->done = true;
                }
                batch_done.notify_all();
            }
        });
    }

    writer out(o, "line", &progress);
    std::deque<std::unique_ptr<batch>> in_flight;
    // Finished batches are reused, so their buffers stay allocated: fresh large
    // blocks would be mapped and unmapped per batch, which costs page faults
    // and cross-core TLB flushes in a process with many threads.
    std::vector<std::unique_ptr<batch>> spare;
    // Bounds memory when one slow batch holds up the writing: with 4 threads, at most 16 batches
    // are kept before the reader waits.
    const size_t max_in_flight = static_cast<size_t>(o.threads) * 4;
    bool first = true;
    // With wait false it writes every finished batch at the front and returns at the first
    // unfinished one; with wait true it waits for the front batch, writes just that one and
    // returns.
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
            out.put(*front);
            spare.push_back(std::move(in_flight.front()));
            in_flight.pop_front();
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
            // Clearing done before the batch is queued again matters: a stale true would have it
            // written before a worker had processed it.
            b->reset();
        }
        if (!in.next(b->input)) break;
        b->first = std::exchange(first, false);
        {
            std::lock_guard lock(mu);
            queue.push_back(b.get());
        }
        in_flight.push_back(std::move(b));
        work_ready.notify_one();
        write_front(false);
        while (in_flight.size() >= max_in_flight) write_front(true);
        if (out.stats.write_error) break;
    }
    while (!in_flight.empty()) write_front(true);

    {
        // stop is set under mu so that a worker between testing the condition and going to sleep
        // cannot miss the wake-up. The joins must precede the return, as the workers use locals of
        // this function by reference.
        std::lock_guard lock(mu);
        stop = true;
    }
    work_ready.notify_all();
    for (auto &t : workers) t.join();
    out.stats.read_error = in.failed();
    return out.stats;
}

} // namespace

line_stats run_texts(const std::vector<std::string> &texts, const line_options &options,
                     const line_fn &fn) {
    writer out(options, "text", nullptr);
    batch b;
    for (const std::string &text : texts) {
        b.reset();
        // Texts skip the splitting in process, so a newline or trailing "\r" inside an argument
        // reaches fn, and the header option has no effect here.
        process_line(text, options, fn, b);
        out.put(b);
        if (out.stats.write_error) break;
    }
    return out.stats;
}

line_stats run_stream(int fd, const line_options &options, const line_fn &fn) {
    reader in(fd, options.csv_delimiter);
    progress_line progress(options.progress);
    if (options.threads <= 1) return run_single(in, options, progress, fn);
    return run_parallel(in, options, progress, fn);
}

read_status for_each_line(int fd, const std::function<bool(std::string_view line, size_t number)> &fn) {
    reader in(fd, 0);
    std::string chunk;
    size_t number = 0;
    while (in.next(chunk)) {
        // A chunk holds whole lines, and only the last chunk may lack the final newline. number
        // runs on across chunks. Lines read before a read error are passed to fn as usual, so a
        // caller that must not act on partial input has to check for failed.
        std::string_view rest(chunk);
        while (!rest.empty()) {
            size_t nl = rest.find('\n');
            std::string_view line = rest.substr(0, nl);
            rest.remove_prefix(nl == std::string_view::npos ? rest.size() : nl + 1);
            if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
            if (!fn(line, ++number)) return read_status::stopped;
        }
    }
    return in.failed() ? read_status::failed : read_status::done;
}

} // namespace norvane::cli
