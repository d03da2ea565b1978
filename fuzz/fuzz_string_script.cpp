// get_string_script walked run by run over arbitrary bytes (unterminated, so
// reads past len show), plus get_char_script and get_script_languages on
// arbitrary values.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "unicode_scripts.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::vector<char> text(data, data + size);
    if (text.empty()) text.push_back('\0');
    size_t offset = 0;
    while (offset < size) {
        size_t left = size - offset;
        string_script_t run = get_string_script(text.data() + offset, left);
        if (run.len > left) abort();
        if (static_cast<unsigned>(run.script) >= NUM_SCRIPTS) abort();
        if (run.len == 0) break;
        if (run.ascii) {
            for (size_t i = 0; i < run.len; i++) {
                if (static_cast<unsigned char>(text[offset + i]) >= 0x80) abort();
            }
        }
        offset += run.len;
    }
    string_script_t none = get_string_script(text.data(), 0);
    if (none.len != 0) abort();

    if (size >= 4) {
        uint32_t value;
        memcpy(&value, data, 4);
        script_t script = get_char_script(value);
        if (static_cast<unsigned>(script) >= NUM_SCRIPTS) abort();
        if (value > 0x10FFFF && script != SCRIPT_UNKNOWN) abort();
        script_languages_t langs = get_script_languages(static_cast<script_t>(value & 0xFF));
        if (langs.num_languages > MAX_SCRIPT_LANGUAGES) abort();
        for (size_t i = 0; i < langs.num_languages; i++) {
            if (langs.languages[i] == nullptr || strlen(langs.languages[i]) > 3) abort();
        }
    }
    return 0;
}
