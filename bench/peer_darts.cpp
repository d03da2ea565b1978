// Darts (the static double array of Debian's darts package, darts.h) on the
// same word lists and probe order as bench_trie: build from sorted keys, build
// from the shuffled keys (sorted first, as Darts needs), exact lookup, size in
// memory and on disk. Its own program, beside the other peers.
#include <benchmark/benchmark.h>
#include <darts.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "trie_words.h"

namespace {

using trie_bench::WordList;
using trie_bench::word_list;

// Key pointers, lengths and values as three parallel vectors, the form in which Darts' build takes
// them: index i in each describes the same key. The pointers are borrowed from the strings given
// to sorted_input, so those strings must outlive the Input and stay unchanged. Both build
// benchmarks and the shared array are fed from it.
struct Input {
    std::vector<const char *> keys;
    std::vector<size_t> lens;
    std::vector<int> values;
};

// Darts takes keys in ascending byte order with their values.
Input sorted_input(const std::vector<std::string> &words) {
    // Positions are sorted rather than the strings, so each key keeps its place in the given list
    // as its value: {"b", "a"} gives keys a, b with values 1, 0.
    std::vector<size_t> order(words.size());
    for (size_t i = 0; i < order.size(); i++) order[i] = i;
    // std::string compares chars as unsigned bytes, so a UTF-8 lead byte such as 0xC3 sorts after
    // 'z' (0x7A), which is the order Darts needs.
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return words[a] < words[b]; });
    Input in;
    for (size_t i : order) {
        in.keys.push_back(words[i].c_str());
        in.lens.push_back(words[i].size());
        in.values.push_back(static_cast<int>(i));
    }
    return in;
}

// Built on first use and kept for the whole run, one slot for "en" and one for any other name; a
// third list would need a slot of its own.
Darts::DoubleArray &shared(const WordList &w) {
    static Darts::DoubleArray arrays[2];
    static bool built[2] = {false, false};
    size_t k = w.name == "en" ? 0 : 1;
    if (!built[k]) {
        Input in = sorted_input(w.words);
        arrays[k].build(in.keys.size(), in.keys.data(), in.lens.data(), in.values.data());
        built[k] = true;
    }
    return arrays[k];
}

// Saves the shared array and measures the file by seeking to its end. A failed save or open gives
// 0, which then shows up as the file_bytes counter.
long saved_size(const WordList &w) {
    std::string path = std::string(NORVANE_BINARY_DIR) + "/peer_darts_" + w.name + ".da";
    if (shared(w).save(path.c_str()) != 0) return 0;
    FILE *f = fopen(path.c_str(), "rb");
    if (f == nullptr) return 0;
    fseek(f, 0, SEEK_END);
    long n = ftell(f);
    fclose(f);
    return n;
}

void BM_DartsBuild(benchmark::State &state, const char *name) {
    const WordList &w = word_list(name);
    if (w.words.empty()) return state.SkipWithError("word list not installed");
    // Sorted once, ahead of the loop, so that only Darts' own build is timed here.
    Input in = sorted_input(w.words);
    for (auto _ : state) {
        Darts::DoubleArray da;
        if (da.build(in.keys.size(), in.keys.data(), in.lens.data(), in.values.data()) != 0)
            return state.SkipWithError("build failed");
        benchmark::DoNotOptimize(da.array());
        // Freeing is kept out of the timing. After clear() the destructor, which runs once the
        // clock is going again, has no array left to release.
        state.PauseTiming();
        da.clear();
        state.ResumeTiming();
    }
    state.counters["keys"] = static_cast<double>(w.words.size());
    // The arrays of the loop are gone by now, so both sizes come from the shared one, built here
    // if nothing has asked for it yet.
    state.counters["mem_used"] = static_cast<double>(shared(w).total_size());
    state.counters["file_bytes"] = static_cast<double>(saved_size(w));
}

// The shuffled keys: sorting them is part of the build.
void BM_DartsBuildRandom(benchmark::State &state, const char *name) {
    const WordList &w = word_list(name);
    if (w.words.empty()) return state.SkipWithError("word list not installed");
    for (auto _ : state) {
        // Inside the loop on purpose: collecting the pointers and sorting them is timed on every
        // iteration.
        Input in = sorted_input(w.shuffled);
        Darts::DoubleArray da;
        if (da.build(in.keys.size(), in.keys.data(), in.lens.data(), in.values.data()) != 0)
            return state.SkipWithError("build failed");
        benchmark::DoNotOptimize(da.array());
        state.PauseTiming();
        da.clear();
        state.ResumeTiming();
    }
    state.counters["keys"] = static_cast<double>(w.words.size());
}

void BM_DartsLookup(benchmark::State &state, const char *name) {
    const WordList &w = word_list(name);
    if (w.words.empty()) return state.SkipWithError("word list not installed");
    // Fetched before the loop, so a first build does not count as lookup time.
    Darts::DoubleArray &da = shared(w);
    size_t found = 0;
    for (auto _ : state) {
        // A miss returns -1 and stored values start at 0, so >= 0 is the test for a hit, even for
        // the word with value 0.
        for (const std::string &k : w.shuffled) found += da.exactMatchSearch<int>(k.c_str(), k.size()) >= 0;
    }
    // found adds up over all iterations: 3 words and 1000 iterations must give 3000.
    if (found != w.shuffled.size() * state.iterations()) state.SkipWithError("a key was not found");
    state.counters["keys"] = static_cast<double>(w.shuffled.size());
    state.SetItemsProcessed(static_cast<int64_t>(w.shuffled.size() * state.iterations()));
}

}  // namespace

BENCHMARK_CAPTURE(BM_DartsBuild, en, "en")->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK_CAPTURE(BM_DartsBuild, de, "de")->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK_CAPTURE(BM_DartsBuildRandom, en, "en")->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK_CAPTURE(BM_DartsBuildRandom, de, "de")->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK_CAPTURE(BM_DartsLookup, en, "en")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DartsLookup, de, "de")->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
