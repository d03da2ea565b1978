// Throughput of the string builder and the UTF-8 helpers on address-like text.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "string_utils.h"

namespace {

// Each benchmark repeats one operation for as long as the library asks and passes its result to
// DoNotOptimize, so the compiler cannot drop the work. Some build and release their array inside
// the timed loop, so allocation counts; others keep one array across iterations and clear it
// first, which leaves mainly the writing.
const char *kAscii = "1600 Pennsylvania Avenue Northwest, Washington, DC 20500";
const char *kMixed = "Bürgermeister-Smidt-Straße 12, Düsseldorf / Улица Льва Толстого 16, Москва";

void BM_CharArrayAppend(benchmark::State &state) {
    for (auto _ : state) {
        char_array *a = char_array_new();
        for (int i = 0; i < 64; i++) char_array_append(a, "Hauptstraße ");
        benchmark::DoNotOptimize(a->a);
        char_array_destroy(a);
    }
    // "Hauptstraße " is 13 bytes, as ß takes two in UTF-8, so an iteration appends 64 * 13 = 832;
    // change the factor along with the literal.
    state.SetBytesProcessed(state.iterations() * 64 * 13);
}
BENCHMARK(BM_CharArrayAppend);

void BM_CharArrayPushReused(benchmark::State &state) {
    // With capacity in place a push is a compare and a store.
    char_array *a = char_array_new_size(1024);
    for (auto _ : state) {
        char_array_clear(a);
        // The mask cycles through 'a' to 'p', and 1024 pushes match the capacity requested above.
        for (int i = 0; i < 1024; i++) char_array_push(a, static_cast<char>('a' + (i & 15)));
        benchmark::DoNotOptimize(a->a);
    }
    state.SetBytesProcessed(state.iterations() * 1024);
    char_array_destroy(a);
}
BENCHMARK(BM_CharArrayPushReused);

void BM_CharArrayCat(benchmark::State &state) {
    for (auto _ : state) {
        char_array *a = char_array_new();
        for (int i = 0; i < 64; i++) char_array_cat(a, "Hauptstraße ");
        char *out = char_array_to_string(a);
        benchmark::DoNotOptimize(out);
        // This is the only release here: the array is not destroyed after char_array_to_string.
        free(out);
    }
}
BENCHMARK(BM_CharArrayCat);

void BM_CharArrayCatPrintf(benchmark::State &state) {
    char_array *a = char_array_new_size(256);
    for (auto _ : state) {
        char_array_clear(a);
        // Writes 29 bytes, "street|1234|Düsseldorf|51.22", well within the 256 requested.
        char_array_cat_printf(a, "%s|%d|%s|%.2f", "street", 1234, "Düsseldorf", 51.22);
        benchmark::DoNotOptimize(a->a);
    }
    char_array_destroy(a);
}
BENCHMARK(BM_CharArrayCatPrintf);

void BM_Utf8Lower(benchmark::State &state, const char *text) {
    for (auto _ : state) {
        char *lower = utf8_lower(text);
        benchmark::DoNotOptimize(lower);
        free(lower);
    }
    // strlen counts bytes, not characters, and runs after the timed loop.
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(strlen(text)));
}
BENCHMARK_CAPTURE(BM_Utf8Lower, ascii, kAscii);
BENCHMARK_CAPTURE(BM_Utf8Lower, mixed, kMixed);

void BM_CstringArraySplit(benchmark::State &state) {
    std::string line;
    // Ten 7-byte and twenty-two 8-byte pieces make 246 bytes, ending in a comma.
    for (int i = 0; i < 32; i++) line += "field" + std::to_string(i) + ",";
    for (auto _ : state) {
        size_t count;
        cstring_array *parts = cstring_array_split(line.c_str(), ",", 1, &count);
        benchmark::DoNotOptimize(count);
        cstring_array_destroy(parts);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(line.size()));
}
BENCHMARK(BM_CstringArraySplit);

}  // namespace

BENCHMARK_MAIN();
