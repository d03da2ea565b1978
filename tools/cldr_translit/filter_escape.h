// Global filters over transform and normalisation steps.
//
// A global filter selects the input characters once: only runs of characters inside
// it go through the steps. The table runs every step over the whole text, so a
// transliterator whose steps could change characters outside its filter gets a
// first step that hides each such character behind private-use code points (planes
// 15 and 16, which no rule and no normalisation touches) and a last step that brings
// them back.
#pragma once

#include "compiler.h"

namespace cldr_translit {

// A protected character c is written as an escape code point, then c + kProtectBase; an
// input escape as the escape, then kProtectSelf. Each protected set has its own escape,
// counting down from kProtectEscape (kProtectSets of them); stand-ins stay below kProtectSelf.
constexpr char32_t kProtectBase = 0xF0000;
constexpr char32_t kProtectLimit = 0x1FF00;  // characters from here up cannot be protected
constexpr char32_t kProtectSelf = kProtectBase + kProtectLimit;
constexpr char32_t kProtectEscape = 0x10FFFD;
constexpr size_t kProtectSets = kProtectEscape - kProtectSelf;

// Adds the protecting and restoring steps to every transliterator that needs them (a
// global filter together with a transform step or a compatibility normalisation), lets
// the contexts of its rules and of copies of the transforms it runs see the hidden
// characters as they are, and notes what it did. With hide_composition_joiners, a
// transliterator whose only steps are canonical normalisation around its rules also
// hides, in two passes of its own, the characters outside the filter that the
// composition after the rules would join to their output (ICU composes each run on its
// own: Ме́та keeps e + U+0301). Off in the shipped table: even idle, the two passes
// cost cyrillic-latin a fifth more instructions (the idle check reads the whole
// text), for output that only differs in its normalisation form.
void protect_filter_runs(CompileResult& res, bool hide_composition_joiners = false);

}  // namespace cldr_translit
