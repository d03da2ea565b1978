/*
 * The step's keys are scanned twice over: once to gather the characters that begin keys and those
 * in before-contexts, then to move a rule's replacement to the front of its revisit text when none
 * of its characters begins a key and at least one occurs in a context.
 */
#include "revisit_output.h"

#include <set>
#include <string>

#include "rule_parser.h"

namespace cldr_translit {

namespace {

constexpr char kGroupReference = '\x1D';

}  // namespace

std::vector<int> revisit_own_output(CompiledStep& step) {
    std::set<char32_t> key_starts, context_chars;
    for (const CompiledRule& r : step.rules)
        for (const auto& [pattern, before] : r.keys) {
            std::u32string p = utf8_to_u32(pattern);
            if (!p.empty()) key_starts.insert(p[0]);
            for (char32_t c : utf8_to_u32(before)) context_chars.insert(c);
        }
    std::vector<int> changed;
    if (context_chars.empty()) return changed;
    for (CompiledRule& r : step.rules) {
        // With a group reference the written characters depend on the match, so they cannot be
        // tested here.
        if (r.revisit.empty() || r.replacement.empty() ||
            r.replacement.find(kGroupReference) != std::string::npos)
            continue;
        std::u32string written = utf8_to_u32(r.replacement);
        bool copied = true, seen = false;
        for (char32_t c : written) {
            copied = copied && !key_starts.count(c);
            seen = seen || context_chars.count(c);
        }
        if (!copied || !seen) continue;
        // The join must come before the clear, or the replacement would be lost.
        r.revisit = r.replacement + r.revisit;
        r.replacement.clear();
        changed.push_back(r.line);
    }
    return changed;
}

}  // namespace cldr_translit
