// Hangul syllables in the decomposing normalisation steps. A syllable's
// canonical decomposition is arithmetic (U+AC00 + (L*21+V)*28+T gives the
// initial, the medial and, unless T is 0, the final jamo), and all three are
// starters, so no reordering crosses a syllable: it is written directly, and
// the text on either side of it is mapped as if the syllable were not there.
// Switched by hangul_normalization (translit_accelerators.h); the differential
// tests compare it with utf8proc. Internal to the library.
#pragma once

#include <cstddef>
#include <cstdint>

namespace norvane::translit::hangul {

constexpr int32_t kSBase = 0xAC00, kLBase = 0x1100, kVBase = 0x1161, kTBase = 0x11A7;
constexpr int32_t kVCount = 21, kTCount = 28, kSCount = 19 * kVCount * kTCount;

inline bool is_syllable(int32_t cp) { return cp >= kSBase && cp < kSBase + kSCount; }

// The three UTF-8 bytes of a jamo (U+1100-U+11FF).
inline void put_jamo(int32_t cp, char *d) {
    d[0] = static_cast<char>(0xE1);
    d[1] = static_cast<char>(0x80 | (cp >> 6 & 0x3F));
    d[2] = static_cast<char>(0x80 | (cp & 0x3F));
}

// Writes the jamo of syllable cp at d (room for 9 bytes); returns their length.
inline size_t decompose_syllable(int32_t cp, char *d) {
    const int32_t s = cp - kSBase;
    const int32_t t = s % kTCount;
    put_jamo(kLBase + s / (kVCount * kTCount), d);
    put_jamo(kVBase + s % (kVCount * kTCount) / kTCount, d + 3);
    if (t == 0) return 6;
    put_jamo(kTBase + t, d + 6);
    return 9;
}

}  // namespace norvane::translit::hangul
