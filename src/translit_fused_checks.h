// A filter's protect step and the normalisation step after it judged by one
// read of the text. The Arabic-script transliterators begin by hiding the
// characters outside their filter (a transform to one rule set, idle on
// nearly every name) and then decompose (NFKD leaves four names in five as
// they are); each read the whole text to find it had nothing to do. Here a
// bit per code point below U+0800 (one- and two-byte characters: made in a
// moment, and the scripts whose names hit this) says both have nothing to do
// with that character, so a text of such characters skips both steps after
// one read; elsewhere the protect step's own check goes on from where this
// read stopped. Switched by
// fused_filter_checks (translit_accelerators.h); the differential tests run
// it against the two checks one after the other. Internal to the library.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "translit_copy_map.h"
#include "translit_normalize_quick.h"

namespace norvane::translit {

class FusedCheck {
public:
    // Both verdicts for every code point below U+0800, worked out at once (the
    // copy map's words there are filled on the way).
    FusedCheck(CopyMap &copies, const NormalizationQuickCheck &next);
    FusedCheck(const FusedCheck &) = delete;
    FusedCheck &operator=(const FusedCheck &) = delete;

    bool made_for(const CopyMap *copies, const NormalizationQuickCheck *next) const {
        return copies == copies_ && next == next_;
    }

    // The length of the longest prefix of text[0, len) of well-formed one- and
    // two-byte characters (no NUL) that both steps leave as they are.
    size_t idle_prefix(const char *text, size_t len) const {
        const auto *s = reinterpret_cast<const unsigned char *>(text);
        size_t i = 0;
        while (i < len) {
            const unsigned char b = s[i];
            if (b < 0x80) {
                if (((ascii_[b >> 6] >> (b & 63)) & 1) == 0) return i;
                i++;
                continue;
            }
            if (b < 0xE0) {
                if (b < 0xC2 || i + 1 >= len) return i;  // overlong or cut short
                const unsigned c1 = s[i + 1] ^ 0x80u;
                if (c1 >= 0x40) return i;
                if (((bits_[b & 0x1Fu] >> c1) & 1) == 0) return i;
                i += 2;
                continue;
            }
            return i;
        }
        return i;
    }

private:
    const CopyMap *copies_;
    const NormalizationQuickCheck *next_;
    uint64_t ascii_[2] = {};       // NUL has no bit
    uint64_t bits_[0x800 / 64] = {};  // U+0080-U+07FF
};

// The fused check of these two steps among `slots` (one per normalisation
// form), made on first use; nullptr while the switch is off or when it cannot
// be made.
inline FusedCheck *fused_check_of(std::atomic<FusedCheck *> (&slots)[4], CopyMap &copies,
                                  const NormalizationQuickCheck &next);
void delete_fused_check(FusedCheck *f);
FusedCheck *make_fused_check(std::atomic<FusedCheck *> (&slots)[4], CopyMap &copies,
                             const NormalizationQuickCheck &next);

inline FusedCheck *fused_check_of(std::atomic<FusedCheck *> (&slots)[4], CopyMap &copies,
                                  const NormalizationQuickCheck &next) {
    if (!fused_filter_checks_on()) return nullptr;
    for (auto &slot : slots) {
        FusedCheck *f = slot.load(std::memory_order_acquire);
        if (f == nullptr) break;
        if (f->made_for(&copies, &next)) return f;
    }
    return make_fused_check(slots, copies, next);
}

}  // namespace norvane::translit
