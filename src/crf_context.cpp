// CRF context, sizing and inference. The loops keep the stated evaluation
// order of every product and sum so that results are reproducible; the
// reorderings below (loop interchange, interleaved dot products) only change
// which independent accumulators are updated when, never the order in which
// one accumulator receives its terms.
#include "crf_context.h"

#if defined(__GNUC__) && !defined(__clang__)
// Let the row loops use SIMD lanes: every lane keeps its own accumulator, so
// no sum is reordered (reassociation stays off without -ffast-math).
#pragma GCC optimize("tree-vectorize")
#endif

#include <cfloat>
#include <cmath>
#include <cstring>

namespace {

// Starting maximum for Viterbi and its result when it cannot run. It is finite, so a score of
// minus infinity does not beat it under the strict comparison.
constexpr double kMinScore = -DBL_MAX;

// Looks at the tables themselves, not at the flag. crf_context_new builds all six or fails, so
// they are present together or absent together, and the forward, backward and marginal passes use
// them unchecked after this test.
bool has_marginals(const crf_context_t *self) {
    return self->exp_state != nullptr && self->exp_state_trans != nullptr &&
           self->exp_trans != nullptr && self->mexp_state != nullptr &&
           self->mexp_state_trans != nullptr && self->mexp_trans != nullptr;
}

// A row that sums to zero gets factor 1, which avoids a division by zero and adds log 1 = 0 to the
// norm. A sum of 4 gives 0.25.
double scale_for(double sum) { return double_equals(sum, 0.0) ? 1.0 : 1.0 / sum; }

// Does no range check; callers test t first or loop below num_items. The stride is the matrix's
// own column count, so the same helper serves tables of L and of L*L columns.
double *matrix_row(double_matrix_t *matrix, size_t t) {
    return matrix->values + t * matrix->n;
}

// Row t of an L*L table plus i * L: the scores of moving from label i at item t.
double *state_trans_matrix_get_row(const crf_context_t *self, double_matrix_t *matrix, size_t t,
                                   size_t i) {
    // With L = 3 a row has 9 columns, so t = 2 and i = 1 start at 2 * 9 + 1 * 3 = 21, and the move
    // to label 2 sits at 23.
    return matrix->values + t * matrix->n + i * self->num_labels;
}

// The null test comes first, so callers can chain further tests on self after it with &&. The
// index is unsigned, so an upper bound is enough.
bool item_ok(const crf_context_t *self, uint32_t t) { return self != nullptr && t < self->num_items; }
bool label_ok(const crf_context_t *self, uint32_t i) { return self != nullptr && i < self->num_labels; }

// Also runs on a half-built context, where the tables not reached yet are still NULL from calloc.
// A table added to the struct must be added here as well, or it leaks.
void destroy_tables(crf_context_t *self) {
    double_matrix_destroy(self->state);
    double_matrix_destroy(self->state_trans);
    double_matrix_destroy(self->trans);
    double_matrix_destroy(self->alpha_score);
    double_matrix_destroy(self->beta_score);
    double_array_destroy(self->scale_factor);
    double_array_destroy(self->row);
    double_array_destroy(self->row_trans);
    uint32_matrix_destroy(self->backward_edges);
    double_matrix_destroy(self->exp_state);
    double_matrix_destroy(self->exp_state_trans);
    double_matrix_destroy(self->exp_trans);
    double_matrix_destroy(self->mexp_state);
    double_matrix_destroy(self->mexp_state_trans);
    double_matrix_destroy(self->mexp_trans);
}

// Exponentiates a copy, so the log scores stay usable for crf_context_score and Viterbi. The null
// test covers contexts made without marginals. A score left at 0 becomes the neutral factor 1.
bool exp_copy(double_matrix_t *from, double_matrix_t *to) {
    if (from == nullptr || to == nullptr) return false;
    if (!double_matrix_copy(from, to)) return false;
    double_matrix_exp(to);
    return true;
}

}  // namespace

