// get_string_script walked run by run over arbitrary bytes (unterminated, so
// reads past len show), plus get_char_script and get_script_languages on
// arbitrary values.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "string_utils.h"
#include "unicode_scripts.h"

namespace {

// The run detection step by step: decode forwards, and at a script change
// walk back over the trailing common characters.
string_script_t reference(const char *str, size_t len) {
    // ascii starts true and is only ever cleared, while len grows from 0 and always marks the end
    // of the last accepted character.
    string_script_t r = {SCRIPT_UNKNOWN, 0, true};
    const auto *p = reinterpret_cast<const uint8_t *>(str);
    auto common = [](script_t s) { return s == SCRIPT_COMMON || s == SCRIPT_INHERITED; };
    while (r.len < len) {
        int32_t cp;
        // Passing the bytes left, not -1, keeps the decoder inside len. Malformed or cut-off
        // sequences give n <= 0 and end the run, as a NUL does.
        ssize_t n = utf8proc_iterate(p + r.len, static_cast<ssize_t>(len - r.len), &cp);
        if (n <= 0 || cp == 0) break;
        script_t s = get_char_script(static_cast<uint32_t>(cp));
        if (common(s)) {
            // A common script is only a placeholder: "12 " reads as common until a letter comes,
            // and that letter's script then names the whole run, leading characters included.
            if (r.script == SCRIPT_UNKNOWN) r.script = s;
        } else if (s == r.script || r.script == SCRIPT_UNKNOWN || common(r.script)) {
            // A character of unknown script may join a run that has no real script yet, but must
            // not overwrite a placeholder already recorded.
            if (s != SCRIPT_UNKNOWN) r.script = s;
        } else {
            // The trailing common characters go to the next run: for "abc, " followed by a
            // Cyrillic letter, len drops from 5 to 3. ascii is not recomputed, so a non-ASCII
            // character given back here still leaves it false.
            while (r.len > 0) {
                int32_t prev;
                ssize_t back = utf8proc_iterate_reversed(p, static_cast<ssize_t>(r.len), &prev);
                if (back <= 0 || prev <= 0 || !common(get_char_script(static_cast<uint32_t>(prev)))) break;
                r.len -= static_cast<size_t>(back);
            }
            break;
        }
        r.len += static_cast<size_t>(n);
        if (cp > 0x7F) r.ascii = false;
    }
    return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::vector<char> text(data, data + size);
    // data() of an empty vector may be null, so one byte is added to give the zero-length call
    // further down a real pointer.
    if (text.empty()) text.push_back('\0');
    size_t offset = 0;
    while (offset < size) {
        size_t left = size - offset;
        string_script_t run = get_string_script(text.data() + offset, left);
        if (run.len > left) abort();
        string_script_t want = reference(text.data() + offset, left);
        if (run.script != want.script || run.len != want.len || run.ascii != want.ascii) abort();
        if (static_cast<unsigned>(run.script) >= NUM_SCRIPTS) abort();
        // The first character at this offset was malformed or NUL. The offset would never advance,
        // so the walk ends here.
        if (run.len == 0) break;
        // Checked in one direction only: a false flag proves nothing about the bytes that remain
        // in the run.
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
        // The low byte gives any number from 0 to 255, without a prior check against NUM_SCRIPTS.
        script_languages_t langs = get_script_languages(static_cast<script_t>(value & 0xFF));
        if (langs.num_languages > MAX_SCRIPT_LANGUAGES) abort();
        for (size_t i = 0; i < langs.num_languages; i++) {
            if (langs.languages[i] == nullptr || strlen(langs.languages[i]) > 3) abort();
        }
    }
    return 0;
}
