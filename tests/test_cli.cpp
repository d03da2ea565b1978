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

#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "norvane.hpp"
#include "text_format.hpp"
#include "transliteration_builder.h"
#include "numex_builder.h"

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

// Where the child's standard streams come from, when not the defaults.
struct spawn_setup {
    std::string stdin_path;  // instead of a file holding the input
    bool close_stdin = false;
    std::string stdout_path; // instead of a file read back into out
    std::vector<std::string> wrapper; // a program (and its arguments) that execs the command
    bool wrapper_only = false;        // the wrapper names the command itself
};

// Runs the command with stdin from a file holding input; stdout and stderr
// go to files so large outputs cannot block the child.
cli_result run_cli(const std::vector<std::string> &args, const std::string &input = {},
                   const spawn_setup &setup = {}) {
    static temp_dir io;
    static int serial = 0;
    std::string tag = std::to_string(serial++);
    fs::path in = io.path() / ("in" + tag), out = io.path() / ("out" + tag),
             err = io.path() / ("err" + tag);
    write_file(in, input);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (setup.close_stdin)
        posix_spawn_file_actions_addclose(&actions, 0);
    else
        posix_spawn_file_actions_addopen(&actions, 0, setup.stdin_path.empty() ? in.c_str() : setup.stdin_path.c_str(),
                                         O_RDONLY, 0);
    if (setup.stdout_path.empty())
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    else
        posix_spawn_file_actions_addopen(&actions, 1, setup.stdout_path.c_str(), O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<std::string> argv_s = setup.wrapper;
    if (!setup.wrapper_only) argv_s.push_back(NORVANE_CLI);
    argv_s.insert(argv_s.end(), args.begin(), args.end());
    std::vector<char *> argv;
    for (std::string &a : argv_s) argv.push_back(a.data());
    argv.push_back(nullptr);

    cli_result r;
    pid_t pid;
    if (posix_spawn(&pid, argv_s[0].c_str(), &actions, nullptr, argv.data(), environ) == 0) {
        int status = 0;
        waitpid(pid, &status, 0);
        r.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    posix_spawn_file_actions_destroy(&actions);
    if (setup.stdout_path.empty()) r.out = slurp(out);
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
        // A stray continuation byte: the text is refused, not cut into runs.
        {{"scripts", "a\x80" "b"}, "", "a\x80" "b\n", 1, "text 1: invalid UTF-8 at byte 2"},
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

TEST(Cli, Ngrams) {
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
    cli_result built = run_cli({"trie", "build", file},
                               "st\t1\nstreet\t2\nst rt\t3\r\nst rd\t3\n\nstate route\t4\nmaine\t5\n");
    ASSERT_EQ(built.code, 0) << built.err;
    std::string bad = (dir.path() / "bad.trie").string();
    write_file(bad, "not a trie at all");
    check_cases({
        {{"trie", "get", file, "st", "street", "maine"}, "", "1\n2\n5\n", 0},
        // A missing key leaves an empty line, so answers stay aligned with keys.
        {{"trie", "get", file}, "stree\nstate route\n", "\n4\n", 1},
        {{"trie", "search", file, "st rt st rd", "state route 1", "abc st", "streets"}, "",
         "3 0:5 \"st rt\"; 3 6:5 \"st rd\"\n4 0:11 \"state route\"\n1 4:2 \"st\"\n\n", 0},
        {{"trie", "search", "--json", file, "main street"}, "",
         "[{\"start\":5,\"len\":6,\"value\":2,\"text\":\"street\"}]\n", 0},
        {{"trie", "search", file}, "bad \xff utf-8 st\n", "bad \xff utf-8 st\n", 1, "line 1: invalid UTF-8 at byte 5"},
        {{"trie", "get", bad, "st"}, "", "", 3, "is not a trie file"},
        {{"trie", "get", "--json", file, "st", "nope"}, "", "1\nnull\n", 1},
        {{"trie", "build", "--json", file}, "", "", 2, "--json is not used by trie build"},
        {{"trie", "build", (dir.path() / "x.trie").string()}, "st\t1\nno value here\n", "", 1,
         "line 2: expected KEY<TAB>VALUE"},
        {{"trie", "build", (dir.path() / "x.trie").string()}, "st\t4294967296\n", "", 1, "line 1"},
        {{"trie", "build", (dir.path() / "x.trie").string()}, "\t7\n", "", 1, "line 1"},
        {{"trie", "build", "/nonexistent/dir/x.trie"}, "st\t1\n", "", 1, "cannot write"},
        // Keys are sorted before the build: the error still names the input line.
        {{"trie", "build", (dir.path() / "x.trie").string()}, "b\t1\na\t2\n\nb\t3\n", "", 1,
         "line 4: the key of line 1 again"},
        {{"trie", "build", (dir.path() / "x.trie").string()}, "b\t1\n\x02\t2\n", "", 1,
         "line 2: the key cannot be stored"},
    });
}

namespace tl = norvane::transliteration;

tl::Rule literal_rule(const std::string &from, const std::string &to) {
    tl::Rule r;
    r.pattern = tl::literals(from);
    r.replacement = to;
    return r;
}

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
        size_t ascii = 0, cyrillic = 0, russian = 0;
        ASSERT_TRUE(b.add_transliterator(
            "test-ascii", {tl::Step::ruleset("main", literal_rules({{"ß", "ss"}, {"ü", "u"}, {"é", "e"}}))},
            false, &ascii))
            << b.error();
        auto cyr = literal_rules({{"у", "u"}, {"л", "l"}, {"и", "i"}, {"ц", "c"}, {"а", "a"}, {"У", "U"}, {"ь", "ʹ"}});
        ASSERT_TRUE(b.add_transliterator("cyrillic-test", {tl::Step::ruleset("main", cyr)}, false, &cyrillic));
        cyr[3] = literal_rule("ц", "ts");
        ASSERT_TRUE(b.add_transliterator("russian-test", {tl::Step::ruleset("main", cyr)}, false, &russian));
        ASSERT_TRUE(b.add_transliterator("greek-latin", {tl::Step::ruleset("main", literal_rules({{"α", "a"}, {"β", "v"}}))}));
        ASSERT_TRUE(b.add_transliterator("latin-ascii", {tl::Step::ruleset("main", literal_rules({{"ß", "ss"}, {"ʹ", "'"}}))}));
        ASSERT_TRUE(b.add_transliterator("greek_latin_x", {tl::Step::ruleset("main", literal_rules({{"α", "A"}}))}));
        // Aliases are transliterators of one transform step.
        ASSERT_TRUE(b.add_transliterator("test_ascii/alias", {tl::Step::transform("test-ascii")}));
        ASSERT_TRUE(b.add_transliterator("greek-latin/x", {tl::Step::transform("greek_latin_x")}));
        ASSERT_TRUE(b.add_script_language(SCRIPT_CYRILLIC, "", cyrillic, 1)) << b.error();
        ASSERT_TRUE(b.add_script_language(SCRIPT_CYRILLIC, "ru", russian, 1)) << b.error();
        fs::create_directories(dir.path() / "transliteration");
        ASSERT_TRUE(b.save((dir.path() / "transliteration" / "transliteration.dat").string())) << b.error();
        transliteration_module_teardown();
    }
    std::string data() const { return "--data-dir=" + dir.path().string(); }
    temp_dir dir;
};

TEST_F(CliTransliterate, Table) {
    temp_dir flat, broken;
    fs::copy_file(dir.path() / "transliteration" / "transliteration.dat", flat.path() / "transliteration.dat");
    write_file(broken.path() / "transliteration.dat", std::string("\xAA\xAA\xAA\xAA\0\0", 6));
    check_cases({
        {{"transliterate", data(), "test-ascii", "Bürgermeister-Smidt-Straße 12"}, "",
         "Burgermeister-Smidt-Strasse 12\n", 0},
        {{"transliterate", "TEST-Ascii", data(), "Straße"}, "", "Strasse\n", 0},
        {{"transliterate", data(), "test-ascii"}, "Straße\n\nCafé\n", "Strasse\n\nCafe\n", 0},
        {{"transliterate", "--data-dir", flat.path().string(), "test-ascii", "ü"}, "", "u\n", 0},
        // Invalid UTF-8: the line is kept as it is and the status says so.
        {{"transliterate", data(), "test-ascii"}, "ok ß\nbad \xc3\n", "ok ss\nbad \xc3\n", 1,
         "line 2: invalid UTF-8 at byte 5"},
        {{"transliterate", data(), "no-such-thing", "x"}, "", "", 2, "unknown transliterator 'no-such-thing'"},
        {{"transliterate", data(), "--list"}, "",
         "test-ascii\ttest_ascii/alias\ncyrillic-test\nrussian-test\ngreek-latin\nlatin-ascii\n"
         "greek-latin-x\tgreek_latin_x greek-latin/x\n",
         0},
        // Per script run: the index entry for the language, else the entry
        // for any language, else the script's X-Latin; Latin runs stay.
        {{"transliterate", data(), "--auto", "улица Straße 12"}, "", "ulica Straße 12\n", 0},
        {{"transliterate", data(), "--auto", "--lang", "ru", "Улица αβ"}, "", "Ulitsa av\n", 0},
        {{"transliterate", data(), "--auto", "--lang", "uk", "улица"}, "", "ulica\n", 0},
        {{"transliterate", data(), "--auto", "東京 123"}, "", "東京 123\n", 0},
        {{"transliterate", data(), "--auto", "--lang", "xx", "a"}, "", "", 2, "unknown language 'xx'"},
        {{"transliterate", data(), "--auto", "--lang", "RU", "Улица"}, "", "Ulitsa\n", 0},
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
    cli_result asc = run_cli({"transliterate", data(), "--threads", "4", "test-ascii"}, input);
    EXPECT_EQ(asc.code, 0) << asc.err;
    cli_result both = run_cli({"transliterate", data(), "--threads", "3", "--auto"}, asc.out);
    EXPECT_EQ(both.code, 0) << both.err;
    EXPECT_EQ(both.out, expected);
}

// A table with bytes after its end is damaged: refused, exit status 3.
TEST_F(CliTransliterate, TableWithTrailingBytesIsRefused) {
    temp_dir damaged;
    write_file(damaged.path() / "transliteration.dat",
               slurp(dir.path() / "transliteration" / "transliteration.dat") + std::string(4096, '\xFF'));
    check_cases({{{"transliterate", "--data-dir", damaged.path().string(), "test-ascii", "Straße"}, "", "", 3,
                  "is not a readable transliteration table"}});
}

// Chains, --auto --ascii, spellings of names, and --json.
TEST_F(CliTransliterate, ChainsAndSpellings) {
    check_cases({
        {{"transliterate", data(), "test-ascii;cyrillic-test", "Straße улица"}, "", "Strasse ulica\n", 0},
        {{"transliterate", data(), "TEST-ASCII ; greek-latin", "ü αβ"}, "", "u av\n", 0},
        {{"transliterate", data(), "cyrillic-test;latin-ascii"}, "ль\n", "l'\n", 0},
        {{"transliterate", data(), "test-ascii;nope", "x"}, "", "", 2, "unknown transliterator 'nope'"},
        {{"transliterate", data(), "test-ascii;", "x"}, "", "", 2, "unknown transliterator ''"},
        // The canonical spelling and every other one reach the same rules.
        {{"transliterate", data(), "greek-latin-x", "α"}, "", "A\n", 0},
        {{"transliterate", data(), "GREEK_LATIN/X", "α"}, "", "A\n", 0},
        {{"transliterate", data(), "test-ascii-alias", "ß"}, "", "ss\n", 0},
        // --auto output keeps marks its transliterators make; --ascii folds them.
        {{"transliterate", data(), "--auto", "льу Straße"}, "", "lʹu Straße\n", 0},
        {{"transliterate", data(), "--auto", "--ascii", "льу Straße"}, "", "l'u Strasse\n", 0},
        {{"transliterate", data(), "--ascii", "test-ascii", "x"}, "", "", 2, "--ascii is used with --auto"},
        {{"transliterate", data(), "--json", "test-ascii", "Straße \"1\""}, "", "\"Strasse \\\"1\\\"\"\n", 0},
        {{"transliterate", data(), "--json", "--auto"}, "улица\n\xff\n", "\"ulica\"\nnull\n", 1},
        {{"transliterate", data(), "--list", "--json"}, "",
         "{\"aliases\":[\"test_ascii/alias\"],\"name\":\"test-ascii\"}\n{\"aliases\":[],\"name\":\"cyrillic-test\"}\n"
         "{\"aliases\":[],\"name\":\"russian-test\"}\n{\"aliases\":[],\"name\":\"greek-latin\"}\n"
         "{\"aliases\":[],\"name\":\"latin-ascii\"}\n"
         "{\"aliases\":[\"greek_latin_x\",\"greek-latin/x\"],\"name\":\"greek-latin-x\"}\n",
         0},
    });
}

// --auto --ascii gives what the two-process pipe gave, whatever the threads.
TEST_F(CliTransliterate, AutoAsciiMatchesThePipe) {
    std::string input;
    for (int i = 0; i < 30000; i++) input += "ль Straße " + std::to_string(i) + " αβ\n";
    cli_result first = run_cli({"transliterate", data(), "--auto"}, input);
    cli_result piped = run_cli({"transliterate", data(), "latin-ascii"}, first.out);
    ASSERT_EQ(piped.code, 0);
    for (const char *threads : {"1", "4"}) {
        cli_result one = run_cli({"transliterate", data(), "--threads", threads, "--auto", "--ascii"}, input);
        EXPECT_EQ(one.code, 0) << one.err;
        EXPECT_EQ(one.out, piped.out) << threads;
    }
}

TEST_F(CliTransliterate, Version) {
    cli_result r = run_cli({"--version", data()});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out.rfind("norvane 0.1.0\n", 0), 0u) << r.out;
    std::string path = (dir.path() / "transliteration" / "transliteration.dat").string();
    EXPECT_NE(r.out.find("transliteration data: " + path + "\n  " + std::to_string(fs::file_size(path)) + " bytes"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("FNV-1a "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("numex data: not found"), std::string::npos) << r.out;
}

// Named and --auto alike refuse a line that is not text, whole.
TEST_F(CliTransliterate, LinesThatAreNotText) {
    const std::string nul("Straße\0улица", 17);
    check_cases({
        {{"transliterate", data(), "test-ascii"}, nul + "\nß\n", nul + "\nss\n", 1, "line 1: NUL byte at byte 8"},
        {{"transliterate", data(), "--auto"}, nul + "\nулица\n", nul + "\nulica\n", 1, "line 1: NUL byte at byte 8"},
        {{"transliterate", data(), "--auto"}, "улица \xff улица\nулица\n", "улица \xff улица\nulica\n", 1,
         "line 1: invalid UTF-8 at byte 12"},
        {{"transliterate", data(), "--auto", "улица \xd0"}, "", "улица \xd0\n", 1, "text 1: invalid UTF-8 at byte 12"},
    });
    // The library's warnings about such text are not passed on.
    cli_result r = run_cli({"transliterate", data(), "test-ascii"}, "\x1b[31m\xc3\n");
    EXPECT_EQ(r.err.find('\x1b'), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("WARN"), std::string::npos) << r.err;
}

namespace nb = norvane::numex_builder;

// A small English table written through the numex builder.
class CliNumex : public ::testing::Test {
  protected:
    void SetUp() override {
        nb::Language en;
        en.code = "en";
        en.phrases = {{"one", nb::cardinal(1)},           {"four", nb::cardinal(4)},
                      {"six", nb::cardinal(6)},           {"ten", nb::cardinal(10)},
                      {"twenty", nb::cardinal_add_right(20, 10)},
                      {"thirty", nb::cardinal_add_right(30, 10)},
                      {"hundred", nb::multiplier(100, 10)},
                      {"fifth", nb::ordinal(5)},          {"sixth", nb::ordinal(6)}};
        en.stopwords = {"and"};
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

// --field over TSV and CSV, --jsonl, --list and language codes in any case.
TEST_F(CliNumex, Fields) {
    check_cases({
        {{"numex", data(), "en", "--field", "2"}, "1\tthirty west\tten\n2\tfour\n", "1\t30 west\tten\n2\t4\n", 0},
        {{"numex", data(), "en", "--field", "3,1"}, "ten\tten\tten\n", "10\tten\t10\n", 0},
        {{"numex", data(), "en", "--field", "2"}, "ten\t\tten\n", "ten\t\tten\n", 0},
        // A line without the field stays as it is, and the next goes on.
        {{"numex", data(), "en", "--field", "2"}, "ten\nten\tten\n", "ten\nten\t10\n", 1,
         "line 1: a selected field is missing"},
        {{"numex", data(), "en", "--field", "2", "--delimiter", "|"}, "a|thirty|ten\n", "a|30|ten\n", 0},
        {{"numex", data(), "en", "--field", "1", "--header"}, "ten\nten\n", "ten\n10\n", 0},
        // CSV: quoted fields keep their quoting, other fields pass byte for byte.
        {{"numex", data(), "en", "--csv", "--field", "2"}, "1,\"thirty west, \"\"x\"\"\",ten\n",
         "1,\"30 west, \"\"x\"\"\",ten\n", 0},
        {{"numex", data(), "en", "--csv", "--field", "2"}, " ten ,\"ten\",\"ten\"\n", " ten ,\"10\",\"ten\"\n", 0},
        {{"numex", data(), "en", "--csv", "--field", "1"}, "\"ten\nx\",x\r\nsix,y\n", "\"10\nx\",x\n6,y\n", 0},
        {{"numex", data(), "en", "--csv", "--field", "2"}, "a,\n,\n", "a,\n,\n", 0},
        {{"numex", data(), "en", "--csv", "--field", "2", "--delimiter", ";"}, "ten;ten\n", "ten;10\n", 0},
        {{"numex", data(), "en", "--csv", "--field", "1"}, "\"ten\"x,y\nten\n", "\"ten\"x,y\n10\n", 1,
         "line 1: malformed CSV quoting"},
        {{"numex", data(), "en", "--csv", "--field", "1"}, "\"ten,y\n", "\"ten,y\n", 1, "malformed CSV"},
        {{"numex", data(), "en", "--csv", "--field", "1", "--header"}, "\"ten\nten\",h\nten\n", "\"ten\nten\",h\n10\n", 0},
        {{"numex", data(), "en", "--field", "2", "ten\tsix"}, "", "ten\t6\n", 0},
        {{"numex", data(), "en", "--csv"}, "", "", 2, "--csv is used with --field"},
        {{"numex", data(), "en", "--field", "0"}, "", "", 2, "--field needs field numbers"},
        {{"numex", data(), "en", "--field", "1,x"}, "", "", 2, "--field needs field numbers"},
        {{"numex", data(), "en", "--field", "1", "--delimiter", "ab"}, "", "", 2, "--delimiter needs one character"},
        {{"numex", data(), "en", "--field", "1", "--jsonl", "a"}, "", "", 2, "do not go together"},
    });
}

TEST_F(CliNumex, JsonLines) {
    check_cases({
        {{"numex", data(), "en", "--jsonl", "addr"},
         "{\"id\":1,\"addr\":\"thirty west\",\"z\":[1,{\"a\":\"}\"}]}\n",
         "{\"id\":1,\"addr\":\"30 west\",\"z\":[1,{\"a\":\"}\"}]}\n", 0},
        // Spacing, number spelling and the other members stay as written.
        {{"numex", data(), "en", "--jsonl", "addr"}, "{ \"n\" : 1.50e0 , \"addr\" : \"ten\" }\n",
         "{ \"n\" : 1.50e0 , \"addr\" : \"10\" }\n", 0},
        {{"numex", data(), "en", "--jsonl", "addr"}, "{\"\\u0061ddr\":\"ten \\\"x\\\" \\u00e9\"}\n",
         "{\"\\u0061ddr\":\"10 \\\"x\\\" é\"}\n", 0},
        {{"numex", data(), "en", "--jsonl", "addr", "--json"}, "{\"addr\":\"ten\"}\n",
         "{\"addr\":[{\"start\":0,\"len\":3,\"text\":\"ten\",\"value\":10,\"ordinal\":false,\"gender\":\"none\","
         "\"category\":\"default\"}]}\n",
         0},
        {{"numex", data(), "en", "--jsonl", "addr"}, "{\"addr\":\"ten\"\n{\"addr\":\"six\"}\n",
         "{\"addr\":\"ten\"\n{\"addr\":\"6\"}\n", 1, "line 1: not valid JSON"},
        {{"numex", data(), "en", "--jsonl", "addr"}, "[\"ten\"]\n", "[\"ten\"]\n", 1, "not a JSON object"},
        {{"numex", data(), "en", "--jsonl", "addr"}, "{\"street\":\"ten\"}\n", "{\"street\":\"ten\"}\n", 1,
         "no such member"},
        {{"numex", data(), "en", "--jsonl", "addr"}, "{\"addr\":10}\n", "{\"addr\":10}\n", 1, "not a string"},
        {{"numex", data(), "en", "--jsonl", "addr"}, "{\"addr\":\"t\xffn\"}\n", "{\"addr\":\"t\xffn\"}\n", 1,
         "invalid UTF-8"},
        {{"numex", data(), "en", "--jsonl", "addr"}, "\n", "\n", 1, "not valid JSON"},
    });
}

// Records cut across read batches and threads come out whole and in order (a
// quote ends a word, so the quoted "six" is a number too).
TEST_F(CliNumex, FieldsKeepOrderAcrossThreads) {
    std::string csv, jsonl;
    for (int i = 0; i < 30000; i++) {
        csv += std::to_string(i) + ",\"ten,\n\"\"six\"\"\",x\n";
        jsonl += "{\"i\":" + std::to_string(i) + ",\"a\":\"ten six\"}\n";
    }
    cli_result one = run_cli({"numex", data(), "en", "--csv", "--field", "2"}, csv);
    cli_result four = run_cli({"numex", data(), "en", "--threads", "4", "--csv", "--field", "2"}, csv);
    EXPECT_EQ(one.code, 0) << one.err;
    EXPECT_EQ(one.out, four.out);
    EXPECT_EQ(one.out.rfind("0,\"10,\n\"\"6\"\"\",x\n1,\"10,", 0), 0u) << one.out.substr(0, 40);
    cli_result j1 = run_cli({"numex", data(), "en", "--jsonl", "a"}, jsonl);
    cli_result j4 = run_cli({"numex", data(), "en", "--threads", "4", "--jsonl", "a"}, jsonl);
    EXPECT_EQ(j1.code, 0) << j1.err;
    EXPECT_EQ(j1.out, j4.out);
    EXPECT_EQ(std::count(j4.out.begin(), j4.out.end(), '\n'), 30000);
}

TEST_F(CliNumex, Discovery) {
    check_cases({
        {{"numex", data(), "--list"}, "", "en\tEnglish\n", 0},
        {{"numex", data(), "--list", "--json"}, "", "{\"code\":\"en\",\"name\":\"English\"}\n", 0},
        {{"numex", data(), "--list", "en"}, "", "", 2, "--list takes no arguments"},
        {{"numex", data(), "EN", "ten"}, "", "10\n", 0},
        {{"numex", data(), "Xx", "ten"}, "", "", 2, "unknown language 'Xx'"},
    });
}

TEST_F(CliNumex, LinesThatAreNotText) {
    const std::string nul("thirty\0 west twenty-sixth street", 32);
    check_cases({
        {{"numex", data(), "en"}, nul + "\nten\n", nul + "\n10\n", 1, "line 1: NUL byte at byte 7"},
        {{"numex", data(), "en", "twenty-sixth street \xff thirty west"}, "", "twenty-sixth street \xff thirty west\n", 1,
         "text 1: invalid UTF-8 at byte 21"},
        {{"numex", data(), "--json", "en"}, nul + "\nten\n",
         "null\n[{\"start\":0,\"len\":3,\"text\":\"ten\",\"value\":10,\"ordinal\":false,\"gender\":\"none\","
         "\"category\":\"default\"}]\n",
         1, "line 1: NUL byte"},
    });
}
TEST_F(CliNumex, TableWithTrailingBytesIsRefused) {
    temp_dir damaged;
    write_file(damaged.path() / "numex.dat", slurp(dir.path() / "numex" / "numex.dat") + "x");
    check_cases({{{"numex", "--data-dir", damaged.path().string(), "en", "ten"}, "", "", 3,
                  "is not a readable numex table"}});
}

// The main job with the data files of the build, found without --data-dir
// because the command runs from the build tree.
[[maybe_unused]] bool build_data(const char *sub) {
    return fs::exists(fs::path(NORVANE_BINARY_DIR) / "data" / sub / (std::string(sub) + ".dat"));
}

TEST(CliBuildData, Numex) {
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
    check_cases({
        {{"transliterate", "latin-ascii", "Straße 12"}, "", "Strasse 12\n", 0},
        {{"transliterate", "--auto", "--lang", "ru", "Москва"}, "", "Moskva\n", 0},
        {{"transliterate", "no-such-transliterator", "x"}, "", "", 2, "unknown transliterator"},
    });
}


// --json for every command, and fields for the commands without data.
TEST(Cli, JsonAndFieldsEverywhere) {
    temp_dir dir;
    std::string file = (dir.path() / "t.trie").string();
    ASSERT_EQ(run_cli({"trie", "build", file}, "st\t1\n").code, 0);
    check_cases({
        {{"ngrams", "--json", "2", "abc d"}, "", "[\"ab_\",\"_bc\"]\n", 0},
        {{"ngrams", "--json", "2", "--field", "2"}, "x\tabc\n", "x\t[\"ab_\",\"_bc\"]\n", 0},
        {{"ngrams", "2", "--field", "2", "--delimiter", " "}, "x abc\n", "x abc\n", 1, "the result holds the delimiter"},
        {{"ngrams", "2", "--csv", "--field", "2"}, "x,abc\n", "x,ab_ _bc\n", 0},
        {{"ngrams", "--json", "2", "--csv", "--field", "2"}, "x,abc\n", "x,\"[\"\"ab_\"\",\"\"_bc\"\"]\"\n", 0},
        {{"scripts", "--field", "2"}, "1\tab\n", "1\tLatn 0:2 \"ab\"\n", 0},
        {{"trie", "get", file, "--field", "1"}, "st\tx\nno\ty\n", "1\tx\nno\ty\n", 1, "line 2: key not found"},
        {{"trie", "search", file, "--jsonl", "t", "--json"}, "{\"t\":\"a st\"}\n",
         "{\"t\":[{\"start\":2,\"len\":2,\"value\":1,\"text\":\"st\"}]}\n", 0},
        {{"trie", "build", "--field", "1", file}, "", "", 2, "--field is not used by trie build"},
    });
}

// ---- input that is not text, read and write errors, data file problems ----

// A line with a NUL byte or invalid UTF-8 is refused by every subcommand
// alike: printed unchanged (null for JSON, empty for trie get), noted by line
// number and byte, exit status 1; the lines around it are processed.
TEST(CliBadInput, EveryCommandRefusesTheSameWay) {
    temp_dir dir;
    std::string file = (dir.path() / "t.trie").string();
    ASSERT_EQ(run_cli({"trie", "build", file}, "ab\t7\nstreet\t2\n").code, 0);
    struct bad {
        std::string line;
        std::string note;
    };
    const std::vector<bad> bads = {
        {std::string("ab\0street", 9), "line 1: NUL byte at byte 3"},
        {"ab\xff" "cd", "line 1: invalid UTF-8 at byte 3"},
        {"ab \xc0\xaf", "line 1: invalid UTF-8 at byte 4"},  // overlong "/"
        {"\xed\xa0\x80 ab", "line 1: invalid UTF-8 at byte 1"}, // a surrogate
        {"ab \xe2\x82", "line 1: invalid UTF-8 at byte 4"},     // cut short
        {"\xf4\x90\x80\x80", "line 1: invalid UTF-8 at byte 1"}, // past U+10FFFF
    };
    struct command {
        std::vector<std::string> args;
        std::string good_out; // for the line "ab" after the bad one
        enum { unchanged, null, empty } refused;
    };
    const std::vector<command> commands = {
        {{"scripts"}, "Latn 0:2 \"ab\"", command::unchanged},
        {{"scripts", "--json"}, "[{\"script\":\"Latn\",\"start\":0,\"len\":2,\"text\":\"ab\"}]", command::null},
        {{"ngrams", "1"}, "a_ _b", command::unchanged},
        {{"trie", "search", file}, "7 0:2 \"ab\"", command::unchanged},
        {{"trie", "search", "--json", file}, "[{\"start\":0,\"len\":2,\"value\":7,\"text\":\"ab\"}]", command::null},
        {{"trie", "get", file}, "7", command::empty},
    };
    for (const command &c : commands) {
        for (const bad &b : bads) {
            std::string refused = c.refused == command::unchanged ? b.line : c.refused == command::null ? "null" : "";
            std::vector<cli_case> rows = {{c.args, b.line + "\nab\n", refused + "\n" + c.good_out + "\n", 1, b.note}};
            check_cases(rows);
        }
    }
    // No false hit for a key cut at its NUL, and nothing after the NUL lost.
    cli_result r = run_cli({"trie", "get", file}, std::string("street\0junk\n", 12));
    EXPECT_EQ(r.out, "\n");
    EXPECT_EQ(r.code, 1);
}

// Notes: one short line per failed line, in input order whatever the
// threads, no raw input bytes, no colour into a file, none with --quiet; the
// library's own log stays silent.
TEST(CliBadInput, NotesAreShortOrderedAndQuietable) {
    std::string input, expected_err;
    for (int i = 1; i <= 40000; i++) {
        if (i % 997 == 0) {
            input += "\x1b[31m red " + std::string(200, 'x') + "\xff\n";
            expected_err += "norvane: line " + std::to_string(i) + ": invalid UTF-8 at byte 211\n";
        } else {
            input += "ab " + std::to_string(i) + "\n";
        }
    }
    for (const char *threads : {"1", "4"}) {
        SCOPED_TRACE(threads);
        cli_result r = run_cli({"ngrams", "--threads", threads, "2"}, input);
        EXPECT_EQ(r.code, 1);
        EXPECT_EQ(r.err, expected_err);
        EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 40000);
        cli_result quiet = run_cli({"ngrams", "--quiet", "--threads", threads, "2"}, input);
        EXPECT_EQ(quiet.code, 1);
        EXPECT_EQ(quiet.err, "");
        EXPECT_EQ(quiet.out, r.out);
    }
}

// On a terminal the note is coloured; into a file (above) it is not.
TEST(CliBadInput, NotesAreColouredOnlyOnATerminal) {
    if (::access("/usr/bin/script", X_OK) != 0) GTEST_SKIP() << "no script(1) to make a terminal";
    spawn_setup tty;
    tty.wrapper = {"/usr/bin/script", "-qec", std::string("printf 'a\\377b\\n' | ") + NORVANE_CLI + " scripts", "/dev/null"};
    tty.wrapper_only = true;
    cli_result r = run_cli({}, "", tty);
    if ((r.out + r.err).find("pseudo-terminal") != std::string::npos) GTEST_SKIP() << "no terminal to be had";
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.out.find("norvane: \x1b[33mline 1\x1b[39m: invalid UTF-8 at byte 2"), std::string::npos) << r.out;
}

TEST(CliBadInput, ReadErrorIsNotTheEndOfInput) {
    temp_dir dir;
    std::string file = (dir.path() / "t.trie").string();
    ASSERT_EQ(run_cli({"trie", "build", file}, "ab\t7\n").code, 0);
    const std::vector<std::vector<std::string>> commands = {
        {"scripts"}, {"ngrams", "2"}, {"trie", "get", file}, {"trie", "search", file}, {"scripts", "--threads", "3"}};
    for (const auto &args : commands) {
        for (bool closed : {false, true}) {
            spawn_setup setup;
            if (closed)
                setup.close_stdin = true;
            else
                setup.stdin_path = dir.path().string();
            SCOPED_TRACE(args[0] + (closed ? " <&-" : " < dir"));
            cli_result r = run_cli(args, "", setup);
            EXPECT_EQ(r.code, 1);
            EXPECT_EQ(r.out, "");
            EXPECT_NE(r.err.find("cannot read the input"), std::string::npos) << r.err;
        }
    }
}

// trie build replaces its file only when everything succeeded.
TEST(CliBadInput, TrieBuildKeepsTheOldFileOnFailure) {
    temp_dir dir;
    std::string file = (dir.path() / "t.trie").string();
    std::string many;
    for (int i = 0; i < 5000; i++) many += "key number " + std::to_string(i) + "\t" + std::to_string(i) + "\n";
    ASSERT_EQ(run_cli({"trie", "build", file}, "ab\t7\n").code, 0);
    const std::string original = slurp(file);

    struct failure {
        const char *what;
        std::string input;
        spawn_setup setup;
        std::string err_has;
    };
    spawn_setup from_dir;
    from_dir.stdin_path = dir.path().string();
    spawn_setup small_disk; // the file size limit stands in for a full disk
    small_disk.wrapper = {"/bin/sh", "-c", "ulimit -f 8; trap '' XFSZ; exec \"$0\" \"$@\""};
    const std::vector<failure> failures = {
        {"read error", "", from_dir, "cannot read the input"},
        {"bad line", "cd\t1\nno value\n", {}, "line 2: expected KEY<TAB>VALUE"},
        {"bad key", "cd\t1\nx\xff\t2\n", {}, "line 2: the key holds invalid UTF-8 at byte 2"},
        {"repeated key", "cd\t1\nef\t2\ncd\t3\n", {}, "line 3: the key of line 1 again"},
        {"write error", many, small_disk, "cannot write " + file},
    };
    for (const failure &f : failures) {
        SCOPED_TRACE(f.what);
        cli_result r = run_cli({"trie", "build", file}, f.input, f.setup);
        EXPECT_EQ(r.code, 1);
        EXPECT_NE(r.err.find(f.err_has), std::string::npos) << r.err;
        EXPECT_EQ(slurp(file), original);
        EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1)
            << "a temporary file was left behind";
    }
    // The size limit lets a small trie through, so the failure above was the
    // limit and not the wrapper.
    cli_result small = run_cli({"trie", "build", file}, "cd\t1\n", small_disk);
    EXPECT_EQ(small.code, 0) << small.err;
    EXPECT_EQ(run_cli({"trie", "get", file, "cd"}).out, "1\n");

    // The last value wins only when asked for.
    ASSERT_EQ(run_cli({"trie", "build", "--last-wins", file}, "cd\t1\nef\t2\ncd\t3\n").code, 0);
    check_cases({{{"trie", "get", file, "cd", "ef"}, "", "3\n2\n", 0}});
}

TEST(CliBadInput, OutputErrorsOfHelpListAndVersion) {
    spawn_setup full;
    full.stdout_path = "/dev/full";
    const std::vector<std::vector<std::string>> commands = {
        {"--help"}, {"--version"}, {"scripts", "--help"}, {"trie", "--help"}, {"scripts", "abc"}};
    for (const auto &args : commands) {
        SCOPED_TRACE(args[0]);
        cli_result r = run_cli(args, "", full);
        EXPECT_EQ(r.code, 1);
        EXPECT_NE(r.err.find("cannot write the output"), std::string::npos) << r.err;
    }
}

// Whatever a line holds, every JSON output line parses.
TEST(CliBadInput, JsonOutputIsAlwaysJson) {
    temp_dir dir;
    std::string file = (dir.path() / "t.trie").string();
    ASSERT_EQ(run_cli({"trie", "build", file}, "a\"b\t1\nx\\y\t2\n\x01z\t3\n").code, 0);
    std::string input = std::string("a\"b x\\y \x01z\n\x7f\x1b[0m\n\xff\xfe\nok\0no\n\n\"\\\t\n", 30);
    for (const auto &args : std::vector<std::vector<std::string>>{{"scripts", "--json"}, {"trie", "search", "--json", file}}) {
        SCOPED_TRACE(args[0]);
        cli_result r = run_cli(args, input);
        std::istringstream lines(r.out);
        std::string line;
        int n = 0;
        while (std::getline(lines, line)) {
            n++;
            EXPECT_TRUE(nlohmann::json::accept(line)) << line;
        }
        EXPECT_EQ(n, 6);
    }
    EXPECT_EQ(run_cli({"trie", "search", "--json", file}, "a\"b x\\y\n").out,
              "[{\"start\":0,\"len\":3,\"value\":1,\"text\":\"a\\\"b\"},{\"start\":4,\"len\":3,\"value\":2,\"text\":\"x\\\\y\"}]\n");
}

// The JSON writer itself replaces bytes that are not UTF-8.
TEST(CliBadInput, JsonStringsReplaceInvalidBytes) {
    std::string out;
    norvane::cli::append_json_string(out, "a\xff" "b\x01\"");
    EXPECT_EQ(out, "\"a\xef\xbf\xbd" "b\\u0001\\\"\"");
}

TEST(CliBadInput, DataFilesThatCannotBeRead) {
    temp_dir dir;
    fs::create_directories(dir.path() / "numex" / "numex.dat");
    fs::create_directories(dir.path() / "fifo" / "transliteration");
    std::string fifo = (dir.path() / "fifo" / "transliteration" / "transliteration.dat").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    check_cases({
        {{"numex", "--data-dir", dir.path().string(), "en", "ten"}, "", "", 3, "numex.dat is a directory"},
        {{"transliterate", "--data-dir", (dir.path() / "fifo").string(), "latin-ascii", "x"}, "", "", 3,
         "transliteration.dat is not a regular file"},
        {{"trie", "get", fifo, "x"}, "", "", 3, "is not a regular file"},
        {{"trie", "search", dir.path().string(), "x"}, "", "", 3, "is a directory"},
        {{"trie", "get", (dir.path() / "none.trie").string(), "x"}, "", "", 3, "no such file"},
    });
    if (::geteuid() != 0) {
        std::string locked = (dir.path() / "locked.trie").string();
        write_file(locked, "x");
        fs::permissions(locked, fs::perms::none);
        check_cases({{{"trie", "get", locked, "x"}, "", "", 3, "Permission denied"}});
    }
}
} // namespace
