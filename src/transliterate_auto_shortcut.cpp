// The auto step leaves mostly ASCII text (Latin addresses, and the runs other
// scripts' transliterators rewrote), and the same few non-ASCII words over and
// over; a whole-text latin-ascii pass spends its time proving that again.
#include "transliterate_auto_shortcut.hpp"

#include "norvane.hpp"
#include "norvane_ascii_shortcut.hpp"

namespace norvane::detail {

std::optional<std::string> auto_ascii_fold(std::string_view latin, uint64_t owner) {
    auto fold = [](std::string_view word) { return norvane::transliterate("latin-ascii", word); };
    return fold_non_ascii_words(latin, owner, fold);
}

bool is_ascii(std::string_view text) {
    unsigned char any = 0;
    for (char ch : text) any |= static_cast<unsigned char>(ch);
    return any < 0x80;
}

} // namespace norvane::detail
