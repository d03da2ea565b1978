/*
 * Keeps the outcome of walking two Thai characters from the word list's root in one packed 64-bit
 * atomic, so a repeated walk costs a single load. pair() reads the entry and, when it is zero, has
 * fill() walk the trie and store it. word_starts_of() publishes one table per slot, from whichever
 * thread installs its own first.
 */
#include "word_break_starts.h"

#include <new>

#include "translit_accelerators.h"
#include "translit_keys.h"

namespace norvane::translit {

namespace {

// An entry: bit 0 known, 1-4 the Pair flags, 5 too big to keep; the node above
// 32 bits, the tail position in bits 8-31.
constexpr uint64_t kKnown = 1, kFirstFound = 2, kFirstWord = 4, kSecondFound = 8, kSecondWord = 16, kUnkept = 32;
constexpr size_t kSpan = WordStarts::kEnd - WordStarts::kFirst;
constexpr uint32_t kTailLimit = 1u << 24;

bool ends_word(trie_t *trie, trie_prefix_result_t p) { return found(step(trie, p, kNul, 1)); }

}  // namespace

// The trailing () zeroes the entries, and zero is what pair() takes as not yet walked. A failed
// allocation leaves entries_ null, so check ok() before calling pair().
WordStarts::WordStarts(trie_t *trie, trie_prefix_result_t words)
    : trie_(trie), root_(words), entries_(new (std::nothrow) std::atomic<uint64_t>[kSpan * kSpan]()) {}

WordStarts::~WordStarts() { delete[] entries_; }

uint64_t WordStarts::fill(size_t at, const char *a_bytes, size_t a_len, const char *b_bytes, size_t b_len) {
    uint64_t v = kKnown;
    const trie_prefix_result_t p = step(trie_, root_, a_bytes, a_len);
    if (found(p)) {
        v |= kFirstFound | (ends_word(trie_, p) ? kFirstWord : 0);
        const trie_prefix_result_t q = step(trie_, p, b_bytes, b_len);
        if (found(q)) {
            v |= kSecondFound | (ends_word(trie_, q) ? kSecondWord : 0);
            if (q.tail_pos >= kTailLimit) {
                v |= kUnkept;
            } else {
                v |= (static_cast<uint64_t>(q.node_id) << 32) | (static_cast<uint64_t>(q.tail_pos) << 8);
            }
        }
    }
    // Relaxed order is enough: the whole answer sits in this one word.
    entries_[at].store(v, std::memory_order_relaxed);
    return v;
}

bool WordStarts::pair(char32_t a, char32_t b, const char *a_bytes, size_t a_len, const char *b_bytes,
                      size_t b_len, Pair &out) {
    // Both characters must pass covers(), or the index leaves the table; U+0E01 with U+0E02 gives
    // 1 * 128 + 2 = 130.
    const size_t at = (a - kFirst) * kSpan + (b - kFirst);
    uint64_t v = entries_[at].load(std::memory_order_relaxed);
    if (v == 0) v = fill(at, a_bytes, a_len, b_bytes, b_len);
    if ((v & kUnkept) != 0) return false;
    out.first_found = (v & kFirstFound) != 0;
    out.first_word = (v & kFirstWord) != 0;
    out.second_found = (v & kSecondFound) != 0;
    out.second_word = (v & kSecondWord) != 0;
    // Means something only when second_found is set. The mask strips the node bits that the
    // narrowing cast lets through.
    out.after = {static_cast<uint32_t>(v >> 32), static_cast<uint32_t>(v >> 8) & (kTailLimit - 1)};
    return true;
}

WordStarts *word_starts_of(std::atomic<WordStarts *> &slot, trie_t *trie, trie_prefix_result_t words) {
    if (!word_break_starts_on()) return nullptr;
    WordStarts *w = slot.load(std::memory_order_acquire);
    if (w != nullptr) return w;
    auto *fresh = new (std::nothrow) WordStarts(trie, words);
    if (fresh == nullptr) return nullptr;
    if (!fresh->ok()) {
        delete fresh;
        return nullptr;
    }
    if (slot.compare_exchange_strong(w, fresh, std::memory_order_acq_rel)) return fresh;
    delete fresh;  // another thread made them first: w is theirs
    return w;
}

// Emptying the slot first makes a second call harmless, but nobody may still be using the table.
void free_word_starts(std::atomic<WordStarts *> &slot) { delete slot.exchange(nullptr, std::memory_order_acq_rel); }

}  // namespace norvane::translit
