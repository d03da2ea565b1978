// The auto step leaves mostly ASCII text (Latin addresses, and the runs other
// scripts' transliterators rewrote), and the same few non-ASCII words over and
// over; a whole-text latin-ascii pass spends its time proving that again.
#include "transliterate_auto_shortcut.hpp"

#include "norvane.hpp"
#include "norvane_ascii_shortcut.hpp"
#include "transliterate_auto_ascii_table.hpp"
#include "transliterate_auto_ascii_units.hpp"

namespace norvane::detail {

namespace {
std::optional<std::string> fold_word(std::string_view word) { return norvane::transliterate("latin-ascii", word); }
} // namespace

std::optional<std::string> auto_ascii_fold(std::string_view latin, uint64_t owner) {
    return fold_non_ascii_words(latin, owner, fold_word);
}

bool auto_ascii_fold_into(std::string_view latin, uint64_t owner, const char_table *table, std::string &out,
                          const mark_units *units, const chain_check *chain) {
    auto quick = [table, units, chain](std::string_view word, std::string &o) {
        return table != nullptr && (table->fold(word, o) || (units != nullptr && units->fold(*table, chain, word, o)));
    };
    return fold_non_ascii_words_into(latin, owner, fold_word, quick, out);
}

bool is_ascii(std::string_view text) {
    unsigned char any = 0;
    for (char ch : text) any |= static_cast<unsigned char>(ch);
    return any < 0x80;
}

} // namespace norvane::detail
