// libdatrie on the same word lists and in the same key order as bench_trie:
// build, exact lookup, size in memory (serialised size) and on disk, file read.
// Its own program: libdatrie exports trie_new, trie_save... like norvane_core.
#include <benchmark/benchmark.h>
#include <datrie/trie.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "trie_words.h"

namespace {

using trie_bench::WordList;
using trie_bench::word_list;

// UTF-8 to the code point strings libdatrie takes; done before timing.
std::vector<AlphaChar> to_alpha(const std::string &s) {
    // Expects well-formed UTF-8. The lead byte gives the sequence length n and the top bits, and
    // each following byte adds six more: C3 BC starts as 3, then (3 << 6) | 0x3C gives 0xFC.
    std::vector<AlphaChar> out;
    for (size_t i = 0; i < s.size();) {
        auto c = static_cast<unsigned char>(s[i]);
        uint32_t cp;
        size_t n;
        if (c < 0x80) { cp = c; n = 1; }
        else if (c < 0xE0) { cp = c & 0x1F; n = 2; }
        else if (c < 0xF0) { cp = c & 0x0F; n = 3; }
        else { cp = c & 0x07; n = 4; }
        // The check against s.size() keeps a sequence cut off at the end from reading past the
        // string.
        for (size_t k = 1; k < n && i + k < s.size(); k++) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
        out.push_back(cp);
        i += n;
    }
    // libdatrie takes no length with a key; the zero marks its end.
    out.push_back(0);
    return out;
}

// Both key orders of one word list, already converted, with the alphabet its tries are created
// from. A null map means the entry has not been filled yet.
struct Keys {
    std::vector<std::vector<AlphaChar>> words, shuffled;
    AlphaMap *map = nullptr;
};

// Fills the entry of a list on the first call and returns the same static object afterwards, so
// references to it stay valid for the run.
const Keys &keys(const WordList &w) {
    static Keys all[2];
    Keys &k = all[w.name == "en" ? 0 : 1];
    if (k.map != nullptr) return k;
    std::set<AlphaChar> chars;
    for (const std::string &s : w.words) {
        k.words.push_back(to_alpha(s));
        // The terminator is left out because it ends a key and is not a character of the alphabet.
        for (AlphaChar c : k.words.back()) if (c != 0) chars.insert(c);
    }
    for (const std::string &s : w.shuffled) k.shuffled.push_back(to_alpha(s));
    k.map = alpha_map_new();
    // A key can be stored only if all its characters are in the map. The set has removed
    // duplicates, so each code point is added once, as a range of one.
    for (AlphaChar c : chars) alpha_map_add_range(k.map, c, c);
    return k;
}

// Stores the words in list order with their index as value. The caller owns the trie: the build
// benchmark frees each one, while shared() keeps its own.
Trie *build(const Keys &k) {
    Trie *t = trie_new(k.map);
    for (size_t i = 0; i < k.words.size(); i++) trie_store(t, k.words[i].data(), static_cast<TrieData>(i));
    return t;
}

Trie *shared(const WordList &w) {
    static Trie *tries[2] = {nullptr, nullptr};
    // A reference to the slot, so the assignment below fills the cache itself and not a local
    // copy.
    Trie *&t = tries[w.name == "en" ? 0 : 1];
    if (t == nullptr) t = build(keys(w));
    return t;
}

// Writes the shared trie on the first call for a list; later calls only return the path. The build
// and read benchmarks can therefore run in either order or alone.
std::string file_of(const WordList &w) {
    std::string path = std::string(NORVANE_BINARY_DIR) + "/peer_datrie_" + w.name + ".tri";
    static bool saved[2] = {false, false};
    bool &done = saved[w.name == "en" ? 0 : 1];
    if (!done) {
        trie_save(shared(w), path.c_str());
        done = true;
    }
    return path;
}

void BM_DatrieBuild(benchmark::State &state, const char *name) {
    const WordList &w = word_list(name);
    if (w.words.empty()) return state.SkipWithError("word list not installed");
    // Decoding the words and collecting the alphabet happen here, outside the timed loop.
    const Keys &k = keys(w);
    for (auto _ : state) {
        Trie *t = build(k);
        benchmark::DoNotOptimize(t);
        // Only creating and filling the trie is measured, not freeing it.
        state.PauseTiming();
        trie_free(t);
        state.ResumeTiming();
    }
    Trie *t = shared(w);
    FILE *f = fopen(file_of(w).c_str(), "rb");
    // Stays 0 if the file cannot be opened.
    long file_bytes = 0;
    if (f != nullptr) {
        fseek(f, 0, SEEK_END);
        file_bytes = ftell(f);
        fclose(f);
    }
    state.counters["keys"] = static_cast<double>(k.words.size());
    state.counters["mem_used"] = static_cast<double>(trie_get_serialized_size(t));
    state.counters["file_bytes"] = static_cast<double>(file_bytes);
}

void BM_DatrieRetrieve(benchmark::State &state, const char *name) {
    const WordList &w = word_list(name);
    if (w.words.empty()) return state.SkipWithError("word list not installed");
    const Keys &k = keys(w);
    Trie *t = shared(w);
    size_t found = 0;
    for (auto _ : state) {
        for (const auto &key : k.shuffled) {
            TrieData d;
            // Only the hit counts; the index written to d is not looked at.
            found += trie_retrieve(t, key.data(), &d) ? 1 : 0;
        }
    }
    // Each iteration must find every key once, so the total is the key count times the iterations.
    if (found != k.shuffled.size() * state.iterations()) state.SkipWithError("a key was not found");
    state.counters["keys"] = static_cast<double>(k.shuffled.size());
    state.SetItemsProcessed(static_cast<int64_t>(k.shuffled.size() * state.iterations()));
}

void BM_DatrieRead(benchmark::State &state, const char *name) {
    const WordList &w = word_list(name);
    if (w.words.empty()) return state.SkipWithError("word list not installed");
    // Called before the loop, so building and saving the trie are not part of the read time.
    std::string path = file_of(w);
    for (auto _ : state) {
        FILE *f = fopen(path.c_str(), "rb");
        Trie *t = trie_fread(f);
        fclose(f);
        benchmark::DoNotOptimize(t);
        // Each read creates a new trie that belongs to this loop. Freeing it is timed along with
        // opening, reading and closing, unlike in the build benchmark.
        trie_free(t);
    }
}

}  // namespace

BENCHMARK_CAPTURE(BM_DatrieBuild, en, "en")->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK_CAPTURE(BM_DatrieBuild, de, "de")->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK_CAPTURE(BM_DatrieRetrieve, en, "en")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DatrieRetrieve, de, "de")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DatrieRead, en, "en")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DatrieRead, de, "de")->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
