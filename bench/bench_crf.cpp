// CRF inference cost per T x L^2 cell for forward-backward, marginals and
// Viterbi. The "ns_per_cell" counter is the time of one call divided by
// T * L * L.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "crf_context.h"

namespace {

// Times the passes of a CRF context over random scores. Each benchmark builds its own context of T
// positions and L labels here, runs untimed whatever passes its measured call builds on, loops
// over that call, and destroys the context. The exponentials are taken from the scores, so they
// are computed last, after the score tables are filled. The seed depends on L and T alone, so
// benchmarks of the same shape work on the same numbers.
crf_context_t *filled_context(size_t L, size_t T) {
    crf_context_t *ctx = crf_context_new(CRF_CONTEXT_ALL, L, T);
    std::mt19937 rng(static_cast<unsigned>(L * 1000 + T));
    std::uniform_real_distribution<double> d(-1.0, 1.0);
    for (uint32_t t = 0; t < T; t++) {
        for (uint32_t j = 0; j < L; j++) state_score(ctx, t)[j] = d(rng);
        for (size_t k = 0; k < L * L; k++) state_trans_score_all(ctx, t)[k] = d(rng) * 0.1;
    }
    for (size_t k = 0; k < L * L; k++) ctx->trans->values[k] = d(rng);
    crf_context_exp_state(ctx);
    crf_context_exp_state_trans(ctx);
    crf_context_exp_trans(ctx);
    return ctx;
}

// Called after the loop, when the iteration count is final. The rate is cells per second and the
// inversion makes it time per cell: with L=10 and T=5 a call has 500 cells, so 1000 calls in 1 ms
// give 5e8 cells/s, or 2 ns each.
void per_cell(benchmark::State &state, size_t L, size_t T) {
    state.counters["ns_per_cell"] = benchmark::Counter(
        static_cast<double>(T * L * L) * static_cast<double>(state.iterations()),
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_forward_backward(benchmark::State &state) {
    const size_t L = state.range(0), T = state.range(1);
    crf_context_t *ctx = filled_context(L, T);
    for (auto _ : state) {
        crf_context_alpha_score(ctx);
        crf_context_beta_score(ctx);
        benchmark::DoNotOptimize(ctx->log_norm);
    }
    per_cell(state, L, T);
    crf_context_destroy(ctx);
}

void BM_alpha(benchmark::State &state) {
    const size_t L = state.range(0), T = state.range(1);
    crf_context_t *ctx = filled_context(L, T);
    for (auto _ : state) {
        crf_context_alpha_score(ctx);
        benchmark::DoNotOptimize(ctx->log_norm);
    }
    per_cell(state, L, T);
    crf_context_destroy(ctx);
}

void BM_beta(benchmark::State &state) {
    const size_t L = state.range(0), T = state.range(1);
    crf_context_t *ctx = filled_context(L, T);
    // One forward pass runs ahead of the loop, so the timing covers the backward pass alone.
    crf_context_alpha_score(ctx);
    for (auto _ : state) {
        crf_context_beta_score(ctx);
        benchmark::DoNotOptimize(ctx->beta_score->values[0]);
    }
    per_cell(state, L, T);
    crf_context_destroy(ctx);
}

void BM_marginals(benchmark::State &state) {
    const size_t L = state.range(0), T = state.range(1);
    crf_context_t *ctx = filled_context(L, T);
    // Marginals combine the forward and backward scores, so both passes must have run; they stay
    // outside the timing.
    crf_context_alpha_score(ctx);
    crf_context_beta_score(ctx);
    for (auto _ : state) {
        crf_context_marginals(ctx);
        benchmark::DoNotOptimize(ctx->mexp_state->values[0]);
    }
    per_cell(state, L, T);
    crf_context_destroy(ctx);
}

void BM_viterbi(benchmark::State &state) {
    const size_t L = state.range(0), T = state.range(1);
    crf_context_t *ctx = filled_context(L, T);
    // Receives the best path, one label for each of the T positions.
    std::vector<uint32_t> labels(T);
    for (auto _ : state) benchmark::DoNotOptimize(crf_context_viterbi(ctx, labels.data()));
    per_cell(state, L, T);
    crf_context_destroy(ctx);
}

// Nine shapes, from 10 x 5 (500 cells) to 100 x 100 (1,000,000 cells).
void shapes(benchmark::internal::Benchmark *b) {
    b->ArgNames({"L", "T"});
    for (int L : {10, 30, 100})
        for (int T : {5, 20, 100}) b->Args({L, T});
}

BENCHMARK(BM_forward_backward)->Apply(shapes);
BENCHMARK(BM_alpha)->Apply(shapes);
BENCHMARK(BM_beta)->Apply(shapes);
BENCHMARK(BM_marginals)->Apply(shapes);
BENCHMARK(BM_viterbi)->Apply(shapes);

}  // namespace

BENCHMARK_MAIN();
