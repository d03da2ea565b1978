// Which characters no key of a rule-set step begins with, by code point: a
// step copies a run of such characters unchanged, so the scan starts after
// the text's first run of them, and a step whose text is one such run is
// skipped (the filters' protect and restore steps are so on nearly every
// name). Bits per BMP code point in words of 64, each word worked out on
// first use from the step's start (what the scan's first transition gives), so
// every bit is a pure function of the table. Four-byte characters are judged
// by their lead byte, which settles it when no key begins with a set or an
// empty element. Switched by copy_maps (translit_accelerators.h); the
// differential tests compare it with the general scan. Internal to the library.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "translit_accelerators.h"
#include "translit_keys.h"

namespace norvane::translit {

class CopyMap {
  public:
    CopyMap(trie_t *trie, trie_prefix_result_t start);
    CopyMap(const CopyMap &) = delete;
    CopyMap &operator=(const CopyMap &) = delete;

    // The length of the longest prefix of text[0, len) made of well-formed
    // characters (no NUL) that begin no key: the scan copies it unchanged.
    size_t plain_prefix(const char *text, size_t len) {
        const auto *s = reinterpret_cast<const unsigned char *>(text);
        size_t i = 0;
        while (i < len) {
            const unsigned char b = s[i];
            if (b < 0x80) {
                if (ascii_plain_) {
                    // Every ASCII character but NUL is plain: inside a run of ASCII,
                    // eight bytes at a time while they are ASCII and none is NUL (a
                    // NUL byte borrows into its high bit).
                    if (b == 0) return i;
                    if (i + 8 <= len && s[i + 1] < 0x80) {
                        uint64_t w;
                        memcpy(&w, s + i, 8);
                        if (((w | (w - 0x0101010101010101ull)) & 0x8080808080808080ull) == 0) {
                            i += 8;
                            continue;
                        }
                    }
                    i++;
                    continue;
                }
                if (b == 0 || ((ascii_[b >> 6] >> (b & 63)) & 1) == 0) return i;
                i++;
                continue;
            }
            if (b < 0xE0) {
                // Two-byte characters (most non-Latin names) by one byte each.
                if (b < 0xC2 || i + 1 >= len) return i;
                const unsigned c1 = s[i + 1] ^ 0x80u;
                if (c1 >= 0x40) return i;
                const unsigned cp = ((b & 0x1Fu) << 6) | c1;
                const uint8_t v = two_[cp].load(std::memory_order_relaxed);
                if (v != kPlain && (v == kBeginsKey || ((fill(static_cast<int32_t>(cp >> 6)) >> (cp & 63)) & 1) == 0))
                    return i;
                i += 2;
                continue;
            }
            if (b >= 0xF0) {
                // Well formed as utf8_well_formed takes it, and its lead byte begins no key.
                if (b > 0xF4 || ((long_plain_ >> (b - 0xF0)) & 1) == 0 || i + 3 >= len) return i;
                const unsigned c1 = s[i + 1] ^ 0x80u, c2 = s[i + 2] ^ 0x80u, c3 = s[i + 3] ^ 0x80u;
                if ((c1 | c2 | c3) >= 0x40) return i;
                const uint32_t cp = ((b & 0x07u) << 18) | (c1 << 12) | (c2 << 6) | c3;
                if (cp < 0x10000 || cp >= 0x110000) return i;
                i += 4;
                continue;
            }
            // Three-byte characters decoded as utf8_well_formed takes them
            // (surrogates have no bit); anything else ends the prefix.
            if (i + 2 >= len) return i;
            const unsigned c1 = s[i + 1] ^ 0x80u;
            const unsigned c2 = s[i + 2] ^ 0x80u;
            if ((c1 | c2) >= 0x40) return i;
            const int32_t cp = static_cast<int32_t>(((b & 0x0Fu) << 12) | (c1 << 6) | c2);
            if (cp < 0x800) return i;
            if (((word(cp >> 6) >> (cp & 63)) & 1) == 0) return i;
            i += 3;
        }
        return i;
    }

    // Whether code point cp (1 to U+FFFF, no surrogate) begins no key.
    bool plain_code_point(int32_t cp) {
        if (cp < 0x80) return ((ascii_[cp >> 6] >> (cp & 63)) & 1) != 0;
        return ((word(cp >> 6) >> (cp & 63)) & 1) != 0;
    }

  private:
    uint64_t word(int32_t w) {
        const uint64_t filled = filled_[w >> 6].load(std::memory_order_acquire);
        if ((filled >> (w & 63)) & 1) return bits_[w].load(std::memory_order_relaxed);
        return fill(w);
    }
    uint64_t fill(int32_t w);

    // Below U+0800 the words' bits again a byte per code point, written by fill.
    static constexpr uint8_t kPlain = 1, kBeginsKey = 2;

    trie_t *trie_;
    trie_prefix_result_t start_;
    uint64_t ascii_[2] = {};
    bool ascii_plain_ = false;  // every ASCII character but NUL begins no key
    uint8_t long_plain_ = 0;  // bit b - 0xF0: no key begins with a character of lead byte b
    std::atomic<uint64_t> filled_[1024 / 64] = {};
    std::atomic<uint64_t> bits_[1024] = {};
    std::atomic<uint8_t> two_[0x800] = {};  // 0 not known yet
};

CopyMap *make_copy_map(std::atomic<CopyMap *> &slot, trie_t *trie, trie_prefix_result_t start);

// The copy map of a step, made on first use and kept with its start table;
// nullptr while the switch is off or when it cannot be made.
inline CopyMap *copy_map_of(std::atomic<CopyMap *> &slot, trie_t *trie, trie_prefix_result_t start) {
    if (!copy_maps_on()) return nullptr;
    CopyMap *m = slot.load(std::memory_order_acquire);
    return m != nullptr ? m : make_copy_map(slot, trie, start);
}
void free_copy_map(std::atomic<CopyMap *> &slot);

}  // namespace norvane::translit
