/*
 * Keeps one process-wide table of number-word rules and uses it to find spelled-out numbers in
 * text and rewrite them as digits. A table is built in memory or read from a file into a fresh
 * record, checked, and then installed in a global pointer that the lookups and recognisers read
 * without a lock, so set-up comes before recognition and teardown after it. To recognise, a
 * language code is walked through a shared trie to the part that holds its phrases, and a scanner
 * steps over the text there, combining rule values into result spans. Replacement turns those
 * spans into digits and asks the same trie, under another key prefix, for the ordinal suffix.
 * Roman numeral checks run the same scanner with the Latin rules.
 */
#include "numex.h"

#include <algorithm>
#include <cinttypes>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "bounded_reader.h"
#include "data_dir.h"
#include "file_utils.h"
#include "norvane_log.h"
#include "string_utils.h"

// Language map: iteration follows insertion, so a rebuilt table writes its
// languages in the same order every time. Keys view the records' own names.
struct kh_str_numex_language_s {
    // A record's position here is the number stored in index, and the table writer walks this
    // vector. Removing an element from the middle would shift the positions that index still
    // holds.
    std::vector<numex_language_t *> order;
    // The keys are views into each record's name buffer, so a record must not be freed or renamed
    // while its entry is present.
    std::unordered_map<std::string_view, size_t> index;
    // Records replaced under an existing code; freed with the table.
    std::vector<numex_language_t *> retired;
};

