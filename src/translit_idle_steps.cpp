// Idle rule-set steps: the characters that begin a step's keys, found once
// from the trie, and the check of a text against them.
#include "translit_idle_steps.h"

#include <atomic>
#include <new>

#include "translit_keys.h"
#include "translit_start_tables.h"
#include "utf8_decode.h"

namespace norvane::translit {

void release_key_starts(KeyStarts *starts) { delete starts; }

namespace {

void mark(KeyStarts &k, uint32_t cp) { k.bmp[cp >> 6] |= uint64_t{1} << (cp & 63); }
bool marked(const KeyStarts &k, uint32_t cp) { return (k.bmp[cp >> 6] >> (cp & 63)) & 1u; }

KeyStarts *find_key_starts(trie_t *trie, trie_prefix_result_t start) {
    auto *k = new (std::nothrow) KeyStarts;
    if (k == nullptr) return nullptr;
    auto walk = [&](trie_prefix_result_t p, unsigned b) {
        const char c = static_cast<char>(b);
        return step(trie, p, &c, 1);
    };
    for (unsigned b1 = 0; b1 < 256; b1++) {
        trie_prefix_result_t q1 = walk(start, b1);
        if (!found(q1)) continue;
        if (b1 >= 0x01 && b1 < 0x80 && b1 != 0x04 && b1 != 0x05 && b1 != 0x0E && b1 != 0x0F) {
            mark(*k, b1);
        } else if (b1 >= 0xC2 && b1 <= 0xDF) {
            for (unsigned b2 = 0x80; b2 < 0xC0; b2++) {
                if (found(walk(q1, b2))) mark(*k, ((b1 & 0x1F) << 6) | (b2 & 0x3F));
            }
        } else if (b1 >= 0xE0 && b1 <= 0xEF) {
            for (unsigned b2 = 0x80; b2 < 0xC0; b2++) {
                trie_prefix_result_t q2 = walk(q1, b2);
                if (!found(q2)) continue;
                for (unsigned b3 = 0x80; b3 < 0xC0; b3++) {
                    if (found(walk(q2, b3))) mark(*k, ((b1 & 0x0F) << 12) | ((b2 & 0x3F) << 6) | (b3 & 0x3F));
                }
            }
        } else if (b1 >= 0xF0 && b1 <= 0xF4) {
            k->long_leads |= static_cast<uint8_t>(1u << (b1 - 0xF0));
        } else {
            // A marker (set, empty element, context, end of key) or a byte no
            // character begins with: the step is not judged.
            return k;
        }
    }
    k->usable = true;
    return k;
}

KeyStarts *key_starts_of(trie_t *trie, StartTable &starts) {
    KeyStarts *k = starts.key_starts.load(std::memory_order_acquire);
    if (k != nullptr) return k;
    KeyStarts *fresh = find_key_starts(trie, starts.start);
    if (fresh == nullptr) return nullptr;
    if (starts.key_starts.compare_exchange_strong(k, fresh, std::memory_order_acq_rel)) return fresh;
    delete fresh;
    return k;
}

}  // namespace

bool leaves_text_alone(trie_t *trie, StartTable &starts, const char *text, size_t len) {
    KeyStarts *k = key_starts_of(trie, starts);
    if (k == nullptr || !k->usable) return false;
    const uint32_t checked = k->checked.load(std::memory_order_relaxed);
    if (checked >= KeyStarts::kJudged) {
        // Judged: checked from here on only where at least one check in four skipped.
        if (k->skipped.load(std::memory_order_relaxed) * 4 < KeyStarts::kJudged) return false;
    } else {
        k->checked.fetch_add(1, std::memory_order_relaxed);
    }
    const auto *s = reinterpret_cast<const unsigned char *>(text);
    size_t i = 0;
    while (i < len) {
        const unsigned b = s[i];
        // One- and two-byte characters decoded here (the common ones), the rest by
        // the library's decoder; a NUL or malformed byte ends the check.
        if (b - 1u < 0x7Fu) {
            if (marked(*k, b)) return false;
            i++;
            continue;
        }
        if (b - 0xC2u <= 0xDFu - 0xC2u && i + 1 < len && (s[i + 1] ^ 0x80u) < 0x40u) {
            if (marked(*k, ((b & 0x1Fu) << 6) | (s[i + 1] & 0x3Fu))) return false;
            i += 2;
            continue;
        }
        int32_t cp = 0;
        size_t n = utf8_well_formed(s, i, len, cp);
        if (n == 0) return false;
        if (n == 4 ? ((k->long_leads >> (b - 0xF0)) & 1u) != 0 : marked(*k, static_cast<uint32_t>(cp))) return false;
        i += n;
    }
    if (checked < KeyStarts::kJudged) k->skipped.fetch_add(1, std::memory_order_relaxed);
    return true;
}

}  // namespace norvane::translit
