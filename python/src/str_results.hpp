// Result texts laid out by the worker threads as the characters of the str
// that will hold them (one, two or four bytes each, the narrowest that fits),
// so the calling thread, under the GIL, makes each str with PyUnicode_New and
// one copy instead of a UTF-8 decode. The plain path (set_enabled(false))
// keeps the UTF-8 and decodes it there; the tests hold the two to the same
// results.
#pragma once

#include <Python.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace norvane_py::str_results {

inline std::atomic<bool> &enabled_flag() {
    static std::atomic<bool> on{true};
    return on;
}
inline void set_enabled(bool on) { enabled_flag().store(on, std::memory_order_relaxed); }
inline bool enabled() { return enabled_flag().load(std::memory_order_relaxed); }

// What a text's UTF-8 decodes to: its characters and the largest of them.
struct shape {
    size_t chars = 0;
    uint32_t max = 0;
};

// Decodes one character at p (before end) as CPython's strict decoder would
// accept it; returns its length, or 0 for bytes that decoder refuses
// (truncated, overlong, a surrogate, past U+10FFFF).
inline size_t next_char(const unsigned char *p, const unsigned char *end, uint32_t &c) {
    unsigned b = p[0];
    if (b < 0x80) {
        c = b;
        return 1;
    }
    auto cont = [&](ptrdiff_t k) { return end - p > k && (p[k] & 0xC0) == 0x80; };
    if (b >= 0xC2 && b <= 0xDF) {
        if (!cont(1)) return 0;
        c = (b & 0x1F) << 6 | (p[1] & 0x3F);
        return 2;
    }
    if (b >= 0xE0 && b <= 0xEF) {
        if (!cont(1) || !cont(2)) return 0;
        c = (b & 0x0F) << 12 | (p[1] & 0x3F) << 6 | (p[2] & 0x3F);
        if (c < 0x800 || (c >= 0xD800 && c <= 0xDFFF)) return 0;
        return 3;
    }
    if (b >= 0xF0 && b <= 0xF4) {
        if (!cont(1) || !cont(2) || !cont(3)) return 0;
        c = (b & 0x07) << 18 | (p[1] & 0x3F) << 12 | (p[2] & 0x3F) << 6 | (p[3] & 0x3F);
        if (c < 0x10000 || c > 0x10FFFF) return 0;
        return 4;
    }
    return 0;
}

// The shape of utf8, or false when CPython would refuse it (the plain path
// then decodes it and raises the same error).
inline bool shape_of(std::string_view utf8, shape &out) {
    const auto *p = reinterpret_cast<const unsigned char *>(utf8.data());
    const auto *end = p + utf8.size();
    size_t chars = 0;
    uint32_t max = 0;
    while (p < end) {
        // Results are mostly ASCII between their other characters: eight at a time.
        uint64_t w;
        while (end - p >= 8 && (std::memcpy(&w, p, 8), (w & 0x8080808080808080ULL) == 0)) {
            p += 8;
            chars += 8;
            max = max < 0x7F ? 0x7F : max; // a bound, not the exact largest: the kind is all that counts
        }
        if (p == end) break;
        uint32_t c;
        size_t len = next_char(p, end, c);
        if (len == 0) return false;
        p += len;
        chars++;
        max = c > max ? c : max;
    }
    out = {chars, max};
    return true;
}

// The width in bytes of the characters of a str whose largest is max.
inline unsigned width_of(uint32_t max) { return max < 0x100 ? 1 : max < 0x10000 ? 2 : 4; }

// Appends the characters of utf8 (of shape s) to arena, width_of(s.max) bytes each.
inline void append_chars(std::string_view utf8, const shape &s, std::string &arena) {
    const unsigned width = width_of(s.max);
    const size_t at = arena.size();
    arena.resize(at + s.chars * width);
    char *out = arena.data() + at;
    const auto *p = reinterpret_cast<const unsigned char *>(utf8.data());
    const auto *end = p + utf8.size();
    for (size_t k = 0; p < end; k++) {
        if (width == 1) {
            uint64_t w;
            while (end - p >= 8 && (std::memcpy(&w, p, 8), (w & 0x8080808080808080ULL) == 0)) {
                std::memcpy(out + k, p, 8);
                p += 8;
                k += 8;
            }
            if (p == end) break;
        }
        uint32_t c = 0;
        p += next_char(p, end, c);
        if (width == 1) {
            out[k] = static_cast<char>(c);
        } else if (width == 2) {
            auto u = static_cast<uint16_t>(c);
            std::memcpy(out + 2 * k, &u, 2);
        } else {
            std::memcpy(out + 4 * k, &c, 4);
        }
    }
}

// A new str of n characters of the given width (1 byte: Latin-1 or ASCII, as
// max says) copied from p; NULL with the Python error set when out of memory.
inline PyObject *make(const char *p, size_t n, uint32_t max) {
    PyObject *o = PyUnicode_New(static_cast<Py_ssize_t>(n), static_cast<Py_UCS4>(max));
    if (o == nullptr) return nullptr;
    std::memcpy(PyUnicode_DATA(o), p, n * width_of(max));
    return o;
}

} // namespace norvane_py::str_results
