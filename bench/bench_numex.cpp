// replace_numeric_expressions over short address-like strings, half of them
// holding spelled-out numbers, with the English test slice: as written (lower
// case, matched in place), with the folding shortcut off (every string folded
// first), and in upper case (folded because it has to be).
#include <benchmark/benchmark.h>

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "../tests/test_numex_fixtures.h"
#include "numex.h"
#include "numex_fold.h"

namespace {

// Generates a repeatable list of short addresses and times number replacement and conversion over
// it. Even positions hold a spelled-out number and odd ones do not, an order that
// ConvertWithoutNumbers relies on. The fixture installs the English table and builds the lists
// once for all benchmarks, each of which then goes over a whole list, or its odd half, per
// iteration.
std::vector<std::string> make_strings(size_t n) {
    const char *numbers[] = {"twenty-sixth", "five hundred and ninety-three", "thirty", "first",
                             "one thousand two hundred", "forty-two", "seventeen eighty",
                             "third", "ninety-nine", "two hundred and twelve"};
    const char *streets[] = {"main street", "west elm road", "oak avenue", "station square",
                             "harbour lane", "north park drive"};
    const char *plain[] = {"apt 4b", "unit 12", "po box 77", "flat c", "building 3", "suite 210"};
    std::vector<std::string> out;
    out.reserve(n);
    // A fixed start value makes the strings the same on each run.
    uint64_t state = 0x9E3779B97F4A7C15ull;
    auto next = [&state] {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        // Takes the high bits, because the low bits of such a generator repeat after short
        // periods.
        return static_cast<size_t>(state >> 33);
    };
    for (size_t i = 0; i < n; i++) {
        std::string s;
        if (i % 2 == 0) {
            s = std::string(numbers[next() % std::size(numbers)]) + " " +
                streets[next() % std::size(streets)];
        } else {
            s = std::string(plain[next() % std::size(plain)]) + " " +
                streets[next() % std::size(streets)];
        }
        out.push_back(std::move(s));
    }
    return out;
}

class NumexFixture : public benchmark::Fixture {
public:
    // Runs before each benchmark. The two checks make the costly work happen once per process, and
    // it stays outside the timed loops.
    void SetUp(const benchmark::State &) override {
        if (get_numex_table() == nullptr) {
            norvane::numex_builder::TableBuilder builder;
            builder.add_language(numex_fixtures::english());
            if (!builder.install()) abort();
        }
        if (strings_.empty()) {
            strings_ = make_strings(300000);
            upper_ = strings_;
            for (std::string &s : upper_) {
                // The cast matters because toupper is undefined for negative values other than
                // EOF, which a plain char can hold.
                for (char &c : s) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
            }
        }
    }

protected:
    // Counts the strings that gave a result. A non-null result belongs to the caller and is freed
    // here, inside the timing; null means there is nothing to free.
    static size_t replace_all(std::vector<std::string> &strings) {
        size_t replaced = 0;
        for (std::string &s : strings) {
            char *out = replace_numeric_expressions(s.data(), const_cast<char *>("en"));
            if (out != nullptr) {
                replaced++;
                free(out);
            }
        }
        return replaced;
    }

    // Static because each benchmark has its own fixture object, and all of them should share one
    // pair of lists.
    static std::vector<std::string> strings_;
    static std::vector<std::string> upper_;
};

std::vector<std::string> NumexFixture::strings_;
std::vector<std::string> NumexFixture::upper_;

BENCHMARK_F(NumexFixture, ReplaceFoldingEveryString)(benchmark::State &state) {
    // This switch outlives the benchmark, so it is set back right after the loop; otherwise the
    // benchmarks that run later would be measured with the shortcut off.
    norvane::numex_fold::set_fast_path(false);
    size_t replaced = 0;
    for (auto _ : state) replaced += replace_all(strings_);
    norvane::numex_fold::set_fast_path(true);
    benchmark::DoNotOptimize(replaced);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * strings_.size()));
}

BENCHMARK_F(NumexFixture, ReplaceUpperCase)(benchmark::State &state) {
    size_t replaced = 0;
    for (auto _ : state) replaced += replace_all(upper_);
    benchmark::DoNotOptimize(replaced);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * upper_.size()));
}

BENCHMARK_F(NumexFixture, ReplaceNumericExpressions)(benchmark::State &state) {
    size_t replaced = 0;
    for (auto _ : state) replaced += replace_all(strings_);
    benchmark::DoNotOptimize(replaced);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * strings_.size()));
}

BENCHMARK_F(NumexFixture, ConvertWithoutNumbers)(benchmark::State &state) {
    for (auto _ : state) {
        // Starts at 1 and steps by 2 to visit just the strings without spelled-out numbers.
        for (size_t i = 1; i < strings_.size(); i += 2) {
            numex_result_array *r =
                convert_numeric_expressions(strings_[i].data(), const_cast<char *>("en"));
            benchmark::DoNotOptimize(r);
            numex_result_array_destroy(r);
        }
    }
    // Half the list per iteration: 150,000 of the 300,000 strings.
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * (strings_.size() / 2)));
}

}  // namespace

BENCHMARK_MAIN();
