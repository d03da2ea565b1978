// Table storage, the records, the registry and the module's life cycle.
#include "translit_table.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "norvane_log.h"
#include "translit_start_tables.h"
#include "trie_search.h"

namespace norvane::translit {

// Builds, fills and frees the transliteration table, with the extra storage that sits around it in
// one TableStorage block. transliteration_module_init makes the table and stores it in
// trans_table; the registration and lookup functions below work on that pointer and give false,
// nullptr or a zero result while it is null. Registered transliterators pass into the table's
// ownership, while lookups hand out borrowed pointers. transliteration_table_free undoes it all,
// first dropping the scan caches that point into the table, then the records, and last the storage
// that holds the table itself.
transliteration_table_t *trans_table = nullptr;
// Part of TableFingerprint, so a new value makes the scan caches stale. It goes up on each
// registration attempt that has a table and a named record, even when the same record is
// registered again.
std::atomic<uint64_t> registry_changes{0};

// Ends the process, so the callers that build a table need no failure path and never hand back a
// half-made one.
[[noreturn]] void table_allocation_failed() {
    log_error("could not allocate the transliteration table");
    exit(1);
}

// Copies the bytes of the enum into an integer, so that add_script_language can range-check
// whatever value a caller passed. The static_assert keeps the copy from reading or leaving out
// bytes.
uint32_t script_value(const script_t &script) {
    uint32_t value = 0;
    static_assert(sizeof(script_t) == sizeof(uint32_t));
    memcpy(&value, &script, sizeof(value));
    return value;
}

// Packs the script into the high 32 bits and up to three language bytes into the low 24, first
// letter highest. Script 5 with "en" gives 0x500656E00: 0x65 shifted by 16, 0x6E by 8, and a zero
// byte for the absent third letter. language_len must be at most 3, since a fourth byte would make
// the shift count wrap; both callers check this first.
uint64_t script_language_key(uint32_t script, const char *language, size_t language_len) {
    uint64_t key = static_cast<uint64_t>(script) << 32;
    for (size_t i = 0; i < language_len; i++) {
        key |= static_cast<uint64_t>(static_cast<unsigned char>(language[i])) << (16 - 8 * i);
    }
    return key;
}

// The inverse of script_language_key. A shorter language leaves zero bytes in the key, which come
// back as terminators: 0x500656E00 gives script 5 and "en".
script_language_t script_language_from_key(uint64_t key) {
    script_language_t sl;
    sl.script = static_cast<script_t>(key >> 32);
    for (size_t i = 0; i < 3; i++) sl.language[i] = static_cast<char>((key >> (16 - 8 * i)) & 0xFF);
    sl.language[3] = '\0';
    return sl;
}

// Tells records carved from a block from those allocated singly, since only the latter may be
// freed one by one. Addresses are compared as integers because the language gives no dependable
// order to pointers into different allocations. Testing at >= begin first keeps the subtraction
// from wrapping.
bool owns_record(const TableStorage *store, const transliteration_replacement_t *r) {
    auto at = reinterpret_cast<uintptr_t>(r);
    for (size_t i = 0; i < store->num_record_blocks; i++) {
        auto begin = reinterpret_cast<uintptr_t>(store->record_blocks[i].records);
        if (at >= begin && at - begin < store->record_blocks[i].count * sizeof(*r)) return true;
    }
    return false;
}

// Returns uninitialised room for count records, owned by the store; the caller must fill them in.
// Records stay where they are when later blocks are added, as only the list of blocks is
// reallocated. Zero or an overflowing count gives nullptr.
transliteration_replacement_t *new_record_block(TableStorage *store, size_t count) {
    if (count == 0 || count > SIZE_MAX / sizeof(transliteration_replacement_t)) return nullptr;
    auto *blocks = static_cast<RecordBlock *>(
        realloc(store->record_blocks, (store->num_record_blocks + 1) * sizeof(RecordBlock)));
    if (blocks == nullptr) return nullptr;
    store->record_blocks = blocks;
    auto *records = static_cast<transliteration_replacement_t *>(malloc(count * sizeof(transliteration_replacement_t)));
    if (records == nullptr) return nullptr;
    // The count goes up only once both allocations have succeeded, so after a failure the longer
    // list is kept but its unused entry is not read.
    blocks[store->num_record_blocks++] = RecordBlock{records, count};
    return records;
}

// Carves a header and its captures as one piece from the current chunk. The array cannot be freed
// or grown by itself: its elements point into the chunk, m equals n, and the memory goes when
// free_storage_blocks frees the chunk.
group_capture_array *new_chunk_groups(TableStorage *store, size_t count) {
    constexpr size_t kChunk = size_t{1} << 16;
    // The captures start directly behind the header, so the header's size must keep them aligned.
    static_assert(sizeof(group_capture_array) % alignof(group_capture_t) == 0);
    if (count > (SIZE_MAX - sizeof(group_capture_array)) / sizeof(group_capture_t)) return nullptr;
    size_t need = sizeof(group_capture_array) + count * sizeof(group_capture_t);
    // When the piece does not fit, the rest of the old chunk stays unused: with 60 bytes left and
    // 100 needed, a new chunk of 65536 is begun and 65436 remain. A piece larger than kChunk gets
    // a chunk of exactly its own size.
    if (need > store->chunk_left) {
        auto *chunks = static_cast<void **>(realloc(store->group_chunks, (store->num_group_chunks + 1) * sizeof(void *)));
        if (chunks == nullptr) return nullptr;
        store->group_chunks = chunks;
        size_t size = std::max(need, kChunk);
        auto *chunk = static_cast<unsigned char *>(malloc(size));
        if (chunk == nullptr) return nullptr;
        chunks[store->num_group_chunks++] = chunk;
        store->chunk_free = chunk;
        store->chunk_left = size;
    }
    auto *groups = reinterpret_cast<group_capture_array *>(store->chunk_free);
    groups->n = count;
    groups->m = count;
    groups->a = reinterpret_cast<group_capture_t *>(store->chunk_free + sizeof(group_capture_array));
    store->chunk_free += need;
    store->chunk_left -= need;
    return groups;
}

// Accepts inclusive first, last pairs in rising order, within Unicode and with a gap between them.
// After 0x61-0x7A a range from 0x7B is refused and one from 0x7C is accepted. No ranges at all is
// a sound, empty set. The earlier bound check on last keeps the + 1 from overflowing.
bool char_set_ranges_sound(const uint32_t *ranges, size_t num_ranges) {
    if (num_ranges > 0 && ranges == nullptr) return false;
    for (size_t k = 0; k < num_ranges; k++) {
        uint32_t first = ranges[2 * k], last = ranges[2 * k + 1];
        if (first > last || last > 0x10FFFF) return false;
        // Touching ranges would be one range: equal sets must compare equal.
        if (k > 0 && first <= ranges[2 * k - 1] + 1) return false;
    }
    return true;
}

// Stores all sets end to end in one array, with starts holding one more entry than there are sets:
// sets of 2, 0 and 3 ranges give starts 0, 2, 2, 5. On failure count and num_ranges are unchanged,
// so the existing sets stay readable and *index is not written.
bool append_char_set(CharSetList &sets, const uint32_t *ranges, size_t num_ranges, uint32_t *index) {
    // The limit on the total keeps twice a range offset within 32 bits, which the lookups of 2 *
    // starts[i] need.
    if (sets.count >= KEY_CHAR_SET_LIMIT || num_ranges > 0x7FFFFFFFu - sets.num_ranges) return false;
    // Two more than count: the new set's end, and the leading 0 that the first set needs.
    auto *starts = static_cast<uint32_t *>(realloc(sets.starts, (sets.count + 2) * sizeof(uint32_t)));
    if (starts == nullptr) return false;
    sets.starts = starts;
    if (sets.count == 0) starts[0] = 0;
    if (num_ranges > 0) {
        auto *grown = static_cast<uint32_t *>(realloc(sets.ranges, 2 * (sets.num_ranges + num_ranges) * sizeof(uint32_t)));
        if (grown == nullptr) return false;
        sets.ranges = grown;
        memcpy(grown + 2 * sets.num_ranges, ranges, 2 * num_ranges * sizeof(uint32_t));
    }
    sets.num_ranges += num_ranges;
    starts[sets.count + 1] = static_cast<uint32_t>(sets.num_ranges);
    *index = static_cast<uint32_t>(sets.count++);
    return true;
}

// Frees what the store owns besides the table. Records and captures in blocks go here in bulk, so
// nothing may look at them, or call owns_record, afterwards.
void free_storage_blocks(TableStorage *store) {
    free(store->sets.ranges);
    free(store->sets.starts);
    store->sets = CharSetList{};
    for (size_t i = 0; i < store->num_record_blocks; i++) free(store->record_blocks[i].records);
    free(store->record_blocks);
    for (size_t i = 0; i < store->num_group_chunks; i++) free(store->group_chunks[i]);
    free(store->group_chunks);
}

// The table lives inside a TableStorage, which storage_of finds again from the table pointer, so a
// table must come from here to be freed or given char sets. calloc zeroes the counts and pointers
// of the extra storage, so its first realloc acts as a malloc.
transliteration_table_t *new_empty_table() {
    auto *store = static_cast<TableStorage *>(calloc(1, sizeof(TableStorage)));
    if (store == nullptr) table_allocation_failed();
    transliteration_table_t *table = &store->table;
    table->transliterators = new (std::nothrow) kh_str_transliterator_s;
    table->script_languages = new (std::nothrow) kh_script_language_index_s;
    table->transliterator_names = cstring_array_new();
    table->steps = step_array_new_size(8);
    table->trie = trie_new();
    table->replacements = transliteration_replacement_array_new_size(8);
    table->replacement_strings = cstring_array_new();
    table->revisit_strings = cstring_array_new();
    if (table->transliterators == nullptr || table->script_languages == nullptr ||
        table->transliterator_names == nullptr || table->steps == nullptr ||
        table->trie == nullptr || table->replacements == nullptr ||
        table->replacement_strings == nullptr || table->revisit_strings == nullptr) {
        table_allocation_failed();
    }
    return table;
}

}  // namespace norvane::translit

