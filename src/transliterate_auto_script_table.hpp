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
    // Whether cp has an entry, and the entry (for tests); examines cp.
    bool has(uint32_t cp) const;
    std::string_view result(uint32_t cp) const;
    // Whether the table stopped examining characters (for tests).
    bool given_up() const { return given_up_.load(std::memory_order_relaxed); }
    // Why cp has no entry (for tests and the measuring tools).
    refused why(uint32_t cp) const;

  private:
    struct page {
        // By code point of the block: 0 not examined yet, else bit 0 examined,
        // bit 1 an entry, bits 2-9 the result's length (in data).
        std::atomic<uint32_t> meta[256] = {};
        const char *data[256] = {}; // written before its meta
    };
    script_table() = default;
    // cp's block of 256 code points, made (empty) on first use.
    page &page_of(uint32_t cp) const;
    // cp's meta, examining cp first if no text has needed it yet.
    uint32_t meta_of(page &p, uint32_t cp) const {
        const uint32_t e = p.meta[cp & 0xFF].load(std::memory_order_acquire);
        return e != 0 ? e : examine(p, cp);
    }
    uint32_t examine(page &p, uint32_t cp) const;

    script_t script_ = SCRIPT_UNKNOWN;
    std::unique_ptr<chain_check> chain_;
    static constexpr size_t kPages = 0x110000 / 256;
    mutable std::unique_ptr<std::atomic<page *>[]> pages_;
    mutable std::mutex building_;
    mutable std::vector<std::unique_ptr<page>> owned_;
    // The results, in chunks that never move (readers hold pointers into them).
    static constexpr size_t kChunk = 4096;
    mutable std::vector<std::unique_ptr<char[]>> chunks_;
    mutable size_t chunk_used_ = kChunk;
    // Characters of the script examined and let in so far: a table that has
    // let in none of the first kGiveUp stops examining (han-latin's spacing
    // rules refuse every Han letter), and every text falls back.
    static constexpr size_t kGiveUp = 128;
    mutable size_t examined_ = 0, admitted_ = 0;
    mutable std::atomic<bool> given_up_{false};
};

// The script of the first character of text that is not Common or Inherited;
// SCRIPT_UNKNOWN when there is none or the bytes before it are not well-formed.
script_t first_script(std::string_view text);

} // namespace norvane::detail

#endif
