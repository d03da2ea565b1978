// norvane: the library's text operations from the shell, one result line per
// input line.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "fields.hpp"
#include "lines.hpp"
#include "log_output.h"
#include "text_check.hpp"
#include "norvane.hpp"
#include "text_format.hpp"

#ifndef NORVANE_VERSION
// Stands in when the build defines no version. print_version shows the same value for the command
// and for the library.
#define NORVANE_VERSION "0.0.0"
#endif

namespace norvane::cli {
namespace {

enum exit_code : int {
    kOk = 0,
    kFailed = 1,  // some input could not be processed, a key was missing, I/O failed
    kUsage = 2,   // bad usage, unknown transliterator or language
    kNoData = 3,  // a data file is missing or unreadable
};

// ---- options ---------------------------------------------------------------

struct options {
    // The first argument that is not an option; later ones go to args. It stays empty when none is
    // given, which run answers with the main help.
    std::string command;
    std::vector<std::string> args;
    // Holds long names without the dashes, with -h recorded as "help". It lets later checks tell
    // an option that was given from one left at its default.
    std::set<std::string> seen; // option names given, for per-command checks
    std::optional<std::string> data_dir;
    std::optional<std::string> lang;
    unsigned threads = 1;
    bool help = false;
    bool version = false;
    bool quiet = false;
    bool json = false;
    bool auto_mode = false;
    bool list = false;
    bool no_markers = false;
    bool last_wins = false;
    bool ascii = false;
    bool csv = false;
    bool header = false;
    std::vector<size_t> fields;   // --field, 1-based
    // Left unset unless given, because the default depends on --csv: run_lines picks a comma with
    // it and a tab without.
    std::optional<char> delimiter; // --delimiter
    std::optional<std::string> jsonl; // --jsonl MEMBER
};

// Thrown while the command line is parsed and turned by run into a message on standard error and
// exit status 2.
struct usage_error {
    std::string message;
};

// A new option needs its name in this set or in kFlagOptions, a branch in parse that stores it,
// and an entry in kCommonOptions or kCommandOptions. Without the branch it would be accepted and
// ignored; without the last entry run would refuse it for every command.
const std::set<std::string> kValueOptions = {"data-dir", "threads", "lang", "field", "delimiter", "jsonl"};
const std::set<std::string> kFlagOptions = {"help", "version",    "quiet",     "json",  "auto", "list",
                                            "ascii", "no-markers", "last-wins", "csv",   "header"};

// Options allowed per command beyond the common ones.
const std::map<std::string, std::set<std::string>> kCommandOptions = {
    {"transliterate", {"auto", "lang", "list", "ascii"}},
    {"numex", {"list"}},
    {"scripts", {}},
    {"trie", {"last-wins"}},
    {"ngrams", {"no-markers"}},
};
// These pass the check in run for every command. Where one makes no sense, the command has to
// refuse it itself, as cmd_trie does for build.
const std::set<std::string> kCommonOptions = {"help",  "version", "data-dir", "threads", "quiet", "json",
                                              "field", "delimiter", "csv",    "header",  "jsonl"};

// Turns the text into a count from 1 to 4096 or throws usage_error. Since 0 is replaced here, the
// rest of the program does not see a thread count of 0.
unsigned parse_threads(const std::string &value) {
    unsigned n = 0;
    if (!parse_int(value, n) || n > 4096)
        throw usage_error{"--threads needs a number of threads (0 = one per core), got '" + value +
                          "'"};
    // hardware_concurrency may return 0 when the number of cores is unknown, so the result is
    // raised to at least 1.
    if (n == 0) n = std::max(1u, std::thread::hardware_concurrency());
    return n;
}

// Goes through the arguments once, sorting them into command, texts and options, which may come in
// any order. It checks only the form of each option; whether the options fit the command is
// decided in run and in the commands. When an option with a single value is repeated, the last one
// counts.
options parse(int argc, char **argv) {
    options o;
    bool only_positional = false;
    for (int i = 1; i < argc; i++) {
        std::string arg = argv[i];
        // A lone "-" is an ordinary argument because it stands for standard input. The test for an
        // empty argument has to come before arg[0] is compared with a dash.
        if (only_positional || arg == "-" || arg.empty() || arg[0] != '-') {
            if (o.command.empty())
                o.command = arg;
            else
                o.args.push_back(arg);
            continue;
        }
        if (arg == "--") {
            // Everything after "--" is taken as it stands, so a text that begins with a dash can
            // be passed.
            only_positional = true;
            continue;
        }
        if (arg == "-h") arg = "--help";
        if (arg.rfind("--", 0) != 0) throw usage_error{"unknown option '" + arg + "'"};
        std::string name = arg.substr(2);
        std::optional<std::string> value;
        // Splits --field=1,3 into the name "field" and the value "1,3". Only the first "=" counts,
        // so a value may hold others. The value is copied out before resize cuts it off the name.
        if (size_t eq = name.find('='); eq != std::string::npos) {
            value = name.substr(eq + 1);
            name.resize(eq);
        }
        if (kValueOptions.count(name)) {
            if (!value) {
                if (i + 1 >= argc) throw usage_error{"--" + name + " needs a value"};
                // Takes the next argument whatever it looks like, even one starting with a dash,
                // and moves i past it so that it is not read again as an option or a text.
                value = argv[++i];
            }
            if (name == "data-dir") o.data_dir = *value;
            if (name == "lang") o.lang = *value;
            if (name == "threads") o.threads = parse_threads(*value);
            if (name == "field" && !parse_field_list(*value, o.fields))
                throw usage_error{"--field needs field numbers from 1, like 2 or 1,3; got '" + *value + "'"};
            if (name == "delimiter") {
                // A tab is awkward to type in a shell, so the two characters \t and the word tab
                // are accepted for it, before the check for a length of one.
                if (*value == "\\t" || *value == "tab") *value = "\t";
                // The length is counted in bytes, so a character that takes several bytes in UTF-8
                // is refused. Quotes and line ends are refused because the CSV scan gives them a
                // meaning of their own.
                if (value->size() != 1 || (*value)[0] == '\n' || (*value)[0] == '"' || (*value)[0] == '\r')
                    throw usage_error{"--delimiter needs one character (not a quote or a line end), got '" + *value + "'"};
                o.delimiter = (*value)[0];
            }
            if (name == "jsonl") {
                if (value->empty()) throw usage_error{"--jsonl needs the name of a member"};
                o.jsonl = *value;
            }
        } else if (kFlagOptions.count(name)) {
            // A flag written with "=", even as --json=, is an error instead of being quietly taken
            // as on.
            if (value) throw usage_error{"--" + name + " takes no value"};
            if (name == "help") o.help = true;
            if (name == "version") o.version = true;
            if (name == "quiet") o.quiet = true;
            if (name == "json") o.json = true;
            if (name == "auto") o.auto_mode = true;
            if (name == "list") o.list = true;
            if (name == "no-markers") o.no_markers = true;
            if (name == "last-wins") o.last_wins = true;
            if (name == "ascii") o.ascii = true;
            if (name == "csv") o.csv = true;
            if (name == "header") o.header = true;
        } else {
            throw usage_error{"unknown option '--" + name + "'"};
        }
        // Reached only for names that one of the two sets knows, so run can look each of them up
        // against the command's options.
        o.seen.insert(name);
    }
    return o;
}

// ---- help ------------------------------------------------------------------

const char *kMainHelp =
    "usage: norvane [--version] [--help] COMMAND [OPTIONS] [TEXT...]\n"
    "\n"
    "Text operations of the norvane address library. Each TEXT argument, or each\n"
    "line of standard input when there is none (or just \"-\"), gives one output line,\n"
    "in input order.\n"
    "\n"
    "commands:\n"
    "  transliterate NAME[;NAME...] [TEXT...]   rewrite text with transliterators\n"
    "  transliterate --auto [--ascii] [TEXT...]  every script run to Latin (ASCII)\n"
    "  numex LANG [TEXT...]                      spelled-out numbers to digits\n"
    "  scripts [TEXT...]                         script runs with ISO 15924 codes\n"
    "  trie build|get|search ...                 build and query trie files\n"
    "  ngrams N [TEXT...]                        character n-grams of each word\n"
    "\n"
    "options for every command:\n"
    "  --data-dir DIR   read transliteration/ and numex/ data from DIR\n"
    "                   (default: $NORVANE_DATA_DIR when set)\n"
    "  --threads N      process standard input with N threads (0: one per core);\n"
    "                   the output is the same for every N\n"
    "  --json           one JSON value per line instead of text\n"
    "  --field N[,M]    process only these fields (from 1); the others are passed on\n"
    "                   byte for byte\n"
    "  --delimiter C    fields are separated by C (default: tab; \",\" with --csv)\n"
    "  --csv            fields are CSV (RFC 4180): quoted fields may hold the\n"
    "                   delimiter, quotes (\"\") and line ends\n"
    "  --header         with --field: the first line of the input is passed on\n"
    "  --jsonl MEMBER   each line is a JSON object: its string member MEMBER is\n"
    "                   processed and replaced (by the JSON value with --json), the\n"
    "                   rest of the line is passed on byte for byte\n"
    "  --quiet          no progress line on a terminal, no notes about failed lines\n"
    "  --help           help for a command: norvane COMMAND --help\n"
    "  --version        the version and the data files found\n"
    "\n"
    "A line that is not UTF-8 text (it holds invalid UTF-8 or a NUL byte) is not\n"
    "processed: it is printed unchanged (null with --json, an empty line for trie\n"
    "get), and the exit status becomes 1. So is a line whose selected field is\n"
    "missing, a malformed CSV record, and with --jsonl a line that is not a JSON\n"
    "object with that string member. Each line that fails gets one note on\n"
    "standard error giving its number and the reason; input that cannot be read\n"
    "is an error (exit status 1), never the end of the input. JSON output is\n"
    "always valid JSON.\n"
    "\n"
    "exit status: 0 success, 1 some input failed or I/O failed, 2 bad usage or\n"
    "unknown name, 3 data file missing or unreadable.\n";

// The keys must match those of kCommandOptions: run checks the command against that map and then
// reads this one with at(), which throws when the key is absent.
const std::map<std::string, const char *> kCommandHelp = {
    {"transliterate",
     "usage: norvane transliterate NAME[;NAME...] [TEXT...]\n"
     "       norvane transliterate --auto [--ascii] [--lang LANG] [TEXT...]\n"
     "       norvane transliterate --list [--json]\n"
     "\n"
     "Rewrites each line with the transliterator NAME (e.g. latin-ascii,\n"
     "greek-latin); \"NAME1;NAME2\" runs several, one after another, in one pass.\n"
     "Names are matched in any case, and \"-\", \"_\" and \"/\" between their parts are\n"
     "alike. With --auto each script run of a line is rewritten by the\n"
     "transliterator the table's index lists for that script and LANG (a code in\n"
     "any case), else for the script, else by the script's X-Latin transliterator;\n"
     "a run with none is kept. The index of the build's data sends Latin runs\n"
     "through latin-ascii, but the Latin made from other scripts may keep marks\n"
     "(Lʹva, Odós): --ascii then sends the whole line through latin-ascii as\n"
     "well, in the same pass. Kanji are read as Mandarin (pinyin) whatever LANG,\n"
     "--lang ja too, as ICU's Han-Latin does: CLDR has no Japanese reading of\n"
     "them. --list prints each transliterator once by its canonical name,\n"
     "followed by a tab and its other names. A line that cannot be transliterated\n"
     "(invalid UTF-8, a NUL byte) is printed unchanged and makes the exit status\n"
     "1. --json prints each result as a JSON string.\n"},
    {"numex",
     "usage: norvane numex [--json] LANG [TEXT...]\n"
     "       norvane numex --list [--json]\n"
     "\n"
     "Replaces spelled-out numbers and ordinals by digits (\"twenty-sixth\" -> 26th)\n"
     "for the language LANG (e.g. en, de, fr; any case). Lines without numbers are\n"
     "printed unchanged. --json prints, per line, the recognised spans as a JSON\n"
     "array of {start, len, text, value, ordinal, gender, category}. --list prints\n"
     "the table's languages: code, a tab and the language's name. A line that is\n"
     "not UTF-8 text (invalid UTF-8, a NUL byte) is printed unchanged (null with\n"
     "--json) and makes the exit status 1.\n"},
    {"scripts",
     "usage: norvane scripts [--json] [TEXT...]\n"
     "\n"
     "Prints the script runs of each line as CODE START:LEN \"TEXT\", separated by\n"
     "\"; \" (offsets and lengths in bytes, codes from ISO 15924). Spaces and\n"
     "punctuation between two runs belong to the following run. --json prints an\n"
     "array of {script, start, len, text}. A line that is not UTF-8 text (invalid\n"
     "UTF-8, a NUL byte) is printed unchanged (null with --json) and makes the\n"
     "exit status 1.\n"},
    {"trie",
     "usage: norvane trie build [--last-wins] OUT.trie < KEY<TAB>VALUE lines\n"
     "       norvane trie get [--json] FILE [KEY...]\n"
     "       norvane trie search [--json] FILE [TEXT...]\n"
     "\n"
     "build writes a trie file from lines of a key, a tab and a 32-bit value. A key\n"
     "given twice fails, naming both lines, unless --last-wins keeps the last\n"
     "value. The file is written beside OUT.trie and replaces it only when all went\n"
     "well, so a failure leaves the old file.\n"
     "get prints the value of each key (an empty line, null with --json, and exit\n"
     "status 1 for a missing key). search prints the dictionary phrases found in\n"
     "each line as VALUE START:LEN \"TEXT\", separated by \"; \" (--json: an array of\n"
     "{start, len, value, text}). A line that is not UTF-8 text (invalid UTF-8, a\n"
     "NUL byte) is never looked up: get prints an empty line, search the line\n"
     "unchanged (null with --json), and the exit status is 1.\n"},
    {"ngrams",
     "usage: norvane ngrams [--no-markers] [--json] N [TEXT...]\n"
     "\n"
     "Prints the character n-grams of each word of a line, separated by spaces\n"
     "(--json: an array of strings). An n-gram carries \"_\" on each side where its\n"
     "word continues, unless --no-markers is given. Words of N characters or fewer\n"
     "give none. A line that is not UTF-8 text (invalid UTF-8, a NUL byte) is\n"
     "printed unchanged (null with --json) and makes the exit status 1.\n"},
};

// Prints the message with a pointer to the fitting help and returns the usage status, so a caller
// can write "return usage(...)". Without a command it points to the main help.
int usage(const std::string &message, const std::string &command = {}) {
    std::fprintf(stderr, "norvane: %s\n", message.c_str());
    if (command.empty())
        std::fputs("try 'norvane --help'\n", stderr);
    else
        std::fprintf(stderr, "try 'norvane %s --help'\n", command.c_str());
    return kUsage;
}

// Returns code unchanged so that printing and returning fit in one statement; find_data uses it
// for the message alone.
int fail(const std::string &message, int code) {
    std::fprintf(stderr, "norvane: %s\n", message.c_str());
    return code;
}

// Standard output must take everything, also for help and lists.
int print_out(const std::string &text) {
    // Output is buffered, so a full disk may show up only when the buffer is flushed. Testing
    // fwrite alone could report success for text that was not written.
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0 ||
        std::ferror(stdout))
        return fail("cannot write the output", kFailed);
    return kOk;
}

// ---- data files ------------------------------------------------------------

namespace fs = std::filesystem;

// Reads the link that Linux keeps to the running binary. The result is empty when that fails, and
// data_candidates then leaves out the paths that depend on it.
std::string self_path() {
    std::error_code ec;
    fs::path p = fs::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : p.string();
}

// Why a path cannot be read as a data file: nullopt when it can, an empty
// text when there is nothing at the path, else the reason.
std::optional<std::string> file_problem(const std::string &path) {
    // The three results drive the search in find_data: nullopt ends it with this path, an empty
    // text moves on to the next candidate, and a reason stops it with an error. stat comes before
    // open so that the kind of file is known before anything is opened.
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) return std::string();
        return "cannot read " + path + ": " + std::strerror(errno);
    }
    if (S_ISDIR(st.st_mode)) return path + " is a directory, not a data file";
    // A FIFO or a device would block or never end.
    if (!S_ISREG(st.st_mode)) return path + " is not a regular file";
    // stat succeeds on a file the user may not read, so only opening it shows a missing
    // permission.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return "cannot read " + path + ": " + std::strerror(errno);
    ::close(fd);
    return std::nullopt;
}

