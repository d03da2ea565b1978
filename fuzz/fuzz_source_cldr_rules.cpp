// The CLDR transform rule parser of the transliteration data compiler over
// arbitrary rule text, in both directions: it must parse or report, never
// crash, hang or throw; parsed rules must refer only to groups they have.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "rule_parser.h"

namespace {

void check_pieces(const std::vector<cldr_translit::OutputPiece> &pieces) {
    for (const auto &piece : pieces) {
        if (piece.kind == cldr_translit::OutputPiece::GroupRef && piece.group < 0) abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1 || size > 8192) return 0;
    auto dir = (data[0] & 1) ? cldr_translit::Direction::Backward : cldr_translit::Direction::Forward;
    std::string_view text(reinterpret_cast<const char *>(data + 1), size - 1);
    cldr_translit::ParsedTransform parsed = cldr_translit::parse_rules(text, dir, 1 + (data[0] >> 1));
    for (const auto &pass : parsed.passes) {
        for (const auto &rule : pass.rules) {
            check_pieces(rule.replacement);
            check_pieces(rule.revisit);
        }
        if (pass.kind == cldr_translit::Pass::Transform) cldr_translit::inverse_transform_id(pass.id);
    }
    cldr_translit::inverse_transform_id(std::string(text.substr(0, 64)));
    std::u32string wide = cldr_translit::utf8_to_u32(text);
    cldr_translit::u32_to_utf8(wide);
    return 0;
}
