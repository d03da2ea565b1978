// Trie benchmarks on real word lists: build, exact lookup, file read against a
// plain fread, and text search; std::unordered_map as the hash-table baseline.
// The libdatrie and marisa figures come from separate programs (peer_*).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "rule_shaped_keys.h"
#include "trie.h"
#include "trie_leaves.h"
#include "trie_walk_fast.h"
#include "trie_search.h"
#include "trie_words.h"

namespace {

using trie_bench::WordList;
using trie_bench::word_list;

// Compares ways of building, reading and querying a trie over the "en" and "de" word lists, with
// std::unordered_map and a plain fread as yardsticks. Keys go in one by one, through this
// function, or in bulk from parallel arrays, and a key's value is its position in the input. The
// query and read benchmarks work on tries and files that are made on first use and then kept for
// the rest of the process, so their cost stays outside the timed loops. The bulk and the
// key-by-key sides keep separate tries and files.
trie_t *build(const WordList &w) {
    trie_t *t = trie_new();
    for (size_t i = 0; i < w.words.size(); i++) trie_add(t, w.words[i].c_str(), static_cast<uint32_t>(i));
    return t;
}

// Returns the key-by-key trie of a list, built on the first call and kept until the process ends,
// so callers must not destroy or change it. Slot 0 is for "en" and slot 1 for every other name, so
// a third list would need a slot of its own.
trie_t *shared_trie(const WordList &w) {
    static trie_t *tries[2] = {nullptr, nullptr};
    trie_t *&t = tries[w.name == "en" ? 0 : 1];
    if (t == nullptr) t = build(w);
    return t;
}

std::string trie_file(const WordList &w) {
    std::string path = std::string(NORVANE_BINARY_DIR) + "/bench_trie_" + w.name + ".trie";
    // The flags last for one process, so the first call in each run writes the file afresh and an
    // old file from an earlier build is not reused.
    static bool written[2] = {false, false};
    bool &done = written[w.name == "en" ? 0 : 1];
    if (!done) {
        trie_save(shared_trie(w), path.c_str());
        done = true;
    }
    return path;
}

// An empty list marks the benchmark as skipped. Callers must return at once on false, before they
// build or time anything.
bool have(benchmark::State &state, const WordList &w) {
    if (w.words.empty()) {
        state.SkipWithError("word list not installed");
        return false;
    }
    return true;
}

void size_counters(benchmark::State &state, trie_t *t, const WordList &w) {
    // In these arrays n counts the elements in use and m the elements allocated, so the two sums
    // show how much room growth has left spare. The tail's count is added as it is, one byte per
    // element.
    size_t used = t->nodes->n * sizeof(trie_node_t) + t->data->n * sizeof(trie_data_node_t) + t->tail->n;
    size_t allocated = t->nodes->m * sizeof(trie_node_t) + t->data->m * sizeof(trie_data_node_t) + t->tail->m;
    std::string path = trie_file(w);
    FILE *f = fopen(path.c_str(), "rb");
    long file_bytes = 0;
    if (f != nullptr) {
        fseek(f, 0, SEEK_END);
        file_bytes = ftell(f);
        fclose(f);
    }
    state.counters["keys"] = static_cast<double>(w.words.size());
    state.counters["mem_used"] = static_cast<double>(used);
    state.counters["mem_alloc"] = static_cast<double>(allocated);
    state.counters["file_bytes"] = static_cast<double>(file_bytes);
    state.counters["cells"] = static_cast<double>(t->nodes->n);
}

void BM_TrieBuild(benchmark::State &state, const char *name) {
    const WordList &w = word_list(name);
    if (!have(state, w)) return;
    for (auto _ : state) {
        trie_t *t = build(w);
        benchmark::DoNotOptimize(t);
        // The teardown is left out of the time, but it still has to happen in each pass, or the
        // tries would pile up in memory.
        state.PauseTiming();
        trie_destroy(t);
        state.ResumeTiming();
    }
    // The tries of the loop are gone by now, so the sizes come from the shared trie, which build()
    // makes from the same words in the same order.
    size_counters(state, shared_trie(w), w);
}

void BM_TrieGetData(benchmark::State &state, const char *name) {
    const WordList &w = word_list(name);
    if (!have(state, w)) return;
    trie_t *t = shared_trie(w);
    std::vector<const char *> keys;
    // The pointers lead into the strings of the word list, which must stay alive and unchanged
    // while the loop runs. Collecting them first keeps that work out of the timing.
    for (const std::string &s : w.shuffled) keys.push_back(s.c_str());
    size_t found = 0;
    for (auto _ : state) {
        for (const char *k : keys) {
            uint32_t v;
            found += trie_get_data(t, k, &v);
        }
    }
    // Every lookup has to succeed: 1000 keys over 5 iterations must give 5000 hits, and one miss
    // turns the result into an error instead of a misleading time.
    if (found != keys.size() * state.iterations()) state.SkipWithError("a key was not found");
    state.counters["keys"] = static_cast<double>(keys.size());
    state.SetItemsProcessed(static_cast<int64_t>(keys.size() * state.iterations()));
}

void BM_UnorderedMapBuild(benchmark::State &state, const char *name) {
    const WordList &w = word_list(name);
    if (!have(state, w)) return;
    for (auto _ : state) {
        // The map lives inside the loop body, so each pass starts empty and its destruction is
        // part of the measured time.
        std::unordered_map<std::string, uint32_t> m;
        for (size_t i = 0; i < w.words.size(); i++) m.emplace(w.words[i], static_cast<uint32_t>(i));
        benchmark::DoNotOptimize(m);
    }
    state.counters["keys"] = static_cast<double>(w.words.size());
}

void BM_UnorderedMapFind(benchmark::State &state, const char *name) {
    const WordList &w = word_list(name);
    if (!have(state, w)) return;
    std::unordered_map<std::string, uint32_t> m;
    for (size_t i = 0; i < w.words.size(); i++) m.emplace(w.words[i], static_cast<uint32_t>(i));
    const std::vector<std::string> &keys = w.shuffled;
    size_t found = 0;
    for (auto _ : state) {
        // The keys stay std::string here because find() takes that type; passing C strings would
        // build a temporary for each lookup.
        for (const std::string &k : keys) found += m.find(k) != m.end();
    }
    benchmark::DoNotOptimize(found);
    state.counters["keys"] = static_cast<double>(keys.size());
    state.SetItemsProcessed(static_cast<int64_t>(keys.size() * state.iterations()));
}

// trie_read of a saved file, and a plain fread of the same bytes beside it.
void read_trie_file(benchmark::State &state, const std::string &path) {
    // Opening, closing and destroying the trie are timed along with the read.
    for (auto _ : state) {
        FILE *f = fopen(path.c_str(), "rb");
        trie_t *t = trie_read(f);
        fclose(f);
        if (t == nullptr) {
            state.SkipWithError("trie_read failed");
            return;
        }
        benchmark::DoNotOptimize(t);
        trie_destroy(t);
    }
}

void fread_file(benchmark::State &state, const std::string &path) {
    for (auto _ : state) {
        FILE *f = fopen(path.c_str(), "rb");
        fseek(f, 0, SEEK_END);
        long size = ftell(f);
        // The seek to the end was needed for the size; without going back, fread would start at
        // the end and get nothing.
        fseek(f, 0, SEEK_SET);
        // The buffer is allocated and freed in each pass, so the time covers getting memory as
        // well as copying the bytes.
        auto *buf = static_cast<char *>(malloc(static_cast<size_t>(size)));
        size_t got = fread(buf, 1, static_cast<size_t>(size), f);
        fclose(f);
        benchmark::DoNotOptimize(buf);
        benchmark::DoNotOptimize(got);
        free(buf);
    }
}

void BM_TrieRead(benchmark::State &state, const char *name) {
    const WordList &w = word_list(name);
    if (have(state, w)) read_trie_file(state, trie_file(w));
}

void BM_Fread(benchmark::State &state, const char *name) {
    const WordList &w = word_list(name);
    if (have(state, w)) fread_file(state, trie_file(w));
}

void BM_TrieSearch(benchmark::State &state, const char *name) {
    const WordList &w = word_list(name);
    if (!have(state, w)) return;
    trie_t *t = shared_trie(w);
    std::string text = trie_bench::running_text(w);
    size_t phrases = 0;
    for (auto _ : state) {
        phrase_array *p = trie_search(t, text.c_str());
        // Assigned and not added up, so the counter shows the phrases of a single pass; a null
        // result counts as none.
        phrases = p != nullptr ? p->n : 0;
        phrase_array_destroy(p);
    }
    state.counters["phrases"] = static_cast<double>(phrases);
    state.counters["words"] = static_cast<double>(w.shuffled.size());
    state.SetBytesProcessed(static_cast<int64_t>(text.size() * state.iterations()));
}

void BM_TrieGetPerWord(benchmark::State &state, const char *name) {
    const WordList &w = word_list(name);
    if (!have(state, w)) return;
    trie_t *t = shared_trie(w);
    std::string text = trie_bench::running_text(w);
    std::vector<std::pair<size_t, size_t>> spans;
    // Cuts the text at spaces into offset and length pairs before timing: "ab cd" gives (0, 2) and
    // (3, 2). After the last word j is the text size, so i goes one past it and the loop ends.
    for (size_t i = 0; i < text.size();) {
        size_t j = text.find(' ', i);
        if (j == std::string::npos) j = text.size();
        spans.emplace_back(i, j - i);
        i = j + 1;
    }
    size_t found = 0;
    for (auto _ : state) {
        // The length is passed along because the words lie inside the text with no terminator
        // after them. A result of 0 counts as not found.
        for (auto [off, len] : spans) found += trie_get_len(t, text.data() + off, len) != 0;
    }
    benchmark::DoNotOptimize(found);
    state.counters["words"] = static_cast<double>(spans.size());
    state.SetBytesProcessed(static_cast<int64_t>(text.size() * state.iterations()));
}

void BM_TrieBuildRuleKeys(benchmark::State &state) {
    const std::vector<std::string> keys = rule_shaped_keys(static_cast<size_t>(state.range(0)));
    size_t cells = 0;
    for (auto _ : state) {
        trie_t *t = trie_new();
        for (size_t i = 0; i < keys.size(); i++) trie_add(t, keys[i].c_str(), static_cast<uint32_t>(i));
        benchmark::DoNotOptimize(t);
        state.PauseTiming();
        // The cell count has to be read before the trie is destroyed; the last pass leaves its
        // value for the counter.
        cells = t->nodes->n;
        trie_destroy(t);
        state.ResumeTiming();
    }
    state.counters["keys"] = static_cast<double>(keys.size());
    state.counters["cells"] = static_cast<double>(cells);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * keys.size()));
}

