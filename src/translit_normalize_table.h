// The normalisation tables: utf8proc_map's result for the BMP from tables
// built once from utf8proc itself.
//
// Invariant: for every text and each form, leaves_unchanged is true only where
// utf8proc_map returns the text unchanged, and map appends exactly
// utf8proc_map's result (or fails where utf8proc fails). The differential
// tests compare it with normalize_into (translit_accelerators.h switches it).
// Internal to the library.
#pragma once

#include <utf8proc.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <vector>

#include "translit_accelerators.h"
#include "translit_normalize_hangul.h"
#include "translit_normalize.h"
#include "translit_text_buffer.h"
#include "utf8_decode.h"

namespace norvane::translit {

// A utf8proc mapping with fixed options, for the BMP held in tables built once
// from utf8proc itself: each code point's decomposition and combining class, and
// which code points the mapping leaves alone in any text made of such code
// points (so text already in the target form skips the mapping).
class NormalizationTable {
public:
    // Built from utf8proc itself, once per form (the first step that uses it).
    explicit NormalizationTable(utf8proc_option_t options);

    // Whether the mapping would return `text` unchanged; false also when unsure
    // (characters beyond the BMP, malformed UTF-8).
    bool leaves_unchanged(const char *text, size_t len) const {
        const auto *s = reinterpret_cast<const unsigned char *>(text);
        size_t i = 0;
        while (i < len) {
            if (s[i] < 0x80) {
                if (s[i] == 0) return false;
                i++;
                continue;
            }
            int32_t cp = 0;
            size_t n = utf8_well_formed(s, i, len, cp);
            if (n == 0 || cp >= 0x10000 || !test(inert_, cp)) return false;
            i += n;
        }
        return true;
    }

    // utf8proc_map's result, appended to `out`. An inert character begins a
    // stretch that neither reordering nor composition crosses, so the text is
    // mapped stretch by stretch and stretches of one inert character are copied.
    // False when utf8proc would report an error (the text then stays as it is).
    bool map(const char *text, size_t len, std::vector<utf8proc_int32_t> &work, TextBuffer &out) const {
        const auto *s = reinterpret_cast<const unsigned char *>(text);
        // Decomposing, a Hangul syllable is a stretch of its own, written by arithmetic.
        const bool syllables = (options_ & UTF8PROC_COMPOSE) == 0 && hangul_normalization_on();
        size_t plain = 0;    // text[plain, stretch) goes out unchanged
        size_t stretch = 0;  // start of the current stretch
        bool dirty = false;  // the current stretch holds a character that is not inert
        size_t i = 0;
        while (i < len) {
            int32_t cp = s[i];
            size_t clen = s[i] < 0x80 && s[i] != 0 ? 1 : utf8_well_formed(s, i, len, cp);
            if (clen == 0) return false;
            if (cp < 0x10000 && test(inert_, cp)) {
                if (dirty) {
                    out.append(text + plain, stretch - plain);
                    if (!map_stretch(text + stretch, i - stretch, work, out)) return false;
                    plain = i;
                    dirty = false;
                }
                stretch = i;
            } else if (syllables && hangul::is_syllable(cp)) [[unlikely]] {
                if (dirty) {
                    out.append(text + plain, stretch - plain);
                    if (!map_stretch(text + stretch, i - stretch, work, out)) return false;
                } else {
                    out.append(text + plain, i - plain);
                }
                out.reserve(out.n + 10);
                out.n += hangul::decompose_syllable(cp, out.a + out.n);
                plain = stretch = i + clen;
                dirty = false;
            } else {
                dirty = true;
            }
            i += clen;
        }
        if (dirty) {
            out.append(text + plain, stretch - plain);
            return map_stretch(text + stretch, len - stretch, work, out);
        }
        out.append(text + plain, len - plain);
        return true;
    }

