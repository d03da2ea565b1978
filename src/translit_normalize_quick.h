// The normalisation steps' quick check: one read of the text with a verdict
// per code point, built once per form from utf8proc. Most names hold nothing a
// step changes, or only stretches of the usual shapes (a letter and its marks
// to compose, a letter to decompose); those are settled here and every other
// stretch goes to the normalisation tables.
//
// The text is cut before each split character: for the decomposing forms one
// whose decomposition begins with a starter (no reordering crosses it), for the
// composing forms one the tables call inert (nothing before it composes with
// it or across it). Each stretch then maps on its own, so the result is
// utf8proc_map's. Switched by normalization_quick_checks
// (translit_accelerators.h); the differential tests compare it with utf8proc.
// Internal to the library.
#pragma once

#include <utf8proc.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "translit_accelerators.h"
#include "translit_normalize_table.h"
#include "translit_text_buffer.h"
#include "utf8_decode.h"

namespace norvane::translit {

class NormalizationQuickCheck {
public:
    // The verdict of one code point: the low byte is the combining class of
    // the last code point of its decomposition.
    static constexpr uint32_t kSplit = 1u << 8;    // a stretch begins here
    static constexpr uint32_t kSelf = 1u << 9;     // its decomposition is itself
    static constexpr uint32_t kWritten = 1u << 10; // decomposing: written from the pool (or a Hangul syllable)
    static constexpr int kPoolShift = 11;

    // For the forms the normalisation tables serve except STRIP_MARK.
    NormalizationQuickCheck(utf8proc_option_t options, const NormalizationTable &table);
    NormalizationQuickCheck(const NormalizationQuickCheck &) = delete;
    NormalizationQuickCheck &operator=(const NormalizationQuickCheck &) = delete;

    // The verdict of a BMP code point; 0 (no verdict: left to the tables) for
    // any other.
    uint32_t verdict(int32_t cp) const {
        if (cp < 0 || cp >= 0x10000) return 0;
        if (cp < 0x800) return narrow_[cp];
        return entries_[static_cast<size_t>(pages_[cp >> 6]) * 64 + (cp & 63)];
    }

    // Whether the character of code point cp stays as it is whatever follows
    // it (what the step's first read passes without a look).
    bool stays(int32_t cp) const {
        if (cp <= 0 || cp >= 0x10000 || (cp >= 0xD800 && cp < 0xE000)) return false;
        if (cp < 0x80) return ascii_plain_;
        if (cp < 0x800) return ((lead_plain_[(0xC0 | (cp >> 6)) - 0x80] >> (cp & 63)) & 1) != 0;
        return ((plain_[cp >> 6] >> (cp & 63)) & 1) != 0;
    }

    enum class Result { unchanged, mapped, failed };
    // utf8proc_map's result for text[0, len): unchanged (nothing written), or
    // appended to `out` (which must be empty), or failed where utf8proc fails.
    Result map(const char *text, size_t len, std::vector<utf8proc_int32_t> &work, TextBuffer &out) const;

    // One step over `text`: true when `next` holds its new text. A failure
    // (as when utf8proc fails or cannot allocate) leaves the text as it is.
    // A text that stays as it is costs one read, here.
    bool run(const TextBuffer &text, TextBuffer &next, std::vector<utf8proc_int32_t> &work) const {
        size_t head = 0;
        const size_t from = skip(reinterpret_cast<const unsigned char *>(text.a), 0, text.n, head);
        if (from == text.n) return false;
        return run_from<false>(text, next, work, from, head, nullptr);
    }
    // The same, and `bmp` set when the step's text (then) is known
    // well-formed, without NUL and inside the BMP; false says nothing.
    bool run_noting_bmp(const TextBuffer &text, TextBuffer &next, std::vector<utf8proc_int32_t> &work,
                        bool &bmp) const {
        size_t head = 0;
        const size_t from = skip(reinterpret_cast<const unsigned char *>(text.a), 0, text.n, head);
        bmp = from == text.n;  // skip passes only such characters
        if (from == text.n) return false;
        return run_from<true>(text, next, work, from, head, &bmp);
    }

private:
    // The character at s[i] (i < len, not ASCII): its length, code point and
    // verdict; 0 when it is malformed.
    size_t read(const unsigned char *s, size_t i, size_t len, int32_t &cp, uint32_t &v) const {
        const unsigned char b = s[i];
        if (static_cast<unsigned char>(b - 0xC2) <= 0xDF - 0xC2 && i + 1 < len) {
            const unsigned c1 = s[i + 1] ^ 0x80u;
            if (c1 >= 0x40) return 0;
            cp = static_cast<int32_t>(((b & 0x1Fu) << 6) | c1);
            v = narrow_[cp];
            return 2;
        }
        const size_t n = utf8_well_formed(s, i, len, cp);
        if (n != 0) v = verdict(cp);
        return n;
    }

