// Line-by-line processing for the command: one result line per input line,
// in input order, optionally spread over worker threads.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace norvane::cli {

// Appends the result for one line (without its newline) to out. Returns
// nullptr when the line was processed, else a short reason (a static text)
// why it was not; out still receives something, so the output stays aligned
// with the input. Called from several threads at once when threads > 1, so it
// must only read shared state. Lines holding a NUL byte or invalid UTF-8 never
// reach it.
using line_fn = std::function<const char *(std::string_view line, std::string &out)>;

// What stands in the output for a line that is not text.
enum class refusal {
    unchanged, // the line itself
    null,      // the JSON literal null
    empty,     // an empty line
};

struct line_options {
    unsigned threads = 1;
    bool progress = false; // a status line on standard error while reading stdin
    bool notes = true;     // one line on standard error per line that failed
    bool colour = false;   // notes in colour (for a terminal)
    refusal refused = refusal::unchanged;
    // Records are CSV records separated by this delimiter, so a newline inside
    // a quoted field does not end one. 0: every newline ends a line.
    char csv_delimiter = 0;
    bool header = false; // the first line of standard input is passed on as it is
};

struct line_stats {
    size_t lines = 0;
    size_t failed = 0;
    bool write_error = false;
    bool read_error = false;
};

// Runs fn over each text given on the command line (notes say "text N").
line_stats run_texts(const std::vector<std::string> &texts, const line_options &options,
                     const line_fn &fn);

// Runs fn over every line of the file descriptor (standard input). A final
// line without a newline counts as a line; "\r\n" endings are accepted.
line_stats run_stream(int fd, const line_options &options, const line_fn &fn);

enum class read_status { done, stopped, failed };

// Calls fn with each line of fd (without its line end) and its 1-based
// number, in order, until fn returns false (stopped) or the input ends (done)
// or cannot be read (failed).
read_status for_each_line(int fd, const std::function<bool(std::string_view line, size_t number)> &fn);

// Where the next record of a CSV text ends: the state of a quoting scan that
// can be fed a text in pieces.
class csv_scanner {
  public:
    explicit csv_scanner(char delimiter) : delimiter_(delimiter) {}
    // The offset of the first newline at or after from that ends a record,
    // or npos; the state carries on to the next call.
    size_t find_end(std::string_view text, size_t from);

  private:
    enum class state { field_start, unquoted, quoted, quote_in_quoted };
    char delimiter_;
    state state_ = state::field_start;
};

} // namespace norvane::cli
