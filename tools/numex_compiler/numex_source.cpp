/*
 * Turns the YAML text of one language into a Language record, or into an error message that names
 * a line. The text is first loaded into a libyaml node tree, then a reader walks that tree and
 * appends records to the output. A problem at any depth is thrown as a Failure, which the public
 * entry point catches and formats, so the helpers carry no error codes. Phrases from stopwords,
 * null phrases and words are gathered in one list and stored last, so a repeat is found across all
 * three. The nodes belong to the document, which must therefore outlive the reader.
 */
#include "numex_source.h"

#include <utf8proc.h>
#include <yaml.h>

#include <algorithm>
#include <charconv>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <tuple>

namespace norvane::numex_source {
namespace {

// Thrown by value to leave the reader from any depth. Lines count from 1; 0 stands for a failure
// before any text was looked at.
struct Failure {
    int line;
    std::string what;
};

// Owns one libyaml document. Copying is disabled because two owners would free the same node tree
// twice.
class Doc {
  public:
    Doc() = default;
    Doc(const Doc &) = delete;
    Doc &operator=(const Doc &) = delete;
    ~Doc() {
        // loaded_ is set only by a successful load, so a Doc that was never filled or failed to
        // load frees nothing here.
        if (loaded_) yaml_document_delete(&doc_);
    }
    // Parses the text; on a syntax error fills *fail.
    bool load(std::string_view text, Failure *fail) {
        // Errors are returned through *fail instead of thrown, so that the parser is always
        // deleted before control leaves this method.
        yaml_parser_t parser;
        if (!yaml_parser_initialize(&parser)) {
            *fail = {0, "cannot initialise the YAML parser"};
            return false;
        }
        yaml_parser_set_input_string(&parser, reinterpret_cast<const unsigned char *>(text.data()),
                                     text.size());
        // Empty text also loads successfully. It yields a document without a root node, which
        // Reader::read reports.
        bool ok = yaml_parser_load(&parser, &doc_) != 0;
        if (!ok) {
            // libyaml counts lines from 0, messages count from 1.
            int line = static_cast<int>(parser.problem_mark.line) + 1;
            if (parser.error == YAML_READER_ERROR) {
                // Encoding errors carry a byte offset, not a position.
                size_t end = std::min(static_cast<size_t>(parser.problem_offset), text.size());
                line = 1 + static_cast<int>(std::count(text.begin(), text.begin() + end, '\n'));
            }
            // libyaml may leave either message part null. Both are copied into a string while the
            // parser still exists.
            std::string what = parser.problem ? parser.problem : "YAML syntax error";
            if (parser.context) what = std::string(parser.context) + ": " + what;
            *fail = {line, what};
        }
        yaml_parser_delete(&parser);
        loaded_ = ok;
        return ok;
    }
    // Null when the document has no content.
    yaml_node_t *root() { return yaml_document_get_root_node(&doc_); }
    // Mappings and sequences refer to their children by integer id, not by pointer, so each child
    // has to be looked up here.
    yaml_node_t *node(int id) { return yaml_document_get_node(&doc_, id); }

  private:
    yaml_document_t doc_{};
    bool loaded_ = false;
};

int line_of(const yaml_node_t *n) { return static_cast<int>(n->start_mark.line) + 1; }

// Uses the stored length, so a NUL inside the value does not cut it short. The node must already
// be known to be a scalar, because data is a union: pairs() checks this for keys and text() for
// values.
std::string scalar(const yaml_node_t *n) {
    return std::string(reinterpret_cast<const char *>(n->data.scalar.value), n->data.scalar.length);
}

// Decodes one code point at a time until no bytes are left. An embedded NUL is refused although it
// is legal UTF-8. The empty string passes, so callers that need content test for that themselves.
bool valid_utf8(const std::string &s) {
    const auto *p = reinterpret_cast<const utf8proc_uint8_t *>(s.data());
    utf8proc_ssize_t left = static_cast<utf8proc_ssize_t>(s.size());
    while (left > 0) {
        utf8proc_int32_t cp;
        utf8proc_ssize_t n = utf8proc_iterate(p, left, &cp);
        // n is the number of bytes consumed, or negative for a malformed sequence. Stopping on
        // zero as well guarantees that the loop makes progress.
        if (n <= 0 || cp == 0) return false;
        p += n;
        left -= n;
    }
    return true;
}

// Walks the node tree and appends to a Language. The two key sets below live as long as the
// Reader, which is how repeats are found between separate blocks; a second file needs a new
// Reader.
class Reader {
  public:
    explicit Reader(Doc &doc) : doc_(doc) {}

