// marisa-trie on the same word lists and key order as bench_trie: build, exact
// lookup, size in memory and on disk. A program of its own, like peer_datrie.
#include <benchmark/benchmark.h>
#include <marisa.h>

#include <string>
#include <vector>

#include "trie_words.h"

namespace {

using trie_bench::WordList;
using trie_bench::word_list;

// Returns the trie of a word list, built on first use and kept in a static slot, "en" in the first
// and any other name in the second. The pointer belongs to the static array and must not be
// deleted. Lookups run on this trie, and the build benchmark takes its sizes from it.
marisa::Trie *shared(const WordList &w) {
    static marisa::Trie tries[2];
    static bool built[2] = {false, false};
    int i = w.name == "en" ? 0 : 1;
    if (!built[i]) {
        marisa::Keyset keyset;
        for (const std::string &s : w.words) keyset.push_back(s.c_str(), s.size());
        tries[i].build(keyset);
        built[i] = true;
    }
    return &tries[i];
}

void BM_MarisaBuild(benchmark::State &state, const char *name) {
    const WordList &w = word_list(name);
    if (w.words.empty()) return state.SkipWithError("word list not installed");
    for (auto _ : state) {
        // A fresh keyset each time, since build() writes key ids back into the one it is given.
        // Filling it is timed, and so is freeing keyset and trie at the end of the iteration.
        marisa::Keyset keyset;
        for (const std::string &s : w.words) keyset.push_back(s.c_str(), s.size());
        marisa::Trie t;
        t.build(keyset);
        benchmark::DoNotOptimize(t.num_keys());
    }
    marisa::Trie *t = shared(w);
    state.counters["keys"] = static_cast<double>(w.words.size());
    state.counters["mem_used"] = static_cast<double>(t->total_size());
    // io_size() gives the size the trie would have when written, so no file is needed.
    state.counters["file_bytes"] = static_cast<double>(t->io_size());
}

void BM_MarisaLookup(benchmark::State &state, const char *name) {
    const WordList &w = word_list(name);
    if (w.words.empty()) return state.SkipWithError("word list not installed");
    marisa::Trie *t = shared(w);
    // One agent serves all lookups, which keeps its setup out of the inner loop; set_query points
    // it at the next word.
    marisa::Agent agent;
    size_t found = 0;
    for (auto _ : state) {
        for (const std::string &s : w.shuffled) {
            agent.set_query(s.c_str(), s.size());
            found += t->lookup(agent) ? 1 : 0;
        }
    }
    // A single miss in any iteration leaves found short of words times iterations and marks the
    // run as failed.
    if (found != w.shuffled.size() * state.iterations()) state.SkipWithError("a key was not found");
    state.counters["keys"] = static_cast<double>(w.shuffled.size());
    state.SetItemsProcessed(static_cast<int64_t>(w.shuffled.size() * state.iterations()));
}

}  // namespace

BENCHMARK_CAPTURE(BM_MarisaBuild, en, "en")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_MarisaBuild, de, "de")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_MarisaLookup, en, "en")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_MarisaLookup, de, "de")->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
