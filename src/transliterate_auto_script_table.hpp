// A direct table of the ASCII pipeline's result (a script's transliterator,
// then latin-ascii) for the characters whose result does not depend on their
// neighbours, for texts of one script (internal).
#ifndef NORVANE_TRANSLITERATE_AUTO_SCRIPT_TABLE_HPP
#define NORVANE_TRANSLITERATE_AUTO_SCRIPT_TABLE_HPP

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "unicode_script_types.h"

namespace norvane::detail {

class chain_check;
struct refused;

class script_table {
  public:
    // The table of the transliterators chain, one after another, over runs of
    // script (for a script whose runs the auto step keeps, only the fold);
    // nullptr when the chain's steps cannot be read (every text falls back
    // then). Steps that reuse has read already are shared with it.
    static std::unique_ptr<script_table> build(script_t script, const std::vector<std::string> &chain,
                                               const chain_check *reuse = nullptr);
    ~script_table();

    // Appends the pipeline's result for text and returns true when every
    // character of text has an entry; otherwise appends nothing and returns
    // false. Only characters of the table's script or Common/Inherited ones
    // have entries: the caller makes sure text has one of the script, so the
    // auto step gives the whole text to the transliterator as one run.
    bool fold_whole(std::string_view text, std::string &out) const;

    script_t script() const { return script_; }
    // Whether cp has an entry, and the entry (for tests); builds its page.
    bool has(uint32_t cp) const;
    std::string_view result(uint32_t cp) const;
    // Whether the table stopped making blocks (for tests).
    bool given_up() const { return given_up_.load(std::memory_order_relaxed); }
    // Why cp has no entry (for tests and the measuring tools).
    refused why(uint32_t cp) const;

  private:
    struct page {
        // Bit 0 an entry, bits 1-8 the result's length, the rest its offset in pool.
        uint32_t entries[256] = {};
        std::string pool;
    };
    script_table() = default;
    // The entries of the 256 code points of cp's block of 256, made on first use.
    const page &page_of(uint32_t cp) const;

    script_t script_ = SCRIPT_UNKNOWN;
    std::unique_ptr<chain_check> chain_;
    static constexpr size_t kPages = 0x110000 / 256;
    mutable std::unique_ptr<std::atomic<const page *>[]> pages_;
    mutable std::mutex building_;
    mutable std::vector<std::unique_ptr<page>> owned_;
    // Characters of the script examined and let in so far: a table that has
    // let in none of the first kGiveUp stops making blocks (han-latin's
    // spacing rules refuse every Han letter), and every text falls back.
    static constexpr size_t kGiveUp = 128;
    mutable size_t examined_ = 0, admitted_ = 0;
    mutable std::atomic<bool> given_up_{false};
};

// The script of the first character of text that is not Common or Inherited;
// SCRIPT_UNKNOWN when there is none or the bytes before it are not well-formed.
script_t first_script(std::string_view text);

} // namespace norvane::detail

#endif
