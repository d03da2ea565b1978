/*
 * Turns UTF-8 text into the folded form used for matching number words, one character at a time.
 * rules_for picks the language's exceptions, fold decodes the text, and fold_char maps each
 * character and writes the result through put, which also notes the source offset. fold_key runs
 * the same walk without offsets, so a key and a text folded under equal rules can be compared byte
 * for byte.
 */
#include "numex_fold.h"

#include <utf8proc.h>

namespace norvane::numex_fold {

namespace {

// Adds one origin entry per byte written, so origin stays as long as out: ß at offset 3 becomes
// "ss" and adds 3 twice.
void put(int32_t cp, size_t from, std::string *out, std::vector<size_t> *origin) {
    utf8proc_uint8_t buf[4];
    utf8proc_ssize_t n = utf8proc_encode_char(cp, buf);
    out->append(reinterpret_cast<const char *>(buf), static_cast<size_t>(n));
    if (origin != nullptr) origin->insert(origin->end(), static_cast<size_t>(n), from);
}

bool greek_letter(int32_t cp) {
    return (cp >= 0x370 && cp <= 0x3FF) || (cp >= 0x1F00 && cp <= 0x1FFF);
}

bool combining_mark(int32_t cp) { return cp >= 0x300 && cp <= 0x36F; }

void fold_char(int32_t cp, Rules rules, size_t from, std::string *out,
               std::vector<size_t> *origin) {
    // Tested before any rule, so a soft hyphen inside a word leaves neither bytes nor origin
    // entries.
    if (utf8proc_get_property(cp)->ignorable) return;
    if (cp == 0x130) {
        // Full folding gives "i" plus a combining dot, which no key holds.
        put('i', from, out, origin);
        return;
    }
    if (rules == Rules::Turkic && cp == 'I') {
        put(0x131, from, out, origin);
        return;
    }
    utf8proc_option_t options = UTF8PROC_CASEFOLD;
    if (rules == Rules::Greek) {
        if (combining_mark(cp)) return;
        // Splitting is limited to Greek letters, so é keeps its accent while ά becomes α plus a
        // mark that the loop below drops.
        if (greek_letter(cp)) options = static_cast<utf8proc_option_t>(options | UTF8PROC_DECOMPOSE);
    }
    utf8proc_int32_t seq[8];
    int boundclass = 0;
    utf8proc_ssize_t n = utf8proc_decompose_char(cp, seq, 8, options, &boundclass);
    // A count above 8 means seq was too small to hold the result; the character is then kept
    // unfolded.
    if (n <= 0 || n > 8) {
        put(cp, from, out, origin);
        return;
    }
    for (utf8proc_ssize_t i = 0; i < n; i++) {
        if (rules == Rules::Greek && combining_mark(seq[i])) continue;
        put(seq[i], from, out, origin);
    }
}

}  // namespace

Rules rules_for(std::string_view lang) {
    if (lang == "tr" || lang == "az") return Rules::Turkic;
    if (lang == "el") return Rules::Greek;
    return Rules::Default;
}

// text must not point into out, which is cleared first.
void fold(std::string_view text, Rules rules, std::string *out, std::vector<size_t> *origin) {
    out->clear();
    out->reserve(text.size() + text.size() / 8);
    if (origin != nullptr) {
        origin->clear();
        origin->reserve(text.size() + text.size() / 8);
    }
    const auto *p = reinterpret_cast<const utf8proc_uint8_t *>(text.data());
    size_t i = 0;
    while (i < text.size()) {
        utf8proc_int32_t cp = 0;
        utf8proc_ssize_t n =
            utf8proc_iterate(p + i, static_cast<utf8proc_ssize_t>(text.size() - i), &cp);
        if (n <= 0) {
            // The scan stops at such a byte anyway; what follows stays as it is.
            out->append(text.substr(i));
            if (origin != nullptr) {
                for (size_t k = i; k < text.size(); k++) origin->push_back(k);
            }
            return;
        }
        fold_char(cp, rules, i, out, origin);
        i += static_cast<size_t>(n);
    }
}

bool only_ignorable(std::string_view text) {
    const auto *p = reinterpret_cast<const utf8proc_uint8_t *>(text.data());
    size_t i = 0;
    while (i < text.size()) {
        utf8proc_int32_t cp = 0;
        utf8proc_ssize_t n =
            utf8proc_iterate(p + i, static_cast<utf8proc_ssize_t>(text.size() - i), &cp);
        if (n <= 0 || !utf8proc_get_property(cp)->ignorable) return false;
        i += static_cast<size_t>(n);
    }
    return true;
}

std::string fold_key(std::string_view text, Rules rules) {
    std::string out;
    fold(text, rules, &out, nullptr);
    return out;
}

}  // namespace norvane::numex_fold
