// Where the --auto --ascii time of a non-Latin name goes, per script of the
// CLDR names: the whole call, the script's transliterator alone over the
// name, latin-ascii's pass over that result, the run split and the C++
// layer's UTF-8 check, and the whole call without the run memory and without
// the per-script tables and without any shortcut. bench/translit_parts_report.py turns the medians into the
// per-script table (what is left of the whole is the per-run and per-call
// set-up and the copies between the stages).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "norvane.hpp"
#include "norvane_ascii_shortcut.hpp"
#include "transliterate.h"
#include "transliterate_auto.h"
#include "transliterate_auto_ascii_table.hpp"
#include "transliterate_auto_ascii_units.hpp"
#include "transliterate_auto_memo.hpp"
#include "transliterate_auto_script_table.hpp"
#include "transliterate_auto_shortcut.hpp"

namespace {

const std::string kTable = std::string(NORVANE_BINARY_DIR) + "/data/transliteration/transliteration.dat";
const std::string kNames = std::string(NORVANE_BINARY_DIR) + "/data/place_names/place_names.tsv";

// Non-Latin names by the corpus' script code.
std::map<std::string, std::vector<std::string>> &groups() {
    static std::map<std::string, std::vector<std::string>> g = [] {
        std::map<std::string, std::vector<std::string>> out;
        std::ifstream in(kNames);
        for (std::string line; std::getline(in, line);) {
            size_t a = line.find('\t'), b = line.find('\t', a + 1);
            if (a == std::string::npos || b == std::string::npos) continue;
            std::string code = line.substr(0, a);
            if (code != "Latn") out[code].push_back(line.substr(b + 1));
        }
        return out;
    }();
    return g;
}

// The C++ layer's check (norvane::auto_transliterator).
// The Latin names, for the --pass mode's Latn.
std::vector<std::string> latin_names() {
    std::vector<std::string> out;
    std::ifstream in(kNames);
    for (std::string line; std::getline(in, line);) {
        size_t a = line.find('\t'), b = line.find('\t', a + 1);
        if (a != std::string::npos && b != std::string::npos && line.compare(0, a, "Latn") == 0)
            out.push_back(line.substr(b + 1));
    }
    return out;
}

bool utf8_valid(const std::string &text) {
    if (norvane::detail::quick_utf8(text)) return true;
    size_t pos = 0;
    while (pos < text.size()) {
        string_script_t s = get_string_script(const_cast<char *>(text.data() + pos), text.size() - pos);
        if (s.len == 0) return false;
        pos += s.len;
    }
    return true;
}

struct plan_deleter {
    void operator()(transliteration_auto_plan_t *p) const { transliteration_auto_plan_destroy(p); }
};
using plan_ptr = std::unique_ptr<transliteration_auto_plan_t, plan_deleter>;

enum class Part { whole, no_memo, no_tables, plain, translit, fold, split };

// A new plan per pass, its key checks made untimed (as the AutoAscii rows).
plan_ptr fresh_plan(Part part, const std::vector<std::string> &texts) {
    plan_ptr plan(transliteration_auto_plan_new(nullptr));
    transliteration_auto_plan_set_shortcut(plan.get(), part != Part::plain);
    norvane::detail::set_run_memo(plan.get(), part != Part::no_memo);
    norvane::detail::set_script_tables(plan.get(), part != Part::no_tables);
    std::free(transliterate_auto_ascii(plan.get(), "\xc3\xa9", 2));
    // The key checks of each script's table, once (its blocks are made in the pass).
    std::vector<bool> seen(NUM_SCRIPTS, false);
    for (const std::string &t : texts) {
        const auto s = static_cast<size_t>(norvane::detail::first_script(t));
        if (s >= seen.size() || seen[s]) continue;
        seen[s] = true;
        std::free(transliterate_auto_ascii(plan.get(), t.data(), t.size()));
    }
    norvane::detail::memo_forget_runs();
    return plan;
}

void run_part(benchmark::State &state, const std::string &code, Part part) {
    const std::vector<std::string> &texts = groups()[code];
    plan_ptr probe(transliteration_auto_plan_new(nullptr));
    // What the script's transliterator made of each name: latin-ascii's input.
    std::vector<std::string> names(texts.size()), latin(texts.size());
    for (size_t i = 0; i < texts.size(); i++) {
        const char *n = transliteration_auto_plan_transliterator(probe.get(), norvane::detail::first_script(texts[i]));
        names[i] = n != nullptr ? n : "";
        if (names[i].empty()) {
            latin[i] = texts[i];
        } else {
            std::optional<std::string> r = norvane::transliterate(names[i], texts[i]);
            latin[i] = r ? *r : texts[i];
        }
    }
    std::unique_ptr<norvane::detail::char_table> table = norvane::detail::char_table::build("latin-ascii");
    std::unique_ptr<norvane::detail::chain_check> chain = norvane::detail::chain_check::build({"latin-ascii"});
    for (auto _ : state) {
        state.PauseTiming();
        plan_ptr plan = fresh_plan(part, texts);
        const uint64_t owner = norvane::detail::new_fold_owner();
        norvane::detail::mark_units units; // made afresh with the plan, as the pipeline's are
        state.ResumeTiming();
        switch (part) {
        case Part::whole:
        case Part::no_memo:
        case Part::no_tables:
        case Part::plain:
            for (const std::string &t : texts) {
                if (norvane::detail::plain_ascii(t) || !utf8_valid(t)) continue;
                char *out = transliterate_auto_ascii(plan.get(), t.data(), t.size());
                benchmark::DoNotOptimize(out);
                std::free(out);
            }
            break;
        case Part::translit:
            for (size_t i = 0; i < texts.size(); i++) {
                if (names[i].empty()) continue;
                char *out = transliterate(names[i].data(), const_cast<char *>(texts[i].data()), texts[i].size());
                benchmark::DoNotOptimize(out);
                std::free(out);
            }
            break;
        case Part::fold:
            for (const std::string &l : latin) {
                if (norvane::detail::is_ascii(l)) continue;
                std::string out;
                benchmark::DoNotOptimize(
                    norvane::detail::auto_ascii_fold_into(l, owner, table.get(), out, &units, chain.get()));
                benchmark::DoNotOptimize(out);
            }
            break;
        case Part::split:
            // The C++ layer's check and the run walk.
            for (const std::string &t : texts) {
                benchmark::DoNotOptimize(utf8_valid(t));
                for (size_t pos = 0; pos < t.size();) {
                    string_script_t s = get_string_script(const_cast<char *>(t.data() + pos), t.size() - pos);
                    if (s.len == 0) break;
                    pos += s.len;
                }
            }
            break;
        }
    }
    state.counters["names"] = static_cast<double>(texts.size());
}

// One pass of the whole call over every non-Latin name; counted_pass is the
// one for callgrind (--toggle-collect='*counted_*pass*').
[[gnu::noinline]] size_t one_pass(const transliteration_auto_plan_t *plan, const std::vector<std::string> &texts) {
    size_t bytes = 0;
    for (const std::string &t : texts) {
        if (norvane::detail::plain_ascii(t) || !utf8_valid(t)) continue;
        char *out = transliterate_auto_ascii(plan, t.data(), t.size());
        bytes += out != nullptr ? std::strlen(out) : 0;
        std::free(out);
    }
    return bytes;
}

[[gnu::noinline]] size_t counted_pass(const transliteration_auto_plan_t *plan, const std::vector<std::string> &texts) {
    return one_pass(plan, texts);
}

// The same through the C++ layer (norvane::auto_transliterator, as the
// command and the AutoAscii rows call it); counted_layer_pass for callgrind.
[[gnu::noinline]] size_t layer_pass(const norvane::auto_transliterator &t, const std::vector<std::string> &texts) {
    size_t bytes = 0;
    for (const std::string &text : texts) {
        std::optional<std::string> out = t(text);
        bytes += out ? out->size() : 0;
    }
    return bytes;
}

[[gnu::noinline]] size_t counted_layer_pass(const norvane::auto_transliterator &t,
                                            const std::vector<std::string> &texts) {
    return layer_pass(t, texts);
}

// A new C++ layer object with its key checks made, as fresh_plan.
std::unique_ptr<norvane::auto_transliterator> fresh_layer(const std::vector<std::string> &texts) {
    auto t = std::make_unique<norvane::auto_transliterator>(std::nullopt, true, true);
    (*t)("\xc3\xa9");
    std::vector<bool> seen(NUM_SCRIPTS, false);
    for (const std::string &text : texts) {
        const auto s = static_cast<size_t>(norvane::detail::first_script(text));
        if (s >= seen.size() || seen[s]) continue;
        seen[s] = true;
        (*t)(text);
    }
    norvane::detail::memo_forget_runs();
    return t;
}

int count_pass(const std::string &part, const std::string &only) {
    const std::pair<const char *, Part> modes[] = {
        {"whole", Part::whole}, {"no_memo", Part::no_memo}, {"no_tables", Part::no_tables}, {"plain", Part::plain}};
    // "each": every script's names in a pass of their own, in the order of
    // their codes.
    std::vector<std::pair<std::string, std::vector<std::string>>> passes;
    if (only == "Latn") {
        passes.emplace_back(only, latin_names());
    } else if (only == "each") {
        for (const auto &[code, list] : groups()) passes.emplace_back(code, list);
    } else {
        passes.emplace_back(only.empty() ? "all" : only, std::vector<std::string>());
        for (const auto &[code, list] : groups())
            if (only.empty() || code == only) passes.back().second.insert(passes.back().second.end(), list.begin(), list.end());
    }
    if (part == "layer") {
        for (const auto &[code, texts] : passes) {
            layer_pass(*fresh_layer(texts), texts);
            std::unique_ptr<norvane::auto_transliterator> t = fresh_layer(texts);
            std::printf("%s %zu names %zu bytes out\n", code.c_str(), texts.size(), counted_layer_pass(*t, texts));
        }
        return 0;
    }
    for (const auto &[label, p] : modes) {
        if (part != label) continue;
        for (const auto &[code, texts] : passes) {
            // The engine's own first-use work (its start tables, normalisation
            // tables) is done by a pass before, as in the benchmark's repetitions.
            one_pass(fresh_plan(p, texts).get(), texts);
            plan_ptr plan = fresh_plan(p, texts);
            std::printf("%s %zu names %zu bytes out\n", code.c_str(), texts.size(), counted_pass(plan.get(), texts));
        }
        return 0;
    }
    std::fprintf(stderr, "no part %s\n", part.c_str());
    return 2;
}

} // namespace