extern "C" {

crf_context_t *crf_context_new(int flag, size_t L, size_t T) {
    // Zeroed memory is required: the failure path below hands every table pointer to
    // destroy_tables, including those never assigned.
    auto *self = static_cast<crf_context_t *>(calloc(1, sizeof(crf_context_t)));
    if (self == nullptr) return nullptr;
    self->flag = flag;
    self->num_labels = L;
    self->log_norm = 0.0;

    size_t LL;
    // LL is the column count of the transition tables and is read only when this succeeds;
    // otherwise all allocations are skipped and the cleanup runs.
    bool ok = norvane_matrix_count(L, L, sizeof(double), &LL);
    if (ok) {
        // The chain stops at the first allocation that fails and leaves the later pointers NULL.
        // row_trans is made with capacity L but length 0, since the backward pass uses it as raw
        // storage.
        ok = (self->scale_factor = double_array_new_size_fixed(T)) != nullptr &&
             (self->row = double_array_new_size_fixed(L)) != nullptr &&
             (self->row_trans = double_array_new_size(L)) != nullptr &&
             (self->alpha_score = double_matrix_new_zeros(T, L)) != nullptr &&
             (self->beta_score = double_matrix_new_zeros(T, L)) != nullptr &&
             (self->state = double_matrix_new_zeros(T, L)) != nullptr &&
             (self->state_trans = double_matrix_new_zeros(T, LL)) != nullptr &&
             (self->trans = double_matrix_new_zeros(L, L)) != nullptr;
    }
    // The flag is a bit mask: 1 adds the back-pointers, 2 the exponentiated and expected tables,
    // and 255 both.
    if (ok && (flag & CRF_CONTEXT_VITERBI)) {
        ok = (self->backward_edges = uint32_matrix_new_zeros(T, L)) != nullptr;
    }
    if (ok && (flag & CRF_CONTEXT_MARGINALS)) {
        ok = (self->exp_state = double_matrix_new_zeros(T, L)) != nullptr &&
             (self->mexp_state = double_matrix_new_zeros(T, L)) != nullptr &&
             (self->exp_state_trans = double_matrix_new_zeros(T, LL)) != nullptr &&
             (self->mexp_state_trans = double_matrix_new_zeros(T, LL)) != nullptr &&
             (self->exp_trans = double_matrix_new_zeros(L, L)) != nullptr &&
             (self->mexp_trans = double_matrix_new_zeros(L, L)) != nullptr;
    }
    if (!ok) {
        destroy_tables(self);
        free(self);
        return nullptr;
    }
    // The fixed-size arrays come from malloc uninitialised, unlike the matrices made with
    // new_zeros, so they are cleared by hand.
    if (T > 0) std::memset(self->scale_factor->a, 0, T * sizeof(double));
    if (L > 0) std::memset(self->row->a, 0, L * sizeof(double));
    self->num_items = T;
    return self;
}

// Prepares the context for a sequence of T items. It clears the per-item scores, so it must run
// before the caller fills them; trans does not depend on T and keeps its values.
bool crf_context_set_num_items(crf_context_t *self, size_t T) {
    if (self == nullptr) return false;
    const size_t L = self->num_labels;
    const size_t LL = L * L;  // fits: the trans table of L x L exists

    if (!double_array_resize_fixed(self->scale_factor, T)) return false;
    if (!double_array_resize_fixed(self->row, L)) return false;
    if (!double_matrix_resize(self->alpha_score, T, L) ||
        !double_matrix_resize(self->beta_score, T, L) ||
        !double_matrix_resize(self->state, T, L) ||
        !double_matrix_resize(self->state_trans, T, LL))
        return false;
    // The storage may still carry scores of the previous sequence, which callers that add to the
    // rows would otherwise build upon.
    double_matrix_zero(self->alpha_score);
    double_matrix_zero(self->beta_score);
    double_matrix_zero(self->state);
    double_matrix_zero(self->state_trans);

    if ((self->flag & CRF_CONTEXT_VITERBI) && self->backward_edges != nullptr) {
        if (!uint32_matrix_resize(self->backward_edges, T, L)) return false;
        uint32_matrix_zero(self->backward_edges);
    }
    if ((self->flag & CRF_CONTEXT_MARGINALS) && has_marginals(self)) {
        // These four are resized but not cleared by this function. The exp tables are rewritten by
        // the exp conversions, while mexp_state_trans is added to, so crf_context_reset should
        // precede a new marginal pass.
        if (!double_matrix_resize(self->exp_state, T, L) ||
            !double_matrix_resize(self->mexp_state, T, L) ||
            !double_matrix_resize(self->exp_state_trans, T, LL) ||
            !double_matrix_resize(self->mexp_state_trans, T, LL))
            return false;
    }
    // Set last, so a failed resize leaves the former item count in place.
    self->num_items = T;
    return true;
}

// This flag is not the creation flag: bit 1 clears state scores, bit 2 both transition tables. The
// expected tables and log_norm are cleared whatever its value, so passing 0 clears just those.
void crf_context_reset(crf_context_t *self, int flag) {
    if (self == nullptr) return;
    if (flag & 1) double_matrix_zero(self->state);
    if (flag & 2) {
        double_matrix_zero(self->state_trans);
        double_matrix_zero(self->trans);
    }
    if ((self->flag & CRF_CONTEXT_MARGINALS) && has_marginals(self)) {
        double_matrix_zero(self->mexp_state);
        double_matrix_zero(self->mexp_state_trans);
        double_matrix_zero(self->mexp_trans);
        self->log_norm = 0.0;
    }
}

void crf_context_destroy(crf_context_t *self) {
    if (self == nullptr) return;
    destroy_tables(self);
    free(self);
}

// The exp conversions must follow the last change to the log scores and precede
// crf_context_alpha_score; later edits stay invisible to the forward pass until converted again.
bool crf_context_exp_state(crf_context_t *self) {
    return self != nullptr && exp_copy(self->state, self->exp_state);
}

bool crf_context_exp_state_trans(crf_context_t *self) {
    return self != nullptr && exp_copy(self->state_trans, self->exp_state_trans);
}

bool crf_context_exp_trans(crf_context_t *self) {
    return self != nullptr && exp_copy(self->trans, self->exp_trans);
}

double *state_score(crf_context_t *self, uint32_t t) {
    return item_ok(self, t) ? matrix_row(self->state, t) : nullptr;
}

// Points at L scores, one for each label at item t, given label i at item t - 1.
double *state_trans_score(crf_context_t *self, uint32_t t, uint32_t i) {
    return item_ok(self, t) && label_ok(self, i)
               ? state_trans_matrix_get_row(self, self->state_trans, t, i)
               : nullptr;
}

double *state_trans_score_all(crf_context_t *self, uint32_t t) {
    return item_ok(self, t) ? matrix_row(self->state_trans, t) : nullptr;
}

double *trans_score(crf_context_t *self, uint32_t i) {
    return label_ok(self, i) ? matrix_row(self->trans, i) : nullptr;
}

double *exp_state_score(crf_context_t *self, uint32_t t) {
    return item_ok(self, t) && self->exp_state ? matrix_row(self->exp_state, t) : nullptr;
}

double *exp_state_trans_score(crf_context_t *self, uint32_t t, uint32_t i) {
    return item_ok(self, t) && label_ok(self, i) && self->exp_state_trans
               ? state_trans_matrix_get_row(self, self->exp_state_trans, t, i)
               : nullptr;
}

double *exp_trans_score(crf_context_t *self, uint32_t i) {
    return label_ok(self, i) && self->exp_trans ? matrix_row(self->exp_trans, i) : nullptr;
}

double *state_mexp(crf_context_t *self, uint32_t t) {
    return item_ok(self, t) && self->mexp_state ? matrix_row(self->mexp_state, t) : nullptr;
}

double *state_trans_mexp(crf_context_t *self, uint32_t t, uint32_t i) {
    return item_ok(self, t) && label_ok(self, i) && self->mexp_state_trans
               ? state_trans_matrix_get_row(self, self->mexp_state_trans, t, i)
               : nullptr;
}

double *trans_mexp(crf_context_t *self, uint32_t i) {
    return label_ok(self, i) && self->mexp_trans ? matrix_row(self->mexp_trans, i) : nullptr;
}

// What the row holds depends on the last pass: scaled forward values after
// crf_context_alpha_score, best path scores after crf_context_viterbi.
double *alpha_score(crf_context_t *self, uint32_t t) {
    return item_ok(self, t) ? matrix_row(self->alpha_score, t) : nullptr;
}

double *beta_score(crf_context_t *self, uint32_t t) {
    return item_ok(self, t) ? matrix_row(self->beta_score, t) : nullptr;
}

uint32_t *backward_edge_at(crf_context_t *self, uint32_t t) {
    return item_ok(self, t) && self->backward_edges
               ? self->backward_edges->values + static_cast<size_t>(t) * self->backward_edges->n
               : nullptr;
}

// Forward pass over the exponentiated tables. It fills alpha_score, scale_factor and log_norm, and
// must run before the backward pass and the marginals, which reuse its scale factors.
void crf_context_alpha_score(crf_context_t *self) {
    if (self == nullptr || !has_marginals(self)) return;
    const size_t T = self->num_items;
    const size_t L = self->num_labels;
    double *scale = self->scale_factor->a;
    if (T == 0) {
        self->log_norm = 0.0;
        return;
    }
    const double *exp_trans = self->exp_trans->values;

    double *cur = matrix_row(self->alpha_score, 0);
    double_array_raw_copy(cur, matrix_row(self->exp_state, 0), L);
    // Each row is scaled to sum to 1, which keeps long sequences from underflowing or overflowing.
    // A row of 1 and 3 gets scale 0.25 and becomes 0.25 and 0.75.
    scale[0] = scale_for(double_array_sum(cur, L));
    double_array_mul(cur, scale[0], L);

    for (size_t t = 1; t < T; t++) {
        const double *prev = matrix_row(self->alpha_score, t - 1);
        cur = matrix_row(self->alpha_score, t);
        // Row t describes moves from item t - 1 into item t, so row 0 of the transition table is
        // not used.
        const double *est = matrix_row(self->exp_state_trans, t);
        double_array_zero(cur, L);
        for (size_t i = 0; i < L; i++) {
            const double a = prev[i];
            const double *tr = exp_trans + i * L;
            const double *st = est + i * L;
            for (size_t j = 0; j < L; j++) cur[j] += a * tr[j] * st[j];
        }
        // The state factor depends only on the target label, so it is applied once after the sum
        // over previous labels.
        double_array_mul_array(cur, matrix_row(self->exp_state, t), L);
        scale[t] = scale_for(double_array_sum(cur, L));
        double_array_mul(cur, scale[t], L);
    }
    // The product of the scales is one over the normaliser, hence the minus sign. Row sums of 4
    // and 2 give scales 0.25 and 0.5, and log_norm = log 8.
    self->log_norm = -double_array_sum_log(scale, T);
}

void crf_context_beta_score(crf_context_t *self) {
    if (self == nullptr || !has_marginals(self)) return;
    const size_t T = self->num_items;
    const size_t L = self->num_labels;
    if (T == 0) return;
    const double *scale = self->scale_factor->a;
    const double *exp_trans = self->exp_trans->values;
    double *row = self->row->a;
    double *row_trans = self->row_trans->a;

    // The last row starts at its scale rather than at 1, so beta at item t carries the scales of t
    // through T - 1. The marginal formulas count on this.
    double_array_set(matrix_row(self->beta_score, T - 1), scale[T - 1], L);

    // Testing before decrementing lets an unsigned index run from T - 2 down to 0 without
    // wrapping; with T = 1 the body is skipped.
    for (size_t t = T - 1; t-- > 0;) {
        double *cur = matrix_row(self->beta_score, t);
        // Next item's beta times its state factors is the same for every current label, so it is
        // computed once into the work row.
        double_array_raw_copy(row, matrix_row(self->beta_score, t + 1), L);
        double_array_mul_array(row, matrix_row(self->exp_state, t + 1), L);
        const double *est = matrix_row(self->exp_state_trans, t + 1);
        size_t i = 0;
        // Four labels at a time: four independent dot products, each summed
        // in index order from 0.0 exactly like double_array_dot over
        // row_trans = row * exp_trans[i], so the results are bit-identical.
        for (; i + 4 <= L; i += 4) {
            const double *tr0 = exp_trans + i * L, *tr1 = tr0 + L, *tr2 = tr1 + L, *tr3 = tr2 + L;
            const double *es0 = est + i * L, *es1 = es0 + L, *es2 = es1 + L, *es3 = es2 + L;
            double d0 = 0.0, d1 = 0.0, d2 = 0.0, d3 = 0.0;
            for (size_t j = 0; j < L; j++) {
                const double r = row[j];
                d0 += (r * tr0[j]) * es0[j];
                d1 += (r * tr1[j]) * es1[j];
                d2 += (r * tr2[j]) * es2[j];
                d3 += (r * tr3[j]) * es3[j];
            }
            cur[i] = d0;
            cur[i + 1] = d1;
            cur[i + 2] = d2;
            cur[i + 3] = d3;
        }
        // Takes the labels left over from the blocks of four: with L = 6 the block covers 0 to 3
        // and this loop 4 and 5.
        for (; i < L; i++) {
            const double *tr = exp_trans + i * L;
            for (size_t j = 0; j < L; j++) row_trans[j] = row[j] * tr[j];
            cur[i] = double_array_dot(row_trans, est + i * L, L);
        }
        double_array_mul(cur, scale[t], L);
    }
}

// Returns the value stored by the last forward pass and computes nothing itself.
double crf_context_lognorm(crf_context_t *self) { return self != nullptr ? self->log_norm : 0.0; }

void crf_context_marginals(crf_context_t *self) {
    if (self == nullptr || !has_marginals(self)) return;
    const size_t T = self->num_items;
    const size_t L = self->num_labels;
    const double *scale = self->scale_factor->a;
    const double *exp_trans = self->exp_trans->values;
    double *row = self->row->a;

    for (size_t t = 0; t < T; t++) {
        double *m = matrix_row(self->mexp_state, t);
        double_array_raw_copy(m, matrix_row(self->alpha_score, t), L);
        double_array_mul_array(m, matrix_row(self->beta_score, t), L);
        // Alpha holds scales 0 to t and beta t to T - 1, so their product counts scale[t] twice;
        // one division leaves a probability.
        double_array_div(m, scale[t], L);
    }

    for (size_t t = 0; t + 1 < T; t++) {
        const double *alpha = matrix_row(self->alpha_score, t);
        // Here alpha stops at t and beta starts at t + 1, so each scale occurs once and no
        // division is needed. The result goes in row t + 1, matching the layout of the scores.
        double_array_raw_copy(row, matrix_row(self->beta_score, t + 1), L);
        double_array_mul_array(row, matrix_row(self->exp_state, t + 1), L);
        const double *est = matrix_row(self->exp_state_trans, t + 1);
        double *mst = matrix_row(self->mexp_state_trans, t + 1);
        for (size_t i = 0; i < L; i++) {
            const double a = alpha[i];
            const double *tr = exp_trans + i * L;
            const double *st = est + i * L;
            double *out = mst + i * L;
            for (size_t j = 0; j < L; j++) out[j] += a * tr[j] * st[j] * row[j];
        }
    }
}

// Computes one cell of mexp_state directly, so it needs the forward and backward passes but not
// crf_context_marginals.
double crf_context_marginal_point(crf_context_t *self, uint32_t l, uint32_t t) {
    if (!item_ok(self, t) || !label_ok(self, l)) return 0.0;
    return matrix_row(self->alpha_score, t)[l] * matrix_row(self->beta_score, t)[l] /
           self->scale_factor->a[t];
}

double crf_context_marginal_path(crf_context_t *self, const uint32_t *path, size_t begin,
                                 size_t end) {
    // The range is half open, from begin up to but not including end. All labels in it are checked
    // before any serves as an index.
    if (self == nullptr || path == nullptr || !has_marginals(self)) return 0.0;
    const size_t L = self->num_labels;
    if (begin >= end || end > self->num_items) return 0.0;
    for (size_t t = begin; t < end; t++)
        if (path[t] >= L) return 0.0;
    const double *scale = self->scale_factor->a;
    // Dividing by scale[begin] and multiplying by scale[begin] to scale[end - 2] in the loop makes
    // every scale count once. For a single item the loop is skipped and the result equals
    // crf_context_marginal_point.
    double prob = matrix_row(self->alpha_score, begin)[path[begin]] *
                  matrix_row(self->beta_score, end - 1)[path[end - 1]] / scale[begin];
    for (size_t t = begin; t + 1 < end; t++) {
        const uint32_t a = path[t], b = path[t + 1];
        prob *= ((state_trans_matrix_get_row(self, self->exp_state_trans, t + 1, a)[b] *
                  self->exp_trans->values[a * L + b]) *
                 matrix_row(self->exp_state, t + 1)[b]) *
                scale[t];
    }
    return prob;
}

// Sums raw log scores, so it needs no exp conversion or forward pass. Subtracting
// crf_context_lognorm gives the log probability of the path.
double crf_context_score(crf_context_t *self, const uint32_t *labels) {
    if (self == nullptr) return -INFINITY;
    const size_t T = self->num_items;
    const size_t L = self->num_labels;
    if (T == 0) return 0.0;
    if (labels == nullptr) return -INFINITY;
    for (size_t t = 0; t < T; t++)
        if (labels[t] >= L) return -INFINITY;
    double ret = matrix_row(self->state, 0)[labels[0]];
    for (size_t t = 1; t < T; t++) {
        const uint32_t a = labels[t - 1], b = labels[t];
        ret += (state_trans_matrix_get_row(self, self->state_trans, t, a)[b] +
                matrix_row(self->state, t)[b]) +
               self->trans->values[a * L + b];
    }
    return ret;
}

// Works on the log scores and overwrites alpha_score, so the forward pass must be run again before
// beta or marginals are used.
double crf_context_viterbi(crf_context_t *self, uint32_t *labels) {
    if (self == nullptr || self->backward_edges == nullptr) return kMinScore;
    const size_t T = self->num_items;
    const size_t L = self->num_labels;
    if (T == 0 || L == 0 || labels == nullptr) return kMinScore;
    const double *trans = self->trans->values;
    uint32_t *edges = self->backward_edges->values;

    double_array_raw_copy(matrix_row(self->alpha_score, 0), matrix_row(self->state, 0), L);

    for (size_t t = 1; t < T; t++) {
        const double *prev = matrix_row(self->alpha_score, t - 1);
        double *best = matrix_row(self->alpha_score, t);
        uint32_t *back = edges + t * L;
        const double *st_all = matrix_row(self->state_trans, t);
        // Previous label outermost so rows are read contiguously; each label j
        // still sees the candidates i in increasing order, and only a strictly
        // greater score replaces its maximum, so ties keep the lowest i.
        double_array_set(best, kMinScore, L);
        for (size_t i = 0; i < L; i++) {
            const double a = prev[i];
            const double *st = st_all + i * L;
            const double *tr = trans + i * L;
            const auto arg = static_cast<uint32_t>(i);
            for (size_t j = 0; j < L; j++) {
                const double s = (st[j] + a) + tr[j];
                if (s > best[j]) {
                    best[j] = s;
                    back[j] = arg;
                }
            }
        }
        const double *state = matrix_row(self->state, t);
        // The state score is the same for all previous labels and cannot change which one wins, so
        // it is added after the maximum is found.
        for (size_t j = 0; j < L; j++) best[j] += state[j];
    }

    const double *last = matrix_row(self->alpha_score, T - 1);
    double best = kMinScore;
    uint32_t label = 0;
    for (size_t i = 0; i < L; i++) {
        if (last[i] > best) {
            best = last[i];
            label = static_cast<uint32_t>(i);
        }
    }
    labels[T - 1] = label;
    for (size_t t = T - 1; t-- > 0;) {
        const uint32_t next = labels[t + 1];
        // Row t + 1 stores the best label at item t for each label at t + 1. With T = 3, labels[2]
        // selects in row 2 to give labels[1], which selects in row 1 to give labels[0].
        const uint32_t edge = edges[(t + 1) * L + next];
        // Back-pointers are always < L unless a caller wrote the row.
        labels[t] = edge < L ? edge : 0;
    }
    return best;
}

}  // extern "C"

