// The transliteration table file: records and the whole table, read through
// the bounded reader and written field by field.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "bounded_reader.h"
#include "data_dir.h"
#include "file_utils.h"
#include "norvane_log.h"
#include "translit_table.h"

using namespace norvane::translit;

namespace {

using Reader = norvane::BoundedReader;

// Loads and saves the transliteration table as one binary file. A load checks the signature, then
// read_table fills the global trans_table section by section: transliterators, script languages,
// names, steps, replacements, two string lists, the trie and an optional list of character sets.
// The sections carry no tags of their own up to the trie, so transliteration_table_write must
// write them in the same order. Counts that size memory are tested first, and table_is_consistent
// checks the cross-references at the end. A failed read destroys the whole table. Replacement
// records are pooled through two caches while they are read.
char *read_name(Reader &r) {
    uint64_t name_len = 0;
    if (!r.u64(&name_len)) return nullptr;
    // The stored length counts the NUL that write_name writes, so even an empty name has length 1
    // and zero is refused. The SIZE_MAX test keeps the + 1 below from wrapping.
    if (name_len == 0 || !r.holds(name_len, 1) || name_len >= SIZE_MAX) return nullptr;
    char *name = static_cast<char *>(malloc(static_cast<size_t>(name_len) + 1));
    if (name == nullptr) return nullptr;
    if (!r.bytes(name, static_cast<size_t>(name_len))) {
        free(name);
        return nullptr;
    }
    // Terminates the name even when its last stored byte is not a NUL. For a name from write_name
    // this is a second NUL: "abc" is stored as 4 bytes and held in a block of 5.
    name[name_len] = '\0';
    return name;
}

// The length includes the NUL: an empty name goes out as length 1 and one byte, which read_name
// accepts.
bool write_name(FILE *f, const char *name) {
    size_t len = strlen(name) + 1;
    return file_write_uint64(f, len) && file_write_chars(f, name, len);
}

// The name belongs to this function until transliterator_new succeeds, so a failure before that
// frees it here.
transliterator_t *read_transliterator(Reader &r) {
    char *name = read_name(r);
    if (name == nullptr) return nullptr;
    uint8_t internal = 0;
    uint32_t steps_index = 0;
    uint32_t steps_length = 0;
    if (!r.u8(&internal) || !r.u32(&steps_index) ||
        !r.u32(&steps_length)) {
        free(name);
        return nullptr;
    }
    transliterator_t *trans = transliterator_new(name, internal, steps_index, steps_length);
    if (trans == nullptr) free(name);
    return trans;
}

transliteration_step_t *read_step(Reader &r) {
    uint32_t type = 0;
    // Checked before the cast to step_type_t. STEP_WORD_BREAK is the highest value taken, so a
    // step type numbered above it needs this bound moved.
    if (!r.u32(&type) || type > STEP_WORD_BREAK) return nullptr;
    char *name = read_name(r);
    if (name == nullptr) return nullptr;
    transliteration_step_t *st = static_cast<transliteration_step_t *>(malloc(sizeof(transliteration_step_t)));
    if (st == nullptr) {
        free(name);
        return nullptr;
    }
    st->type = static_cast<step_type_t>(type);
    st->name = name;
    return st;
}

// Reads one record into heap memory of its own, for transliteration_replacement_read; the table's
// records go through read_replacement_into instead. A count of zero leaves groups as nullptr.
transliteration_replacement_t *read_replacement(Reader &r) {
    uint32_t string_index = 0;
    uint32_t revisit_index = 0;
    uint64_t num_groups = 0;
    if (!r.u32(&string_index) || !r.u32(&revisit_index) ||
        !r.u64(&num_groups)) {
        return nullptr;
    }
    group_capture_array *groups = nullptr;
    if (num_groups > 0) {
        // A capture takes 16 bytes on file, two 64-bit numbers, so 3 groups need 48 bytes; tested
        // before the count sizes the array.
        if (!r.holds(num_groups, 16)) return nullptr;
        groups = group_capture_array_new_size(static_cast<size_t>(num_groups));
        if (groups == nullptr) return nullptr;
        for (uint64_t i = 0; i < num_groups; i++) {
            group_capture_t g = {0, 0};
            uint64_t start = 0;
            uint64_t len = 0;
            if (r.u64(&start) && r.u64(&len)) {
                g.start = static_cast<size_t>(start);
                g.len = static_cast<size_t>(len);
            } else {
                group_capture_array_destroy(groups);
                return nullptr;
            }
            group_capture_array_push(groups, g);
        }
    }
    transliteration_replacement_t *repl = transliteration_replacement_new(string_index, revisit_index, groups);
    // The record takes over the array only on success.
    if (repl == nullptr) group_capture_array_destroy(groups);
    return repl;
}

// A capture the engine can apply: at least one character, counts that fit 32 bits.
inline bool capture_is_sound(uint64_t start, uint64_t len) {
    return len != 0 && start <= 0xFFFFFFFFu && len <= 0xFFFFFFFFu;
}

// Capture lists read lately, by a hash of their contents. Records of one read
// with equal lists share one array: a table whose records are not shared
// repeats a few lists hundreds of thousands of times.
struct CaptureCache {
    // Each hash has one slot, and a new list replaces the old one there. A replaced array stays
    // valid, since the table's chunks hold it; a later list equal to it just gets a second array.
    static constexpr size_t kSlots = 256;
    group_capture_array *slot[kSlots] = {};