// ---- Bulk build --------------------------------------------------------------

struct KeyArrays {
    // The three vectors run in parallel, one entry per key. These pointers do not own their text,
    // so the strings they were taken from must outlive this object and must not be moved or
    // changed.
    std::vector<const char *> ptrs;
    std::vector<size_t> lens;
    std::vector<uint32_t> values;
};

KeyArrays key_arrays(const std::vector<std::string> &keys) {
    KeyArrays k;
    for (size_t i = 0; i < keys.size(); i++) {
        k.ptrs.push_back(keys[i].data());
        k.lens.push_back(keys[i].size());
        k.values.push_back(static_cast<uint32_t>(i));
    }
    return k;
}

std::vector<std::string> sorted_copy(const std::vector<std::string> &keys) {
    std::vector<std::string> s = keys;
    // std::string compares bytes as unsigned values, so words that begin with a non-ASCII UTF-8
    // letter come after the ASCII ones, whatever the signedness of char.
    std::sort(s.begin(), s.end());
    return s;
}

trie_t *bulk_trie(const WordList &w) {
    static trie_t *tries[2] = {nullptr, nullptr};
    trie_t *&t = tries[w.name == "en" ? 0 : 1];
    if (t == nullptr) {
        // The arrays are needed just for the build and go away after it, while the trie is kept
        // for later calls under the same two-slot rule as shared_trie.
        KeyArrays k = key_arrays(w.words);
        t = trie_new_from_keys(k.ptrs.data(), k.lens.data(), k.values.data(), k.ptrs.size(), nullptr);
    }
    return t;
}

