// norvane: the library's text operations from the shell, one result line per
// input line.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "lines.hpp"
#include "norvane.hpp"
#include "text_format.hpp"

#ifndef NORVANE_VERSION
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
    std::string command;
    std::vector<std::string> args;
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
};

struct usage_error {
    std::string message;
};

const std::set<std::string> kValueOptions = {"data-dir", "threads", "lang"};
const std::set<std::string> kFlagOptions = {"help",  "version", "quiet",     "json",
                                            "auto", "list",    "no-markers"};

// Options allowed per command beyond the common ones.
const std::map<std::string, std::set<std::string>> kCommandOptions = {
    {"transliterate", {"auto", "lang", "list"}},
    {"numex", {"json"}},
    {"scripts", {"json"}},
    {"trie", {"json"}},
    {"ngrams", {"no-markers"}},
};
const std::set<std::string> kCommonOptions = {"help", "version", "data-dir", "threads", "quiet"};

unsigned parse_threads(const std::string &value) {
    unsigned n = 0;
    if (!parse_int(value, n) || n > 4096)
        throw usage_error{"--threads needs a number of threads (0 = one per core), got '" + value +
                          "'"};
    if (n == 0) n = std::max(1u, std::thread::hardware_concurrency());
    return n;
}

options parse(int argc, char **argv) {
    options o;
    bool only_positional = false;
    for (int i = 1; i < argc; i++) {
        std::string arg = argv[i];
        if (only_positional || arg == "-" || arg.empty() || arg[0] != '-') {
            if (o.command.empty())
                o.command = arg;
            else
                o.args.push_back(arg);
            continue;
        }
        if (arg == "--") {
            only_positional = true;
            continue;
        }
        if (arg == "-h") arg = "--help";
        if (arg.rfind("--", 0) != 0) throw usage_error{"unknown option '" + arg + "'"};
        std::string name = arg.substr(2);
        std::optional<std::string> value;
        if (size_t eq = name.find('='); eq != std::string::npos) {
            value = name.substr(eq + 1);
            name.resize(eq);
        }
        if (kValueOptions.count(name)) {
            if (!value) {
                if (i + 1 >= argc) throw usage_error{"--" + name + " needs a value"};
                value = argv[++i];
            }
            if (name == "data-dir") o.data_dir = *value;
            if (name == "lang") o.lang = *value;
            if (name == "threads") o.threads = parse_threads(*value);
        } else if (kFlagOptions.count(name)) {
            if (value) throw usage_error{"--" + name + " takes no value"};
            if (name == "help") o.help = true;
            if (name == "version") o.version = true;
            if (name == "quiet") o.quiet = true;
            if (name == "json") o.json = true;
            if (name == "auto") o.auto_mode = true;
            if (name == "list") o.list = true;
            if (name == "no-markers") o.no_markers = true;
        } else {
            throw usage_error{"unknown option '--" + name + "'"};
        }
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
    "  transliterate NAME [TEXT...]   rewrite text with a transliterator\n"
    "  transliterate --auto [TEXT...] every script run to Latin\n"
    "  numex LANG [TEXT...]           spelled-out numbers to digits\n"
    "  scripts [TEXT...]              script runs with ISO 15924 codes\n"
    "  trie build|get|search ...      build and query trie files\n"
    "  ngrams N [TEXT...]             character n-grams of each word\n"
    "\n"
    "options for every command:\n"
    "  --data-dir DIR   read transliteration/ and numex/ data from DIR\n"
    "                   (default: $NORVANE_DATA_DIR when set)\n"
    "  --threads N      process standard input with N threads (0: one per core)\n"
    "  --quiet          no progress line on a terminal\n"
    "  --help           help for a command: norvane COMMAND --help\n"
    "\n"
    "exit status: 0 success, 1 some input failed, 2 bad usage or unknown name,\n"
    "3 data file missing or unreadable.\n";

const std::map<std::string, const char *> kCommandHelp = {
    {"transliterate",
     "usage: norvane transliterate NAME [TEXT...]\n"
     "       norvane transliterate --auto [--lang LANG] [TEXT...]\n"
     "       norvane transliterate --list\n"
     "\n"
     "Rewrites each line with the transliterator NAME (e.g. latin-ascii,\n"
     "greek-latin). With --auto each script run of a line is rewritten by the\n"
     "transliterator the table lists for that script and LANG, else by the\n"
     "script's X-Latin transliterator; Latin and script-neutral runs are kept.\n"
     "--list prints the names in the table. A line that cannot be transliterated\n"
     "(invalid UTF-8) is printed unchanged and makes the exit status 1.\n"},
    {"numex",
     "usage: norvane numex [--json] LANG [TEXT...]\n"
     "\n"
     "Replaces spelled-out numbers and ordinals by digits (\"twenty-sixth\" -> 26th)\n"
     "for the language LANG (e.g. en, de, fr). Lines without numbers are printed\n"
     "unchanged. --json prints, per line, the recognised spans as a JSON array of\n"
     "{start, len, text, value, ordinal, gender, category}.\n"},
    {"scripts",
     "usage: norvane scripts [--json] [TEXT...]\n"
     "\n"
     "Prints the script runs of each line as CODE START:LEN \"TEXT\", separated by\n"
     "\"; \" (offsets and lengths in bytes, codes from ISO 15924). Spaces and\n"
     "punctuation between two runs belong to the following run.\n"},
    {"trie",
     "usage: norvane trie build OUT.trie < KEY<TAB>VALUE lines\n"
     "       norvane trie get FILE [KEY...]\n"
     "       norvane trie search [--json] FILE [TEXT...]\n"
     "\n"
     "build writes a trie file from lines of a key, a tab and a 32-bit value.\n"
     "get prints the value of each key (an empty line and exit status 1 for a\n"
     "missing key). search prints the dictionary phrases found in each line as\n"
     "VALUE START:LEN \"TEXT\", separated by \"; \".\n"},
    {"ngrams",
     "usage: norvane ngrams [--no-markers] N [TEXT...]\n"
     "\n"
     "Prints the character n-grams of each word of a line, separated by spaces.\n"
     "An n-gram carries \"_\" on each side where its word continues, unless\n"
     "--no-markers is given. Words of N characters or fewer give none.\n"},
};

int usage(const std::string &message, const std::string &command = {}) {
    std::fprintf(stderr, "norvane: %s\n", message.c_str());
    if (command.empty())
        std::fputs("try 'norvane --help'\n", stderr);
    else
        std::fprintf(stderr, "try 'norvane %s --help'\n", command.c_str());
    return kUsage;
}

int fail(const std::string &message, int code) {
    std::fprintf(stderr, "norvane: %s\n", message.c_str());
    return code;
}

// ---- data files ------------------------------------------------------------

namespace fs = std::filesystem;

std::string self_path() {
    std::error_code ec;
    fs::path p = fs::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : p.string();
}

bool is_readable_file(const std::string &path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), R_OK) == 0;
}

