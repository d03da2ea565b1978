// Line-by-line processing for the command: one result line per input line,
// in input order, optionally spread over worker threads.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace norvane::cli {

// Appends the result for one line (without its newline) to out; returns false
// when the line could not be processed (it still appends something, so the
// output stays aligned with the input). Called from several threads at once
// when threads > 1, so it must only read shared state.
using line_fn = std::function<bool(std::string_view line, std::string &out)>;

struct line_options {
    unsigned threads = 1;
    bool progress = false; // a status line on standard error while reading stdin
};

struct line_stats {
    size_t lines = 0;
    size_t failed = 0;
    bool write_error = false;
};

// Runs fn over each text given on the command line.
line_stats run_texts(const std::vector<std::string> &texts, const line_fn &fn);

// Runs fn over every line of the file descriptor (standard input). A final
// line without a newline counts as a line; "\r\n" endings are accepted.
line_stats run_stream(int fd, const line_options &options, const line_fn &fn);

} // namespace norvane::cli