namespace {

// Holds nullptr until a table is installed. Code that swaps or frees the table changes this plain
// pointer with no synchronisation, and pointers obtained from the old table die with it.
numex_table_t *numex_table = nullptr;

constexpr const char *NOT_SETUP_MESSAGE =
    "numex module not setup, call norvane_setup() or numex_module_setup()";

// Besides being a rule a phrase can point to, this value stands for "no previous rule" in the
// scanner, and it replaces a rule whose index lies outside the rule array.
constexpr numex_rule_t NULL_RULE = {NUMEX_LEFT_CONTEXT_NONE, NUMEX_RIGHT_CONTEXT_NONE, NUMEX_NULL,
                                    GENDER_NONE, CATEGORY_DEFAULT, 0, 0};
constexpr numex_rule_t STOPWORD_RULE = {NUMEX_LEFT_CONTEXT_NONE, NUMEX_RIGHT_CONTEXT_NONE,
                                        NUMEX_STOPWORD, GENDER_NONE, CATEGORY_DEFAULT, 0, 0};
// A len of 0 is what marks "no number open" in the scanner, so resetting to this value closes or
// drops the current number.
constexpr numex_result_t NULL_RESULT = {0, GENDER_NONE, CATEGORY_DEFAULT, false, 0, 0};

// Ordinal keys are laid out as language, this marker, a gender letter, a category letter, "|" and
// the key text. For language "en" with no gender and the default category the prefix is
// "en|o|ds|".
constexpr char ORDINAL_NAMESPACE[] = "|o|";
constexpr char ORDINAL_PHRASE_NAMESPACE[] = "|p|";

[[noreturn]] void out_of_memory() { exit(1); }

void free_language_map(kh_str_numex_language_t *map) {
    if (map == nullptr) return;
    for (numex_language_t *language : map->order) numex_language_destroy(language);
    for (numex_language_t *language : map->retired) numex_language_destroy(language);
    delete map;
}

void free_table(numex_table_t *table) {
    if (table == nullptr) return;
    trie_destroy(table->trie);
    free_language_map(table->languages);
    numex_rule_array_destroy(table->rules);
    if (table->ordinal_indicators != nullptr) {
        // The array holds pointers to records that own their strings, so the records are destroyed
        // one by one before the array that lists them.
        for (size_t i = 0; i < table->ordinal_indicators->n; i++) {
            ordinal_indicator_destroy(table->ordinal_indicators->a[i]);
        }
        ordinal_indicator_array_destroy(table->ordinal_indicators);
    }
    free(table);
}

// Builds an empty table; nullptr only when the record itself cannot be had.
numex_table_t *allocate_table() {
    auto *table = static_cast<numex_table_t *>(calloc(1, sizeof(numex_table_t)));
    if (table == nullptr) return nullptr;
    table->trie = trie_new();
    table->languages = new (std::nothrow) kh_str_numex_language_t();
    table->rules = numex_rule_array_new_size(8);
    table->ordinal_indicators = ordinal_indicator_array_new_size(8);
    // Only a failed calloc is reported to the caller. Losing one of the four parts ends the
    // process, so code that receives a table can count on all of them being present.
    if (table->trie == nullptr || table->languages == nullptr || table->rules == nullptr ||
        table->ordinal_indicators == nullptr) {
        out_of_memory();
    }
    return table;
}

// Registers (or replaces) a language in the given map; false when it cannot grow.
bool map_put(kh_str_numex_language_t *map, numex_language_t *language) {
    try {
        std::string_view key(language->name);
        auto it = map->index.find(key);
        if (it == map->index.end()) {
            // The record is appended first because its position becomes the index value. If the
            // index then cannot grow, the append is undone; otherwise the caller would destroy a
            // record that order still lists, and it would be freed a second time with the table.
            map->order.push_back(language);
            try {
                map->index.emplace(key, map->order.size() - 1);
            } catch (...) {
                map->order.pop_back();
                throw;
            }
            return true;
        }
        size_t slot = it->second;
        numex_language_t *old = map->order[slot];
        // Adding the same record again changes nothing. Retiring it would put one pointer in both
        // order and retired, and free_language_map would free it twice.
        if (old == language) return true;
        // The replaced record is kept rather than freed, since get_numex_language may already have
        // handed its pointer out. The new record takes over the old slot, so a replaced language
        // keeps its place in the written file.
        map->retired.push_back(old);
        // Re-key on the new record's name so the key never outlives its buffer.
        map->index.erase(it);
        map->index.emplace(key, slot);
        map->order[slot] = language;
        return true;
    } catch (const std::bad_alloc &) {
        return false;
    }
}

numex_language_t *map_get(const kh_str_numex_language_t *map, const char *name) {
    auto it = map->index.find(std::string_view(name));
    return it == map->index.end() ? nullptr : map->order[it->second];
}

// ---- File reading -------------------------------------------------------

using norvane::BoundedReader;

// A stored string: its length counts the NUL, which must be its only NUL.
char *read_string(BoundedReader &r) {
    uint64_t len = 0;
    if (!r.u64(&len)) return nullptr;
    // The length is compared with what the file can still supply before anything is allocated, so
    // a corrupt length cannot ask for a huge buffer. A length of 0 is refused because even an
    // empty string stores its NUL.
    if (len == 0 || !r.holds(len, 1)) return nullptr;
    char *buf = static_cast<char *>(malloc(static_cast<size_t>(len)));
    if (buf == nullptr) return nullptr;
    // "en" is stored with length 3. A NUL before the last byte is refused because the rest of the
    // code measures these strings with strlen, and would then see a shorter name than the file
    // declared.
    if (!r.bytes(buf, static_cast<size_t>(len)) || buf[len - 1] != '\0' ||
        memchr(buf, '\0', static_cast<size_t>(len - 1)) != nullptr) {
        free(buf);
        return nullptr;
    }
    return buf;
}

bool read_size(BoundedReader &r, size_t *out) {
    uint64_t v = 0;
    if (!r.u64(&v)) return false;
    // This matters where size_t is narrower than 64 bits; there the cast below would silently cut
    // the value.
    if (v > SIZE_MAX) return false;
    *out = static_cast<size_t>(v);
    return true;
}

bool read_enum(BoundedReader &r, uint64_t limit, uint32_t *out) {
    uint64_t v = 0;
    // The limit is exclusive: with limit 4 the values 0 to 3 pass. Checking here keeps the later
    // casts to enum types within the enumerators the rest of the code switches on.
    if (!r.u64(&v) || v >= limit) return false;
    *out = static_cast<uint32_t>(v);
    return true;
}

// Smallest encodings, used to refuse counts the file cannot hold.
constexpr uint64_t MIN_LANGUAGE_BYTES = 8 + 1 + 1 + 4 * 8;
// Five enums of 8 bytes, a 4-byte radix and an 8-byte value make 52 bytes. These minimums must
// follow the layout in numex_table_write: one that is too large would refuse good files.
constexpr uint64_t MIN_RULE_BYTES = 5 * 8 + 4 + 8;
// This is 34 bytes: the key's length and its NUL, gender, category, then the suffix's length and
// its NUL, with both strings empty.
constexpr uint64_t MIN_INDICATOR_BYTES = 8 + 1 + 8 + 8 + 8 + 1;

bool read_languages(BoundedReader &r, numex_table_t *table) {
    uint64_t count = 0;
    if (!r.u64(&count) || !r.holds(count, MIN_LANGUAGE_BYTES)) {
        return false;
    }
    for (uint64_t i = 0; i < count; i++) {
        char *name = read_string(r);
        if (name == nullptr) return false;
        uint8_t whole = 0;
        size_t slices[4];
        bool ok = r.u8(&whole) && whole <= 1;
        // Once one read fails, the && keeps the remaining ones from running, so a single test
        // after the loop covers the flag byte and all four numbers.
        for (size_t &s : slices) ok = ok && read_size(r, &s);
        if (!ok) {
            free(name);
            return false;
        }
        numex_language_t *language =
            numex_language_new(name, whole == 1, slices[0], slices[1], slices[2], slices[3]);
        // numex_language_new takes the name over only when it succeeds, so the name is released
        // here on failure. After success the record owns it, and the next failure path destroys
        // the record instead.
        if (language == nullptr) {
            free(name);
            return false;
        }
        if (!map_put(table->languages, language)) {
            numex_language_destroy(language);
            return false;
        }
    }
    return true;
}

bool read_rules(BoundedReader &r, numex_table_t *table) {
    uint64_t count = 0;
    if (!r.u64(&count) || !r.holds(count, MIN_RULE_BYTES)) return false;
    for (uint64_t i = 0; i < count; i++) {
        uint32_t left, right, type, gender, category, radix;
        uint64_t value;
        // The fields are read in the order numex_table_write puts them out, and || stops at the
        // first bad one. Adding an enumerator means raising the matching limit here, or files that
        // use it will be refused.
        if (!read_enum(r, 4, &left) || !read_enum(r, 2, &right) || !read_enum(r, 7, &type) ||
            !read_enum(r, NUM_GENDERS, &gender) || !read_enum(r, NUM_CATEGORIES, &category) ||
            !r.u32(&radix) || !r.u64(&value)) {
            return false;
        }
        numex_rule_t rule = {static_cast<numex_left_context>(left),
                             static_cast<numex_right_context>(right),
                             static_cast<numex_rule_type>(type),
                             static_cast<gender_t>(gender),
                             static_cast<grammatical_category_t>(category),
                             radix,
                             static_cast<int64_t>(value)};
        // A multiplier of 0 has no remainder to work with.
        if (rule.left_context_type == NUMEX_LEFT_CONTEXT_MULTIPLY && rule.value == 0) return false;
        numex_rule_array_push(table->rules, rule);
    }
    return true;
}

bool read_indicators(BoundedReader &r, numex_table_t *table) {
    uint64_t count = 0;
    if (!r.u64(&count) || !r.holds(count, MIN_INDICATOR_BYTES)) {
        return false;
    }
    for (uint64_t i = 0; i < count; i++) {
        char *key = read_string(r);
        if (key == nullptr) return false;
        uint32_t gender, category;
        if (!read_enum(r, NUM_GENDERS, &gender) || !read_enum(r, NUM_CATEGORIES, &category)) {
            free(key);
            return false;
        }
        char *suffix = read_string(r);
        if (suffix == nullptr) {
            free(key);
            return false;
        }
        ordinal_indicator_t *indicator =
            ordinal_indicator_new(key, static_cast<gender_t>(gender),
                                  static_cast<grammatical_category_t>(category), suffix);
        // Nothing is freed here: ordinal_indicator_new has already released both strings when it
        // returns nullptr, unlike numex_language_new, which leaves the name with its caller.
        if (indicator == nullptr) return false;
        ordinal_indicator_array_push(table->ordinal_indicators, indicator);
    }
    return true;
}

// ---- Trie data check ----------------------------------------------------

// What a key's data must index, judged by its namespace.
enum class KeyKind { Other, Rule, Indicator };

KeyKind key_kind(const numex_table_t *table, std::string_view key) {
    KeyKind kind = KeyKind::Other;
    for (const numex_language_t *language : table->languages->order) {
        std::string_view code(language->name);
        // The key must be longer than the code and have "|" right after it, so the code "e" does
        // not claim a key that starts with "en|".
        if (key.size() <= code.size() || key.substr(0, code.size()) != code ||
            key[code.size()] != '|') {
            continue;
        }
        std::string_view rest = key.substr(code.size() + 1);
        // For the key "en|o|ds|ht" the rest is "o|ds|ht": bytes 1 and 4 are "|" and byte 0 is "o",
        // which makes it an indicator key. A "p" key is passed over because its lookups use the
        // match length and not the data.
        bool ordinal_ns = rest.size() >= 5 && rest[1] == '|' && rest[4] == '|';
        if (ordinal_ns && rest[0] == 'p') continue;
        if (ordinal_ns && rest[0] == 'o') return KeyKind::Indicator;
        // The loop goes on after this, since another language code may also fit the key and show
        // it to be an indicator; that answer wins and returns at once.
        kind = KeyKind::Rule;
    }
    return kind;
}

// Every key's data must index the array its namespace names, and every tail
// must end inside the tail store. Walks all cells reachable from the root.
bool trie_data_in_range(const numex_table_t *table) {
    trie_t *trie = table->trie;
    const size_t num_nodes = trie->nodes->n;
    // With no root cell nothing can be reached, so there is nothing to check, and the writes to
    // visited and the stack below would have no valid cell to refer to.
    if (num_nodes <= TRIE_ROOT) return true;
    std::vector<bool> visited(num_nodes, false);
    std::vector<uint32_t> stack = {TRIE_ROOT};
    visited[TRIE_ROOT] = true;
    // The byte that led to each reached cell, and the cell it came from.
    std::vector<unsigned char> byte_at(num_nodes, 0);
    // Together with byte_at this lets a key be rebuilt at its leaf without storing a string per
    // cell. Each cell is entered once, so its parent chain leads back to the root and cannot loop.
    std::vector<uint32_t> parent(num_nodes, 0);
    while (!stack.empty()) {
        uint32_t id = stack.back();
        stack.pop_back();
        trie_node_t node = trie->nodes->a[id];
        // A negative base marks a leaf, and its absolute value is an index into the data array:
        // base -5 means entry 5. The rest of the key, if it was not split into cells, is in the
        // tail store.
        if (node.base < 0) {
            // Rebuild the key from the parent chain, then add the tail.
            std::string key;
            for (uint32_t up = id; up != TRIE_ROOT; up = parent[up]) {
                key.push_back(static_cast<char>(byte_at[up]));
            }
            std::reverse(key.begin(), key.end());
            // A key that ends at a branching point reaches its leaf over a NUL byte. That byte is
            // not part of the key text and would upset the namespace test.
            if (!key.empty() && key.back() == '\0') key.pop_back();
            // The base is widened before the sign change because the smallest 32-bit value has no
            // positive counterpart in 32 bits.
            uint32_t entry_index = static_cast<uint32_t>(-static_cast<int64_t>(node.base));
            if (entry_index >= trie->data->n) continue;
            trie_data_node_t entry = trie->data->a[entry_index];
            if (entry.tail == 0) continue;
            if (entry.tail >= trie->tail->n) return false;
            const unsigned char *tail = trie->tail->a + entry.tail;
            // The search stops at the end of the tail store, so an unterminated last tail is
            // refused here instead of being read past its end by later lookups.
            const void *end = memchr(tail, '\0', trie->tail->n - entry.tail);
            if (end == nullptr) return false;
            key.append(reinterpret_cast<const char *>(tail),
                       static_cast<const unsigned char *>(end) - tail);
            switch (key_kind(table, key)) {
                case KeyKind::Rule:
                    if (entry.data >= table->rules->n) return false;
                    break;
                case KeyKind::Indicator:
                    if (entry.data >= table->ordinal_indicators->n) return false;
                    break;
                case KeyKind::Other:
                    break;
            }
            continue;
        }
        if (node.base == 0) continue;
        for (uint32_t i = 0; i < trie->alphabet_size; i++) {
            unsigned char c = trie->alphabet[i];
            uint32_t child = static_cast<uint32_t>(node.base) + trie_get_char_index(trie, c);
            if (child <= TRIE_FREE_HEAD || child >= num_nodes || visited[child]) continue;
            // Cells of different parents share one array, so landing on a cell proves nothing by
            // itself. The transition exists only if the cell's check names the cell we came from.
            if (trie->nodes->a[child].check != static_cast<int32_t>(id)) continue;
            visited[child] = true;
            byte_at[child] = c;
            parent[child] = id;
            stack.push_back(child);
        }
    }
    return true;
}

// ---- Trie helpers -------------------------------------------------------

// Where a namespace's keys are searched from. A namespace holding a single
// key ends its walk inside that key's trie tail, and the trie searches start
// only from a node, so that one key is matched here directly instead.
struct Namespace {
    // Either node is non-zero or single is set, or neither when nothing lies below the prefix; the
    // searches need found() to be true first. single points into the trie's own tail store, so a
    // Namespace must not outlive the table.
    uint32_t node = 0;
    const char *single = nullptr;
    size_t single_len = 0;
    uint32_t single_data = 0;

