// The characters a rule-set step's keys end with: a key can only match where
// its last character is, so a text without any of them goes through the step
// unchanged (each attempt fails and copies its first character). Worth it
// for a step whose keys all end with a few characters (katakana-latin-bgn's
// second pass: a vowel and the long-vowel mark, or the mark alone) over text
// that mostly lacks them. Judged once per step from the trie under its start;
// a step whose keys hold sets, empty elements, repeats or set elements, or
// end with many characters, gets none, and a step where the check seldom
// passes it over stops checking. Switched by key_ends
// (translit_accelerators.h); the differential tests compare it with the scan.
// Internal to the library.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "translit_accelerators.h"
#include "translit_keys.h"

namespace norvane::translit {

class KeyEnds {
  public:
    // Code points below U+10000 only; at most this many.
    static constexpr size_t kMaxEnds = 32;

    void add(uint32_t cp) {
        bits_[cp >> 6] |= uint64_t{1} << (cp & 63);
        if (cp < 0x80) ascii_free_ = false;
    }

    // Whether text[0, len) is made of well-formed BMP characters (no NUL)
    // none of which ends a key.
    bool misses(const char *text, size_t len) const {
        const auto *p = reinterpret_cast<const unsigned char *>(text);
        const unsigned char *const end = p + len;
        while (p < end) {
            const unsigned b = *p;
            uint32_t cp = b;
            if (b < 0x80) {
                if (b == 0) return false;
                p++;
                if (ascii_free_) {
                    // Eight at a time while none has its high bit set or is NUL
                    // (a NUL borrows into its high bit).
                    while (end - p >= 8) {
                        uint64_t w;
                        memcpy(&w, p, 8);
                        if (((w | (w - 0x0101010101010101ull)) & 0x8080808080808080ull) != 0) break;
                        p += 8;
                    }
                    continue;
                }
            } else if (b >= 0xE0) {
                if (b >= 0xF0 || end - p < 3) return false;
                const unsigned c1 = p[1] ^ 0x80u, c2 = p[2] ^ 0x80u;
                if ((c1 | c2) >= 0x40) return false;
                cp = ((b & 0x0Fu) << 12) | (c1 << 6) | c2;
                if (cp < 0x800 || (cp >= 0xD800 && cp < 0xE000)) return false;
                p += 3;
            } else {
                if (b < 0xC2 || end - p < 2) return false;
                const unsigned c1 = p[1] ^ 0x80u;
                if (c1 >= 0x40) return false;
                cp = ((b & 0x1Fu) << 6) | c1;
                p += 2;
            }
            if (((bits_[cp >> 6] >> (cp & 63)) & 1) != 0) return false;
        }
        return true;
    }

    // Whether the check is still worth making here: after its first 1 024
    // checks it stays only if at least a quarter of them passed the step over.
    bool kept() const { return verdict_.load(std::memory_order_relaxed) != kOff; }
    void count(bool passed) {
        if (verdict_.load(std::memory_order_relaxed) != kTrial) return;
        // Racing counts may lose one now and then: only the verdict's timing moves.
        const uint32_t checks = checks_.load(std::memory_order_relaxed) + 1;
        checks_.store(checks, std::memory_order_relaxed);
        uint32_t passes = passes_.load(std::memory_order_relaxed);
        if (passed) passes_.store(++passes, std::memory_order_relaxed);
        if (checks >= kTrialChecks) verdict_.store(passes * 4 >= checks ? kKept : kOff, std::memory_order_relaxed);
    }

  private:
    static constexpr uint32_t kTrialChecks = 1024;
    static constexpr uint8_t kTrial = 0, kKept = 1, kOff = 2;
    std::atomic<uint8_t> verdict_{kTrial};
    std::atomic<uint32_t> checks_{0};
    std::atomic<uint32_t> passes_{0};
    uint64_t bits_[0x10000 / 64] = {};
    bool ascii_free_ = true;  // no key ends with an ASCII character
};

// The key ends of the step whose keys begin at `start`, judged on first use
// and kept in `slot`; nullptr while the switch is off or when the step has none.
KeyEnds *judge_key_ends(std::atomic<KeyEnds *> &slot, trie_t *trie, trie_prefix_result_t start);

// What a slot keeps for a step that has no key ends.
extern char no_key_ends_mark;
inline KeyEnds *no_key_ends() { return reinterpret_cast<KeyEnds *>(&no_key_ends_mark); }

inline KeyEnds *key_ends_of(std::atomic<KeyEnds *> &slot, trie_t *trie, trie_prefix_result_t start) {
    if (!key_ends_on()) return nullptr;
    KeyEnds *k = slot.load(std::memory_order_acquire);
    if (k == no_key_ends()) return nullptr;
    if (k == nullptr) return judge_key_ends(slot, trie, start);
    return k->kept() ? k : nullptr;
}

void free_key_ends(std::atomic<KeyEnds *> &slot);

}  // namespace norvane::translit
