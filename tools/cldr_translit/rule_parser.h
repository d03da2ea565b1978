// Parser for the CLDR / ICU transform rule syntax.
//
// Turns the text of one <tRule> into passes of directed rules for one direction.
// Sets are expanded with ICU's UnicodeSet; nothing here knows the table format.
// Not thread-safe per parser object; separate parsers may run in parallel.
#pragma once

#include <unicode/uniset.h>

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace cldr_translit {

enum class Direction { Forward, Backward };

struct PatternElem {
    enum Kind { Char, Set, GroupOpen, GroupClose, AnchorStart, AnchorEnd };
    Kind kind = Char;
    char32_t cp = 0;
    std::shared_ptr<const icu::UnicodeSet> set;  // for Set
    char quant = 0;                                // '?', '*', '+' or 0 (GroupClose: the group's)
};

struct OutputPiece {
    enum Kind { Text, GroupRef };
    Kind kind = Text;
    std::u32string text;
    int group = 0;
};

struct Rule {
    int line = 0;
    std::vector<PatternElem> before, pattern, after;
    std::vector<OutputPiece> replacement;  // output before the cursor
    std::vector<OutputPiece> revisit;      // output after the cursor (rescanned)
    std::string unsupported;               // why the rule cannot be compiled exactly, if it cannot
};

struct Pass {
    enum Kind { Rules, Transform };
    Kind kind = Rules;
    std::vector<Rule> rules;  // Rules
    std::string id;           // Transform: the ICU id as written ("NFD", "Latin-InterIndic", "Null")
    std::shared_ptr<const icu::UnicodeSet> filter;  // Transform: "::[set] Id", the characters it may touch
    int line = 0;
};

struct Diagnostic {
    int line = 0;
    std::string message;
};

struct ParsedTransform {
    std::shared_ptr<const icu::UnicodeSet> filter;  // global filter, NULL when none
    std::vector<Pass> passes;
    std::vector<Diagnostic> diagnostics;  // statements skipped, features approximated
    bool ok = true;                       // false when a statement could not be parsed
};

// Parses rule text; first_line is the file line on which the text starts.
ParsedTransform parse_rules(std::string_view utf8, Direction dir, int first_line = 1);

std::u32string utf8_to_u32(std::string_view s);
std::string u32_to_utf8(std::u32string_view s);
std::string u32_to_utf8(char32_t c);

// Inverse of a transform id for the backward direction ("NFD" -> "NFC", "A-B/V" -> "B-A/V").
std::string inverse_transform_id(const std::string& id);

}  // namespace cldr_translit