std::string bulk_file(const WordList &w) {
    // The added "bulk" in the name keeps this file apart from the one trie_file writes for the
    // same list.
    std::string path = std::string(NORVANE_BINARY_DIR) + "/bench_trie_bulk_" + w.name + ".trie";
    static bool written[2] = {false, false};
    bool &done = written[w.name == "en" ? 0 : 1];
    if (!done) {
        trie_save(bulk_trie(w), path.c_str());
        done = true;
    }
    return path;
}

long file_size(const std::string &path) {
    FILE *f = fopen(path.c_str(), "rb");
    // A file that cannot be opened counts as 0 bytes, so the counter never goes negative for it.
    if (f == nullptr) return 0;
    fseek(f, 0, SEEK_END);
    long n = ftell(f);
    fclose(f);
    return n;
}

// Sorted: trie_new_from_sorted on keys sorted beforehand. Random: the same keys
// in shuffled order through trie_new_from_keys, which sorts them first.
void bulk_build_loop(benchmark::State &state, const std::vector<std::string> &keys, bool sorted) {
    // Held in a named variable because the key arrays point into it through the whole loop. In the
    // sorted case the sort is done here, untimed; in the random case it falls inside the timed
    // build. Values are positions in this vector, so the same word gets different values in the
    // two cases.
    const std::vector<std::string> input = sorted ? sorted_copy(keys) : keys;
    KeyArrays k = key_arrays(input);
    size_t cells = 0;
    for (auto _ : state) {
        trie_t *t = sorted ? trie_new_from_sorted(k.ptrs.data(), k.lens.data(), k.values.data(), k.ptrs.size(), nullptr)
                           : trie_new_from_keys(k.ptrs.data(), k.lens.data(), k.values.data(), k.ptrs.size(), nullptr);
        if (t == nullptr) {
            state.SkipWithError("bulk build refused the keys");
            return;
        }
        benchmark::DoNotOptimize(t);
        state.PauseTiming();
        cells = t->nodes->n;
        trie_destroy(t);
        state.ResumeTiming();
    }
    state.counters["keys"] = static_cast<double>(keys.size());
    state.counters["cells"] = static_cast<double>(cells);
}