using namespace norvane::translit;

// ---- table and records -----------------------------------------------------------

extern "C" {

transliteration_table_t *get_transliteration_table(void) { return trans_table; }

// Gives the module's table if there is one, otherwise a new one that is not yet installed: storing
// it in trans_table is left to the caller.
transliteration_table_t *transliteration_table_init(void) {
    if (trans_table != nullptr) return trans_table;
    return new_empty_table();
}

transliteration_table_t *transliteration_table_new(void) {
    transliteration_table_t *table = transliteration_table_init();
    cstring_array_add_string(table->replacement_strings, const_cast<char *>(""));
    cstring_array_add_string(table->revisit_strings, const_cast<char *>(""));
    return table;
}

void transliteration_table_free(transliteration_table_t *table) {
    if (table == nullptr) return;
    // Must come first, while the table and the records the caches point to still exist.
    release_scan_caches(table);
    if (table == trans_table) trans_table = nullptr;
    if (table->transliterators != nullptr) {
        // The map's keys are views of the names freed here, so after this loop the map may be
        // deleted but not searched.
        for (auto &entry : table->transliterators->map) transliterator_destroy(entry.second);
        delete table->transliterators;
    }
    delete table->script_languages;
    cstring_array_destroy(table->transliterator_names);
    if (table->steps != nullptr) {
        for (size_t i = 0; i < table->steps->n; i++) transliteration_step_destroy(table->steps->a[i]);
        step_array_destroy(table->steps);
    }
    trie_destroy(table->trie);
    TableStorage *store = storage_of(table);
    if (table->replacements != nullptr) {
        for (size_t i = 0; i < table->replacements->n; i++) {
            transliteration_replacement_t *r = table->replacements->a[i];
            // Must run before free_storage_blocks, because owns_record reads the block list.
            // Records in a block are skipped, as their memory and their captures are released with
            // the store.
            if (!owns_record(store, r)) transliteration_replacement_destroy(r);
        }
        transliteration_replacement_array_destroy(table->replacements);
    }
    free_storage_blocks(store);
    cstring_array_destroy(table->replacement_strings);
    cstring_array_destroy(table->revisit_strings);
    // The table is a member of the store, so this frees the table too and has to be last.
    free(store);
}

// Gives equal sets the same index: a set already stored is found by its range count and bytes, and
// only a new one is appended. Comparing bytes is enough because char_set_ranges_sound admits a
// single spelling of each set.
bool transliteration_table_add_char_set(const uint32_t *ranges, size_t num_ranges, uint32_t *index) {
    if (trans_table == nullptr || index == nullptr || !char_set_ranges_sound(ranges, num_ranges)) return false;
    CharSetList &sets = storage_of(trans_table)->sets;
    for (size_t i = 0; i < sets.count; i++) {
        size_t n = sets.starts[i + 1] - sets.starts[i];
        if (n == num_ranges &&
            (n == 0 || memcmp(sets.ranges + 2 * sets.starts[i], ranges, 2 * n * sizeof(uint32_t)) == 0)) {
            *index = static_cast<uint32_t>(i);
            return true;
        }
    }
    return append_char_set(sets, ranges, num_ranges, index);
}

size_t transliteration_table_num_char_sets(void) {
    return trans_table != nullptr ? storage_of(trans_table)->sets.count : 0;
}

void transliteration_table_destroy(void) { transliteration_table_free(trans_table); }

// Takes over name, which transliterator_destroy releases with free, so it must come from malloc or
// strdup. On nullptr the name still belongs to the caller.
transliterator_t *transliterator_new(char *name, uint8_t internal, uint32_t steps_index,
                                     size_t steps_length) {
    auto *trans = static_cast<transliterator_t *>(malloc(sizeof(transliterator_t)));
    if (trans == nullptr) return nullptr;
    trans->name = name;
    trans->internal = internal;
    trans->steps_index = steps_index;
    trans->steps_length = steps_length;
    return trans;
}

void transliterator_destroy(transliterator_t *self) {
    if (self == nullptr) return;
    free(self->name);
    free(self);
}

// Unlike transliterator_new, copies the name, so the caller keeps its own string.
transliteration_step_t *transliteration_step_new(char *name, step_type_t type) {
    if (name == nullptr) return nullptr;
    auto *st = static_cast<transliteration_step_t *>(malloc(sizeof(transliteration_step_t)));
    if (st == nullptr) return nullptr;
    st->name = strdup(name);
    if (st->name == nullptr) {
        free(st);
        return nullptr;
    }
    st->type = type;
    return st;
}

void transliteration_step_destroy(transliteration_step_t *self) {
    if (self == nullptr) return;
    free(self->name);
    free(self);
}

// Takes over groups on success. An empty array is destroyed here, so the caller must not touch
// groups after a successful call; when the record itself cannot be allocated, groups is untouched
// and remains the caller's.
transliteration_replacement_t *transliteration_replacement_new(uint32_t string_index,
                                                               uint32_t revisit_index,
                                                               group_capture_array *groups) {
    auto *r = static_cast<transliteration_replacement_t *>(malloc(sizeof(transliteration_replacement_t)));
    if (r == nullptr) return nullptr;
    if (groups != nullptr && groups->n == 0) {
        // A rule that captures nothing has no group array.
        group_capture_array_destroy(groups);
        groups = nullptr;
    }
    r->string_index = string_index;
    r->revisit_index = revisit_index;
    r->groups = groups;
    r->num_groups = groups != nullptr ? groups->n : 0;
    return r;
}

void transliteration_replacement_destroy(transliteration_replacement_t *self) {
    if (self == nullptr) return;
    group_capture_array_destroy(self->groups);
    free(self);
}

// ---- registry --------------------------------------------------------------------

bool transliteration_table_add_transliterator(transliterator_t *trans) {
    // On true the table owns trans; on false the caller still does.
    if (trans_table == nullptr || trans == nullptr || trans->name == nullptr) return false;
    registry_changes.fetch_add(1, std::memory_order_acq_rel);  // the scan caches may name the old record
    auto &map = trans_table->transliterators->map;
    try {
        // Keys are views of each record's own name, not copies, so a registered record's name must
        // not be changed or freed.
        auto it = map.find(std::string_view(trans->name));
        if (it != map.end()) {
            transliterator_t *old = it->second;
            if (old == trans) return true;
            // Re-key the entry to the new record's name before the old one is freed.
            auto node = map.extract(it);
            node.key() = std::string_view(trans->name);
            node.mapped() = trans;
            map.insert(std::move(node));
            // Pointers to the old record handed out earlier by get_transliterator are invalid from
            // here on.
            transliterator_destroy(old);
            return true;
        }
        map.emplace(std::string_view(trans->name), trans);
    } catch (const std::bad_alloc &) {
        return false;
    }
    return true;
}

bool transliteration_table_add_script_language(script_language_t script_language,
                                               transliterator_index_t index) {
    if (trans_table == nullptr) return false;
    size_t language_len = strnlen(script_language.language, sizeof(script_language.language));
    uint32_t script = script_value(script_language.script);
    // A length above 3 means the array has no terminator in its first four bytes; such a language
    // would not fit the key.
    if (language_len > 3 || script >= NUM_SCRIPTS) return false;
    try {
        // A pair registered before has its index overwritten.
        trans_table->script_languages->map[script_language_key(script, script_language.language,
                                                               language_len)] = index;
    } catch (const std::bad_alloc &) {
        return false;
    }
    return true;
}

// Matches the exact bytes of the name, so case matters. The record stays the table's and must not
// be freed by the caller.
transliterator_t *get_transliterator(char *name) {
    if (trans_table == nullptr || name == nullptr) return nullptr;
    auto &map = trans_table->transliterators->map;
    auto it = map.find(std::string_view(name));
    return it == map.end() ? nullptr : it->second;
}

transliterator_index_t get_transliterator_index_for_script_language(script_t script, char *language) {
    transliterator_index_t none = {0, 0};
    if (trans_table == nullptr || language == nullptr) return none;
    // Reads at most four bytes, enough to tell a language that fits the key from one that is too
    // long. Too long, null and unknown all give {0, 0}.
    size_t language_len = strnlen(language, 4);
    if (language_len >= 4) return none;
    auto &map = trans_table->script_languages->map;
    auto it = map.find(script_language_key(script_value(script), language, language_len));
    return it == map.end() ? none : it->second;
}

// Replaces the keys found in the text, pass after pass, until a search finds none, so a
// replacement may itself produce a key for the next pass. The input is never freed: the result is
// either input itself or a new string the caller must free, told apart by comparing the pointers.
char *transliterator_replace_strings(trie_t *trie, cstring_array *replacements, char *input) {
    if (trie == nullptr || replacements == nullptr || input == nullptr) return input;
    // A replacement that contains a key would make the passes go on for ever.
    constexpr int kMaxPasses = 64;
    char *current = input;
    for (int pass = 0; pass < kMaxPasses; pass++) {
        phrase_array *phrases = trie_search(trie, current);
        if (phrases == nullptr) return current;
        char_array *next = char_array_new_size(strlen(current) + 1);
        if (next == nullptr) {
            phrase_array_destroy(phrases);
            // Out of memory, the result of the last finished pass is returned rather than a partly
            // built one.
            return current;
        }
        size_t end = 0;
        for (size_t i = 0; i < phrases->n; i++) {
            phrase_t phrase = phrases->a[i];
            // Copies the text between the previous match and this one. In "abc" with "b" replaced
            // by "X", the match has start 1 and length 1: "a" is copied, "X" appended, end becomes
            // 2, and the tail "c" follows after the loop.
            if (phrase.start > end) char_array_append_len(next, current + end, phrase.start - end);
            const char *repl = cstring_array_get_string(replacements, phrase.data);
            // A match whose index has no string is dropped from the text, since end still moves
            // past it.
            if (repl != nullptr) char_array_append(next, repl);
            end = static_cast<size_t>(phrase.start) + phrase.len;
        }
        char_array_append(next, current + end);
        phrase_array_destroy(phrases);
        // Frees the results of earlier passes but leaves the caller's input alone.
        if (current != input) free(current);
        current = char_array_to_string(next);
    }
    log_warn("replacements still contain keys after %d passes", kMaxPasses);
    return current;
}

// ---- module ---------------------------------------------------------------------

bool transliteration_module_init(void) {
    trans_table = transliteration_table_new();
    return trans_table != nullptr;
}

// Leaves trans_table null, so a second teardown does nothing and a later init builds a new table.
void transliteration_module_teardown(void) { transliteration_table_destroy(); }

}  // extern "C"