    // The primary composite of two code points (0 for none), or -1 when the
    // pairs are not all known here (utf8proc then composes).
    utf8proc_int32_t composite(utf8proc_int32_t first, utf8proc_int32_t second) const {
        return pairs_complete_ ? pair(first, second) : -1;
    }

private:
    // The mapping of well-formed text: decomposition from the tables, canonical
    // order by the same exchange sort as utf8proc's, then utf8proc's composition
    // and encoding.
    bool map_stretch(const char *text, size_t len, std::vector<utf8proc_int32_t> &work, TextBuffer &out) const {
        const auto *s = reinterpret_cast<const unsigned char *>(text);
        if (map_short_stretch(s, len, out)) return true;
        // Stretches are short: their code points stay on the stack unless they outgrow it.
        utf8proc_int32_t local[kLocal];
        utf8proc_int32_t *buf = local;
        size_t cap = kLocal;
        size_t n = 0;
        size_t i = 0;
        utf8proc_int32_t boundclass = 0;
        while (i < len) {
            int32_t cp = 0;
            size_t clen = utf8_well_formed(s, i, len, cp);
            if (clen == 0) return false;
            i += clen;
            // Room for the longest decomposition and the encoder's closing NUL.
            if (cap < n + kBuf + 1) {
                size_t grown = 2 * cap + kBuf + 1;
                if (buf == local) {
                    if (work.size() < grown) work.resize(grown);
                    std::copy(local, local + n, work.data());
                } else {
                    work.resize(grown);
                }
                buf = work.data();
                cap = work.size();
            }
            uint16_t m = cp < 0x10000 ? map_[cp] : kAsk;
            if (m == kSelf) {
                buf[n++] = cp;
            } else if (m != kAsk) {
                for (int32_t k = 0; k < pool_[m]; k++) buf[n++] = pool_[m + 1 + k];
            } else {
                utf8proc_ssize_t d = utf8proc_decompose_char(cp, buf + n, kBuf, options_, &boundclass);
                if (d < 0 || d > kBuf) return false;
                n += static_cast<size_t>(d);
            }
        }
        size_t pos = 0;
        while (n > 0 && pos < n - 1) {
            int c1 = combining_class(buf[pos]);
            int c2 = combining_class(buf[pos + 1]);
            if (c1 > c2 && c2 > 0) {
                std::swap(buf[pos], buf[pos + 1]);
                if (pos > 0) {
                    pos--;
                } else {
                    pos++;
                }
            } else {
                pos++;
            }
        }
        if ((options_ & UTF8PROC_COMPOSE) != 0) {
            if (!pairs_complete_) {
                utf8proc_ssize_t bytes = utf8proc_reencode(buf, static_cast<utf8proc_ssize_t>(n), options_);
                if (bytes < 0) return false;
                out.append(reinterpret_cast<const char *>(buf), static_cast<size_t>(bytes));
                return true;
            }
            n = compose(buf, n);
        }
        out.reserve(out.n + 4 * n + 1);
        for (size_t k = 0; k < n; k++) out.n += utf8_encode_valid(buf[k], out.a + out.n);
        return true;
    }

    // The usual stretches, mapped without the general path (with its result):
    // one character whose decomposition is in canonical order, when decomposing;
    // a starter without decomposition and one mark, when composing. False for
    // any other stretch.
    bool map_short_stretch(const unsigned char *s, size_t len, TextBuffer &out) const {
        int32_t first = 0;
        const size_t first_len = utf8_well_formed(s, 0, len, first);
        if (first_len == 0 || first >= 0x10000) return false;
        const uint16_t m = map_[first];
        if ((options_ & UTF8PROC_COMPOSE) == 0) {
            if (first_len != len || m == kSelf || m == kAsk || !test(ordered_, first)) return false;
            out.reserve(out.n + 4 * static_cast<size_t>(pool_[m]) + 1);
            for (int32_t k = 0; k < pool_[m]; k++) out.n += utf8_encode_valid(pool_[m + 1 + k], out.a + out.n);
            return true;
        }
        if (m != kSelf || ccc_[first] != 0 || first_len >= len) return false;
        int32_t mark = 0;
        const size_t mark_len = utf8_well_formed(s, first_len, len, mark);
        if (mark_len == 0 || first_len + mark_len != len || mark >= 0x10000 || map_[mark] != kSelf ||
            ccc_[mark] == 0 || !pairs_complete_) {
            return false;
        }
        const utf8proc_int32_t composite = pair(first, mark);
        if (composite == 0) {
            out.append(reinterpret_cast<const char *>(s), len);
            return true;
        }
        out.reserve(out.n + 5);
        out.n += utf8_encode_valid(composite, out.a + out.n);
        return true;
    }

    // utf8proc's canonical composition (as utf8proc_normalize_utf32 does it with
    // these options) of decomposed, ordered code points, in place.
    size_t compose(utf8proc_int32_t *buf, size_t n) const {
        constexpr int32_t kLBase = 0x1100, kVBase = 0x1161, kTBase = 0x11A7, kSBase = 0xAC00;
        constexpr int32_t kLCount = 19, kVCount = 21, kTCount = 28, kSCount = kLCount * kVCount * kTCount;
        utf8proc_int32_t *starter = nullptr;
        int max_class = -1;
        size_t w = 0;
        for (size_t r = 0; r < n; r++) {
            const utf8proc_int32_t c = buf[r];
            const int cclass = combining_class(c);
            if (starter != nullptr && cclass > max_class) {
                const int32_t l = *starter - kLBase;
                const int32_t v = c - kVBase;
                if (l >= 0 && l < kLCount && v >= 0 && v < kVCount) {
                    *starter = kSBase + (l * kVCount + v) * kTCount;
                    continue;
                }
                const int32_t si = *starter - kSBase;
                const int32_t t = c - kTBase;
                // utf8proc takes U+11A7 (t = 0) as a final too: it disappears.
                if (si >= 0 && si < kSCount && si % kTCount == 0 && t >= 0 && t < kTCount) {
                    *starter += t;
                    continue;
                }
                const utf8proc_int32_t composite = pair(*starter, c);
                if (composite > 0) {
                    *starter = composite;
                    continue;
                }
            }
            buf[w] = c;
            if (cclass != 0) {
                max_class = std::max(max_class, cclass);
            } else {
                starter = buf + w;
                max_class = -1;
            }
            w++;
        }
        return w;
    }

