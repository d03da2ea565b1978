// The UTF-8 comparisons, common prefixes, reversal, case mapping, code point
// lists and the character-walking byte-string helpers over arbitrary bytes.
// Memory safety for any input; for well-formed text also the properties the
// results must have.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "string_utils.h"

namespace {

// Decodes from the start and fails at the first sequence that does not decode. The empty string is
// valid. Callers use the result to decide which properties a string must satisfy beyond memory
// safety.
bool valid_utf8(const std::string &s) {
    const auto *p = reinterpret_cast<const uint8_t *>(s.data());
    size_t pos = 0;
    while (pos < s.size()) {
        int32_t cp;
        utf8proc_ssize_t n = utf8proc_iterate(p + pos, static_cast<utf8proc_ssize_t>(s.size() - pos), &cp);
        if (n <= 0 || !utf8proc_codepoint_valid(cp)) return false;
        pos += static_cast<size_t>(n);
    }
    return true;
}

// Counts the bytes that are not continuation bytes: C3 A9 counts as 1. This equals the number of
// characters only for well-formed text, so callers test validity first.
size_t count_codepoints(const std::string &s) {
    size_t n = 0;
    for (unsigned char c : s) n += (c & 0xC0) != 0x80;
    return n;
}

// Reduces a comparison result to -1, 0 or 1, so that two results can be compared without relying
// on their size.
int sign(int v) { return (v > 0) - (v < 0); }

// Runs the single-string helpers on s, which must hold no NUL: many of them take a C string, and
// their results are checked against s.size(). The caller cuts its strings to ensure this.
void exercise_one(const std::string &s, size_t budget) {
    const char *c = s.c_str();
    size_t len = s.size();
    bool ok = valid_utf8(s);
    // Never more than len, but it can fall inside a multi-byte character, so the calls given lim
    // also see cut-off sequences.
    size_t lim = budget <= len ? budget : len;

    ssize_t n = utf8_len(c, len);
    if (ok && n != static_cast<ssize_t>(count_codepoints(s))) abort();
    utf8_len(c, lim);

    char *rev = utf8_reversed_string(c);
    if (ok && rev == nullptr) abort();
    // Malformed text may be refused with null. Any result that does come back must keep the byte
    // length and return to the original when reversed again.
    if (rev != nullptr) {
        if (strlen(rev) != len) abort();
        char *back = utf8_reversed_string(rev);
        if (back == nullptr || s != back) abort();
        free(back);
        free(rev);
    }

    for (char *(*fn)(const char *) : {utf8_lower, utf8_upper}) {
        char *mapped = fn(c);
        if (ok && mapped == nullptr) abort();
        if (mapped != nullptr) {
            // Required even when the input was malformed: case mapping may fail, but may not
            // return broken UTF-8.
            if (!valid_utf8(mapped)) abort();
            free(mapped);
        }
    }
    char *stripped = utf8_lower_options(
        c, static_cast<utf8proc_option_t>(UTF8PROC_NULLTERM | UTF8PROC_STABLE | UTF8PROC_DECOMPOSE |
                                          UTF8PROC_COMPAT | UTF8PROC_STRIPMARK));
    free(stripped);

    uint32_array *cps = unicode_codepoints(c);
    // Unlike the reversal and case mapping, this must return a list for any input, even a
    // malformed one.
    if (cps == nullptr) abort();
    if (ok && cps->n != count_codepoints(s)) abort();
    // A list compared with itself must match over its full length from both ends.
    if (unicode_common_prefix(cps, cps) != cps->n || unicode_common_suffix(cps, cps) != cps->n) abort();
    if (!unicode_equals(cps, cps)) abort();
    uint32_array_destroy(cps);

    char_array *builder = char_array_new();
    char_array_append_reversed_len(builder, c, lim);
    char_array_cat_reversed(builder, c);
    // An upper bound only, because malformed bytes may be left out: the first call can add at most
    // lim bytes and the second at most len.
    if (char_array_len(builder) > lim + len) abort();
    char_array_destroy(builder);

    // Reversed walk from the end, as the suffix helpers do.
    const auto *bytes = reinterpret_cast<const uint8_t *>(c);
    ssize_t end = static_cast<ssize_t>(len);
    while (end > 0) {
        int32_t cp;
        ssize_t step = utf8proc_iterate_reversed(bytes, end, &cp);
        // Stops at bytes that do not decode backwards; without this, end would stop shrinking and
        // the loop would not finish.
        if (step <= 0) break;
        if (step > end || step > 4) abort();
        end -= step;
    }
    // Well-formed text must be walked all the way back to its start.
    if (ok && end != 0) abort();

    string_is_digit(c, lim);
    string_is_ignorable(c, lim);
    ssize_t at = string_next_hyphen_index(c, lim);
    // A negative index means nothing was found. lim is cast to signed because an unsigned
    // comparison would turn -1 into a huge number and abort.
    if (at >= static_cast<ssize_t>(lim)) abort();
    at = string_next_whitespace_len(c, lim);
    if (at >= static_cast<ssize_t>(lim)) abort();
    string_next_period_len(c, lim);
    string_next_codepoint_len(c, 0x2019, lim);
    size_t left = string_left_spaces_len(c, lim);
    size_t right = string_right_spaces_len(c, lim);
    if (left > lim || right > lim) abort();
    if (string_hyphen_prefix_len(c, lim) > lim || string_hyphen_suffix_len(c, lim) > lim) abort();
    char *trimmed = string_trim(c);
    if (trimmed == nullptr || strlen(trimmed) > len) abort();
    free(trimmed);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) return 0;
    // First byte: a length budget; the rest is two strings split at the first NUL.
    size_t budget = data[0];
    std::string rest(reinterpret_cast<const char *>(data + 1), size - 1);
    // Without a NUL, cut is npos: a takes the whole rest and b is empty.
    size_t cut = rest.find('\0');
    std::string a = rest.substr(0, cut);
    std::string b = cut == std::string::npos ? std::string() : rest.substr(cut + 1);
    // Drops everything from a second NUL on, so that b.size() agrees with what the C string
    // functions see.
    b = b.substr(0, strlen(b.c_str()));

