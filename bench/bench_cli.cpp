// Lines per second of the norvane command over generated files of one million
// addresses, with one thread and with one thread per core. Each run is the
// whole command: start, table load, read, process, write (to /dev/null).
// The set-up benchmarks run the same commands over an empty input, so the
// table load can be told apart from the per-line rate.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "address_shapes.h"

// Times the command as a user would run it, by spawning it as a child process and waiting for it
// to end. The benchmarks that run one process go through command_bench, which checks the data
// file, picks the input, adds the shared flags and calls run once per iteration. The two-process
// benchmark takes the same steps itself around run_pipe. Input files are generated ahead of the
// timed loop, kept in the build directory and reused by later runs, so the figures hold child
// processes and no text generation.
extern char **environ;

namespace {

namespace fs = std::filesystem;
constexpr size_t kLines = 1000000;

// Indexed by the number itself, up to 19. The empty entry 0 keeps the index equal to the value.
const char *const kOnes[] = {"",     "one",    "two",      "three",    "four",    "five",
                             "six",  "seven",  "eight",    "nine",     "ten",     "eleven",
                             "twelve", "thirteen", "fourteen", "fifteen", "sixteen", "seventeen",
                             "eighteen", "nineteen"};
// Indexed by the tens digit. Entries 0 and 1 are empty because english takes numbers below 20 from
// the ones tables.
const char *const kTens[] = {"", "", "twenty", "thirty", "forty", "fifty", "sixty", "seventy", "eighty", "ninety"};
const char *const kOrdOnes[] = {"",        "first",     "second",     "third",      "fourth",
                                "fifth",   "sixth",     "seventh",    "eighth",     "ninth",
                                "tenth",   "eleventh",  "twelfth",    "thirteenth", "fourteenth",
                                "fifteenth", "sixteenth", "seventeenth", "eighteenth", "nineteenth"};
const char *const kOrdTens[] = {"", "", "twentieth", "thirtieth", "fortieth", "fiftieth", "sixtieth", "seventieth", "eightieth", "ninetieth"};

// English words for 1..999, as a cardinal or an ordinal.
std::string english(int n, bool ordinal) {
    std::string out;
    if (n >= 100) {
        out = std::string(kOnes[n / 100]) + " hundred";
        n %= 100;
        // Round hundreds end here, the ordinal by a plain suffix: 300 gives "three hundred" or
        // "three hundredth".
        if (n == 0) return ordinal ? out + "th" : out;
        out += " and ";
    }
    if (n < 20) return out + (ordinal ? kOrdOnes[n] : kOnes[n]);
    // Round tens have ordinal words of their own, so 40 becomes "fortieth" and needs no hyphen.
    if (n % 10 == 0) return out + (ordinal ? kOrdTens[n / 10] : kTens[n / 10]);
    // Just the last word takes the ordinal form: 142 leaves 42 after the hundreds and ends as "one
    // hundred and forty-second".
    return out + kTens[n / 10] + "-" + (ordinal ? kOrdOnes[n % 10] : kOnes[n % 10]);
}

using bench_addresses::kLatinCities;
using bench_addresses::kLatinStreets;
const std::vector<std::string> kEnglishStreets = {"street", "avenue", "road", "place",
                                                  "boulevard", "lane", "drive", "court"};
const std::vector<std::string> kMixed = {
    "Улица Льва Толстого", "Οδός Ερμού", "서울특별시 종로구 세종대로", "Невский проспект",
    "Λεωφόρος Συγγρού", "Bürgermeister-Smidt-Straße", "ул. Арбат", "東京都千代田区"};

// Returns the path of the input for this kind, writing it on first use. An existing file is
// returned as it is, so a change to the word lists, kLines or the line format shows up after the
// old file is deleted.
fs::path input_file(const std::string &kind) {
    fs::path path = fs::path(NORVANE_BINARY_DIR) / "bench-cli" / (kind + ".txt");
    if (fs::exists(path)) return path;
    fs::create_directories(path.parent_path());
    std::mt19937 rng(42);
    // Returns a reference into the list it is given, so the list has to outlive the use; the ones
    // passed here are namespace constants.
    auto pick = [&rng](const std::vector<std::string> &v) -> const std::string & {
        return v[std::uniform_int_distribution<size_t>(0, v.size() - 1)(rng)];
    };
    auto number = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    // The lines go to a temporary name first. A run stopped halfway leaves just that file, which
    // the exists check above does not take for a finished input.
    fs::path tmp = path;
    tmp += ".tmp";
    {
        // The inner block ends the stream's life before the rename, so the buffered tail is
        // written out by then.
        std::ofstream out(tmp, std::ios::binary);
        std::string line;
        for (size_t i = 0; i < kLines; i++) {
            if (kind == "latin") {
                line = pick(kLatinStreets) + " " + std::to_string(number(1, 300)) + ", " +
                       std::to_string(number(10000, 99999)) + " " + pick(kLatinCities);
            } else if (kind.rfind("numex", 0) == 0) {
                // The same addresses bare, as a TSV column and as a JSON member.
                line = english(number(1, 999), false) + " west " + english(number(1, 199), true) +
                       " " + pick(kEnglishStreets);
                // The wrapping draws nothing from rng, and each kind starts from the same seed, so
                // line i holds the same address in the bare, TSV and JSON files. That keeps their
                // rates comparable.
                if (kind == "numex-tsv") line = std::to_string(i) + "\t" + line + "\tNew York";
                if (kind == "numex-jsonl")
                    line = "{\"id\":" + std::to_string(i) + ",\"addr\":\"" + line + "\",\"city\":\"New York\"}";
            } else {
                line = pick(kMixed) + " " + std::to_string(number(1, 300));
            }
            out << line << '\n';
        }
    }
    // Within one directory the rename replaces the name in one step, so the final path appears
    // with its full contents.
    fs::rename(tmp, path);
    return path;
}

bool data_present(const char *sub) {
    return fs::exists(fs::path(NORVANE_BINARY_DIR) / "data" / sub / (std::string(sub) + ".dat"));
}

// Runs the command with stdin from input and stdout to /dev/null.
int run(const std::vector<std::string> &args, const fs::path &input) {
    // The actions run in the child before the command starts; the descriptors of the benchmark
    // process stay as they are.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, input.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    std::vector<std::string> argv_s = {NORVANE_CLI};
    argv_s.insert(argv_s.end(), args.begin(), args.end());
    // Holds pointers into the strings of argv_s, so argv_s must be complete before this loop and
    // stay unchanged until the spawn returns.
    std::vector<char *> argv;
    for (std::string &a : argv_s) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid;
    // Stays -1 if the spawn fails. Otherwise it is the raw wait status, which is zero just when
    // the command exits normally with code 0, so callers test for non-zero.
    int status = -1;
    if (posix_spawn(&pid, NORVANE_CLI, &actions, nullptr, argv.data(), environ) == 0)
        waitpid(pid, &status, 0);
    posix_spawn_file_actions_destroy(&actions);
    return status;
}

// The same, as "norvane first... | norvane second..." with stdout to /dev/null.
int run_pipe(const std::vector<std::string> &first, const std::vector<std::string> &second,
             const fs::path &input) {
    int fds[2];
    if (::pipe(fds) != 0) return -1;
    // Each stream comes from a path if one is given and from a descriptor otherwise; the unused
    // one of the pair is passed as -1 or null.
    auto spawn = [](const std::vector<std::string> &args, int in_fd, const char *in_path, int out_fd,
                    const char *out_path, int close_fd) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        if (in_path != nullptr)
            posix_spawn_file_actions_addopen(&actions, 0, in_path, O_RDONLY, 0);
        else
            posix_spawn_file_actions_adddup2(&actions, in_fd, 0);
        if (out_path != nullptr)
            posix_spawn_file_actions_addopen(&actions, 1, out_path, O_WRONLY, 0);
        else
            posix_spawn_file_actions_adddup2(&actions, out_fd, 1);
        // Drops the pipe end this child does not use. A reader that kept its own copy of the write
        // end would never see the end of its input.
        posix_spawn_file_actions_addclose(&actions, close_fd);
        std::vector<std::string> argv_s = {NORVANE_CLI};
        argv_s.insert(argv_s.end(), args.begin(), args.end());
        std::vector<char *> argv;
        for (std::string &a : argv_s) argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_t pid = -1;
        if (posix_spawn(&pid, NORVANE_CLI, &actions, nullptr, argv.data(), environ) != 0) pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        return pid;
    };
    // Both commands start before either is waited for. Waiting for the first alone would hang once
    // the pipe is full, as nobody would be reading it.
    pid_t a = spawn(first, -1, input.c_str(), fds[1], nullptr, fds[0]);
    pid_t b = spawn(second, fds[0], nullptr, -1, "/dev/null", fds[1]);
    ::close(fds[0]);
    ::close(fds[1]);
    // The parent has closed both pipe ends by now. With its write end still open, the second
    // command would wait for more input and the second waitpid would not return.
    int sa = -1, sb = -1;
    if (a > 0) waitpid(a, &sa, 0);
    if (b > 0) waitpid(b, &sb, 0);
    // A failure of the first command wins; a command that could not be spawned counts as -1.
    return sa != 0 ? sa : sb;
}

