/*
 * Shortcut for the last latin-ascii pass of auto_transliterator: words made
 * of ASCII bytes are copied, and each other word goes through latin-ascii on
 * its own, its result kept per thread for the next time the word comes (an
 * address file says "улица" and "Odós" many times over). It gives what the
 * whole text through latin-ascii gives as long as latin-ascii leaves ASCII
 * text alone and looks no further than a word for context, as the CLDR rules
 * do. Header only, part of the C++ layer; the plain path is one latin-ascii
 * call over the whole text, and a differential test holds the two together.
 * A text all of ASCII is passed back at once when the plan keeps it, and the
 * UTF-8 check before the call walks the bytes alone (quick_utf8).
 */
#ifndef NORVANE_ASCII_SHORTCUT_HPP
#define NORVANE_ASCII_SHORTCUT_HPP

#include <atomic>
#include <cstdint>
#include <functional>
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

// Whether text is well-formed UTF-8 with no NUL, by one walk over its bytes
// with no script look-ups. True only for texts the script-run walk also takes
// whole (the same rules: no overlong forms, surrogates or code points past
// U+10FFFF); the caller asks that walk when it is false, so a false here
// costs time only.
inline bool quick_utf8(std::string_view text) {
    const auto *s = reinterpret_cast<const unsigned char *>(text.data());
    const size_t n = text.size();
    size_t i = 0;
    while (i < n) {
        const unsigned b = s[i];
        if (b < 0x80) {
            if (b == 0) return false;
            i++;
        } else if (b < 0xE0) {
            if (b < 0xC2 || i + 1 >= n || (s[i + 1] & 0xC0u) != 0x80u) return false;
            i += 2;
        } else if (b < 0xF0) {
            if (i + 2 >= n) return false;
            const unsigned c1 = s[i + 1], c2 = s[i + 2];
            if ((c1 & 0xC0u) != 0x80u || (c2 & 0xC0u) != 0x80u) return false;
            // E0 below A0 is overlong, ED from A0 a surrogate.
            if ((b == 0xE0 && c1 < 0xA0) || (b == 0xED && c1 >= 0xA0)) return false;
            i += 3;
        } else {
            if (b > 0xF4 || i + 3 >= n) return false;
            const unsigned c1 = s[i + 1];
            if ((c1 & 0xC0u) != 0x80u || (s[i + 2] & 0xC0u) != 0x80u || (s[i + 3] & 0xC0u) != 0x80u) return false;
            // F0 below 90 is overlong, F4 from 90 past U+10FFFF.
            if ((b == 0xF0 && c1 < 0x90) || (b == 0xF4 && c1 >= 0x90)) return false;
            i += 4;
        }
    }
    return true;
}

// Lets the word cache be searched with a string_view.
struct word_hash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
};

// fold(text) is the plain latin-ascii call; the result is appended to out.
// quick(word, out) may append a word's result first, from a table, and say
// so. False when a fold fails (out then holds part of the text).
template <class Fold, class Quick>
bool fold_non_ascii_words_into(std::string_view text, uint64_t owner, const Fold &fold, const Quick &quick,
                               std::string &out) {
    struct cache {
        uint64_t owner = 0;
        std::unordered_map<std::string, std::string, word_hash, std::equal_to<>> words;
    };
    constexpr size_t kMaxWords = 16384; // then it starts afresh
    thread_local cache c;
    if (c.owner != owner) {
        c.words.clear();
        c.owner = owner;
    }
    const size_t n = text.size();
    size_t i = 0;
    while (i < n) {
        size_t end = i;
        unsigned char high = 0;
        while (end < n && text[end] != ' ' && text[end] != '\t') high |= static_cast<unsigned char>(text[end++]);
        std::string_view word = text.substr(i, end - i);
        if (high < 0x80) {
            out.append(word);
        } else if (quick(word, out)) {
        } else if (auto hit = c.words.find(word); hit != c.words.end()) {
            out.append(hit->second);
        } else {
            std::optional<std::string> folded = fold(word);
            if (!folded) return false;
            out.append(*folded);
            if (c.words.size() >= kMaxWords) c.words.clear();
            c.words.emplace(std::string(word), std::move(*folded));
        }
        i = end;
        while (i < n && (text[i] == ' ' || text[i] == '\t')) out.push_back(text[i++]);
    }
    return true;
}

template <class Fold>
std::optional<std::string> fold_non_ascii_words(std::string_view text, uint64_t owner, const Fold &fold) {
    std::string out;
    out.reserve(text.size() + text.size() / 4);
    auto none = [](std::string_view, std::string &) { return false; };
    if (!fold_non_ascii_words_into(text, owner, fold, none, out)) return std::nullopt;
    return out;
}

} // namespace norvane::detail

#endif