// Where a data file is looked for: --data-dir alone when given; else
// NORVANE_DATA_DIR alone when set, as the library does; else the build tree's
// data when this binary is the one the build made; else the share directory
// beside the installed binary, then the library's default path.
std::vector<std::string> data_candidates(const options &o, const char *sub, const char *file,
                                         const char *library_default) {
    // Two layouts are accepted, tried in this order: for the directory D the transliteration table
    // may be D/transliteration/transliteration.dat or D/transliteration.dat.
    if (o.data_dir) {
        fs::path dir(*o.data_dir);
        return {(dir / sub / file).string(), (dir / file).string()};
    }
    // A variable that is set but empty counts as not set, so the search goes on below.
    if (const char *env = std::getenv("NORVANE_DATA_DIR"); env != nullptr && *env != '\0')
        return {(fs::path(env) / sub / file).string()};
    std::string exe = self_path();
#ifdef NORVANE_BUILD_DIR
    {
        std::error_code ec;
        // The build puts the command in the build directory itself; a copy
        // installed somewhere below it (a test prefix) is an installed one.
        fs::path build = fs::weakly_canonical(NORVANE_BUILD_DIR, ec);
        // Compares the directory of the binary with the build directory itself, not with anything
        // below it. If either path cannot be determined, the binary is treated as installed.
        if (!ec && !exe.empty() && fs::path(exe).parent_path() == build)
            return {(build / "data" / sub / file).string()};
    }
#endif
    std::vector<std::string> out;
#ifdef NORVANE_RELATIVE_DATA_DIR
    if (!exe.empty())
        out.push_back(
            (fs::path(exe).parent_path() / NORVANE_RELATIVE_DATA_DIR / sub / file).lexically_normal().string());
#endif
    // When the path relative to the binary comes out equal to the library's default, it is listed
    // once; otherwise the message of find_data would name the same path twice.
    if (std::find(out.begin(), out.end(), library_default) == out.end())
        out.emplace_back(library_default);
    return out;
}