    static size_t slot_of(const group_capture_array *g) {
        uint64_t h = g->n;
        for (size_t i = 0; i < g->n; i++) {
            // Each capture is mixed into the product of those before it, so the order of the
            // captures counts, as it does in the comparison in share.
            h = (h ^ (static_cast<uint64_t>(g->a[i].start) << 32 ^ g->a[i].len)) * 0x9E3779B97F4A7C15u;
        }
        // The top 8 bits give 0 to 255, which matches kSlots; with more slots the shift would have
        // to change too, or the added ones would stay unused.
        return static_cast<size_t>(h >> 56) % kSlots;
    }
    // An earlier array equal to `fresh` (the chunks' last one), or `fresh`, now known.
    group_capture_array *share(TableStorage *store, group_capture_array *fresh) {
        // A reference, so that the assignment at the end replaces the slot itself.
        group_capture_array *&known = slot[slot_of(fresh)];
        // The hash only picks the slot. Different lists can fall into the same one, so the
        // contents are compared in full.
        if (known != nullptr && known->n == fresh->n &&
            std::equal(fresh->a, fresh->a + fresh->n, known->a, [](group_capture_t x, group_capture_t y) {
                return x.start == y.start && x.len == y.len;
            })) {
            // The fresh array was the last one carved: give its room back.
            size_t size = sizeof(group_capture_array) + fresh->n * sizeof(group_capture_t);
            // Right only while nothing else has been carved since `fresh`, and only if size is
            // exactly what new_chunk_groups took; otherwise room still in use would be handed out
            // again.
            store->chunk_free -= size;
            store->chunk_left += size;
            return known;
        }
        known = fresh;
        return fresh;
    }
};

// Records read lately, by a hash of their fields. Entries of one read with
// equal records point to one record, as the builder's do, so a file written
// with a record per key fills only the start of its block: the rest is never
// touched (nor, for a large block, even mapped in).
struct RecordCache {
    // Matches the 12 hash bits that the shift in share keeps, 0 to 4095.
    static constexpr size_t kSlots = 4096;
    // The fields compared sit in the slot, so a lookup stays in the cache's own memory.
    struct Slot {
        uint32_t string_index;
        uint32_t revisit_index;
        const group_capture_array *groups;
        transliteration_replacement_t *record;  // NULL: empty slot
    };
    Slot slot[kSlots];  // zeroed by its allocation (96 KiB: kept off the stack)

