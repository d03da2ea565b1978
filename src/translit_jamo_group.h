// A fast path for the split insertion passes over Hangul jamo (a transliterator
// of rule sets NAME-mark, NAME, NAME-sep1..N, as the compiler writes
// ConjoiningJamo-Latin): text made of well-formed syllables (initial, medial,
// optional final) and spaces is written from each jamo's Latin, with the
// separators before a syllable remembered by the last three characters
// written and the syllable's first two jamo. Every entry is the engine's own
// result for the text that first needed it, so the steps stay the reference;
// a text outside that shape, or a chain of separators the rounds could not
// settle alike everywhere, runs the steps. Switch `jamo_groups` in
// translit_accelerators.h. Internal.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

#include "transliterate.h"
#include "translit_text_buffer.h"

namespace norvane::translit {

// A callable borrowed for one call, without std::function's set-up.
template <typename Signature>
class FunctionRef;
template <typename R, typename... Args>
class FunctionRef<R(Args...)> {
public:
    template <typename F>
    FunctionRef(F &f) : object_(&f), call_([](void *o, Args... a) -> R { return (*static_cast<F *>(o))(a...); }) {}
    R operator()(Args... a) const { return call_(object_, a...); }

private:
    void *object_;
    R (*call_)(void *, Args...);
};

// Runs the transliterator's own steps over a text, without this fast path;
// false when that call fails.
using JamoReference = FunctionRef<bool(const std::string &in, std::string &out)>;
// Whether the marking step leaves text made of the given characters alone.
using JamoMarkCheck = FunctionRef<bool(const std::string &text)>;

struct JamoGroup;

// Whether `trans` has the steps' shape (names and types); cheap, read per call.
bool looks_like_jamo_group(const transliteration_table_t *table, const transliterator_t *trans);

// Made once per table and transliterator by probing the steps; a group whose
// probes do not fit the shape is kept as unusable (every call runs the steps).
JamoGroup *new_jamo_group(const transliterator_t *trans, const JamoReference &reference,
                          const JamoMarkCheck &mark_leaves);
void delete_jamo_group(JamoGroup *g);
const transliterator_t *jamo_group_transliterator(const JamoGroup *g);

// Writes the steps' result for text [0, len) into `out` (NUL-terminated) and
// returns true, or returns false with `out` in any state: then the steps run.
bool run_jamo_group(JamoGroup &g, const char *text, size_t len, TextBuffer &out, const JamoReference &reference);

}  // namespace norvane::translit
