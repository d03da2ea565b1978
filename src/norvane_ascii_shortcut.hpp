/*
 * Shortcut for the last latin-ascii pass of auto_transliterator: words made
 * of ASCII bytes are copied, and each other word goes through latin-ascii on
 * its own, its result kept per thread for the next time the word comes (an
 * address file says "улица" and "Odós" many times over). It gives what the
 * whole text through latin-ascii gives as long as latin-ascii leaves ASCII
 * text alone and looks no further than a word for context, as the CLDR rules
 * do. Header only, part of the C++ layer; the plain path is one latin-ascii
 * call over the whole text, and a differential test holds the two together.
 * A text all of ASCII is passed back at once when the plan keeps it.
 */
#ifndef NORVANE_ASCII_SHORTCUT_HPP
#define NORVANE_ASCII_SHORTCUT_HPP

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace norvane::detail {

// A number for each owner of cached results, so a thread's cache never
// serves one owner (and its table) what another one made.
inline uint64_t new_fold_owner() {
    static std::atomic<uint64_t> next{1};
    return next.fetch_add(1, std::memory_order_relaxed);
}

// Whether text is ASCII with no NUL: with a plan that keeps the runs of every
// ASCII character's script as they are or runs latin-ascii over them, such a
// text is its own result, and the script runs, the copies and the fold can
// all be skipped.
inline bool plain_ascii(std::string_view text) {
    unsigned char any = 0, nul = 0;
    for (char ch : text) {
        const auto b = static_cast<unsigned char>(ch);
        any |= b;
        nul |= b == 0;
    }
    return any < 0x80 && nul == 0;
}

// fold(text) is the plain latin-ascii call.
template <class Fold>
std::optional<std::string> fold_non_ascii_words(std::string_view text, uint64_t owner, const Fold &fold) {
    struct cache {
        uint64_t owner = 0;
        std::unordered_map<std::string, std::string> words;
        std::string key;
    };
    constexpr size_t kMaxWords = 16384; // then it starts afresh
    thread_local cache c;
    if (c.owner != owner) {
        c.words.clear();
        c.owner = owner;
    }
    std::string out;
    out.reserve(text.size() + text.size() / 4);
    size_t i = 0;
    while (i < text.size()) {
        if (text[i] == ' ' || text[i] == '\t') {
            out.push_back(text[i++]);
            continue;
        }
        size_t end = text.find_first_of(" \t", i);
        if (end == std::string_view::npos) end = text.size();
        std::string_view word = text.substr(i, end - i);
        i = end;
        bool ascii = true;
        for (char ch : word) ascii = ascii && static_cast<unsigned char>(ch) < 0x80;
        if (ascii) {
            out.append(word);
            continue;
        }
        c.key.assign(word);
        auto hit = c.words.find(c.key);
        if (hit != c.words.end()) {
            out.append(hit->second);
            continue;
        }
        std::optional<std::string> folded = fold(word);
        if (!folded) return std::nullopt;
        out.append(*folded);
        if (c.words.size() >= kMaxWords) c.words.clear();
        c.words.emplace(c.key, std::move(*folded));
    }
    return out;
}

} // namespace norvane::detail

#endif
