// Sixteen bytes at a time with SSE2 (part of every x86-64): swapping the
// 16-bit halves of each word, then the bytes of each half, reverses its bytes
// without SSSE3's byte shuffle.
#include <atomic>
#include <cstring>

#include "trie_read_words.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace norvane::trie_words {

namespace {

std::atomic<bool> fast_path{true};

}  // namespace

void set_fast_path(bool enabled) { fast_path.store(enabled, std::memory_order_relaxed); }
bool fast_path_enabled() { return fast_path.load(std::memory_order_relaxed); }

size_t pairs_from_be(uint32_t *w, size_t pairs) {
#if defined(__SSE2__)  // x86: little-endian
    if (!fast_path.load(std::memory_order_relaxed)) return pairs_from_be_plain(w, pairs);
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
#else
    return pairs_from_be_plain(w, pairs);
#endif
}

}  // namespace norvane::trie_words
