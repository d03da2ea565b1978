// CRF inference must not allocate once the context is sized, and n-grams go
// straight into the list without allocating on their own. This executable
// replaces malloc and friends with counting wrappers around glibc's own
// allocator; sanitizer builds bring their own allocator, so there the test is
// skipped.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "crf_context.h"
#include "ngrams.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// GCC announces its sanitizers through these macros and Clang through __has_feature. With 0 the
// wrappers are compiled out and the tests skip themselves at run time.
#define COUNTING_ALLOCATOR 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define COUNTING_ALLOCATOR 0
#endif
#endif
#ifndef COUNTING_ALLOCATOR
#define COUNTING_ALLOCATOR 1
#endif

namespace {
// Off except inside count_allocations, so start-up and the test framework do not disturb the
// count. Atomic because the wrappers can run on any thread.
std::atomic<bool> counting{false};
std::atomic<long> allocations{0};
}  // namespace

#if COUNTING_ALLOCATOR
extern "C" {
// glibc's own entry points. Calling malloc from inside the wrapper would recurse without end.
void *__libc_malloc(size_t);
void *__libc_calloc(size_t, size_t);
void *__libc_realloc(void *, size_t);
void __libc_free(void *);

// A definition in the executable takes the place of the C library's for the whole process, so
// calls from the library under test are seen too. operator new ends up here as well, as the usual
// C++ runtime builds it on malloc.
void *malloc(size_t size) {
    if (counting.load(std::memory_order_relaxed)) allocations++;
    return __libc_malloc(size);
}
void *calloc(size_t n, size_t size) {
    if (counting.load(std::memory_order_relaxed)) allocations++;
    return __libc_calloc(n, size);
}
void *realloc(void *p, size_t size) {
    // Counted even when the block could grow in place, because a request is already too much.
    if (counting.load(std::memory_order_relaxed)) allocations++;
    return __libc_realloc(p, size);
}
// Has to be replaced with the others, so that blocks go back to the allocator they came from.
// Releases are not counted.
void free(void *p) { __libc_free(p); }
}
#endif

namespace {

// The conversion of a lambda to std::function may itself allocate, but it happens at the call,
// before counting is switched on.
long count_allocations(const std::function<void()> &f) {
    allocations = 0;
    counting = true;
    f();
    counting = false;
    return allocations.load();
}

// Shows that the wrappers are really in effect; otherwise the zero counts expected below would
// prove nothing.
TEST(CrfAllocations, CounterWorks) {
    if (!COUNTING_ALLOCATOR) GTEST_SKIP() << "sanitizer allocator in use";
    EXPECT_GT(count_allocations([] { free(malloc(16)); }), 0);
}

TEST(CrfAllocations, InferenceAllocatesNothingAfterSizing) {
    if (!COUNTING_ALLOCATOR) GTEST_SKIP() << "sanitizer allocator in use";
    const size_t L = 20, longest = 50;
    crf_context_t *ctx = crf_context_new(CRF_CONTEXT_ALL, L, longest);
    ASSERT_NE(ctx, nullptr);
    std::vector<uint32_t> labels(longest);
    double sink = 0;
    // Shorter sequences reuse the storage, so for them sizing is counted too;
    // growing again after a shrink reallocates by design and is left out.
    size_t previous = longest;
    // Starting from 50, the lengths 50, 17, 1 and 0 do not grow, so their sizing is counted. 33
    // comes after 0 and is sized outside the counted part.
    for (size_t T : {longest, size_t{17}, size_t{1}, size_t{0}, size_t{33}}) {
        const bool grows = T > previous;
        previous = T;
        if (grows) {
            ASSERT_TRUE(crf_context_set_num_items(ctx, T));
        }
        const long n = count_allocations([&] {
            if (!grows) {
                ASSERT_TRUE(crf_context_set_num_items(ctx, T));
            }
            crf_context_reset(ctx, CRF_CONTEXT_ALL);
            for (uint32_t t = 0; t < T; t++)
                for (uint32_t j = 0; j < L; j++) {
                    // The sine keeps scores between -1 and 1, so their exponentials stay moderate
                    // and the final sum finite.
                    state_score(ctx, t)[j] = std::sin(t * 31.0 + j);
                    state_trans_score(ctx, t, j)[(j + t) % L] = 0.5;
                }
            // The order matters: the forward and backward passes work on the exponentiated scores,
            // and the marginals combine both passes.
            crf_context_exp_state(ctx);
            crf_context_exp_state_trans(ctx);
            crf_context_exp_trans(ctx);
            crf_context_alpha_score(ctx);
            crf_context_beta_score(ctx);
            crf_context_marginals(ctx);
            sink += crf_context_lognorm(ctx);
            sink += crf_context_marginal_point(ctx, 1, 0);
            // Writes the best path into labels, which the next two calls read.
            sink += crf_context_viterbi(ctx, labels.data());
            sink += crf_context_score(ctx, labels.data());
            sink += crf_context_marginal_path(ctx, labels.data(), 0, T);
        });
        EXPECT_EQ(n, 0) << "T=" << T;
    }
    EXPECT_TRUE(std::isfinite(sink));
    crf_context_destroy(ctx);
}

TEST(NgramAllocations, NothingBeyondListGrowth) {
    if (!COUNTING_ALLOCATOR) GTEST_SKIP() << "sanitizer allocator in use";
    cstring_array *grams = cstring_array_new();
    ASSERT_NE(grams, nullptr);
    // Reserves room for the text and for the string positions in advance, so that growth of the
    // list does not enter the count. The 960 strings added below fit in the 4096 positions.
    cstring_array_resize(grams, 1 << 16);
    ASSERT_TRUE(uint32_array_resize(grams->indices, 1 << 12));
    std::string word = "Hauptstraße-Москва-東京都渋谷区";
    for (size_t n : {size_t{1}, size_t{3}, size_t{50}}) {
        const long count = count_allocations([&] {
            for (int k = 0; k < 20; k++) add_ngrams(grams, n, word.data(), word.size(), true, true);
        });
        EXPECT_EQ(count, 0) << "n=" << n;
    }
    // The word has 25 characters: n = 1 gives 25 runs and n = 3 gives 23, both twenty times over,
    // 960 in total. n = 50 adds none. The check rules out a zero count that came from doing no
    // work.
    EXPECT_GT(cstring_array_num_strings(grams), 500u);
    cstring_array_destroy(grams);
}

}  // namespace