    // The entry for `record`: an equal one already in `block`, or a copy put at
    // block[*used].
    transliteration_replacement_t *share(const transliteration_replacement_t &record,
                                         transliteration_replacement_t *block, size_t *used) {
        // The capture list is hashed and compared by its address, which works because CaptureCache
        // has already merged equal lists. Where that cache missed one, the record is merely stored
        // twice.
        uint64_t h = (static_cast<uint64_t>(record.string_index) << 32 | record.revisit_index) ^
                     (reinterpret_cast<uintptr_t>(record.groups) >> 3);
        Slot &known = slot[static_cast<size_t>((h * 0x9E3779B97F4A7C15u) >> 52) % kSlots];
        if (known.record != nullptr && known.string_index == record.string_index &&
            known.revisit_index == record.revisit_index && known.groups == record.groups) {
            return known.record;
        }
        // Takes at most one place per call, so the block must have room for as many records as
        // there are calls.
        transliteration_replacement_t *copy = &block[(*used)++];
        *copy = record;
        known = Slot{record.string_index, record.revisit_index, record.groups, copy};
        return copy;
    }
};

// A replacement record of a table file, with its captures in the table's
// chunks; `out` is filled only when the whole record was read.
bool read_replacement_into(Reader &r, TableStorage *store, CaptureCache &cache,
                           transliteration_replacement_t *out) {
    uint32_t string_index = 0;
    uint32_t revisit_index = 0;
    uint64_t num_groups = 0;
    if (!r.u32(&string_index) || !r.u32(&revisit_index) || !r.u64(&num_groups)) return false;
    group_capture_array *groups = nullptr;
    if (num_groups > 0) {
        if (!r.holds(num_groups, 16)) return false;
        groups = new_chunk_groups(store, static_cast<size_t>(num_groups));
        if (groups == nullptr) return false;
        for (size_t i = 0; i < groups->n; i++) {
            uint64_t start = 0;
            uint64_t len = 0;
            // Nothing is freed on failure: the array lies in the table's chunks, and
            // transliteration_table_read destroys the table.
            if (!r.u64(&start) || !r.u64(&len)) return false;
            // Checked here, while the capture is at hand (table_is_consistent skips these).
            if (!capture_is_sound(start, len)) return false;
            groups->a[i] = group_capture_t{static_cast<size_t>(start), static_cast<size_t>(len)};
        }
        // Must come before anything else is carved from the chunks: share may give this array's
        // room back, which needs it to be the last one.
        groups = cache.share(store, groups);
    }
    out->string_index = string_index;
    out->revisit_index = revisit_index;
    out->groups = groups;
    out->num_groups = groups != nullptr ? groups->n : 0;
    return true;
}

// Fields 13-16 (or 17-20): offsets, then the block. Every offset must fall inside
// the block and the block must end with a NUL, so each string read is terminated.
bool read_string_list(Reader &r, cstring_array *list) {
    uint64_t num_offsets = 0;
    if (!r.u64(&num_offsets) || !r.holds(num_offsets, 4)) return false;
    uint32_array *indices = list->indices;
    // The new offsets go behind those the list already holds. n is raised only after they have
    // been read, so a failed read leaves the old count; the string block below is handled the same
    // way.
    size_t old_n = indices->n;
    if (!uint32_array_resize(indices, old_n + static_cast<size_t>(num_offsets))) return false;
    for (uint64_t i = 0; i < num_offsets; i++) {
        if (!r.u32(&indices->a[old_n + i])) return false;
    }
    indices->n = old_n + static_cast<size_t>(num_offsets);

    uint64_t block_len = 0;
    if (!r.u64(&block_len) || !r.holds(block_len, 1)) return false;
    char_array *str = list->str;
    size_t old_len = str->n;
    // Keeps the joined block within 0x7FFFFFFF bytes, by a subtraction so that a huge block_len
    // cannot wrap a sum.
    if (block_len > 0x7FFFFFFFu - old_len) return false;
    if (!char_array_resize(str, old_len + static_cast<size_t>(block_len) + 1)) return false;
    if (block_len > 0 && !r.bytes(str->a + old_len, static_cast<size_t>(block_len))) {
        return false;
    }
    str->n = old_len + static_cast<size_t>(block_len);
    // This NUL lies outside n and does not count as the end of the last string: the check below
    // looks at the last byte inside the block.
    str->a[str->n] = '\0';

    if (indices->n > 0 && (str->n == 0 || str->a[str->n - 1] != '\0')) return false;
    // Together with the final NUL this bounds a string read from any offset: in a block of 6
    // bytes, offsets 0 to 5 pass and 6 is refused.
    for (size_t i = 0; i < indices->n; i++) {
        if (indices->a[i] >= str->n) return false;
    }
    return true;
}

// Mirrors read_string_list: offset count, offsets, byte count, bytes. A list without bytes still
// writes its byte count of 0, which the reader expects.
bool write_string_list(FILE *f, cstring_array *list) {
    size_t num = cstring_array_num_strings(list);
    if (!file_write_uint64(f, num)) return false;
    for (size_t i = 0; i < num; i++) {
        if (!file_write_uint32(f, list->indices->a[i])) return false;
    }
    size_t used = cstring_array_used(list);
    return file_write_uint64(f, used) && (used == 0 || file_write_chars(f, list->str->a, used));
}

// The set list after the trie: signature, count, then per set its number of
// ranges and the ranges {first, last}. Each set must be sound, as the registry
// would take it.
bool read_char_sets(Reader &r, CharSetList &sets) {
    uint32_t signature = 0;
    uint32_t count = 0;
    // Each set needs at least its own 4-byte range count, which is what the test on count relies
    // on.
    if (!r.u32(&signature) || signature != TRANSLITERATION_CHAR_SETS_SIGNATURE || !r.u32(&count) ||
        count > KEY_CHAR_SET_LIMIT || !r.holds(count, 4)) {
        return false;
    }
    std::vector<uint32_t> ranges;
    for (uint32_t i = 0; i < count; i++) {
        uint32_t n = 0;
        // A range is two 32-bit ends, 8 bytes in all; tested before the vector grows to 2 * n
        // numbers.
        if (!r.u32(&n) || !r.holds(n, 8)) return false;
        ranges.resize(2 * static_cast<size_t>(n));
        for (uint32_t k = 0; k < 2 * n; k++) {
            if (!r.u32(&ranges[k])) return false;
        }
        uint32_t index = 0;
        // Sets are appended in file order because the trie's keys name a set by its number in this
        // list.
        if (!char_set_ranges_sound(ranges.data(), n) || !append_char_set(sets, ranges.data(), n, &index)) return false;
    }
    return true;
}

// Cross-references that the engine follows without further checks.
bool table_is_consistent(transliteration_table_t *table) {
    size_t num_steps = table->steps->n;
    for (const auto &entry : table->transliterators->map) {
        const transliterator_t *t = entry.second;
        // With 10 steps and a length of 3, index 7 passes and 8 fails. The length is tested first
        // so that the difference cannot go below zero, and no sum is formed that a huge index
        // could wrap.
        if (t->steps_length > num_steps || t->steps_index > num_steps - t->steps_length) return false;
    }
    size_t num_strings = cstring_array_num_strings(table->replacement_strings);
    size_t num_revisits = cstring_array_num_strings(table->revisit_strings);
    const TableStorage *store = storage_of(table);
    for (size_t i = 0; i < table->replacements->n; i++) {
        const transliteration_replacement_t *r = table->replacements->a[i];
        if (r->string_index >= num_strings) return false;
        // Index 0 is exempt and passes even when there are no revisit strings.
        if (r->revisit_index != 0 && r->revisit_index >= num_revisits) return false;
        // Captures of records read from a file were checked as they were read.
        if (r->groups == nullptr || owns_record(store, r)) continue;
        for (size_t k = 0; k < r->groups->n; k++) {
            if (!capture_is_sound(r->groups->a[k].start, r->groups->a[k].len)) return false;
        }
    }
    const trie_data_array *data = table->trie->data;
    const size_t num_replacements = table->replacements->n;
    // Entry 0 and entries with tail 0 are passed over. In the others, data is the position of a
    // replacement, so with 5 replacements 4 is the highest value accepted.
    for (size_t i = 1; data != nullptr && i < data->n; i++) {
        if (data->a[i].tail != 0 && data->a[i].data >= num_replacements) return false;
    }
    return true;
}

// Fills trans_table, which the caller has made, and returns at the first failure without undoing
// what the table already holds: transliteration_table_read destroys the table then. What has not
// yet been handed to the table must be freed here.
bool read_table(FILE *f) {
    Reader r(f);

    uint64_t num_transliterators = 0;
    if (!r.u64(&num_transliterators)) return false;
    for (uint64_t i = 0; i < num_transliterators; i++) {
        transliterator_t *trans = read_transliterator(r);
        if (trans == nullptr) {
            log_error("trans was NULL");
            return false;
        }
        // On success the table owns trans; when the add is refused it is still to be destroyed
        // here.
        if (!transliteration_table_add_transliterator(trans)) {
            transliterator_destroy(trans);
            return false;
        }
    }

    uint64_t num_script_languages = 0;
    if (!r.u64(&num_script_languages)) return false;
    for (uint64_t i = 0; i < num_script_languages; i++) {
        uint32_t script = 0;
        uint64_t language_len = 0;
        if (!r.u32(&script) || !r.u64(&language_len) || language_len > 3 ||
            script >= NUM_SCRIPTS) {
            return false;
        }
        script_language_t sl;
        // Zeroed so that a code shorter than its field stays terminated:
        // transliteration_table_write measures it with strlen.
        memset(&sl, 0, sizeof(sl));
        sl.script = static_cast<script_t>(script);
        if (language_len > 0 && !r.bytes(sl.language, static_cast<size_t>(language_len))) {
            return false;
        }
        uint64_t index = 0;
        uint64_t count = 0;
        if (!r.u64(&index) || !r.u64(&count)) return false;
        transliterator_index_t value = {static_cast<size_t>(index), static_cast<size_t>(count)};
        transliteration_table_add_script_language(sl, value);
    }

    uint64_t num_names = 0;
    uint64_t names_len = 0;
    if (!r.u64(&num_names) || !r.u64(&names_len) ||
        !r.holds(names_len, 1) || names_len > 0x7FFFFFFFu) {
        return false;
    }
    char_array *block = char_array_new_size(static_cast<size_t>(names_len) + 1);
    if (block == nullptr) return false;
    if (names_len > 0 && !r.bytes(block->a, static_cast<size_t>(names_len))) {
        char_array_destroy(block);
        return false;
    }
    block->n = static_cast<size_t>(names_len);
    block->a[block->n] = '\0';
    // The names are told apart by their NULs, so the last one must end inside the block.
    if (names_len > 0 && block->a[names_len - 1] != '\0') {
        char_array_destroy(block);
        return false;
    }
    cstring_array *names = cstring_array_from_char_array(block);
    // An empty block is not taken over by the new array, so it is freed here whatever came back. A
    // block with names belongs to the array on success and is freed below only when there is none.
    if (names_len == 0) char_array_destroy(block);
    if (names == nullptr) {
        if (names_len > 0) char_array_destroy(block);
        return false;
    }
    transliteration_table_t *table = trans_table;
    cstring_array_destroy(table->transliterator_names);
    table->transliterator_names = names;
    // Compared after the table has taken the names, so a mismatch needs no cleanup here.
    if (cstring_array_num_strings(names) != num_names) return false;

    uint64_t num_steps = 0;
    // 13 bytes is the least a step takes: 4 for its type, 8 for the name's length and 1 for the
    // shortest name.
    if (!r.u64(&num_steps) || !r.holds(num_steps, 13)) return false;
    if (!step_array_resize(table->steps, table->steps->n + static_cast<size_t>(num_steps))) return false;
    for (uint64_t i = 0; i < num_steps; i++) {
        transliteration_step_t *st = read_step(r);
        if (st == nullptr) return false;
        step_array_push(table->steps, st);
    }

    uint64_t num_replacements = 0;
    // 16 bytes is a record without captures: two 32-bit indices and the 64-bit capture count.
    if (!r.u64(&num_replacements) || !r.holds(num_replacements, 16)) return false;
    if (!transliteration_replacement_array_resize(
            table->replacements, table->replacements->n + static_cast<size_t>(num_replacements))) {
        return false;
    }
    if (num_replacements > 0) {
        TableStorage *store = storage_of(table);
        // Sized for the case that no two records are equal; each entry read below uses up one
        // place at most.
        transliteration_replacement_t *records = new_record_block(store, static_cast<size_t>(num_replacements));
        if (records == nullptr) return false;
        CaptureCache captures;
        // The zeroed memory is what makes the slots read as empty, and free is the deleter because
        // calloc made it.
        std::unique_ptr<RecordCache, decltype(&free)> known(
            static_cast<RecordCache *>(calloc(1, sizeof(RecordCache))), &free);
        if (known == nullptr) return false;
        size_t used = 0;
        for (uint64_t i = 0; i < num_replacements; i++) {
            transliteration_replacement_t record;
            if (!read_replacement_into(r, store, captures, &record)) return false;
            // One pointer is pushed per record on file, even when records are shared: the trie's
            // data names a replacement by its position in this array, so merging must not shift
            // the positions.
            transliteration_replacement_array_push(table->replacements, known->share(record, records, &used));
        }
    }

    if (!read_string_list(r, table->replacement_strings)) return false;
    if (!read_string_list(r, table->revisit_strings)) return false;

    // The trie is read from f directly and not through r, so r has to be finished first; what
    // follows the trie gets a reader of its own.
    if (!r.finish()) return false;
    // The trie the table held until now is replaced. If trie_read fails, table->trie is left as
    // nullptr for the destroy that follows.
    trie_destroy(table->trie);
    table->trie = trie_read(f);
    if (table->trie == nullptr) return false;
    Reader tail(f);
    // The set list is optional: a table without sets ends right after the trie.
    if (!tail.at_end() && !read_char_sets(tail, storage_of(table)->sets)) return false;
    // The file ends where the table ends: bytes left over mean a count lied.
    return tail.at_end() && table_is_consistent(table);
}

// Writes nothing, not even the signature, when there are no sets; read_table takes the end of the
// file there as an empty list.
bool write_char_sets(FILE *f, const CharSetList &sets) {
    if (sets.count == 0) return true;
    if (!file_write_uint32(f, TRANSLITERATION_CHAR_SETS_SIGNATURE) ||
        !file_write_uint32(f, static_cast<uint32_t>(sets.count))) {
        return false;
    }
    for (size_t i = 0; i < sets.count; i++) {
        // starts holds one bound more than there are sets, counted in ranges. With starts 0, 2, 5,
        // set 1 has the three ranges 2 to 4, found at sets.ranges[4] to [9].
        uint32_t first = sets.starts[i], end = sets.starts[i + 1];
        if (!file_write_uint32(f, end - first)) return false;
        for (uint32_t k = first; k < end; k++) {
            if (!file_write_uint32(f, sets.ranges[2 * k]) || !file_write_uint32(f, sets.ranges[2 * k + 1])) return false;
        }
    }
    return true;
}

}  // namespace

