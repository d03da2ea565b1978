// The scripts' transliterators leave combining marks after Latin letters
// that have no precomposed form (h + U+0330 from Arabic, k + U+0312 from
// Thai), and latin-ascii's table refuses a mark alone: it may reorder or
// compose with the letter before. The table's argument (see
// transliterate_auto_ascii_table.cpp) holds for any cut of the text into
// segments that each pass the check, not only single characters, so a letter
// and the mark after it are checked as one segment (chain_check::result_of)
// and, when let in, give the unit's result; a word of entries and such units
// is their concatenation. Units are checked when a word first needs them.
// The steps are read once per plan (the per-script tables read the same).
// The plain path is the engine call for the word
// (norvane::detail::set_mark_units(plan, false)); a differential test and the
// auto fuzzer hold them together.
#include "transliterate_auto_ascii_units.hpp"

#include <mutex>

#include "transliterate_auto_ascii_table.hpp"
#include "utf8_decode.h"

namespace norvane::detail {

namespace {

bool combining_mark(int32_t cp) { return cp >= 0x300 && cp < 0x370; }

} // namespace

mark_units::mark_units() = default;
mark_units::~mark_units() = default;

const std::optional<std::string> *mark_units::find(uint64_t key) const {
    auto it = units_.find(key);
    return it != units_.end() ? &it->second : nullptr;
}

std::optional<std::string> mark_units::unit(const chain_check *chain, std::string_view unit) const {
    if (chain == nullptr) return std::nullopt;
    const auto *s = reinterpret_cast<const unsigned char *>(unit.data());
    int32_t letter = 0, mark = 0;
    const size_t k = norvane::utf8_well_formed(s, 0, unit.size(), letter);
    if (k == 0 || k >= unit.size()) return std::nullopt;
    const size_t k2 = norvane::utf8_well_formed(s, k, unit.size(), mark);
    if (k2 == 0 || k + k2 != unit.size() || !combining_mark(mark)) return std::nullopt;
    const uint64_t key = static_cast<uint64_t>(letter) << 32 | static_cast<uint32_t>(mark);
    {
        std::shared_lock<std::shared_mutex> read(units_mutex_);
        if (const auto *hit = find(key)) return *hit;
        if (units_.size() >= kMaxUnits) return std::nullopt;
    }
    std::optional<std::string> result;
    std::string seg;
    if (chain->result_of(unit, seg) && seg.size() <= 255) result = std::move(seg);
    std::unique_lock<std::shared_mutex> write(units_mutex_);
    if (units_.size() < kMaxUnits) units_.emplace(key, result);
    return result;
}

bool mark_units::fold(const char_table &table, const chain_check *chain, std::string_view word,
                      std::string &out) const {
    const size_t mark_at = out.size();
    const auto *s = reinterpret_cast<const unsigned char *>(word.data());
    const size_t n = word.size();
    auto fail = [&] {
        out.resize(mark_at);
        return false;
    };
    bool any_unit = false;
    for (size_t i = 0; i < n;) {
        int32_t cp = 0, next = 0;
        const size_t k = norvane::utf8_well_formed(s, i, n, cp);
        if (k == 0) return fail();
        const size_t k2 = i + k < n ? norvane::utf8_well_formed(s, i + k, n, next) : 0;
        if (k2 > 0 && combining_mark(next) && !combining_mark(cp)) {
            std::optional<std::string> r = unit(chain, word.substr(i, k + k2));
            if (!r) return fail();
            out.append(*r);
            any_unit = true;
            i += k + k2;
            continue;
        }
        std::string_view r;
        if (!table.entry(static_cast<uint32_t>(cp), r)) return fail();
        out.append(r);
        i += k;
    }
    // A word the table takes alone is the table's (the caller asked it first).
    return any_unit || n == 0 ? true : fail();
}

} // namespace norvane::detail
