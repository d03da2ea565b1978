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
#include "transliteration_builder.h"
#include "numex_builder.h"

// Runs the norvane command as a child process and compares its standard output, its exit status
// and a piece of its standard error with tables of expected rows. check_cases walks a table and
// run_cli carries out one invocation, with files standing in for the three standard streams. The
// two fixtures write small data tables into a temporary directory before each test, and the rows
// point the command there with --data-dir. The last tests use the tables of the build tree and are
// skipped when those do not exist. The child is given this process's environment through environ.
extern char **environ;

namespace {

namespace fs = std::filesystem;

struct cli_result {
    std::string out;
    std::string err;
    // Stays -1 when the command could not be started, a value no real exit status can have.
    int code = -1;
};

// Returns an empty string for a file that cannot be opened as well as for an empty one, so run_cli
// can call it even if the child never created its output.
std::string slurp(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Binary mode keeps CR LF pairs and invalid UTF-8 exactly as the rows spell them. The stream
// closes on return, so the data is in the file before a child opens it.
void write_file(const fs::path &path, const std::string &text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

class temp_dir {
  public:
    temp_dir() {
        // mkdtemp replaces the six X characters in place, so the template has to be a writable
        // string and not a temporary's c_str().
        std::string tmpl = (fs::temp_directory_path() / "norvane-cli-XXXXXX").string();
        char *made = ::mkdtemp(tmpl.data());
        if (made == nullptr) throw std::runtime_error("mkdtemp failed");
        path_ = made;
    }
    ~temp_dir() {
        // The error_code overload reports a failed removal without throwing, which would end the
        // program if it happened in a destructor.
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
    // One directory serves every call and goes away at program exit. The serial number gives each
    // call its own file names, such as in0, out0 and err0.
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
    // The pointers lead into the strings of argv_s, so they are taken only after argv_s has its
    // final size; a later insertion could move the strings. The array must end with a null
    // pointer.
    for (std::string &a : argv_s) argv.push_back(a.data());
    argv.push_back(nullptr);

    cli_result r;
    pid_t pid;
    // posix_spawn takes NORVANE_CLI as a path and does not search PATH.
    if (posix_spawn(&pid, NORVANE_CLI, &actions, nullptr, argv.data(), environ) == 0) {
        int status = 0;
        waitpid(pid, &status, 0);
        // A child killed by a signal gets 128 plus the signal number, as in a shell: signal 11
        // becomes 139, which no row expects.
        r.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    posix_spawn_file_actions_destroy(&actions);
    // Read only after waitpid, when the child has finished writing.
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
    // Left out of most successful rows; when empty, standard error is not checked at all.
    std::string err_has = {}; // a piece the standard error must contain
};

void check_cases(const std::vector<cli_case> &cases) {
    for (const cli_case &c : cases) {
        std::string shown;
        for (const std::string &a : c.args) shown += " " + a;
        // Adds the full command line to each failure message, since all rows of a table fail at
        // the same source lines.
        SCOPED_TRACE("norvane" + shown);
        cli_result r = run_cli(c.args, c.input);
        // EXPECT rather than ASSERT, so one wrong row does not hide the results of those after it.
        EXPECT_EQ(r.code, c.code) << r.err;
        EXPECT_EQ(r.out, c.out);
        if (!c.err_has.empty()) {
            EXPECT_NE(r.err.find(c.err_has), std::string::npos) << r.err;
        }
    }
}

TEST(Cli, UsageAndErrors) {
    // Bad usage gives status 2, leaves standard output empty and explains itself on standard
    // error. An option that exists but belongs to another command is refused too, as with --lang
    // for scripts.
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
    // Each subcommand checks its arguments.
    std::vector<cli_case> per_module = {
        {{"ngrams"}, "", "", 2, "ngrams needs N"},
        {{"ngrams", "0", "abc"}, "", "", 2, "ngrams needs N"},
        {{"ngrams", "x", "abc"}, "", "", 2, "ngrams needs N"},
        {{"numex"}, "", "", 2, "numex needs a language"},
        {{"transliterate"}, "", "", 2, "needs a transliterator NAME or --auto"},
        {{"transliterate", "--lang", "ru", "x"}, "", "", 2, "--lang is used with --auto"},
        {{"transliterate", "--auto", "--list"}, "", "", 2, "do not go together"},
        {{"trie"}, "", "", 2, "trie needs build, get or search"},
        {{"trie", "prune"}, "", "", 2, "unknown trie command 'prune'"},
        {{"trie", "get"}, "", "", 2, "needs a trie FILE"},
        {{"trie", "build"}, "", "", 2, "needs one output file"},
        {{"trie", "get", "/nonexistent/x.trie", "a"}, "", "", 3, "cannot read /nonexistent/x.trie"},
    };
    // The last row differs from the others: its usage is right but the trie cannot be read, which
    // gives status 3 instead of 2.
    check_cases(per_module);
    for (const char *command : {"transliterate", "numex", "scripts", "trie", "ngrams"}) {
        cli_result r = run_cli({command, "--help"});
        EXPECT_EQ(r.code, 0) << command;
        // Searching backwards from position 0 can match only at the very start, so this tests that
        // the help begins with the usage line.
        EXPECT_EQ(r.out.rfind(std::string("usage: norvane ") + command, 0), 0u) << r.out;
    }
    cli_result r = run_cli({"--help"});
    EXPECT_EQ(r.code, 0);
    EXPECT_NE(r.out.find("exit status"), std::string::npos);
}

TEST(Cli, Scripts) {
    // Rows show start:len in bytes, and a space goes with the run after it: in "abc мир" the
    // Cyrillic run starts at 3 and has 1 + 3 * 2 = 7 bytes. Each argument counts as a line;
    // without arguments, or with "-", lines come from standard input. A CR before the line end is
    // dropped, an empty line stays empty, and "--" makes the following "--json" plain text.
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
    // Every line carries its own number, so two lines changing places would change the output.
    for (int i = 0; i < 60000; i++)
        input += (i % 3 == 0 ? "улица " : i % 3 == 1 ? "Straße " : "東京 ") + std::to_string(i) + "\n";
    cli_result one = run_cli({"scripts", "--threads", "1"}, input);
    cli_result many = run_cli({"scripts", "--threads", "4"}, input);
    ASSERT_EQ(one.code, 0);
    ASSERT_EQ(many.code, 0);
    EXPECT_EQ(one.out, many.out);
    // Two outputs cut short in the same way would still be equal, so the number of lines and the
    // first line are checked as well. That first line has 5 * 2 bytes of Cyrillic, a space and a
    // digit, hence length 12.
    EXPECT_EQ(std::count(one.out.begin(), one.out.end(), '\n'), 60000);
    EXPECT_EQ(one.out.substr(0, one.out.find('\n')), "Cyrl 0:12 \"улица 0\"");
}

TEST(Cli, Ngrams) {
    // An underscore marks a side on which the word goes on, so "hello" gives hel_, _ell_ and _llo.
    // A word no longer than N, such as "hel" with 3, gives nothing. N counts characters, not
    // bytes, as "aß" shows, and no n-gram crosses a space.
    check_cases({
        {{"ngrams", "3", "hello"}, "", "hel_ _ell_ _llo\n", 0},
        {{"ngrams", "--no-markers", "3", "hello world"}, "", "hel ell llo wor orl rld\n", 0},
        {{"ngrams", "2", "straße"}, "", "st_ _tr_ _ra_ _aß_ _ße\n", 0},
        {{"ngrams", "3", "hel"}, "", "\n", 0},
        {{"ngrams", "1"}, "ab\n\ncd ef\n", "a_ _b\n\nc_ _d e_ _f\n", 0},
    });
}

TEST(Cli, Trie) {
    temp_dir dir;
    std::string file = (dir.path() / "streets.trie").string();
    // The input mixes in a CR LF line end and an empty line, both of which the build must accept.
    // Two keys share the value 3, so values need not be unique.
    cli_result built = run_cli({"trie", "build", file},
                               "st\t1\nstreet\t2\nst rt\t3\r\nst rd\t3\n\nstate route\t4\nmaine\t5\n");
    // The rows below read this file, so going on without it would only produce misleading
    // failures.
    ASSERT_EQ(built.code, 0) << built.err;
    std::string bad = (dir.path() / "bad.trie").string();
    write_file(bad, "not a trie at all");
    // A search takes whole words and the longest key: "streets" finds nothing, and "state route"
    // wins over shorter keys. A line with invalid UTF-8 yields an empty line and status 0. The
    // value 4294967296 is 2^32, one more than 32 bits can hold, and is refused with its line
    // number, as is an empty key.
    check_cases({
        {{"trie", "get", file, "st", "street", "maine"}, "", "1\n2\n5\n", 0},
        // A missing key leaves an empty line, so answers stay aligned with keys.
        {{"trie", "get", file}, "stree\nstate route\n", "\n4\n", 1},
        {{"trie", "search", file, "st rt st rd", "state route 1", "abc st", "streets"}, "",
         "3 0:5 \"st rt\"; 3 6:5 \"st rd\"\n4 0:11 \"state route\"\n1 4:2 \"st\"\n\n", 0},
        {{"trie", "search", "--json", file, "main street"}, "",
         "[{\"start\":5,\"len\":6,\"value\":2,\"text\":\"street\"}]\n", 0},
        {{"trie", "search", file}, "bad \xff utf-8 st\n", "\n", 0},
        {{"trie", "get", bad, "st"}, "", "", 3, "is not a trie file"},
        {{"trie", "get", "--json", file, "st"}, "", "", 2, "--json is for trie search"},
        {{"trie", "build", (dir.path() / "x.trie").string()}, "st\t1\nno value here\n", "", 1,
         "line 2: expected KEY<TAB>VALUE"},
        {{"trie", "build", (dir.path() / "x.trie").string()}, "st\t4294967296\n", "", 1, "line 1"},
        {{"trie", "build", (dir.path() / "x.trie").string()}, "\t7\n", "", 1, "line 1"},
        {{"trie", "build", "/nonexistent/dir/x.trie"}, "st\t1\n", "", 1, "cannot write"},
    });
}

namespace tl = norvane::transliteration;

tl::Rule literal_rule(const std::string &from, const std::string &to) {
    tl::Rule r;
    r.pattern = tl::literals(from);
    r.replacement = to;
    return r;
}

// Keeps the order of the pairs, which SetUp relies on when it replaces a rule by its index.
std::vector<tl::Rule> literal_rules(const std::vector<std::pair<std::string, std::string>> &pairs) {
    std::vector<tl::Rule> rules;
    for (const auto &[from, to] : pairs) rules.push_back(literal_rule(from, to));
    return rules;
}

// A small table written through the engine's own builder: an ASCII folding,
// a generic Cyrillic one, a Russian one indexed for (Cyrillic, "ru"), and a
// Greek one found only by its X-Latin name.
class CliTransliterate : public ::testing::Test {
  protected:
    void SetUp() override {
        tl::TableBuilder b;
        ASSERT_TRUE(b.begin()) << b.error();
        // Each add_transliterator call fills in one of these, and add_script_language then uses
        // them to tie a script and language to that transliterator.
        size_t ascii = 0, cyrillic = 0, russian = 0;
        ASSERT_TRUE(b.add_transliterator(
            "test-ascii", {tl::Step::ruleset("main", literal_rules({{"ß", "ss"}, {"ü", "u"}, {"é", "e"}}))},
            false, &ascii))
            << b.error();
        auto cyr = literal_rules({{"у", "u"}, {"л", "l"}, {"и", "i"}, {"ц", "c"}, {"а", "a"}, {"У", "U"}});
        ASSERT_TRUE(b.add_transliterator("cyrillic-test", {tl::Step::ruleset("main", cyr)}, false, &cyrillic));
        // Index 3 is the rule for "ц". With this single change "Улица" becomes "Ulitsa" under the
        // Russian rules, while the generic ones, already added, keep "c" and give "ulica".
        cyr[3] = literal_rule("ц", "ts");
        ASSERT_TRUE(b.add_transliterator("russian-test", {tl::Step::ruleset("main", cyr)}, false, &russian));
        ASSERT_TRUE(b.add_transliterator("greek-latin", {tl::Step::ruleset("main", literal_rules({{"α", "a"}, {"β", "v"}}))}));
        // The empty language is the entry for any language. With --lang uk, which has no entry of
        // its own, "улица" therefore falls back to it and becomes "ulica".
        ASSERT_TRUE(b.add_script_language(SCRIPT_CYRILLIC, "", cyrillic, 1)) << b.error();
        ASSERT_TRUE(b.add_script_language(SCRIPT_CYRILLIC, "ru", russian, 1)) << b.error();
        fs::create_directories(dir.path() / "transliteration");
        ASSERT_TRUE(b.save((dir.path() / "transliteration" / "transliteration.dat").string())) << b.error();
        transliteration_module_teardown();
    }
    // Uses the joined --data-dir=PATH form; other rows pass the path as a separate argument, so
    // both spellings are covered.
    std::string data() const { return "--data-dir=" + dir.path().string(); }
    temp_dir dir;
};

TEST_F(CliTransliterate, Table) {
    temp_dir flat, broken;
    // The table lies directly in this directory, without the transliteration subdirectory, and
    // must be found there too.
    fs::copy_file(dir.path() / "transliteration" / "transliteration.dat", flat.path() / "transliteration.dat");
    // The length is given because the literal contains zero bytes; without it the string would end
    // after the fourth byte.
    write_file(broken.path() / "transliteration.dat", std::string("\xAA\xAA\xAA\xAA\0\0", 6));
    check_cases({
        {{"transliterate", data(), "test-ascii", "Bürgermeister-Smidt-Straße 12"}, "",
         "Burgermeister-Smidt-Strasse 12\n", 0},
        {{"transliterate", "TEST-Ascii", data(), "Straße"}, "", "Strasse\n", 0},
        {{"transliterate", data(), "test-ascii"}, "Straße\n\nCafé\n", "Strasse\n\nCafe\n", 0},
        {{"transliterate", "--data-dir", flat.path().string(), "test-ascii", "ü"}, "", "u\n", 0},
        // Invalid UTF-8: the line is kept as it is and the status says so.
        {{"transliterate", data(), "test-ascii"}, "ok ß\nbad \xc3\n", "ok ss\nbad \xc3\n", 1,
         "1 of 2 lines could not be transliterated"},
        {{"transliterate", data(), "no-such-thing", "x"}, "", "", 2, "unknown transliterator 'no-such-thing'"},
        {{"transliterate", data(), "--list"}, "", "test-ascii\ncyrillic-test\nrussian-test\ngreek-latin\n", 0},
        // Per script run: the index entry for the language, else the entry
        // for any language, else the script's X-Latin; Latin runs stay.
        {{"transliterate", data(), "--auto", "улица Straße 12"}, "", "ulica Straße 12\n", 0},
        {{"transliterate", data(), "--auto", "--lang", "ru", "Улица αβ"}, "", "Ulitsa av\n", 0},
        {{"transliterate", data(), "--auto", "--lang", "uk", "улица"}, "", "ulica\n", 0},
        {{"transliterate", data(), "--auto", "東京 123"}, "", "東京 123\n", 0},
        {{"transliterate", data(), "--auto", "--lang", "xx", "a"}, "", "", 2, "unknown language 'xx'"},
        {{"transliterate", data(), "--auto", "--lang", "russian", "a"}, "", "", 2, "unknown language"},
        {{"transliterate", "--data-dir", "/nonexistent", "test-ascii", "x"}, "", "", 3,
         "transliteration data not found"},
        {{"transliterate", "--data-dir", broken.path().string(), "test-ascii", "x"}, "", "", 3,
         "is not a readable transliteration table"},
    });
}

TEST_F(CliTransliterate, ThreadsKeepOrder) {
    std::string input, expected;
    for (int i = 0; i < 50000; i++) {
        input += "улица Straße " + std::to_string(i) + "\n";
        expected += "ulica Strasse " + std::to_string(i) + "\n";
    }
    // This pass changes "Straße" to "Strasse" and leaves the Cyrillic alone. The second pass reads
    // its output and does the reverse, so "улица Straße 7" ends as "ulica Strasse 7" only if both
    // kept the order.
    cli_result asc = run_cli({"transliterate", data(), "--threads", "4", "test-ascii"}, input);
    EXPECT_EQ(asc.code, 0) << asc.err;
    cli_result both = run_cli({"transliterate", data(), "--threads", "3", "--auto"}, asc.out);
    EXPECT_EQ(both.code, 0) << both.err;
    EXPECT_EQ(both.out, expected);
}

// A table with bytes after its end is damaged: refused, exit status 3.
TEST_F(CliTransliterate, TableWithTrailingBytesIsRefused) {
    temp_dir damaged;
    // The table at the front is complete and valid, so only a check for leftover bytes can refuse
    // this file.
    write_file(damaged.path() / "transliteration.dat",
               slurp(dir.path() / "transliteration" / "transliteration.dat") + std::string(4096, '\xFF'));
    check_cases({{{"transliterate", "--data-dir", damaged.path().string(), "test-ascii", "Straße"}, "", "", 3,
                  "is not a readable transliteration table"}});
}

namespace nb = norvane::numex_builder;

// A small English table written through the numex builder.
class CliNumex : public ::testing::Test {
  protected:
    void SetUp() override {
        nb::Language en;
        en.code = "en";
        // "twenty" and "thirty" accept a smaller number on their right, so "twenty-sixth" becomes
        // 20 + 6, written 26th. In "one hundred and fifth" the stopword "and" is passed over: 1 *
        // 100 + 5 gives 105th.
        en.phrases = {{"one", nb::cardinal(1)},           {"four", nb::cardinal(4)},
                      {"six", nb::cardinal(6)},           {"ten", nb::cardinal(10)},
                      {"twenty", nb::cardinal_add_right(20, 10)},
                      {"thirty", nb::cardinal_add_right(30, 10)},
                      {"hundred", nb::multiplier(100, 10)},
                      {"fifth", nb::ordinal(5)},          {"sixth", nb::ordinal(6)}};
        en.stopwords = {"and"};
        // "11" has an entry of its own beside "1", because the two take different endings: 11th
        // but 1st.
        for (const char *d : {"0", "2", "3", "4", "5", "6", "7", "8", "9", "11"})
            en.ordinal_indicators.push_back({d, GENDER_NONE, CATEGORY_DEFAULT, "th"});
        en.ordinal_indicators.push_back({"1", GENDER_NONE, CATEGORY_DEFAULT, "st"});
        en.ordinal_endings = {{"th"}, {"st"}};
        nb::TableBuilder b;
        std::string error;
        ASSERT_TRUE(b.add_language(en, &error)) << error;
        fs::create_directories(dir.path() / "numex");
        ASSERT_TRUE(b.save((dir.path() / "numex" / "numex.dat").string(), &error)) << error;
    }
    std::string data() const { return "--data-dir=" + dir.path().string(); }
    temp_dir dir;
};

TEST_F(CliNumex, Table) {
    temp_dir broken;
    write_file(broken.path() / "numex.dat", "\xBB\xBB\xBB\xBB");
    // "ten and four" stays two numbers, "10 and 4", as "ten" is a plain cardinal that takes
    // nothing on its right. In the JSON rows, "none" gives an empty array although it contains
    // "one", so number words must match as whole words.
    check_cases({
        {{"numex", data(), "en", "thirty west twenty-sixth street"}, "", "30 west 26th street\n", 0},
        {{"numex", data(), "en"}, "ten and four\nno numbers here\n\none hundred and fifth avenue\n",
         "10 and 4\nno numbers here\n\n105th avenue\n", 0},
        {{"numex", data(), "--json", "en", "thirty west"}, "",
         "[{\"start\":0,\"len\":6,\"text\":\"thirty\",\"value\":30,\"ordinal\":false,"
         "\"gender\":\"none\",\"category\":\"default\"}]\n",
         0},
        {{"numex", data(), "--json", "en", "sixth", "none"}, "",
         "[{\"start\":0,\"len\":5,\"text\":\"sixth\",\"value\":6,\"ordinal\":true,"
         "\"gender\":\"none\",\"category\":\"default\"}]\n[]\n",
         0},
        {{"numex", data(), "xx", "ten"}, "", "", 2, "unknown language 'xx'"},
        {{"numex", "--data-dir", "/nonexistent", "en", "ten"}, "", "", 3, "numex data not found"},
        {{"numex", "--data-dir", broken.path().string(), "en", "ten"}, "", "", 3,
         "is not a readable numex table"},
    });
}

TEST_F(CliNumex, ThreadsKeepOrder) {
    const char *words[] = {"one", "four", "six", "ten", "twenty-six", "thirty-one", "fifth", "sixth"};
    const char *digits[] = {"1", "4", "6", "10", "26", "31", "5th", "6th"};
    std::string input, expected;
    for (int i = 0; i < 40000; i++) {
        input += std::string("x ") + words[i % 8] + " street " + std::to_string(i) + "\n";
        expected += std::string("x ") + digits[i % 8] + " street " + std::to_string(i) + "\n";
    }
    cli_result r = run_cli({"numex", data(), "--threads", "4", "en"}, input);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, expected);
}

TEST_F(CliNumex, TableWithTrailingBytesIsRefused) {
    temp_dir damaged;
    // A single extra byte after a valid table is enough for refusal.
    write_file(damaged.path() / "numex.dat", slurp(dir.path() / "numex" / "numex.dat") + "x");
    check_cases({{{"numex", "--data-dir", damaged.path().string(), "en", "ten"}, "", "", 3,
                  "is not a readable numex table"}});
}

// The main job with the data files of the build, found without --data-dir
// because the command runs from the build tree.
[[maybe_unused]] bool build_data(const char *sub) {
    // The directory and the file share a name: "numex" leads to data/numex/numex.dat under the
    // build directory.
    return fs::exists(fs::path(NORVANE_BINARY_DIR) / "data" / sub / (std::string(sub) + ".dat"));
}

TEST(CliBuildData, Numex) {
    // GTEST_SKIP leaves the test at once, so a build without this table reports a skip and not a
    // failure.
    if (!build_data("numex")) GTEST_SKIP() << "build/data/numex/numex.dat is not built; rows skipped";
    check_cases({
        {{"numex", "en", "thirty west twenty-sixth street"}, "", "30 west 26th street\n", 0},
        {{"numex", "en", "--threads", "2"}, "one hundred and fifth avenue\nno number\n",
         "105th avenue\nno number\n", 0},
        {{"numex", "zz", "ten"}, "", "", 2, "unknown language 'zz'"},
    });
}

TEST(CliBuildData, Transliterate) {
    if (!build_data("transliteration"))
        GTEST_SKIP() << "build/data/transliteration/transliteration.dat is not built; rows skipped";
    // These rows pass no --data-dir, so they also check how the command finds its own data. They
    // rely on entries of the real table, such as latin-ascii, not on those the fixture writes.
    check_cases({
        {{"transliterate", "latin-ascii", "Straße 12"}, "", "Strasse 12\n", 0},
        {{"transliterate", "--auto", "--lang", "ru", "Москва"}, "", "Moskva\n", 0},
        {{"transliterate", "no-such-transliterator", "x"}, "", "", 2, "unknown transliterator"},
    });
}

} // namespace