    exercise_one(a, budget);
    exercise_one(b, budget);

    const char *pa = a.c_str(), *pb = b.c_str();
    bool ok = valid_utf8(a) && valid_utf8(b);
    size_t max_len = a.size() > b.size() ? a.size() : b.size();
    // Bounded by the longer string, so lim can exceed the shorter one, and the length-limited
    // calls must then stop at its terminator.
    size_t lim = budget <= max_len ? budget : max_len;

    int ab = utf8_compare(pa, pb);
    int ba = utf8_compare(pb, pa);
    if (utf8_compare(pa, pa) != 0) abort();
    // Swapping the arguments must flip the sign. This is asked only of well-formed text, as is the
    // rule that 0 means equal bytes.
    if (ok && sign(ab) != -sign(ba)) abort();
    if (ok && (ab == 0) != (a == b)) abort();
    utf8_compare_len(pa, pb, lim);
    int ci = utf8_compare_case_insensitive(pa, pb, lim);
    if (ok && ab == 0 && ci != 0) abort();
    utf8_compare_len_case_insensitive(pa, pb, lim);

    size_t p = utf8_common_prefix(pa, pb);
    // The two size checks come first, so the byte comparison covers a prefix that both strings
    // really have.
    if (p > a.size() || p > b.size() || a.compare(0, p, b, 0, p) != 0) abort();
    if (utf8_common_prefix_len(pa, pb, lim) > (a.size() < b.size() ? a.size() : b.size())) abort();
    if (ok && utf8_common_prefix(pa, pa) != a.size()) abort();

    size_t q = utf8_common_prefix_ignore_separators(pa, pb);
    // Checked against a alone: when separators are skipped, the matching parts of the two strings
    // can differ in length.
    if (q > a.size()) abort();
    utf8_common_prefix_len_ignore_separators(pa, pb, lim);
    bool eq = utf8_equal_ignore_separators(pa, pb);
    // Holds one way only, since strings with different bytes may still be equal once separators
    // are ignored.
    if (ok && a == b && !eq) abort();
    utf8_equal_ignore_separators_len(pa, pb, lim);
    return 0;
}
