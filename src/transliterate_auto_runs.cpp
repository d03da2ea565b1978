// Script runs share the Common characters between them, and a run's rules see
// the text already rewritten before it: han-latin's space between a katakana
// name and the kanji after it comes from that context.
#include "transliterate_auto_runs.hpp"

#include <utf8proc.h>

#include <cstdint>
#include <optional>

#include "norvane.hpp"
#include "unicode_scripts.h"

namespace norvane::detail {

namespace {

bool is_common(int32_t cp) {
    script_t s = get_char_script(static_cast<uint32_t>(cp));
    return s == SCRIPT_COMMON || s == SCRIPT_INHERITED;
}

} // namespace

// The start of the code point that ends text[0, end), or end when the bytes
// there are not one well-formed code point.
size_t char_before(std::string_view text, size_t end, int32_t &cp) {
    size_t start = end;
    while (start > 0 && end - start < 4) {
        start--;
        if ((static_cast<unsigned char>(text[start]) & 0xC0) != 0x80) break;
    }
    if (start == end) return end;
    utf8proc_int32_t c = -1;
    auto n = utf8proc_iterate(reinterpret_cast<const uint8_t *>(text.data() + start),
                              static_cast<utf8proc_ssize_t>(end - start), &c);
    if (n <= 0 || static_cast<size_t>(n) != end - start || c <= 0) return end;
    cp = c;
    return start;
}

size_t leading_common_len(std::string_view text) {
    size_t pos = 0;
    while (pos < text.size()) {
        utf8proc_int32_t c = -1;
        auto n = utf8proc_iterate(reinterpret_cast<const uint8_t *>(text.data() + pos),
                                  static_cast<utf8proc_ssize_t>(text.size() - pos), &c);
        if (n <= 0 || c <= 0 || !is_common(c)) break;
        pos += static_cast<size_t>(n);
    }
    return pos;
}

size_t trailing_common_start(std::string_view text) {
    size_t end = text.size();
    while (end > 0) {
        int32_t cp = 0;
        size_t start = char_before(text, end, cp);
        if (start == end || !is_common(cp)) break;
        end = start;
    }
    return end;
}

bool transliterate_run_after(const std::string &name, std::string &out, std::string_view run) {
    return transliterate_run_after(
        [&](std::string_view text, std::string &dest) {
            std::optional<std::string> r = transliterate(name, text);
            if (!r) return false;
            dest.append(*r);
            return true;
        },
        out, run);
}

} // namespace norvane::detail