// The first existing candidate, or a message naming every path tried. One
// that exists but cannot be read is an error of its own.
std::optional<std::string> find_data(const options &o, const char *what, const char *sub,
                                     const char *file, const char *library_default) {
    // Prints its own message when it finds nothing, so callers only have to return kNoData on
    // nullopt.
    std::vector<std::string> tried = data_candidates(o, sub, file, library_default);
    for (const std::string &path : tried) {
        std::optional<std::string> problem = file_problem(path);
        if (!problem) return path;
        // Falling through to the next candidate here would use another copy of the data without
        // telling the user that the preferred one is unreadable.
        if (!problem->empty()) {
            fail(*problem, kNoData);
            return std::nullopt;
        }
    }
    std::string msg = std::string(what) + " data not found; looked for";
    for (const std::string &path : tried) msg += "\n  " + path;
    msg += "\n(build the data, install it, or point --data-dir at a directory holding ";
    msg += std::string(sub) + "/" + file + ")";
    fail(msg, kNoData);
    return std::nullopt;
}

// One line about a data file for --version: where it is, its size, time and
// a hash to tell two copies apart.
std::string data_file_report(const options &o, const char *what, const char *sub, const char *file,
                             const char *library_default) {
    // Walks the same candidates in the same order as find_data, so --version names the file a
    // command would load. Problems become part of the returned text instead of an error, and a
    // missing data file does not change the exit status of --version.
    std::string out = std::string(what) + " data: ";
    for (const std::string &path : data_candidates(o, sub, file, library_default)) {
        std::optional<std::string> problem = file_problem(path);
        if (problem && problem->empty()) continue;
        if (problem) return out + *problem + "\n";
        FILE *f = std::fopen(path.c_str(), "rb");
        if (f == nullptr) return out + "cannot read " + path + "\n";
        uint64_t hash = 0xcbf29ce484222325ull; // FNV-1a
        // Counted from the bytes hashed, so size and hash describe the same reading of the file.
        uint64_t size = 0;
        std::vector<unsigned char> buf(1 << 16);
        size_t got;
        while ((got = std::fread(buf.data(), 1, buf.size(), f)) > 0) {
            size += got;
            for (size_t i = 0; i < got; i++) hash = (hash ^ buf[i]) * 0x100000001b3ull;
        }
        bool read_ok = !std::ferror(f);
        std::fclose(f);
        if (!read_ok) return out + "cannot read " + path + "\n";
        struct stat st;
        // The question mark stays when the time cannot be read or converted. The formatted time
        // takes 23 characters and a terminator, which fits the 32 bytes.
        char when[32] = "?";
        if (::stat(path.c_str(), &st) == 0) {
            struct tm tm;
            if (::gmtime_r(&st.st_mtime, &tm) != nullptr) std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S UTC", &tm);
        }
        // Sixteen hexadecimal digits for 64 bits, plus the terminator. The format pads with zeros,
        // so hashes line up and compare as text.
        char hex[17];
        std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
        return out + path + "\n  " + std::to_string(size) + " bytes, built " + when + ", FNV-1a " + hex + "\n";
    }
    return out + "not found\n";
}

