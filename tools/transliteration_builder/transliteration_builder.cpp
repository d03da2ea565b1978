/*
 * Turns rules written as sequences of elements into the keys, replacement records and step lists
 * of the installed transliteration table. A rule is validated, its expansion is counted, and it is
 * then expanded into one string per combination of set members. The keys gather in keys_, each
 * with the index of a record that rules with equal texts and groups share. The trie is not
 * extended in place: sync_trie builds a new one from all of keys_ and swaps it in. begin() must
 * succeed before anything is added, because it resets the maps that mirror the table's lists.
 */
#include "transliteration_builder.h"

#include <utf8proc.h>

#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

namespace norvane::transliteration {

namespace {

// The limit itself is allowed: twenty two-member sets in one rule give 2^20 keys and pass, while a
// twenty-first would double that and be refused.
constexpr size_t kMaxKeysPerRule = 1u << 20;

// The characters of a UTF-8 text, or false when it is malformed.
bool split_characters(std::string_view text, std::vector<std::string_view> &out) {
    // The views put in `out` point into `text`, so its bytes must outlive them. When the text is
    // malformed, `out` keeps the characters before the bad one.
    out.clear();
    size_t pos = 0;
    while (pos < text.size()) {
        int32_t ch = 0;
        ssize_t len = utf8proc_iterate(reinterpret_cast<const uint8_t *>(text.data()) + pos,
                                       static_cast<ssize_t>(text.size() - pos), &ch);
        // utf8proc reports a bad sequence as a negative length, so the sign must be tested before
        // the cast to size_t. Refusing zero as well guarantees that the loop advances.
        if (len <= 0 || !utf8proc_codepoint_valid(ch)) return false;
        out.push_back(text.substr(pos, static_cast<size_t>(len)));
        pos += static_cast<size_t>(len);
    }
    return true;
}

// Characters that would read as key structure inside a rule.
bool is_reserved_character(std::string_view ch) {
    // The reserved codes are all below 0x80 and so take one byte in UTF-8; a longer character
    // can't be one of them.
    if (ch.size() != 1) return false;
    unsigned char c = static_cast<unsigned char>(ch[0]);
    return c == 0x00 || c == 0x04 || c == 0x05 || c == 0x0E || c == 0x0F;
}

// An empty text passes, which the empty member "" of a set depends on.
bool valid_rule_text(std::string_view text) {
    std::vector<std::string_view> chars;
    if (!split_characters(text, chars)) return false;
    for (std::string_view ch : chars) {
        if (is_reserved_character(ch)) return false;
    }
    return true;
}

// Reverses whole characters, not bytes, so the result is still UTF-8: "aé" (61 C3 A9) becomes C3
// A9 61. The result of the split is ignored, so the text must already have passed check_sequence;
// the rest of a malformed one would be dropped.
std::string reversed_characters(std::string_view text) {
    std::vector<std::string_view> chars;
    split_characters(text, chars);
    std::string out;
    out.reserve(text.size());
    for (auto it = chars.rbegin(); it != chars.rend(); ++it) out.append(*it);
    return out;
}

// Counts code points, not bytes: "é" stored as C3 A9 counts as 1. A malformed text is counted up
// to its bad byte. check_groups can meet one, since it runs before rule_keys, which then refuses
// the rule.
size_t character_count(std::string_view text) {
    std::vector<std::string_view> chars;
    split_characters(text, chars);
    return chars.size();
}

// The empty member gets a mark of its own between the set marks. The repeat mark goes after the
// closing mark, so it belongs to the member as a whole and not to its last character.
std::string encode_member(const std::string &member, bool repeat) {
    std::string out = KEY_SET_OPEN;
    out += member.empty() ? std::string(KEY_EMPTY_MARK) : member;
    out += KEY_SET_CLOSE;
    if (repeat) out += KEY_REPEAT_MARK;
    return out;
}

// Every encoding of a sequence, one per choice of set members. `reverse` gives
// the before-context form: elements and the characters of members reversed.
std::vector<std::string> encode_sequence(const Sequence &seq, bool reverse) {
    // Starts with one empty key rather than none, since each element multiplies what is already
    // there. It also means that an empty sequence has exactly one encoding, so the nested loops in
    // rule_keys still run for a rule without contexts.
    std::vector<std::string> keys = {std::string()};
    auto add_element = [&](const Element &e) {
        std::vector<std::string> parts;
        switch (e.kind) {
            case Element::Kind::Literal:
            case Element::Kind::CharSet:  // its key bytes, resolved beforehand
                // The key bytes of a character set go in as one unit and keep their order even in
                // the reversed form.
                parts.push_back(e.literal + (e.repeat ? KEY_REPEAT_MARK : ""));
                break;
            case Element::Kind::Empty:
                parts.emplace_back(KEY_EMPTY_MARK);
                break;
            case Element::Kind::TextStart:
                parts.emplace_back(KEY_TEXT_START);
                break;
            case Element::Kind::TextEnd:
                parts.emplace_back(KEY_TEXT_END);
                break;
            case Element::Kind::Set:
                for (const std::string &m : e.members) {
                    parts.push_back(encode_member(reverse ? reversed_characters(m) : m, e.repeat));
                }
                break;
        }
        // Crosses the keys so far with the new parts, the earlier elements varying slowest: {a, b}
        // followed by {c, d} gives ac, ad, bc, bd, each member in its encoded form. An element
        // without parts would wipe out every key, which is why check_sequence refuses a set with
        // no members.
        std::vector<std::string> next;
        next.reserve(keys.size() * parts.size());
        for (const std::string &k : keys) {
            for (const std::string &p : parts) next.push_back(k + p);
        }
        keys = std::move(next);
    };
    if (reverse) {
        for (auto it = seq.rbegin(); it != seq.rend(); ++it) add_element(*it);
    } else {
        for (const Element &e : seq) add_element(e);
    }
    return keys;
}

// Stops at the largest size_t instead of wrapping round, because a wrapped product could come out
// small and slip under kMaxKeysPerRule. Testing a for zero first keeps the division defined.
size_t saturating_product(size_t a, size_t b) {
    if (a != 0 && b > std::numeric_limits<size_t>::max() / a) return std::numeric_limits<size_t>::max();
    return a * b;
}

// Only sets branch. A character set counts as 1 however many code points it covers, and so does an
// empty sequence, so a missing context leaves the product unchanged.
size_t sequence_keys(const Sequence &seq) {
    size_t n = 1;
    for (const Element &e : seq) {
        if (e.kind == Element::Kind::Set) n = saturating_product(n, e.members.size());
    }
    return n;
}

// Changes A to Z and nothing else, whatever the locale, so the bytes of non-ASCII characters pass
// through untouched.
std::string lower_ascii(std::string_view s) {
    std::string out(s);
    for (char &c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// "|" separates the parts of a key, so a name holding one could make two different name and step
// pairs share a prefix.
bool valid_name(std::string_view name) {
    return !name.empty() && name.find('|') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

}  // namespace

// The factories check nothing; a bad element is reported when check_sequence sees it as its rule
// is added.
Element Element::lit(std::string_view character, bool repeat) {
    Element e;
    e.kind = Kind::Literal;
    e.literal = std::string(character);
    e.repeat = repeat;
    return e;
}

Element Element::set(std::vector<std::string> members, bool repeat) {
    Element e;
    e.kind = Kind::Set;
    e.members = std::move(members);
    e.repeat = repeat;
    return e;
}

// `literal` stays empty here. resolve_char_sets fills it with the key bytes once the table has
// given the set an index.
Element Element::char_set(std::vector<std::pair<uint32_t, uint32_t>> ranges, bool repeat) {
    Element e;
    e.kind = Kind::CharSet;
    e.ranges = std::move(ranges);
    e.repeat = repeat;
    return e;
}

Element Element::empty() {
    Element e;
    e.kind = Kind::Empty;
    return e;
}

Element Element::text_start() {
    Element e;
    e.kind = Kind::TextStart;
    return e;
}

Element Element::text_end() {
    Element e;
    e.kind = Kind::TextEnd;
    return e;
}

// A malformed text gives an empty sequence, the same as an empty text. Used as a pattern, it is
// then refused by check_sequence.
Sequence literals(std::string_view text) {
    std::vector<std::string_view> chars;
    Sequence seq;
    if (!split_characters(text, chars)) return seq;
    for (std::string_view ch : chars) seq.push_back(Element::lit(ch));
    return seq;
}

Step Step::ruleset(std::string name, std::vector<Rule> rules) {
    Step s;
    s.type = STEP_RULESET;
    s.name = std::move(name);
    s.rules = std::move(rules);
    return s;
}

Step Step::transform(std::string transliterator) {
    Step s;
    s.type = STEP_TRANSFORM;
    s.name = std::move(transliterator);
    return s;
}

// Each word becomes a rule with a literal pattern and no replacement, so all of the words share
// one record. An empty or malformed word isn't dropped: its empty pattern makes add_transliterator
// fail.
Step Step::word_break(std::string name, const std::vector<std::string> &words) {
    Step s;
    s.type = STEP_WORD_BREAK;
    s.name = std::move(name);
    s.rules.reserve(words.size());
    for (const std::string &w : words) {
        Rule r;
        r.pattern = literals(w);
        s.rules.push_back(std::move(r));
    }
    return s;
}

Step Step::normalize(std::string form) {
    Step s;
    s.type = STEP_UNICODE_NORMALIZATION;
    s.name = std::move(form);
    return s;
}

// Appending instead of "literal" + std::string&& keeps GCC 12's -Wrestrict
// false positive (an insert at position 0) out of optimised builds.
std::string group_reference(size_t k) {
    std::string s = "\x1d";
    s += std::to_string(k);
    return s;
}

// Returns false so that callers can write `return fail(...)`. Apart from begin(), no successful
// call clears the message, so error() is meaningful only right after a failure.
bool TableBuilder::fail(std::string message) {
    error_ = std::move(message);
    return false;
}

// Both refusals come before any member is changed. After a success the counters and maps start
// afresh, so one builder can make several tables in turn, but the deferred setting carries over.
bool TableBuilder::begin() {
    if (get_transliteration_table() != nullptr) return fail("a transliteration table is already installed");
    if (!transliteration_module_init()) return fail("could not create the table");
    begun_ = true;
    error_.clear();
    duplicate_keys_ = 0;
    keys_added_ = 0;
    keys_.clear();
    trie_stale_ = false;
    num_transliterators_ = 0;
    replacement_index_.clear();
    revisit_index_.clear();
    records_.clear();
    // transliteration_table_new put "" at index 0 of both string lists.
    replacement_index_[""] = 0;
    revisit_index_[""] = 0;
    return true;
}

// The flags say which part of the rule `seq` is, and rule_keys sets exactly one of them per call.
// An empty context is fine; an empty pattern is not.
bool TableBuilder::check_sequence(const Sequence &seq, bool pattern, bool before, bool after) {
    if (pattern && seq.empty()) return fail("a rule needs at least one pattern element");
    for (size_t i = 0; i < seq.size(); i++) {
        const Element &e = seq[i];
        switch (e.kind) {
            case Element::Kind::TextStart:
                if (!before || i != 0 || e.repeat)
                    return fail("the start of the text can only begin a before-context");
                break;
            case Element::Kind::TextEnd:
                if (!after || i + 1 != seq.size() || e.repeat)
                    return fail("the end of the text can only end an after-context");
                break;
            case Element::Kind::Literal: {
                std::vector<std::string_view> chars;
                if (!split_characters(e.literal, chars) || chars.size() != 1 ||
                    is_reserved_character(chars[0])) {
                    return fail("a literal element must be exactly one valid character: \"" + e.literal + "\"");
                }
                break;
            }
            case Element::Kind::Set:
                if (e.members.empty()) return fail("a set needs at least one member");
                for (const std::string &m : e.members) {
                    if (!valid_rule_text(m)) return fail("invalid set member \"" + m + "\"");
                }
                break;
            case Element::Kind::Empty:
                if (e.repeat) return fail("an empty element cannot repeat");
                break;
            case Element::Kind::CharSet:
                if (pattern) return fail("a character set element can only stand in a context");
                break;
        }
    }
    return true;
}

// `fixed` is the number of characters at the start of the pattern whose positions are the same in
// every match. For a, {bc, de}, then a repeated x, it is 1 + 2 = 3, and the repeat ends the count.
// Group {1, 2} fits, as 2 <= 3 - 1, while {2, 2} is refused.
bool TableBuilder::check_groups(const Rule &rule) {
    if (rule.groups.empty()) return true;
    size_t fixed = 0;
    for (const Element &e : rule.pattern) {
        size_t width = 0;
        if (e.repeat || e.kind == Element::Kind::Empty) break;
        if (e.kind == Element::Kind::Literal) {
            width = 1;
        } else {
            width = character_count(e.members[0]);
            bool same = width > 0;
            for (const std::string &m : e.members) same = same && character_count(m) == width;
            if (!same) break;
        }
        fixed += width;
    }
    for (const Group &g : rule.groups) {
        // Compares len with what is left after start instead of adding the two, since start + len
        // could overflow.
        if (g.len == 0 || g.start > fixed || g.len > fixed - g.start) {
            return fail("a group must lie inside the fixed-width start of its pattern");
        }
    }
    return true;
}

size_t TableBuilder::count_keys(const Rule &rule) {
    return saturating_product(saturating_product(sequence_keys(rule.pattern), sequence_keys(rule.before)),
                              sequence_keys(rule.after));
}

std::vector<std::string> TableBuilder::rule_keys(std::string_view transliterator, std::string_view step,
                                                 const Rule &rule) {
    std::vector<std::string> keys;
    if (!valid_name(transliterator) || !valid_name(step)) {
        fail("transliterator and step names must be non-empty and free of \"|\"");
        return keys;
    }
    if (!check_sequence(rule.pattern, true, false, false) || !check_sequence(rule.before, false, true, false) ||
        !check_sequence(rule.after, false, false, true)) {
        return keys;
    }
    // The count has to follow check_sequence and precede both the expansion, which could otherwise
    // exhaust memory, and resolve_char_sets, which already changes the table.
    if (count_keys(rule) > kMaxKeysPerRule) {
        fail("a rule expands to more than " + std::to_string(kMaxKeysPerRule) + " keys");
        return keys;
    }
    // Resolving writes into the elements, so it works on copies of the contexts. The pattern needs
    // none, as check_sequence has refused character sets there.
    Sequence before = rule.before;
    Sequence after = rule.after;
    if (!resolve_char_sets(before) || !resolve_char_sets(after)) return keys;
    // The transliterator name is lower-cased but the step name is kept as given, so step names
    // differing only in case have separate keys.
    std::string prefix = lower_ascii(transliterator) + KEY_PART_SEPARATOR + std::string(step) + KEY_PART_SEPARATOR;
    std::vector<std::string> patterns = encode_sequence(rule.pattern, false);
    std::vector<std::string> befores = encode_sequence(before, true);
    std::vector<std::string> afters = encode_sequence(after, false);
    keys.reserve(patterns.size() * befores.size() * afters.size());
    for (const std::string &p : patterns) {
        for (const std::string &b : befores) {
            for (const std::string &a : afters) {
                std::string key = prefix + p;
                // The context marks depend on the rule, not on the encoded text. A pattern with 2
                // choices, 3 in the before-context and no after-context gives 2 * 3 * 1 = 6 keys,
                // none with an after mark.
                if (!rule.before.empty()) key += KEY_BEFORE_CONTEXT + b;
                if (!rule.after.empty()) key += KEY_AFTER_CONTEXT + a;
                keys.push_back(std::move(key));
            }
        }
    }
    return keys;
}

bool TableBuilder::resolve_char_sets(Sequence &seq) {
    for (Element &e : seq) {
        if (e.kind != Element::Kind::CharSet) continue;
        std::vector<uint32_t> flat;
        flat.reserve(2 * e.ranges.size());
        for (const auto &[first, last] : e.ranges) {
            flat.push_back(first);
            flat.push_back(last);
        }
        uint32_t index = 0;
        if (!transliteration_table_add_char_set(flat.data(), e.ranges.size(), &index)) {
            return fail("the table refused a character set (ranges out of order or past U+10FFFF, or too many sets)");
        }
        // Byte by byte: GCC 12's -Wrestrict misreads a string assigned from a literal here.
        e.literal.clear();
        // The index is split into its upper part and its low 6 bits, each with the top bit set so
        // that neither byte is NUL: index 130 gives 0x82 (130 >> 6 = 2) and 0x82 (130 & 63 = 2).
        e.literal.push_back(KEY_CHAR_SET[0]);
        e.literal.push_back(static_cast<char>(0x80 | (index >> 6)));
        e.literal.push_back(static_cast<char>(0x80 | (index & 63)));
    }
    return true;
}

uint32_t TableBuilder::string_index(cstring_array *strings, std::map<std::string, uint32_t> &known,
                                    const std::string &text) {
    auto it = known.find(text);
    if (it != known.end()) return it->second;
    // The count before the append is the index the new string will get, so it must be read first.
    // Only text up to the first NUL would be stored, which is why add_rule_keys refuses NUL
    // beforehand.
    auto index = static_cast<uint32_t>(cstring_array_num_strings(strings));
    cstring_array_add_string(strings, text.c_str());
    known.emplace(text, index);
    return index;
}

bool TableBuilder::add_rule(std::string_view transliterator, std::string_view step, const Rule &rule) {
    bool ok = add_rule_keys(transliterator, step, rule);
    // Runs after a failed add too, but returns at once when no new key was gathered, leaving the
    // error message as it was.
    if (!deferred_ && !sync_trie()) return false;
    return ok;
}

bool TableBuilder::sync_trie() {
    transliteration_table_t *table = get_transliteration_table();
    if (!begun_ || table == nullptr) return fail("begin() was not called");
    if (!trie_stale_) return true;
    // The three arrays run in parallel, and the pointers lead into the strings held by keys_, so
    // keys_ must not change until the build is done. Every build covers all keys so far, which
    // makes many single add_rule calls costly unless the trie is deferred.
    std::vector<const char *> ptrs;
    std::vector<size_t> lens;
    std::vector<uint32_t> values;
    ptrs.reserve(keys_.size());
    lens.reserve(keys_.size());
    values.reserve(keys_.size());
    for (const auto &[key, record] : keys_) {
        ptrs.push_back(key.data());
        lens.push_back(key.size());
        values.push_back(record);
    }
    trie_build_error_t error{};
    trie_t *built = trie_new_from_keys(ptrs.data(), lens.data(), values.data(), ptrs.size(), &error);
    if (built == nullptr) return fail(std::string("the trie refused the keys: ") + trie_build_status_message(error.status));
    // The old trie goes only once the new one exists. If the build fails, the table keeps its
    // previous trie and trie_stale_ stays set, so the next call tries again.
    trie_destroy(table->trie);
    table->trie = built;
    trie_stale_ = false;
    return true;
}

bool TableBuilder::add_rule_keys(std::string_view transliterator, std::string_view step, const Rule &rule) {
    transliteration_table_t *table = get_transliteration_table();
    if (!begun_ || table == nullptr) return fail("begin() was not called");
    if (rule.replacement.find('\0') != std::string::npos || rule.revisit.find('\0') != std::string::npos) {
        return fail("replacement and revisit texts cannot hold NUL");
    }
    if (!check_groups(rule)) return false;
    std::vector<std::string> keys;
    try {
        keys = rule_keys(transliterator, step, rule);
    } catch (const std::bad_alloc &) {
        return fail("out of memory expanding a rule");
    }
    if (keys.empty()) return false;

    // Texts are stored only after the rule has been expanded, so a rule refused by the checks
    // above leaves no strings behind.
    uint32_t string_idx = string_index(table->replacement_strings, replacement_index_, rule.replacement);
    uint32_t revisit_idx = rule.revisit.empty() ? 0 : string_index(table->revisit_strings, revisit_index_, rule.revisit);

    // The strings are compared by index, which works because string_index gives equal texts the
    // same one. Groups count in their order, since references number them.
    RecordKey record_key{{string_idx, revisit_idx}, {}};
    for (const Group &g : rule.groups) record_key.second.emplace_back(g.start, g.len);
    uint32_t record = 0;
    auto known = records_.find(record_key);
    if (known != records_.end()) {
        record = known->second;
    } else {
        group_capture_array *groups = nullptr;
        if (!rule.groups.empty()) {
            groups = group_capture_array_new_size(rule.groups.size());
            if (groups == nullptr) return fail("out of memory");
            for (const Group &g : rule.groups) group_capture_array_push(groups, group_capture_t{g.start, g.len});
        }
        transliteration_replacement_t *r = transliteration_replacement_new(string_idx, revisit_idx, groups);
        if (r == nullptr) {
            // Without a record to hold it, the group array still belongs to this function.
            group_capture_array_destroy(groups);
            return fail("out of memory");
        }
        // Read before the push, so it is the position the record is about to take.
        record = static_cast<uint32_t>(table->replacements->n);
        transliteration_replacement_array_push(table->replacements, r);
        records_.emplace(std::move(record_key), record);
    }

    for (std::string &key : keys) {
        if (key.find('\0') != std::string::npos) return fail("the trie refused a key");
        // A key that is already present keeps its first record. A set that lists the same member
        // twice also ends up here, as it expands to the same key twice.
        if (!keys_.emplace(std::move(key), record).second) {
            duplicate_keys_++;
            continue;
        }
        trie_stale_ = true;
        keys_added_++;
    }
    return true;
}

bool TableBuilder::add_transliterator(std::string_view name, const std::vector<Step> &steps, bool internal,
                                      size_t *index) {
    transliteration_table_t *table = get_transliteration_table();
    if (!begun_ || table == nullptr) return fail("begin() was not called");
    if (!valid_name(name)) return fail("invalid transliterator name");
    std::string lname = lower_ascii(name);
    // All steps are checked before the first rule is added, so a misshapen step leaves the table
    // unchanged.
    for (const Step &s : steps) {
        if (s.name.empty() || s.name.find('\0') != std::string::npos) return fail("a step needs a name");
        bool keyed = s.type == STEP_RULESET || s.type == STEP_WORD_BREAK;
        if (keyed && s.rules.empty()) return fail("rule set \"" + s.name + "\" has no rules");
        if (!keyed && !s.rules.empty()) return fail("only rule-set and word-break steps take rules");
    }

    // Rules go in before the steps and the registration. A refused rule thus leaves no
    // half-registered transliterator, though keys from earlier rules remain.
    for (const Step &s : steps) {
        if (s.type != STEP_RULESET && s.type != STEP_WORD_BREAK) continue;
        for (const Rule &r : s.rules) {
            if (!add_rule_keys(lname, s.name, r)) {
                if (!deferred_) sync_trie();  // the keys added so far stay, as before
                return false;
            }
        }
    }
    // The transliterator refers to its steps by first index and count, so they must be pushed as
    // one unbroken run.
    auto steps_index = static_cast<uint32_t>(table->steps->n);
    for (const Step &s : steps) {
        // A transform step names another transliterator, and those are registered in lower case.
        // Other step names stay exactly as given.
        std::string step_name = s.type == STEP_TRANSFORM ? lower_ascii(s.name) : s.name;
        transliteration_step_t *st = transliteration_step_new(step_name.data(), s.type);
        if (st == nullptr) return fail("out of memory");
        step_array_push(table->steps, st);
    }
    char *owned = strdup(lname.c_str());
    if (owned == nullptr) return fail("out of memory");
    transliterator_t *trans = transliterator_new(owned, internal ? 1 : 0, steps_index, steps.size());
    if (trans == nullptr) {
        // Until transliterator_new succeeds the copied name is freed here; afterwards
        // transliterator_destroy takes care of the whole object.
        free(owned);
        return fail("out of memory");
    }
    if (!transliteration_table_add_transliterator(trans)) {
        transliterator_destroy(trans);
        return fail("could not register the transliterator");
    }
    // One name per call, so that the index handed back is the name's position
    // in the list (script-language entries refer to runs of it).
    cstring_array_add_string(table->transliterator_names, lname.data());
    if (index != nullptr) *index = num_transliterators_;
    num_transliterators_++;
    // The transliterator is registered and `index` is set by now, so a false from here concerns
    // the trie alone.
    return deferred_ || sync_trie();
}

bool TableBuilder::add_script_language(script_t script, std::string_view language, size_t transliterator_index,
                                       size_t num_transliterators) {
    if (!begun_ || get_transliteration_table() == nullptr) return fail("begin() was not called");
    if (language.size() > 3 || language.find('\0') != std::string_view::npos) {
        return fail("a language code has at most 3 bytes");
    }
    script_language_t sl;
    // Zeroing the whole struct leaves zeros after a short code: "en" fills two bytes of `language`
    // and the rest stay 0.
    std::memset(&sl, 0, sizeof(sl));
    sl.script = script;
    std::memcpy(sl.language, language.data(), language.size());
    // A run is a first position, as add_transliterator returns it, and a count: {4, 2} stands for
    // positions 4 and 5.
    transliterator_index_t value = {transliterator_index, num_transliterators};
    if (!transliteration_table_add_script_language(sl, value)) return fail("could not add the script language");
    return true;
}

bool TableBuilder::save(const std::string &path) {
    if (!begun_ || get_transliteration_table() == nullptr) return fail("begin() was not called");
    // With the trie deferred, the table may still hold an older one, so it is brought up to date
    // before writing. If that fails, no file is written.
    if (!sync_trie()) return false;
    if (!transliteration_table_save(const_cast<char *>(path.c_str()))) return fail("could not write " + path);
    return true;
}

}  // namespace norvane::transliteration
