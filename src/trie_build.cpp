// Bulk build from sorted keys and relayout of an existing trie. Both walk a
// whole tree once, depth first, give each node its children block with a
// first-fit search on a bitmap of taken cells, and then write the cells, the
// free list, the data entries and the tails in the order they were placed, so
// a node's block sits just after its parent's and the upper levels come first.
#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <span>
#include <string_view>
#include <vector>

#include "trie.h"
#include "trie_key_sort.h"
#include "trie_leaves.h"

namespace {

struct BuildFailure {
    trie_build_status_t status;
    size_t index = 0;
};

// Cells and their taken bits while a tree is being placed.
class CellPlacer {
public:
    explicit CellPlacer(size_t expected_cells) {
        cells_.reserve(expected_cells);
        bits_.reserve(expected_cells / 64 + 8);
        for (uint32_t id = 0; id <= TRIE_ROOT; id++) take(id);
    }

    // The lowest base from TRIE_FIRST_BASE on whose cells base + cis[k] are
    // all free. Cells past the end are free: the arrays grow to them.
    // Only cells within kWindow of the highest taken one are searched: older
    // holes are given up, which bounds each search and keeps a block near the
    // blocks placed just before it, its parent's among them.
    uint32_t find_base(const uint32_t *cis, uint32_t num, uint32_t cmin, uint32_t cmax) {
        const size_t window_start = top_ > kWindow ? (top_ - kWindow) >> 6 : 0;
        open_word_ = std::max(open_word_, window_start);
        while (open_word_ < bits_.size() && bits_[open_word_] == ~uint64_t{0}) open_word_++;
        size_t first_free = open_word_ * 64;
        if (open_word_ < bits_.size()) first_free += static_cast<size_t>(std::countr_one(bits_[open_word_]));
        size_t base = std::max<size_t>(TRIE_FIRST_BASE, first_free > cmin ? first_free - cmin : 0);
        for (;; base += 64) {
            if (base + cmax + 64 >= TRIE_INDEX_LIMIT) throw BuildFailure{TRIE_BUILD_TOO_LARGE};
            reserve_bits(base + cmax + 64);
            uint64_t fit = ~uint64_t{0};
            for (uint32_t k = 0; k < num && fit != 0; k++) fit &= ~bits_at(base + cis[k]);
            if (fit != 0) return static_cast<uint32_t>(base + static_cast<size_t>(std::countr_zero(fit)));
        }
    }

    void take(uint32_t id) {
        reserve_bits(id);
        bits_[id >> 6] |= uint64_t{1} << (id & 63);
        if (id >= cells_.size()) cells_.resize(static_cast<size_t>(id) + 1, trie_node_t{0, 0});
        top_ = std::max(top_, id);
    }

    trie_node_t &cell(uint32_t id) { return cells_[id]; }
    bool taken(size_t id) const { return id >> 6 < bits_.size() && (bits_[id >> 6] >> (id & 63)) & 1; }
    uint32_t top() const { return top_; }

private:
    static constexpr size_t kWindow = 16384;

    // Room to read a word at any bit up to `id`.
    void reserve_bits(size_t id) {
        size_t words = id / 64 + 2;
        if (words > bits_.size()) bits_.resize(std::max(words, bits_.size() + bits_.size() / 2), 0);
    }

    uint64_t bits_at(size_t offset) const {
        size_t w = offset >> 6;
        unsigned s = static_cast<unsigned>(offset & 63);
        return s == 0 ? bits_[w] : (bits_[w] >> s) | (bits_[w + 1] << (64 - s));
    }

    std::vector<trie_node_t> cells_;
    std::vector<uint64_t> bits_;
    size_t open_word_ = 0;  // every word below is full
    uint32_t top_ = 0;
};

// Data entries and tails in placement order. Empty tails share one NUL:
// insertion only ever rewrites a tail with a suffix of itself, which for an
// empty one writes the NUL that is already there.
struct EntryStore {
    std::vector<trie_data_node_t> data{trie_data_node_t{0, 0}};
    std::vector<unsigned char> tail{0};
    uint32_t empty_tail = 0;

