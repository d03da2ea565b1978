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
#include <filesystem>
#include <fstream>
#include <random>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "address_shapes.h"
#include "icu_pass.h"
#include "norvane.hpp"
#include "place_names.h"
#include "transliterate_auto_script_table.hpp"
#include "translit_accelerators.h"
#include "transliterate.h"
#include "transliterate_auto.h"
#include "transliterate_auto_memo.hpp"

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

using bench_names::total_bytes;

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

// The same with the copy maps, the pair starts, the Hangul arithmetic and the
// word breaker's kept pair walks off, in the same run.
void run_ours_basic(benchmark::State& state, const Subject& s) {
    norvane::translit::Accelerators on = norvane::translit::accelerators();
    norvane::translit::Accelerators off = on;
    off.copy_maps = false;
    off.hangul_normalization = false;
    off.pair_starts = false;
    off.word_break_starts = false;
    norvane::translit::set_accelerators(off);
    run_ours(state, s);
    norvane::translit::set_accelerators(on);
}

// The same with the jamo passes' fast path off, in the same run.
void run_ours_no_jamo(benchmark::State& state, const Subject& s) {
    norvane::translit::Accelerators on = norvane::translit::accelerators();
    norvane::translit::Accelerators off = on;
    off.jamo_groups = false;
    norvane::translit::set_accelerators(off);
    run_ours(state, s);
    norvane::translit::set_accelerators(on);
}

// The same with the normalisation steps' quick check off, in the same run.
void run_ours_no_quick(benchmark::State& state, const Subject& s) {
    norvane::translit::Accelerators on = norvane::translit::accelerators();
    norvane::translit::Accelerators off = on;
    off.normalization_quick_checks = false;
    norvane::translit::set_accelerators(off);
    run_ours(state, s);
    norvane::translit::set_accelerators(on);
}

// The same with the kept two-character outcomes off, in the same run.
void run_ours_no_pair_outcomes(benchmark::State& state, const Subject& s) {
    norvane::translit::Accelerators on = norvane::translit::accelerators();
    norvane::translit::Accelerators off = on;
    off.pair_outcomes = false;
    norvane::translit::set_accelerators(off);
    run_ours(state, s);
    norvane::translit::set_accelerators(on);
}

// The same with the idle runs and the key ends off (each transform and
// normalisation step judged alone, every rule-set step scanned), in the same run.
void run_ours_no_step_skips(benchmark::State& state, const Subject& s) {
    norvane::translit::Accelerators on = norvane::translit::accelerators();
    norvane::translit::Accelerators off = on;
    off.idle_runs = false;
    off.key_ends = false;
    norvane::translit::set_accelerators(off);
    run_ours(state, s);
    norvane::translit::set_accelerators(on);
}

// The same with the kept plans of wide keys' set-element contexts off, in the same run.
void run_ours_no_set_contexts(benchmark::State& state, const Subject& s) {
    norvane::translit::Accelerators on = norvane::translit::accelerators();
    norvane::translit::Accelerators off = on;
    off.set_contexts = false;
    norvane::translit::set_accelerators(off);
    run_ours(state, s);
    norvane::translit::set_accelerators(on);
}

// The same with the kept pair rearrangements off, in the same run.
void run_ours_no_pair_groups(benchmark::State& state, const Subject& s) {
    norvane::translit::Accelerators on = norvane::translit::accelerators();
    norvane::translit::Accelerators off = on;
    off.pair_groups = false;
    norvane::translit::set_accelerators(off);
    run_ours(state, s);
    norvane::translit::set_accelerators(on);
}

// The same with the fused steps off, in the same run.
void run_ours_no_fused_steps(benchmark::State& state, const Subject& s) {
    norvane::translit::Accelerators on = norvane::translit::accelerators();
    norvane::translit::Accelerators off = on;
    off.fused_steps = false;
    norvane::translit::set_accelerators(off);
    run_ours(state, s);
    norvane::translit::set_accelerators(on);
}

void run_icu(benchmark::State& state, const Subject& s, icu::Transliterator* t) {
    std::vector<std::string> names = names_of(s.script);
    // ICU's work includes the UTF-8 conversions a UTF-8 caller needs.
    std::string out;
    for (auto _ : state) {
        bench_names::icu_pass(*t, names, out);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * total_bytes(names)));
    state.counters["names"] = static_cast<double>(names.size());
}

// Address lines of the shapes bench_cli uses (Latin streets and cities with
// diacritics; streets of other scripts with a number): a stream that repeats
// its words as address files do, beside the distinct CLDR names. Also written
// to build/bench-translit-auto/ for bench/translit_report.py's peers.
using bench_addresses::kLatinCities;
using bench_addresses::kLatinStreets;
const std::vector<std::string> kMixed = {
    "Улица Льва Толстого", "Οδός Ερμού", "서울특별시 종로구 세종대로", "Невский проспект",
    "Λεωφόρος Συγγρού", "Bürgermeister-Smidt-Straße", "ул. Арбат", "東京都千代田区"};

