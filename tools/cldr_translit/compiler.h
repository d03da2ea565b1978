// Turns parsed CLDR transforms into transliterators made of steps and trie keys.
//
// The output is plain data (keys, replacement texts, group captures); table_writer
// puts it into the transliteration table. Where a rule cannot be expressed exactly,
// a documented approximation is used or the rule is skipped, and a note with file
// and line says so.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "cldr_xml.h"
#include "rule_parser.h"

namespace cldr_translit {

enum class StepKind { RuleSet = 0, Transform = 1, Normalization = 2, WordBreak = 3 };

// Leads a compiled before-context text that begins at the start of the text.
inline constexpr const char* kTextStartMember = "\xEF\xBF\xBF";
// In a compiled before-context text, U+FDD0 + k stands for one character of
// the rule's set k (CompiledRule::char_sets), tested by code point.
inline constexpr char32_t kCharSetMark = 0xFDD0;
inline constexpr size_t kMaxCharSetsPerRule = 32;

using CodePointRanges = std::vector<std::pair<uint32_t, uint32_t>>;

struct CompiledRule {
    // One entry per key: the pattern text and the before-context text (in text order).
    std::vector<std::pair<std::string, std::string>> keys;
    std::string replacement;        // UTF-8, group references as U+001D and the group number
    std::string revisit;            // "" = none
    std::vector<std::string> after;  // after-context of every key: one of these characters; empty = none
    std::vector<std::pair<size_t, size_t>> groups;  // {start, len} in characters
    size_t after_chars = 0;         // characters at the end of each pattern that are after-context
    std::vector<CodePointRanges> char_sets;  // what the before-contexts' set marks stand for
    bool at_text_end = false;       // the after-context ends at the end of the text
    int line = 0;
};

struct CompiledStep {
    StepKind kind = StepKind::RuleSet;
    std::string name;
    std::vector<CompiledRule> rules;
};

struct CompiledTransliterator {
    std::string name;  // lower case
    bool internal = false;
    std::vector<CompiledStep> steps;
    std::vector<std::string> aliases;  // lower case; each becomes a one-step transform
    std::string file;
    int line = 0;  // of the rules
    // Global filter (NULL: none) and the characters the transliterator can meet.
    std::shared_ptr<const icu::UnicodeSet> filter;
    std::shared_ptr<const icu::UnicodeSet> universe;
};

struct Note {
    std::string file;
    int line = 0;
    std::string transliterator;
    std::string message;
};

struct CompileResult {
    std::vector<CompiledTransliterator> transliterators;
    std::vector<Note> notes;
    size_t num_keys = 0;
};

struct CompileOptions {
    size_t max_set_members = 600;      // larger sets are restricted to the reachable characters
    size_t max_keys_per_rule = 5000;        // rules expanding to more keys are narrowed or skipped
    size_t max_keys_per_deletion = 100000;  // the same for a rule deleting runs ("C { X+ → ;")
    // Marks outside a filter kept from the composition after the rules (filter_escape.h).
    bool hide_composition_joiners = false;
    // A rule whose large before-context sets became set elements may list a
    // large key-side set (an insertion's after-context) with its BMP members,
    // up to this many keys.
    size_t max_keys_beside_char_sets = 200000;
    // Transliterators made outside the CLDR files (word lists): "::Id" steps can
    // name them, and they are added to the result.
    std::vector<CompiledTransliterator> builtins;
};

// Name a transform gets in the table: lower-case file stem for the forward
// direction, the backward alias (or the swapped stem) for the backward one.
std::string forward_name(const TransformSource& t);
std::string backward_name(const TransformSource& t);

CompileResult compile_transforms(const std::vector<TransformSource>& sources, const CompileOptions& opts = {});

}  // namespace cldr_translit
