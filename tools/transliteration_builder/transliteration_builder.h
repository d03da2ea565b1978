// Builds transliteration tables from rules written as plain data.
//
// A TableBuilder fills the module's installed table (it installs a fresh one with
// transliteration_module_init and refuses to start while another is installed):
// rules become trie keys "name|step|pattern[0x86 before][0x87 after]" with the
// index of their replacement record as data, transliterators and their steps go
// through the registry, and save() writes the file with transliteration_table_save.
// The table stays installed after save(); transliteration_module_teardown ends it.
//
// What the engine can match (and so what a rule can say):
//  - Literal: one character. Set: any member; a member is one or more characters,
//    "" is the empty member (matches without consuming: "x?" is Set{"x", ""}).
//    Empty: an element that consumes nothing. Literal and Set may repeat (one or
//    more times, greedy; "x*" is Set{"x", ""} with repeat).
//  - CharSet (contexts only): one character of a set of code point ranges,
//    tested by code point, so a large set costs one key instead of one per
//    member; it may repeat. The table keeps each distinct set once.
//  - At each position the engine follows one path: a literal first, otherwise a
//    set (a member, then the empty member), otherwise, in a context, the first
//    CharSet holding the character (in the order the sets were first added),
//    otherwise an empty element. A rule
//    whose literal shares a position with another rule's set at that position
//    can lose to it; keep such rules in the same form (all sets or all literals).
//  - Rules are chosen longest first; when two rules give the same key the first
//    one added is kept (duplicate_keys() counts the others).
//  - Group positions count the characters of the matched text, from 0. They are
//    exact only when every element before a group's end has a fixed width, so
//    add_rule refuses groups reaching past a repeat, an empty element or a set
//    whose members differ in length.
//  - Replacement and revisit texts refer to group k with U+001D followed by k in
//    decimal (1 = first group); group_reference(k) writes that.
//
// Thread rules: one builder at a time, with no other use of the module meanwhile.
#ifndef NORVANE_TRANSLITERATION_BUILDER_H
#define NORVANE_TRANSLITERATION_BUILDER_H

#include <cstddef>
#include <cstdint>
#include <map>
#include <unordered_map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "transliterate.h"

namespace norvane::transliteration {

struct Element {
    // TextStart: the start of the text, only as the first element of a
    // before-context (a context set that also accepts the text's edge);
    // TextEnd likewise, only as the last element of an after-context.
    enum class Kind : uint8_t { Literal, Set, Empty, TextStart, TextEnd, CharSet };
    Kind kind = Kind::Literal;
    std::string literal;               // Literal: the UTF-8 bytes of one character
    std::vector<std::string> members;  // Set: members; "" is the empty member
    // CharSet: {first, last} code point ranges, ascending and apart.
    std::vector<std::pair<uint32_t, uint32_t>> ranges;
    bool repeat = false;

    static Element lit(std::string_view character, bool repeat = false);
    static Element set(std::vector<std::string> members, bool repeat = false);
    static Element empty();
    static Element text_start();
    static Element text_end();
    static Element char_set(std::vector<std::pair<uint32_t, uint32_t>> ranges, bool repeat = false);
};

using Sequence = std::vector<Element>;

// One Literal element per character of a UTF-8 text.
Sequence literals(std::string_view text);

struct Group {
    size_t start;  // first character of the group in the matched text, from 0
    size_t len;    // characters, at least 1
};

struct Rule {
    Sequence pattern;           // what is replaced; at least one element
    Sequence before;            // before-context, in text order (stored reversed)
    Sequence after;             // after-context, in text order
    std::string replacement;
    std::string revisit;        // rescanned after the replacement; "" = none
    std::vector<Group> groups;  // captured from the matched pattern
};

struct Step {
    step_type_t type = STEP_RULESET;
    // STEP_RULESET: the rule-set name (keys sit under it); STEP_TRANSFORM: the
    // transliterator to run; STEP_UNICODE_NORMALIZATION: NFD, NFC, NFKD, NFKC or
    // STRIP_MARK; STEP_WORD_BREAK: the namespace of its word list.
    std::string name;
    std::vector<Rule> rules;    // STEP_RULESET; STEP_WORD_BREAK: one per word, empty replacement