    int32_t add(std::string_view rest, uint32_t value, bool has_entry) {
        if (data.size() >= static_cast<size_t>(INT32_MAX)) throw BuildFailure{TRIE_BUILD_TOO_LARGE};
        uint32_t offset = 0;
        if (has_entry) {
            if (rest.empty() && empty_tail != 0) {
                offset = empty_tail;
            } else {
                if (tail.size() + rest.size() + 1 >= UINT32_MAX) throw BuildFailure{TRIE_BUILD_TOO_LARGE};
                offset = static_cast<uint32_t>(tail.size());
                tail.insert(tail.end(), rest.begin(), rest.end());
                tail.push_back(0);
                if (rest.empty()) empty_tail = offset;
            }
        }
        data.push_back(trie_data_node_t{offset, value});
        return -static_cast<int32_t>(data.size() - 1);
    }
};

// One node's children, by char index; the placer sorts nothing.
struct ChildSet {
    uint32_t cis[256];
    uint32_t num = 0, cmin = 256, cmax = 1;
    void add(uint32_t ci) {
        cis[num++] = ci;
        cmin = std::min(cmin, ci);
        cmax = std::max(cmax, ci);
    }
    void clear() {
        num = 0;
        cmin = 256;
        cmax = 1;
    }
};

// Entries whose tail the lookup records hold (one to three bytes) first, in
// placement order, then the rest: the records then cover just them
// (src/trie_leaves.h), as an empty tail costs a lookup no read of its own.
// The data nodes among the placed cells are renumbered to match.
void order_entries(EntryStore &entries, CellPlacer &placer) {
    const std::vector<trie_data_node_t> &d = entries.data;
    auto short_tail = [&](const trie_data_node_t &e) {
        if (e.tail == 0) return false;
        size_t len = strlen(reinterpret_cast<const char *>(entries.tail.data() + e.tail));
        return len >= 1 && len <= 3;
    };
    std::vector<uint32_t> renumber(d.size());
    std::vector<trie_data_node_t> ordered;
    ordered.reserve(d.size());
    ordered.push_back(d[0]);
    for (int pass = 0; pass < 2; pass++) {
        for (size_t i = 1; i < d.size(); i++) {
            if (short_tail(d[i]) != (pass == 0)) continue;
            renumber[i] = static_cast<uint32_t>(ordered.size());
            ordered.push_back(d[i]);
        }
    }
    for (uint32_t id = 0; id <= placer.top(); id++) {
        trie_node_t &c = placer.cell(id);
        if (!placer.taken(id) || c.base >= 0) continue;
        c.base = -static_cast<int32_t>(renumber[static_cast<size_t>(-static_cast<int64_t>(c.base))]);
    }
    entries.data.swap(ordered);
}

// Moves the placed cells, entries and tails into a new trie: cells not taken
// from TRIE_FIRST_BASE on form the free list in ascending order, and the array
// reaches an alphabet past the last cell in use, as insertion leaves it.
trie_t *finish(CellPlacer &placer, EntryStore &entries, const uint8_t *alphabet, uint32_t alphabet_size,
               uint32_t num_keys) {
    // Only the reserved cells: the three cells of trie_new.
    const size_t n = placer.top() <= TRIE_ROOT ? TRIE_ROOT + 1 : static_cast<size_t>(placer.top()) + 1 + alphabet_size;
    if (n >= TRIE_INDEX_LIMIT) throw BuildFailure{TRIE_BUILD_TOO_LARGE};
    order_entries(entries, placer);  // may throw: before the trie exists
    trie_t *t = trie_new_empty(alphabet, alphabet_size);
    if (t == nullptr || !trie_node_array_resize(t->nodes, n) ||
        !trie_data_array_resize(t->data, entries.data.size()) || !uchar_array_resize(t->tail, entries.tail.size())) {
        trie_destroy(t);
        throw BuildFailure{TRIE_BUILD_NO_MEMORY};
    }
    trie_node_t *a = t->nodes->a;
    const size_t placed = static_cast<size_t>(placer.top()) + 1;
    for (size_t id = 0; id < placed; id++) a[id] = placer.cell(static_cast<uint32_t>(id));
    int64_t prev = TRIE_FREE_HEAD;
    for (size_t id = TRIE_FIRST_BASE; id < n; id++) {
        if (placer.taken(id)) continue;
        a[id].base = -static_cast<int32_t>(prev);
        a[prev].check = -static_cast<int32_t>(id);
        prev = static_cast<int64_t>(id);
    }
    a[prev].check = -TRIE_FREE_HEAD;
    a[TRIE_FREE_HEAD].base = -static_cast<int32_t>(prev);
    t->nodes->n = n;
    memcpy(t->data->a, entries.data.data(), entries.data.size() * sizeof(trie_data_node_t));
    t->data->n = entries.data.size();
    memcpy(t->tail->a, entries.tail.data(), entries.tail.size());
    t->tail->n = entries.tail.size();
    t->num_keys = num_keys;
    return t;
}

// The order in which nodes get their blocks: the upper levels breadth first,
// so that their blocks, which every lookup reads, lie together at the front;
// below them depth first, each first child's block right after its parent's.
// expand(frame, inner) places a frame's block and lists its inner children.
constexpr uint32_t kBreadthFirstLevels = 2;

template <typename Frame, typename Expand>
void place_frames(Frame root, Expand expand) {
    std::vector<Frame> level{root}, next, deeper, inner;
    while (!level.empty()) {
        next.clear();
        for (const Frame &f : level) {
            inner.clear();
            expand(f, inner);
            for (const Frame &c : inner) (c.depth < kBreadthFirstLevels ? next : deeper).push_back(c);
        }
        level.swap(next);
    }
    std::vector<Frame> stack(deeper.rbegin(), deeper.rend());
    while (!stack.empty()) {
        const Frame f = stack.back();
        stack.pop_back();
        inner.clear();
        expand(f, inner);
        // Last pushed, first placed: the first child's block comes next.
        for (size_t k = inner.size(); k-- > 0;) stack.push_back(inner[k]);
    }
}

// ---- From sorted keys ------------------------------------------------------

// The byte of a key at depth d; its terminator past the end.
inline unsigned char byte_at(std::string_view k, size_t d) {
    return d < k.size() ? static_cast<unsigned char>(k[d]) : 0;
}

// values[i] goes with keys[i]; order, when the keys were sorted here, names
// each one's input position for the errors.
trie_t *build_sorted(std::span<const std::string_view> keys, const uint32_t *values, const uint32_t *order) {
    uint8_t alpha_map[256] = {};
    for (uint32_t i = 0; i < DEFAULT_ALPHABET_SIZE; i++) alpha_map[DEFAULT_ALPHABET[i]] = static_cast<uint8_t>(i);

    // About two cells per key for word lists; the vectors grow past it.
    CellPlacer placer(keys.size() * 2 + 512);
    EntryStore entries;
    entries.data.reserve(keys.size() + 1);
    auto value_of = [&](size_t i) -> uint32_t { return values != nullptr ? values[i] : 0; };

    // A node still to be given its block: keys [lo, hi) share its first depth bytes.
    struct Frame {
        uint32_t cell;
        uint32_t depth;
        size_t lo, hi;
    };
    struct Group {
        unsigned char c;
        size_t lo, hi;
    };
    std::vector<Group> groups;
    ChildSet set;
    place_frames(Frame{TRIE_ROOT, 0, 0, keys.size()}, [&](const Frame f, std::vector<Frame> &inner) {
        groups.clear();
        set.clear();
        for (size_t i = f.lo; i < f.hi;) {
            unsigned char c = byte_at(keys[i], f.depth);
            size_t j = i + 1;
            while (j < f.hi && byte_at(keys[j], f.depth) == c) j++;
            // Keys that share every byte up to their end are equal.
            if (c == 0 && j - i > 1) throw BuildFailure{TRIE_BUILD_DUPLICATE, order != nullptr ? order[i + 1] : i + 1};
            groups.push_back(Group{c, i, j});
            set.add(static_cast<uint32_t>(alpha_map[c]) + 1);
            i = j;
        }
        if (groups.empty()) {  // the root of an empty trie, as trie_new has it
            placer.cell(f.cell).base = TRIE_FIRST_BASE;
            return;
        }
        const uint32_t base = placer.find_base(set.cis, set.num, set.cmin, set.cmax);
        placer.cell(f.cell).base = static_cast<int32_t>(base);
        for (size_t g = 0; g < groups.size(); g++) {
            const Group &gr = groups[g];
            const uint32_t id = base + set.cis[g];
            placer.take(id);
            placer.cell(id).check = static_cast<int32_t>(f.cell);
            // A prefix or suffix key's mark is an inner node even when it leads
            // to one key, as trie_add_prefix and trie_add_suffix make it.
            const bool mark = f.depth == 0 && (gr.c == TRIE_PREFIX_MARK || gr.c == TRIE_SUFFIX_MARK);
            if (gr.hi - gr.lo == 1 && !mark) {
                std::string_view k = keys[gr.lo];
                std::string_view rest = gr.c == 0 ? std::string_view() : k.substr(f.depth + 1);
                placer.cell(id).base = entries.add(rest, value_of(gr.lo), true);
            } else {
                if (f.depth + 1 >= UINT32_MAX) throw BuildFailure{TRIE_BUILD_TOO_LARGE};
                inner.push_back(Frame{id, f.depth + 1, gr.lo, gr.hi});
            }
        }
    });
    return finish(placer, entries, DEFAULT_ALPHABET, DEFAULT_ALPHABET_SIZE, static_cast<uint32_t>(keys.size()));
}

bool fail_with(trie_build_error_t *error, trie_build_status_t status, size_t index) {
    if (error != nullptr) *error = trie_build_error_t{status, index};
    return false;
}

// Keys as views, each checked to be storable as a whole key.
bool key_views(const char *const *keys, const size_t *lens, size_t num_keys, std::vector<std::string_view> &out,
               trie_build_error_t *error) {
    if (num_keys > 0 && keys == nullptr) return fail_with(error, TRIE_BUILD_BAD_ARGUMENT, 0);
    if (num_keys >= static_cast<size_t>(INT32_MAX)) return fail_with(error, TRIE_BUILD_TOO_LARGE, 0);
    out.resize(num_keys);
    for (size_t i = 0; i < num_keys; i++) {
        if (keys[i] == nullptr) return fail_with(error, TRIE_BUILD_BAD_ARGUMENT, i);
        std::string_view k(keys[i], lens != nullptr ? lens[i] : strlen(keys[i]));
        // trie_add stores neither an empty key nor a lone mark byte, and a NUL
        // would end the key early.
        bool lone_mark = k.size() == 1 && (k[0] == TRIE_PREFIX_MARK || k[0] == TRIE_SUFFIX_MARK);
        if (k.empty() || lone_mark || memchr(k.data(), 0, k.size()) != nullptr)
            return fail_with(error, TRIE_BUILD_BAD_KEY, i);
        if (k.size() >= UINT32_MAX) return fail_with(error, TRIE_BUILD_TOO_LARGE, i);
        out[i] = k;
    }
    return true;
}

trie_t *run_build(std::span<const std::string_view> keys, const uint32_t *values, const uint32_t *order,
                  trie_build_error_t *error) {
    try {
        trie_t *t = build_sorted(keys, values, order);
        norvane::trie_leaf::build(t);
        if (error != nullptr) *error = trie_build_error_t{TRIE_BUILD_OK, 0};
        return t;
    } catch (const BuildFailure &f) {
        fail_with(error, f.status, f.index);
    } catch (const std::bad_alloc &) {
        fail_with(error, TRIE_BUILD_NO_MEMORY, 0);
    }
    return nullptr;
}

// ---- Relayout of an existing trie ---------------------------------------

trie_t *relayout(const trie_t *old) {
    const size_t n = old->nodes->n;
    const trie_node_t *a = old->nodes->a;
    const uint32_t alphabet_size = old->alphabet_size;
    const uint32_t max_ci = std::max<uint32_t>(alphabet_size, 1);
    CellPlacer placer(n);
    EntryStore entries;
    entries.data.reserve(old->data->n);

    // A leaf keeps its entry's value and tail; an entry that is not there or
    // names no tail stays without a value.
    auto copy_leaf = [&](int32_t base) -> int32_t {
        uint64_t idx = static_cast<uint64_t>(-static_cast<int64_t>(base));
        if (idx >= old->data->n) return entries.add(std::string_view(), 0, false);
        const trie_data_node_t &e = old->data->a[idx];
        if (e.tail == 0 || e.tail >= old->tail->n) return entries.add(std::string_view(), e.data, false);
        const char *s = reinterpret_cast<const char *>(old->tail->a + e.tail);
        // The store ends with a NUL, so the tail is terminated inside it.
        return entries.add(std::string_view(s, strlen(s)), e.data, true);
    };

    struct Frame {
        uint32_t new_cell, old_cell, depth;
    };
    std::vector<uint32_t> old_children;
    ChildSet set;
    place_frames(Frame{TRIE_ROOT, TRIE_ROOT, 0}, [&](const Frame f, std::vector<Frame> &inner) {
        const auto parent = static_cast<int32_t>(f.old_cell);
        const size_t old_base = static_cast<size_t>(a[f.old_cell].base);
        set.clear();
        old_children.clear();
        for (uint32_t ci = 1; ci <= max_ci; ci++) {
            size_t t = old_base + ci;
            if (t >= n) break;
            // Cells 0 to 2 are nobody's child; a corrupt check naming one of
            // them must not send the walk round in a circle.
            if (t <= TRIE_ROOT || a[t].check != parent) continue;
            set.add(ci);
            old_children.push_back(static_cast<uint32_t>(t));
        }
        if (set.num == 0) {  // an inner node without children keeps a positive base
            placer.cell(f.new_cell).base = TRIE_FIRST_BASE;
            return;
        }
        const uint32_t base = placer.find_base(set.cis, set.num, set.cmin, set.cmax);
        placer.cell(f.new_cell).base = static_cast<int32_t>(base);
        for (uint32_t k = 0; k < set.num; k++) {
            const uint32_t id = base + set.cis[k];
            const trie_node_t child = a[old_children[k]];
            placer.take(id);
            placer.cell(id).check = static_cast<int32_t>(f.new_cell);
            if (child.base > 0)
                inner.push_back(Frame{id, old_children[k], f.depth + 1});
            else if (child.base < 0)
                placer.cell(id).base = copy_leaf(child.base);
        }
    });
    return finish(placer, entries, old->alphabet, alphabet_size, old->num_keys);
}

}  // namespace

