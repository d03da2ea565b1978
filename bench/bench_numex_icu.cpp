// Throughput of convert_numeric_expressions against ICU's lenient
// RuleBasedNumberFormat::parse on the same English strings ICU wrote (a fixed
// sample of cardinals up to 999,999,999 and the ordinals 1-1000). Prints the
// ratio of the two after the run.
#include <benchmark/benchmark.h>

#include <unicode/fmtable.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "numex.h"
#include "test_numex_icu_cases.h"

namespace {

// Supplies the strings for both benchmarks, which take one per iteration and start over at the end
// of the list, so their times per string can be compared. The list is built on the first call,
// which each benchmark makes before its timed loop. The reporter notes the time of each benchmark
// as it finishes and prints the ratio at the end.
const std::vector<numex_icu::Case> &english() {
    static const std::vector<numex_icu::Case> cases = [] {
        numex_icu::Language en{"en", {"%spellout-ordinal"}};
        std::vector<numex_icu::Case> all = numex_icu::cases_for(en, 1000);
        // skip the dense 0-9999 run: keep the sample and the ordinals
        std::vector<numex_icu::Case> out;
        // The skip goes by position, so it depends on cases_for putting that run first.
        for (size_t i = 10000; i < all.size(); i++)
            if (all[i].kind != numex_icu::Kind::Year) out.push_back(all[i]);
        return out;
    }();
    return cases;
}

bool table_ready() {
    // A static, so the table is loaded once and a failed load is remembered, not tried again.
    static const bool ok = numex_module_setup(const_cast<char *>(NORVANE_BINARY_DIR "/data/numex/numex.dat"));
    return ok;
}

void BM_numex_convert(benchmark::State &state) {
    if (!table_ready()) {
        state.SkipWithError("cannot load build/data/numex/numex.dat");
        return;
    }
    const auto &cases = english();
    size_t i = 0;
    for (auto _ : state) {
        numex_result_array *r =
            convert_numeric_expressions(const_cast<char *>(cases[i].text.c_str()), const_cast<char *>("en"));
        benchmark::DoNotOptimize(r);
        // A null result is accepted and simply has nothing to destroy.
        if (r) numex_result_array_destroy(r);
        if (++i == cases.size()) i = 0;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_numex_convert);

void BM_icu_lenient_parse(benchmark::State &state) {
    numex_icu::Speller sp("en");
    if (!sp.ok()) {
        state.SkipWithError("no ICU spell-out rules for en");
        return;
    }
    // Set once on the formatter that the whole loop uses.
    sp.format().setLenient(true);
    std::vector<icu::UnicodeString> texts;
    // Converted to ICU's UTF-16 strings up front, so the loop measures parsing without the
    // conversion.
    for (const auto &c : english()) texts.push_back(icu::UnicodeString::fromUTF8(c.text));
    size_t i = 0;
    for (auto _ : state) {
        icu::Formattable result;
        UErrorCode st = U_ZERO_ERROR;
        // Made anew each time, because parse starts at this position and moves it past what it
        // read.
        icu::ParsePosition pos;
        sp.format().parse(texts[i], result, pos);
        benchmark::DoNotOptimize(result);
        benchmark::DoNotOptimize(st);
        if (++i == texts.size()) i = 0;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_icu_lenient_parse);

// Remembers the time per string of each benchmark to print their ratio.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    // Keyed by benchmark name, so a later run of the same name replaces the earlier time; failed
    // runs are left out.
    void ReportRuns(const std::vector<Run> &runs) override {
        for (const Run &r : runs)
            if (!r.error_occurred && r.iterations > 0) ns_[r.benchmark_name()] = r.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        auto ours = ns_.find("BM_numex_convert"), icu = ns_.find("BM_icu_lenient_parse");
        // Prints nothing if a filter or an error left one of the two out. With times of 500 and
        // 5000 ns it reports 10.0x, 0.50 us against 5.00 us.
        if (ours != ns_.end() && icu != ns_.end() && ours->second > 0)
            std::printf("numex convert is %.1fx the throughput of ICU's lenient parse (%.2f us vs %.2f us per string)\n",
                        icu->second / ours->second, ours->second / 1000.0, icu->second / 1000.0);
    }

  private:
    std::map<std::string, double> ns_;
};

}  // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    // Comes after all the benchmarks, as they share the loaded table.
    numex_module_teardown();
    return 0;
}
