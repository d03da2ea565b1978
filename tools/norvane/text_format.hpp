// Small output helpers shared by the subcommands.
#pragma once

#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace norvane::cli {

// Appends text as a JSON string literal (with quotes), escaped by the JSON
// library. A byte that is not part of valid UTF-8 becomes U+FFFD, so the
// result is valid JSON whatever the text holds.
inline void append_json_string(std::string &out, std::string_view text) {
    thread_local nlohmann::json value = "";
    value.get_ref<std::string &>().assign(text); // keeps its buffer from call to call
    out += value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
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