    // Fills *out as it goes, so it is partly filled when a Failure is thrown and the caller has to
    // discard it. Top-level keys may come in any order.
    void read(Language *out) {
        yaml_node_t *root = doc_.root();
        if (root == nullptr) throw Failure{1, "the file is empty"};
        expect(root, YAML_MAPPING_NODE, "the file must be a mapping of settings");
        bool have_code = false;
        std::vector<Phrase> phrases;
        for (auto [key, val] : pairs(root)) {
            std::string k = scalar(key);
            if (k == "language") {
                out->code = text(val, "language");
                if (out->code.empty() || out->code.find('|') != std::string::npos)
                    throw Failure{line_of(val), "a language code must be non-empty and without '|'"};
                have_code = true;
            } else if (k == "whole_tokens_only") {
                out->whole_tokens_only = boolean(val);
            } else if (k == "stopwords" || k == "null_phrases") {
                // Only the type differs from the default rule. push() relies on that to recognise
                // a plain stopword.
                Rule r;
                r.type = k == "stopwords" ? kStopword : kNull;
                for (yaml_node_t *w : items(val)) phrases.push_back({phrase_text(w), r, line_of(w)});
            } else if (k == "words") {
                for (yaml_node_t *w : items(val)) read_word(w, &phrases);
            } else if (k == "ordinal_suffixes") {
                for (yaml_node_t *b : items(val)) read_suffix_block(b, out);
            } else if (k == "ordinal_endings") {
                for (yaml_node_t *b : items(val)) read_ending_block(b, out);
            } else if (k == "ordinal_suffixes_by_word_ending") {
                read_word_endings(val, out);
            } else {
                // Unknown keys are errors, so a misspelt setting cannot be silently ignored.
                throw Failure{line_of(key), "unknown key '" + k + "'"};
            }
        }
        // Can only be decided after the loop, since 'language' need not come first.
        if (!have_code) throw Failure{line_of(root), "missing 'language'"};
        add_phrases(phrases, out);
    }

  private:
    using Pair = std::pair<yaml_node_t *, yaml_node_t *>;

