// Rule outputs written composed where the canonical composition right after
// their rule set would compose them.
//
// The Arabic-script rules write a dot or line below as a combining mark after
// the letter (s + U+0323) for the NFC step after them to join (ṣ). Writing the
// composed form in the first place leaves the text the same up to canonical
// equivalence, and NFC gives the same result for canonically equivalent texts,
// so the transliterator's output does not change; its NFC step then finds
// nothing left to compose. Safe because the engine matches a rule's
// before-context against the pass's input, never its output: only the
// revisit text is read again, and that is left as it is. Text pieces between
// group references are composed each on its own (the whole stays equivalent).
#pragma once

#include "compiler.h"

namespace cldr_translit {

// For every rule set directly followed by an NFC step in its transliterator.
// Returns the number of outputs rewritten.
size_t compose_outputs_before_nfc(CompileResult& res);

}  // namespace cldr_translit
