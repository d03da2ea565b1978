// How the engines scale over threads, beside two controls that show what the
// machine itself gives in the same run: a compute loop in registers of about
// the same cost per item as one address, and a memory stream over a buffer of
// each thread's own, larger than the shared cache.
//
// Every figure is total throughput over real time (items_per_second summed
// over the threads); bench/threads_report.py turns the medians into speed-up
// per thread against one thread. Run pinned, interleaved and repeated:
//
//   taskset -c 0-7 build/bench/bench_threads --benchmark_repetitions=5
//       --benchmark_enable_random_interleaving=true --benchmark_format=json > t.json
#include <benchmark/benchmark.h>
#include <time.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "transliterate.h"
#include "transliterate_auto.h"

namespace {

const std::string kTable = std::string(NORVANE_BINARY_DIR) + "/data/transliteration/transliteration.dat";
const std::string kNames = std::string(NORVANE_BINARY_DIR) + "/data/place_names/place_names.tsv";

// The shapes of bench/python_bench.py's main corpus: Latin streets and cities
// with diacritics, interleaved with streets of other scripts.
std::vector<std::string> addresses(size_t rows) {
    static const char *const streets[] = {
        "Bürgermeister-Smidt-Straße", "Rue de l'Église", "Calle de Alcalá", "Åsgatan", "ulica Łódzka",
        "Avenue des Champs-Élysées", "Königsallee", "Piazza San Marco", "Rua São João", "Ørstedsgade",
        "Váci utca", "Şehit Muhtar Caddesi", "Nám. Míru", "Boulevard Saint-Germain", "Große Bäckerstraße",
        "Carrer de Mallorca"};
    static const char *const cities[] = {"Düsseldorf", "Bremen", "Kraków", "Genève", "Málaga", "São Paulo",
                                         "Zürich", "Île-de-France", "København", "Budapest", "İstanbul",
                                         "Praha", "Paris", "Wien", "Barcelona", "Reykjavík"};
    static const char *const mixed[] = {"Улица Льва Толстого", "Οδός Ερμού", "서울특별시 종로구 세종대로",
                                        "Невский проспект", "Λεωφόρος Συγγρού", "Bürgermeister-Smidt-Straße",
                                        "ул. Арбат", "東京都千代田区"};
    std::mt19937 rng(42);
    auto pick = [&](size_t n) { return static_cast<size_t>(rng() % n); };
    std::vector<std::string> out;
    out.reserve(rows);
    for (size_t i = 0; i < rows; i++) {
        if (i % 2 == 0) {
            out.push_back(std::string(streets[pick(16)]) + " " + std::to_string(1 + pick(300)) + ", " +
                          std::to_string(10000 + pick(90000)) + " " + cities[pick(16)]);
        } else {
            out.push_back(std::string(mixed[pick(8)]) + " " + std::to_string(1 + pick(300)));
        }
    }
    return out;
}

std::vector<std::string> place_names() {
    std::vector<std::string> out;
    std::ifstream in(kNames);
    for (std::string line; std::getline(in, line);) {
        size_t b = line.rfind('\t');
        if (b != std::string::npos && b + 1 < line.size()) out.push_back(line.substr(b + 1));
    }
    return out;
}

std::vector<std::string> g_addresses, g_places;
transliteration_auto_plan_t *g_plan = nullptr;
transliteration_auto_plan_t *g_plain_plan = nullptr; // the latin-ascii word shortcut off

const std::vector<std::string> &corpus(int64_t which) { return which == 0 ? g_addresses : g_places; }

// The share of the run's real time this thread was on a CPU: below 1, the
// machine's other work took the rest, whatever the code does.
class cpu_share {
  public:
    cpu_share() : cpu_(now(CLOCK_THREAD_CPUTIME_ID)), wall_(now(CLOCK_MONOTONIC)) {}
    void report(benchmark::State &state) const {
        double wall = now(CLOCK_MONOTONIC) - wall_;
        state.counters["cpu_share"] =
            benchmark::Counter(wall > 0 ? (now(CLOCK_THREAD_CPUTIME_ID) - cpu_) / wall : 0, benchmark::Counter::kAvgThreads);
    }

  private:
    static double now(clockid_t clock) {
        timespec ts{};
        clock_gettime(clock, &ts);
        return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
    }
    double cpu_, wall_;
};

// Each thread starts at its own place in the corpus, so the threads do not
// walk the same strings in step.
constexpr size_t kBlock = 64;

template <class Engine>
void run_engine(benchmark::State &state, Engine engine) {
    const std::vector<std::string> &texts = corpus(state.range(0));
    if (texts.empty()) {
        state.SkipWithError("empty corpus");
        return;
    }
    size_t at = (texts.size() / 16) * static_cast<size_t>(state.thread_index() % 16);
    cpu_share share;
    for (auto _ : state) {
        for (size_t k = 0; k < kBlock; k++) {
            const std::string &t = texts[at];
            if (++at == texts.size()) at = 0;
            char *r = engine(t);
            benchmark::DoNotOptimize(r);
            std::free(r);
        }
    }
    share.report(state);
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kBlock));
}

void BM_ToAscii(benchmark::State &state) {
    run_engine(state, [](const std::string &t) { return transliterate_auto_ascii(g_plan, t.data(), t.size()); });
}

void BM_ToAsciiPlain(benchmark::State &state) {
    run_engine(state, [](const std::string &t) { return transliterate_auto_ascii(g_plain_plan, t.data(), t.size()); });
}

