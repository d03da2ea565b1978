// Thirty-two bytes at a time with AVX2's byte shuffle where the processor has
// it, checked once; else sixteen with SSE2 (part of every x86-64): swapping
// the 16-bit halves of each word, then the bytes of each half, reverses its
// bytes without SSSE3's byte shuffle.
#include <atomic>
#include <cstring>

#include "trie_read_words.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#include <immintrin.h>
#endif

namespace norvane::trie_words {

namespace {

std::atomic<bool> fast_path{true};

}  // namespace

void set_fast_path(bool enabled) { fast_path.store(enabled, std::memory_order_relaxed); }
bool fast_path_enabled() { return fast_path.load(std::memory_order_relaxed); }

#if defined(__SSE2__)
__attribute__((target("avx2,popcnt"))) size_t pairs_from_be_avx2(uint32_t *w, size_t pairs) {
    const __m256i reverse = _mm256_setr_epi8(3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12,
                                             3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12);
    size_t marked = 0;
    size_t i = 0;
    for (; i + 4 <= pairs; i += 4) {
        auto *p = reinterpret_cast<__m256i *>(w + 2 * i);
        __m256i x = _mm256_shuffle_epi8(_mm256_loadu_si256(p), reverse);
        _mm256_storeu_si256(p, x);
        // The sign bits of the odd lanes: each pair's second word.
        marked += static_cast<size_t>(
            __builtin_popcount(static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(x))) & 0xAAu));
    }
    return marked + pairs_from_be_plain(w + 2 * i, pairs - i);
}

bool avx2_available() {
    static const bool available = __builtin_cpu_supports("avx2");
    return available;
}
#endif

size_t pairs_from_be(uint32_t *w, size_t pairs) {
#if defined(__SSE2__)  // x86: little-endian
    if (!fast_path.load(std::memory_order_relaxed)) return pairs_from_be_plain(w, pairs);
    if (avx2_available()) return pairs_from_be_avx2(w, pairs);
    return pairs_from_be_sse2(w, pairs);
#else
    return pairs_from_be_plain(w, pairs);
#endif
}

#if defined(__SSE2__)
size_t pairs_from_be_sse2(uint32_t *w, size_t pairs) {
    const __m128i second = _mm_set_epi32(1, 0, 1, 0);  // lanes 1 and 3: each pair's second word
    __m128i acc = _mm_setzero_si128();
    size_t i = 0;
    for (; i + 2 <= pairs; i += 2) {
        auto *p = reinterpret_cast<__m128i *>(w + 2 * i);
        __m128i x = _mm_loadu_si128(p);
        x = _mm_shufflehi_epi16(_mm_shufflelo_epi16(x, 0xB1), 0xB1);
        x = _mm_or_si128(_mm_slli_epi16(x, 8), _mm_srli_epi16(x, 8));
        _mm_storeu_si128(p, x);
        acc = _mm_add_epi32(acc, _mm_and_si128(_mm_srli_epi32(x, 31), second));
    }
    uint32_t lanes[4];
    _mm_storeu_si128(reinterpret_cast<__m128i *>(lanes), acc);
    // Each lane counts at most pairs / 2 words.
    return static_cast<size_t>(lanes[1]) + lanes[3] + pairs_from_be_plain(w + 2 * i, pairs - i);
}
#endif

}  // namespace norvane::trie_words
