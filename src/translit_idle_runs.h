// Consecutive steps from a transform on that leave most texts alone (a
// filter's protect step, NFC, a filtered halfwidth pass), judged by one read
// of the text instead of one per step: per BMP code point, how many of the
// run's first steps give back any text made of such characters unchanged
// (each transform by its one rule set's copy map, each normalisation by its
// quick check), kept as a bit per code point and level. The smallest of
// these over the text is how many steps are
// passed over, counted as their own checks would count them; the rest run as
// before. A transform alone is a run too (a filter's restore step after the
// rules). Switched by idle_runs (translit_accelerators.h); the differential
// tests compare it with the steps judged one by one. Internal to the library.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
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
        // A transform none of whose keys begins with a BMP character (a
        // filter's restore step: its keys begin with escapes in plane 16).
        bool bmp_plain;
    };

    // At most kMaxSteps parts, at least one.
    IdleRun(const transliterator_t *trans, const transliteration_step_t *first, std::vector<Part> parts);
    IdleRun(const IdleRun &) = delete;
    IdleRun &operator=(const IdleRun &) = delete;

    const transliterator_t *trans() const { return trans_; }
    const transliteration_step_t *first() const { return first_; }
    const std::vector<Part> &parts() const { return parts_; }
    // What the run's first k steps add to the call's step count when passed
    // over: one each, and one more for each transform's own check.
    size_t counted(size_t k) const { return counted_[k]; }

    // How many of the run's first steps leave text[0, len) alone; 0 also
    // when it holds anything but well-formed BMP characters (or a NUL), and
    // then `unsure` is set: the first step itself may still leave it.
    size_t idle_steps(const char *text, size_t len, bool &unsure) {
        unsure = true;
        if (bmp_plain_) return well_formed_bmp(text, len) ? parts_.size() : 0;
        const auto *p = reinterpret_cast<const unsigned char *>(text);
        const unsigned char *const end = p + len;
        size_t least = parts_.size();
        const std::atomic<uint64_t> *level = bits_[least - 1];
        while (p < end) {
            const unsigned b = *p;
            uint32_t cp = b;
            if (b < 0x80) {
                p++;
            } else if (b >= 0xE0) {
                if (b >= 0xF0 || end - p < 3) return 0;
                const unsigned c1 = p[1] ^ 0x80u, c2 = p[2] ^ 0x80u;
                if ((c1 | c2) >= 0x40) return 0;
                cp = ((b & 0x0Fu) << 12) | (c1 << 6) | c2;
                // Overlong forms are no characters; surrogates are idle in no step.
                if (cp < 0x800) return 0;
                p += 3;
            } else {
                if (b < 0xC2 || end - p < 2) return 0;
                const unsigned c1 = p[1] ^ 0x80u;
                if (c1 >= 0x40) return 0;
                cp = ((b & 0x1Fu) << 6) | c1;
                p += 2;
            }
            // One load a character: the bits of the level reached so far.
            const uint32_t w = cp >> 6;
            const unsigned bit = cp & 63;
            if (((level[w].load(std::memory_order_relaxed) >> bit) & 1) == 0) {
                if (((filled_[w >> 6].load(std::memory_order_acquire) >> (w & 63)) & 1) == 0) fill(w);
                while (least > 0 && ((bits_[least - 1][w].load(std::memory_order_relaxed) >> bit) & 1) == 0) least--;
                if (least == 0) {
                    unsure = false;  // a character the first step changes
                    return 0;
                }
                level = bits_[least - 1];
            }
        }
        return least;
    }

    // At most this many steps a run.
    static constexpr size_t kMaxSteps = 4;

  private:
    // Whether text[0, len) is made of well-formed BMP characters, no NUL.
    static bool well_formed_bmp(const char *text, size_t len) {
        const auto *p = reinterpret_cast<const unsigned char *>(text);
        const unsigned char *const end = p + len;
        while (p < end) {
            const unsigned b = *p;
            if (b < 0x80) {
                if (b == 0) return false;
                p++;
                // Eight at a time while none has its high bit set or is NUL
                // (a NUL borrows into its high bit).
                while (end - p >= 8) {
                    uint64_t w;
                    memcpy(&w, p, 8);
                    if (((w | (w - 0x0101010101010101ull)) & 0x8080808080808080ull) != 0) break;
                    p += 8;
                }
            } else if (b >= 0xE0) {
                if (b >= 0xF0 || end - p < 3) return false;
                const unsigned c1 = p[1] ^ 0x80u, c2 = p[2] ^ 0x80u;
                if ((c1 | c2) >= 0x40) return false;
                const uint32_t cp = ((b & 0x0Fu) << 12) | (c1 << 6) | c2;
                if (cp < 0x800 || (cp >= 0xD800 && cp < 0xE000)) return false;
                p += 3;
            } else {
                if (b < 0xC2 || end - p < 2 || (p[1] & 0xC0) != 0x80) return false;
                p += 2;
            }
        }
        return true;
    }

    // Fills word w of every level.
    [[gnu::noinline]] void fill(uint32_t w);

    const transliterator_t *trans_;
    const transliteration_step_t *first_;
    std::vector<Part> parts_;
    std::vector<size_t> counted_;
    bool bmp_plain_ = true;  // every step a transform of bmp_plain
    // Per level k, a bit per BMP code point that the first k + 1 steps leave
    // alone, in words of 64 filled on first use (for every level at once); a
    // bit is set only in a filled word.
    std::atomic<uint64_t> filled_[0x10000 / 64 / 64] = {};
    std::atomic<uint64_t> bits_[kMaxSteps][0x10000 / 64] = {};
};

// What the caches keep at a step where no run begins.
extern char no_idle_run_mark;
inline IdleRun *no_idle_run() { return reinterpret_cast<IdleRun *>(&no_idle_run_mark); }

// The run of idle-checked steps that begins at transform step i of `trans`,
// kept in the caches; nullptr when there is none (yet).
IdleRun *idle_run_at(ScanCaches *caches, const transliteration_table_t *table, const transliterator_t *trans,
                     size_t i);

void free_idle_runs(std::atomic<IdleRun *> *runs, size_t n);

}  // namespace norvane::translit
