// Shortcut for text that is already folded (most lower-case text): a table of
// the two-byte characters folding leaves alone, and a word-at-a-time test for
// ASCII, so such text is matched in place without a folded copy.
#include <atomic>
#include <cstdint>
#include <cstring>
#include <new>

#include "numex_fold.h"

namespace norvane::numex_fold {

namespace {

std::atomic<bool> fast_path{true};

constexpr int32_t TABLE_SIZE = 0x800;  // every one- and two-byte character

// Built from the plain folding itself, under every set of rules, so the two
// can never disagree on a character the table covers.
struct StableTable {
    bool stable[TABLE_SIZE];
    StableTable() {
        for (int32_t cp = 0; cp < TABLE_SIZE; cp++) {
            char buf[4];
            size_t n = cp < 0x80 ? 1 : 2;
            if (n == 1) {
                buf[0] = static_cast<char>(cp);
            } else {
                buf[0] = static_cast<char>(0xC0 | (cp >> 6));
                buf[1] = static_cast<char>(0x80 | (cp & 0x3F));
            }
            std::string_view s(buf, n);
            bool same = cp != 0;
            try {
                for (Rules r : {Rules::Default, Rules::Turkic, Rules::Greek}) {
                    same = same && fold_key(s, r) == s;
                }
            } catch (const std::bad_alloc &) {
                same = false;  // the plain path then folds it
            }
            stable[cp] = same;
        }
    }
};

const StableTable &stable_table() {
    static const StableTable table;
    return table;
}

// Three-byte characters of scripts without case: kana, CJK ideographs, Hangul.
bool caseless_three_byte(int32_t cp) {
    return (cp >= 0x3041 && cp <= 0x30FA) || cp == 0x3007 || (cp >= 0x3400 && cp <= 0x4DBF) ||
           (cp >= 0x4E00 && cp <= 0x9FFF) || (cp >= 0xAC00 && cp <= 0xD7A3);
}

constexpr uint64_t ONES = 0x0101010101010101ULL;
constexpr uint64_t HIGH = 0x8080808080808080ULL;

// Eight ASCII bytes with no upper-case letter: a byte b < 0x80 gets its high
// bit from b + 0x3F exactly when b >= 'A', and from b + 0x25 when b > 'Z'.
bool plain_ascii_word(uint64_t w) {
    if ((w & HIGH) != 0) return false;
    uint64_t upper = (w + 0x3F * ONES) & ~(w + 0x25 * ONES) & HIGH;
    // NUL never reaches here from a C string, but keep it out of the shortcut.
    uint64_t zero = (w - ONES) & ~w & HIGH;
    return upper == 0 && zero == 0;
}

}  // namespace

bool folds_to_itself(std::string_view text, Rules) {
    if (!fast_path.load(std::memory_order_relaxed)) return false;
    const StableTable &table = stable_table();
    const auto *p = reinterpret_cast<const unsigned char *>(text.data());
    const size_t n = text.size();
    size_t i = 0;
    while (i < n) {
        if (i + 8 <= n) {
            uint64_t w;
            memcpy(&w, p + i, 8);
            if (plain_ascii_word(w)) {
                i += 8;
                continue;
            }
        }
        unsigned char b = p[i];
        if (b < 0x80) {
            if (!table.stable[b]) return false;
            i++;
        } else if ((b & 0xE0) == 0xC0) {
            if (i + 1 >= n || (p[i + 1] & 0xC0) != 0x80) return false;
            int32_t cp = ((b & 0x1F) << 6) | (p[i + 1] & 0x3F);
            if (cp < 0x80 || !table.stable[cp]) return false;
            i += 2;
        } else if ((b & 0xF0) == 0xE0) {
            if (i + 2 >= n || (p[i + 1] & 0xC0) != 0x80 || (p[i + 2] & 0xC0) != 0x80) return false;
            int32_t cp = ((b & 0x0F) << 12) | ((p[i + 1] & 0x3F) << 6) | (p[i + 2] & 0x3F);
            if (!caseless_three_byte(cp)) return false;
            i += 3;
        } else {
            return false;
        }
    }
    return true;
}

void set_fast_path(bool enabled) { fast_path.store(enabled, std::memory_order_relaxed); }

bool fast_path_enabled() { return fast_path.load(std::memory_order_relaxed); }

}  // namespace norvane::numex_fold