// Where a data file is looked for: --data-dir alone when given; else
// NORVANE_DATA_DIR alone when set, as the library does; else the build tree's
// data when this binary is the one the build made; else the share directory
// beside the installed binary, then the library's default path.
std::vector<std::string> data_candidates(const options &o, const char *sub, const char *file,
                                         const char *library_default) {
    if (o.data_dir) {
        fs::path dir(*o.data_dir);
        return {(dir / sub / file).string(), (dir / file).string()};
    }
    if (const char *env = std::getenv("NORVANE_DATA_DIR"); env != nullptr && *env != '\0')
        return {(fs::path(env) / sub / file).string()};
    std::string exe = self_path();
#ifdef NORVANE_BUILD_DIR
    {
        std::error_code ec;
        // The build puts the command in the build directory itself; a copy
        // installed somewhere below it (a test prefix) is an installed one.
        fs::path build = fs::weakly_canonical(NORVANE_BUILD_DIR, ec);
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
    if (std::find(out.begin(), out.end(), library_default) == out.end())
        out.emplace_back(library_default);
    return out;
}

// The first existing candidate, or a message naming every path tried.
[[maybe_unused]] std::optional<std::string> find_data(const options &o, const char *what, const char *sub,
                                     const char *file, const char *library_default) {
    std::vector<std::string> tried = data_candidates(o, sub, file, library_default);
    for (const std::string &path : tried)
        if (is_readable_file(path)) return path;
    std::string msg = std::string(what) + " data not found; looked for";
    for (const std::string &path : tried) msg += "\n  " + path;
    msg += "\n(build the data, install it, or point --data-dir at a directory holding ";
    msg += std::string(sub) + "/" + file + ")";
    fail(msg, kNoData);
    return std::nullopt;
}

// ---- running over lines ----------------------------------------------------

bool wants_stdin(const std::vector<std::string> &texts) {
    return texts.empty() || (texts.size() == 1 && texts[0] == "-");
}

line_stats run_lines(const options &o, const std::vector<std::string> &texts, const line_fn &fn) {
    if (!wants_stdin(texts)) return run_texts(texts, fn);
    line_options lo;
    lo.threads = o.threads;
    lo.progress = !o.quiet && ::isatty(STDERR_FILENO) && !::isatty(STDIN_FILENO);
    return run_stream(STDIN_FILENO, lo, fn);
}

int finish(const line_stats &stats, const char *failure_note) {
    if (stats.write_error) return fail("cannot write the output", kFailed);
    if (stats.failed > 0) {
        if (failure_note != nullptr)
            std::fprintf(stderr, "norvane: %zu of %zu lines %s\n", stats.failed, stats.lines,
                         failure_note);
        return kFailed;
    }
    return kOk;
}

[[maybe_unused]] std::vector<std::string> rest(const std::vector<std::string> &args, size_t from) {
    if (from >= args.size()) return {};
    return {args.begin() + static_cast<std::ptrdiff_t>(from), args.end()};
}

// ---- transliterate -----------------------------------------------------------

// Lower-case script names as the transliterator names spell them ("cyrillic-latin").
const std::map<script_t, const char *> kScriptNames = {
    {SCRIPT_ARABIC, "arabic"},
    {SCRIPT_ARMENIAN, "armenian"},
    {SCRIPT_BENGALI, "bengali"},
    {SCRIPT_CANADIAN_ABORIGINAL, "canadianaboriginal"},
    {SCRIPT_CYRILLIC, "cyrillic"},
    {SCRIPT_DEVANAGARI, "devanagari"},
    {SCRIPT_ETHIOPIC, "ethiopic"},
    {SCRIPT_GEORGIAN, "georgian"},
    {SCRIPT_GREEK, "greek"},
    {SCRIPT_GUJARATI, "gujarati"},
    {SCRIPT_GURMUKHI, "gurmukhi"},
    {SCRIPT_HAN, "han"},
    {SCRIPT_HANGUL, "hangul"},
    {SCRIPT_HEBREW, "hebrew"},
    {SCRIPT_HIRAGANA, "hiragana"},
    {SCRIPT_KANNADA, "kannada"},
    {SCRIPT_KATAKANA, "katakana"},
    {SCRIPT_MALAYALAM, "malayalam"},
    {SCRIPT_MYANMAR, "myanmar"},
    {SCRIPT_ORIYA, "oriya"},
    {SCRIPT_SYRIAC, "syriac"},
    {SCRIPT_TAMIL, "tamil"},
    {SCRIPT_TELUGU, "telugu"},
    {SCRIPT_THAANA, "thaana"},
    {SCRIPT_THAI, "thai"},
};

bool known_language(const std::string &lang) {
    for (int s = 0; s < NUM_SCRIPTS; s++) {
        script_t script = static_cast<script_t>(s);
        script_languages_t langs = get_script_languages(script);
        for (size_t i = 0; i < langs.num_languages; i++)
            if (langs.languages[i] != nullptr && lang == langs.languages[i]) return true;
        if (get_transliterator_index_for_script_language(script, const_cast<char *>(lang.c_str()))
                .num_transliterators > 0)
            return true;
    }
    return false;
}

// The first transliterator of the index entry for (script, lang) that the
// table has; the entries list alternatives, best first.
std::string indexed_transliterator(script_t script, const std::string &lang) {
    transliteration_table_t *table = get_transliteration_table();
    transliterator_index_t idx =
        get_transliterator_index_for_script_language(script, const_cast<char *>(lang.c_str()));
    for (size_t i = 0; i < idx.num_transliterators; i++) {
        const char *name = cstring_array_get_string(
            table->transliterator_names, static_cast<uint32_t>(idx.transliterator_index + i));
        if (name != nullptr && has_transliterator(name)) return name;
    }
    return {};
}

// For each script, the transliterator --auto uses (empty: keep the run): the
// index entry for the language, else the entry for any language (stored under
// the empty code), else the script's own X-Latin transliterator.
std::vector<std::string> auto_plan(const std::optional<std::string> &lang) {
    std::vector<std::string> plan(NUM_SCRIPTS);
    for (int s = 0; s < NUM_SCRIPTS; s++) {
        script_t script = static_cast<script_t>(s);
        if (lang) plan[s] = indexed_transliterator(script, *lang);
        if (plan[s].empty()) plan[s] = indexed_transliterator(script, "");
        if (!plan[s].empty()) continue;
        auto it = kScriptNames.find(script);
        if (it == kScriptNames.end()) continue;
        for (const char *suffix : {"-latin", "-latin-bgn"}) {
            std::string name = std::string(it->second) + suffix;
            if (has_transliterator(name)) {
                plan[s] = name;
                break;
            }
        }
    }
    return plan;
}

int cmd_transliterate(const options &o) {
    if (o.auto_mode && o.list) return usage("--auto and --list do not go together", o.command);
    if (o.lang && !o.auto_mode) return usage("--lang is used with --auto", o.command);
    if (!o.auto_mode && !o.list && o.args.empty())
        return usage("transliterate needs a transliterator NAME or --auto", o.command);
    std::optional<std::string> path =
        find_data(o, "transliteration", "transliteration", "transliteration.dat",
                  DEFAULT_TRANSLITERATION_PATH);
    if (!path) return kNoData;
    std::optional<transliteration_module> module;
    try {
        module.emplace(path->c_str());
    } catch (const error &) {
        return fail(*path + " is not a readable transliteration table", kNoData);
    }

    if (o.list) {
        if (!o.args.empty()) return usage("--list takes no arguments", o.command);
        for (const std::string &name : transliteration_module::names())
            std::printf("%s\n", name.c_str());
        return kOk;
    }

    if (o.auto_mode) {
        if (o.lang && (o.lang->empty() || o.lang->size() > 3 || !known_language(*o.lang)))
            return usage("unknown language '" + *o.lang + "'", o.command);
        const std::vector<std::string> plan = auto_plan(o.lang);
        line_fn fn = [&plan](std::string_view line, std::string &out) {
            bool ok = true;
            for (const script_run &run : script_runs(line)) {
                std::string_view text = line.substr(run.start, run.len);
                const std::string &name = plan[static_cast<size_t>(run.script) < plan.size() ? run.script : 0];
                if (name.empty()) {
                    out.append(text);
                    continue;
                }
                std::optional<std::string> result = norvane::transliterate(name, text);
                if (result) {
                    out.append(*result);
                } else {
                    out.append(text);
                    ok = false;
                }
            }
            return ok;
        };
        return finish(run_lines(o, o.args, fn), "could not be transliterated and were left unchanged");
    }

    std::string name = o.args[0];
    if (!has_transliterator(name))
        return usage("unknown transliterator '" + name +
                         "' (norvane transliterate --list shows the names)",
                     o.command);
    if (!string_is_lower(name.c_str())) string_lower(name.data());
    line_fn fn = [&name](std::string_view line, std::string &out) {
        std::optional<std::string> result = norvane::transliterate(name, line);
        if (!result) {
            out.append(line);
            return false;
        }
        out.append(*result);
        return true;
    };
    return finish(run_lines(o, rest(o.args, 1), fn),
                  "could not be transliterated and were left unchanged");
}

// ---- numex -------------------------------------------------------------------

const char *gender_name(gender_t g) {
    switch (g) {
    case GENDER_MASCULINE: return "masculine";
    case GENDER_FEMININE: return "feminine";
    case GENDER_NEUTER: return "neuter";
    default: return "none";
    }
}

const char *category_name(grammatical_category_t c) {
    return c == CATEGORY_PLURAL ? "plural" : "default";
}

int cmd_numex(const options &o) {
    if (o.args.empty()) return usage("numex needs a language code, e.g. 'norvane numex en'", o.command);
    std::optional<std::string> path =
        find_data(o, "numex", "numex", "numex.dat", DEFAULT_NUMEX_PATH);
    if (!path) return kNoData;
    std::optional<numex_module> module;
    try {
        module.emplace(path->c_str());
    } catch (const error &) {
        return fail(*path + " is not a readable numex table", kNoData);
    }
    const std::string lang = o.args[0];
    if (!has_numex_language(lang)) return usage("unknown language '" + lang + "'", o.command);

    line_fn fn;
    if (o.json) {
        fn = [&lang](std::string_view line, std::string &out) {
            thread_local std::string text;
            text.assign(line);
            out.push_back('[');
            bool first = true;
            for (const numex_result_t &r : convert_numeric_expressions(text, lang)) {
                if (!first) out.push_back(',');
                first = false;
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
            out.push_back(']');
            return true;
        };
    } else {
        fn = [&lang](std::string_view line, std::string &out) {
            thread_local std::string text;
            text.assign(line);
            std::optional<std::string> result = replace_numeric_expressions(text, lang);
            out.append(result ? *result : text);
            return true;
        };
    }
    return finish(run_lines(o, rest(o.args, 1), fn), nullptr);
}

// ---- scripts -----------------------------------------------------------------

int cmd_scripts(const options &o) {
    const bool json = o.json;
    line_fn fn = [json](std::string_view line, std::string &out) {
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
                append_json_string(out, text);
            }
        }
        if (json) out.push_back(']');
        return true;
    };
    return finish(run_lines(o, o.args, fn), nullptr);
}