    bool found() const { return node != 0 || single != nullptr; }
};

Namespace namespace_at(trie_t *trie, trie_prefix_result_t result) {
    Namespace ns;
    if (result.node_id == 0) return ns;
    trie_node_t node = trie_get_node(trie, result.node_id);
    if (node.base > 0) {
        // On a branching cell the walk must have ended exactly at the cell. A leftover tail
        // position would not describe a place the trie searches can start from, so the namespace
        // stays empty.
        if (result.tail_pos == 0) ns.node = result.node_id;
        return ns;
    }
    if (node.base == 0) return ns;
    trie_data_node_t entry = trie_get_data_node(trie, node);
    if (entry.tail == 0 || entry.tail >= trie->tail->n) return ns;
    size_t available = trie->tail->n - entry.tail;
    if (result.tail_pos >= available) return ns;
    // tail_pos is how much of the tail the namespace prefix has already used. With the tail
    // "x|abc" and tail_pos 2, the remaining key is "abc" and single_len becomes 3.
    const char *rest = reinterpret_cast<const char *>(trie->tail->a) + entry.tail + result.tail_pos;
    const void *nul = memchr(rest, '\0', available - result.tail_pos);
    // An empty rest: the key is the namespace itself and nothing lies below.
    if (nul == nullptr || nul == rest) return ns;
    ns.single = rest;
    ns.single_len = static_cast<size_t>(static_cast<const char *>(nul) - rest);
    ns.single_data = entry.data;
    return ns;
}

// The prefix search over a namespace with one key: the key's first byte is
// the only transition, leading straight into its tail.
phrase_t single_key_prefix(const Namespace &ns, const char *word, size_t len) {
    const phrase_t none = {0, 0, 0};
    size_t idx = 0;
    // Leading characters may be skipped before the key starts, and the match then reports a
    // non-zero start. For key "abc" and text "-abc d" the hyphen is passed over and the result is
    // start 1, length 3.
    while (idx < len) {
        int32_t ch = 0;
        ssize_t n = utf8proc_iterate(reinterpret_cast<const uint8_t *>(word + idx),
                                     static_cast<ssize_t>(len - idx), &ch);
        if (n <= 0 || !utf8proc_codepoint_valid(ch)) return none;
        if (word[idx] == ns.single[0]) {
            size_t end = idx + ns.single_len;
            if (end > len || memcmp(word + idx, ns.single, ns.single_len) != 0) return none;
            // The key must end where a character ends.
            if (end < len && (static_cast<unsigned char>(word[end]) & 0xC0) == 0x80) return none;
            return {static_cast<uint32_t>(idx), static_cast<uint32_t>(ns.single_len),
                    ns.single_data};
        }
        // Hyphens are skipped for any key. Separators other than a plain space are skipped only
        // when the key itself begins with a space; any other character before the key's first byte
        // ends the search.
        bool skip = utf8_is_hyphen(ch) ||
                    (utf8_is_separator(utf8proc_category(ch)) && word[idx] != ' ' &&
                     ns.single[0] == ' ');
        if (!skip) return none;
        idx += static_cast<size_t>(n);
    }
    return none;
}

// The suffix search over a namespace with one (reversed) key.
phrase_t single_key_suffix(const Namespace &ns, const char *word, size_t len) {
    const phrase_t none = {0, 0, 0};
    size_t p = len;
    size_t matched = 0;
    // The key holds its characters last to first, each with its bytes in normal order, so the text
    // is read backwards one character at a time. For key "ht" and text "8th", "h" and then "t"
    // match, and the result is start 1, length 2.
    while (p > 0) {
        int32_t ch = -1;
        ssize_t n = utf8proc_iterate_reversed(reinterpret_cast<const uint8_t *>(word),
                                              static_cast<ssize_t>(p), &ch);
        if (n <= 0 || ch < 0 || !utf8proc_codepoint_valid(ch)) return none;
        size_t width = static_cast<size_t>(n);
        p -= width;
        // The width is compared first so that memcmp does not read beyond the key when the next
        // character is longer than what remains of it.
        if (ns.single_len - matched < width ||
            memcmp(word + p, ns.single + matched, width) != 0) {
            return none;
        }
        matched += width;
        if (matched == ns.single_len) {
            return {static_cast<uint32_t>(p), static_cast<uint32_t>(len - p), ns.single_data};
        }
    }
    return none;
}

phrase_t search_prefixes(trie_t *trie, const Namespace &ns, const char *word, size_t len) {
    if (ns.node != 0) {
        return trie_search_prefixes_from_index(trie, const_cast<char *>(word), len, ns.node);
    }
    return single_key_prefix(ns, word, len);
}

phrase_t search_suffixes(trie_t *trie, const Namespace &ns, const char *word, size_t len) {
    if (len == 0) return {0, 0, 0};
    if (ns.node != 0) {
        return trie_search_suffixes_from_index(trie, const_cast<char *>(word), len, ns.node);
    }
    return single_key_suffix(ns, word, len);
}

trie_prefix_result_t walk(trie_t *trie, const char *key, size_t len, trie_prefix_result_t from) {
    // A failed step passes through unchanged, so several walks can be chained and tested once at
    // the end. Node and tail position travel together, since a walk may stop in the middle of a
    // tail.
    if (from.node_id == 0) return from;
    return trie_get_prefix_from_index(trie, const_cast<char *>(key), len, from.node_id,
                                      from.tail_pos);
}

char gender_letter(gender_t gender) {
    switch (gender) {
        case GENDER_MASCULINE: return 'm';
        case GENDER_FEMININE: return 'f';
        case GENDER_NEUTER: return 'n';
        // No gender is written as "d" in the keys, which is also the letter that the namespace
        // lookup falls back to.
        default: return 'd';
    }
}

char category_letter(grammatical_category_t category) {
    return category == CATEGORY_PLURAL ? 'p' : 's';
}

// Namespace of lang + ns + gender letter + category letter + "|".
Namespace get_ordinal_namespace_prefix(trie_t *trie, char *lang, const char *ns, gender_t gender,
                                      grammatical_category_t category,
                                      bool use_default_if_not_found) {
    if (get_numex_language(lang) == nullptr) return Namespace{};
    trie_prefix_result_t node = trie_get_prefix(trie, lang);
    node = walk(trie, ns, strlen(ns), node);
    if (node.node_id == 0) return Namespace{};

    char letter = gender_letter(gender);
    trie_prefix_result_t next = walk(trie, &letter, 1, node);
    // The fallback is taken one letter at a time and never steps back. For feminine plural it
    // tries "f", then "d" if that is missing; below the letter found it tries "p", then "s". If
    // "f" exists without "p", the outcome is "fs", even where "dp" exists.
    if (next.node_id == 0 && gender != GENDER_NONE && use_default_if_not_found) {
        next = walk(trie, "d", 1, node);
    }
    if (next.node_id == 0) return Namespace{};
    node = next;

    letter = category_letter(category);
    next = walk(trie, &letter, 1, node);
    if (next.node_id == 0 && category != CATEGORY_DEFAULT && use_default_if_not_found) {
        next = walk(trie, "s", 1, node);
    }
    if (next.node_id == 0) return Namespace{};

    node = walk(trie, "|", 1, next);
    return namespace_at(trie, node);
}

// Suffix written after the digits of an ordinal, or nullptr.
const char *get_ordinal_suffix(const char *numeric_string, size_t len, char *lang, gender_t gender,
                               grammatical_category_t category) {
    numex_table_t *table = numex_table;
    if (table == nullptr) {
        log_error("%s", NOT_SETUP_MESSAGE);
        return nullptr;
    }
    if (table->trie == nullptr) return nullptr;
    Namespace ns =
        get_ordinal_namespace_prefix(table->trie, lang, ORDINAL_NAMESPACE, gender, category, true);
    if (!ns.found()) return nullptr;
    // The digits are matched from their end, so a table that maps 1 to "st" also serves "21". The
    // result is an index into the indicators, and the suffix returned belongs to the table.
    phrase_t match = search_suffixes(table->trie, ns, numeric_string, len);
    if (match.len == 0) return nullptr;
    // The range check made on loading covers file tables only; a table filled in by code reaches
    // this point unchecked.
    if (match.data >= table->ordinal_indicators->n) return nullptr;
    return table->ordinal_indicators->a[match.data]->suffix;
}

// ---- Recognition --------------------------------------------------------

// floor(ln v / ln r + 2^-23) with v and r rounded to single precision first.
bool magnitude(int64_t value, uint32_t radix, double *out) {
    // Zero and negative values have no usable logarithm, and a radix of 0 or 1 would spoil the
    // division. The small amount added below keeps exact powers from rounding down: ln 1000 / ln
    // 10 comes out just under 3 in double precision, and the floor would give 2.
    if (value <= 0 || radix < 2) return false;
    double v = static_cast<double>(static_cast<float>(value));
    double r = static_cast<double>(static_cast<float>(radix));
    *out = std::floor(std::log(v) / std::log(r) + 1.1920928955078125e-07);
    return true;
}

bool greater_magnitude(int64_t a, int64_t b, uint32_t radix) {
    double ma, mb;
    if (!magnitude(a, radix, &ma) || !magnitude(b, radix, &mb)) return false;
    // The comparison is strict: in radix 10, 20 outranks 5 (1 against 0), but 20 does not outrank
    // 30. That is what lets "twenty five" join while "twenty thirty" stays two numbers.
    return ma > mb;
}

// Values wrap instead of overflowing: a data file may hold any int64.
int64_t wrap_add(int64_t a, int64_t b) {
    return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b));
}

