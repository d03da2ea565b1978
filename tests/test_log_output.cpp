// The library's diagnostics: redirected, silenced, and written whole.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "log_output.h"
#include "transliterate.h"

namespace {

// Reads from the start whatever the position was. The rewind also makes it valid to read from a
// stream that was just written to.
std::string read_all(FILE *f) {
    std::string s;
    std::rewind(f);
    char buf[4096];
    size_t got;
    while ((got = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, got);
    return s;
}

// Without a table, transliterate logs one error entry and fails.
void provoke_entry() {
    // Writable arrays, since the parameters are char *. The call fails because the fixture's SetUp
    // has removed the table.
    char name[] = "latin-ascii";
    char text[] = "abc";
    EXPECT_EQ(transliterate(name, text, 3), nullptr);
}

// Standard error captured into a temporary file for the scope.
class capture_stderr {
  public:
    // Works on the file descriptor, so the stderr stream object stays the same and the library's
    // own stream setting is not touched. Pending output is flushed first so that it still reaches
    // the old target.
    capture_stderr() : file_(std::tmpfile()) {
        std::fflush(stderr);
        saved_ = ::dup(STDERR_FILENO);
        ::dup2(::fileno(file_), STDERR_FILENO);
    }
    ~capture_stderr() {
        restore();
        std::fclose(file_);
    }
    // Ends the capture before reading, so that buffered text is flushed into the file. Anything
    // written to standard error afterwards goes to the real one.
    std::string text() {
        restore();
        return read_all(file_);
    }

  private:
    void restore() {
        // text() and the destructor both come through here; the -1 turns the second call into a
        // no-op.
        if (saved_ < 0) return;
        std::fflush(stderr);
        ::dup2(saved_, STDERR_FILENO);
        ::close(saved_);
        saved_ = -1;
    }
    FILE *file_;
    int saved_ = -1;
};

class LogOutput : public ::testing::Test {
  protected:
    void SetUp() override { transliteration_module_teardown(); }
    // The stream is a process-wide setting. Without this reset it would still refer to a temporary
    // file that the test has closed.
    void TearDown() override { norvane_log_set_stream(stderr); }
};

// One entry is two lines: the coloured level with the message, then the function, file, line
// number and errno text. regex_match has to cover the whole input, so this also proves that
// exactly one entry was written.
const std::regex kEntry(
    "\x1b\\[31mERR\x1b\\[39m   transliteration table is NULL\\. Call norvane_setup\\(\\) or "
    "transliteration_module_setup\\(\\)\n"
    "  \x1b\\[90m at [a-z_]+ \\([^():]+:[0-9]+\\) \x1b\\[94merrno: [^\n]+\x1b\\[39m\n");

TEST_F(LogOutput, DefaultIsStandardErrorInTheDocumentedFormat) {
    EXPECT_EQ(norvane_log_stream(), stderr);
    capture_stderr cap;
    provoke_entry();
    std::string got = cap.text();
    EXPECT_TRUE(std::regex_match(got, kEntry)) << got;
}

TEST_F(LogOutput, RedirectedAndSilenced) {
    FILE *f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    // Captured although the log goes elsewhere, to show that nothing reaches standard error while
    // redirected or silenced.
    capture_stderr cap;
    norvane_log_set_stream(f);
    EXPECT_EQ(norvane_log_stream(), f);
    provoke_entry();
    norvane_log_set_stream(nullptr);
    // Null means silence here, not a return to standard error.
    EXPECT_EQ(norvane_log_stream(), nullptr);
    provoke_entry();
    EXPECT_EQ(cap.text(), "");
    std::string got = read_all(f);
    std::fclose(f);
    EXPECT_TRUE(std::regex_match(got, kEntry)) << got;
}

TEST_F(LogOutput, ErrnoIsReportedAndKept) {
    FILE *f = std::tmpfile();
    norvane_log_set_stream(f);
    // Set directly before the call, and checked directly after it, before other library calls can
    // change it.
    errno = ENOENT;
    provoke_entry();
    EXPECT_EQ(errno, ENOENT);
    std::string got = read_all(f);
    std::fclose(f);
    EXPECT_NE(got.find(std::string("errno: ") + std::strerror(ENOENT)), std::string::npos) << got;
}

// Entries from many threads never interleave, while another thread switches
// the stream on and off.
TEST_F(LogOutput, ConcurrentEntriesStayWhole) {
    FILE *f = std::tmpfile();
    norvane_log_set_stream(f);
    std::vector<std::thread> threads;
    // Four threads with 200 calls each give at most 800 entries.
    for (int t = 0; t < 4; t++)
        threads.emplace_back([] {
            for (int i = 0; i < 200; i++) provoke_entry();
        });
    std::thread toggler([f] {
        for (int i = 0; i < 200; i++) norvane_log_set_stream(i % 2 ? f : nullptr);
        norvane_log_set_stream(f);
    });
    // All writers and the toggler must have finished before the file is read and closed.
    for (auto &t : threads) t.join();
    toggler.join();
    std::string got = read_all(f);
    std::fclose(f);
    ASSERT_FALSE(got.empty());
    // Each entry is two lines; the whole text is a run of whole entries.
    ASSERT_EQ(got.back(), '\n');
    size_t pos = 0, entries = 0;
    // pos stands at the start of an entry, and the second newline from there ends it. As the text
    // is known to end in a newline, the first search succeeds; an odd line left over makes the
    // second one fail.
    while (pos < got.size()) {
        size_t nl = got.find('\n', pos);
        size_t nl2 = got.find('\n', nl + 1);
        ASSERT_NE(nl2, std::string::npos);
        std::string entry = got.substr(pos, nl2 + 1 - pos);
        ASSERT_TRUE(std::regex_match(entry, kEntry)) << entry;
        entries++;
        pos = nl2 + 1;
    }
    // An upper bound, because entries logged while the stream was off are dropped.
    EXPECT_LE(entries, 800u);
}

} // namespace