// ---- trie --------------------------------------------------------------------

int trie_build(const options &o) {
    if (o.args.size() != 2) return usage("trie build needs one output file: norvane trie build OUT.trie < lines", o.command);
    const std::string &out_path = o.args[1];
    norvane::trie t;
    char *line = nullptr;
    size_t cap = 0;
    ssize_t got;
    size_t line_no = 0;
    int status = kOk;
    while ((got = ::getline(&line, &cap, stdin)) >= 0) {
        line_no++;
        std::string_view text(line, static_cast<size_t>(got));
        if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
        if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
        if (text.empty()) continue;
        size_t tab = text.rfind('\t');
        uint32_t value = 0;
        if (tab == std::string_view::npos || tab == 0 || !parse_int(text.substr(tab + 1), value)) {
            std::fprintf(stderr, "norvane: line %zu: expected KEY<TAB>VALUE (a non-empty key and a number below 2^32)\n", line_no);
            status = kFailed;
            break;
        }
        std::string key(text.substr(0, tab));
        if (key.find('\0') != std::string::npos || !t.add(key, value)) {
            std::fprintf(stderr, "norvane: line %zu: the key cannot be stored\n", line_no);
            status = kFailed;
            break;
        }
    }
    std::free(line);
    if (status != kOk) return status;
    if (!t.save(out_path)) return fail("cannot write " + out_path, kFailed);
    return kOk;
}