int64_t wrap_mul(int64_t a, int64_t b) {
    return static_cast<int64_t>(static_cast<uint64_t>(a) * static_cast<uint64_t>(b));
}

int64_t multiply_value(int64_t current, int64_t multiplier) {
    // 0 has no remainder and x % -1 is 0 (INT64_MIN % -1 would trap).
    int64_t m = (multiplier == 0 || multiplier == -1) ? 0 : current % multiplier;
    // Only the part below the multiplier is scaled. For 1005 and 100 the remainder is 5, so the
    // result is 1005 - 5 + 5 * 100 = 1500. With no remainder the multiplier is added: 2000 and 100
    // give 2100, and 0 and 100 give 100.
    if (m != 0) return wrap_add(wrap_add(current, -m), wrap_mul(m, multiplier));
    return wrap_add(current, multiplier);
}

// The skip step's character classes for ASCII, taken once from utf8proc.
struct AsciiClasses {
    bool punct[128];
    bool separator[128];
};

// Filled during static initialisation, so the skip step can index it directly for bytes below 128.
// A scan started from another static initialiser could run before it is filled.
const AsciiClasses ascii_class_table = [] {
    AsciiClasses c{};
    for (int32_t ch = 0; ch < 128; ch++) {
        int cat = utf8proc_category(ch);
        c.punct[ch] = utf8_is_punctuation(cat);
        c.separator[ch] = utf8_is_separator(cat) || (!c.punct[ch] && utf8_is_hyphen(ch));
    }
    return c;
}();

inline const AsciiClasses &ascii_classes() { return ascii_class_table; }

// A state machine over the text that is good for one run. In SKIP_TOKEN it reads single characters
// until a separator; in the other states it looks for a phrase at idx_. The open number lives in
// result_ and its last rule in prev_rule_, and finished numbers go to results_, which run() hands
// to the caller.
class Scanner {
public:
    Scanner(trie_t *trie, const numex_rule_array *rules, Namespace ns, bool whole_tokens_only,
            const char *str, size_t len)
        : trie_(trie), rules_(rules), ns_(ns), whole_(whole_tokens_only), str_(str),
          len_(len) {}

    numex_result_array *run() {
        // A search that finds nothing leaves idx_ where it is and switches to skipping, and
        // skipping consumes at least one character, so the two kinds of step together keep moving
        // forward.
        while (idx_ < len_) {
            bool go_on = state_ == NUMEX_SEARCH_STATE_SKIP_TOKEN ? skip_step() : search_step();
            if (!go_on) break;
        }
        // A number still open when the text ends after separators is complete;
        // in whole-token mode only when nothing but separators or phrases
        // after a separator followed it.
        if (idx_ >= len_ && result_.len > 0 &&
            (!whole_ || complete_token_ || state_ == NUMEX_SEARCH_STATE_BEGIN)) {
            emit();
        }
        return results_;
    }

private:
    static bool is_null(const numex_rule_t &rule) { return rule.rule_type == NUMEX_NULL; }

    void emit() {
        // A zero-length span is not a number.
        if (result_.len > 0) {
            if (results_ == nullptr) {
                // The list is created with the first number, so a scan that finds none returns
                // nullptr, which the callers take as "nothing recognised".
                results_ = numex_result_array_new_size(1);
                if (results_ == nullptr) norvane_array_push_failed("numex_result_array_push");
            }
            numex_result_array_push(results_, result_);
        }
        result_ = NULL_RESULT;
    }