    // Has to run before the matching member of the node's data union is read.
    void expect(const yaml_node_t *n, yaml_node_type_t t, const std::string &what) {
        if (n->type != t) throw Failure{line_of(n), what};
    }
    // Returns the entries in file order. The caller must have checked that the node is a mapping.
    // Keys are compared as text, so 1 and "1" count as the same key.
    std::vector<Pair> pairs(yaml_node_t *map) {
        std::vector<Pair> out;
        std::set<std::string> seen;
        // top is one past the last used entry.
        for (yaml_node_pair_t *p = map->data.mapping.pairs.start; p < map->data.mapping.pairs.top; p++) {
            yaml_node_t *k = doc_.node(p->key);
            yaml_node_t *v = doc_.node(p->value);
            expect(k, YAML_SCALAR_NODE, "a key must be plain text");
            if (!seen.insert(scalar(k)).second)
                throw Failure{line_of(k), "key '" + scalar(k) + "' given twice"};
            out.emplace_back(k, v);
        }
        return out;
    }
    // An empty list is accepted and gives no items. A key with nothing after it is an empty
    // scalar, not a list, and is refused.
    std::vector<yaml_node_t *> items(yaml_node_t *seq) {
        expect(seq, YAML_SEQUENCE_NODE, "expected a list");
        std::vector<yaml_node_t *> out;
        for (yaml_node_item_t *i = seq->data.sequence.items.start; i < seq->data.sequence.items.top; i++)
            out.push_back(doc_.node(*i));
        return out;
    }
    std::string text(yaml_node_t *n, const std::string &what) {
        expect(n, YAML_SCALAR_NODE, what + " must be a single value");
        return scalar(n);
    }
    std::string phrase_text(yaml_node_t *n) {
        std::string s = text(n, "a phrase");
        if (s.empty()) throw Failure{line_of(n), "empty phrase"};
        if (!valid_utf8(s)) throw Failure{line_of(n), "phrase is not valid UTF-8"};
        return s;
    }
    // Compares the text as written, so a quoted 'true' is accepted and True is not.
    bool boolean(yaml_node_t *n) {
        std::string s = text(n, "a flag");
        if (s == "true" || s == "yes") return true;
        if (s == "false" || s == "no") return false;
        throw Failure{line_of(n), "expected true or false, got '" + s + "'"};
    }
    // Underscores are dropped as digit separators, so 1_000_000_000 reads as 1000000000. A leading
    // minus sign is accepted, a plus sign is not.
    int64_t integer(yaml_node_t *n, const std::string &what) {
        std::string s = text(n, what);
        std::string digits;
        for (char c : s)
            if (c != '_') digits.push_back(c);
        int64_t v = 0;
        auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
        // ec catches text with no leading number and values beyond 64 bits. The end check catches
        // trailing characters: for 1x, parsing stops at x with a valid 1, which must not be taken
        // as the value.
        if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size())
            throw Failure{line_of(n), what + " must be a 64-bit integer, got '" + s + "'"};
        return v;
    }
    // Maps a name to its enumeration value. The error lists the accepted names in alphabetical
    // order, the order of the map: "unknown category 'dual' (default, plural)".
    int choice(yaml_node_t *n, const std::string &what, const std::map<std::string, int> &names) {
        std::string s = text(n, what);
        auto it = names.find(s);
        if (it == names.end()) {
            std::string all;
            for (auto &[name, _] : names) all += (all.empty() ? "" : ", ") + name;
            throw Failure{line_of(n), "unknown " + what + " '" + s + "' (" + all + ")"};
        }
        return it->second;
    }
    // "none" and "default" give the same value, so two blocks that use one each are treated as the
    // same gender when repeats are checked.
    int gender(yaml_node_t *n) {
        return choice(n, "gender", {{"masculine", kMasculine}, {"feminine", kFeminine},
                                    {"neuter", kNeuter}, {"none", kGenderNone}, {"default", kGenderNone}});
    }
    int category(yaml_node_t *n) {
        return choice(n, "category", {{"plural", kPlural}, {"default", kCategoryDefault}});
    }

    // One mapping can define several phrases that share a rule. Conditions that involve more than
    // one key are tested after the loop, because the keys may come in any order.
    void read_word(yaml_node_t *w, std::vector<Phrase> *phrases) {
        expect(w, YAML_MAPPING_NODE, "a word must be a mapping such as {phrase: one, value: 1}");
        Rule r;
        std::vector<std::pair<std::string, int>> texts;
        bool have_value = false, have_radix = false;
        int line = line_of(w);
        for (auto [key, val] : pairs(w)) {
            std::string k = scalar(key);
            if (k == "phrase") {
                if (val->type == YAML_SEQUENCE_NODE) {
                    // Each phrase keeps its own line, so a later message about a repeat points at
                    // the phrase and not at the start of the word.
                    for (yaml_node_t *p : items(val)) texts.emplace_back(phrase_text(p), line_of(p));
                } else {
                    texts.emplace_back(phrase_text(val), line_of(val));
                }
            } else if (k == "value") {
                r.value = integer(val, "value");
                have_value = true;
            } else if (k == "radix") {
                int64_t v = integer(val, "radix");
                // Checked before the cast, which would otherwise wrap: 4294967296 would turn into
                // 0.
                if (v < 0 || v > UINT32_MAX) throw Failure{line_of(val), "radix out of range"};
                r.radix = static_cast<uint32_t>(v);
                have_radix = true;
            } else if (k == "type") {
                r.type = choice(val, "type", {{"cardinal", kCardinal}, {"ordinal", kOrdinal},
                                              {"ordinal_indicator", kOrdinalIndicator},
                                              {"decimal", kDecimal}, {"negation", kNegation},
                                              {"stopword", kStopword}, {"null", kNull}});
            } else if (k == "left") {
                r.left = choice(val, "left context", {{"none", kLeftNone}, {"add", kLeftAdd},
                                                      {"multiply", kLeftMultiply},
                                                      {"concat_if_number", kLeftConcatIfNumber}});
            } else if (k == "right") {
                r.right = choice(val, "right context", {{"none", kRightNone}, {"add", kRightAdd}});
            } else if (k == "gender") {
                r.gender = gender(val);
            } else if (k == "category") {
                r.category = category(val);
            } else {
                throw Failure{line_of(key), "unknown key '" + k + "' in a word"};
            }
        }
        if (texts.empty()) throw Failure{line, "a word needs a 'phrase'"};
        // Stopwords and null phrases may leave the value out; it then stays 0.
        if (!have_value && r.type != kStopword && r.type != kNull)
            throw Failure{line, "a word needs a 'value'"};
        // An adding word without a radix gets base 10: {phrase: twenty, value: 20, right: add}
        // ends up with radix 10. have_radix keeps an explicit radix, even 0, from being replaced.
        if (!have_radix && (r.right == kRightAdd || r.left == kLeftAdd)) r.radix = 10;
        // A multiplying stopword or null phrase without a value also ends here, since its value is
        // still 0.
        if (r.left == kLeftMultiply && r.value == 0)
            throw Failure{line, "a multiplying word cannot have the value 0"};
        for (auto &[t, l] : texts) phrases->push_back({t, r, l});
    }

