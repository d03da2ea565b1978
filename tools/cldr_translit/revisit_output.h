// Rules whose revisit text ICU would match against the rule's own output.
//
// A rule "x → R | V" (and one whose after-context comes back as V) writes R
// and scans V again. ICU's before-contexts at V see R; the engine's stop where
// the revisit text begins, so a rule that only an earlier context rule keeps
// from matching its own revisit fires there again until the revisit budget is
// spent (Latin-ConjoiningJamo's "($latinMedial) → $IEUNG | $1", which ICU's
// "$jamoInitial {a}" takes over once IEUNG is written). Where scanning R again
// copies it unchanged (no key of the pass begins with one of its characters)
// and a before-context of the pass names one of them, R is written through
// the revisit text instead: replacement "", revisit R V.
#pragma once

#include <vector>

#include "compiler.h"

namespace cldr_translit {

// Rewrites the step's rules in place; returns the lines of the rules changed.
std::vector<int> revisit_own_output(CompiledStep& step);

}  // namespace cldr_translit
