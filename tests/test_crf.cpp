/*
 * Checks the float helpers, the matrices and the CRF context against hand-worked numbers, full
 * enumeration and a second computation of the same recurrences. In most inference tests a Model
 * holds plain log scores, load() copies them into a context and runs exponentials, forward,
 * backward and marginals in that order, and the test then reads the norm, marginals and best path.
 * model_score() and for_each_sequence() give an independent answer by visiting all L^T label
 * sequences. Results must match exactly where the arithmetic is exact or its order is fixed, and
 * within a tolerance elsewhere.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <functional>
#include <random>
#include <vector>

#include "crf_context.h"
#include "float_utils.h"
#include "matrix.h"

namespace {

// ---- float utilities and rows ----

TEST(FloatUtils, Comparisons) {
    EXPECT_TRUE(double_equals(0.1 + 0.2, 0.3));
    // At 1.0 a gap of 2^-52, one step of a double, still counts as equal and 2^-51 does not. The
    // 1e-300 case below shows that the tolerance is not a fixed absolute amount, which would
    // swallow tiny values.
    EXPECT_TRUE(double_equals(1.0, 1.0 + std::ldexp(1.0, -52)));
    EXPECT_FALSE(double_equals(1.0, 1.0 + std::ldexp(1.0, -51)));
    EXPECT_TRUE(double_equals(0.0, 0.0));
    EXPECT_FALSE(double_equals(1e-300, 0.0));
    // The allowed gap scales with the values: near 100 an epsilon of 0.01 permits about 1, so 101
    // passes and 102 fails.
    EXPECT_TRUE(double_equals_epsilon(100.0, 101.0, 0.01));
    EXPECT_FALSE(double_equals_epsilon(100.0, 102.0, 0.01));
    EXPECT_TRUE(float_equals(1.0f, 1.0000001f));
    // Two nextafter steps make a gap of 2^-22, while 1.0000001f above rounds to a single step of
    // 2^-23.
    EXPECT_FALSE(float_equals(1.0f, std::nextafter(std::nextafter(1.0f, 2.0f), 2.0f)));
    EXPECT_FALSE(double_equals(NAN, NAN));
}

TEST(FloatUtils, Signs) {
    EXPECT_EQ(sign(-2.5), -1.0);
    EXPECT_EQ(sign(0.0), 0.0);
    EXPECT_EQ(sign(-0.0), 0.0);
    EXPECT_EQ(sign(7.0), 1.0);
    // NaN is neither above nor below zero, so it gets 0 instead of spreading. The -0.0 case
    // compares equal to 0.0 whichever zero comes back, so it does not pin the sign of the zero.
    EXPECT_EQ(sign(NAN), 0.0);
    EXPECT_EQ(fsign(3.0f), 1.0f);
    EXPECT_EQ(fsign(-1e-30f), -1.0f);
    EXPECT_EQ(fsign(NAN), 0.0f);
}

TEST(FloatUtils, RowArithmetic) {
    double a[4] = {1, 2, 3, 4}, b[4] = {0.5, 0.25, 2, 1}, c[4];
    double_array_raw_copy(c, a, 4);
    EXPECT_EQ(double_array_sum(c, 4), 10.0);
    EXPECT_EQ(double_array_dot(a, b, 4), 0.5 + 0.5 + 6 + 4);
    EXPECT_NEAR(double_array_sum_log(a, 4), std::log(24.0), 1e-15);
    // c goes from {1, 2, 3, 4} to {0.5, 0.5, 6, 4} here, then to {1, 1, 12, 8} after doubling and
    // {0.25, 0.25, 3, 2} after the division. Each check looks at one element of these.
    double_array_mul_array(c, b, 4);
    EXPECT_EQ(c[2], 6.0);
    double_array_mul(c, 2.0, 4);
    EXPECT_EQ(c[0], 1.0);
    double_array_div(c, 4.0, 4);
    EXPECT_EQ(c[3], 2.0);
    double_array_set(c, 0.3, 4);
    double_array_exp(c, 4);
    EXPECT_EQ(c[1], std::exp(0.3));
    double_array_zero(c, 4);
    EXPECT_EQ(double_array_sum(c, 4), 0.0);
    // Index order from 0.0: (1e16 + 1) + 1 loses both ones, unlike a pairwise sum.
    double order[3] = {1e16, 1.0, 1.0};
    EXPECT_EQ(double_array_sum(order, 3), 1e16);
    // A true division: 1/3 multiplied back differs from dividing.
    double d[1] = {1.0};
    double_array_div(d, 49.0, 1);
    EXPECT_EQ(d[0], 1.0 / 49.0);
}

TEST(Matrix, ResizeReusesAndForgets) {
    double_matrix_t *m = double_matrix_new_zeros(2, 3);
    ASSERT_NE(m, nullptr);
    double_matrix_get_row(m, 1)[2] = 5.0;
    // Rows lie one after another, so row 1, column 2 of a 2x3 matrix is value 1*3+2 = 5. After the
    // resize to 3x2 the same slot is row 2, column 1: a resize does not move elements to keep
    // their coordinates.
    EXPECT_EQ(m->values[5], 5.0);
    double *before = m->values;
    ASSERT_TRUE(double_matrix_resize(m, 3, 2));  // same count: no reallocation
    EXPECT_EQ(m->values, before);
    EXPECT_EQ(m->m, 3u);
    EXPECT_EQ(m->n, 2u);
    EXPECT_EQ(m->values[5], 5.0);  // bytes stay in place
    ASSERT_TRUE(double_matrix_resize(m, 10, 10));
    EXPECT_EQ(m->m * m->n, 100u);
    EXPECT_FALSE(double_matrix_resize(nullptr, 1, 1));
    EXPECT_FALSE(double_matrix_resize(m, SIZE_MAX, 2));  // overflow refused
    // A refused resize must leave the old dimensions, or later row lookups would run past the
    // buffer.
    EXPECT_EQ(m->m, 10u);
    double_matrix_t *other = double_matrix_new(10, 9);
    // The source comes first and the destination second, and the shapes must match: 10x10 does not
    // copy into 10x9.
    EXPECT_FALSE(double_matrix_copy(m, other));
    double_matrix_destroy(other);
    other = double_matrix_new(10, 10);
    // The resize to 10x10 promises no contents for the added cells, so they are cleared before
    // use. That is why values[0] is exp(0) = 1 after the copy.
    double_matrix_zero(m);
    m->values[42] = 0.3;
    ASSERT_TRUE(double_matrix_copy(m, other));
    double_matrix_exp(other);
    EXPECT_EQ(other->values[42], std::exp(0.3));
    EXPECT_EQ(other->values[0], 1.0);
    double_matrix_destroy(other);
    double_matrix_destroy(m);
    double_matrix_destroy(nullptr);
    // The element count alone, nearly twice SIZE_MAX, does not fit in size_t, so creation must
    // return null rather than allocate a wrapped, smaller size.
    EXPECT_EQ(double_matrix_new(SIZE_MAX / 4, 8), nullptr);

    // Zero rows is a valid shape that yields a real object, which can grow later.
    uint32_matrix_t *u = uint32_matrix_new_zeros(0, 4);
    ASSERT_NE(u, nullptr);
    ASSERT_TRUE(uint32_matrix_resize(u, 2, 4));
    uint32_matrix_zero(u);
    EXPECT_EQ(uint32_matrix_get_row(u, 1)[3], 0u);
    uint32_matrix_destroy(u);
}

// ---- context sizing ----

void expect_shape(const double_matrix_t *m, size_t rows, size_t cols) {
    // This ASSERT leaves only the helper, not the calling test. It keeps the two reads below from
    // going through a null pointer.
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->m, rows);
    EXPECT_EQ(m->n, cols);
}

TEST(CrfContext, Sizing) {
    // The arguments after the flags are the label count and the item count. Per-item tables have
    // one row per item: 3 columns for states and 3*3 = 9 for label pairs. The trans tables belong
    // to no item and stay 3x3 at every length.
    crf_context_t *ctx = crf_context_new(CRF_CONTEXT_ALL, 3, 1);
    ASSERT_NE(ctx, nullptr);
    EXPECT_EQ(ctx->log_norm, 0.0);
    ASSERT_TRUE(crf_context_set_num_items(ctx, 100));
    expect_shape(ctx->state, 100, 3);
    expect_shape(ctx->exp_state, 100, 3);
    expect_shape(ctx->state_trans, 100, 9);
    expect_shape(ctx->exp_state_trans, 100, 9);
    expect_shape(ctx->trans, 3, 3);
    expect_shape(ctx->exp_trans, 3, 3);
    EXPECT_EQ(ctx->backward_edges->m, 100u);
    EXPECT_EQ(ctx->scale_factor->n, 100u);
    EXPECT_EQ(ctx->num_items, 100u);

    double *state_before = ctx->state->values;
    ASSERT_TRUE(crf_context_set_num_items(ctx, 3));
    expect_shape(ctx->state, 3, 3);
    expect_shape(ctx->exp_state, 3, 3);
    expect_shape(ctx->state_trans, 3, 9);
    expect_shape(ctx->exp_state_trans, 3, 9);
    expect_shape(ctx->trans, 3, 3);
    expect_shape(ctx->exp_trans, 3, 3);
    EXPECT_EQ(ctx->state->values, state_before);  // shrinking reuses storage
    crf_context_destroy(ctx);
    crf_context_destroy(nullptr);
}

TEST(CrfContext, FlagsChooseTables) {
    crf_context_t *v = crf_context_new(CRF_CONTEXT_VITERBI, 4, 2);
    ASSERT_NE(v, nullptr);
    ASSERT_NE(v->backward_edges, nullptr);
    EXPECT_EQ(v->backward_edges->m, 2u);
    EXPECT_EQ(v->backward_edges->n, 4u);
    EXPECT_EQ(v->exp_state, nullptr);
    EXPECT_EQ(v->exp_state_trans, nullptr);
    EXPECT_EQ(v->exp_trans, nullptr);
    EXPECT_EQ(v->mexp_state, nullptr);
    EXPECT_EQ(v->mexp_state_trans, nullptr);
    EXPECT_EQ(v->mexp_trans, nullptr);
    // This context has only log-domain tables, so the exponentials report failure and their
    // accessors return null instead of creating the tables on demand.
    EXPECT_FALSE(crf_context_exp_state(v));
    EXPECT_FALSE(crf_context_exp_trans(v));
    EXPECT_EQ(exp_state_score(v, 0), nullptr);
    // Forward-backward needs the exp tables: a no-op here, never a crash.
    crf_context_alpha_score(v);
    crf_context_beta_score(v);
    crf_context_marginals(v);
    uint32_t path[2] = {0, 1};
    EXPECT_EQ(crf_context_marginal_path(v, path, 0, 2), 0.0);
    crf_context_destroy(v);

    crf_context_t *m = crf_context_new(CRF_CONTEXT_MARGINALS, 4, 2);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->backward_edges, nullptr);
    EXPECT_NE(m->mexp_trans, nullptr);
    uint32_t labels[2] = {7, 7};
    // Without back-pointers there is no path to report: the result is -DBL_MAX, and labels keeps
    // its 7s because nothing is written on this route.
    EXPECT_EQ(crf_context_viterbi(m, labels), -DBL_MAX);
    EXPECT_EQ(labels[0], 7u);
    crf_context_destroy(m);
}

TEST(CrfContext, SetNumItemsZeroesScoresKeepsTrans) {
    crf_context_t *ctx = crf_context_new(CRF_CONTEXT_ALL, 2, 2);
    ASSERT_NE(ctx, nullptr);
    for (auto *mat : {ctx->state, ctx->state_trans, ctx->alpha_score, ctx->beta_score, ctx->trans})
        for (size_t k = 0; k < mat->m * mat->n; k++) mat->values[k] = 1.5;
    // Item scores describe one sequence and must not leak into the next, so a new length clears
    // them. The transition scores are shared by all sequences and survive, which is why load() has
    // to reset them itself.
    ASSERT_TRUE(crf_context_set_num_items(ctx, 4));
    for (auto *mat : {ctx->state, ctx->state_trans, ctx->alpha_score, ctx->beta_score})
        for (size_t k = 0; k < mat->m * mat->n; k++) ASSERT_EQ(mat->values[k], 0.0);
    for (size_t k = 0; k < 4; k++) EXPECT_EQ(ctx->trans->values[k], 1.5);

    trans_score(ctx, 1)[0] = 0.3;
    ASSERT_TRUE(crf_context_exp_trans(ctx));
    EXPECT_EQ(exp_trans_score(ctx, 1)[0], 1.3498588075760032);
    crf_context_destroy(ctx);
}

TEST(CrfContext, ResetFlags) {
    crf_context_t *ctx = crf_context_new(CRF_CONTEXT_ALL, 2, 2);
    ASSERT_NE(ctx, nullptr);
    // Puts a nonzero value in every watched table, so that a zero seen later can only come from
    // the reset. It runs again before the second reset because the first one cleared several
    // tables.
    auto fill = [&] {
        for (auto *mat : {ctx->state, ctx->state_trans, ctx->trans, ctx->mexp_state,
                          ctx->mexp_state_trans, ctx->mexp_trans})
            for (size_t k = 0; k < mat->m * mat->n; k++) mat->values[k] = 2.0;
        ctx->log_norm = 9.0;
    };
    fill();
    // Flag 1 selects the state scores and leaves both kinds of transition score alone. The three
    // marginal tables and log_norm are cleared as well, though the flag selects only scores.
    crf_context_reset(ctx, 1);
    EXPECT_EQ(state_score(ctx, 1)[1], 0.0);
    EXPECT_EQ(state_trans_score(ctx, 1, 1)[1], 2.0);
    EXPECT_EQ(trans_score(ctx, 1)[1], 2.0);
    EXPECT_EQ(state_mexp(ctx, 1)[1], 0.0);
    EXPECT_EQ(state_trans_mexp(ctx, 1, 1)[1], 0.0);
    EXPECT_EQ(trans_mexp(ctx, 1)[1], 0.0);
    EXPECT_EQ(ctx->log_norm, 0.0);
    fill();
    // Flag 2 covers both transition tables, per-item and shared, and leaves the state scores.
    crf_context_reset(ctx, 2);
    EXPECT_EQ(state_score(ctx, 1)[1], 2.0);
    EXPECT_EQ(state_trans_score(ctx, 1, 1)[1], 0.0);
    EXPECT_EQ(trans_score(ctx, 0)[0], 0.0);
    crf_context_destroy(ctx);
}

TEST(CrfContext, AccessorsRejectOutOfRange) {
    crf_context_t *ctx = crf_context_new(CRF_CONTEXT_ALL, 3, 2);
    ASSERT_NE(ctx, nullptr);
    EXPECT_NE(state_score(ctx, 1), nullptr);
    EXPECT_EQ(state_score(ctx, 2), nullptr);
    EXPECT_EQ(state_trans_score(ctx, 1, 3), nullptr);
    EXPECT_EQ(state_trans_score_all(ctx, 2), nullptr);
    EXPECT_EQ(trans_score(ctx, 3), nullptr);
    EXPECT_EQ(alpha_score(ctx, 5), nullptr);
    EXPECT_EQ(beta_score(ctx, 2), nullptr);
    EXPECT_EQ(backward_edge_at(ctx, 2), nullptr);
    EXPECT_EQ(exp_state_trans_score(ctx, 0, 9), nullptr);
    // Item 1 starts after one block of 9 values and previous label 2 starts 2*3 = 6 into it, so
    // the row begins at offset 15.
    EXPECT_EQ(state_trans_score(ctx, 1, 2), ctx->state_trans->values + 9 + 6);
    EXPECT_EQ(state_score(nullptr, 0), nullptr);
    crf_context_destroy(ctx);
}

// ---- inference ----

struct Model {
    // L is the number of labels and T the number of items. state_trans is indexed t*L*L + i*L + j
    // and trans i*L + j, with i the previous label and j the current one. The block for t = 0 has
    // no previous label, so model_score() skips it.
    size_t L, T;
    std::vector<double> state, state_trans, trans;  // T*L, T*L*L, L*L
};

// The order matters: sizing comes before the writes, the exponentials need the final scores,
// backward reuses the scale factors that forward computes, and marginals need both passes. The
// reset also clears old edge marginals, which would otherwise be added to. A failed ASSERT here
// returns from load() only, so the calling test carries on.
void load(crf_context_t *ctx, const Model &m) {
    ASSERT_TRUE(crf_context_set_num_items(ctx, m.T));
    crf_context_reset(ctx, CRF_CONTEXT_ALL);
    for (size_t t = 0; t < m.T; t++) {
        for (size_t j = 0; j < m.L; j++) state_score(ctx, t)[j] = m.state[t * m.L + j];
        for (size_t k = 0; k < m.L * m.L; k++)
            state_trans_score_all(ctx, t)[k] = m.state_trans[t * m.L * m.L + k];
    }
    for (size_t k = 0; k < m.L * m.L; k++) ctx->trans->values[k] = m.trans[k];
    ASSERT_TRUE(crf_context_exp_state(ctx));
    ASSERT_TRUE(crf_context_exp_state_trans(ctx));
    ASSERT_TRUE(crf_context_exp_trans(ctx));
    crf_context_alpha_score(ctx);
    crf_context_beta_score(ctx);
    crf_context_marginals(ctx);
}

// The log score of one labelling, not normalised. For y = {1, 0, 2} in example(): 0.5 for item 0,
// then (0.5 + 0.4) + 0.6 brings it to 2.0, then (0.6 + 0.5) + 0.4 to 3.5. y must hold T labels,
// with T at least 1.
double model_score(const Model &m, const std::vector<uint32_t> &y) {
    double s = m.state[y[0]];
    for (size_t t = 1; t < m.T; t++)
        s += (m.state_trans[t * m.L * m.L + y[t - 1] * m.L + y[t]] + m.state[t * m.L + y[t]]) +
             m.trans[y[t - 1] * m.L + y[t]];
    return s;
}

// Counts like an odometer with item 0 turning fastest: for L = 2, T = 2 it visits {0,0}, {1,0},
// {0,1}, {1,1}, and it stops when the carry runs past the last item. L must be at least 1. f sees
// the same vector changed in place, so it must copy what it wants to keep.
void for_each_sequence(size_t L, size_t T, const std::function<void(const std::vector<uint32_t> &)> &f) {
    std::vector<uint32_t> y(T, 0);
    while (true) {
        f(y);
        size_t k = 0;
        while (k < T && ++y[k] == L) y[k++] = 0;
        if (k == T) return;
    }
}

Model example() {
    Model m{3, 3, {}, {}, {}};
    m.state = {0.4, 0.5, 0.1, 0.4, 0.1, 0.5, 0.4, 0.1, 0.5};
    // These fill the block for item 0, which has no previous label, so they do not affect the
    // expected results. The later block is used for both item 1 and item 2.
    const std::vector<double> item0 = {0.4, 0.2, 0.5, 0.4, 0.2, 0.5, 0.4, 0.2, 0.5};
    const std::vector<double> later = {0.3, 0.1, 0.6, 0.5, 0.1, 0.3, 0.4, 0.2, 0.4};
    m.state_trans = item0;
    m.state_trans.insert(m.state_trans.end(), later.begin(), later.end());
    m.state_trans.insert(m.state_trans.end(), later.begin(), later.end());
    m.trans = {0.3, 0.1, 0.4, 0.6, 0.2, 0.1, 0.5, 0.2, 0.1};
    return m;
}

TEST(CrfInference, WorkedExample) {
    const Model m = example();
    crf_context_t *ctx = crf_context_new(CRF_CONTEXT_ALL, 3, 1);
    ASSERT_NE(ctx, nullptr);
    load(ctx, m);

    EXPECT_DOUBLE_EQ(crf_context_lognorm(ctx), 5.6905932651798095);
    EXPECT_NEAR(std::exp(crf_context_lognorm(ctx)), 296.0692161047, 1e-9);
    // The first factor is 1 over the sum of exp(state) for item 0: 1 / (e^0.4 + e^0.5 + e^0.1) = 1
    // / 4.2457. The product of the three reciprocals is the norm 296.07, so the log norm is minus
    // the sum of the logs of the factors.
    EXPECT_DOUBLE_EQ(ctx->scale_factor->a[0], 0.23553148425869216);
    EXPECT_DOUBLE_EQ(ctx->scale_factor->a[1], 0.11946241021320303);
    EXPECT_DOUBLE_EQ(ctx->scale_factor->a[2], 0.12004014315401551);

    double z = 0;
    for_each_sequence(3, 3, [&](const std::vector<uint32_t> &y) { z += std::exp(model_score(m, y)); });
    size_t sequences = 0;
    for_each_sequence(3, 3, [&](const std::vector<uint32_t> &y) {
        // Subtracting the log norm from a score gives a log probability; the reference divides the
        // plain exponentials by their own sum z.
        const double p = std::exp(crf_context_score(ctx, y.data()) - crf_context_lognorm(ctx));
        EXPECT_NEAR(p, std::exp(model_score(m, y)) / z, 1e-9);
        sequences++;
    });
    EXPECT_EQ(sequences, 27u);
    const uint32_t zeros[3] = {0, 0, 0};
    EXPECT_NEAR(crf_context_score(ctx, zeros), 2.4, 1e-12);
    EXPECT_NEAR(std::exp(crf_context_score(ctx, zeros) - crf_context_lognorm(ctx)), 0.037231754539, 1e-12);

    // Rows are items and columns are labels, each row summing to 1. crf_context_marginal_point()
    // takes them the other way round, label first and then item.
    const double point[3][3] = {{0.355941541047, 0.393509652675, 0.250548806278},
                                {0.447590301227, 0.179317775655, 0.373091923118},
                                {0.407950848011, 0.178930878740, 0.413118273249}};
    for (uint32_t t = 0; t < 3; t++)
        for (uint32_t l = 0; l < 3; l++) {
            EXPECT_NEAR(crf_context_marginal_point(ctx, l, t), point[t][l], 1e-12);
            EXPECT_NEAR(state_mexp(ctx, t)[l], point[t][l], 1e-12);
        }

    // The range is half-open. All three items give exp(3.5) / 296.07 = 0.1119. Items 0 and 1 alone
    // equal the edge marginal from label 1 to label 0 at item 1, and a single item equals its
    // point marginal.
    const uint32_t path[3] = {1, 0, 2};
    EXPECT_DOUBLE_EQ(crf_context_marginal_path(ctx, path, 0, 3), 0.11185037199875182);
    EXPECT_DOUBLE_EQ(crf_context_marginal_path(ctx, path, 0, 2), 0.21337973656250891);
    EXPECT_DOUBLE_EQ(state_trans_mexp(ctx, 1, 1)[0], 0.21337973656250891);
    EXPECT_DOUBLE_EQ(crf_context_marginal_path(ctx, path, 1, 2), crf_context_marginal_point(ctx, 0, 1));

    uint32_t labels[3] = {9, 9, 9};
    EXPECT_DOUBLE_EQ(crf_context_viterbi(ctx, labels), 3.5);
    EXPECT_EQ(labels[0], 1u);
    EXPECT_EQ(labels[1], 0u);
    EXPECT_EQ(labels[2], 2u);
    crf_context_destroy(ctx);
}

TEST(CrfInference, MarginalsAddUp) {
    const Model m = example();
    crf_context_t *ctx = crf_context_new(CRF_CONTEXT_ALL, 3, 3);
    ASSERT_NE(ctx, nullptr);
    load(ctx, m);
    const double once = state_trans_mexp(ctx, 2, 2)[1];
    // Edge marginals are added to the table, not assigned, so a caller that recomputes them for
    // the same sequence has to reset first.
    crf_context_marginals(ctx);  // no reset: edge marginals double
    EXPECT_DOUBLE_EQ(state_trans_mexp(ctx, 2, 2)[1], 2 * once);
    EXPECT_EQ(state_trans_mexp(ctx, 0, 0)[0], 0.0);  // row 0 is never written
    crf_context_destroy(ctx);
}

TEST(CrfInference, ShortSequences) {
    crf_context_t *ctx = crf_context_new(CRF_CONTEXT_ALL, 4, 1);
    ASSERT_NE(ctx, nullptr);
    const double row[4] = {0.5, 2.0, 2.0, -1.0};
    // Viterbi works on the log scores alone, so no exponential or forward pass is needed before
    // it.
    for (int j = 0; j < 4; j++) state_score(ctx, 0)[j] = row[j];
    uint32_t label = 9;
    EXPECT_EQ(crf_context_viterbi(ctx, &label), 2.0);
    EXPECT_EQ(label, 1u);  // the lower of the two equal maxima

    // T = 0: every operation is safe; Viterbi reports no path.
    ASSERT_TRUE(crf_context_set_num_items(ctx, 0));
    ASSERT_TRUE(crf_context_exp_state(ctx));
    ASSERT_TRUE(crf_context_exp_state_trans(ctx));
    // A stale norm is planted to show that the forward pass overwrites it even with no items: an
    // empty product is 1 and its log is 0.
    ctx->log_norm = 3.0;
    crf_context_alpha_score(ctx);
    EXPECT_EQ(crf_context_lognorm(ctx), 0.0);
    crf_context_beta_score(ctx);
    crf_context_marginals(ctx);
    uint32_t untouched = 7;
    EXPECT_EQ(crf_context_viterbi(ctx, &untouched), -1.7976931348623157e308);
    EXPECT_EQ(untouched, 7u);
    // Null labels are accepted here because no label is read. With items present the same call
    // gives -INFINITY.
    EXPECT_EQ(crf_context_score(ctx, nullptr), 0.0);
    EXPECT_EQ(crf_context_marginal_point(ctx, 0, 0), 0.0);
    EXPECT_EQ(crf_context_marginal_path(ctx, &untouched, 0, 1), 0.0);
    crf_context_destroy(ctx);
}

TEST(CrfInference, OutOfRangeArgumentsAreRejected) {
    crf_context_t *ctx = crf_context_new(CRF_CONTEXT_ALL, 3, 3);
    ASSERT_NE(ctx, nullptr);
    load(ctx, example());
    EXPECT_EQ(crf_context_marginal_point(ctx, 3, 0), 0.0);
    EXPECT_EQ(crf_context_marginal_point(ctx, 0, 3), 0.0);
    // The largest values catch a range check that would compute an offset first and let it wrap
    // back into the table.
    EXPECT_EQ(crf_context_marginal_point(ctx, UINT32_MAX, UINT32_MAX), 0.0);
    const uint32_t good[3] = {1, 0, 2};
    const uint32_t bad[3] = {1, 3, 2};
    EXPECT_EQ(crf_context_marginal_path(ctx, good, 0, 4), 0.0);
    // Empty and reversed ranges both give 0, as does an end beyond the last item.
    EXPECT_EQ(crf_context_marginal_path(ctx, good, 2, 2), 0.0);
    EXPECT_EQ(crf_context_marginal_path(ctx, good, 2, 1), 0.0);
    EXPECT_EQ(crf_context_marginal_path(ctx, bad, 0, 3), 0.0);
    EXPECT_GT(crf_context_marginal_path(ctx, bad, 2, 3), 0.0);  // only item 2 is read
    EXPECT_EQ(crf_context_marginal_path(ctx, nullptr, 0, 1), 0.0);
    // An impossible labelling has probability 0, whose log is -INFINITY. Viterbi signals failure
    // differently, with -DBL_MAX.
    EXPECT_EQ(crf_context_score(ctx, bad), -INFINITY);
    EXPECT_EQ(crf_context_score(ctx, nullptr), -INFINITY);
    EXPECT_EQ(crf_context_viterbi(ctx, nullptr), -DBL_MAX);
    // With no finite candidate a back-pointer keeps its old value; one a
    // caller overwrote must still not lead outside the table.
    uint32_t *edges = backward_edge_at(ctx, 1);
    for (int j = 0; j < 3; j++) edges[j] = 1000;
    for (int k = 0; k < 9; k++) state_trans_score_all(ctx, 1)[k] = -INFINITY;
    uint32_t labels[3] = {9, 9, 9};
    crf_context_viterbi(ctx, labels);
    EXPECT_LT(labels[0], 3u);
    // The planted 1000 is still there, so the bound on labels[0] was tested with a stale pointer
    // and not with a freshly written one.
    EXPECT_EQ(backward_edge_at(ctx, 1)[0], 1000u);
    EXPECT_EQ(crf_context_score(nullptr, good), -INFINITY);
    EXPECT_EQ(crf_context_viterbi(nullptr, labels), -DBL_MAX);
    crf_context_destroy(ctx);
}

// Brute force over every label sequence of random small models.
Model random_model(std::mt19937 &rng, size_t L, size_t T, bool dyadic) {
    std::uniform_real_distribution<double> real(-2.0, 2.0);
    std::uniform_int_distribution<int> step(-4, 4);
    // Dyadic draws are multiples of 0.25 between -1 and 1. Their sums are exact in a double, so
    // equal scores are true ties and can be compared with ==.
    auto draw = [&] { return dyadic ? step(rng) * 0.25 : real(rng); };
    Model m{L, T, {}, {}, {}};
    m.state.resize(T * L);
    m.state_trans.resize(T * L * L);
    m.trans.resize(L * L);
    for (auto &v : m.state) v = draw();
    for (auto &v : m.state_trans) v = draw();
    for (auto &v : m.trans) v = draw();
    return m;
}

TEST(CrfInference, BruteForceRandomModels) {
    std::mt19937 rng(20240517);
    crf_context_t *ctx = crf_context_new(CRF_CONTEXT_ALL, 1, 1);
    for (int round = 0; round < 300; round++) {
        // With at most 4 labels and 5 items there are at most 4^5 = 1024 sequences, which keeps
        // each full enumeration cheap.
        const size_t L = 1 + rng() % 4, T = 1 + rng() % 5;
        const bool dyadic = round % 2 == 0;  // exact sums with many ties
        const Model m = random_model(rng, L, T, dyadic);
        // The label count is fixed when a context is made, while the item count can change.
        // Reusing the context otherwise also tests that load() leaves nothing behind from the
        // previous model.
        if (ctx == nullptr || ctx->num_labels != L) {
            crf_context_destroy(ctx);
            ctx = crf_context_new(CRF_CONTEXT_ALL, L, 1);
            ASSERT_NE(ctx, nullptr);
        }
        load(ctx, m);

        // Starting at -INFINITY makes the first sequence win, so argmax is filled before a tie is
        // compared against it.
        double z = 0, best = -INFINITY;
        std::vector<uint32_t> argmax;
        std::vector<double> point(T * L, 0.0), edge(T * L * L, 0.0);
        for_each_sequence(L, T, [&](const std::vector<uint32_t> &y) {
            const double s = model_score(m, y);
            const double w = std::exp(s);
            z += w;
            // These sums hold raw weights and become probabilities only when divided by z in the
            // checks below. Edges start at item 1, since item 0 has no predecessor.
            for (size_t t = 0; t < T; t++) point[t * L + y[t]] += w;
            for (size_t t = 1; t < T; t++) edge[t * L * L + y[t - 1] * L + y[t]] += w;
            // Viterbi's tie rule (lowest label at the end, then lowest
            // back-pointer) picks the optimum smallest when read from the end.
            bool better = s > best;
            // For equal scores {0, 1} and {1, 0}, reading from the end compares 1 with 0 first, so
            // {1, 0} wins.
            if (s == best)
                better = std::lexicographical_compare(y.rbegin(), y.rend(), argmax.rbegin(), argmax.rend());
            if (better) {
                best = s;
                argmax = y;
            }
        });
        SCOPED_TRACE(testing::Message() << "round " << round << " L=" << L << " T=" << T);
        EXPECT_NEAR(crf_context_lognorm(ctx), std::log(z), 1e-9);
        for (size_t t = 0; t < T; t++)
            for (size_t l = 0; l < L; l++) {
                EXPECT_NEAR(crf_context_marginal_point(ctx, l, t), point[t * L + l] / z, 1e-9);
                EXPECT_NEAR(state_mexp(ctx, t)[l], point[t * L + l] / z, 1e-9);
            }
        // Row 0 of an item's block is followed directly by the rows of the other previous labels,
        // so k can run over all L*L pairs from that one pointer.
        for (size_t t = 1; t < T; t++)
            for (size_t k = 0; k < L * L; k++)
                EXPECT_NEAR(state_trans_mexp(ctx, t, 0)[k], edge[t * L * L + k] / z, 1e-9);

        // A random sub-path of the brute-force optimum.
        const size_t begin = rng() % T, end = begin + 1 + rng() % (T - begin);
        double sub = 0;
        for_each_sequence(L, T, [&](const std::vector<uint32_t> &y) {
            if (std::equal(y.begin() + begin, y.begin() + end, argmax.begin() + begin))
                sub += std::exp(model_score(m, y));
        });
        EXPECT_NEAR(crf_context_marginal_path(ctx, argmax.data(), begin, end), sub / z, 1e-9);

        std::vector<uint32_t> labels(T, 99);
        const double v = crf_context_viterbi(ctx, labels.data());
        if (dyadic) {
            EXPECT_EQ(v, crf_context_score(ctx, labels.data()));
            EXPECT_EQ(labels, argmax);
            EXPECT_EQ(v, best);
        } else {
            // With real draws, rounding may decide between nearly equal paths, so the scores are
            // compared but not the labels themselves.
            EXPECT_NEAR(v, crf_context_score(ctx, labels.data()), 1e-12);
            EXPECT_NEAR(v, best, 1e-12);
            EXPECT_NEAR(model_score(m, labels), best, 1e-12);
        }
    }
    crf_context_destroy(ctx);
}

// Forward, backward and marginals follow the stated evaluation order to the
// last bit, whatever the loop arrangement inside.
TEST(CrfInference, StatedEvaluationOrderBitForBit) {
    std::mt19937 rng(11);
    for (size_t L : {1, 3, 4, 7, 9}) {
        const size_t T = 6;
        const Model m = random_model(rng, L, T, false);
        crf_context_t *ctx = crf_context_new(CRF_CONTEXT_ALL, L, T);
        ASSERT_NE(ctx, nullptr);
        load(ctx, m);
        auto es = [&](size_t t, size_t j) { return std::exp(m.state[t * L + j]); };
        auto est = [&](size_t t, size_t i, size_t j) { return std::exp(m.state_trans[t * L * L + i * L + j]); };
        auto et = [&](size_t i, size_t j) { return std::exp(m.trans[i * L + j]); };
        // A row that sums to zero gets the factor 1, which avoids an infinite scale.
        auto scale_of = [](double s) { return double_equals(s, 0.0) ? 1.0 : 1.0 / s; };

        // The vectors start at zero, and the forward loop relies on that because it adds into cur.
        std::vector<double> alpha(T * L), beta(T * L), scale(T), row(L), row_trans(L);
        for (size_t j = 0; j < L; j++) alpha[j] = es(0, j);
        scale[0] = scale_of(double_array_sum(alpha.data(), L));
        double_array_mul(alpha.data(), scale[0], L);
        for (size_t t = 1; t < T; t++) {
            double *cur = &alpha[t * L];
            // Previous labels are added in ascending order and each product is grouped as (alpha *
            // et) * est. The state factor comes only after the sum. Another grouping is equal in
            // algebra but can change the last bit and fail the exact comparison.
            for (size_t i = 0; i < L; i++)
                for (size_t j = 0; j < L; j++) cur[j] += alpha[(t - 1) * L + i] * et(i, j) * est(t, i, j);
            for (size_t j = 0; j < L; j++) cur[j] *= es(t, j);
            scale[t] = scale_of(double_array_sum(cur, L));
            double_array_mul(cur, scale[t], L);
        }
        // The backward pass starts from the last scale factor, not from 1, so beta at each item
        // carries the factors from that item to the end.
        for (size_t j = 0; j < L; j++) beta[(T - 1) * L + j] = scale[T - 1];
        // The index is unsigned, so it is tested before the decrement: the body first sees T-2 and
        // last sees 0.
        for (size_t t = T - 1; t-- > 0;) {
            for (size_t j = 0; j < L; j++) row[j] = beta[(t + 1) * L + j] * es(t + 1, j);
            for (size_t i = 0; i < L; i++) {
                std::vector<double> est_row(L);
                for (size_t j = 0; j < L; j++) {
                    row_trans[j] = row[j] * et(i, j);
                    est_row[j] = est(t + 1, i, j);
                }
                // Here the grouping is (row * et) first and est inside the dot product, which
                // differs from the forward pass and has to be kept as it is.
                beta[t * L + i] = double_array_dot(row_trans.data(), est_row.data(), L);
            }
            double_array_mul(&beta[t * L], scale[t], L);
        }
        for (size_t t = 0; t < T; t++)
            for (size_t j = 0; j < L; j++) {
                ASSERT_EQ(alpha_score(ctx, t)[j], alpha[t * L + j]) << L << " " << t << " " << j;
                ASSERT_EQ(beta_score(ctx, t)[j], beta[t * L + j]) << L << " " << t << " " << j;
                // alpha holds the factors up to item t and beta those from t on, so scale[t] is in
                // the product twice and is divided out once.
                ASSERT_EQ(state_mexp(ctx, t)[j], alpha[t * L + j] * beta[t * L + j] / scale[t]);
            }
        EXPECT_EQ(crf_context_lognorm(ctx), -double_array_sum_log(scale.data(), T));
        // For an edge, alpha stops at item t and beta starts at t+1, so no factor is counted twice
        // and no division is needed. The leading 0.0 mirrors the addition into a cleared table.
        for (size_t t = 0; t + 1 < T; t++) {
            for (size_t j = 0; j < L; j++) row[j] = beta[(t + 1) * L + j] * es(t + 1, j);
            for (size_t i = 0; i < L; i++)
                for (size_t j = 0; j < L; j++)
                    ASSERT_EQ(state_trans_mexp(ctx, t + 1, i)[j],
                              0.0 + alpha[t * L + i] * et(i, j) * est(t + 1, i, j) * row[j]);
        }
        crf_context_destroy(ctx);
    }
}

// Long sequences neither overflow nor underflow thanks to scaling.
TEST(CrfInference, LongSequenceStaysFinite) {
    std::mt19937 rng(7);
    const size_t L = 5, T = 2000;
    Model m = random_model(rng, L, T, false);
    for (auto &v : m.state) v *= 20;  // exp scores far outside double range over T items
    crf_context_t *ctx = crf_context_new(CRF_CONTEXT_ALL, L, T);
    ASSERT_NE(ctx, nullptr);
    load(ctx, m);
    EXPECT_TRUE(std::isfinite(crf_context_lognorm(ctx)));
    // exp() overflows a double just past 709, so a norm of this order cannot be relied on to fit
    // as a plain number; only its log is kept.
    EXPECT_GT(crf_context_lognorm(ctx), 700.0);
    for (uint32_t t = 0; t < T; t += 97) {
        double sum = 0;
        for (uint32_t l = 0; l < L; l++) sum += crf_context_marginal_point(ctx, l, t);
        // The label probabilities at one item must add up to 1, which would fail if scaling had
        // lost a row to zero or infinity.
        EXPECT_NEAR(sum, 1.0, 1e-9);
    }
    std::vector<uint32_t> labels(T);
    const double v = crf_context_viterbi(ctx, labels.data());
    // The tolerance grows with the score, because the rounding errors of 2000 added items do too.
    EXPECT_NEAR(v, crf_context_score(ctx, labels.data()), 1e-9 * std::fabs(v));
    crf_context_destroy(ctx);
}

}  // namespace