std::vector<std::string> make_lines(bool latin) {
    std::mt19937 rng(42);
    auto pick = [&rng](const std::vector<std::string>& v) -> const std::string& {
        return v[std::uniform_int_distribution<size_t>(0, v.size() - 1)(rng)];
    };
    auto number = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    std::vector<std::string> out;
    for (int i = 0; i < 100000; i++)
        out.push_back(latin ? pick(kLatinStreets) + " " + std::to_string(number(1, 300)) + ", " +
                                  std::to_string(number(10000, 99999)) + " " + pick(kLatinCities)
                            : pick(kMixed) + " " + std::to_string(number(1, 300)));
    std::filesystem::path dir = std::filesystem::path(NORVANE_BINARY_DIR) / "bench-translit-auto";
    std::filesystem::create_directories(dir);
    std::ofstream f(dir / (latin ? "latin-addresses.txt" : "addresses.txt"), std::ios::binary);
    for (const std::string& l : out) f << l << '\n';
    return out;
}

const std::vector<std::string>& address_lines(bool latin) {
    static const std::vector<std::string> lines[2] = {[] { return make_lines(false); }(),
                                                      [] { return make_lines(true); }()};
    return lines[latin ? 1 : 0];
}

// The texts of a row: "non-latin" and "latin" CLDR names, or "addresses" and
// "latin-addresses" lines.
std::vector<std::string> row_texts(const std::string& group) {
    if (group == "addresses") return address_lines(false);
    if (group == "latin-addresses") return address_lines(true);
    return names_of(group == "latin" ? "Latn" : "");
}

enum class Path { all, no_table, no_memo, no_script_tables, plain };

// What auto_transliterator checks before the call.
bool utf8_valid(const std::string& text) {
    size_t pos = 0;
    while (pos < text.size()) {
        string_script_t s = get_string_script(const_cast<char*>(text.data() + pos), text.size() - pos);
        if (s.len == 0) return false;
        pos += s.len;
    }
    return true;
}

// The first text of each script (that of its first character that is not
// Common or Inherited).
std::vector<const std::string*> first_of_each_script(const std::vector<std::string>& texts) {
    std::vector<const std::string*> out;
    std::vector<bool> seen(NUM_SCRIPTS, false);
    for (const std::string& t : texts) {
        const auto s = static_cast<size_t>(norvane::detail::first_script(t));
        if (s < seen.size() && !seen[s]) {
            seen[s] = true;
            out.push_back(&t);
        }
    }
    return out;
}

