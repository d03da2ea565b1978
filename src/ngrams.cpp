// Character n-grams over a window tracked by byte offsets into the input.
#include "ngrams.h"

#include <sys/types.h>
#include <utf8proc.h>

namespace {

// Byte length of the character starting with lead byte b. Only used on
// characters already decoded successfully, so b is a valid lead byte.
inline size_t utf8_char_len(unsigned char b) {
    return b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
}

constexpr char kBoundary[] = "_";

}  // namespace

extern "C" {

bool add_ngrams(cstring_array *grams, size_t n, char *str, size_t len, bool prefix, bool suffix) {
    if (grams == nullptr || str == nullptr || n == 0 || len == 0) return false;
    const auto *bytes = reinterpret_cast<const uint8_t *>(str);

    // The window's per-character lengths are not stored: the oldest one is read
    // back from its lead byte, so any n works without extra memory.
    size_t num_chars = 0;
    size_t gram_offset = 0, gram_len = 0;
    size_t consumed = 0;
    size_t num_grams = 0;
    bool beginning = true;

    while (consumed < len) {
        utf8proc_int32_t cp = bytes[consumed];
        ssize_t char_len = 1;
        if (cp >= 0x80) {  // ASCII decodes to itself; the rest goes to utf8proc
            const size_t left = len - consumed;
            const ssize_t bound = left > static_cast<size_t>(SSIZE_MAX)
                                      ? SSIZE_MAX
                                      : static_cast<ssize_t>(left);
            char_len = utf8proc_iterate(bytes + consumed, bound, &cp);
        }
        if (char_len <= 0 || cp == 0) break;
        const auto clen = static_cast<size_t>(char_len);

        if (num_chars < n) {
            num_chars++;
            gram_len += clen;
        }
        consumed += clen;

        if (num_chars == n) {
            if (num_grams == 0 && consumed >= len) return false;
            cstring_array_start_token(grams);
            if (!beginning) {
                if (prefix) cstring_array_append_string_len(grams, kBoundary, 1);
                const size_t oldest = utf8_char_len(bytes[gram_offset]);
                gram_offset += oldest;
                gram_len = gram_len + clen - oldest;
            }
            cstring_array_append_string_len(grams, str + gram_offset, gram_len);
            if (consumed < len && suffix) cstring_array_append_string_len(grams, kBoundary, 1);
            cstring_array_terminate(grams);
            num_grams++;
            beginning = false;
        }
    }
    return num_grams > 0;
}

}  // extern "C"
