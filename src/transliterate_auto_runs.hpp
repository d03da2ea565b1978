// How the auto step hands a script run to its transliterator (internal).
#ifndef NORVANE_TRANSLITERATE_AUTO_RUNS_HPP
#define NORVANE_TRANSLITERATE_AUTO_RUNS_HPP

#include <cstddef>
#include <string>
#include <string_view>

namespace norvane::detail {

// Bytes of the Common/Inherited code points that begin text.
size_t leading_common_len(std::string_view text);

// Where the Common/Inherited code points that end text begin.
size_t trailing_common_start(std::string_view text);

// Transliterates run with name and puts it at the end of out, the way ICU's
// Any-Latin does: the Common characters that end out belong to this run too
// (they are rewritten again with it), and the character before them is seen
// as before-context. run should end with the Common characters that begin
// the next run. False when the transliterator fails.
bool transliterate_run_after(const std::string &name, std::string &out, std::string_view run);

} // namespace norvane::detail

#endif