    static Step ruleset(std::string name, std::vector<Rule> rules);
    static Step transform(std::string transliterator);
    static Step normalize(std::string form);
    static Step word_break(std::string name, const std::vector<std::string> &words);
};

// "\x1d" followed by k in decimal.
std::string group_reference(size_t k);

class TableBuilder {
public:
    TableBuilder() = default;
    TableBuilder(const TableBuilder &) = delete;
    TableBuilder &operator=(const TableBuilder &) = delete;

    // Installs a fresh empty table; false when a table is already installed.
    bool begin();

    // Registers a transliterator (name lower-cased) with its steps in order and
    // adds the rules of its rule-set steps. The steps take the next run of the
    // step list; the new transliterator's position among those added is
    // returned through `index` (what script-language entries refer to).
    bool add_transliterator(std::string_view name, const std::vector<Step> &steps,
                            bool internal = false, size_t *index = nullptr);

    // Adds one rule under an existing "transliterator|step" rule set (also usable
    // for rule sets registered through add_transliterator).
    bool add_rule(std::string_view transliterator, std::string_view step, const Rule &rule);

    // Maps (script, language) to a run of transliterators; language at most 3 bytes.
    bool add_script_language(script_t script, std::string_view language, size_t transliterator_index,
                             size_t num_transliterators);

    bool save(const std::string &path);

    // Rule keys are gathered and the table's trie is built from all of them in
    // one pass, sorted first. By default that happens at the end of every call
    // that adds rules, so the installed table can be used at once; deferred,
    // only by save() or sync_trie(): what a compiler adding many
    // transliterators before it saves wants.
    void defer_trie(bool deferred) { deferred_ = deferred; }
    bool sync_trie();

    // The trie keys a rule expands to (one per combination of set members),
    // without the trie's terminating NUL. Empty with error() set when the rule
    // cannot be encoded.
    std::vector<std::string> rule_keys(std::string_view transliterator, std::string_view step,
                                       const Rule &rule);
    // How many keys a rule would give (the product of its set sizes), without
    // building them; saturates at SIZE_MAX.
    static size_t count_keys(const Rule &rule);

    const std::string &error() const { return error_; }
    size_t duplicate_keys() const { return duplicate_keys_; }
    size_t keys_added() const { return keys_added_; }

private:
    bool fail(std::string message);
    bool add_rule_keys(std::string_view transliterator, std::string_view step, const Rule &rule);
    bool check_sequence(const Sequence &seq, bool pattern, bool before, bool after);
    bool check_groups(const Rule &rule);
    // The sequence with each CharSet's key bytes in `literal` (its set added to
    // the table); false when the table refuses a set.
    bool resolve_char_sets(Sequence &seq);
    uint32_t string_index(cstring_array *strings, std::map<std::string, uint32_t> &known,
                          const std::string &text);

    bool begun_ = false;
    std::string error_;
    size_t duplicate_keys_ = 0;
    size_t keys_added_ = 0;
    size_t num_transliterators_ = 0;
    std::map<std::string, uint32_t> replacement_index_;
    std::map<std::string, uint32_t> revisit_index_;
    // Records are shared by every rule with the same texts and groups.
    using RecordKey = std::pair<std::pair<uint32_t, uint32_t>, std::vector<std::pair<size_t, size_t>>>;
    std::map<RecordKey, uint32_t> records_;
    // Every key added, with its record; the first rule to give a key keeps it.
    std::unordered_map<std::string, uint32_t> keys_;
    bool deferred_ = false;
    bool trie_stale_ = false;
};

}  // namespace norvane::transliteration

#endif
