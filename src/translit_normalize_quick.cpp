// The normalisation steps' quick check (translit_normalize_quick.h): its
// verdicts, built from utf8proc, and the one read of the text.
#include "translit_normalize_quick.h"

#include <algorithm>
#include <map>
#include <new>

#include "translit_normalize_hangul.h"
#include "utf8_decode.h"

namespace norvane::translit {

namespace {

constexpr utf8proc_ssize_t kBuf = 32;

int ccc(utf8proc_int32_t cp) { return utf8proc_get_property(cp)->combining_class; }

bool is_jamo(utf8proc_int32_t cp) {
    return (cp >= 0x1100 && cp < 0x1200) || (cp >= 0xA960 && cp < 0xA980) || (cp >= 0xD7B0 && cp < 0xD800);
}

[[gnu::always_inline]] inline size_t encode(utf8proc_int32_t cp, unsigned char *d) {
    if (cp >= 0x80 && cp < 0x800) {
        d[0] = static_cast<unsigned char>(0xC0 | (cp >> 6));
        d[1] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
        return 2;
    }
    if (cp >= 0x800 && cp < 0x10000) {
        d[0] = static_cast<unsigned char>(0xE0 | (cp >> 12));
        d[1] = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
        d[2] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
        return 3;
    }
    return static_cast<size_t>(utf8proc_encode_char(cp, d));
}

// The Hangul syllable at s[i], or 0.
int32_t syllable_at(const unsigned char *s, size_t i, size_t len) {
    if (i + 2 >= len || static_cast<unsigned char>(s[i] - 0xEA) > 0xED - 0xEA) return 0;
    const unsigned c1 = s[i + 1] ^ 0x80u, c2 = s[i + 2] ^ 0x80u;
    const int32_t cp = static_cast<int32_t>(((s[i] & 0x0Fu) << 12) | (c1 << 6) | c2);
    return (c1 | c2) < 0x40 && hangul::is_syllable(cp) ? cp : 0;
}

}  // namespace

NormalizationQuickCheck::NormalizationQuickCheck(utf8proc_option_t options, const NormalizationTable &table)
    : options_(options), table_(table), compose_((options & UTF8PROC_COMPOSE) != 0) {
    utf8proc_int32_t buf[kBuf];
    utf8proc_int32_t boundclass = 0;
    // Composing: what may be the second of a composition, the last code point
    // of every canonical decomposition (as the tables judge their inert ones).
    std::vector<bool> second(0x10000, false);
    if (compose_) {
        for (utf8proc_int32_t cp = 0; cp < 0x110000; cp++) {
            if (cp >= 0xD800 && cp < 0xE000) continue;
            if (!hangul::is_syllable(cp) && utf8proc_get_property(cp)->decomp_seqindex == UINT16_MAX) continue;
            utf8proc_ssize_t n = utf8proc_decompose_char(cp, buf, kBuf, UTF8PROC_DECOMPOSE, &boundclass);
            if (n >= 2 && n <= kBuf && buf[n - 1] < 0x10000) second[static_cast<size_t>(buf[n - 1])] = true;
        }
    }
    pool_.push_back(0);  // offset 0: no decomposition kept
    std::vector<uint32_t> all(0x10000, 0);
    for (utf8proc_int32_t cp = 0; cp < 0x10000; cp++) {
        if (cp >= 0xD800 && cp < 0xE000) continue;
        utf8proc_ssize_t n = utf8proc_decompose_char(cp, buf, kBuf, options, &boundclass);
        if (n <= 0 || n > kBuf) continue;
        const bool self = n == 1 && buf[0] == cp;
        uint32_t v = static_cast<uint32_t>(ccc(buf[n - 1]));
        if (self) v |= kSelf;
        if (!compose_) {
            if (ccc(buf[0]) == 0) v |= kSplit;
            bool ordered = true;
            for (utf8proc_ssize_t k = 0; k + 1 < n && ordered; k++) {
                const int c1 = ccc(buf[k]), c2 = ccc(buf[k + 1]);
                ordered = !(c1 > c2 && c2 > 0);
            }
            if (!self && (v & kSplit) != 0 && ordered) {
                if (hangul::is_syllable(cp)) {
                    v |= kWritten;  // written by arithmetic
                } else {
                    unsigned char bytes[4 * kBuf];
                    size_t len = 0;
                    for (utf8proc_ssize_t k = 0; k < n; k++) len += encode(buf[k], bytes + len);
                    if (len < 256 && pool_.size() < (size_t{1} << (32 - kPoolShift))) {
                        v |= kWritten | static_cast<uint32_t>(pool_.size()) << kPoolShift;
                        pool_.push_back(static_cast<unsigned char>(len));
                        pool_.insert(pool_.end(), bytes, bytes + len);
                    }
                }
            }
        } else if (ccc(cp) == 0 && ccc(buf[0]) == 0 && !(buf[0] < 0x10000 && second[static_cast<size_t>(buf[0])]) &&
                   !is_jamo(buf[0])) {
            // Inert as the tables take it: it begins with a starter that nothing
            // before composes with, and comes back as itself alone.
            unsigned char utf8[4];
            const utf8proc_ssize_t bytes = utf8proc_encode_char(cp, utf8);
            utf8proc_int32_t alone[kBuf];
            utf8proc_ssize_t m = utf8proc_decompose(utf8, bytes, alone, kBuf,
                                                    static_cast<utf8proc_option_t>(options & ~UTF8PROC_NULLTERM));
            if (m > 0 && m <= kBuf) m = utf8proc_normalize_utf32(alone, m, options);
            if (m == 1 && alone[0] == cp) v |= kSplit;
        }
        all[static_cast<size_t>(cp)] = v;
    }
    std::copy(all.begin(), all.begin() + 0x800, narrow_);
    // Decomposing, a split character stays as it is when it is itself; composing,
    // every split character does (it comes back as itself alone).
    for (size_t cp = 0x80; cp < 0x10000; cp++) {
        const uint32_t v = all[cp];
        if ((v & kSplit) != 0 && (compose_ || (v & kSelf) != 0)) plain_[cp >> 6] |= uint64_t{1} << (cp & 63);
    }
    for (unsigned b = 0xC2; b < 0xE0; b++) lead_plain_[b - 0x80] = plain_[b & 0x1F];
    // Composing: each ASCII letter with each mark of U+0300-U+036F that is
    // itself and composes as a mark.
    if (compose_ && ascii_plain_) {
        std::vector<uint16_t> pairs(0x70 * 128, 0);
        bool known = true;
        for (unsigned m = 0; m < 0x70 && known; m++) {
            const uint32_t v = all[0x300 + m];
            if ((v & kSplit) != 0 || (v & kSelf) == 0 || (v & 0xFF) == 0) continue;
            ascii_marks_[m >> 6] |= uint64_t{1} << (m & 63);
            for (int a = 1; a < 0x80 && known; a++) {
                const utf8proc_int32_t c = table.composite(a, static_cast<utf8proc_int32_t>(0x300 + m));
                if (c < 0 || c >= 0x10000) known = false;
                else pairs[m * 128 + static_cast<unsigned>(a)] = static_cast<uint16_t>(c);
            }
        }
        if (known) ascii_pairs_ = std::move(pairs);
    }
    for (int b = 1; b < 0x80; b++) {
        if (all[static_cast<size_t>(b)] != (kSplit | kSelf)) ascii_plain_ = false;
    }
    // Pages of 64 code points, each distinct page kept once.
    std::map<std::vector<uint32_t>, uint16_t> seen;
    pages_.resize(0x10000 / 64);
    for (size_t p = 0; p < pages_.size(); p++) {
        std::vector<uint32_t> page(all.begin() + static_cast<std::ptrdiff_t>(p * 64),
                                   all.begin() + static_cast<std::ptrdiff_t>(p * 64 + 64));
        auto [it, fresh] = seen.emplace(page, static_cast<uint16_t>(seen.size()));
        if (fresh) entries_.insert(entries_.end(), page.begin(), page.end());
        pages_[p] = it->second;
    }
}

NormalizationQuickCheck::Result NormalizationQuickCheck::map(const char *text, size_t len,
                                                             std::vector<utf8proc_int32_t> &work,
                                                             TextBuffer &out) const {
    return map_from(text, len, work, out, 0, 0);
}

NormalizationQuickCheck::Result NormalizationQuickCheck::map_from(const char *text, size_t len,
                                                                  std::vector<utf8proc_int32_t> &work,
                                                                  TextBuffer &out, size_t from, size_t head,
                                                                  bool *bmp) const {
    if (bmp != nullptr) {
        *bmp = false;
        return compose_ ? map_composing<true>(text, len, work, out, from, head, bmp)
                        : map_decomposing(text, len, work, out, from, head);
    }
    return compose_ ? map_composing<false>(text, len, work, out, from, head, nullptr)
                    : map_decomposing(text, len, work, out, from, head);
}

template <bool kNote>
bool NormalizationQuickCheck::run_from(const TextBuffer &text, TextBuffer &next,
                                       std::vector<utf8proc_int32_t> &work, size_t from, size_t head,
                                       bool *bmp) const {
    try {
        next.n = 0;
        const Result r = map_from(text.a, text.n, work, next, from, head, kNote ? bmp : nullptr);
        if constexpr (kNote) {
            if (r == Result::failed) *bmp = false;
        }
        if (r != Result::mapped) return false;
        next.terminate();
        return true;
    } catch (const std::bad_alloc &) {
        if constexpr (kNote) *bmp = false;
        return false;  // as when utf8proc cannot allocate: the text stays
    }
}

template bool NormalizationQuickCheck::run_from<false>(const TextBuffer &, TextBuffer &,
                                                       std::vector<utf8proc_int32_t> &, size_t, size_t, bool *) const;
template bool NormalizationQuickCheck::run_from<true>(const TextBuffer &, TextBuffer &,
                                                      std::vector<utf8proc_int32_t> &, size_t, size_t, bool *) const;

// A stretch is a split character (its head) and what follows it up to the next
// one. It stays as it is when its head is itself and the marks after it are
// themselves in canonical order; a head written from the pool is settled the
// same way; any other stretch goes to the tables.
NormalizationQuickCheck::Result NormalizationQuickCheck::map_decomposing(const char *text, size_t len,
                                                                         std::vector<utf8proc_int32_t> &work,
                                                                         TextBuffer &out, size_t from,
                                                                         size_t head) const {
    const auto *s = reinterpret_cast<const unsigned char *>(text);
    size_t plain = 0;  // text[plain, head) goes out as it is
    size_t head_len = 0;
    int32_t head_cp = 0;
    uint32_t head_v = 0;
    bool open = false;     // the stretch must be written: its head from the pool, or all by the tables
    bool complex = false;  // by the tables
    bool wrote = false;
    uint32_t last = 0;  // combining class of the stretch's last code point so far
    size_t i = from;
    auto finish = [&](size_t end) __attribute__((always_inline)) {
        out.append(text + plain, head - plain);
        wrote = true;
        open = false;
        if (complex) {
            complex = false;
            plain = end;
            return table_.map(text + head, end - head, work, out);
        }
        plain = head + head_len;
        if (hangul::is_syllable(head_cp)) {
            out.reserve(out.n + 10);
            out.n += hangul::decompose_syllable(head_cp, out.a + out.n);
        } else {
            const unsigned char *d = pool_.data() + (head_v >> kPoolShift);
            out.append(reinterpret_cast<const char *>(d + 1), d[0]);
        }
        return true;
    };
    while (i < len) {
        if (!open) {
            const size_t at = i;
            i = skip(s, i, len, head);
            if (i != at) last = 0;
            if (i >= len) break;
        }
        const unsigned char b = s[i];
        if (static_cast<unsigned char>(b - 0xEA) <= 0xED - 0xEA && i + 2 < len) {
            // A Hangul syllable is a stretch of its own (its jamo are starters,
            // no mark after it moves into it): written at once, with the
            // syllables right after it.
            int32_t syllable = syllable_at(s, i, len);
            if (syllable != 0) {
                if (open && !finish(i)) return Result::failed;
                out.append(text + plain, i - plain);
                do {
                    out.reserve(out.n + 10);
                    out.n += hangul::decompose_syllable(syllable, out.a + out.n);
                    i += 3;
                    syllable = syllable_at(s, i, len);
                } while (syllable != 0);
                wrote = true;
                plain = head = i;
                last = 0;
                continue;
            }
        }
        int32_t cp = b;
        uint32_t v = kSplit | kSelf;
        size_t clen = 1;
        if (b >= 0x80 || b == 0 || !ascii_plain_) {
            clen = b != 0 && b < 0x80 ? 1 : read(s, i, len, cp, v);
            if (clen == 1) v = verdict(cp);
            if (clen == 0) {
                // Malformed or NUL: the tables give utf8proc's verdict on the rest.
                complex = open = true;
                if (!finish(len)) return Result::failed;
                break;
            }
        }
        if ((v & kSplit) != 0) {
            if (open && !finish(i)) return Result::failed;
            head = i;
            last = v & 0xFF;
            if ((v & kSelf) == 0) {
                open = true;
                head_cp = cp;
                head_v = v;
                head_len = clen;
                complex = (v & kWritten) == 0;
                // Alone before ASCII or the end: written now.
                const size_t after = i + clen;
                if (!complex && (after == len || (s[after] < 0x80 && s[after] != 0 && ascii_plain_))) {
                    finish(after);
                    i = after;
                    continue;
                }
            }
        } else if ((v & kSelf) != 0 && (v & 0xFF) >= last) {
            last = v & 0xFF;
        } else {
            complex = open = true;
        }
        i += clen;
    }
    if (open && !finish(len)) return Result::failed;
    if (!wrote) return Result::unchanged;
    out.append(text + plain, len - plain);
    return Result::mapped;
}

// Composing, a stretch stays as it is when it is its head alone (inert: it
// comes back as itself). A head that is itself followed by marks that are
// themselves, in canonical order, is composed here as the tables compose: a
// mark joins the starter unless a mark of its class or higher stayed before
// it. Any other stretch goes to the tables.
template <bool kNote>
NormalizationQuickCheck::Result NormalizationQuickCheck::map_composing(const char *text, size_t len,
                                                                       std::vector<utf8proc_int32_t> &work,
                                                                       TextBuffer &out, size_t from, size_t head,
                                                                       bool *bmp) const {
    const auto *s = reinterpret_cast<const unsigned char *>(text);
    // Inside the BMP while every character read one by one below is itself
    // (some BMP characters decompose beyond it: U+FA6C); skip and the ASCII
    // letters' pairs pass only such characters, and composing them writes no
    // other. Text before `from` was passed by skip.
    [[maybe_unused]] bool inside_bmp = true;
    size_t plain = 0;
    int32_t head_cp = -1;   // the head when marks may join it here; -1 when they cannot
    uint32_t head_class = 0;  // the class its decomposition ends with (0 when it is itself)
    size_t first_mark = 0;  // where the head's marks begin
    int marks = 0;          // marks after the head so far
    int32_t starter = 0;    // the head with the marks joined so far
    int max_class = -1;     // highest class of a mark that stayed
    uint64_t kept = 0;      // the marks that stayed, by number
    uint32_t last = 0;
    bool open = false;     // the stretch must be written: composed here, or by the tables
    bool complex = false;  // by the tables
    bool wrote = false;
    auto finish = [&](size_t end) __attribute__((always_inline)) {
        out.append(text + plain, head - plain);
        wrote = true;
        open = false;
        plain = end;
        if (complex) {
            complex = false;
            return table_.map(text + head, end - head, work, out);
        }
        out.reserve(out.n + 4 + (end - head));
        out.n += encode(starter, reinterpret_cast<unsigned char *>(out.a + out.n));
        if (kept != 0) {
            int k = 0;
            for (size_t p = first_mark; p < end; k++) {
                int32_t m = 0;
                const size_t mlen = utf8_well_formed(s, p, end, m);
                if ((kept >> k) & 1) out.append(text + p, mlen);
                p += mlen;
            }
        }
        return true;
    };
    bool head_known = from == 0;  // head_cp is the head's (no head yet: -1)
    size_t i = from;
    while (i < len) {
        if (!open) {
            const size_t at = i;
            i = skip(s, i, len, head);
            if (i != at) {
                marks = 0;
                head_known = false;
            }
            if (i >= len) break;
            // The usual stretch: an ASCII letter and one mark of U+0300-U+036F,
            // then ASCII or the end.
            if (i == head + 1 && s[head] < 0x80 && s[head] != 0 && (s[i] == 0xCC || s[i] == 0xCD) &&
                i + 1 < len && (s[i + 1] & 0xC0) == 0x80 && !ascii_pairs_.empty()) {
                const unsigned m = ((s[i] & 0x1Fu) << 6 | (s[i + 1] ^ 0x80u)) - 0x300u;
                const size_t after = i + 2;
                if (m < 0x70 && ((ascii_marks_[m >> 6] >> (m & 63)) & 1) != 0 &&
                    (after == len || (s[after] < 0x80 && s[after] != 0))) {
                    const uint16_t c = ascii_pairs_[m * 128 + s[head]];
                    if (c != 0) {
                        out.append(text + plain, head - plain);
                        out.reserve(out.n + 4);
                        out.n += encode(c, reinterpret_cast<unsigned char *>(out.a + out.n));
                        plain = after;
                        wrote = true;
                    }
                    i = after;
                    continue;
                }
            }
        }
        const unsigned char b = s[i];
        int32_t cp = b;
        uint32_t v = 0;
        const size_t clen = b != 0 && b < 0x80 ? 1 : read(s, i, len, cp, v);
        if (clen == 1) v = verdict(cp);
        if constexpr (kNote) {
            if ((v & kSelf) == 0) inside_bmp = false;  // malformed, beyond the BMP, or decomposing
        }
        if (clen == 0) {
            complex = open = true;
            if (!finish(len)) return Result::failed;
            break;
        }
        if (!head_known && (v & kSplit) == 0) {
            int32_t hc = s[head];
            uint32_t hv = 0;
            if (s[head] >= 0x80) read(s, head, len, hc, hv);
            else hv = verdict(hc);
            // A split head that is not itself comes back as itself alone: marks
            // of its decomposition's last class or higher join it as they would
            // join that decomposition.
            head_cp = (hv & (kSelf | kSplit)) != 0 ? hc : -1;
            head_class = (hv & kSelf) != 0 ? 0 : hv & 0xFF;
            head_known = true;
        }
        const uint32_t cc = v & 0xFF;
        if ((v & kSplit) != 0) {
            if (open && !finish(i)) return Result::failed;
            head = i;
            head_cp = cp;
            head_class = (v & kSelf) != 0 ? 0 : cc;
            head_known = true;
            marks = 0;
        } else if ((v & kSelf) != 0 && cc != 0 && head_cp >= 0 && !complex && cc >= (marks == 0 ? head_class : last) &&
                   marks < 64) {
            if (marks == 0) {
                first_mark = i;
                starter = head_cp;
                max_class = -1;
                kept = 0;
            }
            last = cc;
            bool joined = false;
            if (static_cast<int>(cc) > max_class) {
                const int32_t c = table_.composite(starter, cp);
                if (c < 0) {
                    complex = open = true;
                } else if (c > 0) {
                    starter = c;
                    joined = open = true;
                }
            }
            if (!joined) {
                max_class = std::max(max_class, static_cast<int>(cc));
                kept |= uint64_t{1} << marks;
            }
            marks++;
        } else {
            complex = open = true;
        }
        i += clen;
    }
    if (open && !finish(len)) return Result::failed;
    if constexpr (kNote) *bmp = inside_bmp;
    if (!wrote) return Result::unchanged;
    out.append(text + plain, len - plain);
    return Result::mapped;
}

const NormalizationQuickCheck *normalization_quick_check(utf8proc_option_t options) {
    if (!normalization_quick_checks_on() || !normalization_tables_on()) return nullptr;
    // One per form, built on first use (thread-safe) beside the form's tables.
    switch (static_cast<int>(options)) {
        case UTF8PROC_NULLTERM | UTF8PROC_STABLE | UTF8PROC_DECOMPOSE: {
            static const NormalizationQuickCheck q(options, *normalization_table(options));
            return &q;
        }
        case UTF8PROC_NULLTERM | UTF8PROC_STABLE | UTF8PROC_COMPOSE: {
            static const NormalizationQuickCheck q(options, *normalization_table(options));
            return &q;
        }
        case UTF8PROC_NULLTERM | UTF8PROC_STABLE | UTF8PROC_COMPAT | UTF8PROC_DECOMPOSE: {
            static const NormalizationQuickCheck q(options, *normalization_table(options));
            return &q;
        }
        case UTF8PROC_NULLTERM | UTF8PROC_STABLE | UTF8PROC_COMPAT | UTF8PROC_COMPOSE: {
            static const NormalizationQuickCheck q(options, *normalization_table(options));
            return &q;
        }
        default:
            return nullptr;
    }
}

}  // namespace norvane::translit