const char *trie_build_status_message(trie_build_status_t status) {
    switch (status) {
        case TRIE_BUILD_OK: return "ok";
        case TRIE_BUILD_UNSORTED: return "keys are not sorted";
        case TRIE_BUILD_DUPLICATE: return "duplicate key";
        case TRIE_BUILD_BAD_KEY: return "a key is empty, holds a NUL byte or is a lone mark byte";
        case TRIE_BUILD_TOO_LARGE: return "too many keys or key bytes for a trie";
        case TRIE_BUILD_NO_MEMORY: return "out of memory";
        case TRIE_BUILD_BAD_ARGUMENT: return "missing keys";
    }
    return "unknown trie build status";
}

trie_t *trie_new_from_sorted(const char *const *keys, const size_t *lens, const uint32_t *values,
                             size_t num_keys, trie_build_error_t *error) {
    std::vector<std::string_view> views;
    try {
        if (!key_views(keys, lens, num_keys, views, error)) return nullptr;
    } catch (const std::bad_alloc &) {
        fail_with(error, TRIE_BUILD_NO_MEMORY, 0);
        return nullptr;
    }
    for (size_t i = 1; i < views.size(); i++) {
        int c = views[i - 1].compare(views[i]);
        if (c > 0) return fail_with(error, TRIE_BUILD_UNSORTED, i), nullptr;
        if (c == 0) return fail_with(error, TRIE_BUILD_DUPLICATE, i), nullptr;
    }
    return run_build(views, values, nullptr, error);
}

