/*
 * Linear-chain CRF inference over caller-filled score tables: the context
 * with its tables and sizing, exp conversion, forward-backward with scaling,
 * marginals, path scores and Viterbi decoding.
 *
 * Ownership: crf_context_new returns a context that owns every table and
 * array in it; crf_context_destroy frees them all and accepts NULL. Row
 * accessors return pointers into the context, valid until the next
 * crf_context_set_num_items or crf_context_destroy.
 * Sentinels: crf_context_new returns NULL on failure; sizing and exp
 * conversions return false. Out-of-range items, labels or path ranges and
 * missing tables never read outside the tables: accessors return NULL,
 * probabilities are 0, crf_context_score is -INFINITY, crf_context_viterbi
 * returns -DBL_MAX without writing labels, and the void operations do nothing.
 * With T = 0 every operation is a safe no-op (log_norm 0, score 0).
 * Threads: a context is used by one thread at a time; contexts are
 * independent. Nothing allocates after sizing.
 */
#ifndef NORVANE_CRF_CONTEXT_H
#define NORVANE_CRF_CONTEXT_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include "collections.h"
#include "float_utils.h"
#include "matrix.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The library hides everything but what its public headers declare. */
#pragma GCC visibility push(default)

#define CRF_CONTEXT_BASE 1
#define CRF_CONTEXT_VITERBI 1
#define CRF_CONTEXT_MARGINALS 2
#define CRF_CONTEXT_ALL 255

typedef struct crf_context {
    int flag;
    size_t num_labels;
    size_t num_items;
    double log_norm;
    double_matrix_t *state;            /* T x L, log scores */
    double_matrix_t *state_trans;      /* T x L*L, column i*L + j */
    double_matrix_t *trans;            /* L x L */
    double_matrix_t *alpha_score;      /* T x L, scaled forward (Viterbi maxima) */
    double_matrix_t *beta_score;       /* T x L, scaled backward */
    double_array *scale_factor;        /* T */
    double_array *row;                 /* L, work row */
    double_array *row_trans;           /* capacity L, work row */
    uint32_matrix_t *backward_edges;   /* T x L, with CRF_CONTEXT_VITERBI */
    double_matrix_t *exp_state;        /* the rest with CRF_CONTEXT_MARGINALS */
    double_matrix_t *exp_state_trans;
    double_matrix_t *exp_trans;
    double_matrix_t *mexp_state;
    double_matrix_t *mexp_state_trans;
    double_matrix_t *mexp_trans;
} crf_context_t;

crf_context_t *crf_context_new(int flag, size_t L, size_t T);
bool crf_context_set_num_items(crf_context_t *self, size_t T);
void crf_context_reset(crf_context_t *self, int flag);
void crf_context_destroy(crf_context_t *self);

bool crf_context_exp_state(crf_context_t *self);
bool crf_context_exp_state_trans(crf_context_t *self);
bool crf_context_exp_trans(crf_context_t *self);

/* Row accessors: NULL when t or i is out of range or the table is absent. */
double *state_score(crf_context_t *self, uint32_t t);
double *state_trans_score(crf_context_t *self, uint32_t t, uint32_t i);
double *state_trans_score_all(crf_context_t *self, uint32_t t);
double *trans_score(crf_context_t *self, uint32_t i);
double *exp_state_score(crf_context_t *self, uint32_t t);
double *exp_state_trans_score(crf_context_t *self, uint32_t t, uint32_t i);
double *exp_trans_score(crf_context_t *self, uint32_t i);
double *state_mexp(crf_context_t *self, uint32_t t);
double *state_trans_mexp(crf_context_t *self, uint32_t t, uint32_t i);
double *trans_mexp(crf_context_t *self, uint32_t i);
double *alpha_score(crf_context_t *self, uint32_t t);
double *beta_score(crf_context_t *self, uint32_t t);
uint32_t *backward_edge_at(crf_context_t *self, uint32_t t);

void crf_context_alpha_score(crf_context_t *self);
void crf_context_beta_score(crf_context_t *self);
double crf_context_lognorm(crf_context_t *self);
void crf_context_marginals(crf_context_t *self);
double crf_context_marginal_point(crf_context_t *self, uint32_t l, uint32_t t);
double crf_context_marginal_path(crf_context_t *self, const uint32_t *path, size_t begin,
                                 size_t end);
double crf_context_score(crf_context_t *self, const uint32_t *labels);
double crf_context_viterbi(crf_context_t *self, uint32_t *labels);

#pragma GCC visibility pop

#ifdef __cplusplus
}
#endif

#endif
