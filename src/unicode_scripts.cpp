// Script lookup for code points and leading runs of strings.
#include "unicode_scripts.h"

#include <sys/types.h>
#include <utf8proc.h>

#include <cstring>

#include "string_utils.h"
#include "utf8_decode.h"

namespace {

constexpr bool is_common_script(script_t script) {
    return script == SCRIPT_COMMON || script == SCRIPT_INHERITED;
}

// Decodes one character: a well-formed one inline, anything unusual through
// utf8proc_iterate, which gives the authoritative answer (and the error).
inline ssize_t decode_next(const uint8_t *p, size_t avail, int32_t *cp) {
    int32_t c = 0;
    const size_t n = norvane::utf8_well_formed(p, 0, avail, c);
    if (n > 0) {
        *cp = c;
        return static_cast<ssize_t>(n);
    }
    const ssize_t bound = avail > static_cast<size_t>(SSIZE_MAX) ? SSIZE_MAX
                                                                  : static_cast<ssize_t>(avail);
    utf8proc_int32_t u = -1;
    const ssize_t len = utf8proc_iterate(p, bound, &u);
    *cp = u;
    return len;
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
    if (len > static_cast<size_t>(SSIZE_MAX)) len = SSIZE_MAX;

    const auto *p = reinterpret_cast<const uint8_t *>(str);
    script_t last = SCRIPT_UNKNOWN;
    // OR of the lead bytes taken: below 0x80 exactly when every code point
    // taken was ASCII.
    unsigned leads = 0;
    size_t pos = 0;

    while (pos < len) {
        const uint8_t b = p[pos];
        if (b < 0x80) {
            if (b == 0) break;
            // Inside a Latin run every ASCII character is Latin or Common, so
            // it is taken without a lookup; skip such bytes eight at a time.
            if (last == SCRIPT_LATIN) {
                pos++;
                while (pos + 8 <= len) {
                    uint64_t w;
                    std::memcpy(&w, p + pos, 8);
                    const uint64_t zero = (w - 0x0101010101010101ULL) & ~w & 0x8080808080808080ULL;
                    if ((w & 0x8080808080808080ULL) != 0 || zero != 0) break;
                    pos += 8;
                }
                continue;
            }
        }
        int32_t cp;
        ssize_t n;
        if (b < 0x80) {
            cp = b;
            n = 1;
        } else {
            n = decode_next(p + pos, len - pos, &cp);
            if (n <= 0 || cp <= 0) break;
        }

        const script_t s = char_scripts[cp];
        if (!(s == last || is_common_script(s))) {
            if (last == SCRIPT_UNKNOWN || is_common_script(last)) {
                if (s != SCRIPT_UNKNOWN) last = s;
            } else {
                // The script changes here: give back the trailing common code
                // points, which belong to the following run.
                while (pos > 0) {
                    const uint8_t c = p[pos - 1];
                    if (c < 0x80) {  // what the backward step decodes, inline
                        if (c == 0 || !is_common_script(char_scripts[c])) break;
                        pos--;
                        continue;
                    }
                    int32_t prev;
                    const ssize_t back =
                        utf8proc_iterate_reversed(p, static_cast<ssize_t>(pos), &prev);
                    if (back <= 0 || prev <= 0 || !is_common_script(get_char_script(prev))) break;
                    pos -= static_cast<size_t>(back);
                }
                break;
            }
        } else if (last == SCRIPT_UNKNOWN && s != SCRIPT_UNKNOWN) {
            last = s;  // the first common code point names an all-common run
        }
        leads |= b;
        pos += static_cast<size_t>(n);
    }

    result.script = last;
    result.len = pos;
    result.ascii = leads < 0x80;
    return result;
}

}  // extern "C"
