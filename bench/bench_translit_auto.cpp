// Every transliterator --auto can choose (each script's default and the
// index's entries for the corpus languages), ours against ICU's built-in
// transliterator of the same ID, over the CLDR place names of its script; and
// the --auto --ascii path per name over the non-Latin and the Latin names.
// Run with --benchmark_enable_random_interleaving and repetitions so both sides
// see the same machine; bench/translit_report.py turns the medians into ratios.
#include <benchmark/benchmark.h>

#if __has_include("transliterate.h")
#include <unicode/translit.h>
#include <unicode/unistr.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "norvane.hpp"
#include "translit_accelerators.h"
#include "transliterate.h"
#include "transliterate_auto.h"

namespace {

const std::string kTable = std::string(NORVANE_BINARY_DIR) + "/data/transliteration/transliteration.dat";
const std::string kNames = std::string(NORVANE_BINARY_DIR) + "/data/place_names/place_names.tsv";

struct Row {
    std::string script, lang, name;
};

const std::vector<Row>& corpus() {
    static const std::vector<Row> rows = [] {
        std::vector<Row> out;
        std::ifstream in(kNames);
        for (std::string line; std::getline(in, line);) {
            size_t a = line.find('\t'), b = line.find('\t', a + 1);
            if (a == std::string::npos || b == std::string::npos) continue;
            out.push_back({line.substr(0, a), line.substr(a + 1, b - a - 1), line.substr(b + 1)});
        }
        return out;
    }();
    return rows;
}

std::vector<std::string> names_of(const std::string& script) {
    std::vector<std::string> out;
    for (const Row& r : corpus())
        if (script.empty() ? r.script != "Latn" : r.script == script) out.push_back(r.name);
    return out;
}

// "katakana-latin-bgn" -> "Katakana-Latin/BGN": ICU's IDs ignore case.
std::string icu_id(const std::string& name) {
    std::string id = name;
    const std::string bgn = "-bgn";
    if (id.size() > bgn.size() && id.compare(id.size() - bgn.size(), bgn.size(), bgn) == 0)
        id.replace(id.size() - bgn.size(), bgn.size(), "/BGN");
    return id;
}

struct Subject {
    std::string name;   // ours
    std::string script; // ISO 15924 code of the names
};

// Each chosen transliterator once, with the script whose runs it gets; plus
// the three the engine was first tuned on, which must not get slower, and the
// two-byte scripts' ones below.
std::vector<Subject> subjects() {
    std::vector<Subject> out;
    std::set<std::string> seen;
    auto add = [&](const std::string& name, const std::string& script) {
        if (!name.empty() && seen.insert(name).second) out.push_back({name, script});
    };
    add("latin-ascii", "Latn");
    add("russian-latin-bgn", "Cyrl");
    add("greek-latin", "Grek");
    // The two-byte scripts' transliterators of the first table, which the
    // index no longer chooses for every language: kept so the rows compare.
    add("greek-latin-bgn", "Grek");
    add("hebrew-latin", "Hebr");
    add("armenian-latin-bgn", "Armn");
    add("arabic-latin", "Arab");
    add("arabic-latin-bgn", "Arab");
    add("persian-latin-bgn", "Arab");
    // What --lang ja chose for katakana: measured whether or not the index picks it now.
    add("katakana-latin-bgn", "Kana");
    std::map<std::string, std::set<std::string>> langs; // script code -> corpus languages
    for (const Row& r : corpus()) langs[r.script].insert(r.lang);
    for (int s = 0; s < NUM_SCRIPTS; s++) {
        std::string code = norvane::script_code(static_cast<script_t>(s));
        auto it = langs.find(code);
        if (it == langs.end()) continue;
        std::vector<std::string> choices;
        norvane::auto_transliterator any;
        choices.push_back(any.for_script(static_cast<script_t>(s)));
        for (const std::string& lang : it->second) {
            if (!transliteration_auto_language_known(lang.c_str())) continue;
            norvane::auto_transliterator with(lang);
            choices.push_back(with.for_script(static_cast<script_t>(s)));
        }
        for (const std::string& name : choices) add(name, code);
    }
    return out;
}

size_t total_bytes(const std::vector<std::string>& v) {
    size_t n = 0;
    for (const auto& s : v) n += s.size();
    return n;
}

void run_ours(benchmark::State& state, const Subject& s) {
    std::vector<std::string> names = names_of(s.script);
    for (auto _ : state) {
        for (const auto& n : names) {
            char* out = transliterate(const_cast<char*>(s.name.c_str()), const_cast<char*>(n.c_str()), n.size());
            benchmark::DoNotOptimize(out);
            std::free(out);
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * total_bytes(names)));
    state.counters["names"] = static_cast<double>(names.size());
}

// The same with the three-byte start entries off: the engine as it was before
// them, in the same run.
void run_ours_narrow(benchmark::State& state, const Subject& s) {
    norvane::translit::Accelerators on = norvane::translit::accelerators();
    norvane::translit::Accelerators narrow = on;
    narrow.wide_start_tables = false;
    norvane::translit::set_accelerators(narrow);
    run_ours(state, s);
    norvane::translit::set_accelerators(on);
}

// The same with the copy maps, the pair starts and the Hangul arithmetic off,
// in the same run.
void run_ours_basic(benchmark::State& state, const Subject& s) {
    norvane::translit::Accelerators on = norvane::translit::accelerators();
    norvane::translit::Accelerators off = on;
    off.copy_maps = false;
    off.hangul_normalization = false;
    off.pair_starts = false;
    norvane::translit::set_accelerators(off);
    run_ours(state, s);
    norvane::translit::set_accelerators(on);
}

void run_icu(benchmark::State& state, const Subject& s, icu::Transliterator* t) {
    std::vector<std::string> names = names_of(s.script);
    // ICU's work includes the UTF-8 conversions a UTF-8 caller needs.
    std::string out;
    for (auto _ : state) {
        for (const auto& n : names) {
            icu::UnicodeString u = icu::UnicodeString::fromUTF8(n);
            t->transliterate(u);
            out.clear();
            u.toUTF8String(out);
            benchmark::DoNotOptimize(out.data());
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * total_bytes(names)));
    state.counters["names"] = static_cast<double>(names.size());
}

// The whole --auto --ascii call per name, as the command runs it.
void run_auto_ascii(benchmark::State& state, bool latin) {
    std::vector<std::string> names = names_of(latin ? "Latn" : "");
    norvane::auto_transliterator t(std::nullopt, true);
    for (auto _ : state)
        for (const auto& n : names) {
            std::optional<std::string> out = t(n);
            benchmark::DoNotOptimize(out);
        }
    state.counters["names"] = static_cast<double>(names.size());
}

std::vector<std::unique_ptr<icu::Transliterator>>& icu_keep() {
    static std::vector<std::unique_ptr<icu::Transliterator>> keep;
    return keep;
}

}  // namespace