void BM_TrieBulkBuild(benchmark::State &state, const char *name, bool sorted) {
    const WordList &w = word_list(name);
    if (!have(state, w)) return;
    bulk_build_loop(state, w.shuffled, sorted);
    // The loop destroyed its tries, so the memory and file sizes come from the kept bulk trie.
    // That one is built from w.words and not from the shuffled order used in the loop.
    trie_t *t = bulk_trie(w);
    state.counters["mem_used"] =
        static_cast<double>(t->nodes->n * sizeof(trie_node_t) + t->data->n * sizeof(trie_data_node_t) + t->tail->n);
    // The lookup records, in memory only.
    state.counters["mem_records"] =
        static_cast<double>(t->leaves != nullptr ? t->leaves->n * sizeof(trie_leaves::Record) : 0);
    state.counters["file_bytes"] = static_cast<double>(file_size(bulk_file(w)));
}

// Rule-shaped keys in random order against the same keys sorted, and key by
// key insertion of the random order for the smaller set.
void BM_TrieBulkBuildRuleKeys(benchmark::State &state, bool sorted) {
    bulk_build_loop(state, rule_shaped_keys(static_cast<size_t>(state.range(0))), sorted);
}

// With the lookup records (src/trie_leaves.h) on, and off (`*_plain`); with
// the tightened walk (src/trie_walk_fast.h) off (`*_plain_walk`).
void BM_TrieBulkGetData(benchmark::State &state, const char *name, bool records, bool walk = true) {
    const WordList &w = word_list(name);
    if (!have(state, w)) return;
    // Fetched before the switches below are set, so a first build made here does not run under
    // this benchmark's settings.
    trie_t *t = bulk_trie(w);
    norvane::trie_leaf::set_fast_path(records);
    norvane::trie_walk::set_fast_path(walk);
    std::vector<const char *> keys;
    for (const std::string &s : w.shuffled) keys.push_back(s.c_str());
    size_t found = 0;
    for (auto _ : state) {
        for (const char *k : keys) {
            uint32_t v;
            found += trie_get_data(t, k, &v);
        }
    }
    // Both switches act on the whole process. They go back to on before anything else happens, so
    // a later benchmark does not inherit a plain setting.
    norvane::trie_leaf::set_fast_path(true);
    norvane::trie_walk::set_fast_path(true);
    if (found != keys.size() * state.iterations()) state.SkipWithError("a key was not found");
    state.counters["keys"] = static_cast<double>(keys.size());
    state.SetItemsProcessed(static_cast<int64_t>(keys.size() * state.iterations()));
}