// hardware_concurrency may return 0 when the count is unknown, hence the floor of one.
unsigned cores() { return std::max(1u, std::thread::hardware_concurrency()); }

// Shared body of the one-process benchmarks. A null data means that no data file is required, and
// kind is not used when empty_input is set, so no file is generated then.
void command_bench(benchmark::State &state, const char *data, const std::string &kind,
                   std::vector<std::string> args, bool empty_input) {
    if (data != nullptr && !data_present(data)) {
        state.SkipWithError("the data file is not built");
        return;
    }
    fs::path input = empty_input ? fs::path("/dev/null") : input_file(kind);
    unsigned threads = static_cast<unsigned>(state.range(0));
    args.push_back("--threads");
    args.push_back(std::to_string(threads));
    args.push_back("--quiet");
    for (auto _ : state) {
        if (run(args, input) != 0) {
            state.SkipWithError("norvane failed");
            return;
        }
    }
    if (!empty_input) {
        // The library multiplies the value by the iterations and divides by the elapsed time: 3
        // runs in 6 seconds give 500,000 lines/s.
        state.counters["lines/s"] = benchmark::Counter(
            static_cast<double>(kLines), benchmark::Counter::kIsIterationInvariantRate);
    }
    state.counters["threads"] = threads;
}

// Today's two-process ASCII pipeline, for the one-pass --auto --ascii.
void BM_TransliterateAutoThenAsciiPipe(benchmark::State &state) {
    if (!data_present("transliteration")) {
        state.SkipWithError("the data file is not built");
        return;
    }
    fs::path input = input_file("mixed");
    // Each of the two processes gets this many threads, so together they may run twice the number
    // reported.
    std::string threads = std::to_string(state.range(0));
    for (auto _ : state) {
        if (run_pipe({"transliterate", "--auto", "--threads", threads, "--quiet"},
                     {"transliterate", "latin-ascii", "--threads", threads, "--quiet"}, input) != 0) {
            state.SkipWithError("norvane failed");
            return;
        }
    }
    state.counters["lines/s"] =
        benchmark::Counter(static_cast<double>(kLines), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["threads"] = static_cast<double>(state.range(0));
}

// Adds the per-core case just when it differs from one thread, so a single-core machine does not
// run the same case twice.
void thread_args(benchmark::internal::Benchmark *b) {
    b->Arg(1);
    if (cores() > 1) b->Arg(static_cast<int64_t>(cores()));
    // The work happens in child processes, whose CPU time is not charged to this one, so the rates
    // have to rest on wall-clock time.
    b->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
}

void BM_TransliterateLatinAscii(benchmark::State &state) {
    command_bench(state, "transliteration", "latin", {"transliterate", "latin-ascii"}, false);
}
void BM_TransliterateAuto(benchmark::State &state) {
    command_bench(state, "transliteration", "mixed", {"transliterate", "--auto"}, false);
}
void BM_TransliterateAutoAscii(benchmark::State &state) {
    command_bench(state, "transliteration", "mixed", {"transliterate", "--auto", "--ascii"}, false);
}
void BM_NumexEnglish(benchmark::State &state) {
    command_bench(state, "numex", "numex", {"numex", "en"}, false);
}
// The same addresses as the second of three TSV columns, and as a member of
// JSON objects: the cost of picking the part to process.
void BM_NumexEnglishField(benchmark::State &state) {
    command_bench(state, "numex", "numex-tsv", {"numex", "en", "--field", "2"}, false);
}
// The member name must match the key that input_file writes for this kind.
void BM_NumexEnglishJsonl(benchmark::State &state) {
    command_bench(state, "numex", "numex-jsonl", {"numex", "en", "--jsonl", "addr"}, false);
}
// The pipeline alone: script runs need no data file.
void BM_Scripts(benchmark::State &state) {
    command_bench(state, nullptr, "mixed", {"scripts"}, false);
}
void BM_SetupTransliteration(benchmark::State &state) {
    command_bench(state, "transliteration", "latin", {"transliterate", "latin-ascii"}, true);
}
void BM_SetupNumex(benchmark::State &state) {
    command_bench(state, "numex", "numex", {"numex", "en"}, true);
}

BENCHMARK(BM_TransliterateLatinAscii)->Apply(thread_args);
BENCHMARK(BM_TransliterateAuto)->Apply(thread_args);
BENCHMARK(BM_TransliterateAutoThenAsciiPipe)->Apply(thread_args);
BENCHMARK(BM_TransliterateAutoAscii)->Apply(thread_args);
BENCHMARK(BM_NumexEnglish)->Apply(thread_args);
BENCHMARK(BM_NumexEnglishField)->Apply(thread_args);
BENCHMARK(BM_NumexEnglishJsonl)->Apply(thread_args);
BENCHMARK(BM_Scripts)->Apply(thread_args);
// With an empty input there is no per-line work to spread over threads, so one thread is enough.
BENCHMARK(BM_SetupTransliteration)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_SetupNumex)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

} // namespace

BENCHMARK_MAIN();
