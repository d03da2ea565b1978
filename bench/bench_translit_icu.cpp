// transliterate() with the compiled CLDR table versus ICU running the same rule
// text, over the CLDR place names of the transliterator's script; and the time
// to load the whole table.
#include <benchmark/benchmark.h>

#if __has_include("transliterate.h")
#include <unicode/translit.h>
#include <unicode/unistr.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "cldr_xml.h"
#include "icu_pass.h"
#include "place_names.h"
#include "transliterate.h"

namespace {

// Runs the same rule text through two engines: transliterate() with the table loaded from kTable,
// and an ICU transliterator built from the CLDR XML file before timing starts. BM_Norvane and
// BM_Icu take a row of kSubjects by index, use the names of that row's script and report input
// bytes, so rows with the same index compare directly. The loaded table is state of the whole
// process: setup_table loads it once, and BM_LoadTable ends with it torn down, so BM_LoadTable has
// to stay registered after BM_Norvane.
const std::string kTable = std::string(NORVANE_BINARY_DIR) + "/data/transliteration/transliteration.dat";

using bench_names::names_of;

using bench_names::total_bytes;

struct Subject {
    // Serves as the key given to transliterate(), the ID of the ICU transliterator and the row's
    // label; stem is the XML file name without its extension.
    const char* name;
    const char* stem;
    const char* script;
};

const Subject kSubjects[] = {
    {"latin-ascii", "Latin-ASCII", "Latn"},
    {"russian-latin-bgn", "Russian-Latin-BGN", "Cyrl"},
    {"greek-latin", "Greek-Latin", "Grek"},
};

bool setup_table() {
    // The static keeps the first result, a failure included, so later calls neither load again nor
    // notice a teardown made elsewhere.
    static bool ok = transliteration_module_setup(const_cast<char*>(kTable.c_str()));
    return ok;
}

void BM_Norvane(benchmark::State& state) {
    const Subject& s = kSubjects[state.range(0)];
    if (!setup_table()) {
        state.SkipWithError("no transliteration table");
        return;
    }
    std::vector<std::string> names = names_of(s.script);
    for (auto _ : state) {
        for (const auto& n : names) {
            char* out = transliterate(const_cast<char*>(s.name), const_cast<char*>(n.c_str()), n.size());
            benchmark::DoNotOptimize(out);
            std::free(out);
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * total_bytes(names)));
    state.SetLabel(s.name);
}

void BM_Icu(benchmark::State& state) {
    const Subject& s = kSubjects[state.range(0)];
    std::vector<cldr_translit::TransformSource> src;
    std::string err;
    cldr_translit::read_transform_file(std::string(NORVANE_CLDR_TRANSFORMS) + "/" + s.stem + ".xml", src, err);
    if (src.empty()) {
        state.SkipWithError("no CLDR rules");
        return;
    }
    UErrorCode st = U_ZERO_ERROR;
    UParseError pe;
    // The rules are compiled here, outside the timed loop, and just the first transform read from
    // the file is used, in its forward direction.
    std::unique_ptr<icu::Transliterator> t(icu::Transliterator::createFromRules(
        icu::UnicodeString::fromUTF8(s.name), icu::UnicodeString::fromUTF8(src[0].rules), UTRANS_FORWARD, pe, st));
    if (U_FAILURE(st)) {
        state.SkipWithError("ICU refused the rules");
        return;
    }
    std::vector<std::string> names = names_of(s.script);
    // ICU's work includes the UTF-8 conversions a UTF-8 caller needs.
    std::string out;
    for (auto _ : state) {
        bench_names::icu_pass(*t, names, out);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * total_bytes(names)));
    state.SetLabel(s.name);
}

void BM_LoadTable(benchmark::State& state) {
    // An earlier benchmark may have left the table loaded; without this the first timed set-up
    // would not start from an empty module.
    transliteration_module_teardown();
    for (auto _ : state) {
        bool ok = transliteration_module_setup(const_cast<char*>(kTable.c_str()));
        if (!ok) {
            state.SkipWithError("no transliteration table");
            break;
        }
        state.PauseTiming();
        transliteration_module_teardown();
        state.ResumeTiming();
    }
}

// DenseRange includes both ends, so 0 to 2 covers the three rows of kSubjects and must grow with
// them.
BENCHMARK(BM_Norvane)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Icu)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadTable)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
#endif

BENCHMARK_MAIN();