    // The primary composite of two code points, or 0.
    utf8proc_int32_t pair(utf8proc_int32_t first, utf8proc_int32_t second) const {
        if (second < 0x10000 && !test(seconds_, second)) return 0;
        const uint64_t key = pair_key(first, second);
        for (size_t i = pair_slot(key);; i = (i + 1) & (kPairSlots - 1)) {
            if (pair_keys_[i] == key) return pair_values_[i];
            if (pair_keys_[i] == 0) return 0;
        }
    }

    // Every pair utf8proc composes, found by asking it: each code point that may
    // begin a composition with each that may end one.
    void build_pairs() {
        std::vector<utf8proc_int32_t> firsts, seconds;
        size_t num_pairs = 0;
        for (utf8proc_int32_t cp = 1; cp < 0x110000; cp++) {
            if (cp >= 0xD800 && cp < 0xE000) continue;
            uint16_t index = utf8proc_get_property(cp)->comb_index;
            if (index == UINT16_MAX) continue;
            (index < 0x8000 ? firsts : seconds).push_back(cp);
        }
        for (utf8proc_int32_t b : seconds) {
            if (b < 0x10000) set(seconds_, b);
            for (utf8proc_int32_t a : firsts) {
                utf8proc_int32_t two[2] = {a, b};
                if (utf8proc_normalize_utf32(two, 2, options_) != 1) continue;
                if (++num_pairs > kPairSlots / 2) return;  // utf8proc grew: it composes itself
                const uint64_t key = pair_key(a, b);
                size_t i = pair_slot(key);
                while (pair_keys_[i] != 0) i = (i + 1) & (kPairSlots - 1);
                pair_keys_[i] = key;
                pair_values_[i] = two[0];
            }
        }
        pairs_complete_ = true;
    }

    static uint64_t pair_key(utf8proc_int32_t a, utf8proc_int32_t b) {
        return (static_cast<uint64_t>(a) << 21) | static_cast<uint64_t>(b);
    }
    static size_t pair_slot(uint64_t key) {
        return static_cast<size_t>((key * 0x9E3779B97F4A7C15ull) >> (64 - std::countr_zero(kPairSlots)));
    }

    static constexpr size_t kWords = 0x10000 / 64;
    static constexpr utf8proc_ssize_t kBuf = 32;
    static constexpr size_t kLocal = 256;
    static constexpr size_t kPool = 0xFFF0;
    static constexpr uint16_t kSelf = 0;
    static constexpr uint16_t kAsk = 0xFFFF;
    static void set(uint64_t *bits, int32_t cp) { bits[cp >> 6] |= uint64_t{1} << (cp & 63); }
    static bool test(const uint64_t *bits, int32_t cp) { return (bits[cp >> 6] >> (cp & 63)) & 1; }
    int combining_class(int32_t cp) const {
        return cp < 0x10000 ? ccc_[cp] : utf8proc_get_property(cp)->combining_class;
    }

    // Open addressing; the ~1000 composing pairs fill a quarter of it.
    static constexpr size_t kPairSlots = 4096;

    utf8proc_option_t options_;
    uint64_t inert_[kWords];
    bool pairs_complete_ = false;
    uint64_t seconds_[kWords] = {};
    uint64_t ordered_[kWords] = {};
    uint64_t pair_keys_[kPairSlots] = {};
    utf8proc_int32_t pair_values_[kPairSlots] = {};
    uint16_t map_[0x10000];
    uint8_t ccc_[0x10000] = {};
    int32_t pool_[kPool] = {};
};

inline const NormalizationTable *normalization_table(utf8proc_option_t options) {
    if (!normalization_tables_on()) return nullptr;
    // One table per option set the steps use, built on first use (thread-safe).
    switch (static_cast<int>(options)) {
        case UTF8PROC_NULLTERM | UTF8PROC_STABLE | UTF8PROC_DECOMPOSE: {
            static const NormalizationTable t(options);
            return &t;
        }
        case UTF8PROC_NULLTERM | UTF8PROC_STABLE | UTF8PROC_COMPOSE: {
            static const NormalizationTable t(options);
            return &t;
        }
        case UTF8PROC_NULLTERM | UTF8PROC_STABLE | UTF8PROC_COMPAT | UTF8PROC_DECOMPOSE: {
            static const NormalizationTable t(options);
            return &t;
        }
        case UTF8PROC_NULLTERM | UTF8PROC_STABLE | UTF8PROC_COMPAT | UTF8PROC_COMPOSE: {
            static const NormalizationTable t(options);
            return &t;
        }
        case UTF8PROC_NULLTERM | UTF8PROC_STABLE | UTF8PROC_DECOMPOSE | UTF8PROC_STRIPMARK: {
            static const NormalizationTable t(options);
            return &t;
        }
        default:
            return nullptr;
    }
}

}  // namespace norvane::translit