int print_version(const options &o) {
    std::string text = std::string("norvane ") + NORVANE_VERSION + "\n";
    text += std::string("library: norvane_core ") + NORVANE_VERSION + "\n";
    std::string translit = data_file_report(o, "transliteration", "transliteration", "transliteration.dat",
                                            DEFAULT_TRANSLITERATION_PATH);
    text += translit;
#ifdef NORVANE_CLDR_VERSION
    // Only the report of a file that was read has an indented second line, so finding one means
    // there is a table to which the CLDR line can refer. Changing the layout in data_file_report
    // would break this test.
    if (translit.find("\n  ") != std::string::npos)
        text += "  transliterators from CLDR " NORVANE_CLDR_VERSION " (the CLDR this build used)\n";
#endif
    text += data_file_report(o, "numex", "numex", "numex.dat", DEFAULT_NUMEX_PATH);
    return print_out(text);
}

// ---- running over lines ----------------------------------------------------

bool wants_stdin(const std::vector<std::string> &texts) {
    // "-" means standard input only when it is the sole text; next to other texts it is processed
    // as a text of its own.
    return texts.empty() || (texts.size() == 1 && texts[0] == "-");
}

// Turns the command's options into line_options, wraps fn when only part of a line is to be
// processed, and picks the source. Commands pass the texts left after their own arguments; an
// empty list means standard input. fn itself needs to know nothing about fields, members or
// threads.
line_stats run_lines(const options &o, const std::vector<std::string> &texts, const line_fn &fn,
                     refusal refused = refusal::unchanged) {
    line_options lo;
    lo.threads = o.threads;
    lo.notes = !o.quiet;
    lo.colour = ::isatty(STDERR_FILENO);
    // --json overrides the command's choice, since an unchanged line or an empty one would not be
    // a JSON value.
    lo.refused = o.json ? refusal::null : refused;
    line_fn selected = fn;
    if (!o.fields.empty()) {
        field_selection sel;
        sel.fields = o.fields;
        sel.csv = o.csv;
        sel.delimiter = o.delimiter.value_or(o.csv ? ',' : '\t');
        selected = select_fields(sel, fn);
        // When a part of the line is selected, the output is the whole line with that part
        // replaced. A refused line is therefore passed on as it is, even with --json or for trie
        // get.
        lo.refused = refusal::unchanged;
        lo.header = o.header;
        // Set only for CSV, where a newline inside quotes belongs to the record. With plain
        // delimited fields it stays 0 and every newline ends a line.
        if (o.csv) lo.csv_delimiter = sel.delimiter;
    } else if (o.jsonl) {
        selected = select_json_member(*o.jsonl, o.json, fn);
        lo.refused = refusal::unchanged;
    }
    if (!wants_stdin(texts)) return run_texts(texts, lo, selected);
    // The status line needs a terminal on standard error, and is left out when input is typed at a
    // terminal, where it would mix with the typing.
    lo.progress = !o.quiet && ::isatty(STDERR_FILENO) && !::isatty(STDIN_FILENO);
    return run_stream(STDIN_FILENO, lo, selected);
}

// The options that pick a part of each line go together only in some ways.
std::optional<std::string> line_option_problem(const options &o) {
    // --field and --jsonl each define what part of a line is processed, and run_lines could follow
    // only one of them. The other three options would have no effect without --field, so they are
    // refused rather than ignored.
    if (!o.fields.empty() && o.jsonl) return "--field and --jsonl do not go together";
    if (o.fields.empty()) {
        for (const char *name : {"csv", "delimiter", "header"})
            if (o.seen.count(name)) return std::string("--") + name + " is used with --field";
    }
    return std::nullopt;
}

// Wraps a text result as a JSON string for --json.
line_fn json_string_of(line_fn text_fn) {
    // The text is encoded even when text_fn reports a failure, because by the rule for line_fn it
    // has still written something, and the output must remain JSON. The wrapped function must not
    // be wrapped again: both layers would share the one buffer of the thread.
    return [text_fn = std::move(text_fn)](std::string_view line, std::string &out) -> const char * {
        thread_local std::string text;
        text.clear();
        const char *why = text_fn(line, text);
        append_json_string(out, text);
        return why;
    };
}

