// The growable text every step of the engine writes into. Internal.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

namespace norvane::translit {

// A step's text: NUL-terminated after each step; malloc'd, or at first in
// storage the caller lends (never freed here), left for the heap when it
// outgrows it. A failed growth throws std::bad_alloc, caught in transliterate.
struct TextBuffer {
    char *a = nullptr;
    size_t n = 0;
    size_t m = 0;
    char *lent = nullptr;

    TextBuffer() = default;
    TextBuffer(char *storage, size_t size) : a(storage), m(storage != nullptr ? size : 0), lent(storage) {}
    TextBuffer(const TextBuffer &) = delete;
    TextBuffer &operator=(const TextBuffer &) = delete;
    ~TextBuffer() {
        if (a != lent) free(a);
    }

    void reserve(size_t want) {
        if (want <= m) return;
        size_t cap = std::max(want, 2 * m);
        char *p = nullptr;
        if (a == lent) {
            p = static_cast<char *>(malloc(cap));
            if (p != nullptr && n > 0) memcpy(p, a, n);
        } else {
            p = static_cast<char *>(realloc(a, cap));
        }
        if (p == nullptr) throw std::bad_alloc();
        a = p;
        m = cap;
    }
    void append(const char *s, size_t k) {
        if (n + k + 1 > m) reserve(n + k + 1);
        if (k <= 8) {
            // Most pieces are a character or a short replacement.
            for (size_t j = 0; j < k; j++) a[n + j] = s[j];
        } else {
            memcpy(a + n, s, k);
        }
        n += k;
    }
    void append(const char *s) { append(s, strlen(s)); }
    // append for a piece whose source may be read 8 bytes wide (`wide`: the 8
    // bytes from s lie inside its block): one fixed-size copy for short pieces.
    void append_piece(const char *s, size_t k, bool wide) {
        if (n + std::max<size_t>(k, 8) + 1 > m) reserve(n + std::max<size_t>(k, 8) + 1);
        if (wide && k <= 8) {
            memcpy(a + n, s, 8);
        } else {
            memcpy(a + n, s, k);
        }
        n += k;
    }
    void terminate() {
        reserve(n + 1);
        a[n] = '\0';
    }
    void swap(TextBuffer &other) {
        std::swap(a, other.a);
        std::swap(n, other.n);
        std::swap(m, other.m);
        std::swap(lent, other.lent);
    }
    // Takes over r, a NUL-terminated malloc'd string.
    void adopt(char *r) {
        if (a != lent) free(a);
        a = r;
        n = strlen(r);
        m = n + 1;
    }
    // The text as a malloc'd string of the caller's; the buffer is left empty.
    // Out of line: inlined, the compiler cannot tell the lent storage is never
    // what is returned.
    [[gnu::noinline]] char *release() {
        char *r = a;
        if (a == lent) {
            r = static_cast<char *>(malloc(n + 1));
            if (r == nullptr) throw std::bad_alloc();
            if (n > 0) memcpy(r, a, n);
            r[n] = '\0';
        }
        a = lent = nullptr;
        n = m = 0;
        return r;
    }
};

}  // namespace norvane::translit
