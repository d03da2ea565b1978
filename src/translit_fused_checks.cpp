/*
 * Marks the code points below U+0800 that two steps both leave alone, and shares each finished
 * table between threads through four slots filled by compare-and-swap.
 */
#include "translit_fused_checks.h"

#include <new>

namespace norvane::translit {

FusedCheck::FusedCheck(CopyMap &copies, const NormalizationQuickCheck &next) : copies_(&copies), next_(&next) {
    for (int32_t cp = 1; cp < 0x800; cp++) {
        if (!copies.plain_code_point(cp) || !next.stays(cp)) continue;
        if (cp < 0x80) {
            ascii_[cp >> 6] |= uint64_t{1} << (cp & 63);
        } else {
            // U+0641 sets bit 1 of word 25, where idle_prefix looks for its bytes D9 81: 0xD9 &
            // 0x1F is 25 and 0x81 ^ 0x80 is 1.
            bits_[cp >> 6] |= uint64_t{1} << (cp & 63);
        }
    }
}

FusedCheck *make_fused_check(std::atomic<FusedCheck *> (&slots)[4], CopyMap &copies,
                             const NormalizationQuickCheck &next) {
    FusedCheck *fresh = nullptr;
    for (auto &slot : slots) {
        FusedCheck *f = slot.load(std::memory_order_acquire);
        while (f == nullptr) {
            // Built at most once a call: if another pair's check wins this slot, the same object
            // is offered to the next empty one.
            if (fresh == nullptr) fresh = new (std::nothrow) FusedCheck(copies, next);
            if (fresh == nullptr) return nullptr;
            if (slot.compare_exchange_strong(f, fresh, std::memory_order_acq_rel)) return fresh;
            // Another thread filled the slot first: f is its check.
        }
        if (f->made_for(&copies, &next)) {
            delete fresh;
            return f;
        }
    }
    delete fresh;
    return nullptr;  // every slot holds another form's (not met: there are four)
}

void delete_fused_check(FusedCheck *f) { delete f; }

}  // namespace norvane::translit
