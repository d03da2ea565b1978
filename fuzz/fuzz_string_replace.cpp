// string_replace, string_replace_with_array and the byte-string helpers
// against std::string models.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "string_utils.h"

namespace {

// Replaces matches from left to right without overlap and does not rescan what it inserted.
// Replacing "aa" with "b" in "aaa" matches at 0, resumes at 2 and gives "ba".
std::string model_replace(const std::string &s, const std::string &from, const std::string &to) {
    // An empty pattern would match at pos without moving it forward, so the loop below would never
    // end.
    if (from.empty()) return s;
    std::string out;
    size_t pos = 0;
    for (;;) {
        size_t hit = s.find(from, pos);
        if (hit == std::string::npos) break;
        out.append(s, pos, hit - pos);
        out += to;
        pos = hit + from.size();
    }
    out.append(s, pos, std::string::npos);
    return out;
}

// Reduces a comparison result to -1, 0 or 1, so that two functions can be compared by direction
// and not by size.
int sign(int v) { return (v > 0) - (v < 0); }

// Changes only the bytes A to Z, whatever the locale; bytes of multi-byte characters stay as they
// are.
std::string ascii_lower(std::string s) {
    for (char &c : s) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    }
    return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // Three strings separated by NUL bytes: text, pattern, replacement.
    std::string in(reinterpret_cast<const char *>(data), size);
    std::string parts[3];
    size_t pos = 0;
    for (auto &part : parts) {
        // A position of size + 1 means no parts are left, while a position equal to size still
        // yields an empty part. Parts that are not reached stay empty, and text after a third NUL
        // is ignored.
        if (pos > in.size()) break;
        size_t cut = in.find('\0', pos);
        part = in.substr(pos, cut == std::string::npos ? std::string::npos : cut - pos);
        pos = cut == std::string::npos ? in.size() + 1 : cut + 1;
    }
    const std::string &s = parts[0], &from = parts[1], &to = parts[2];
    // With a one-byte pattern, the largest output is 4096 times 256 bytes, or 1 MiB.
    if (s.size() > 4096 || to.size() > 256) return 0;  // keeps the output bounded

    char *out = string_replace(s.c_str(), from.c_str(), to.c_str());
    if (out == nullptr || model_replace(s, from, to) != out) abort();
    free(out);

    char_array *result = char_array_from_string("prefix:");
    // The array already holds text, so the check below shows that the result is appended to it. A
    // null replacement must act like an empty one.
    if (!string_replace_with_array(s.c_str(), from.c_str(), nullptr, result)) abort();
    if (std::string(char_array_get_string(result)) != "prefix:" + model_replace(s, from, "")) abort();
    char_array_destroy(result);
    if (string_replace(nullptr, from.c_str(), to.c_str()) != nullptr) abort();

    if (string_contains(s.c_str(), from.c_str()) != (s.find(from) != std::string::npos)) abort();
    if (string_starts_with(s.c_str(), from.c_str()) != (s.compare(0, from.size(), from) == 0)) abort();
    // The size test must come first, because the unsigned subtraction would wrap for a pattern
    // longer than the text.
    bool ends = s.size() >= from.size() && s.compare(s.size() - from.size(), from.size(), from) == 0;
    if (string_ends_with(s.c_str(), from.c_str()) != ends) abort();
    if (string_equals(s.c_str(), from.c_str()) != (s == from)) abort();

    size_t prefix = string_common_prefix(s.c_str(), from.c_str());
    // The prefix must be shared and also as long as possible: unless one string has ended, the
    // next bytes must differ.
    if (s.compare(0, prefix, from, 0, prefix) != 0 ||
        (prefix < s.size() && prefix < from.size() && s[prefix] == from[prefix]))
        abort();
    size_t suffix = string_common_suffix(s.c_str(), from.c_str());
    // Both bounds are tested before the subtractions that rely on them.
    if (suffix > s.size() || suffix > from.size() ||
        s.compare(s.size() - suffix, suffix, from, from.size() - suffix, suffix) != 0)
        abort();

    int ci = string_compare_case_insensitive(s.c_str(), from.c_str());
    // A nonzero result must have the same sign as the model's. Zero is let through here and
    // settled by the equality check that follows.
    if (sign(ci) != sign(ascii_lower(s).compare(ascii_lower(from))) && sign(ci) != 0) {
        // Byte order agrees with the lower-cased comparison except for NUL handling.
        abort();
    }
    if ((ci == 0) != (ascii_lower(s) == ascii_lower(from))) abort();
    string_compare_len_case_insensitive(s.c_str(), from.c_str(), to.size());

    char *swapped = string_replace_char(s.c_str(), 'a', 'b');
    // Swapping one byte for another must keep the length and leave no 'a' behind.
    if (swapped == nullptr || strlen(swapped) != s.size() || strchr(swapped, 'a') != nullptr) abort();
    string_lower(swapped);
    if (!string_is_lower(swapped)) abort();
    string_upper(swapped);
    if (!string_is_upper(swapped)) abort();
    // The count of changed bytes cannot exceed the length handed in.
    uint32_t changed = string_translate(swapped, s.size(), "B.", "c ", 2);
    if (changed > s.size()) abort();
    free(swapped);
    return 0;
}
