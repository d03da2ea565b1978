// The copy maps' verdicts: a character begins no key of the step exactly when
// the scan's first transition from the step's start finds nothing for it.
#include "translit_copy_map.h"

#include <new>

#include "utf8_decode.h"

namespace norvane::translit {

namespace {

bool begins_no_key(trie_t *trie, trie_prefix_result_t start, int32_t cp) {
    char bytes[4];
    const size_t n = utf8_encode_valid(cp, bytes);
    return next_char(trie, bytes, n, start, false, false).type == NO_CHAR_RESULT;
}

}  // namespace

CopyMap::CopyMap(trie_t *trie, trie_prefix_result_t start) : trie_(trie), start_(start) {
    for (int32_t c = 1; c < 0x80; c++) {
        if (begins_no_key(trie, start, c)) ascii_[c >> 6] |= uint64_t{1} << (c & 63);
    }
    ascii_plain_ = ascii_[0] == ~uint64_t{1} && ascii_[1] == ~uint64_t{0};
    // Without keys that begin with a set or an empty element, a character
    // whose lead byte has no transition from the start begins no key.
    if (found(step_byte(trie, start, KEY_SET_OPEN)) || found(step_byte(trie, start, KEY_EMPTY_MARK))) return;
    for (unsigned b = 0xF0; b <= 0xF4; b++) {
        const char lead = static_cast<char>(b);
        if (!found(step(trie, start, &lead, 1))) long_plain_ |= static_cast<uint8_t>(1u << (b - 0xF0));
    }
}

uint64_t CopyMap::fill(int32_t w) {
    uint64_t bits = 0;
    for (int32_t k = 0; k < 64; k++) {
        const int32_t cp = w * 64 + k;
        // NUL and surrogates never reach a word: plain_prefix stops before them.
        if (cp == 0 || (cp >= 0xD800 && cp < 0xE000)) continue;
        if (begins_no_key(trie_, start_, cp)) bits |= uint64_t{1} << k;
    }
    bits_[w].store(bits, std::memory_order_relaxed);
    if (w < 0x800 / 64) {
        for (int32_t k = 0; k < 64; k++) {
            two_[w * 64 + k].store(((bits >> k) & 1) != 0 ? kPlain : kBeginsKey, std::memory_order_relaxed);
        }
    }
    filled_[w >> 6].fetch_or(uint64_t{1} << (w & 63), std::memory_order_release);
    return bits;
}

CopyMap *make_copy_map(std::atomic<CopyMap *> &slot, trie_t *trie, trie_prefix_result_t start) {
    CopyMap *m = nullptr;
    auto *fresh = new (std::nothrow) CopyMap(trie, start);
    if (fresh == nullptr) return nullptr;
    if (slot.compare_exchange_strong(m, fresh, std::memory_order_acq_rel)) return fresh;
    delete fresh;  // another thread made it first: m is that map
    return m;
}

void free_copy_map(std::atomic<CopyMap *> &slot) { delete slot.exchange(nullptr, std::memory_order_acq_rel); }

}  // namespace norvane::translit
