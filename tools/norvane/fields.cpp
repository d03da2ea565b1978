/*
 * Wraps a line function so that it sees just the chosen fields of a delimited record, or one
 * string member of a JSON object, while the rest of the line is copied byte for byte. A line
 * function appends to out and returns null on success or a reason on failure; on failure the
 * wrappers drop their partial output and append the original line. parse_field_list supplies the
 * sorted, duplicate-free numbers that run_fields relies on. Work buffers are thread_local, kept
 * from line to line.
 */
#include "fields.hpp"

#include <algorithm>
#include <utility>

#include <simdjson.h>

#include "text_format.hpp"

namespace norvane::cli {

// Field numbers count from 1 and end up sorted without duplicates: "3,1,3" gives {1, 3}. A zero, a
// number above 100000 or an unreadable item refuses the list, and fields may then hold the items
// before it.
bool parse_field_list(const std::string &text, std::vector<size_t> &fields) {
    fields.clear();
    size_t pos = 0;
    // The test is <= so that the empty item after a trailing comma is still examined: for "1," pos
    // reaches 2, the text's size, and n stays 0 and is refused.
    while (pos <= text.size()) {
        size_t comma = text.find(',', pos);
        if (comma == std::string::npos) comma = text.size();
        size_t n = 0;
        if (!parse_int(std::string_view(text).substr(pos, comma - pos), n) || n == 0 || n > 100000) return false;
        fields.push_back(n);
        pos = comma + 1;
    }
    std::sort(fields.begin(), fields.end());
    fields.erase(std::unique(fields.begin(), fields.end()), fields.end());
    return !fields.empty();
}

namespace {

struct span {
    size_t begin, end; // the field's bytes in the record, quotes included
    bool quoted;
};

// RFC 4180 fields of one record; false when a quoted field is not closed or
// has text after its closing quote. A quote inside an unquoted field is text.
bool split_csv(std::string_view rec, char delimiter, std::vector<span> &out) {
    out.clear();
    size_t i = 0;
    for (;;) {
        // For a,"b,c" the spans are {0, 1} and {2, 7}: the comma at 4 is inside quotes and does
        // not split.
        if (i < rec.size() && rec[i] == '"') {
            size_t j = i + 1;
            for (;;) {
                size_t q = rec.find('"', j);
                if (q == std::string_view::npos) return false;
                // Two quotes in a row are an escaped quote, so the search goes on after the pair;
                // a lone one closes the field.
                if (q + 1 < rec.size() && rec[q + 1] == '"') {
                    j = q + 2;
                    continue;
                }
                j = q + 1;
                break;
            }
            if (j < rec.size() && rec[j] != delimiter) return false;
            out.push_back({i, j, true});
            i = j;
        } else {
            size_t d = rec.find(delimiter, i);
            if (d == std::string_view::npos) d = rec.size();
            out.push_back({i, d, false});
            i = d;
        }
        // The check follows the push, so an empty record still counts as one empty field.
        if (i >= rec.size()) return true;
        i++; // the delimiter; a record ending in one has an empty last field
    }
}

// Needs a span that split_csv marked as quoted: it begins and ends with a quote, and the quotes
// between come in pairs, which is why skipping one after each is right. The raw text "a""b"
// becomes a"b.
void unquote(std::string_view raw, std::string &value) {
    value.clear();
    raw = raw.substr(1, raw.size() - 2);
    for (size_t i = 0; i < raw.size(); i++) {
        value.push_back(raw[i]);
        if (raw[i] == '"') i++; // the second of a doubled quote
    }
}

// A field that was quoted stays quoted, even if its new value no longer needs it. An unquoted one
// gains quotes when the value holds the delimiter, a quote or a line break, any of which would
// change how the record splits.
void append_csv_field(std::string &out, std::string_view value, bool quote, char delimiter) {
    quote = quote || value.find_first_of(std::string{delimiter, '"', '\r', '\n'}) != std::string_view::npos;
    if (!quote) {
        out.append(value);
        return;
    }
    out.push_back('"');
    for (char c : value) {
        if (c == '"') out.push_back('"');
        out.push_back(c);
    }
    out.push_back('"');
}

const char *kMissingField = "a selected field is missing";

// Splits the line into spans, then rebuilds it in order, passing the selected ones through inner.
// sel.fields must be sorted, free of duplicates and not empty.
const char *run_fields(const field_selection &sel, const line_fn &inner, std::string_view line,
                       std::string &out) {
    thread_local std::vector<span> spans;
    thread_local std::string value, result;
    if (sel.csv) {
        if (!split_csv(line, sel.delimiter, spans)) {
            out.append(line);
            return "malformed CSV quoting";
        }
    } else {
        spans.clear();
        size_t i = 0;
        for (;;) {
            size_t d = line.find(sel.delimiter, i);
            if (d == std::string_view::npos) d = line.size();
            spans.push_back({i, d, false});
            if (d >= line.size()) break;
            i = d + 1;
        }
    }
    // The list is sorted, so its last entry is the largest and one comparison covers the whole
    // selection before anything is written.
    if (sel.fields.back() > spans.size()) {
        out.append(line);
        return kMissingField;
    }
    const size_t start = out.size();
    size_t next = 0; // index into sel.fields
    for (size_t k = 0; k < spans.size(); k++) {
        const span &sp = spans[k];
        std::string_view raw = line.substr(sp.begin, sp.end - sp.begin);
        if (k > 0) out.push_back(sel.delimiter);
        // k counts from 0 and the field numbers from 1. With fields {1, 3}, k = 0 matches and
        // moves next to 1, k = 1 is copied as it stands, and k = 2 matches the 3.
        if (next >= sel.fields.size() || sel.fields[next] != k + 1) {
            out.append(raw);
            continue;
        }
        next++;
        std::string_view field = raw;
        if (sp.quoted) {
            unquote(raw, value);
            field = value;
        }
        result.clear();
        const char *why = inner(field, result);
        // Plain delimited text has no quoting, so a delimiter in the result would shift the later
        // fields and a newline would split the record. CSV output quotes such values instead.
        if (why == nullptr && !sel.csv &&
            result.find_first_of(std::string{sel.delimiter, '\n'}) != std::string::npos)
            why = "the result holds the delimiter or a newline";
        // out may already hold earlier fields of this record, so it is cut back to start before
        // the original line goes in. Text from earlier lines stays.
        if (why != nullptr) {
            out.resize(start);
            out.append(line);
            return why;
        }
        if (sel.csv)
            append_csv_field(out, result, sp.quoted, sel.delimiter);
        else
            out.append(result);
    }
    return nullptr;
}

// ---- JSON ----

size_t skip_ws(std::string_view s, size_t i) {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\r' || s[i] == '\n')) i++;
    return i;
}

// The end of the string starting at i (just past its closing quote). The
// text is known to be valid JSON.
size_t string_end(std::string_view s, size_t i) {
    for (i++; i < s.size(); i++) {
        if (s[i] == '\\')
            i++;
        else if (s[i] == '"')
            return i + 1;
    }
    return s.size();
}

// Expects i on the first character of a value. One depth counter serves both bracket kinds because
// the parser has already checked that they pair up, and strings are jumped over so that a bracket
// inside one is not counted. Numbers, true, false and null run to a comma, a closing bracket or
// whitespace.
size_t value_end(std::string_view s, size_t i) {
    if (s[i] == '"') return string_end(s, i);
    if (s[i] == '{' || s[i] == '[') {
        int depth = 0;
        while (i < s.size()) {
            char c = s[i];
            if (c == '"') {
                i = string_end(s, i);
                continue;
            }
            if (c == '{' || c == '[') depth++;
            if (c == '}' || c == ']') {
                if (--depth == 0) return i + 1;
            }
            i++;
        }
        return s.size();
    }
    while (i < s.size() && s[i] != ',' && s[i] != '}' && s[i] != ']' && s[i] != ' ' && s[i] != '\t' &&
           s[i] != '\r' && s[i] != '\n')
        i++;
    return i;
}

const char *run_member(const std::string &member, bool json_values, const line_fn &inner, std::string_view line,
                       std::string &out) {
    // The library checks the whole line and unescapes keys and strings; the
    // scan beside it finds where each member's value is in the line.
    thread_local simdjson::dom::parser parser;
    simdjson::dom::object object;
    // Appends the original line, so a caller that has already written part of the result must cut
    // out back to start first.
    auto fail = [&](const char *why) {
        out.append(line);
        return why;
    };
    // The parser reads a little past the end: the line goes into a padded
    // buffer kept from line to line, so no line costs an allocation.
    thread_local std::string padded;
    if (padded.size() < line.size() + simdjson::SIMDJSON_PADDING) padded.resize(line.size() + simdjson::SIMDJSON_PADDING);
    std::copy(line.begin(), line.end(), padded.begin());
    simdjson::dom::element doc;
    // The false tells simdjson not to copy the input for padding, which holds because padded has
    // SIMDJSON_PADDING bytes beyond the line.
    if (parser.parse(padded.data(), line.size(), false).get(doc) != simdjson::SUCCESS) return fail("not valid JSON");
    if (doc.get_object().get(object) != simdjson::SUCCESS) return fail("not a JSON object");
    thread_local std::string result;
    const size_t start = out.size();
    size_t copied = 0; // line bytes already in out
    bool found = false;
    // Steps over the opening brace to the first key's quote. For an empty object i has no meaning,
    // but the loop below does not run.
    size_t i = skip_ws(line, skip_ws(line, 0) + 1);
    // The parser yields members in document order, and i moves through the text in step with it,
    // standing on the opening quote of the current key at the top of each round. Any change to the
    // skipping must keep the two together, or values would be cut at the wrong place.
    for (auto field : object) {
        size_t key_end = string_end(line, i);
        i = skip_ws(line, skip_ws(line, key_end) + 1); // past the colon
        size_t end = value_end(line, i);
        // The key is compared after unescaping, so an escaped spelling also matches. The loop does
        // not stop at a match, so a repeated key has each of its values rewritten.
        if (field.key == member) {
            std::string_view text;
            if (field.value.get_string().get(text) != simdjson::SUCCESS) {
                out.resize(start);
                return fail("the member is not a string");
            }
            result.clear();
            if (const char *why = inner(text, result)) {
                out.resize(start);
                return fail(why);
            }
            // Copies the untouched text up to the value. In {"a":"x","b":1} with member a, the
            // value spans 5 to 8: bytes 0 to 5 are copied, the result follows, and copied becomes
            // 8 so that the tail starts at the comma.
            out.append(line.substr(copied, i - copied));
            // With json_values the result goes in verbatim, so inner must produce complete JSON
            // text for the line to stay valid.
            if (json_values)
                out.append(result);
            else
                append_json_string(out, result);
            copied = end;
            found = true;
        }
        i = skip_ws(line, end);
        if (i < line.size() && line[i] == ',') i = skip_ws(line, i + 1);
    }
    out.append(line.substr(copied));
    if (!found) {
        out.resize(start);
        return fail("no such member");
    }
    return nullptr;
}

} // namespace

// The returned function owns its copy of the selection and inner, so it may outlive the arguments
// given here.
line_fn select_fields(const field_selection &selection, line_fn inner) {
    return [selection, inner = std::move(inner)](std::string_view line, std::string &out) {
        return run_fields(selection, inner, line, out);
    };
}

line_fn select_json_member(const std::string &member, bool json_values, line_fn inner) {
    return [member, json_values, inner = std::move(inner)](std::string_view line, std::string &out) {
        return run_member(member, json_values, inner, line, out);
    };
}

} // namespace norvane::cli
