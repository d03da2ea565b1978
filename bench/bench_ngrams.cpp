// add_ngrams over address words: each n-gram is copied once into the list.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "ngrams.h"

namespace {

// Cuts a fixed set of words in several scripts into n-grams and collects them in one string array,
// which is shared by all iterations of a run. The words are copied before timing starts.
const std::vector<std::string> &words() {
    static const std::vector<std::string> w = {
        "hauptstraße", "avenue", "boulevard", "Москва", "улица", "東京都渋谷区", "rue",
        "saint-germain", "brooklyn", "καλαμάτα", "københavn", "1600", "amphitheatre", "parkway"};
    return w;
}

void BM_add_ngrams(benchmark::State &state) {
    const size_t n = state.range(0);
    cstring_array *grams = cstring_array_new_size(4096);
    std::vector<std::string> input = words();
    size_t bytes = 0, count = 0;
    for (auto &w : input) bytes += w.size();
    for (auto _ : state) {
        // Without this the array would grow with each iteration, and the count below would cover
        // more than one pass over the words.
        cstring_array_clear(grams);
        for (auto &w : input) add_ngrams(grams, n, w.data(), w.size(), true, true);
        count = cstring_array_num_strings(grams);
        benchmark::DoNotOptimize(grams->str->a);
    }
    // The count of the last pass, which equals that of the others because the input does not
    // change.
    state.counters["grams"] = static_cast<double>(count);
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes));
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(count));
    cstring_array_destroy(grams);
}
BENCHMARK(BM_add_ngrams)->ArgName("n")->Arg(2)->Arg(3)->Arg(4);

}  // namespace

BENCHMARK_MAIN();
