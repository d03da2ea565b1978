// Consecutive steps that leave most texts alone (a filter's protect step,
// NFC, a filtered halfwidth pass), judged by one read of the text instead of
// one per step: a bit per BMP code point says that every step of the run
// gives back any text made of such characters unchanged (each transform by
// its one rule set's copy map, each normalisation by its quick check). When
// the whole text is such, the run is passed over and its steps counted as
// their own checks would count them; otherwise each step runs as before. A
// transform alone is a run too (a filter's restore step after the rules): a
// load per character.
// Switched by idle_runs (translit_accelerators.h); the differential tests
// compare it with the steps judged one by one. Internal to the library.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "translit_keys.h"

namespace norvane::translit {

class CopyMap;
class NormalizationQuickCheck;
struct ScanCaches;

class IdleRun {
  public:
    // One step of the run: a transform (its target and copy map) or a
    // normalisation (its quick check).
    struct Part {
        const transliterator_t *sub;
        CopyMap *copies;
        const NormalizationQuickCheck *check;
    };

    IdleRun(const transliterator_t *trans, const transliteration_step_t *first, std::vector<Part> parts,
            size_t transforms);
    IdleRun(const IdleRun &) = delete;
    IdleRun &operator=(const IdleRun &) = delete;

    const transliterator_t *trans() const { return trans_; }
    const transliteration_step_t *first() const { return first_; }
    size_t steps() const { return parts_.size(); }
    // What the steps' own checks add to the call's step count.
    size_t counted() const { return parts_.size() + transforms_; }
    const std::vector<Part> &parts() const { return parts_; }

    // Whether text[0, len) is made of well-formed BMP characters (no NUL)
    // that every step of the run leaves alone.
    bool leaves(const char *text, size_t len) {
        const auto *p = reinterpret_cast<const unsigned char *>(text);
        const unsigned char *const end = p + len;
        while (p < end) {
            const unsigned b = *p;
            uint32_t cp = b;
            if (b < 0x80) {
                p++;
            } else if (b >= 0xE0) {
                if (b >= 0xF0 || end - p < 3) return false;
                const unsigned c1 = p[1] ^ 0x80u, c2 = p[2] ^ 0x80u;
                if ((c1 | c2) >= 0x40) return false;
                cp = ((b & 0x0Fu) << 12) | (c1 << 6) | c2;
                // Overlong forms are no characters; surrogates never get a bit.
                if (cp < 0x800) return false;
                p += 3;
            } else {
                if (b < 0xC2 || end - p < 2) return false;
                const unsigned c1 = p[1] ^ 0x80u;
                if (c1 >= 0x40) return false;
                cp = ((b & 0x1Fu) << 6) | c1;
                p += 2;
            }
            // A bit is set only once its word is filled: one load for a known character.
            if (((bits_[cp >> 6].load(std::memory_order_relaxed) >> (cp & 63)) & 1) == 0 && !idle(cp)) return false;
        }
        return true;
    }

  private:
    // The verdict of a code point whose bit is not set (yet).
    [[gnu::noinline]] bool idle(uint32_t cp) {
        const uint32_t w = cp >> 6;
        uint64_t bits = 0;
        if ((filled_[w >> 6].load(std::memory_order_acquire) >> (w & 63)) & 1) {
            bits = bits_[w].load(std::memory_order_relaxed);
        } else {
            bits = fill(w);
        }
        return ((bits >> (cp & 63)) & 1) != 0;
    }
    uint64_t fill(uint32_t w);

    const transliterator_t *trans_;
    const transliteration_step_t *first_;
    std::vector<Part> parts_;
    size_t transforms_;
    std::atomic<uint64_t> filled_[1024 / 64] = {};
    std::atomic<uint64_t> bits_[1024] = {};
};

// The run of idle-checked steps that begins at step i of `trans` (its first
// step at steps_index), kept in the caches; nullptr when there is none (yet).
IdleRun *idle_run_at(ScanCaches *caches, const transliteration_table_t *table, const transliterator_t *trans,
                     size_t i);

void free_idle_runs(std::atomic<IdleRun *> *runs, size_t n);

}  // namespace norvane::translit