    // Returns false when the scan stops.
    bool skip_step() {
        int32_t ch = 0;
        ssize_t n = utf8proc_iterate(reinterpret_cast<const uint8_t *>(str_ + idx_),
                                     static_cast<ssize_t>(len_ - idx_), &ch);
        if (n <= 0 || ch == 0) {
            // Undecodable text ends the scan; it ends a number like any other
            // non-separator would.
            if (result_.len > 0 &&
                (!whole_ || (complete_token_ && prev_state_ != NUMEX_SEARCH_STATE_MATCH))) {
                emit();
            }
            result_ = NULL_RESULT;
            return false;
        }
        idx_ += static_cast<size_t>(n);
        bool punct, separator;
        if (ch < 0x80) {
            // No ASCII character is a hyphen without being punctuation.
            punct = ascii_classes().punct[ch];
            separator = ascii_classes().separator[ch];
        } else {
            int cat = utf8proc_category(ch);
            punct = utf8_is_punctuation(cat);
            separator = utf8_is_separator(cat) || (!punct && utf8_is_hyphen(ch));
        }
        if (separator) {
            // A separator reopens the search for phrases. Right after a match it also marks the
            // token as complete, and prev_state_ is then reset, so a further separator read by
            // this step clears the mark again.
            state_ = NUMEX_SEARCH_STATE_BEGIN;
            if (prev_state_ == NUMEX_SEARCH_STATE_MATCH) {
                complete_token_ = true;
                prev_state_ = NUMEX_SEARCH_STATE_BEGIN;
                if (idx_ == len_ && result_.len > 0) {
                    emit();
                    return false;
                }
            } else {
                complete_token_ = false;
            }
            return true;
        }
        // The character here belongs to a word or is punctuation, so the open number ends. In
        // whole-token mode it must have ended cleanly: with a rule for "ten", "ten," and "ten
        // apples" give a number, while "tenant" is dropped. Without that mode the number is kept
        // in all three.
        if (result_.len > 0 &&
            (!whole_ || (punct && prev_state_ == NUMEX_SEARCH_STATE_MATCH) ||
             (complete_token_ && (punct || prev_state_ != NUMEX_SEARCH_STATE_MATCH)))) {
            emit();
        }
        result_ = NULL_RESULT;
        prev_rule_ = NULL_RULE;
        prev_state_ = NUMEX_SEARCH_STATE_BEGIN;
        complete_token_ = false;
        // state_ stays at SKIP_TOKEN, so the rest of this word is passed over and the next search
        // waits for a separator.
        return true;
    }

    void forget_stopword() {
        last_was_stopword_ = false;
        stopword_phrase_ = phrase_t{0, 0, 0};
    }

    bool search_step() {
        // The phrase's start is relative to idx_ and may be above 0 when leading characters were
        // skipped, which is why the absolute positions below add both.
        phrase_t phrase = search_prefixes(trie_, ns_, str_ + idx_, len_ - idx_);
        if (phrase.len == 0) {
            state_ = NUMEX_SEARCH_STATE_SKIP_TOKEN;
            return true;
        }
        numex_rule_t rule = phrase.data < rules_->n ? rules_->a[phrase.data] : NULL_RULE;
        size_t phrase_start = idx_ + phrase.start;
        size_t phrase_end = phrase_start + phrase.len;
        bool advance_index = true;
        bool number_finished = false;
        size_t next_idx = phrase_end;

        if (is_null(rule)) {
            // This is where the stopword itself began. Skipping resumes there, so its word is
            // passed over and whatever follows is searched afresh, without the stopword binding it
            // to the number before.
            size_t target = stopword_pos_ + stopword_phrase_.start;
            // Undo the stopword: emit what came before it and skip over it. Each
            // rewind must land further right than the last, so none can repeat.
            if (last_was_stopword_ && (!rewound_ || target > last_rewind_)) {
                state_ = NUMEX_SEARCH_STATE_SKIP_TOKEN;
                advance_index = false;
                // If a number was open before the stopword, tail() emits it now. Its length does
                // not include the stopword, because stopwords leave result_.len alone.
                number_finished = !is_null(prev_rule_);
                next_idx = target;
                rewound_ = true;
                last_rewind_ = target;
                forget_stopword();
            } else {
                state_ = NUMEX_SEARCH_STATE_MATCH;
            }
            prev_rule_ = NULL_RULE;
            tail(advance_index ? phrase_end : next_idx, number_finished);
            return true;
        }

        // A number can be in progress with no rule to combine with only after
        // a null-rule phrase; a new number must not swallow it.
        bool open_number = result_.len > 0;
        gender_t old_gender = result_.gender;
        grammatical_category_t old_category = result_.category;
        if (rule.gender != GENDER_NONE) result_.gender = rule.gender;
        if (rule.category != CATEGORY_DEFAULT) result_.category = rule.category;
        if (result_.len == 0) result_.start = phrase_start;
        bool stopword = rule.rule_type == NUMEX_STOPWORD;
        // A stopword does not lengthen the span until a number follows it. In "hundred and five"
        // the length is 7 after "hundred", still 7 after "and", and 16 once "five" joins.
        if (!stopword) result_.len = phrase_end - result_.start;

        bool combined = false;
        if (rule.left_context_type == NUMEX_LEFT_CONTEXT_MULTIPLY) {
            result_.value = multiply_value(result_.value, rule.value);
            combined = true;
        } else if (rule.left_context_type == NUMEX_LEFT_CONTEXT_ADD) {
            result_.value = wrap_add(result_.value, rule.value);
            combined = true;
        } else if (prev_rule_.right_context_type == NUMEX_RIGHT_CONTEXT_ADD &&
                   prev_rule_.radix != 0 && rule.value > 0 &&
                   greater_magnitude(prev_rule_.value, rule.value, prev_rule_.radix)) {
            // The previous rule accepts additions below its own size. After 20 with radix 10, a 5
            // has a smaller magnitude and the value becomes 25. The test looks at the previous
            // rule's value, not at the total so far.
            result_.value = wrap_add(result_.value, rule.value);
            combined = true;
        } else if ((!is_null(prev_rule_) || open_number) && !stopword) {
            // Reached by a phrase that cannot combine, such as "thirty" after "twenty". The span
            // was already stretched over it above, so length, gender and category are put back
            // before the open number is emitted. idx_ does not move, and with no number open the
            // phrase starts a new one on the next search.
            if (!whole_ || complete_token_) {
                // The number in progress ends before this phrase, which is
                // searched again as the start of the next one.
                result_.len = prev_result_len_;
                result_.gender = old_gender;
                result_.category = old_category;
                state_ = NUMEX_SEARCH_STATE_BEGIN;
                prev_rule_was_number_ = true;
                complete_token_ = false;
                prev_rule_ = NULL_RULE;
                prev_result_len_ = result_.len;
                forget_stopword();
                tail(idx_, true);
                return true;
            }
            // The phrase touches the open number with no complete token between them. Nothing is
            // consumed here; the skip step takes over from the same position and decides what
            // becomes of the number.
            prev_rule_was_number_ = false;
            state_ = NUMEX_SEARCH_STATE_SKIP_TOKEN;
            return true;
        } else if (rule.left_context_type == NUMEX_LEFT_CONTEXT_CONCAT_ONLY_IF_NUMBER) {
            if (prev_rule_was_number_) {
                number_finished = true;
                state_ = NUMEX_SEARCH_STATE_BEGIN;
            } else {
                // Nothing to attach to: the number in progress is dropped, and
                // with it the length a following phrase could fall back to.
                prev_rule_ = rule;
                result_ = NULL_RESULT;
                prev_result_len_ = 0;
                forget_stopword();
                state_ = NUMEX_SEARCH_STATE_SKIP_TOKEN;
                return true;
            }
        } else if (!stopword) {
            result_.value = rule.value;
            state_ = NUMEX_SEARCH_STATE_MATCH;
        } else if (is_null(prev_rule_)) {
            // A stopword with no number before it has nothing to connect, so its word is skipped
            // like ordinary text.
            state_ = NUMEX_SEARCH_STATE_SKIP_TOKEN;
            return true;
        } else {
            prev_rule_was_number_ = true;
            state_ = NUMEX_SEARCH_STATE_MATCH;
        }

        if (combined) {
            if (!is_null(prev_rule_)) prev_rule_was_number_ = true;
            state_ = NUMEX_SEARCH_STATE_MATCH;
        }

        if (stopword) {
            // The phrase and the position it was searched from are kept together, since both are
            // needed to work out where to rewind if a null-rule phrase follows.
            stopword_phrase_ = phrase;
            stopword_pos_ = idx_;
            last_was_stopword_ = true;
        } else {
            if (rule.rule_type == NUMEX_ORDINAL_RULE) {
                result_.is_ordinal = true;
                // Outside whole-token mode, an ordinal that accepts nothing to its right closes
                // the number at once, so text that follows directly cannot be added to it.
                if (!whole_ && rule.right_context_type == NUMEX_RIGHT_CONTEXT_NONE) {
                    number_finished = true;
                }
            }
            // prev_rule_ is left alone by stopwords, so in "hundred and five" the rule for
            // "hundred" is still the one that "five" is weighed against.
            prev_rule_ = rule;
            prev_result_len_ = result_.len;
            forget_stopword();
        }
        // At the end of the text no later step would close the number. After a trailing stopword
        // this emits the number before it with its own shorter length.
        if (phrase_end == len_) number_finished = true;
        tail(advance_index ? phrase_end : next_idx, number_finished);
        return true;
    }

