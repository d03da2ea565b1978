// The norvane command end to end: invocations with their expected output and
// exit status, including bad usage and missing data.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "norvane.hpp"

extern char **environ;

namespace {

namespace fs = std::filesystem;

struct cli_result {
    std::string out;
    std::string err;
    int code = -1;
};

std::string slurp(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void write_file(const fs::path &path, const std::string &text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

class temp_dir {
  public:
    temp_dir() {
        std::string tmpl = (fs::temp_directory_path() / "norvane-cli-XXXXXX").string();
        char *made = ::mkdtemp(tmpl.data());
        if (made == nullptr) throw std::runtime_error("mkdtemp failed");
        path_ = made;
    }
    ~temp_dir() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    const fs::path &path() const { return path_; }

  private:
    fs::path path_;
};

// Runs the command with stdin from a file holding input; stdout and stderr
// go to files so large outputs cannot block the child.
cli_result run_cli(const std::vector<std::string> &args, const std::string &input = {}) {
    static temp_dir io;
    static int serial = 0;
    std::string tag = std::to_string(serial++);
    fs::path in = io.path() / ("in" + tag), out = io.path() / ("out" + tag),
             err = io.path() / ("err" + tag);
    write_file(in, input);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, in.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<std::string> argv_s = {NORVANE_CLI};
    argv_s.insert(argv_s.end(), args.begin(), args.end());
    std::vector<char *> argv;
    for (std::string &a : argv_s) argv.push_back(a.data());
    argv.push_back(nullptr);

    cli_result r;
    pid_t pid;
    if (posix_spawn(&pid, NORVANE_CLI, &actions, nullptr, argv.data(), environ) == 0) {
        int status = 0;
        waitpid(pid, &status, 0);
        r.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    posix_spawn_file_actions_destroy(&actions);
    r.out = slurp(out);
    r.err = slurp(err);
    fs::remove(in);
    fs::remove(out);
    fs::remove(err);
    return r;
}

struct cli_case {
    std::vector<std::string> args;
    std::string input;
    std::string out;         // expected standard output, exactly
    int code;                // expected exit status
    std::string err_has = {}; // a piece the standard error must contain
};

void check_cases(const std::vector<cli_case> &cases) {
    for (const cli_case &c : cases) {
        std::string shown;
        for (const std::string &a : c.args) shown += " " + a;
        SCOPED_TRACE("norvane" + shown);
        cli_result r = run_cli(c.args, c.input);
        EXPECT_EQ(r.code, c.code) << r.err;
        EXPECT_EQ(r.out, c.out);
        if (!c.err_has.empty()) {
            EXPECT_NE(r.err.find(c.err_has), std::string::npos) << r.err;
        }
    }
}

TEST(Cli, UsageAndErrors) {
    check_cases({
        {{"--version"}, "", "norvane 0.1.0\n", 0},
        {{"scripts", "--version"}, "", "norvane 0.1.0\n", 0},
        {{}, "", "", 2, "usage: norvane"},
        {{"frobnicate"}, "", "", 2, "unknown command 'frobnicate'"},
        {{"scripts", "--frob"}, "", "", 2, "unknown option '--frob'"},
        {{"scripts", "-x"}, "", "", 2, "unknown option '-x'"},
        {{"scripts", "--json=yes"}, "", "", 2, "takes no value"},
        {{"scripts", "--threads"}, "", "", 2, "--threads needs a value"},
        {{"scripts", "--threads", "many"}, "", "", 2, "--threads needs a number"},
        {{"scripts", "--lang", "en"}, "", "", 2, "'--lang' is not used by 'scripts'"},
        {{"ngrams", "--auto", "3"}, "", "", 2, "'--auto' is not used by 'ngrams'"},
    });
    // Each subcommand either checks its arguments or says its module is absent.
    std::vector<cli_case> per_module = {
#if defined(NORVANE_HAVE_NGRAMS) && defined(NORVANE_CLI_SOURCE_NGRAMS)
        {{"ngrams"}, "", "", 2, "ngrams needs N"},
        {{"ngrams", "0", "abc"}, "", "", 2, "ngrams needs N"},
        {{"ngrams", "x", "abc"}, "", "", 2, "ngrams needs N"},
#else
        {{"ngrams", "3", "abc"}, "", "", 3, "no n-gram module"},
#endif
#if defined(NORVANE_HAVE_NUMEX) && defined(NORVANE_CLI_SOURCE_NUMEX)
        {{"numex"}, "", "", 2, "numex needs a language"},
#else
        {{"numex", "en", "ten"}, "", "", 3, "no numex module"},
#endif
#if defined(NORVANE_HAVE_TRANSLITERATE) && defined(NORVANE_CLI_SOURCE_TRANSLITERATE)
        {{"transliterate"}, "", "", 2, "needs a transliterator NAME or --auto"},
        {{"transliterate", "--lang", "ru", "x"}, "", "", 2, "--lang is used with --auto"},
        {{"transliterate", "--auto", "--list"}, "", "", 2, "do not go together"},
#else
        {{"transliterate", "latin-ascii", "x"}, "", "", 3, "no transliteration module"},
#endif
#if defined(NORVANE_HAVE_TRIE) && defined(NORVANE_CLI_SOURCE_TRIE) && defined(NORVANE_CLI_SOURCE_TRIE_SEARCH)
        {{"trie"}, "", "", 2, "trie needs build, get or search"},
        {{"trie", "prune"}, "", "", 2, "unknown trie command 'prune'"},
        {{"trie", "get"}, "", "", 2, "needs a trie FILE"},
        {{"trie", "build"}, "", "", 2, "needs one output file"},
        {{"trie", "get", "/nonexistent/x.trie", "a"}, "", "", 3, "cannot read /nonexistent/x.trie"},
#else
        {{"trie", "get", "x.trie", "a"}, "", "", 3, "no trie module"},
#endif
    };
    check_cases(per_module);
    for (const char *command : {"transliterate", "numex", "scripts", "trie", "ngrams"}) {
        cli_result r = run_cli({command, "--help"});
        EXPECT_EQ(r.code, 0) << command;
        EXPECT_EQ(r.out.rfind(std::string("usage: norvane ") + command, 0), 0u) << r.out;
    }
    cli_result r = run_cli({"--help"});
    EXPECT_EQ(r.code, 0);
    EXPECT_NE(r.out.find("exit status"), std::string::npos);
}

#if defined(NORVANE_HAVE_SCRIPTS) && defined(NORVANE_CLI_SOURCE_UNICODE_SCRIPTS)
TEST(Cli, Scripts) {
    check_cases({
        {{"scripts", "abc мир"}, "", "Latn 0:3 \"abc\"; Cyrl 3:7 \" мир\"\n", 0},
        {{"scripts", "東京 Tokyo", "123 "}, "", "Hani 0:6 \"東京\"; Latn 6:6 \" Tokyo\"\nZyyy 0:4 \"123 \"\n", 0},
        {{"scripts"}, "Ἀθήνα\n\nsay \"hi\"\n", "Grek 0:11 \"Ἀθήνα\"\n\nLatn 0:8 \"say \\\"hi\\\"\"\n", 0},
        {{"scripts", "-"}, "a\r\nb", "Latn 0:1 \"a\"\nLatn 0:1 \"b\"\n", 0},
        {{"scripts", "--json", "ab\tмир"}, "",
         "[{\"script\":\"Latn\",\"start\":0,\"len\":2,\"text\":\"ab\"},"
         "{\"script\":\"Cyrl\",\"start\":2,\"len\":7,\"text\":\"\\tмир\"}]\n",
         0},
        // A stray continuation byte becomes its own unknown run; the line goes on.
        {{"scripts", "a\x80" "b"}, "", "Latn 0:1 \"a\"; Zzzz 1:1 \"\x80\"; Latn 2:1 \"b\"\n", 0},
        {{"scripts", "--", "--json"}, "", "Latn 0:6 \"--json\"\n", 0},
    });
}

// Output order follows input order whatever the number of threads.
TEST(Cli, ThreadsKeepOrder) {
    std::string input;
    for (int i = 0; i < 60000; i++)
        input += (i % 3 == 0 ? "улица " : i % 3 == 1 ? "Straße " : "東京 ") + std::to_string(i) + "\n";
    cli_result one = run_cli({"scripts", "--threads", "1"}, input);
    cli_result many = run_cli({"scripts", "--threads", "4"}, input);
    ASSERT_EQ(one.code, 0);
    ASSERT_EQ(many.code, 0);
    EXPECT_EQ(one.out, many.out);
    EXPECT_EQ(std::count(one.out.begin(), one.out.end(), '\n'), 60000);
    EXPECT_EQ(one.out.substr(0, one.out.find('\n')), "Cyrl 0:12 \"улица 0\"");
}
#endif

#if defined(NORVANE_HAVE_NGRAMS) && defined(NORVANE_CLI_SOURCE_NGRAMS)
TEST(Cli, Ngrams) {
    check_cases({
        {{"ngrams", "3", "hello"}, "", "hel_ _ell_ _llo\n", 0},
        {{"ngrams", "--no-markers", "3", "hello world"}, "", "hel ell llo wor orl rld\n", 0},
        {{"ngrams", "2", "straße"}, "", "st_ _tr_ _ra_ _aß_ _ße\n", 0},
        {{"ngrams", "3", "hel"}, "", "\n", 0},
        {{"ngrams", "1"}, "ab\n\ncd ef\n", "a_ _b\n\nc_ _d e_ _f\n", 0},
    });
}
#endif

} // namespace
