// The attempt memo: a step's bounds measured once from its keys, and a small
// table per thread of attempts seen, each under the window of text it read.
#include "translit_attempt_memo.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "translit_accelerators.h"
#include "translit_keys.h"
#include "translit_start_tables.h"
#include "utf8_decode.h"

namespace norvane::translit {

void release_attempt_memo_info(AttemptMemoInfo *info) { delete info; }

namespace {

std::atomic<uint64_t> next_info_id{1};

// Past this many key bytes under a step the measuring stops and the step goes
// without the memo (a few steps hold whole dictionaries).
constexpr size_t kMaxKeyBytes = 1 << 18;
// Longer walks than these would not fit the window anyway.
constexpr uint32_t kMaxBehind = 4;
constexpr uint32_t kMaxAhead = 8;

// Where a key walk stands: which part of the key, and how many characters of
// the text each part may take. Markers count as characters: an upper bound.
struct KeyWalk {
    bool before = false;
    uint8_t pending = 0;  // continuation bytes still due
    uint32_t ahead = 0;
    uint32_t behind = 0;

    // False when the key holds a repeat: its walks are not bounded.
    bool take(unsigned char b) {
        if (pending > 0 && (b & 0xC0) == 0x80) {
            pending--;
            return true;
        }
        pending = 0;
        if (b == static_cast<unsigned char>(KEY_REPEAT_MARK[0])) return false;
        if (b == static_cast<unsigned char>(KEY_BEFORE_CONTEXT[0])) {
            before = true;
            return true;
        }
        if (b == static_cast<unsigned char>(KEY_AFTER_CONTEXT[0])) {
            before = false;
            return true;
        }
        if (b >= 0xF0) pending = 3;
        else if (b >= 0xE0) pending = 2;
        else if (b >= 0xC0) pending = 1;
        (before ? behind : ahead)++;
        return true;
    }
};

bool well_formed(const char *text, size_t len) {
    const auto *s = reinterpret_cast<const unsigned char *>(text);
    size_t i = 0;
    while (i < len) {
        if (s[i] - 1u < 0x7Fu) {
            i++;
            continue;
        }
        int32_t cp = 0;
        size_t n = utf8_well_formed(s, i, len, cp);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

AttemptMemoInfo *measure(trie_t *trie, trie_prefix_result_t start) {
    auto *info = new (std::nothrow) AttemptMemoInfo{next_info_id.fetch_add(1, std::memory_order_relaxed), false, 0, 0};
    if (info == nullptr) return nullptr;
    struct Pos {
        trie_prefix_result_t p;
        KeyWalk walk;
    };
    std::vector<Pos> stack;
    stack.push_back({start, KeyWalk{}});
    size_t bytes = 0;
    uint32_t ahead = 0;
    uint32_t behind = 0;
    const trie_node_t *cells = trie->nodes->a;
    const size_t num_cells = trie->nodes->n;
    auto key_ends = [&](const KeyWalk &w) {
        ahead = std::max(ahead, w.ahead);
        behind = std::max(behind, w.behind);
    };
    while (!stack.empty()) {
        Pos at = stack.back();
        stack.pop_back();
        const uint32_t id = at.p.node_id;
        if (id <= 1 || id >= num_cells) continue;
        const int32_t base = cells[id].base;
        if (base < 0) {
            // The rest of one key, in the tail store.
            auto entry = static_cast<uint32_t>(-static_cast<int64_t>(base));
            if (entry >= trie->data->n) continue;
            size_t from = trie->data->a[entry].tail + at.p.tail_pos;
            const size_t tail_len = trie->tail->n;
            if (trie->data->a[entry].tail == 0) continue;
            for (size_t k = from; k < tail_len; k++) {
                unsigned char b = trie->tail->a[k];
                if (++bytes > kMaxKeyBytes) return info;
                if (b == 0) {
                    key_ends(at.walk);
                    break;
                }
                if (!at.walk.take(b)) return info;
            }
            continue;
        }
        if (base == 0) continue;
        unsigned char chars[256];
        uint32_t num = 0;
        trie_get_transition_chars(trie, id, chars, &num);
        for (uint32_t k = 0; k < num; k++) {
            if (++bytes > kMaxKeyBytes) return info;
            if (chars[k] == 0) {
                key_ends(at.walk);
                continue;
            }
            Pos next = at;
            if (!next.walk.take(chars[k])) return info;
            next.p = step(trie, at.p, reinterpret_cast<const char *>(&chars[k]), 1);
            if (found(next.p)) stack.push_back(next);
        }
    }
    info->behind = behind;
    info->ahead = ahead;
    info->eligible = behind <= kMaxBehind && ahead <= kMaxAhead;
    return info;
}

const AttemptMemoInfo *info_of(Scan &scan, StartTable &starts) {
    AttemptMemoInfo *info = starts.memo_info.load(std::memory_order_acquire);
    if (info != nullptr) return info;
    AttemptMemoInfo *fresh = measure(scan.trie, starts.start);
    if (fresh == nullptr) return nullptr;
    if (starts.memo_info.compare_exchange_strong(info, fresh, std::memory_order_acq_rel)) return fresh;
    delete fresh;
    return info;
}

constexpr size_t kKey = 48;
constexpr size_t kOut = 40;

struct Entry {
    uint64_t owner;  // 0: empty
    uint64_t hash;
    uint8_t left, flags, key_len, out_len, post_len, advance, revisit;
    char key[kKey];
    char out[kOut];
    char post[kKey];
};

constexpr size_t kEntries = 8192;

Entry *entries() {
    thread_local std::unique_ptr<Entry[]> table;
    if (!table) table.reset(new (std::nothrow) Entry[kEntries]());
    return table.get();
}

uint64_t hash_of(uint64_t owner, uint8_t left, uint8_t flags, const char *key, size_t n) {
    uint64_t h = 1469598103934665603ull ^ (owner * 0x9E3779B97F4A7C15ull) ^ (static_cast<uint64_t>(left) << 8) ^ flags;
    for (size_t i = 0; i < n; i++) {
        h ^= static_cast<unsigned char>(key[i]);
        h *= 1099511628211ull;
    }
    return h ^ (h >> 29);
}

size_t char_len(unsigned char b) { return b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4; }

}  // namespace

AttemptRecorder::AttemptRecorder(Scan &scan, StartTable *starts) {
    if (starts == nullptr || !attempt_memo_on()) return;
    const AttemptMemoInfo *info = info_of(scan, *starts);
    if (info == nullptr || !info->eligible || entries() == nullptr) return;
    info_ = info;
}

bool AttemptRecorder::replay(Scan &scan) {
    if (info_ == nullptr) return false;
    const auto *s = reinterpret_cast<const unsigned char *>(scan.text);
    const size_t idx = scan.idx;
    size_t from = idx;
    for (uint32_t c = 0; c < info_->behind && from > scan.floor; c++) {
        from--;
        while (from > scan.floor && (s[from] & 0xC0) == 0x80) from--;
    }
    size_t to = idx;
    for (uint32_t c = 0; c <= info_->ahead && to < scan.len; c++) to += char_len(s[to]);
    if (to > scan.len || to - from > kWindow) return false;
    const auto left = static_cast<uint8_t>(idx - from);
    const auto flags = static_cast<uint8_t>((from == scan.floor ? 1 : 0) | (from == 0 ? 2 : 0) | (to == scan.len ? 4 : 0));
    const auto key_len = static_cast<uint8_t>(to - from);
    const uint64_t hash = hash_of(info_->id, left, flags, scan.text + from, key_len);
    Entry &e = entries()[hash % kEntries];
    if (e.owner == info_->id && e.hash == hash && e.left == left && e.flags == flags && e.key_len == key_len &&
        memcmp(e.key, scan.text + from, key_len) == 0 && scan.revisits + 1 < scan.revisit_limit) {
        scan.out->append(e.out, e.out_len);
        memcpy(scan.text + idx, e.post, e.post_len);
        scan.idx = idx + e.advance;
        if (e.revisit != 0) {
            scan.floor = scan.idx;
            scan.revisits++;
        }
        return true;
    }
    // Near the end of the revisit budget an attempt ends otherwise: not kept.
    if (scan.revisits + 1 >= scan.revisit_limit) return false;
    // A window with a character the scan drops (with a warning) is not kept; a
    // kept window is well formed, and so is every text that matches it.
    if (!well_formed(scan.text + from, key_len)) return false;
    pending_ = true;
    text_ = scan.text;
    len_ = scan.len;
    idx_ = idx;
    floor_ = scan.floor;
    out_n_ = scan.out->n;
    revisits_ = scan.revisits;
    window_end_ = to;
    hash_ = hash;
    left_ = left;
    flags_ = flags;
    key_len_ = key_len;
    memcpy(key_, scan.text + from, key_len);
    return false;
}

void AttemptRecorder::finish(Scan &scan) {
    if (!pending_) return;
    pending_ = false;
    // Kept only when the attempt stayed inside its window and the text where it was.
    if (scan.text != text_ || scan.len != len_ || scan.idx < idx_ || scan.idx > window_end_) return;
    const size_t wrote = scan.out->n - out_n_;
    const size_t revisited = scan.revisits - revisits_;
    if (wrote > kOut || revisited > 1) return;
    if (revisited == 1 ? scan.floor != scan.idx : (scan.floor != floor_ || scan.idx == idx_)) return;
    Entry &e = entries()[hash_ % kEntries];
    e.owner = info_->id;
    e.hash = hash_;
    e.left = left_;
    e.flags = flags_;
    e.key_len = key_len_;
    memcpy(e.key, key_, key_len_);
    e.out_len = static_cast<uint8_t>(wrote);
    memcpy(e.out, scan.out->a + out_n_, wrote);
    e.post_len = static_cast<uint8_t>(window_end_ - idx_);
    memcpy(e.post, scan.text + idx_, e.post_len);
    e.advance = static_cast<uint8_t>(scan.idx - idx_);
    e.revisit = static_cast<uint8_t>(revisited);
}

}  // namespace norvane::translit