    void tail(size_t next_idx, bool number_finished) {
        idx_ = next_idx;
        if (number_finished) {
            emit();
            prev_rule_ = NULL_RULE;
        }
        // Paths that return without calling tail() leave prev_state_ untouched. The skip step
        // depends on that to know that the character it reads comes straight after a match.
        prev_state_ = state_;
    }

    trie_t *trie_;
    const numex_rule_array *rules_;
    Namespace ns_;
    bool whole_;
    const char *str_;
    size_t len_;

    size_t idx_ = 0;
    numex_search_state_type state_ = NUMEX_SEARCH_STATE_BEGIN;
    numex_search_state_type prev_state_ = NUMEX_SEARCH_STATE_BEGIN;
    numex_result_t result_ = NULL_RESULT;
    numex_rule_t prev_rule_ = NULL_RULE;
    // The span length up to the last number phrase, used to take back the extension made for a
    // phrase that turned out not to belong.
    size_t prev_result_len_ = 0;
    phrase_t stopword_phrase_ = {0, 0, 0};
    size_t stopword_pos_ = 0;
    bool last_was_stopword_ = false;
    bool prev_rule_was_number_ = false;
    // Set when a separator directly follows a match. A phrase that joins the number does not clear
    // it, so the checks also look at prev_state_ to learn whether text is attached to the newest
    // phrase.
    bool complete_token_ = false;
    bool rewound_ = false;
    size_t last_rewind_ = 0;
    numex_result_array *results_ = nullptr;
};

size_t ordinal_suffix_len_impl(const char *str, size_t len, char *lang) {
    if (str == nullptr || len == 0) return 0;
    numex_table_t *table = numex_table;
    if (table == nullptr) {
        log_error("%s", NOT_SETUP_MESSAGE);
        return 0;
    }
    if (table->trie == nullptr || lang == nullptr) return 0;
    static constexpr gender_t genders[] = {GENDER_NONE, GENDER_NEUTER, GENDER_FEMININE,
                                           GENDER_MASCULINE};
    static constexpr grammatical_category_t categories[] = {CATEGORY_DEFAULT, CATEGORY_PLURAL};
    // Each gender and category pair is tried exactly, with the fallback turned off, because the
    // loops already visit the default letters. The first suffix that reaches the end of the text
    // wins, so the order of both lists decides between competing entries.
    for (gender_t gender : genders) {
        for (grammatical_category_t category : categories) {
            Namespace ns = get_ordinal_namespace_prefix(table->trie, lang,
                                                        ORDINAL_PHRASE_NAMESPACE, gender, category,
                                                        false);
            if (!ns.found()) continue;
            phrase_t match = search_suffixes(table->trie, ns, str, len);
            if (match.len > 0 && match.start + match.len == len) return match.len;
        }
    }
    return 0;
}

size_t valid_ordinal_suffix_len_impl(const char *str, size_t str_len, token_t token,
                                     token_t prev_token, char *lang) {
    // The subtraction form avoids adding offset and length, which could overflow and slip past the
    // check.
    if (token.offset > str_len || token.len > str_len - token.offset) return 0;
    if (prev_token.offset > str_len || prev_token.len > str_len - prev_token.offset) return 0;
    size_t s = ordinal_suffix_len_impl(str + token.offset, token.len, lang);
    if (s == 0) return 0;
    const char *base;
    size_t base_len, check_pos;
    // In the single token "8th" the suffix takes 2 of 3 bytes, so the base is "8". If the suffix
    // fills the whole token, as in "8" followed by "th", the base is the previous token instead.
    if (s < token.len) {
        base = str + token.offset;
        base_len = token.len - s;
        check_pos = token.offset + base_len;
    } else {
        base = str + prev_token.offset;
        base_len = prev_token.len;
        check_pos = prev_token.offset + prev_token.len;
    }
    int32_t ch = -1;
    ssize_t n = utf8proc_iterate_reversed(reinterpret_cast<const uint8_t *>(str),
                                          static_cast<ssize_t>(check_pos), &ch);
    if (n <= 0 || ch < 0) return 0;
    // A suffix counts only after a number: either the character just before it is a digit, or the
    // base reads as a Roman numeral. Otherwise an ordinary word ending in the same letters would
    // be cut.
    if (utf8_is_digit(utf8proc_category(ch)) ||
        is_likely_roman_numeral_len(const_cast<char *>(base), base_len)) {
        return s;
    }
    return 0;
}

}  // namespace

// ---- Table and records --------------------------------------------------

