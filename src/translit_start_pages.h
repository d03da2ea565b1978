// Start entries of three-byte characters (U+0800-U+FFFF), by code point, in
// pages of 64 made on first use: most scripts other than Latin, Greek,
// Cyrillic, Armenian, Hebrew and Arabic live there, and the lead-byte entries
// can only say that no key begins with a character. An entry means what the
// entry of a smaller code point means (translit_start_tables.cpp) and is filled
// the same way, so the start tables' invariant covers it; switched off
// (translit_accelerators.h), those characters go back to the lead-byte entries.
// Internal to the library.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <new>

#include "translit_kept.h"

namespace norvane::translit {

class WideStarts {
  public:
    static constexpr int32_t kFirst = 0x800, kEnd = 0x10000;

    WideStarts() = default;
    WideStarts(const WideStarts &) = delete;
    WideStarts &operator=(const WideStarts &) = delete;
    ~WideStarts() {
        for (auto &p : pages_) delete[] p.load(std::memory_order_relaxed);
    }

    // The entry of code point cp (kFirst <= cp < kEnd), or nullptr when its page
    // cannot be made (the caller falls back to the lead-byte entry).
    std::atomic<uint64_t> *entry(int32_t cp) {
        const size_t page = static_cast<size_t>(cp) >> kShift;
        std::atomic<uint64_t> *p = kept_or_made_array(pages_[page], kPage);
        if (p == nullptr) return nullptr;
        return &p[static_cast<size_t>(cp) & (kPage - 1)];
    }

  private:
    static constexpr unsigned kShift = 6;
    static constexpr size_t kPage = size_t{1} << kShift;
    std::atomic<std::atomic<uint64_t> *> pages_[kEnd >> kShift] = {};
};

}  // namespace norvane::translit