// The whole --auto --ascii call per text, as the command runs it
// (norvane::auto_transliterator; for the rows with one accelerator off, the
// same steps over a plan with that switch off), with a new plan for every
// pass so that nothing is remembered from the pass before (the set-up, and
// the latin-ascii table's, are not timed).
void run_auto_ascii(benchmark::State& state, const std::string& group, Path path) {
    std::vector<std::string> texts = row_texts(group);
    for (auto _ : state) {
        state.PauseTiming();
        norvane::detail::memo_forget_runs();
        auto t = std::make_unique<norvane::auto_transliterator>(std::nullopt, true, path != Path::plain);
        transliteration_auto_plan_t* plan = transliteration_auto_plan_new(nullptr);
        norvane::detail::set_char_table(plan, path != Path::no_table);
        norvane::detail::set_run_memo(plan, path != Path::no_memo);
        norvane::detail::set_script_tables(plan, path != Path::no_script_tables);
        benchmark::DoNotOptimize((*t)("\xc3\xa9")); // builds the table
        std::free(transliterate_auto_ascii(plan, "\xc3\xa9", 2));
        // The per-script tables' key checks, once per script (their blocks
        // are still made on first use, in the timed pass).
        for (const std::string* n : first_of_each_script(texts)) {
            benchmark::DoNotOptimize((*t)(*n));
            std::free(transliterate_auto_ascii(plan, n->data(), n->size()));
        }
        norvane::detail::memo_forget_runs();
        state.ResumeTiming();
        for (const auto& n : texts) {
            std::optional<std::string> out;
            if (path == Path::all || path == Path::plain)
                out = (*t)(n);
            else if (norvane::detail::plain_ascii(n))
                out = n;
            else if (utf8_valid(n))
                out = norvane::adopt(transliterate_auto_ascii(plan, n.data(), n.size()));
            benchmark::DoNotOptimize(out);
        }
        state.PauseTiming();
        transliteration_auto_plan_destroy(plan);
        t.reset();
        state.ResumeTiming();
    }
    state.counters["names"] = static_cast<double>(texts.size());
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
            s.name == "hangul-latin" || s.name == "katakana-latin" || s.name == "katakana-latin-bgn" ||
            s.name == "thai-latin")
            benchmark::RegisterBenchmark(("BM_OursBasic/" + s.name + "/" + s.script).c_str(),
                                         [s](benchmark::State& st) { run_ours_basic(st, s); })
                ->Unit(benchmark::kMillisecond);
        if (s.name == "hangul-latin")
            benchmark::RegisterBenchmark(("BM_OursNoJamo/" + s.name + "/" + s.script).c_str(),
                                         [s](benchmark::State& st) { run_ours_no_jamo(st, s); })
                ->Unit(benchmark::kMillisecond);
        if (s.name == "latin-ascii" || s.name == "russian-latin-bgn" || s.name == "greek-latin" ||
            s.name == "arabic-latin" || s.name == "arabic-latin-bgn" || s.name == "persian-latin-bgn" ||
            s.name == "hebrew-latin" || s.name == "greek-latin-bgn" || s.name == "armenian-latin-bgn")
            benchmark::RegisterBenchmark(("BM_OursNoQuick/" + s.name + "/" + s.script).c_str(),
                                         [s](benchmark::State& st) { run_ours_no_quick(st, s); })
                ->Unit(benchmark::kMillisecond);
        if (s.script == "Deva" || s.script == "Beng" || s.script == "Gujr" || s.script == "Guru" ||
            s.script == "Knda" || s.script == "Mlym" || s.script == "Orya" || s.script == "Taml" ||
            s.script == "Telu" || s.name == "latin-ascii" || s.name == "russian-latin-bgn" || s.name == "greek-latin")
            benchmark::RegisterBenchmark(("BM_OursNoPairOutcomes/" + s.name + "/" + s.script).c_str(),
                                         [s](benchmark::State& st) { run_ours_no_pair_outcomes(st, s); })
                ->Unit(benchmark::kMillisecond);
        if (s.script == "Kana" || s.name == "latin-ascii" || s.name == "russian-latin-bgn" || s.name == "greek-latin")
            benchmark::RegisterBenchmark(("BM_OursNoStepSkips/" + s.name + "/" + s.script).c_str(),
                                         [s](benchmark::State& st) { run_ours_no_step_skips(st, s); })
                ->Unit(benchmark::kMillisecond);
        if (s.name == "han-latin" || s.name == "latin-ascii" || s.name == "russian-latin-bgn" ||
            s.name == "greek-latin")
            benchmark::RegisterBenchmark(("BM_OursNoSetContexts/" + s.name + "/" + s.script).c_str(),
                                         [s](benchmark::State& st) { run_ours_no_set_contexts(st, s); })
                ->Unit(benchmark::kMillisecond);
        if (s.name == "thai-latin" || s.name == "latin-ascii" || s.name == "russian-latin-bgn" ||
            s.name == "greek-latin")
            benchmark::RegisterBenchmark(("BM_OursNoPairGroups/" + s.name + "/" + s.script).c_str(),
                                         [s](benchmark::State& st) { run_ours_no_pair_groups(st, s); })
                ->Unit(benchmark::kMillisecond);
        if (s.script == "Deva" || s.script == "Beng" || s.script == "Gujr" || s.script == "Guru" ||
            s.script == "Knda" || s.script == "Mlym" || s.script == "Orya" || s.script == "Taml" ||
            s.script == "Telu" || s.name == "latin-ascii" || s.name == "russian-latin-bgn" || s.name == "greek-latin")
            benchmark::RegisterBenchmark(("BM_OursNoFusedSteps/" + s.name + "/" + s.script).c_str(),
                                         [s](benchmark::State& st) { run_ours_no_fused_steps(st, s); })
                ->Unit(benchmark::kMillisecond);
    }
    // The ASCII pipeline, and the same with its accelerators off one at a
    // time (the table, the run memory) and all at once (the plain path).
    const std::pair<const char*, Path> paths[] = {
        {"BM_AutoAscii/", Path::all}, {"BM_AutoAsciiNoTable/", Path::no_table},
        {"BM_AutoAsciiNoMemo/", Path::no_memo}, {"BM_AutoAsciiNoScriptTables/", Path::no_script_tables},
        {"BM_AutoAsciiPlain/", Path::plain}};
    for (const auto& [prefix, path] : paths)
        for (const char* group : {"non-latin", "latin", "addresses", "latin-addresses"}) {
            std::string g = group;
            Path p = path;
            benchmark::RegisterBenchmark((prefix + g).c_str(), [g, p](benchmark::State& st) { run_auto_ascii(st, g, p); })
                ->Unit(benchmark::kMillisecond);
        }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    transliteration_module_teardown();
    return 0;
}
#else
BENCHMARK_MAIN();
#endif
