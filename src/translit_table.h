// The transliteration table's storage and the module's installed table.
// Internal to the library.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <unordered_map>

#include "transliterate.h"

struct kh_str_transliterator_s {
    // Keys view the mapped record's own name, so they live exactly as long as it.
    std::unordered_map<std::string_view, transliterator_t *> map;
};

struct kh_script_language_index_s {
    // script in the high half, the language's (at most 3) bytes in the low half.
    std::unordered_map<uint64_t, transliterator_index_t> map;
};

namespace norvane::translit {

// The installed table, or nullptr.
extern transliteration_table_t *trans_table;
// Bumped by every registration: the scan caches may name a replaced record,
// which leaves the table's counts as they were.
extern std::atomic<uint64_t> registry_changes;

[[noreturn]] void table_allocation_failed();
// The script's value as stored, read without going through the enum type (a
// value from a file may lie outside the enumeration).
uint32_t script_value(const script_t &script);
uint64_t script_language_key(uint32_t script, const char *language, size_t language_len);
script_language_t script_language_from_key(uint64_t key);

// What a table keeps beside its public record. Replacement records read from a
// file live in one block per read and their group captures in a few large
// chunks, so a load makes a handful of allocations instead of one or two per
// rule. Records made one by one (the builder, the registry) stay separate heap
// records, so both kinds can sit in one table.
struct RecordBlock {
    transliteration_replacement_t *records;
    size_t count;
};

// The sets that KEY_CHAR_SET elements name: set i is the ranges
// {first, last} at ranges[2 * starts[i]] up to ranges[2 * starts[i + 1]].
struct CharSetList {
    uint32_t *ranges;
    uint32_t *starts;  // count + 1 entries once a set exists
    size_t count;
    size_t num_ranges;
};

struct TableStorage {
    transliteration_table_t table;  // first: the public pointer is the storage's
    CharSetList sets;
    RecordBlock *record_blocks;
    size_t num_record_blocks;
    void **group_chunks;
    size_t num_group_chunks;
    unsigned char *chunk_free;  // unused part of the last group chunk
    size_t chunk_left;
};

static_assert(offsetof(TableStorage, table) == 0);

// Every table is made by new_empty_table, so every table has its storage.
inline TableStorage *storage_of(transliteration_table_t *table) { return reinterpret_cast<TableStorage *>(table); }

bool owns_record(const TableStorage *store, const transliteration_replacement_t *r);
// Room for `count` records, owned by the table from here on; NULL when it
// cannot be had.
transliteration_replacement_t *new_record_block(TableStorage *store, size_t count);
// A group array of `count` captures (n = m = count) carved from the table's
// chunks; NULL when no memory is left.
group_capture_array *new_chunk_groups(TableStorage *store, size_t count);
void free_storage_blocks(TableStorage *store);
// Whether ranges (pairs) are ascending, apart, and within the code space.
bool char_set_ranges_sound(const uint32_t *ranges, size_t num_ranges);
// Appends a set (not checked) and gives its index; false when out of room.
bool append_char_set(CharSetList &sets, const uint32_t *ranges, size_t num_ranges, uint32_t *index);
transliteration_table_t *new_empty_table();

// The sets of the installed table when `trie` is its trie, else none.
inline const CharSetList *char_sets_for(const trie_t *trie) {
    transliteration_table_t *t = trans_table;
    if (t == nullptr || t->trie != trie) return nullptr;
    const CharSetList &sets = storage_of(t)->sets;
    return sets.count > 0 ? &sets : nullptr;
}

// Whether set `index` holds cp; false for an index past the list.
inline bool char_set_holds(const CharSetList &sets, uint32_t index, int32_t cp) {
    if (index >= sets.count || cp < 0) return false;
    const uint32_t c = static_cast<uint32_t>(cp);
    size_t lo = sets.starts[index], hi = sets.starts[index + 1];
    // The first range whose last code point is at or past c.
    while (lo < hi) {
        size_t mid = lo + (hi - lo) / 2;
        if (sets.ranges[2 * mid + 1] < c) lo = mid + 1;
        else hi = mid;
    }
    return lo < sets.starts[index + 1] && sets.ranges[2 * lo] <= c;
}

inline const char *table_string(cstring_array *strings, uint32_t index) {
    if (strings == nullptr) return nullptr;
    return cstring_array_get_string(strings, index);
}

}  // namespace norvane::translit
