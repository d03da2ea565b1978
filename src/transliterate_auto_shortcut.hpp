// Shortcut for the latin-ascii pass of transliterate_auto_ascii (internal).
#ifndef NORVANE_TRANSLITERATE_AUTO_SHORTCUT_HPP
#define NORVANE_TRANSLITERATE_AUTO_SHORTCUT_HPP

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace norvane::detail {

// latin-ascii over the auto step's result, word by word: ASCII words are
// copied, the others folded once per thread and remembered under owner.
// Equal to one latin-ascii call over the whole text; nullopt when it fails.
std::optional<std::string> auto_ascii_fold(std::string_view latin, uint64_t owner);
class chain_check;
class char_table;
class mark_units;
// The same, appended to out; false when it fails. With table, the words
// whose every character has an entry come from it, and with units (and
// chain, latin-ascii's steps) too the words of entries and letters with a
// combining mark after them.
bool auto_ascii_fold_into(std::string_view latin, uint64_t owner, const char_table *table, std::string &out,
                          const mark_units *units = nullptr, const chain_check *chain = nullptr);

// latin-ascii leaves ASCII text as it is, so such a result needs no last pass.
bool is_ascii(std::string_view text);

} // namespace norvane::detail

#endif