extern "C" {

bool transliteration_module_setup(char *filename) {
    // A loaded table is kept and reported as success whatever filename says, where
    // transliteration_table_load returns false.
    if (trans_table != nullptr) return true;
    // A caller that names no file cannot tell which one was missing: say so.
    std::string fallback;
    if (filename == nullptr)
        fallback = norvane::default_data_path("transliteration", "transliteration.dat",
                                              DEFAULT_TRANSLITERATION_PATH);
    // May point into fallback, which is declared outside the if so that the path lives until the
    // log line.
    const char *path = filename != nullptr ? filename : fallback.c_str();
    FILE *f = fopen(path, "rb");
    bool ok = f != nullptr && transliteration_table_read(f);
    if (f != nullptr) fclose(f);
    if (!ok && filename == nullptr) log_error("cannot load the transliteration table %s", path);
    return ok;
}

// ---- records on file -------------------------------------------------------------

transliterator_t *transliterator_read(FILE *f) {
    if (f == nullptr) return nullptr;
    Reader r(f);
    auto *record = read_transliterator(r);
    // Finished before returning so that reading from f can go on after this record;
    // transliteration_step_read and transliteration_replacement_read do the same.
    r.finish();
    return record;
}

// The fields go out in the order read_transliterator takes them, with steps_length narrowed to the
// 32 bits it has on file.
bool transliterator_write(transliterator_t *trans, FILE *f) {
    if (trans == nullptr || f == nullptr || trans->name == nullptr) return false;
    return write_name(f, trans->name) && file_write_uint8(f, trans->internal) &&
           file_write_uint32(f, trans->steps_index) &&
           file_write_uint32(f, static_cast<uint32_t>(trans->steps_length));
}

transliteration_step_t *transliteration_step_read(FILE *f) {
    if (f == nullptr) return nullptr;
    Reader r(f);
    auto *record = read_step(r);
    r.finish();
    return record;
}

// The type goes before the name, as read_step expects. A step without a name is refused before a
// byte is written.
bool transliteration_step_write(transliteration_step_t *st, FILE *f) {
    if (st == nullptr || f == nullptr || st->name == nullptr) return false;
    return file_write_uint32(f, static_cast<uint32_t>(st->type)) && write_name(f, st->name);
}

// If the second number cannot be read, group->start has already been changed, so the caller must
// not use the capture after a false.
bool group_capture_read(FILE *f, group_capture_t *group) {
    if (f == nullptr || group == nullptr) return false;
    uint64_t value = 0;
    if (!file_read_uint64(f, &value)) return false;
    group->start = static_cast<size_t>(value);
    if (!file_read_uint64(f, &value)) return false;
    group->len = static_cast<size_t>(value);
    return true;
}

bool group_capture_write(group_capture_t group, FILE *f) {
    return f != nullptr && file_write_uint64(f, group.start) && file_write_uint64(f, group.len);
}

transliteration_replacement_t *transliteration_replacement_read(FILE *f) {
    if (f == nullptr) return nullptr;
    Reader r(f);
    auto *record = read_replacement(r);
    r.finish();
    return record;
}

bool transliteration_replacement_write(transliteration_replacement_t *replacement, FILE *f) {
    if (replacement == nullptr || f == nullptr) return false;
    // The count written is the smaller of num_groups and the array's own length, so it agrees with
    // the captures that follow: with num_groups 3 and 2 in the array, 2 is written. Without an
    // array it is 0.
    size_t num_groups = replacement->groups != nullptr ? replacement->num_groups : 0;
    if (replacement->groups != nullptr && num_groups > replacement->groups->n) {
        num_groups = replacement->groups->n;
    }
    if (!file_write_uint32(f, replacement->string_index) ||
        !file_write_uint32(f, replacement->revisit_index) || !file_write_uint64(f, num_groups)) {
        return false;
    }
    for (size_t i = 0; i < num_groups; i++) {
        if (!group_capture_write(replacement->groups->a[i], f)) return false;
    }
    return true;
}

// ---- table on file ---------------------------------------------------------------

bool transliteration_table_read(FILE *f) {
    uint32_t signature = 0;
    // A wrong signature returns before trans_table is touched, so a table already loaded survives
    // it.
    if (f == nullptr || !file_read_uint32(f, &signature) || signature != TRANSLITERATION_TABLE_SIGNATURE) {
        return false;
    }
    // An existing table is read into, not replaced, and a failure below destroys it together with
    // what was added.
    if (trans_table == nullptr) trans_table = transliteration_table_init();
    bool ok = false;
    // The containers filled while reading throw when memory runs out. Caught here, that ends like
    // another failed read and does not leave through the C interface.
    try {
        ok = read_table(f);
    } catch (const std::bad_alloc &) {
        ok = false;
    }
    if (!ok) transliteration_table_destroy();
    return ok;
}

// Order and field widths must match read_table exactly. On failure f is left with part of a table;
// transliteration_table_save removes such a file.
bool transliteration_table_write(FILE *f) {
    transliteration_table_t *table = trans_table;
    if (table == nullptr || f == nullptr) return false;
    if (!file_write_uint32(f, TRANSLITERATION_TABLE_SIGNATURE)) return false;

    if (!file_write_uint64(f, table->transliterators->map.size())) return false;
    for (const auto &entry : table->transliterators->map) {
        if (!transliterator_write(entry.second, f)) return false;
    }

    if (!file_write_uint64(f, table->script_languages->map.size())) return false;
    for (const auto &entry : table->script_languages->map) {
        script_language_t sl = script_language_from_key(entry.first);
        size_t language_len = strlen(sl.language);
        if (!file_write_uint32(f, static_cast<uint32_t>(sl.script)) ||
            !file_write_uint64(f, language_len) ||
            (language_len > 0 && !file_write_chars(f, sl.language, language_len)) ||
            !file_write_uint64(f, entry.second.transliterator_index) ||
            !file_write_uint64(f, entry.second.num_transliterators)) {
            return false;
        }
    }

    cstring_array *names = table->transliterator_names;
    // Counts bytes, not names, and includes each name's NUL, which read_table needs at the end of
    // the block.
    size_t names_used = cstring_array_used(names);
    if (!file_write_uint64(f, cstring_array_num_strings(names)) || !file_write_uint64(f, names_used) ||
        (names_used > 0 && !file_write_chars(f, names->str->a, names_used))) {
        return false;
    }

    if (!file_write_uint64(f, table->steps->n)) return false;
    for (size_t i = 0; i < table->steps->n; i++) {
        if (!transliteration_step_write(table->steps->a[i], f)) return false;
    }
    if (!file_write_uint64(f, table->replacements->n)) return false;
    for (size_t i = 0; i < table->replacements->n; i++) {
        // Written in full for each entry, also when several share one record; RecordCache merges
        // them again on reading. The order must stay, since the trie's data refers to these
        // positions.
        if (!transliteration_replacement_write(table->replacements->a[i], f)) return false;
    }
    if (!write_string_list(f, table->replacement_strings)) return false;
    if (!write_string_list(f, table->revisit_strings)) return false;
    // The sets come last because a reader knows their absence by the end of the file.
    return trie_write(table->trie, f) && write_char_sets(f, storage_of(table)->sets);
}

bool transliteration_table_load(char *filename) {
    // Refuses while a table is loaded, so that a second file is not read into the first one's
    // table.
    if (filename == nullptr || trans_table != nullptr) return false;
    FILE *f = fopen(filename, "rb");
    if (f == nullptr) return false;
    bool ok = transliteration_table_read(f);
    fclose(f);
    return ok;
}

bool transliteration_table_save(char *filename) {
    if (trans_table == nullptr || filename == nullptr) return false;
    FILE *f = fopen(filename, "wb");
    if (f == nullptr) return false;
    bool ok = transliteration_table_write(f);
    // fclose writes out what is still buffered, so a full disk may show up only here.
    if (fclose(f) != 0) ok = false;
    // A partly written table must not pass for a valid one.
    if (!ok) remove(filename);
    return ok;
}

}  // extern "C"
