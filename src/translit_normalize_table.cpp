// The normalisation tables' construction from utf8proc's own data.
#include "translit_normalize_table.h"

namespace norvane::translit {

NormalizationTable::NormalizationTable(utf8proc_option_t options) : options_(options) {
    memset(inert_, 0, sizeof(inert_));
    const bool compose = (options & UTF8PROC_COMPOSE) != 0;
    // Characters that may follow a starter in a canonical composition: the last
    // character of every canonical decomposition (a superset of the pairs' second
    // characters that can meet a starter in a text of inert characters).
    uint64_t second[kWords] = {};
    utf8proc_int32_t buf[kBuf];
    utf8proc_int32_t boundclass = 0;
    if (compose) {
        for (utf8proc_int32_t cp = 0; cp < 0x110000; cp++) {
            if (cp >= 0xD800 && cp < 0xE000) continue;
            const bool hangul = cp >= 0xAC00 && cp <= 0xD7A3;
            if (!hangul && utf8proc_get_property(cp)->decomp_seqindex == UINT16_MAX) continue;
            utf8proc_ssize_t n = utf8proc_decompose_char(cp, buf, kBuf, UTF8PROC_DECOMPOSE, &boundclass);
            if (n >= 2 && n <= kBuf && buf[n - 1] < 0x10000) set(second, buf[n - 1]);
        }
    }
    if (compose) build_pairs();
    size_t used = 1;
    for (utf8proc_int32_t cp = 0; cp < 0x10000; cp++) {
        map_[cp] = kAsk;
        if (cp >= 0xD800 && cp < 0xE000) continue;
        ccc_[cp] = static_cast<uint8_t>(utf8proc_get_property(cp)->combining_class);
        utf8proc_ssize_t n = utf8proc_decompose_char(cp, buf, kBuf, options, &boundclass);
        if (n < 0 || n > kBuf) continue;
        if (n == 1 && buf[0] == cp) {
            map_[cp] = kSelf;
        } else if (used + 1 + static_cast<size_t>(n) <= kPool) {
            map_[cp] = static_cast<uint16_t>(used);
            pool_[used++] = n;
            for (utf8proc_ssize_t k = 0; k < n; k++) pool_[used++] = buf[k];
            // In canonical order already: no exchange of the sort would apply.
            bool ordered = true;
            for (utf8proc_ssize_t k = 0; k + 1 < n && ordered; k++) {
                const int c1 = utf8proc_get_property(buf[k])->combining_class;
                const int c2 = utf8proc_get_property(buf[k + 1])->combining_class;
                ordered = !(c1 > c2 && c2 > 0);
            }
            if (ordered) set(ordered_, cp);
        }
        if (ccc_[cp] != 0 || n <= 0) continue;
        if (!compose) {
            // Decomposition only: a starter that maps to itself.
            if (map_[cp] == kSelf) set(inert_, cp);
            continue;
        }
        // Composition: the decomposition must begin with a starter that composes
        // with nothing before it, and the character alone must come back as itself.
        if (utf8proc_get_property(buf[0])->combining_class != 0) continue;
        if (buf[0] < 0x10000 && test(second, buf[0])) continue;
        // Conjoining jamo compose by arithmetic in utf8proc, wider than the
        // decompositions say (it takes U+11A7 as a final): never inert.
        if ((buf[0] >= 0x1100 && buf[0] < 0x1200) || (buf[0] >= 0xA960 && buf[0] < 0xA980) ||
            (buf[0] >= 0xD7B0 && buf[0] < 0xD800)) {
            continue;
        }
        uint8_t utf8[4];
        utf8proc_ssize_t bytes = utf8proc_encode_char(cp, utf8);
        utf8proc_int32_t alone[kBuf];
        utf8proc_ssize_t m = utf8proc_decompose(utf8, bytes, alone, kBuf,
                                                static_cast<utf8proc_option_t>(options & ~UTF8PROC_NULLTERM));
        if (m <= 0 || m > kBuf) continue;
        m = utf8proc_normalize_utf32(alone, m, options);
        if (m == 1 && alone[0] == cp) set(inert_, cp);
    }
}

}  // namespace norvane::translit
