// Radix sort of the bulk build's keys. Each key moves as 24 bytes: its first
// sixteen bytes as two big-endian numbers (zero past its end), its position
// and its length; the keys themselves are not moved. The items are filled
// into buckets of their first byte; each bucket is sorted on the rest of the
// first number with a scratch buffer that stays in cache (split further on the
// next bytes while it is larger than the first-level cache, then least
// significant byte first). Runs of equal numbers are sorted again on the next
// eight bytes, and so on, while their bucket is still in cache, and the
// bucket's keys are then written out in order. Only keys of sixteen bytes or
// more read the caller's memory again: the numbers hold the shorter ones.
// As keys hold no NUL, equal numbers mean equal bytes up to the next depth.
#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>
#include <memory>
#include <vector>

#include "trie_key_sort.h"

namespace norvane::trie_keys {

namespace {

std::atomic<Fault> planted{Fault::none};

struct Item {
    uint64_t first;  // bytes 0 to 7
    uint64_t later;  // bytes 8 to 15, then those at the depth being sorted
    uint32_t index;
    uint32_t len;
};

// Eight bytes of p[depth, len) as a big-endian number, zero past the end,
// reading no byte outside the key.
inline uint64_t chunk_of(const char *p, size_t len, size_t depth) {
    if (depth >= len) return 0;
    p += depth;
    const size_t rest = len - depth;
    uint64_t v;
    if (rest >= 8) {
        memcpy(&v, p, 8);
    } else if (rest >= 4) {
        // Two overlapping four-byte loads; the shared bytes are the same.
        uint32_t a, b;
        memcpy(&a, p, 4);
        memcpy(&b, p + rest - 4, 4);
        if constexpr (std::endian::native == std::endian::little)
            v = a | static_cast<uint64_t>(b) << (8 * (rest - 4));
        else
            v = static_cast<uint64_t>(a) << 32 | static_cast<uint64_t>(b) << (8 * (8 - rest));
    } else {
        const auto *u = reinterpret_cast<const unsigned char *>(p);
        if constexpr (std::endian::native == std::endian::little)
            v = u[0] | static_cast<uint64_t>(u[rest / 2]) << (8 * (rest / 2)) |
                static_cast<uint64_t>(u[rest - 1]) << (8 * (rest - 1));
        else
            v = static_cast<uint64_t>(u[0]) << 56 | static_cast<uint64_t>(u[rest / 2]) << (56 - 8 * (rest / 2)) |
                static_cast<uint64_t>(u[rest - 1]) << (56 - 8 * (rest - 1));
    }
    if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap64(v);
    return rest >= 8 ? v : v & ~(~uint64_t{0} >> (8 * rest));
}

inline void store_be(char *out, uint64_t v) {
    if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap64(v);
    memcpy(out, &v, 8);
}

// The number a range is sorted on: the first one at depth 0, later below.
template <bool Later>
inline uint64_t key_of(const Item &x) {
    return Later ? x.later : x.first;
}

// Sorts a[0..n) on the low `bytes` bytes of its numbers (the others are
// equal) and returns where the result lies: a, or tmp. Not stable: runs of
// equal keys are put in input order afterwards. Larger ranges take one
// counting pass per byte that is not the same throughout, least significant
// first, back and forth between a and tmp.
template <bool Later>
Item *sort_range(Item *a, Item *tmp, size_t n, unsigned bytes) {
    constexpr size_t kComparisons = 256;
    if (n <= kComparisons) {
        std::sort(a, a + n, [](const Item &x, const Item &y) { return key_of<Later>(x) < key_of<Later>(y); });
        return a;
    }
    uint32_t counts[8][256];
    memset(counts, 0, bytes * sizeof counts[0]);
    for (size_t i = 0; i < n; i++) {
        const uint64_t c = key_of<Later>(a[i]);
        for (unsigned b = 0; b < bytes; b++) counts[b][(c >> (8 * b)) & 0xFF]++;
    }
    Item *from = a, *to = tmp;
    for (unsigned b = 0; b < bytes; b++) {
        const unsigned shift = 8 * b;
        if (counts[b][(key_of<Later>(from[0]) >> shift) & 0xFF] == n) continue;  // one value: nothing moves
        size_t pos[256];
        for (size_t d = 0, sum = 0; d < 256; d++) {
            pos[d] = sum;
            sum += counts[b][d];
        }
        for (size_t i = 0; i < n; i++) to[pos[(key_of<Later>(from[i]) >> shift) & 0xFF]++] = from[i];
        std::swap(from, to);
    }
    return from;
}

// A bucket of the first byte whose numbers agree above byte `byte`: split on
// that byte while it is larger than the first-level cache, so that the
// passes below run in it. Returns where the result lies, as sort_range.
Item *sort_bucket(Item *a, Item *tmp, size_t n, unsigned byte) {
    constexpr size_t kCacheItems = 16384 / sizeof(Item);
    if (n <= kCacheItems || byte == 0) return sort_range<false>(a, tmp, n, byte + 1);
    const unsigned shift = 8 * byte;
    size_t end[256] = {};
    for (size_t i = 0; i < n; i++) end[(a[i].first >> shift) & 0xFF]++;
    size_t pos[256];
    for (size_t d = 0, sum = 0; d < 256; d++) {
        pos[d] = sum;
        sum += end[d];
        end[d] = sum;
    }
    for (size_t i = 0; i < n; i++) tmp[pos[(a[i].first >> shift) & 0xFF]++] = a[i];
    // The parts are sorted where they are; the few that end in a are moved.
    for (size_t d = 0, lo = 0; d < 256; lo = end[d++]) {
        const size_t m = end[d] - lo;
        if (m < 2) continue;
        Item *r = sort_bucket(tmp + lo, a + lo, m, byte - 1);
        if (r != tmp + lo) std::copy(r, r + m, tmp + lo);
    }
    return tmp;
}

// The keys of items[i..n) are read in another order than the caller keeps
// them: their views are fetched 16 items ahead and their bytes 8 ahead.
inline void fetch_ahead(const std::string_view *keys, const Item *items, size_t i, size_t n, size_t depth) {
    if (i + 16 < n && items[i + 16].len >= depth) __builtin_prefetch(&keys[items[i + 16].index]);
    if (i + 8 < n && items[i + 8].len >= depth) __builtin_prefetch(keys[items[i + 8].index].data() + depth);
}

struct Range {
    size_t lo, hi, depth;
};

// Ranges [lo, hi) of equal numbers at depth whose keys go on: they wait on
// the list, so that long shared prefixes do not nest calls. Runs of equal
// keys are put in input order.
template <bool Later>
void push_runs(Item *a, size_t lo, size_t hi, size_t depth, std::vector<Range> &pending, Fault fault) {
    for (size_t i = lo; i < hi;) {
        size_t j = i + 1;
        while (j < hi && key_of<Later>(a[j]) == key_of<Later>(a[i])) j++;
        if (j - i > 1) {
            if (a[i].len >= depth + 8) {
                if (fault != Fault::first_chunk_only) pending.push_back(Range{i, j, depth + 8});
            } else {
                std::sort(a + i, a + j, [](const Item &x, const Item &y) { return x.index < y.index; });
                if (fault == Fault::ties_reversed) std::reverse(a + i, a + j);
            }
        }
        i = j;
    }
}

}  // namespace

void plant_fault(Fault fault) { planted.store(fault, std::memory_order_relaxed); }

void sort_keys_radix(const std::string_view *keys, size_t n, uint32_t *order, char *bytes,
                     std::string_view *sorted) {
    if (n == 0) return;
    const Fault fault = planted.load(std::memory_order_relaxed);
    // The buckets of the first byte, filled in input order.
    size_t end[256] = {};
    for (size_t i = 0; i < n; i++) end[keys[i].empty() ? 0 : static_cast<unsigned char>(keys[i][0])]++;
    size_t next[256], largest = 0;
    for (size_t d = 0, sum = 0; d < 256; d++) {
        next[d] = sum;
        largest = std::max(largest, end[d]);
        sum += end[d];
        end[d] = sum;
    }
    // Not value-initialised: every item is written before it is read.
    std::unique_ptr<Item[]> items(new Item[n]);
    for (size_t i = 0; i < n; i++) {
        const char *p = keys[i].data();
        const size_t len = keys[i].size();
        const uint64_t c = chunk_of(p, len, 0);
        items[next[c >> 56]++] = Item{c, chunk_of(p, len, 8), static_cast<uint32_t>(i), static_cast<uint32_t>(len)};
    }
    // One scratch bucket, reused: it stays in cache. Each bucket is sorted in
    // whichever of the two its last pass left it, `a` there.
    std::unique_ptr<Item[]> scratch(new Item[largest]);
    std::vector<Range> pending;
    size_t at = 0;
    for (size_t d = 0, lo = 0; d < 256; lo = end[d++]) {
        const size_t m = end[d] - lo;  // the bucket: items [lo, lo + m), below indexed from 0
        if (m == 0) continue;
        Item *a = items.get() + lo, *spare = scratch.get();
        if (m > 1) {
            if (sort_bucket(a, spare, m, 6) != a) std::swap(a, spare);
            push_runs<false>(a, 0, m, 0, pending, fault);
        }
        while (!pending.empty()) {
            const Range r = pending.back();
            pending.pop_back();
            Item *run = a + r.lo;
            const size_t k = r.hi - r.lo;
            if (r.depth > 8) {
                for (size_t i = 0; i < k; i++) {
                    fetch_ahead(keys, run, i, k, r.depth);
                    const std::string_view key = keys[run[i].index];
                    run[i].later = chunk_of(key.data(), key.size(), r.depth);
                }
            }
            Item *done = sort_range<true>(run, spare + r.lo, k, 8);
            if (done != run) std::copy(done, done + k, run);
            push_runs<true>(a, r.lo, r.hi, r.depth, pending, fault);
        }
        // The bucket in order. A key under sixteen bytes lies whole in its two
        // numbers; sixteen bytes are stored and the next key overwrites what
        // lies past its end (bytes has sixteen to spare).
        for (size_t i = 0; i < m; i++) {
            const Item &x = a[i];
            fetch_ahead(keys, a, i, m, 16);
            order[lo + i] = x.index;
            if (x.len < 16) {
                store_be(bytes + at, x.first);
                store_be(bytes + at + 8, x.later);
            } else {
                memcpy(bytes + at, keys[x.index].data(), x.len);
            }
            sorted[lo + i] = std::string_view(bytes + at, x.len);
            at += x.len;
        }
    }
}

}  // namespace norvane::trie_keys