int cmd_trie(const options &o) {
    if (o.args.empty()) return usage("trie needs build, get or search", o.command);
    const std::string &sub = o.args[0];
    if (sub == "build") {
        if (o.json) return usage("--json is for trie search", o.command);
        return trie_build(o);
    }
    if (sub != "get" && sub != "search") return usage("unknown trie command '" + sub + "'", o.command);
    if (o.args.size() < 2) return usage("trie " + sub + " needs a trie FILE", o.command);
    if (sub == "get" && o.json) return usage("--json is for trie search", o.command);
    const std::string &file = o.args[1];
    if (!is_readable_file(file)) return fail("cannot read " + file, kNoData);
    std::optional<norvane::trie> loaded = norvane::trie::load(file);
    if (!loaded) return fail(file + " is not a trie file", kNoData);
    const norvane::trie &t = *loaded;

    if (sub == "get") {
        line_fn fn = [&t](std::string_view key, std::string &out) {
            thread_local std::string k;
            k.assign(key);
            std::optional<uint32_t> value = t.get(k);
            if (!value) return false;
            append_int(out, *value);
            return true;
        };
        return finish(run_lines(o, rest(o.args, 2), fn), nullptr);
    }

    const bool json = o.json;
    line_fn fn = [&t, json](std::string_view line, std::string &out) {
        thread_local std::string text;
        text.assign(line);
        std::vector<phrase_t> phrases = t.search(text);
        if (json) out.push_back('[');
        for (size_t i = 0; i < phrases.size(); i++) {
            const phrase_t &p = phrases[i];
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
        return true;
    };
    return finish(run_lines(o, rest(o.args, 2), fn), nullptr);
}

// ---- ngrams ------------------------------------------------------------------

int cmd_ngrams(const options &o) {
    size_t n = 0;
    if (o.args.empty() || !parse_int(o.args[0], n) || n == 0 || n > 1000)
        return usage("ngrams needs N, a number of characters from 1 to 1000", o.command);
    const bool markers = !o.no_markers;
    line_fn fn = [n, markers](std::string_view line, std::string &out) {
        bool first = true;
        size_t pos = 0;
        while (pos < line.size()) {
            size_t start = line.find_first_not_of(" \t", pos);
            if (start == std::string_view::npos) break;
            size_t end = line.find_first_of(" \t", start);
            if (end == std::string_view::npos) end = line.size();
            for (const std::string &gram : ngrams(line.substr(start, end - start), n, markers, markers)) {
                if (!first) out.push_back(' ');
                first = false;
                out.append(gram);
            }
            pos = end;
        }
        return true;
    };
    return finish(run_lines(o, rest(o.args, 1), fn), nullptr);
}

// ---- dispatch ----------------------------------------------------------------

int run(int argc, char **argv) {
    options o;
    try {
        o = parse(argc, argv);
    } catch (const usage_error &e) {
        return usage(e.message);
    }
    if (o.version) {
        std::printf("norvane %s\n", NORVANE_VERSION);
        return kOk;
    }
    if (o.command.empty()) {
        if (o.help) {
            std::fputs(kMainHelp, stdout);
            return kOk;
        }
        std::fputs(kMainHelp, stderr);
        return kUsage;
    }
    auto allowed = kCommandOptions.find(o.command);
    if (allowed == kCommandOptions.end()) return usage("unknown command '" + o.command + "'");
    for (const std::string &name : o.seen)
        if (!kCommonOptions.count(name) && !allowed->second.count(name))
            return usage("option '--" + name + "' is not used by '" + o.command + "'", o.command);
    if (o.help) {
        std::fputs(kCommandHelp.at(o.command), stdout);
        return kOk;
    }
    if (o.command == "transliterate") return cmd_transliterate(o);
    if (o.command == "numex") return cmd_numex(o);
    if (o.command == "scripts") return cmd_scripts(o);
    if (o.command == "trie") return cmd_trie(o);
    return cmd_ngrams(o);
}

} // namespace
} // namespace norvane::cli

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
