/*
 * Shortcut for the last latin-ascii pass of auto_transliterator: only the
 * stretch of words from the first to the last word holding a non-ASCII byte
 * goes through the engine; the ASCII words before and after it are copied.
 * It gives what the whole text through latin-ascii gives as long as
 * latin-ascii leaves ASCII text alone and looks no further than a word for
 * context, as the CLDR rules do. Header only, part of the C++ layer; the
 * plain path is one latin-ascii call over the whole text.
 */
#ifndef NORVANE_ASCII_SHORTCUT_HPP
#define NORVANE_ASCII_SHORTCUT_HPP

#include <optional>
#include <string>
#include <string_view>

namespace norvane::detail {

// fold(text) is the plain latin-ascii call.
template <class Fold>
std::optional<std::string> fold_non_ascii_words(std::string_view text, const Fold &fold) {
    size_t first = std::string_view::npos, last = 0;
    for (size_t i = 0; i < text.size(); i++) {
        if (static_cast<unsigned char>(text[i]) >= 0x80) {
            if (first == std::string_view::npos) first = i;
            last = i;
        }
    }
    if (first == std::string_view::npos) return std::string(text);
    size_t begin = text.find_last_of(" \t", first);
    begin = begin == std::string_view::npos ? 0 : begin + 1;
    size_t end = text.find_first_of(" \t", last);
    if (end == std::string_view::npos) end = text.size();
    std::optional<std::string> middle = fold(text.substr(begin, end - begin));
    if (!middle) return std::nullopt;
    std::string out;
    out.reserve(begin + middle->size() + (text.size() - end));
    out.append(text.substr(0, begin)).append(*middle).append(text.substr(end));
    return out;
}

} // namespace norvane::detail

#endif
