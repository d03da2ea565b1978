// Processing one part of a line: fields of TSV or CSV, or a member of a JSON
// object, while the rest of the line passes through byte for byte.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "lines.hpp"

namespace norvane::cli {

struct field_selection {
    std::vector<size_t> fields; // 1-based, ascending, no repeats
    char delimiter = '\t';
    bool csv = false; // RFC 4180 quoting
};

// Parses "2" or "1,3" into ascending field numbers; false on anything else.
bool parse_field_list(const std::string &text, std::vector<size_t> &fields);

// inner runs over each selected field (unquoted for CSV) and its result
// replaces the field; a line lacking one of them, a malformed CSV record, a
// failure of inner or a TSV result holding the delimiter or a newline leaves
// the whole line unchanged and fails it.
line_fn select_fields(const field_selection &selection, line_fn inner);

// Each line is a JSON object; inner runs over the text of its string member
// named member, and the result replaces that member's value: as a JSON string,
// or as it is when inner writes JSON (json_values). Anything else (not JSON,
// not an object, no such string member) leaves the line unchanged and fails it.
line_fn select_json_member(const std::string &member, bool json_values, line_fn inner);

} // namespace norvane::cli