int main(int argc, char **argv) {
    if (!transliteration_module_setup(const_cast<char *>(kTable.c_str()))) {
        std::fprintf(stderr, "no transliteration table at %s\n", kTable.c_str());
        return 1;
    }
    // --pass=PART [SCRIPT|each]: one pass over the non-Latin names (of one
    // script, Latn for the Latin ones, or of each in turn), no timing; PART is
    // whole, no_memo, no_tables, plain or layer (the C++ layer's call).
    if (argc > 1 && std::string(argv[1]).rfind("--pass=", 0) == 0) {
        const int rc = count_pass(std::string(argv[1]).substr(7), argc > 2 ? argv[2] : "");
        transliteration_module_teardown();
        return rc;
    }
    const std::pair<const char *, Part> parts[] = {{"whole", Part::whole},       {"no_memo", Part::no_memo},
                                                   {"no_tables", Part::no_tables},
                                                   {"plain", Part::plain},       {"translit", Part::translit},
                                                   {"fold", Part::fold},         {"split", Part::split}};
    for (const auto &[code, texts] : groups())
        for (const auto &[label, part] : parts) {
            std::string c = code;
            Part p = part;
            benchmark::RegisterBenchmark(("BM_AutoAsciiParts/" + c + "/" + label).c_str(),
                                         [c, p](benchmark::State &st) { run_part(st, c, p); })
                ->Unit(benchmark::kMicrosecond)
                ->Iterations(5); // each pass makes a new plan, untimed but not free
        }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    transliteration_module_teardown();
    return 0;
}
