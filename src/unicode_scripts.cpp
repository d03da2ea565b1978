// Script lookup for code points and leading runs of strings.
#include "unicode_scripts.h"

#include <sys/types.h>
#include <utf8proc.h>

#include <cstring>

namespace {

constexpr bool is_common_script(script_t script) {
    return script == SCRIPT_COMMON || script == SCRIPT_INHERITED;
}

// Decodes one well-formed multi-byte sequence inline; anything unusual goes to
// utf8proc_iterate, which gives the authoritative answer (and the error).
inline ssize_t decode_next(const uint8_t *p, size_t avail, int32_t *cp) {
    const uint8_t b0 = p[0];
    if (b0 >= 0xC2 && b0 < 0xE0 && avail >= 2 && (p[1] & 0xC0) == 0x80) {
        *cp = ((b0 & 0x1F) << 6) | (p[1] & 0x3F);
        return 2;
    }
    if (b0 >= 0xE0 && b0 < 0xF0 && avail >= 3 && (p[1] & 0xC0) == 0x80 &&
        (p[2] & 0xC0) == 0x80) {
        const int32_t c = ((b0 & 0x0F) << 12) | ((p[1] & 0x3F) << 6) | (p[2] & 0x3F);
        if (c >= 0x800 && (c < 0xD800 || c > 0xDFFF)) {
            *cp = c;
            return 3;
        }
    }
    const ssize_t bound = avail > static_cast<size_t>(SSIZE_MAX) ? SSIZE_MAX
                                                                  : static_cast<ssize_t>(avail);
    utf8proc_int32_t c = -1;
    const ssize_t n = utf8proc_iterate(p, bound, &c);
    *cp = c;
    return n;
}

}  // namespace

extern "C" {

script_t get_char_script(uint32_t ch) {
    return ch < NUM_CODEPOINTS ? char_scripts[ch] : SCRIPT_UNKNOWN;
}

script_languages_t get_script_languages(script_t script) {
    // A C caller can pass any int; compare as unsigned so negatives are out too.
    if (static_cast<unsigned>(script) >= static_cast<unsigned>(NUM_SCRIPTS)) {
        script_languages_t empty;
        std::memset(&empty, 0, sizeof empty);
        return empty;
    }
    return script_languages[script];
}

string_script_t get_string_script(char *str, size_t len) {
    string_script_t result = {SCRIPT_UNKNOWN, 0, true};
    if (str == nullptr || len == 0) return result;

    const auto *p = reinterpret_cast<const uint8_t *>(str);
    script_t last = SCRIPT_UNKNOWN;
    bool ascii = true;
    size_t pos = 0;
    // End of the run up to its last non-common code point. Giving back the
    // trailing common code points at a script change means returning here:
    // the run was decoded forwards without error, so walking it backwards
    // stops at exactly this point.
    size_t keep = 0;

    while (pos < len) {
        int32_t cp;
        ssize_t n;
        const uint8_t b = p[pos];
        if (b < 0x80) {
            if (b == 0) break;
            cp = b;
            n = 1;
        } else {
            n = decode_next(p + pos, len - pos, &cp);
            if (n <= 0 || cp <= 0) break;
        }

        const script_t s = char_scripts[cp];
        if (is_common_script(s)) {
            if (last == SCRIPT_UNKNOWN) last = s;
        } else if (s == last || last == SCRIPT_UNKNOWN || is_common_script(last)) {
            if (s != SCRIPT_UNKNOWN) last = s;
            keep = pos + static_cast<size_t>(n);
        } else {
            pos = keep;
            break;
        }
        if (cp > 0x7F) ascii = false;
        pos += static_cast<size_t>(n);
    }

    result.script = last;
    result.len = pos;
    result.ascii = ascii;
    return result;
}

}  // extern "C"
