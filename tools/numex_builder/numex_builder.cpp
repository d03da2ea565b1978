/*
 * Checks language descriptions, queues them, and turns the queue into the process-wide numex
 * table. TableBuilder::add_language does the validation, so the later steps can assume well-formed
 * text and enumerations in range. TableBuilder::install creates the module's table and hands it to
 * a Build, which appends each language's rules and ordinal indicators to the table's arrays while
 * gathering the trie keys that point into them. Build::finish then makes one trie from the keys of
 * all languages together, so it has to run after the last add. A failure along the way tears the
 * module down again, and TableBuilder::save is an install followed by a write and a teardown.
 */
#include "numex_builder.h"

#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <unordered_map>
#include <utility>

#include "numex_fold.h"
#include "trie.h"

namespace norvane::numex_builder {

namespace {

// Returns false so that a caller can report and leave in one statement, as in `return fail(error,
// ...)`. A null error pointer drops the message, which is what makes the error argument optional
// in the public methods.
bool fail(std::string *error, std::string message) {
    if (error != nullptr) *error = std::move(message);
    return false;
}

// Byte length of the UTF-8 sequence starting at s[i], or 0 when malformed.
size_t utf8_sequence_len(const std::string &s, size_t i) {
    auto b = static_cast<unsigned char>(s[i]);
    // The high bits of the lead byte give the length: 0xC3 >> 5 is 0x6, so 2 bytes, and 0xE2 >> 4
    // is 0xE, so 3. A continuation byte such as 0x80 fits no pattern and gives 0, as does 0xFF,
    // which is why the namespace guard byte cannot occur in text that passed valid_text.
    size_t n = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
    // Checked before the loop below, so a sequence cut off by the end of the string is refused and
    // s[i + k] stays in bounds.
    if (n == 0 || i + n > s.size()) return 0;
    for (size_t k = 1; k < n; k++) {
        if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return 0;
    }
    return n;
}

// Accepts non-empty text without NUL bytes that splits completely into sequences. Empty text is
// refused here, so a caller that allows it, as for an indicator's suffix, has to test for it
// first.
bool valid_text(const std::string &s) {
    if (s.empty() || s.find('\0') != std::string::npos) return false;
    for (size_t i = 0; i < s.size();) {
        size_t n = utf8_sequence_len(s, i);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

// Characters in reverse order, each keeping its own byte order.
std::string reversed_by_character(const std::string &s) {
    // The output has the size of the input and is filled from the back. For "aº" (1 + 2 bytes) the
    // "a" lands at offset 2 and the two bytes of "º" at offsets 0 and 1, still in their own order.
    // The input must already be valid: a sequence length of 0 would stop i from advancing and the
    // loop would not end.
    std::string out(s.size(), '\0');
    size_t end = s.size();
    for (size_t i = 0; i < s.size();) {
        size_t n = utf8_sequence_len(s, i);
        out.replace(end - n, n, s, i, n);
        end -= n;
        i += n;
    }
    return out;
}

// The enumerations may come from plain integers by cast, so their type alone does not guarantee a
// known value. The NUM_ constants are exclusive bounds, the other limits inclusive.
bool valid_rule(const Rule &r) {
    return r.left >= NUMEX_LEFT_CONTEXT_NONE && r.left <= NUMEX_LEFT_CONTEXT_CONCAT_ONLY_IF_NUMBER &&
           r.right >= NUMEX_RIGHT_CONTEXT_NONE && r.right <= NUMEX_RIGHT_CONTEXT_ADD &&
           r.type >= NUMEX_CARDINAL_RULE && r.type <= NUMEX_NULL && r.gender >= GENDER_MASCULINE &&
           r.gender < NUM_GENDERS && r.category >= CATEGORY_PLURAL && r.category < NUM_CATEGORIES;
}

bool valid_gender_category(gender_t g, grammatical_category_t c) {
    return g >= GENDER_MASCULINE && g < NUM_GENDERS && c >= CATEGORY_PLURAL && c < NUM_CATEGORIES;
}

char gender_letter(gender_t g) {
    switch (g) {
        case GENDER_MASCULINE: return 'm';
        case GENDER_FEMININE: return 'f';
        case GENDER_NEUTER: return 'n';
        default: return 'd';
    }
}

// Gives, for code "en", ns "|o|", GENDER_NONE and a category other than plural, "en|o|ds|". The
// indicator for digits "12" is then stored under "en|o|ds|21": with the ending reversed, a lookup
// can walk the number from its last digit backwards and so find the longest ending.
std::string ordinal_namespace(const std::string &code, const char *ns, gender_t g,
                              grammatical_category_t c) {
    std::string key = code + ns;
    key += gender_letter(g);
    key += c == CATEGORY_PLURAL ? 'p' : 's';
    key += '|';
    return key;
}

// The copy comes from malloc, includes the terminating NUL and belongs to whoever receives it;
// null when memory runs out.
char *copy_string(const std::string &s) {
    char *out = static_cast<char *>(malloc(s.size() + 1));
    if (out == nullptr) return nullptr;
    memcpy(out, s.c_str(), s.size() + 1);
    return out;
}

// The endings an indicator registers. An empty `digits` covers the digits
// that no other indicator of the same gender and category names on its own.
std::vector<std::string> digit_endings(const Language &lang, const OrdinalIndicator &o) {
    if (!o.digits.empty()) return {o.digits};
    std::vector<std::string> out;
    for (char d = '0'; d <= '9'; d++) {
        // A digit counts as named when an indicator gives it as its whole `digits`. With "1", "2",
        // "3" and "11" present, an empty entry covers 0 and 4 to 9: "11" has two digits, so it
        // takes nothing away.
        bool named = false;
        for (const OrdinalIndicator &other : lang.ordinal_indicators) {
            named = named || (other.gender == o.gender && other.category == o.category &&
                              other.digits.size() == 1 && other.digits[0] == d);
        }
        if (!named) out.emplace_back(1, d);
    }
    return out;
}

// Keeps every namespace node an inner trie node; 0xFF never occurs in UTF-8.
constexpr char NAMESPACE_GUARD[] = "\xff";
// The "w" stands where ordinal_namespace puts a gender letter (m, f, n or d), so these keys cannot
// collide with those of the digit indicators.
constexpr char WORD_ENDING_NAMESPACE[] = "|o|ws|";

// Fills one table: call add for each language, then finish once. Rules and indicators go into the
// table's arrays at once, but keys wait in keys_ until finish, so the table's trie does not hold
// them before that.
class Build {
public:
    explicit Build(numex_table_t *table) : table_(table) {}

    bool add(const Language &lang, std::string *error) {
        size_t rules_index = table_->rules->n;
        std::vector<Rule> local_rules;
        // Returns the table index of a rule, appending it on first use. local_rules mirrors what
        // this language has appended, so position i there is entry rules_index + i in the table:
        // with rules_index 40, the third distinct rule gets 42. Nothing else may push to the rule
        // array while a language is being added. Rules of earlier languages are not searched,
        // which keeps each language's rules in one contiguous range.
        auto rule_index = [&](const Rule &r) -> uint32_t {
            for (size_t i = 0; i < local_rules.size(); i++) {
                if (local_rules[i] == r) return static_cast<uint32_t>(rules_index + i);
            }
            local_rules.push_back(r);
            numex_rule_array_push(table_->rules,
                                  numex_rule_t{r.left, r.right, r.type, r.gender, r.category,
                                               r.radix, r.value});
            return static_cast<uint32_t>(rules_index + local_rules.size() - 1);
        };

        // Text is matched folded, so keys are stored folded: one key serves
        // every casing. Forms that fold alike must mean the same.
        const std::string prefix = lang.code + "|";
        const numex_fold::Rules rules = numex_fold::rules_for(lang.code);
        // Maps each folded key to its rule index and the text that first produced it, so that a
        // conflict can name both spellings.
        std::map<std::string, std::pair<uint32_t, std::string>> keys;
        auto put_phrase = [&](const std::string &text, uint32_t data) {
            std::string key = numex_fold::fold_key(text, rules);
            if (key.empty()) return fail(error, lang.code + ": phrase \"" + text + "\" folds to nothing");
            auto [it, fresh] = keys.emplace(key, std::pair{data, text});
            if (!fresh) {
                // Equal indices mean equal rules, because rule_index shares entries, so a second
                // casing of the same phrase is accepted and put is skipped. A stopword that folds
                // to the same key as a phrase with another index is an error.
                if (it->second.first == data) return true;
                return fail(error, lang.code + ": \"" + it->second.second + "\" and \"" + text +
                                       "\" differ only in case but not in meaning");
            }
            return put(prefix + key, data, error);
        };
        for (const Phrase &p : lang.phrases) {
            if (!put_phrase(p.text, rule_index(p.rule))) return false;
        }
        for (const std::string &w : lang.stopwords) {
            if (!put_phrase(w, NUMEX_STOPWORD_INDEX)) return false;
        }
        if (!put(prefix + NAMESPACE_GUARD, NUMEX_NULL_RULE_INDEX, error)) return false;

        size_t ordinals_index = table_->ordinal_indicators->n;
        std::set<std::string> guarded;
        for (const OrdinalIndicator &o : lang.ordinal_indicators) {
            ordinal_indicator_t *indicator = ordinal_indicator_new(
                copy_string(o.digits), o.gender, o.category, copy_string(o.suffix));
            if (indicator == nullptr) return fail(error, "out of memory");
            // Taken before the push, so it is the position the indicator is about to occupy.
            auto index = static_cast<uint32_t>(table_->ordinal_indicators->n);
            ordinal_indicator_array_push(table_->ordinal_indicators, indicator);
            std::string ns = ordinal_namespace(lang.code, "|o|", o.gender, o.category);
            // One indicator may be reached through several keys: an empty `digits` yields up to
            // ten single-digit endings, all holding the same index.
            for (const std::string &e : digit_endings(lang, o)) {
                if (!put(ns + reversed_by_character(e), index, error)) return false;
            }
            // insert reports true the first time a namespace is seen, so indicators sharing gender
            // and category add a single guard key between them. The set serves the written endings
            // below as well, whose "|p|" keeps their namespaces apart.
            if (guarded.insert(ns).second && !put(ns + NAMESPACE_GUARD, index, error)) return false;
        }
        if (!lang.word_ending_suffixes.empty()) {
            // Matched against the folded text of the ordinal, so folded too.
            const std::string ns = lang.code + WORD_ENDING_NAMESPACE;
            for (const WordEndingSuffix &w : lang.word_ending_suffixes) {
                ordinal_indicator_t *indicator = ordinal_indicator_new(
                    copy_string(w.ending), GENDER_NONE, CATEGORY_DEFAULT, copy_string(w.suffix));
                if (indicator == nullptr) return fail(error, "out of memory");
                auto index = static_cast<uint32_t>(table_->ordinal_indicators->n);
                ordinal_indicator_array_push(table_->ordinal_indicators, indicator);
                std::string key = reversed_by_character(numex_fold::fold_key(w.ending, rules));
                if (!put(ns + key, index, error)) return false;
            }
            // The list is not empty here, so n - 1 is the indicator pushed last and the guard
            // holds a valid index.
            if (!put(ns + NAMESPACE_GUARD, static_cast<uint32_t>(table_->ordinal_indicators->n - 1),
                     error)) {
                return false;
            }
        }
        for (const WrittenOrdinalEnding &w : lang.ordinal_endings) {
            std::string ns = ordinal_namespace(lang.code, "|p|", w.gender, w.category);
            std::string key = reversed_by_character(numex_fold::fold_key(w.ending, rules));
            if (!put(ns + key, 0, error)) return false;
            if (guarded.insert(ns).second && !put(ns + NAMESPACE_GUARD, 0, error)) return false;
        }

        // Both ranges are a start and a count, measured after all pushes. The indicator range
        // therefore includes the word-ending indicators as well as the digit ones.
        numex_language_t *language = numex_language_new(
            copy_string(lang.code), lang.whole_tokens_only, rules_index,
            table_->rules->n - rules_index, ordinals_index,
            table_->ordinal_indicators->n - ordinals_index);
        if (language == nullptr || language->name == nullptr) {
            numex_language_destroy(language);
            return fail(error, "out of memory");
        }
        // Until this call succeeds the language belongs to this function, which destroys it on
        // failure; afterwards it must not be freed here.
        if (!numex_table_add_language(language)) {
            numex_language_destroy(language);
            return fail(error, "cannot register language " + lang.code);
        }
        return true;
    }

public:
    // Builds the table's trie from every key put, in one pass from the keys
    // sorted. A key put twice keeps its last value and counts twice, as
    // inserting it twice did.
    bool finish(std::string *error) {
        // Three parallel arrays, one slot per distinct key. The pointers refer to the strings
        // inside keys_, so the map must not change before the trie is built. The index in a
        // bad-key status selects from these same arrays.
        std::vector<const char *> ptrs;
        std::vector<size_t> lens;
        std::vector<uint32_t> values;
        for (const auto &[key, value] : keys_) {
            ptrs.push_back(key.data());
            lens.push_back(key.size());
            values.push_back(value);
        }
        trie_build_error_t status{};
        trie_t *built = trie_new_from_keys(ptrs.data(), lens.data(), values.data(), ptrs.size(), &status);
        if (built == nullptr) {
            std::string message = "trie refused the keys: ";
            message += trie_build_status_message(status.status);
            if (status.status == TRIE_BUILD_BAD_KEY) {
                message += ' ';
                message.append(ptrs[status.index], lens[status.index]);
            }
            return fail(error, message);
        }
        // puts_ can exceed the number of distinct keys: one key put twice gives one entry in keys_
        // but adds 2 here.
        built->num_keys = puts_;
        // The old trie is released once the new one exists, so a failed build leaves the table
        // with the trie it had.
        trie_destroy(table_->trie);
        table_->trie = built;
        return true;
    }

private:
    bool put(const std::string &key, uint32_t data, std::string *error) {
        if (key.empty() || key.find('\0') != std::string::npos) return fail(error, "trie refused " + key);
        keys_[key] = data;
        puts_++;
        return true;
    }

    numex_table_t *table_;
    std::unordered_map<std::string, uint32_t> keys_;
    uint32_t puts_ = 0;
};

}  // namespace

// The fields not set here keep the defaults of Rule: no left or right context, cardinal type and
// radix 0.
Rule cardinal(int64_t value, gender_t gender, grammatical_category_t category) {
    Rule r;
    r.value = value;
    r.gender = gender;
    r.category = category;
    return r;
}

Rule cardinal_add_right(int64_t value, uint32_t radix, gender_t gender,
                        grammatical_category_t category) {
    Rule r = cardinal(value, gender, category);
    r.right = NUMEX_RIGHT_CONTEXT_ADD;
    r.radix = radix;
    return r;
}

// Built on cardinal_add_right, so it takes part on both sides: it multiplies what stands to its
// left and lets a number on its right be added.
Rule multiplier(int64_t value, uint32_t radix, gender_t gender, grammatical_category_t category) {
    Rule r = cardinal_add_right(value, radix, gender, category);
    r.left = NUMEX_LEFT_CONTEXT_MULTIPLY;
    return r;
}

Rule ordinal(int64_t value, gender_t gender, grammatical_category_t category) {
    Rule r = cardinal(value, gender, category);
    r.type = NUMEX_ORDINAL_RULE;
    return r;
}

bool TableBuilder::add_language(const Language &language, std::string *error) {
    const std::string &code = language.code;
    if (code.empty() || code.find('|') != std::string::npos || !valid_text(code)) {
        return fail(error, "bad language code \"" + code + "\"");
    }
    for (const Language &other : languages_) {
        if (other.code == code) return fail(error, "language " + code + " added twice");
    }
    // Shared by phrases and stopwords, so one text cannot be both. The comparison is byte for
    // byte; texts that differ in casing pass here and are compared by their folded keys in
    // Build::add.
    std::set<std::string> texts;
    for (const Phrase &p : language.phrases) {
        if (!valid_text(p.text)) return fail(error, code + ": bad phrase \"" + p.text + "\"");
        if (!texts.insert(p.text).second) return fail(error, code + ": repeated phrase " + p.text);
        if (!valid_rule(p.rule)) return fail(error, code + ": bad rule for " + p.text);
        if (p.rule.left == NUMEX_LEFT_CONTEXT_MULTIPLY && p.rule.value == 0) {
            return fail(error, code + ": multiplier of 0 for " + p.text);
        }
    }
    for (const std::string &w : language.stopwords) {
        if (!valid_text(w)) return fail(error, code + ": bad stopword \"" + w + "\"");
        if (!texts.insert(w).second) return fail(error, code + ": repeated phrase " + w);
    }
    std::set<std::string> digit_keys;
    for (const OrdinalIndicator &o : language.ordinal_indicators) {
        if (!valid_gender_category(o.gender, o.category)) {
            return fail(error, code + ": bad gender or category for ordinal " + o.digits);
        }
        if (o.suffix.find('\0') != std::string::npos || (!o.suffix.empty() && !valid_text(o.suffix))) {
            return fail(error, code + ": bad ordinal suffix \"" + o.suffix + "\"");
        }
        for (char c : o.digits) {
            if (c < '0' || c > '9') return fail(error, code + ": ordinal digits " + o.digits);
        }
        // Gender and category are part of the key, so the same digits may appear once for each
        // pair. An empty `digits` is checked the same way, which allows one catch-all indicator
        // per pair.
        std::string where = std::to_string(o.gender) + "/" + std::to_string(o.category) + "/";
        if (!digit_keys.insert(where + o.digits).second) {
            return fail(error, code + ": ordinal ending \"" + o.digits + "\" given twice");
        }
    }
    for (const WrittenOrdinalEnding &w : language.ordinal_endings) {
        if (!valid_text(w.ending) || !valid_gender_category(w.gender, w.category)) {
            return fail(error, code + ": bad written ordinal ending \"" + w.ending + "\"");
        }
    }
    std::set<std::string> word_endings;
    const numex_fold::Rules rules = numex_fold::rules_for(code);
    // Endings are compared folded, as they will be stored, so two casings of one ending count as a
    // repeat.
    for (const WordEndingSuffix &w : language.word_ending_suffixes) {
        if (!valid_text(w.ending) || !valid_text(w.suffix) ||
            numex_fold::fold_key(w.ending, rules).empty()) {
            return fail(error, code + ": bad word ending \"" + w.ending + "\"");
        }
        if (!word_endings.insert(numex_fold::fold_key(w.ending, rules)).second) {
            return fail(error, code + ": word ending \"" + w.ending + "\" given twice");
        }
    }
    // Reached after all checks have passed, so a refused language leaves the queue as it was. The
    // queue holds its own copy.
    languages_.push_back(language);
    return true;
}

bool TableBuilder::install(std::string *error) {
    // Tested before anything is created, so the teardowns below can remove only a table this call
    // has set up.
    if (get_numex_table() != nullptr) return fail(error, "a numex table is already set up");
    if (!numex_module_init()) return fail(error, "cannot create the numex table");
    Build build(get_numex_table());
    for (const Language &language : languages_) {
        if (!build.add(language, error)) {
            numex_module_teardown();
            return false;
        }
    }
    if (!build.finish(error)) {
        numex_module_teardown();
        return false;
    }
    return true;
}

bool TableBuilder::save(const std::string &path, std::string *error) {
    if (!install(error)) return false;
    // The module is torn down whether or not the write worked, so no table stays installed after
    // save.
    bool ok = numex_table_save(const_cast<char *>(path.c_str()));
    numex_module_teardown();
    if (!ok) return fail(error, "cannot write " + path);
    return true;
}

}  // namespace norvane::numex_builder
