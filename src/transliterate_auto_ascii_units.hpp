// latin-ascii's table over words with combining marks, a letter and its mark
// taken as one unit (internal).
#ifndef NORVANE_TRANSLITERATE_AUTO_ASCII_UNITS_HPP
#define NORVANE_TRANSLITERATE_AUTO_ASCII_UNITS_HPP

#include <cstdint>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>

namespace norvane::detail {

class chain_check;
class char_table;

class mark_units {
  public:
    mark_units();
    ~mark_units();
    mark_units(const mark_units &) = delete;
    mark_units &operator=(const mark_units &) = delete;

    // Appends what the transliterator makes of word and returns true when
    // every character of word has an entry in table, or is a letter with the
    // combining mark (U+0300-U+036F) after it whose unit the check lets in;
    // otherwise appends nothing and returns false. chain holds the steps of
    // the transliterator table was made from (nullptr: every unit refused).
    bool fold(const char_table &table, const chain_check *chain, std::string_view word, std::string &out) const;

    // The unit's result, checked now if no word needed it yet.
    std::optional<std::string> unit(const chain_check *chain, std::string_view letter_and_mark) const;

  private:
    const std::optional<std::string> *find(uint64_t key) const;

    mutable std::shared_mutex units_mutex_;
    // By letter << 32 | mark; nullopt: refused. Bounded: past it, units are
    // refused unchecked and their words take the engine.
    static constexpr size_t kMaxUnits = 4096;
    mutable std::unordered_map<uint64_t, std::optional<std::string>> units_;
};

} // namespace norvane::detail

#endif
