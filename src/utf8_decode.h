// The one inline UTF-8 decoder of the library's hot loops (the transliteration
// engine, the script lookup), and its encoder of valid code points. It takes only the characters utf8proc_iterate
// accepts, with the same code point, and leaves everything else (malformed
// bytes, NUL) to utf8proc, which gives the authoritative answer and the error.
// Internal to the library.
#pragma once

#include <cstddef>
#include <cstdint>

namespace norvane {

// Decodes the well-formed character at s[i] (i < len) into cp and returns its
// length; 0 for anything else, which is left to utf8proc.
inline size_t utf8_well_formed(const unsigned char *s, size_t i, size_t len, int32_t &cp) {
    unsigned char b = s[i];
    if (b < 0x80) {
        cp = b;
        return b != 0 ? 1 : 0;
    }
    if (static_cast<unsigned char>(b - 0xC2) <= 0xDF - 0xC2) {
        if (i + 1 >= len) return 0;
        unsigned char cont = s[i + 1] ^ 0x80;  // a continuation byte becomes 0x00-0x3F
        if (cont >= 0x40) return 0;
        cp = ((b & 0x1F) << 6) | cont;
        return 2;
    }
    // Three-byte characters without a loop: most of the Indic, Thai, kana and
    // Han text the engine reads.
    if (static_cast<unsigned char>(b - 0xE0) <= 0xEF - 0xE0) {
        if (i + 3 > len) return 0;
        const unsigned c1 = s[i + 1] ^ 0x80u, c2 = s[i + 2] ^ 0x80u;
        if ((c1 | c2) >= 0x40) return 0;
        const int32_t c = static_cast<int32_t>(((b & 0x0Fu) << 12) | (c1 << 6) | c2);
        if (c < 0x800 || static_cast<uint32_t>(c - 0xD800) < 0x800) return 0;
        cp = c;
        return 3;
    }
    if (b < 0xF0 || b > 0xF4 || i + 4 > len) return 0;
    int32_t c = b & 0x07;
    for (size_t k = 1; k < 4; k++) {
        if ((s[i + k] & 0xC0) != 0x80) return 0;
        c = (c << 6) | (s[i + k] & 0x3F);
    }
    if (c < 0x10000 || c >= 0x110000) return 0;
    cp = c;
    return 4;
}

// Writes the valid code point cp (below U+110000, not a surrogate) to d as
// UTF-8 and returns its length (1 to 4).
inline size_t utf8_encode_valid(int32_t cp, char *d) {
    auto *u = reinterpret_cast<unsigned char *>(d);
    if (cp < 0x80) {
        u[0] = static_cast<unsigned char>(cp);
        return 1;
    }
    if (cp < 0x800) {
        u[0] = static_cast<unsigned char>(0xC0 | (cp >> 6));
        u[1] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
        return 2;
    }
    if (cp < 0x10000) {
        u[0] = static_cast<unsigned char>(0xE0 | (cp >> 12));
        u[1] = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
        u[2] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
        return 3;
    }
    u[0] = static_cast<unsigned char>(0xF0 | (cp >> 18));
    u[1] = static_cast<unsigned char>(0x80 | ((cp >> 12) & 0x3F));
    u[2] = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
    u[3] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
    return 4;
}

}  // namespace norvane
