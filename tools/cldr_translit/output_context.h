// Insertion rules whose before-context is the pass's own output.
//
// ICU matches a before-context against the text already rewritten; the engine
// matches it against the pass's input. "$sep ← a {} [$E]" (Latin before, jamo
// after) therefore never fires when compiled as one pass. When the rest of the pass
// is a per-character mapping, the pass is split so that the context becomes the
// input of a later pass:
//   NAME-mark   before each position where an insertion's after-context matches,
//               a class character (which insertions may fire there) and the marker;
//   NAME        the mapping rules; class characters and markers pass through;
//   NAME-sepN   each class/marker pair becomes the text of the first of its
//               insertions whose before-context matches the text before it, or
//               nothing; a pair whose context reaches back over another unresolved
//               pair waits for the next round (the last round no longer waits).
// The split uses the private-use characters U+F000-U+F7FF: CLDR names none of them
// (InterIndic uses U+E000-U+E0FF), and planes 15 and 16 carry the stand-ins of the
// global-filter protection, which a transliterator writing them could not have.
// Nothing here is thread-safe; the compiler calls it once per pass.
#pragma once

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "compiler.h"
#include "rule_parser.h"

namespace cldr_translit {

// Class characters count up from U+F000; the marker is U+F7FF.
constexpr char32_t kSplitFirstClass = 0xF000;
constexpr char32_t kSplitMarker = 0xF7FF;

enum class SplitRole { Pattern, BeforeContext, AfterContext };

struct SplitEnv {
    // Members of a set as the compiler lists them in that role.
    std::function<std::vector<std::string>(const icu::UnicodeSet&, SplitRole, int line)> members;
    std::function<void(int line, const std::string&)> note;
    // Every character the compiler lists for a large set (what the transliterator can meet).
    std::function<std::vector<std::string>()> universe;
    // The ordinary compile of one rule into a step (keys shared through the set).
    std::function<void(const Rule&, std::set<std::string>&, CompiledStep&)> compile_rule;
    int rounds = 3;
    size_t max_keys = 100000;
};

// Appends the steps of the split pass and returns true, or returns false (adding
// nothing to `steps`) when the pass has no such insertions or cannot be split;
// the reason is noted at the insertions' lines.
bool split_output_insertions(const Pass& pass, const std::string& step_name, SplitEnv& env,
                             std::vector<CompiledStep>& steps);

}  // namespace cldr_translit