extern "C" {

numex_table_t *get_numex_table(void) { return numex_table; }

numex_table_t *numex_table_init(void) {
    if (numex_table != nullptr) return numex_table;
    // The new table is returned but not installed, so the caller owns it until it is put in the
    // global.
    return allocate_table();
}

numex_table_t *numex_table_new(void) {
    numex_table_t *table = numex_table_init();
    if (table == nullptr) return nullptr;
    // On a fresh table these two land at rule indexes 0 and 1, so they must be pushed before other
    // rules. The file reader does not add them, because a file carries its complete rule list.
    numex_rule_array_push(table->rules, NULL_RULE);
    numex_rule_array_push(table->rules, STOPWORD_RULE);
    return table;
}

void numex_table_destroy(void) {
    numex_table_t *table = numex_table;
    numex_table = nullptr;
    free_table(table);
}

void numex_table_free(numex_table_t *table) {
    if (table == nullptr) return;
    // The global is cleared when it is the table being freed, so that later calls report "not
    // setup" instead of using freed memory.
    if (table == numex_table) numex_table = nullptr;
    free_table(table);
}

numex_language_t *numex_language_new(char *name, bool whole_tokens_only, size_t rules_index,
                                     size_t num_rules, size_t ordinals_index, size_t num_ordinals) {
    auto *language = static_cast<numex_language_t *>(malloc(sizeof(numex_language_t)));
    if (language == nullptr) return nullptr;
    *language = {name, whole_tokens_only, rules_index, num_rules, ordinals_index, num_ordinals};
    return language;
}

void numex_language_destroy(numex_language_t *language) {
    if (language == nullptr) return;
    free(language->name);
    free(language);
}

bool numex_table_add_language(numex_language_t *language) {
    if (numex_table == nullptr) {
        log_error("%s", NOT_SETUP_MESSAGE);
        return false;
    }
    if (language == nullptr || language->name == nullptr) return false;
    // On success the table owns the record and frees it later; on failure it stays with the
    // caller.
    return map_put(numex_table->languages, language);
}

numex_language_t *get_numex_language(char *name) {
    if (numex_table == nullptr) {
        log_error("%s", NOT_SETUP_MESSAGE);
        return nullptr;
    }
    if (name == nullptr) return nullptr;
    return map_get(numex_table->languages, name);
}

ordinal_indicator_t *ordinal_indicator_new(char *key, gender_t gender,
                                           grammatical_category_t category, char *suffix) {
    // The record takes both strings over, so a missing one releases the other.
    if (key == nullptr) {
        free(suffix);
        return nullptr;
    }
    if (suffix == nullptr) {
        free(key);
        return nullptr;
    }
    auto *indicator = static_cast<ordinal_indicator_t *>(malloc(sizeof(ordinal_indicator_t)));
    if (indicator == nullptr) {
        // Taken over either way: the caller has no copy left to free.
        free(key);
        free(suffix);
        return nullptr;
    }
    *indicator = {key, gender, category, suffix};
    return indicator;
}

void ordinal_indicator_destroy(ordinal_indicator_t *self) {
    if (self == nullptr) return;
    free(self->key);
    free(self->suffix);
    free(self);
}

// ---- Files and module ---------------------------------------------------

bool numex_table_read(FILE *f) {
    if (f == nullptr) {
        log_warn("FILE pointer was NULL in numex_table_read");
        return false;
    }
    uint32_t signature = 0;
    // A wrong or unreadable signature returns before anything is touched, so an installed table
    // survives. Past this point a failure removes the installed table as well, and the module is
    // left not set up.
    if (!file_read_uint32(f, &signature) || signature != NUMEX_TABLE_SIGNATURE) return false;

    // The file's trie indexes the file's own rules and indicators, so it is
    // read into a fresh table that then takes the place of any installed one.
    numex_table_t *table = allocate_table();
    if (table == nullptr) {
        numex_table_destroy();
        return false;
    }
    bool ok = false;
    try {
        BoundedReader r(f);
        // The order is fixed by the file format. finish() comes before trie_read because the trie
        // is read from the same FILE directly and must start right after the indicators.
        ok = read_languages(r, table) && read_rules(r, table) && read_indicators(r, table) && r.finish();
        if (ok) {
            trie_t *trie = trie_read(f);
            trie_destroy(table->trie);
            // Stored even when the read failed: the old trie is already destroyed, and free_table
            // must not be given its pointer again.
            table->trie = trie;
            // The file ends where the table ends: bytes left over mean a count lied.
            ok = trie != nullptr && trie_data_in_range(table) && BoundedReader(f).at_end();
        }
    } catch (const std::bad_alloc &) {
        ok = false;
    }
    // The old table goes whether or not the new one is usable, but only after reading is done.
    // Pointers obtained from it earlier are invalid from here on.
    numex_table_destroy();
    if (!ok) {
        free_table(table);
        return false;
    }
    numex_table = table;
    return true;
}

bool numex_table_write(FILE *f) {
    numex_table_t *table = numex_table;
    if (table == nullptr || f == nullptr) return false;
    // The layout below must match the three readers field by field and in the same order, and
    // MIN_*_BYTES with it. String lengths count the NUL. A failure part way through leaves an
    // incomplete file behind.
    if (!file_write_uint32(f, NUMEX_TABLE_SIGNATURE)) return false;

    const auto &languages = table->languages->order;
    if (!file_write_uint64(f, languages.size())) return false;
    for (const numex_language_t *language : languages) {
        size_t len = strlen(language->name) + 1;
        if (!file_write_uint64(f, len) || !file_write_chars(f, language->name, len) ||
            !file_write_uint8(f, language->whole_tokens_only ? 1 : 0) ||
            !file_write_uint64(f, language->rules_index) ||
            !file_write_uint64(f, language->num_rules) ||
            !file_write_uint64(f, language->ordinals_index) ||
            !file_write_uint64(f, language->num_ordinals)) {
            return false;
        }
    }

    if (!file_write_uint64(f, table->rules->n)) return false;
    for (size_t i = 0; i < table->rules->n; i++) {
        const numex_rule_t &rule = table->rules->a[i];
        if (!file_write_uint64(f, static_cast<uint64_t>(rule.left_context_type)) ||
            !file_write_uint64(f, static_cast<uint64_t>(rule.right_context_type)) ||
            !file_write_uint64(f, static_cast<uint64_t>(rule.rule_type)) ||
            !file_write_uint64(f, static_cast<uint64_t>(rule.gender)) ||
            !file_write_uint64(f, static_cast<uint64_t>(rule.category)) ||
            !file_write_uint32(f, rule.radix) ||
            !file_write_uint64(f, static_cast<uint64_t>(rule.value))) {
            return false;
        }
    }

    if (!file_write_uint64(f, table->ordinal_indicators->n)) return false;
    for (size_t i = 0; i < table->ordinal_indicators->n; i++) {
        const ordinal_indicator_t *indicator = table->ordinal_indicators->a[i];
        size_t key_len = strlen(indicator->key) + 1;
        size_t suffix_len = strlen(indicator->suffix) + 1;
        if (!file_write_uint64(f, key_len) || !file_write_chars(f, indicator->key, key_len) ||
            !file_write_uint64(f, static_cast<uint64_t>(indicator->gender)) ||
            !file_write_uint64(f, static_cast<uint64_t>(indicator->category)) ||
            !file_write_uint64(f, suffix_len) ||
            !file_write_chars(f, indicator->suffix, suffix_len)) {
            return false;
        }
    }
    if (table->trie == nullptr) return false;
    return trie_write(table->trie, f);
}

bool numex_table_load(char *filename) {
    if (filename == nullptr) return false;
    FILE *f = fopen(filename, "rb");
    if (f == nullptr) return false;
    bool ok = numex_table_read(f);
    fclose(f);
    return ok;
}

bool numex_table_save(char *filename) {
    if (numex_table == nullptr || filename == nullptr) return false;
    FILE *f = fopen(filename, "wb");
    if (f == nullptr) return false;
    bool ok = numex_table_write(f);
    // Buffered data may reach the disk only on closing, so a full disk can first show up here, and
    // the save must then count as failed.
    if (fclose(f) != 0) ok = false;
    return ok;
}

bool numex_module_init(void) {
    numex_table = numex_table_new();
    return numex_table != nullptr;
}

bool numex_module_setup(char *filename) {
    // An installed table wins even when a different file is named; it has to be torn down before
    // another one can be loaded through this function.
    if (numex_table != nullptr) return true;
    if (filename != nullptr) return numex_table_load(filename);
    // A caller that names no file cannot tell which one was missing: say so.
    std::string path = norvane::default_data_path("numex", "numex.dat", DEFAULT_NUMEX_PATH);
    if (numex_table_load(path.data())) return true;
    log_error("cannot load the numex table %s", path.c_str());
    return false;
}

void numex_module_teardown(void) { numex_table_destroy(); }

// ---- Recognition --------------------------------------------------------

numex_result_array *convert_numeric_expressions(char *str, char *lang) {
    numex_table_t *table = numex_table;
    if (table == nullptr) {
        log_error("%s", NOT_SETUP_MESSAGE);
        return nullptr;
    }
    if (table->trie == nullptr || str == nullptr || lang == nullptr) return nullptr;
    numex_language_t *language = map_get(table->languages, lang);
    if (language == nullptr) return nullptr;

    trie_prefix_result_t node = trie_get_prefix(table->trie, lang);
    // Number phrases lie below the language code and "|", so a key such as "en|ten" is searched as
    // "ten" from here. Without such keys the language has nothing to scan for.
    Namespace ns = namespace_at(table->trie, walk(table->trie, "|", 1, node));
    if (!ns.found()) return nullptr;

    size_t len = strlen(str);
    if (len == 0) return nullptr;
    Scanner scanner(table->trie, table->rules, ns, language->whole_tokens_only, str, len);
    return scanner.run();
}

// ---- Digits, ordinal suffixes, Roman numerals ---------------------------

char *replace_numeric_expressions(char *str, char *lang) {
    numex_result_array *results = convert_numeric_expressions(str, lang);
    if (results == nullptr) return nullptr;

    bool latin = string_equals(lang, LATIN_LANGUAGE_CODE);
    auto counts = [&](const numex_result_t &r) {
        if (r.len == 0) return false;
        // In Latin a match of one or two bytes is easily an ordinary word, so it must also pass
        // the Roman numeral test. "xi" may be replaced, but "di" is left alone because "d" is not
        // accepted at that length.
        return !latin || r.len > 2 || is_likely_roman_numeral_len(str + r.start, r.len);
    };
    bool any = false;
    // Looking for one usable result first lets the function return nullptr for "nothing to
    // replace" before any output is allocated.
    for (size_t i = 0; i < results->n && !any; i++) any = counts(results->a[i]);
    if (!any) {
        numex_result_array_destroy(results);
        return nullptr;
    }

    size_t len = strlen(str);
    char_array *out = char_array_new_size(len);
    if (out == nullptr) {
        numex_result_array_destroy(results);
        return nullptr;
    }
    size_t p = 0;
    for (size_t i = 0; i < results->n; i++) {
        const numex_result_t &r = results->a[i];
        if (!counts(r)) continue;
        // Text before a number is copied unless string_is_ignorable accepts the whole gap, in
        // which case it is left out of the result. Results that do not count leave p in place, so
        // their text is copied as part of the next gap.
        if (r.start > p && !string_is_ignorable(str + p, r.start - p)) {
            char_array_append_len(out, str + p, r.start - p);
        }
        // The longest int64, -9223372036854775808, takes 20 characters and a NUL, so 22 bytes are
        // enough and snprintf does not truncate.
        char digits[22];
        int n = snprintf(digits, sizeof(digits), "%" PRId64, r.value);
        char_array_append_len(out, digits, static_cast<size_t>(n));
        if (r.is_ordinal) {
            const char *suffix =
                get_ordinal_suffix(digits, static_cast<size_t>(n), lang, r.gender, r.category);
            if (suffix != nullptr) char_array_append(out, suffix);
        }
        p = r.start + r.len;
    }
    if (p < len) char_array_append_len(out, str + p, len - p);
    numex_result_array_destroy(results);
    return char_array_to_string(out);
}

size_t ordinal_suffix_len(char *str, size_t len, char *lang) {
    return ordinal_suffix_len_impl(str, len, lang);
}

size_t valid_ordinal_suffix_len(char *str, token_t token, token_t prev_token, char *lang) {
    if (str == nullptr) return 0;
    return valid_ordinal_suffix_len_impl(str, strlen(str), token, prev_token, lang);
}

bool add_ordinal_suffix_lengths(uint32_array *suffixes, char *str, token_array *tokens_array,
                                char *lang) {
    if (suffixes == nullptr || str == nullptr || tokens_array == nullptr) return false;
    size_t str_len = strlen(str);
    token_t prev_token = {0, 0, 0};
    for (size_t i = 0; i < tokens_array->n; i++) {
        token_t token = tokens_array->a[i];
        size_t s = valid_ordinal_suffix_len_impl(str, str_len, token, prev_token, lang);
        // One entry is pushed per token, 0 when it has no suffix, so the new entries line up with
        // the tokens. The first token is checked against an empty previous token.
        uint32_array_push(suffixes, static_cast<uint32_t>(s));
        prev_token = token;
    }
    return true;
}

size_t possible_ordinal_digit_len(char *str, size_t len) {
    if (str == nullptr || len == 0) return 0;
    size_t idx = 0;
    size_t digits = 0;
    bool in_run = false;
    bool run_ended = false;
    while (idx < len) {
        int32_t ch = 0;
        ssize_t n = utf8proc_iterate(reinterpret_cast<const uint8_t *>(str + idx),
                                     static_cast<ssize_t>(len - idx), &ch);
        if (n <= 0 || ch == 0) break;
        if (!utf8proc_codepoint_valid(ch)) return 0;
        if (ch >= '0' && ch <= '9') {
            // A second run of digits makes the whole text unsuitable: "12th" gives 2 and "a12"
            // gives 2, but "1a2" gives 0. Undecodable text or a NUL ends the walk and keeps the
            // count so far.
            if (run_ended) return 0;
            in_run = true;
            digits += static_cast<size_t>(n);
        } else if (in_run) {
            in_run = false;
            run_ended = true;
        }
        idx += static_cast<size_t>(n);
    }
    return digits;
}

bool is_roman_numeral_char(char c) {
    switch (static_cast<unsigned char>(c)) {
        case 'C': case 'D': case 'I': case 'L': case 'M': case 'V': case 'X':
        case 'c': case 'd': case 'i': case 'l': case 'm': case 'v': case 'x':
            return true;
        default:
            return false;
    }
}

bool is_likely_single_roman_numeral_char(char c) {
    switch (static_cast<unsigned char>(c)) {
        case 'I': case 'V': case 'X': case 'i': case 'v': case 'x':
            return true;
        default:
            return false;
    }
}

bool is_valid_roman_numeral(char *str, size_t len) {
    // The largest length is refused because len + 1 would wrap to 0. The copy is needed because
    // the recogniser measures its input with strlen, while str may continue after len.
    if (str == nullptr || len == SIZE_MAX) return false;
    char *copy = static_cast<char *>(malloc(len + 1));
    if (copy == nullptr) return false;
    memcpy(copy, str, len);
    copy[len] = '\0';
    numex_result_array *results =
        convert_numeric_expressions(copy, const_cast<char *>(LATIN_LANGUAGE_CODE));
    // The Latin rules must read the text as exactly one number that spans all of it. With no table
    // set up, or no Latin in it, there are no results and the answer is false.
    bool valid = results != nullptr && results->n == 1 && results->a[0].len == len;
    numex_result_array_destroy(results);
    free(copy);
    return valid;
}

bool is_likely_roman_numeral_len(char *str, size_t len) {
    if (str == nullptr || len == 0) return false;
    size_t walked = 0;
    for (size_t i = 0; i < len && str[i] != '\0'; i++, walked++) {
        // Texts of one or two characters may use only I, V and X; longer ones may use all seven
        // letters. This cheap test runs first, so ordinary words seldom reach the copy and the
        // full scan.
        bool ok = len <= 2 ? is_likely_single_roman_numeral_char(str[i])
                           : is_roman_numeral_char(str[i]);
        if (!ok) return false;
    }
    return walked > 0 && is_valid_roman_numeral(str, len);
}

bool is_likely_roman_numeral(char *str) {
    if (str == nullptr) return false;
    return is_likely_roman_numeral_len(str, strlen(str));
}

}  // extern "C"
