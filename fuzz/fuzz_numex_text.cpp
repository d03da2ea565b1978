// Recognition and replacement of arbitrary text with a fixed table.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "../tests/test_numex_fixtures.h"
#include "../tools/numex_builder/numex_builder.cpp"
#include "numex.h"

namespace {

const char *const kLanguages[] = {"en", "en-wt", "de", "ko", "la", "es", "xx", "one"};

// Returns a value only so that it can initialise the static in the entry point, which runs the
// installation once, on the first input.
bool install_once() {
    std::string error;
    if (!numex_fixtures::install_all(&error)) abort();
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static bool installed = install_once();
    (void)installed;
    if (size == 0) return 0;
    // First byte picks the language; the rest is the text.
    const char *lang = kLanguages[data[0] % std::size(kLanguages)];
    std::string text(reinterpret_cast<const char *>(data + 1), size - 1);
    char *str = text.data();
    // The text may hold NUL bytes. The length stops at the first one, so the bounds below match
    // what the C functions can see.
    size_t len = strlen(str);

    numex_result_array *results = convert_numeric_expressions(str, const_cast<char *>(lang));
    if (results != nullptr) {
        size_t end = 0;
        for (size_t i = 0; i < results->n; i++) {
            const numex_result_t &r = results->a[i];
            // Matches must be non-empty, in text order, free of overlap and inside the text. After
            // a match at 0 of length 4, the next may start at 4 but not at 3.
            if (r.len == 0 || r.start < end || r.start + r.len > len) abort();
            end = r.start + r.len;
        }
    }
    numex_result_array_destroy(results);
    free(replace_numeric_expressions(str, const_cast<char *>(lang)));
    ordinal_suffix_len(str, len, const_cast<char *>(lang));
    possible_ordinal_digit_len(str, len);
    is_likely_roman_numeral(str);

    token_array *tokens = token_array_new();
    // Cuts the text into 3-byte tokens with a shorter last one: 7 bytes give lengths 3, 3 and 1.
    // The cuts ignore character boundaries, so a token can begin or end inside a multi-byte
    // character.
    for (size_t i = 0; i < len; i += 3) {
        token_array_push(tokens, token_t{i, len - i < 3 ? len - i : 3, NORVANE_TOKEN_TYPE_WORD});
    }
    uint32_array *suffixes = uint32_array_new();
    add_ordinal_suffix_lengths(suffixes, str, tokens, const_cast<char *>(lang));
    // There must be one suffix length per token, and none for an empty text.
    if (suffixes->n != tokens->n) abort();
    uint32_array_destroy(suffixes);
    token_array_destroy(tokens);
    return 0;
}
