/* The CRF, matrix and float headers are usable from C. */
#include <stdio.h>

#include "crf_context.h"

int main(void) {
    crf_context_t *ctx = crf_context_new(CRF_CONTEXT_ALL, 2, 2);
    uint32_t labels[2];
    double score;
    if (ctx == NULL) return 1;
    /* Favours label 1 at position 0 and label 0 at position 1, so the best path is 1, 0 with score
       1.0 + 0.5 = 1.5. */
    state_score(ctx, 0)[1] = 1.0;
    state_score(ctx, 1)[0] = 0.5;
    score = crf_context_viterbi(ctx, labels);
    if (!double_equals(score, 1.5) || labels[0] != 1 || labels[1] != 0) return 2;
    /* The exponentials come first, as the alpha, beta and marginal steps build on them. */
    if (!crf_context_exp_state(ctx) || !crf_context_exp_state_trans(ctx) || !crf_context_exp_trans(ctx)) return 3;
    crf_context_alpha_score(ctx);
    crf_context_beta_score(ctx);
    if (!(crf_context_marginal_point(ctx, 1, 0) > 0.5)) return 4;
    if (sign(-3.0) != -1.0 || fsign(0.0f) != 0.0f) return 5;
    crf_context_destroy(ctx);
    puts("ok");
    return 0;
}