// Changes only A to Z and does not depend on the locale. Bytes of multi-byte UTF-8 characters are
// left alone, so the text stays valid.
std::string lower_ascii(std::string text) {
    for (char &c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// Maps the totals of a run to an exit status. I/O errors come first, because the count of failed
// lines says little when the run was cut short. --quiet drops the summary but not the status 1.
int finish(const options &o, const line_stats &stats, const char *failure_note) {
    if (stats.write_error) return fail("cannot write the output", kFailed);
    if (stats.read_error) return fail("cannot read the input", kFailed);
    if (stats.failed > 0) {
        if (failure_note != nullptr && !o.quiet)
            std::fprintf(stderr, "norvane: %zu of %zu lines %s\n", stats.failed, stats.lines,
                         failure_note);
        return kFailed;
    }
    return kOk;
}

// Gives an empty list when there is nothing from that index on, which run_lines takes as a request
// to read standard input.
std::vector<std::string> rest(const std::vector<std::string> &args, size_t from) {
    if (from >= args.size()) return {};
    return {args.begin() + static_cast<std::ptrdiff_t>(from), args.end()};
}

// ---- transliterate -----------------------------------------------------------

bool known_language(const std::string &lang) { return transliteration_auto_language_known(lang.c_str()); }

// Spellings of one name told apart only by "-", "_" or "/" and case.
std::string spelling_key(std::string_view name) {
    // Greek_Latin/BGN and greek-latin-bgn both give greek-latin-bgn. The key serves for comparing
    // names and for display; it need not be a name the table knows, so lookups go through
    // find_transliterator.
    std::string key = lower_ascii(std::string(name));
    std::replace(key.begin(), key.end(), '_', '-');
    std::replace(key.begin(), key.end(), '/', '-');
    return key;
}

// The transliterator a name stands for, after its single transform steps
// (an alias is a transliterator of one transform step to another).
const transliterator_t *resolve_alias(const transliterator_t *t) {
    // Needs the table to be loaded, as it reads the steps directly. It follows one alias after
    // another until it meets a transliterator that is more than a single transform step, or whose
    // target is not found.
    transliteration_table_t *table = get_transliteration_table();
    // The limit of 16 ends the walk when aliases lead round in a circle, such as a to b and back
    // to a, which the test for next == t does not catch.
    for (int hops = 0; t != nullptr && hops < 16; hops++) {
        if (t->steps_length != 1 || t->steps_index >= table->steps->n) break;
        const transliteration_step_t *step = table->steps->a[t->steps_index];
        if (step == nullptr || step->type != STEP_TRANSFORM || step->name == nullptr) break;
        std::string target = lower_ascii(step->name);
        const transliterator_t *next = get_transliterator(target.data());
        if (next == nullptr || next == t) break;
        t = next;
    }
    return t;
}

// Each transliterator once, by its canonical spelling (its own name with
// "-" between the parts), with the other names that lead to it.
struct listed_transliterator {
    // The spelling_key form of the name, so it can differ from the spelling stored in the table;
    // in that case the stored spelling is the first of the aliases.
    std::string canonical;
    std::vector<std::string> aliases;
};

// Works in two passes, since an alias may come before its target in the list of names. The first
// pass makes an entry for each transliterator that stands for itself and sets aliases aside; the
// second attaches them to their targets.
std::vector<listed_transliterator> list_transliterators() {
    std::vector<listed_transliterator> out;
    // Maps a transliterator to its position in out. A position stays right while the vector grows,
    // where a pointer to an entry would not.
    std::map<const transliterator_t *, size_t> slot;
    std::vector<std::string> names = transliteration_module::names();
    std::vector<std::pair<const transliterator_t *, std::string>> alias_names;
    for (const std::string &name : names) {
        std::string lowered = lower_ascii(name);
        const transliterator_t *t = get_transliterator(lowered.data());
        if (t == nullptr) continue;
        const transliterator_t *target = resolve_alias(t);
        if (target != t) {
            alias_names.emplace_back(target, name);
            continue;
        }
        // Two names may lead to the same transliterator without an alias step; the first one names
        // the entry and this one is left out.
        if (slot.count(t)) continue;
        slot[t] = out.size();
        listed_transliterator entry{spelling_key(name), {}};
        if (entry.canonical != name) entry.aliases.push_back(name);
        out.push_back(std::move(entry));
    }
    for (const auto &[target, name] : alias_names) {
        auto it = slot.find(target);
        // An alias whose target got no entry in the first pass is dropped.
        if (it == slot.end()) continue;
        listed_transliterator &entry = out[it->second];
        if (name != entry.canonical &&
            std::find(entry.aliases.begin(), entry.aliases.end(), name) == entry.aliases.end())
            entry.aliases.push_back(name);
    }
    return out;
}

// The table's name for what the user typed: the name itself in any case, or
// the canonical spelling of one; empty when unknown.
std::string find_transliterator(const std::string &typed) {
    // Tries the name as typed first, which avoids walking all names, and then compares spelling
    // keys. The result is the table's own spelling in lower case, ready to be looked up again, not
    // the canonical form that --list shows.
    if (has_transliterator(typed)) return lower_ascii(typed);
    std::string key = spelling_key(typed);
    for (const std::string &name : transliteration_module::names())
        if (spelling_key(name) == key && has_transliterator(name)) return lower_ascii(name);
    return {};
}

// Removes spaces and tabs at both ends, so "a ; b" works as a chain. A text of blanks alone gives
// an empty string.
std::string trim(std::string_view text) {
    size_t b = text.find_first_not_of(" \t");
    if (b == std::string_view::npos) return {};
    size_t e = text.find_last_not_of(" \t");
    return std::string(text.substr(b, e - b + 1));
}

// Checks how the options combine, loads the table, and then either lists it or builds a line
// function and runs it. The combinations are checked first, so these mistakes are reported even
// when no data file is found.
int cmd_transliterate(const options &o) {
    if (o.auto_mode && o.list) return usage("--auto and --list do not go together", o.command);
    if (o.lang && !o.auto_mode) return usage("--lang is used with --auto", o.command);
    if (o.ascii && !o.auto_mode) return usage("--ascii is used with --auto (for a name, add ';latin-ascii')", o.command);
    if (!o.auto_mode && !o.list && o.args.empty())
        return usage("transliterate needs a transliterator NAME or --auto", o.command);
    std::optional<std::string> path =
        find_data(o, "transliteration", "transliteration", "transliteration.dat",
                  DEFAULT_TRANSLITERATION_PATH);
    if (!path) return kNoData;
    // Declared outside the try block so that the table stays loaded until the function returns;
    // listing and processing both depend on it.
    std::optional<transliteration_module> module;
    try {
        module.emplace(path->c_str());
    } catch (const error &) {
        return fail(*path + " is not a readable transliteration table", kNoData);
    }

    if (o.list) {
        if (!o.args.empty()) return usage("--list takes no arguments", o.command);
        std::string text;
        for (const listed_transliterator &t : list_transliterators()) {
            if (o.json) {
                nlohmann::json entry = {{"name", t.canonical}, {"aliases", t.aliases}};
                // The replace handler puts a replacement character for invalid UTF-8 in a name,
                // where dump would otherwise throw. The indent of -1 keeps each entry on one line.
                text += entry.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
            } else {
                text += t.canonical;
                // A tab separates the canonical name from the others and spaces separate those, so
                // cutting at the tab gives the canonical names alone.
                for (size_t i = 0; i < t.aliases.size(); i++) text += (i == 0 ? "\t" : " ") + t.aliases[i];
            }
            text.push_back('\n');
        }
        return print_out(text);
    }

    line_fn fn;
    std::vector<std::string> texts;
    // This and chain are captured by reference in the line functions, so they must live until
    // run_lines returns and must not change while worker threads use them.
    std::optional<auto_transliterator> automatic;
    std::vector<std::string> chain;
    if (o.auto_mode) {
        std::optional<std::string> lang;
        if (o.lang) lang = lower_ascii(*o.lang);
        // The cheap length checks run before the lookup. The message shows the language as typed,
        // not in lower case.
        if (lang && (lang->empty() || lang->size() > 3 || !known_language(*lang)))
            return usage("unknown language '" + *o.lang + "'", o.command);
        try {
            automatic.emplace(lang, o.ascii);
        } catch (const error &e) {
            return fail(std::string("--ascii: ") + e.what(), kNoData);
        }
        const auto_transliterator &a = *automatic;
        fn = [&a](std::string_view line, std::string &out) -> const char * {
            std::optional<std::string> result = a(line);
            if (!result) {
                // A failed line is copied to the output so that later results stay on the line
                // that matches their input.
                out.append(line);
                return "could not be transliterated";
            }
            out.append(*result);
            return nullptr;
        };
        texts = o.args;
    } else {
        // "NAME1;NAME2" runs the transliterators one after another.
        std::string_view listed = o.args[0];
        size_t pos = 0;
        // The condition is <= so that an empty name after a final ";" is still looked up and not
        // skipped. For "a;b" pos goes 0, 2, 4: the first two give a and b, and 4 is past the size
        // of 3 and ends the loop.
        while (pos <= listed.size()) {
            size_t semi = listed.find(';', pos);
            if (semi == std::string_view::npos) semi = listed.size();
            std::string typed = trim(listed.substr(pos, semi - pos));
            std::string name = find_transliterator(typed);
            // All names are resolved before any input is read, so a mistake late in the chain
            // leaves no partial output behind.
            if (name.empty())
                return usage("unknown transliterator '" + typed +
                                 "' (norvane transliterate --list shows the names)",
                             o.command);
            chain.push_back(name);
            pos = semi + 1;
        }
        fn = [&chain](std::string_view line, std::string &out) -> const char * {
            std::optional<std::string> result = transliterate_chain(chain, line);
            if (!result) {
                out.append(line);
                return "could not be transliterated";
            }
            out.append(*result);
            return nullptr;
        };
        texts = rest(o.args, 1);
    }
    // Wrapping comes last, so both modes share it. A failed line becomes a JSON string of the
    // unchanged text.
    if (o.json) fn = json_string_of(fn);
    return finish(o, run_lines(o, texts, fn), "could not be transliterated and were left unchanged");
}

// ---- numex -------------------------------------------------------------------

const char *gender_name(gender_t g) {
    // The words go into the JSON output as they are, so they must not need escaping. Every value
    // without a case of its own is shown as "none".
    switch (g) {
    case GENDER_MASCULINE: return "masculine";
    case GENDER_FEMININE: return "feminine";
    case GENDER_NEUTER: return "neuter";
    default: return "none";
    }
}

// Every category but plural is reported as "default".
const char *category_name(grammatical_category_t c) {
    return c == CATEGORY_PLURAL ? "plural" : "default";
}

// English names of the languages numex tables are likely to hold.
const std::map<std::string, const char *> kLanguageNames = {
    {"af", "Afrikaans"}, {"ar", "Arabic"},     {"bg", "Bulgarian"}, {"ca", "Catalan"},   {"cs", "Czech"},
    {"da", "Danish"},    {"de", "German"},     {"el", "Greek"},     {"en", "English"},   {"es", "Spanish"},
    {"et", "Estonian"},  {"eu", "Basque"},     {"fa", "Persian"},   {"fi", "Finnish"},   {"fr", "French"},
    {"ga", "Irish"},     {"gl", "Galician"},   {"he", "Hebrew"},    {"hi", "Hindi"},     {"hr", "Croatian"},
    {"hu", "Hungarian"}, {"id", "Indonesian"}, {"is", "Icelandic"}, {"it", "Italian"},   {"ja", "Japanese"},
    {"ko", "Korean"},    {"la", "Latin"},      {"lt", "Lithuanian"}, {"lv", "Latvian"},  {"ms", "Malay"},
    {"nb", "Norwegian Bokmål"}, {"nl", "Dutch"}, {"nn", "Norwegian Nynorsk"}, {"no", "Norwegian"},
    {"pl", "Polish"},    {"pt", "Portuguese"}, {"ro", "Romanian"},  {"ru", "Russian"},   {"sk", "Slovak"},
    {"sl", "Slovenian"}, {"sq", "Albanian"},   {"sr", "Serbian"},   {"sv", "Swedish"},   {"th", "Thai"},
    {"tr", "Turkish"},   {"uk", "Ukrainian"},  {"vi", "Vietnamese"}, {"zh", "Chinese"},
};

// The table's languages. It cannot be walked, so every code of two or three
// letters is asked for.
std::vector<std::string> numex_languages() {
    // Makes 676 lookups for two letters and 17576 for three. The result lists the two-letter codes
    // first, each group in alphabetical order. A code with other characters or another length
    // would not be found this way.
    std::vector<std::string> found;
    std::string code;
    for (size_t len : {2u, 3u}) {
        size_t total = len == 2 ? 26 * 26 : 26 * 26 * 26;
        for (size_t n = 0; n < total; n++) {
            code.assign(len, 'a');
            // Writes n as a number in base 26, filling the code from its last letter: for two
            // letters and n = 30, 30 % 26 = 4 gives e, then 30 / 26 = 1 gives b, so the code is
            // "be".
            for (size_t k = 0, v = n; k < len; k++, v /= 26) code[len - 1 - k] = static_cast<char>('a' + v % 26);
            if (has_numex_language(code)) found.push_back(code);
        }
    }
    return found;
}

// A language can be checked only against the loaded table, so an unknown one is reported after a
// missing data file. --list needs no language and returns before that check.
int cmd_numex(const options &o) {
    if (o.list && !o.args.empty()) return usage("--list takes no arguments", o.command);
    if (o.args.empty() && !o.list)
        return usage("numex needs a language code, e.g. 'norvane numex en' (--list shows them)", o.command);
    std::optional<std::string> path =
        find_data(o, "numex", "numex", "numex.dat", DEFAULT_NUMEX_PATH);
    if (!path) return kNoData;
    std::optional<numex_module> module;
    try {
        module.emplace(path->c_str());
    } catch (const error &) {
        return fail(*path + " is not a readable numex table", kNoData);
    }
    if (o.list) {
        std::string text;
        for (const std::string &code : numex_languages()) {
            auto name = kLanguageNames.find(code);
            // A language without a known English name is still listed: the text form then prints
            // the code alone, without a tab, and the JSON form has an empty name.
            std::string language = name == kLanguageNames.end() ? "" : name->second;
            if (o.json)
                text += nlohmann::json({{"code", code}, {"name", language}}).dump();
            else
                text += code + (language.empty() ? "" : "\t" + language);
            text.push_back('\n');
        }
        return print_out(text);
    }
    const std::string lang = lower_ascii(o.args[0]);
    if (!has_numex_language(lang))
        return usage("unknown language '" + o.args[0] + "' (norvane numex --list shows them)", o.command);

    line_fn fn;
    if (o.json) {
        fn = [&lang](std::string_view line, std::string &out) -> const char * {
            // line is a view into a larger buffer, so it is copied into a string for the call.
            // Each thread has its own copy, whose memory is used again for the next line.
            thread_local std::string text;
            text.assign(line);
            out.push_back('[');
            bool first = true;
            for (const numex_result_t &r : convert_numeric_expressions(text, lang)) {
                if (!first) out.push_back(',');
                first = false;
                // start is limited to the size of the text and len to what remains, so substr
                // cannot throw and the printed numbers fit the printed text. For a text of 10
                // bytes, start 8 and len 5 become 8 and 2.
                size_t start = std::min(r.start, text.size());
                size_t len = std::min(r.len, text.size() - start);
                out.append("{\"start\":");
                append_int(out, start);
                out.append(",\"len\":");
                append_int(out, len);
                out.append(",\"text\":");
                append_json_string(out, std::string_view(text).substr(start, len));
                out.append(",\"value\":");
                append_int(out, r.value);
                out.append(r.is_ordinal ? ",\"ordinal\":true" : ",\"ordinal\":false");
                out.append(",\"gender\":\"").append(gender_name(r.gender));
                out.append("\",\"category\":\"").append(category_name(r.category)).append("\"}");
            }
            // A line without numbers gives an empty array and counts as processed.
            out.push_back(']');
            return nullptr;
        };
    } else {
        fn = [&lang](std::string_view line, std::string &out) -> const char * {
            thread_local std::string text;
            text.assign(line);
            std::optional<std::string> result = replace_numeric_expressions(text, lang);
            // An empty result stands for the line as it was, which is not a failure: nullptr is
            // returned either way.
            out.append(result ? *result : text);
            return nullptr;
        };
    }
    return finish(o, run_lines(o, rest(o.args, 1), fn), nullptr);
}

// ---- scripts -----------------------------------------------------------------

int cmd_scripts(const options &o) {
    // Each worker runs this function on its own line and shares nothing but the copied flag.
    // Offsets count bytes within the line, or within the selected field or member when only a part
    // is processed.
    const bool json = o.json;
    line_fn fn = [json](std::string_view line, std::string &out) -> const char * {
        std::vector<script_run> runs = script_runs(line);
        if (json) out.push_back('[');
        for (size_t i = 0; i < runs.size(); i++) {
            const script_run &run = runs[i];
            std::string_view text = line.substr(run.start, run.len);
            if (json) {
                if (i > 0) out.push_back(',');
                out.append("{\"script\":\"").append(script_code(run.script)).append("\",\"start\":");
                append_int(out, run.start);
                out.append(",\"len\":");
                append_int(out, run.len);
                out.append(",\"text\":");
                append_json_string(out, text);
                out.push_back('}');
            } else {
                if (i > 0) out.append("; ");
                out.append(script_code(run.script)).push_back(' ');
                append_int(out, run.start);
                out.push_back(':');
                append_int(out, run.len);
                out.push_back(' ');
                // The plain form quotes the text as a JSON string as well, so a quote or a newline
                // within the run cannot be taken for the end of the item.
                append_json_string(out, text);
            }
        }
        if (json) out.push_back(']');
        return nullptr;
    };
    return finish(o, run_lines(o, o.args, fn), nullptr);
}

// ---- trie --------------------------------------------------------------------

// Writes the trie to a new file beside path and renames it over path, so a
// failure at any point leaves what was there.
bool save_replacing(const norvane::trie &t, const std::string &path) {
    // The temporary file has to be in the same directory as the target, because rename replaces a
    // file in one step only within one file system. mkstemp fills in the X characters, so tmp
    // holds the real name afterwards.
    std::string tmp = path + ".tmp-XXXXXX";
    int fd = ::mkstemp(tmp.data());
    if (fd < 0) return false;
    // mkstemp makes the file private; give it the mode a new file would get.
    mode_t mask = ::umask(0);
    ::umask(mask);
    // With a umask of 022 the mode becomes 0644. The umask can only be read by setting it, and it
    // belongs to the whole process; trie build starts no worker threads that could create files in
    // between.
    bool ok = ::fchmod(fd, 0666 & ~mask) == 0;
    ::close(fd);
    ok = ok && t.save(tmp);
    if (ok) {
        int file_fd = ::open(tmp.c_str(), O_RDONLY | O_CLOEXEC);
        // The contents are forced to disk before the rename. In the other order a crash could
        // leave the new name pointing at data that was never written.
        ok = file_fd >= 0 && ::fsync(file_fd) == 0;
        if (file_fd >= 0) ::close(file_fd);
    }
    ok = ok && ::rename(tmp.c_str(), path.c_str()) == 0;
    // After any failed step the temporary file is removed, and path has not been touched, as the
    // rename is the last step.
    if (!ok) ::unlink(tmp.c_str());
    return ok;
}

// Collects all entries in memory, builds the trie and writes the file last, so bad input or a read
// error leaves the output path alone.
int trie_build(const options &o) {
    if (o.args.size() != 2) return usage("trie build needs one output file: norvane trie build OUT.trie < lines", o.command);
    const std::string &out_path = o.args[1];
    struct entry {
        std::string key;
        uint32_t value;
        // Kept for messages: the duplicate check and the build report name the input line of a
        // key.
        size_t line;
    };
    std::vector<entry> entries;
    std::unordered_map<std::string, size_t> index; // key -> its entry
    std::string error;
    read_status status = for_each_line(STDIN_FILENO, [&](std::string_view text, size_t line_no) {
        // Empty lines are skipped but still counted, so line_no matches what an editor shows.
        if (text.empty()) return true;
        // The last tab separates the value, so a key may contain tabs: in a<TAB>b<TAB>5 the key is
        // a<TAB>b and the value 5.
        size_t tab = text.rfind('\t');
        uint32_t value = 0;
        if (tab == std::string_view::npos || tab == 0 || !parse_int(text.substr(tab + 1), value)) {
            error = "line " + std::to_string(line_no) +
                    ": expected KEY<TAB>VALUE (a non-empty key and a number below 2^32)";
            return false;
        }
        std::string_view key = text.substr(0, tab);
        // trie get and trie search refuse lines with such bytes before any lookup, so a key
        // holding them could not be found.
        if (size_t bad = first_bad_byte(key); bad != std::string_view::npos) {
            error = "line " + std::to_string(line_no) + ": the key holds " +
                    (key[bad] == '\0' ? "a NUL byte" : "invalid UTF-8") + " at byte " + std::to_string(bad + 1);
            return false;
        }
        // The position stored is the one the new entry takes when it is pushed below. Both must
        // happen for a new key, or index would point at the wrong entry.
        auto [it, added] = index.try_emplace(std::string(key), entries.size());
        if (!added) {
            entry &first = entries[it->second];
            if (!o.last_wins) {
                error = "line " + std::to_string(line_no) + ": the key of line " + std::to_string(first.line) +
                        " again (--last-wins keeps the last value)";
                return false;
            }
            // The entry is updated in place, so the key keeps its first position. The line number
            // moves along with the value, so that a later message names the line whose value is
            // kept.
            first.value = value;
            first.line = line_no;
            return true;
        }
        entries.push_back({std::string(key), value, line_no});
        return true;
    });
    if (status == read_status::failed) return fail("cannot read the input", kFailed);
    if (status == read_status::stopped) return fail(error, kFailed);
    // The lookup holds a second copy of every key and is no longer needed, so it is emptied before
    // the trie is built.
    index.clear();
    // Built in one pass from the keys in sorted order, which costs the same
    // whatever order they came in.
    std::vector<const char *> keys;
    std::vector<size_t> lens;
    std::vector<uint32_t> values;
    keys.reserve(entries.size());
    lens.reserve(entries.size());
    values.reserve(entries.size());
    for (const entry &e : entries) {
        // keys points into the strings of entries, so entries must not change until the trie is
        // built. The three arrays share their order, which is why built_error.index leads back to
        // the entry and its line.
        keys.push_back(e.key.data());
        lens.push_back(e.key.size());
        values.push_back(e.value);
    }
    trie_build_error_t built_error{};
    trie_t *built = trie_new_from_keys(keys.data(), lens.data(), values.data(), entries.size(), &built_error);
    if (built == nullptr) {
        // The index is compared with the size before use, so a report without a valid entry falls
        // through to the general message.
        if (built_error.status == TRIE_BUILD_BAD_KEY && built_error.index < entries.size())
            return fail("line " + std::to_string(entries[built_error.index].line) + ": the key cannot be stored",
                        kFailed);
        return fail(std::string("cannot build the trie: ") + trie_build_status_message(built_error.status), kFailed);
    }
    norvane::trie t(built);
    if (!save_replacing(t, out_path)) return fail("cannot write " + out_path, kFailed);
    return kOk;
}

// args[0] is the subcommand and args[1] the file, so the keys or texts begin at index 2. The three
// subcommands share one row in kCommandOptions, so options that fit only some of them are sorted
// out here.
int cmd_trie(const options &o) {
    if (o.args.empty()) return usage("trie needs build, get or search", o.command);
    const std::string &sub = o.args[0];
    if (sub == "build") {
        for (const char *name : {"json", "field", "jsonl", "csv", "delimiter", "header"})
            if (o.seen.count(name)) return usage(std::string("--") + name + " is not used by trie build", o.command);
        return trie_build(o);
    }
    if (sub != "get" && sub != "search") return usage("unknown trie command '" + sub + "'", o.command);
    if (o.args.size() < 2) return usage("trie " + sub + " needs a trie FILE", o.command);
    // The option table allows --last-wins for trie as a whole, so get and search have to refuse it
    // themselves.
    if (o.last_wins) return usage("--last-wins is used with trie build", o.command);
    const std::string &file = o.args[1];
    // For a file named by the user an empty problem text, meaning nothing is there, is an error
    // too, and gets its own wording. The check comes before loading so that a missing file is not
    // reported as one that is not a trie.
    if (std::optional<std::string> problem = file_problem(file))
        return fail(problem->empty() ? "cannot read " + file + ": no such file" : *problem, kNoData);
    std::optional<norvane::trie> loaded = norvane::trie::load(file);
    if (!loaded) return fail(file + " is not a trie file", kNoData);
    const norvane::trie &t = *loaded;

    if (sub == "get") {
        const bool json = o.json;
        line_fn fn = [&t, json](std::string_view key, std::string &out) -> const char * {
            thread_local std::string k;
            k.assign(key);
            std::optional<uint32_t> value = t.get(k);
            if (!value) {
                if (json) out.append("null");
                // Without --json nothing is added to the output, so a missing key shows as an
                // empty line. The reason makes it a failed line, with a note and exit status 1.
                return "key not found";
            }
            append_int(out, *value);
            return nullptr;
        };
        // refusal::empty makes a line that is not text look like a missing key, so the output
        // holds only values and empty lines.
        return finish(o, run_lines(o, rest(o.args, 2), fn, refusal::empty), nullptr);
    }

    const bool json = o.json;
    line_fn fn = [&t, json](std::string_view line, std::string &out) -> const char * {
        thread_local std::string text;
        text.assign(line);
        std::vector<phrase_t> phrases = t.search(text);
        if (json) out.push_back('[');
        for (size_t i = 0; i < phrases.size(); i++) {
            const phrase_t &p = phrases[i];
            // The span is cut to the text as in cmd_numex: start first, then len from what
            // remains, so that substr stays in range.
            size_t start = std::min<size_t>(p.start, text.size());
            size_t len = std::min<size_t>(p.len, text.size() - start);
            std::string_view phrase = std::string_view(text).substr(start, len);
            if (json) {
                if (i > 0) out.push_back(',');
                out.append("{\"start\":");
                append_int(out, start);
                out.append(",\"len\":");
                append_int(out, len);
                out.append(",\"value\":");
                append_int(out, p.data);
                out.append(",\"text\":");
                append_json_string(out, phrase);
                out.push_back('}');
            } else {
                if (i > 0) out.append("; ");
                append_int(out, p.data);
                out.push_back(' ');
                append_int(out, start);
                out.push_back(':');
                append_int(out, len);
                out.push_back(' ');
                append_json_string(out, phrase);
            }
        }
        if (json) out.push_back(']');
        return nullptr;
    };
    return finish(o, run_lines(o, rest(o.args, 2), fn), nullptr);
}

// ---- ngrams ------------------------------------------------------------------

int cmd_ngrams(const options &o) {
    // N is checked before any input is read. No data file is needed, so status 3 does not occur
    // here.
    size_t n = 0;
    if (o.args.empty() || !parse_int(o.args[0], n) || n == 0 || n > 1000)
        return usage("ngrams needs N, a number of characters from 1 to 1000", o.command);
    const bool markers = !o.no_markers;
    const bool json = o.json;
    line_fn fn = [n, markers, json](std::string_view line, std::string &out) -> const char * {
        // Kept across the words of the line, so a separator stands between any two n-grams, also
        // where one word ends and the next begins. Words that give no n-grams leave no gap.
        bool first = true;
        if (json) out.push_back('[');
        size_t pos = 0;
        while (pos < line.size()) {
            // Words are split at spaces and tabs only. In "ab  cd" the first word is 0 to 2, the
            // search from 2 finds the next start at 4, and pos ends at 6. Trailing blanks give
            // npos and end the loop.
            size_t start = line.find_first_not_of(" \t", pos);
            if (start == std::string_view::npos) break;
            size_t end = line.find_first_of(" \t", start);
            if (end == std::string_view::npos) end = line.size();
            for (const std::string &gram : ngrams(line.substr(start, end - start), n, markers, markers)) {
                if (!first) out.push_back(json ? ',' : ' ');
                first = false;
                if (json)
                    append_json_string(out, gram);
                else
                    out.append(gram);
            }
            pos = end;
        }
        if (json) out.push_back(']');
        return nullptr;
    };
    return finish(o, run_lines(o, rest(o.args, 1), fn), nullptr);
}

// ---- dispatch ----------------------------------------------------------------

int run(int argc, char **argv) {
    // The command reports bad lines itself, one short note each, in order.
    norvane_log_set_stream(nullptr);
    // The checks run in a fixed order: --version works without a command or data, unknown commands
    // and options are refused before --help is answered, and help is printed before line options
    // are compared or files opened.
    options o;
    try {
        o = parse(argc, argv);
    } catch (const usage_error &e) {
        return usage(e.message);
    }
    if (o.version) return print_version(o);
    if (o.command.empty()) {
        // Help that was asked for goes to standard output with status 0; a call without a command
        // gets the same text on standard error with status 2.
        if (o.help) return print_out(kMainHelp);
        std::fputs(kMainHelp, stderr);
        return kUsage;
    }
    auto allowed = kCommandOptions.find(o.command);
    if (allowed == kCommandOptions.end()) return usage("unknown command '" + o.command + "'");
    for (const std::string &name : o.seen)
        if (!kCommonOptions.count(name) && !allowed->second.count(name))
            return usage("option '--" + name + "' is not used by '" + o.command + "'", o.command);
    if (o.help) return print_out(kCommandHelp.at(o.command));
    if (std::optional<std::string> problem = line_option_problem(o)) return usage(*problem, o.command);
    if (o.command == "transliterate") return cmd_transliterate(o);
    if (o.command == "numex") return cmd_numex(o);
    if (o.command == "scripts") return cmd_scripts(o);
    if (o.command == "trie") return cmd_trie(o);
    // Takes whatever is left, which is ngrams as long as each other key of kCommandOptions has a
    // branch above. A new command without one would run as ngrams.
    return cmd_ngrams(o);
}

} // namespace
} // namespace norvane::cli

// Last stop for exceptions; usage errors and unreadable tables are dealt with further in. Both
// handlers lead to exit status 1, and running out of memory has a fixed message that needs no
// allocation to build.
int main(int argc, char **argv) {
    try {
        return norvane::cli::run(argc, argv);
    } catch (const std::bad_alloc &) {
        std::fputs("norvane: out of memory\n", stderr);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "norvane: %s\n", e.what());
    }
    return norvane::cli::kFailed;
}