void BM_Auto(benchmark::State &state) {
    run_engine(state, [](const std::string &t) { return transliterate_auto(g_plan, t.data(), t.size()); });
}

void BM_LatinAscii(benchmark::State &state) {
    static char name[] = "latin-ascii";
    run_engine(state, [](const std::string &t) { return transliterate(name, const_cast<char *>(t.c_str()), t.size()); });
}

// About one address's worth of dependent integer work per item, no memory.
void BM_ControlCompute(benchmark::State &state) {
    uint64_t x = 0x9E3779B97F4A7C15ULL + static_cast<uint64_t>(state.thread_index());
    cpu_share share;
    for (auto _ : state) {
        for (size_t k = 0; k < kBlock; k++) {
            for (int i = 0; i < 500; i++) {
                x ^= x >> 29;
                x *= 0xBF58476D1CE4E5B9ULL;
            }
            benchmark::DoNotOptimize(x);
        }
    }
    share.report(state);
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kBlock));
}

// Dependent reads at random places of one table all threads share, of 2 MiB
// (the second-level caches hold it) or 16 MiB (half the shared cache), as a
// trie walk over the transliteration table reads it: what the caches and the
// memory's latency give more threads.
const std::vector<uint32_t> &shared_table() {
    static const std::vector<uint32_t> table = [] {
        std::vector<uint32_t> t((16u << 20) / sizeof(uint32_t));
        std::mt19937 rng(7);
        for (uint32_t &v : t) v = rng();
        return t;
    }();
    return table;
}

void BM_ControlSharedReads(benchmark::State &state) {
    const std::vector<uint32_t> &table = shared_table();
    const uint32_t mask = static_cast<uint32_t>((static_cast<size_t>(state.range(0)) << 20) / sizeof(uint32_t) - 1);
    uint32_t at = static_cast<uint32_t>(state.thread_index()) * 2654435761u;
    cpu_share share;
    for (auto _ : state) {
        for (size_t k = 0; k < kBlock; k++) {
            for (int i = 0; i < 100; i++) at = table[(at ^ static_cast<uint32_t>(i)) & mask] + at * 3;
            benchmark::DoNotOptimize(at);
        }
    }
    share.report(state);
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kBlock));
}

// Reads a 64 MiB buffer of the thread's own (twice the shared cache), 64 KiB
// per item; bandwidth is what it measures.
void BM_ControlStream(benchmark::State &state) {
    constexpr size_t kWords = (64u << 20) / sizeof(uint64_t);
    constexpr size_t kItem = (64u << 10) / sizeof(uint64_t);
    std::unique_ptr<uint64_t[]> buf(new uint64_t[kWords]);
    for (size_t i = 0; i < kWords; i++) buf[i] = i;
    size_t at = 0;
    cpu_share share;
    for (auto _ : state) {
        uint64_t sum = 0;
        for (size_t k = 0; k < kBlock; k++) {
            for (size_t i = 0; i < kItem; i++) sum += buf[at + i];
            at += kItem;
            if (at == kWords) at = 0;
        }
        benchmark::DoNotOptimize(sum);
    }
    share.report(state);
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kBlock));
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kBlock * kItem * sizeof(uint64_t)));
}

void threads(benchmark::internal::Benchmark *b) {
    for (int n : {1, 2, 4, 8}) b->Threads(n);
    b->UseRealTime();
}

void corpora(benchmark::internal::Benchmark *b) {
    b->ArgName("places");
    b->Arg(0)->Arg(1);
    threads(b);
}

BENCHMARK(BM_ToAscii)->Apply(corpora);
BENCHMARK(BM_ToAsciiPlain)->Apply(corpora);
BENCHMARK(BM_Auto)->Apply(corpora);
BENCHMARK(BM_LatinAscii)->Apply(corpora);
BENCHMARK(BM_ControlCompute)->Apply(threads);
BENCHMARK(BM_ControlSharedReads)->ArgName("MiB")->Arg(2)->Arg(16)->Apply(threads);
BENCHMARK(BM_ControlStream)->Apply(threads);

}  // namespace

int main(int argc, char **argv) {
    if (!transliteration_module_setup(const_cast<char *>(kTable.c_str()))) {
        std::fprintf(stderr, "no transliteration table at %s\n", kTable.c_str());
        return 1;
    }
    g_addresses = addresses(100000);
    g_places = place_names();
    g_plan = transliteration_auto_plan_new(nullptr);
    g_plain_plan = transliteration_auto_plan_new(nullptr);
    if (g_plan == nullptr || g_plain_plan == nullptr) {
        std::fprintf(stderr, "no auto plan\n");
        return 1;
    }
    transliteration_auto_plan_set_shortcut(g_plain_plan, false);
    shared_table();
    // Fills the lazily made tables once, so no timing pays for them.
    for (const auto *texts : {&g_addresses, &g_places})
        for (const std::string &t : *texts) {
            std::free(transliterate_auto_ascii(g_plan, t.data(), t.size()));
            std::free(transliterate_auto(g_plan, t.data(), t.size()));
        }
    // Other work on the machine moves these figures most: the run records it.
    if (std::FILE *f = std::fopen("/proc/loadavg", "r")) {
        char line[64] = {0};
        if (std::fgets(line, sizeof line, f) != nullptr) {
            line[std::strcspn(line, "\n")] = '\0';
            benchmark::AddCustomContext("load_before", line);
        }
        std::fclose(f);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    transliteration_auto_plan_destroy(g_plan);
    transliteration_auto_plan_destroy(g_plain_plan);
    transliteration_module_teardown();
    return 0;
}
