// The command's field, CSV and JSON Lines selection on hostile lines: no
// crash, the identity leaves TSV and JSON lines as they were, and the CSV
// record scan finds the same record ends however the text is cut.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "fields.hpp"
#include "lines.hpp"

using namespace norvane::cli;

namespace {

std::vector<size_t> all_ends(std::string_view text, char delimiter, size_t cut) {
    csv_scanner scan(delimiter);
    std::vector<size_t> ends;
    size_t base = 0;
    for (std::string_view piece : {text.substr(0, cut), text.substr(cut)}) {
        for (size_t at = scan.find_end(piece, 0); at != std::string_view::npos; at = scan.find_end(piece, at + 1))
            ends.push_back(base + at);
        base += piece.size();
    }
    return ends;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 2) return 0;
    const uint8_t mode = data[0], pick = data[1];
    std::string_view line(reinterpret_cast<const char *>(data) + 2, size - 2);
    line_fn identity = [](std::string_view text, std::string &out) -> const char * {
        out.append(text);
        return nullptr;
    };
    line_fn grow = [](std::string_view text, std::string &out) -> const char * {
        out.append(text).append(",\"\n");
        return text.size() % 7 == 3 ? "refused" : nullptr;
    };
    std::string out;
    if (mode % 3 == 2) {
        const std::string member = pick % 2 ? "a" : "";
        out.clear();
        const char *why = select_json_member(member, false, identity)(line, out);
        // Escapes may be written another way; without any, the line is kept.
        if (why == nullptr && line.find('\\') == std::string_view::npos && out != line) std::abort();
        if (why != nullptr && out != line) std::abort();
        out.clear();
        select_json_member(member, pick % 4 < 2, grow)(line, out);
        return 0;
    }
    field_selection sel;
    sel.csv = mode % 3 == 1;
    sel.delimiter = ",\t;|"[(mode / 3) % 4];
    sel.fields = {static_cast<size_t>(pick % 5 + 1)};
    if (pick & 0x80) sel.fields.push_back(sel.fields[0] + 2);
    out.clear();
    const char *why = select_fields(sel, identity)(line, out);
    if (!sel.csv && why == nullptr && line.find('\n') == std::string_view::npos && out != line) std::abort();
    if (why != nullptr && out != line) std::abort();
    out.clear();
    select_fields(sel, grow)(line, out);
    if (all_ends(line, sel.delimiter, pick % (line.size() + 1)) != all_ends(line, sel.delimiter, 0)) std::abort();
    return 0;
}
