// Small output helpers shared by the subcommands.
#pragma once

#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>

namespace norvane::cli {

// Appends text as a JSON string literal (with quotes). Bytes that are not
// valid UTF-8 are passed through; control characters are escaped.
inline void append_json_string(std::string &out, std::string_view text) {
    static const char hex[] = "0123456789abcdef";
    out.push_back('"');
    for (unsigned char c : text) {
        switch (c) {
        case '"': out.append("\\\""); break;
        case '\\': out.append("\\\\"); break;
        case '\n': out.append("\\n"); break;
        case '\r': out.append("\\r"); break;
        case '\t': out.append("\\t"); break;
        default:
            if (c < 0x20 || c == 0x7f) {
                out.append("\\u00");
                out.push_back(hex[c >> 4]);
                out.push_back(hex[c & 0xf]);
            } else {
                out.push_back(static_cast<char>(c));
            }
        }
    }
    out.push_back('"');
}

template <class Int>
inline void append_int(std::string &out, Int value) {
    char buf[24];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
    (void)ec;
    out.append(buf, end);
}

// Parses a whole decimal field; false on anything else (sign, spaces, overflow).
template <class Int>
inline bool parse_int(std::string_view text, Int &value) {
    if (text.empty()) return false;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size();
}

} // namespace norvane::cli