void BM_TrieCompactGetData(benchmark::State &state, const char *name) {
    const WordList &w = word_list(name);
    if (!have(state, w)) return;
    // Compacting changes a trie in place, so this benchmark builds and keeps tries of its own.
    // Using shared_trie here would alter what the other benchmarks measure and save.
    static trie_t *tries[2] = {nullptr, nullptr};
    trie_t *&t = tries[w.name == "en" ? 0 : 1];
    if (t == nullptr) {
        t = build(w);
        trie_compact(t);
    }
    size_t found = 0;
    for (auto _ : state) {
        for (const std::string &k : w.shuffled) {
            uint32_t v;
            found += trie_get_data(t, k.c_str(), &v);
        }
    }
    if (found != w.shuffled.size() * state.iterations()) state.SkipWithError("a key was not found");
    state.counters["keys"] = static_cast<double>(w.shuffled.size());
}

void BM_TrieBulkRead(benchmark::State &state, const char *name) {
    const WordList &w = word_list(name);
    if (have(state, w)) read_trie_file(state, bulk_file(w));
}

void BM_BulkFread(benchmark::State &state, const char *name) {
    const WordList &w = word_list(name);
    if (have(state, w)) fread_file(state, bulk_file(w));
}

}  // namespace

// The second part of each registration becomes the row's name, and the rest are the arguments:
// list name, then whether the keys are sorted beforehand. MinTime keeps each of these rows running
// for at least a second.
BENCHMARK_CAPTURE(BM_TrieBulkBuild, en_sorted, "en", true)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK_CAPTURE(BM_TrieBulkBuild, en_random, "en", false)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK_CAPTURE(BM_TrieBulkBuild, de_sorted, "de", true)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK_CAPTURE(BM_TrieBulkBuild, de_random, "de", false)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK_CAPTURE(BM_TrieBulkBuildRuleKeys, sorted, true)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_TrieBulkBuildRuleKeys, random, false)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_TrieBulkGetData, en, "en", true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_TrieBulkGetData, de, "de", true)->Unit(benchmark::kMillisecond);
// With the last argument left out the tightened walk stays on, so the plain rows switch off just
// the lookup records. The plain_walk rows do the reverse, which lets each shortcut be judged alone
// against the row with both.
BENCHMARK_CAPTURE(BM_TrieBulkGetData, en_plain, "en", false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_TrieBulkGetData, de_plain, "de", false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_TrieBulkGetData, en_plain_walk, "en", true, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_TrieBulkGetData, de_plain_walk, "de", true, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_TrieCompactGetData, en, "en")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_TrieCompactGetData, de, "de")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_TrieBulkRead, en, "en")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_TrieBulkRead, de, "de")->Unit(benchmark::kMillisecond);
// Reads the same file as the BM_TrieBulkRead row of that list, so the difference between the two
// is what trie_read does beyond fetching bytes.
BENCHMARK_CAPTURE(BM_BulkFread, en, "en")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_BulkFread, de, "de")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_TrieBuild, en, "en")->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK_CAPTURE(BM_TrieBuild, de, "de")->Unit(benchmark::kMillisecond)->MinTime(1.0);
// The argument is the number of keys asked of rule_shaped_keys; two sizes show how key-by-key
// insertion scales.
BENCHMARK(BM_TrieBuildRuleKeys)->Arg(20000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_UnorderedMapBuild, en, "en")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_UnorderedMapBuild, de, "de")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_TrieGetData, en, "en")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_TrieGetData, de, "de")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_UnorderedMapFind, en, "en")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_UnorderedMapFind, de, "de")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_TrieRead, en, "en")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_TrieRead, de, "de")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Fread, en, "en")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Fread, de, "de")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_TrieSearch, en, "en")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_TrieSearch, de, "de")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_TrieGetPerWord, en, "en")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_TrieGetPerWord, de, "de")->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
