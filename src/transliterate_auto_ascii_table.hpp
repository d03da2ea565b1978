// A direct table of latin-ascii's result for the characters whose result
// does not depend on their neighbours, for the ASCII pipeline (internal).
#ifndef NORVANE_TRANSLITERATE_AUTO_ASCII_TABLE_HPP
#define NORVANE_TRANSLITERATE_AUTO_ASCII_TABLE_HPP

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace norvane::detail {

// The steps of transliterators run one after another (a transform's steps in
// its place), read for the check that a character's result does not depend
// on its neighbours (the argument is in transliterate_auto_ascii_table.cpp).
// Why a character has no entry: the first step whose check failed and how.
enum class refusal {
    none,
    normalization, // its segment's first character may compose with or reorder around the text before
    inside_key,    // that character is in some key past the key's first element
    starts_key,    // it starts a key other than one plain one-character key
    looks_out,     // a later character of the segment starts a key that looks past the segment
    too_long,      // the result is longer than 255 bytes or holds a NUL
    engine,        // the engine's result for the character alone differs, or the engine failed
    malformed,
};
struct refused {
    refusal why = refusal::none;
    size_t step = 0; // the step of the whole chain, counted from 0
};

class chain_check {
  public:
    // nullptr when no table is installed, a name is unknown or a step is of a
    // kind the check does not read. The steps of a name that reuse has too
    // are shared with it, not read again.
    static std::unique_ptr<chain_check> build(const std::vector<std::string> &names,
                                              const chain_check *reuse = nullptr);
    ~chain_check();
    // True, with the chain's result for cp alone in seg, when every step lets
    // cp through and the engine gives the same result for cp alone.
    bool result(uint32_t cp, std::string &seg, refused *why = nullptr) const;
    // The same for a unit of several characters taken as one segment (its
    // first character then stands where cp stands in the argument).
    bool result_of(std::string_view unit, std::string &seg, refused *why = nullptr) const;
    size_t steps() const;
    // Some key rescans its replacement; some key may hold c (any non-ASCII c).
    bool revisits() const;
    bool mentions(unsigned char c) const;

  private:
    chain_check();
    struct impl;
    std::unique_ptr<impl> impl_;
};

class char_table {
  public:
    // The table of the installed transliterator `name`, worked out from its
    // steps and rule keys; empty (every word falls back) when a step is of a
    // kind the check does not read, or no table is installed.
    static std::unique_ptr<char_table> build(const char *name);

    // Appends what the transliterator makes of word and returns true when
    // every character of word has an entry; otherwise appends nothing and
    // returns false, and the word takes the general path.
    bool fold(std::string_view word, std::string &out) const;

    // The same for a whole text that the auto step would leave as one run
    // of Latin, common or inherited characters: every character must have
    // an entry of such a script whose result latin-ascii leaves as it is, so
    // the second latin-ascii pass of transliterate_auto_ascii changes
    // nothing either.
    bool fold_whole(std::string_view text, std::string &out) const;

    // Whether the transliterator may be run word by word around c (space,
    // tab): c is in no rule key and no normalisation touches it.
    bool separator(unsigned char c) const;
    // Whether every ASCII character but NUL is its own result.
    bool ascii_unchanged() const;

    // Whether code point cp has an entry (for tests).
    bool has(uint32_t cp) const;
    // cp's result, when it has an entry.
    bool entry(uint32_t cp, std::string_view &result) const;
    size_t size() const { return count_; }

    // The code points examined: Latin letters and the common signs around them.
    static constexpr uint32_t kLimit = 0x3000;

  private:
    bool walk(std::string_view text, uint32_t need, std::string &out) const;
    // By code point below kLimit: bit 0 an entry, bit 1 fit for fold_whole,
    // bits 2-9 the result's length (at most 255 bytes), the rest its offset in pool_.
    std::vector<uint32_t> entries_;
    std::string pool_;
    size_t count_ = 0;
    uint64_t ascii_same_[2] = {0, 0}; // ASCII characters whose entry is fit for both walks and themselves
    uint64_t separators_[2] = {0, 0};
};

} // namespace norvane::detail

#endif
