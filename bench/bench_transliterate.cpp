// Throughput of transliterate over 1 MB of mixed text with a table of a few
// thousand literal rules plus context and set rules.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "transliterate.h"
#include "transliteration_builder.h"

namespace tl = norvane::transliteration;

namespace {

// Builds a table in memory from generated rules, makes a text that mixes Cyrillic runs with Latin
// words, and times transliterate() over the whole text in one call. The letters here feed both the
// rule patterns and the text, so the Cyrillic runs always meet matching rules. The table must be
// built before the call and is torn down after the loop; the text generator has a fixed seed, so
// runs work on the same input.
const std::vector<std::string> kCyrillic = {"а", "б", "в", "г", "д", "е", "ж", "з", "и", "й", "к",
                                            "л", "м", "н", "о", "п", "р", "с", "т", "у", "ф", "х",
                                            "ц", "ч", "ш", "щ", "ы", "э", "ю", "я"};

bool build_table() {
    transliteration_module_teardown();
    tl::TableBuilder b;
    if (!b.begin()) return false;
    std::vector<tl::Rule> rules;
    std::mt19937 rng(42);
    // Single letters, and a few thousand pairs and triples of Cyrillic letters.
    for (size_t i = 0; i < kCyrillic.size(); i++) {
        tl::Rule r;
        r.pattern = tl::literals(kCyrillic[i]);
        // The 30 letters outnumber a to z, so the index wraps: the letter at 26 gets 'a' again.
        r.replacement = std::string(1, static_cast<char>('a' + i % 26));
        rules.push_back(r);
    }
    for (size_t i = 0; i < kCyrillic.size(); i++) {
        for (size_t j = 0; j < kCyrillic.size(); j++) {
            tl::Rule r;
            r.pattern = tl::literals(kCyrillic[i] + kCyrillic[j]);
            r.replacement = std::string(1, static_cast<char>('a' + i % 26)) + static_cast<char>('a' + j % 26);
            rules.push_back(r);
            // A third of the 900 pairs also get a triple, 300 in all, so that a longer match
            // competes with its own prefix. With i = 1 and j = 2 the sum is 3, the third letter is
            // the one at index 3, and the replacement is "bch".
            if ((i + j) % 3 == 0) {
                tl::Rule t = r;
                t.pattern = tl::literals(kCyrillic[i] + kCyrillic[j] + kCyrillic[(i + j) % kCyrillic.size()]);
                t.replacement += "h";
                rules.push_back(t);
            }
        }
    }
    // Latin rules with contexts and sets.
    for (char c = 'a'; c <= 'z'; c++) {
        tl::Rule ctx;
        ctx.pattern = tl::literals(std::string(1, c));
        ctx.after = {tl::Element::set({"e", "i", "y"})};
        // Subtracting 32 turns an ASCII small letter into its capital, so 'a' before e, i or y
        // becomes 'A'.
        ctx.replacement = std::string(1, static_cast<char>(c - 32));
        rules.push_back(ctx);
        tl::Rule pre;
        pre.pattern = tl::literals(std::string(1, c) + "h");
        pre.before = {tl::Element::set({"a", "o", "u"})};
        pre.replacement = "H";
        rules.push_back(pre);
    }
    tl::Rule set;
    set.pattern = {tl::Element::set({"ä", "ö", "ü"}), tl::Element::lit("e", true)};
    set.replacement = "E";
    rules.push_back(set);
    return b.add_transliterator("bench", {tl::Step::ruleset("main", rules)});
}

std::string mixed_text(size_t bytes) {
    std::mt19937 rng(7);
    const std::vector<std::string> latin = {"main", "street", "road", "avenue", "chaussee", "münchen", "höhe", "12"};
    std::string out;
    // Pieces are added whole, so the text can end slightly past the requested size. A Cyrillic run
    // has 3 to 10 letters.
    while (out.size() < bytes) {
        if (rng() % 2 == 0) {
            size_t n = 3 + rng() % 8;
            for (size_t i = 0; i < n; i++) out += kCyrillic[rng() % kCyrillic.size()];
        } else {
            out += latin[rng() % latin.size()];
        }
        out += rng() % 5 == 0 ? ", " : " ";
    }
    return out;
}

void BM_TransliterateMixed(benchmark::State &state) {
    // The library may call this function several times while it settles the iteration count; each
    // call builds the table anew, outside the timing.
    if (!build_table()) {
        state.SkipWithError("could not build the table");
        return;
    }
    std::string text = mixed_text(1 << 20);
    for (auto _ : state) {
        char *out = transliterate(const_cast<char *>("bench"), text.data(), text.size());
        benchmark::DoNotOptimize(out);
        free(out);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
    transliteration_module_teardown();
}
BENCHMARK(BM_TransliterateMixed)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
