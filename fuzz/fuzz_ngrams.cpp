// add_ngrams over arbitrary bytes (unterminated, so reads past len show)
// against a model built from utf8proc_iterate.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ngrams.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 2) return 0;
    // Byte 0: n (the top bit asks for a huge n); byte 1: prefix/suffix flags.
    size_t n = data[0] & 0x7F;
    if (data[0] & 0x80) n = (size_t{1} << 40) + n;
    bool prefix = data[1] & 1, suffix = data[1] & 2;
    size_t len = size - 2;
    std::vector<char> word(data + 2, data + size);
    if (word.empty()) word.push_back('\0');  // a valid pointer for len 0

    // The characters the walk decodes before a NUL or malformed byte.
    std::vector<std::string> chars;
    size_t pos = 0;
    while (pos < len) {
        int32_t cp = 0;
        auto got = utf8proc_iterate(reinterpret_cast<const uint8_t *>(word.data() + pos),
                                    static_cast<utf8proc_ssize_t>(len - pos), &cp);
        if (got <= 0 || cp == 0) break;
        chars.emplace_back(word.data() + pos, static_cast<size_t>(got));
        pos += static_cast<size_t>(got);
    }
    bool whole = pos == len;
    std::vector<std::string> expected;
    if (n > 0 && chars.size() >= n && !(whole && chars.size() == n)) {
        size_t consumed = 0;
        for (size_t i = 0; i < n - 1; i++) consumed += chars[i].size();
        for (size_t start = 0; start + n <= chars.size(); start++) {
            consumed += chars[start + n - 1].size();
            std::string gram;
            if (prefix && start > 0) gram += "_";
            for (size_t j = start; j < start + n; j++) gram += chars[j];
            if (suffix && consumed < len) gram += "_";
            expected.push_back(gram);
        }
    }

    cstring_array *grams = cstring_array_new();
    cstring_array_add_string(grams, "kept");
    bool any = add_ngrams(grams, n, word.data(), len, prefix, suffix);
    if (any != !expected.empty()) abort();
    if (cstring_array_num_strings(grams) != expected.size() + 1) abort();
    for (size_t i = 0; i < expected.size(); i++) {
        auto idx = static_cast<uint32_t>(i + 1);
        if (expected[i] != cstring_array_get_string(grams, idx)) abort();
        if (cstring_array_token_length(grams, idx) != static_cast<int64_t>(expected[i].size())) abort();
    }
    cstring_array_destroy(grams);
    return 0;
}