    // Handles the two keys that suffix blocks and ending blocks share. When *known comes back
    // false, *g and *c are unchanged and the caller has to deal with the key.
    void read_block_head(const std::string &k, yaml_node_t *val, int *g, int *c, bool *known) {
        *known = true;
        if (k == "gender")
            *g = gender(val);
        else if (k == "category")
            *c = category(val);
        else
            *known = false;
    }

    // Gender and category apply to the whole block but may be written after 'suffixes'. The table
    // is therefore only remembered in the first loop and read once both are final.
    void read_suffix_block(yaml_node_t *b, Language *out) {
        expect(b, YAML_MAPPING_NODE, "an ordinal suffix block must be a mapping");
        int g = kGenderNone, c = kCategoryDefault;
        yaml_node_t *table = nullptr;
        for (auto [key, val] : pairs(b)) {
            std::string k = scalar(key);
            bool known;
            read_block_head(k, val, &g, &c, &known);
            if (known) continue;
            if (k != "suffixes") throw Failure{line_of(key), "unknown key '" + k + "' in ordinal_suffixes"};
            expect(val, YAML_MAPPING_NODE, "'suffixes' maps digit endings to suffixes");
            table = val;
        }
        if (table == nullptr) throw Failure{line_of(b), "an ordinal suffix block needs 'suffixes'"};
        for (auto [key, val] : pairs(table)) {
            std::string digits = scalar(key);
            // Digit endings stay text, so leading zeros count: "01" and "1" are different endings.
            if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos)
                throw Failure{line_of(key), "'" + digits + "' is not a digit ending"};
            std::string suffix = text(val, "a suffix");
            if (suffix.empty() || !valid_utf8(suffix))
                throw Failure{line_of(val), "a suffix must be non-empty UTF-8"};
            // pairs() already refuses a repeat within one table; this finds repeats between
            // blocks. A block without a gender and one with "gender: default" both use
            // kGenderNone, so giving "1" in each is an error that names the first line.
            auto [it, fresh] = indicator_lines_.emplace(std::tuple{g, c, digits}, line_of(key));
            if (!fresh)
                throw Failure{line_of(key), "digit ending '" + digits +
                                                "' for this gender and category already given on line " +
                                                std::to_string(it->second)};
            out->ordinal_indicators.push_back({digits, g, c, suffix, line_of(key)});
        }
    }