int main(int argc, char** argv) {
    if (!transliteration_module_setup(const_cast<char*>(kTable.c_str()))) {
        std::fprintf(stderr, "no transliteration table at %s\n", kTable.c_str());
        return 1;
    }
    for (const Subject& s : subjects()) {
        UErrorCode st = U_ZERO_ERROR;
        std::unique_ptr<icu::Transliterator> t(
            icu::Transliterator::createInstance(icu::UnicodeString::fromUTF8(icu_id(s.name)), UTRANS_FORWARD, st));
        if (U_FAILURE(st) || !t) {
            std::fprintf(stderr, "ICU has no %s: %s alone\n", icu_id(s.name).c_str(), s.name.c_str());
        } else {
            icu::Transliterator* raw = t.get();
            icu_keep().push_back(std::move(t));
            benchmark::RegisterBenchmark(("BM_Icu/" + s.name + "/" + s.script).c_str(),
                                         [s, raw](benchmark::State& st) { run_icu(st, s, raw); })
                ->Unit(benchmark::kMillisecond);
        }
        benchmark::RegisterBenchmark(("BM_Ours/" + s.name + "/" + s.script).c_str(),
                                     [s](benchmark::State& st) { run_ours(st, s); })
            ->Unit(benchmark::kMillisecond);
        if (s.name == "latin-ascii" || s.name == "russian-latin-bgn" || s.name == "greek-latin" ||
            s.name == "georgian-latin" || s.name == "thai-latin")
            benchmark::RegisterBenchmark(("BM_OursNarrow/" + s.name + "/" + s.script).c_str(),
                                         [s](benchmark::State& st) { run_ours_narrow(st, s); })
                ->Unit(benchmark::kMillisecond);
        if (s.name == "latin-ascii" || s.name == "russian-latin-bgn" || s.name == "greek-latin" ||
            s.name == "hangul-latin" || s.name == "katakana-latin" || s.name == "katakana-latin-bgn")
            benchmark::RegisterBenchmark(("BM_OursBasic/" + s.name + "/" + s.script).c_str(),
                                         [s](benchmark::State& st) { run_ours_basic(st, s); })
                ->Unit(benchmark::kMillisecond);
    }
    benchmark::RegisterBenchmark("BM_AutoAscii/non-latin", [](benchmark::State& st) { run_auto_ascii(st, false); })
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_AutoAscii/latin", [](benchmark::State& st) { run_auto_ascii(st, true); })
        ->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    transliteration_module_teardown();
    return 0;
}
#else
BENCHMARK_MAIN();
#endif