trie_t *trie_new_from_keys(const char *const *keys, const size_t *lens, const uint32_t *values, size_t num_keys,
                           trie_build_error_t *error) {
    try {
        std::vector<std::string_view> views;
        if (!key_views(keys, lens, num_keys, views, error)) return nullptr;
        bool sorted = true;
        for (size_t i = 1; i < views.size() && sorted; i++) sorted = views[i - 1] < views[i];
        if (sorted) return run_build(views, values, nullptr, error);
        // The build reads every key once per level of its path: the sort
        // copies them in sorted order, so that they are read front to back.
        size_t total = 0;
        for (std::string_view k : views) total += k.size();
        // Written before they are read, so not cleared first: every page
        // cleared is one more pass over memory.
        const size_t n = views.size();
        std::unique_ptr<char[]> bytes(new char[total + norvane::trie_keys::kSortSlack]);
        std::unique_ptr<uint32_t[]> order(new uint32_t[n]);
        std::unique_ptr<std::string_view, decltype(&free)> in_order(
            static_cast<std::string_view *>(malloc(std::max<size_t>(n, 1) * sizeof(std::string_view))), &free);
        if (in_order == nullptr) throw std::bad_alloc();
        norvane::trie_keys::sort_keys(views.data(), n, order.get(), bytes.get(), in_order.get());
        // The values in key order, in one tight pass: the build's own reads
        // of them in input order would each wait for memory.
        std::unique_ptr<uint32_t[]> sorted_values;
        if (values != nullptr) {
            sorted_values.reset(new uint32_t[n]);
            for (size_t i = 0; i < n; i++) sorted_values[i] = values[order[i]];
        }
        std::vector<std::string_view>().swap(views);  // their memory can serve the build
        return run_build({in_order.get(), n}, sorted_values.get(), order.get(), error);
    } catch (const std::bad_alloc &) {
        fail_with(error, TRIE_BUILD_NO_MEMORY, 0);
    }
    return nullptr;
}

bool trie_compact(trie_t *self) {
    if (self == nullptr || self->nodes->n <= TRIE_ROOT || self->nodes->a[TRIE_ROOT].base <= 0) return self != nullptr;
    trie_t *fresh = nullptr;
    try {
        fresh = relayout(self);
    } catch (const BuildFailure &) {
        return false;
    } catch (const std::bad_alloc &) {
        return false;
    }
    // The new arrays go to self; the old ones, and the insertion hints that
    // described them, leave with fresh.
    std::swap(self->nodes, fresh->nodes);
    std::swap(self->data, fresh->data);
    std::swap(self->tail, fresh->tail);
    std::swap(self->base_hints, fresh->base_hints);
    trie_destroy(fresh);
    norvane::trie_leaf::build(self);
    return true;
}