    // No key set is needed here, because pairs() refuses a repeated ending within the single
    // mapping. Records keep file order.
    void read_word_endings(yaml_node_t *map, Language *out) {
        expect(map, YAML_MAPPING_NODE, "'ordinal_suffixes_by_word_ending' maps word endings to suffixes");
        for (auto [key, val] : pairs(map)) {
            std::string ending = phrase_text(key);
            std::string suffix = text(val, "a suffix");
            if (suffix.empty() || !valid_utf8(suffix))
                throw Failure{line_of(val), "a suffix must be non-empty UTF-8"};
            out->word_ending_suffixes.push_back({ending, suffix, line_of(key)});
        }
    }

    // As with suffix blocks, the list is read only after all keys, so that each ending gets the
    // block's final gender and category.
    void read_ending_block(yaml_node_t *b, Language *out) {
        expect(b, YAML_MAPPING_NODE, "an ordinal ending block must be a mapping");
        int g = kGenderNone, c = kCategoryDefault;
        yaml_node_t *list = nullptr;
        for (auto [key, val] : pairs(b)) {
            std::string k = scalar(key);
            bool known;
            read_block_head(k, val, &g, &c, &known);
            if (known) continue;
            if (k != "endings") throw Failure{line_of(key), "unknown key '" + k + "' in ordinal_endings"};
            list = val;
        }
        if (list == nullptr) throw Failure{line_of(b), "an ordinal ending block needs 'endings'"};
        for (yaml_node_t *e : items(list)) {
            std::string s = phrase_text(e);
            // Catches a repeat inside one list, as in [st, st], as well as one between two blocks
            // of the same gender and category.
            if (!ending_keys_.emplace(g, c, s).second)
                throw Failure{line_of(e), "ending '" + s + "' given twice for this gender and category"};
            out->ordinal_endings.push_back({s, g, c, line_of(e)});
        }
    }

    // Matching ignores case (the table stores folded keys), so each phrase is
    // listed in one casing only.
    void add_phrases(const std::vector<Phrase> &phrases, Language *out) {
        std::map<std::string, int> lines;
        for (const Phrase &p : phrases) {
            auto [it, fresh] = lines.emplace(p.text, p.line);
            if (!fresh)
                throw Failure{p.line, "phrase '" + p.text + "' already given on line " +
                                          std::to_string(it->second)};
            push(p, out);
        }
    }
    void push(const Phrase &p, Language *out) {
        // Only a rule equal to the default in everything but its type goes to the plain stopword
        // list, which keeps the text alone. A stopword with, say, a gender or a value stays among
        // the phrases so that its rule is not lost.
        if (p.rule == Rule{.type = kStopword})
            out->stopwords.push_back(p.text);
        else
            out->phrases.push_back(p);
    }

    Doc &doc_;
    // Keyed by gender, category and digits; the value is the line of the first use, for the error
    // message.
    std::map<std::tuple<int, int, std::string>, int> indicator_lines_;
    std::set<std::tuple<int, int, std::string>> ending_keys_;
};

}  // namespace

// Clears *out before reading, so records from an earlier call cannot mix in, and again after a
// failure, so no partial result is left. error may be null, out may not. On success *error is not
// touched.
bool parse_language(std::string_view yaml, const std::string &name, Language *out, std::string *error) {
    *out = Language{};
    Doc doc;
    Failure fail{0, {}};
    try {
        if (!doc.load(yaml, &fail)) throw fail;
        Reader(doc).read(out);
        return true;
    } catch (const Failure &f) {
        // Gives messages of the form "en.yaml:12: unknown key 'valu'".
        if (error) *error = name + ":" + std::to_string(f.line) + ": " + f.what;
    } catch (const std::bad_alloc &) {
        // Has no line, since running out of memory is not tied to a place in the text.
        if (error) *error = name + ": out of memory";
    }
    *out = Language{};
    return false;
}

bool parse_language_file(const std::string &path, Language *out, std::string *error) {
    // Binary mode keeps the bytes as they are on disk. If the file cannot be opened, *out is left
    // as it was.
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        if (error) *error = path + ": cannot open the file";
        return false;
    }
    std::ostringstream text;
    // For an empty file this inserts nothing and text stays empty, so the parser reports the file
    // as empty.
    text << in.rdbuf();
    return parse_language(text.str(), path, out, error);
}

}  // namespace norvane::numex_source
