// The script tables are shared constant data and every CRF context or count
// map is independent: threads using them at once see what one thread sees.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "crf_context.h"
#include "ngrams.h"
#include "norvane_features.h"
#include "unicode_scripts.h"

namespace {

// Each call resumes where the last run ended, so the byte lengths add up to text.size() unless a
// zero length ends the walk early.
std::vector<size_t> run_lengths(const std::string &text) {
    std::vector<size_t> out;
    size_t pos = 0;
    while (pos < text.size()) {
        string_script_t r = get_string_script(const_cast<char *>(text.data()) + pos, text.size() - pos);
        // A zero length would leave pos unchanged and the loop would never end.
        if (r.len == 0) break;
        out.push_back(r.len);
        pos += r.len;
    }
    return out;
}

// The steps build on one another: exponentials first, then the alpha and beta passes, then the
// marginals. The sum returned changes if either the Viterbi score or the log norm does.
double crf_work(size_t seed) {
    crf_context_t *ctx = crf_context_new(CRF_CONTEXT_ALL, 5, 8);
    if (ctx == nullptr) return -1;
    // The seed shifts the pattern, so each thread has its own scores: t = 1, j = 2, seed = 3 gives
    // 16 % 11 = 5, stored as 1.25.
    for (uint32_t t = 0; t < 8; t++)
        for (uint32_t j = 0; j < 5; j++) state_score(ctx, t)[j] = static_cast<double>((t * 7 + j * 3 + seed) % 11) / 4;
    crf_context_exp_state(ctx);
    crf_context_exp_state_trans(ctx);
    crf_context_exp_trans(ctx);
    crf_context_alpha_score(ctx);
    crf_context_beta_score(ctx);
    crf_context_marginals(ctx);
    uint32_t labels[8];
    const double v = crf_context_viterbi(ctx, labels) + crf_context_lognorm(ctx);
    crf_context_destroy(ctx);
    return v;
}

TEST(Threads, ScriptsCrfFeaturesNgrams) {
    std::string text;
    for (int k = 0; k < 200; k++) text += "Rue 12, Москва 東京 Tokyo αθηνα שלום ";
    const std::vector<size_t> want = run_lengths(text);
    std::vector<double> crf_want;
    for (size_t s = 0; s < 4; s++) crf_want.push_back(crf_work(s));

    // Ints, because std::vector<bool> packs its flags together and threads writing neighbouring
    // ones would race.
    std::vector<int> ok(4, 0);
    std::vector<std::thread> threads;
    for (size_t id = 0; id < 4; id++) {
        threads.emplace_back([&, id] {
            bool good = true;
            for (int round = 0; round < 20; round++) {
                good = good && run_lengths(text) == want;
                good = good && crf_work(id) == crf_want[id];
                kh_str_double_t *counts = feature_counts_new();
                cstring_array *grams = cstring_array_new();
                std::string word = "hauptstraße";
                add_ngrams(grams, 3, word.data(), word.size(), true, true);
                for (uint32_t i = 0; i < cstring_array_num_strings(grams); i++)
                    feature_counts_add(counts, cstring_array_get_string(grams, i), 1.0);
                // Eleven characters hold 11 - 3 + 1 = 9 windows of three; the 12 bytes would give
                // 10.
                good = good && feature_counts_size(counts) == 9;
                feature_counts_destroy(counts);
                cstring_array_destroy(grams);
            }
            ok[id] = good;
        });
    }
    for (auto &t : threads) t.join();
    for (size_t id = 0; id < 4; id++) EXPECT_TRUE(ok[id]) << id;
}

}  // namespace