    // Past the characters from s[i] on that stay as they are whatever follows
    // them (in `plain_`); head becomes the last of them. Stops at the first
    // other character, malformed byte or NUL.
    size_t skip(const unsigned char *s, size_t i, size_t len, size_t &head_out) const {
        size_t head = head_out;
        const bool ascii = ascii_plain_;
        while (i < len) {
            const unsigned char b = s[i];
            if (b < 0x80) {
                if (b == 0 || !ascii) break;
                // Then eight bytes at a time while they are ASCII and none is NUL
                // (a NUL byte borrows into its high bit).
                size_t j = i + 1;
                while (j + 8 <= len) {
                    uint64_t w;
                    memcpy(&w, s + j, 8);
                    if (((w | (w - 0x0101010101010101ull)) & 0x8080808080808080ull) != 0) break;
                    j += 8;
                }
                head = j - 1;
                i = j;
                continue;
            }
            if (i + 1 >= len) break;
            const unsigned c1 = s[i + 1] ^ 0x80u;
            if (c1 >= 0x40) break;
            if (b < 0xE0) {
                // The lead byte's 64 code points (none for C0 and C1).
                if (((lead_plain_[b - 0x80] >> c1) & 1) == 0) break;
                head = i;
                i += 2;
                continue;
            }
            if (b >= 0xF0 || i + 2 >= len) break;
            const unsigned c2 = s[i + 2] ^ 0x80u;
            if (c2 >= 0x40) break;
            const unsigned cp = ((b & 0x0Fu) << 12) | (c1 << 6) | c2;
            // Surrogates have no bit; overlong forms are left to the tables.
            if (cp < 0x800 || ((plain_[cp >> 6] >> (cp & 63)) & 1) == 0) break;
            head = i;
            i += 3;
        }
        head_out = head;
        return i;
    }

    // kNote: bmp is set (the composing forms' verdict); otherwise it is not read.
    template <bool kNote>
    bool run_from(const TextBuffer &text, TextBuffer &next, std::vector<utf8proc_int32_t> &work, size_t from,
                  size_t head, bool *bmp) const;
    // map, with text[0, from) known to stay as it is and head the last
    // character read there.
    Result map_from(const char *text, size_t len, std::vector<utf8proc_int32_t> &work, TextBuffer &out, size_t from,
                    size_t head, bool *bmp = nullptr) const;
    Result map_decomposing(const char *text, size_t len, std::vector<utf8proc_int32_t> &work, TextBuffer &out,
                           size_t from, size_t head) const;
    template <bool kNote>
    Result map_composing(const char *text, size_t len, std::vector<utf8proc_int32_t> &work, TextBuffer &out,
                         size_t from, size_t head, bool *bmp) const;

    utf8proc_option_t options_;
    const NormalizationTable &table_;
    bool compose_;
    bool ascii_plain_ = true;  // every ASCII character but NUL splits and is itself
    uint32_t narrow_[0x800] = {};  // below U+0800, one read
    // Per BMP code point: it splits and stays as it is whatever follows it.
    uint64_t plain_[0x10000 / 64] = {};
    // The same for two-byte characters by lead byte (0x80-0xDF; 0 where no
    // two-byte character begins).
    uint64_t lead_plain_[0x60] = {};
    // Composing: the composite of an ASCII letter and a mark m of U+0300-U+036F
    // at [m - 0x300][letter], 0 for none; for the marks with a bit in ascii_marks_.
    std::vector<uint16_t> ascii_pairs_;
    uint64_t ascii_marks_[2] = {};
    std::vector<uint16_t> pages_;
    std::vector<uint32_t> entries_;
    std::vector<unsigned char> pool_;  // a length byte, then the UTF-8 bytes
};

// The quick check of a form, built on first use; nullptr while it or the
// normalisation tables are switched off, and for STRIP_MARK.
const NormalizationQuickCheck *normalization_quick_check(utf8proc_option_t options);

}  // namespace norvane::translit
