// How the auto step hands a script run to its transliterator (internal).
#ifndef NORVANE_TRANSLITERATE_AUTO_RUNS_HPP
#define NORVANE_TRANSLITERATE_AUTO_RUNS_HPP

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace norvane::detail {

// Bytes of the Common/Inherited code points that begin text.
size_t leading_common_len(std::string_view text);

// Where the Common/Inherited code points that end text begin.
size_t trailing_common_start(std::string_view text);

// The start of the code point that ends text[0, end), with it in cp; end when
// the bytes there are not one well-formed code point.
size_t char_before(std::string_view text, size_t end, int32_t &cp);

// Transliterates run with tr(text, dest) (which appends text's result to dest,
// false on failure) and puts it at the end of out, the way ICU's Any-Latin
// does: the Common characters that end out belong to this run too (they are
// rewritten again with it), and the character before them is seen as
// before-context. run should end with the Common characters that begin the
// next run. False when the transliterator fails.
template <class Run>
    requires std::invocable<Run &, std::string_view, std::string &>
bool transliterate_run_after(Run &&tr, std::string &out, std::string_view run) {
    if (out.empty()) return tr(run, out);
    const size_t shared = trailing_common_start(out);
    int32_t cp = 0;
    const size_t context = char_before(out, shared, cp);
    std::string input = out.substr(context);
    input.append(run);
    std::string r;
    if (!tr(std::string_view(input), r)) return false;
    // The context character is only seen: when the rules rewrote it, run
    // without it instead.
    std::string_view seen(out.data() + context, shared - context);
    if (r.compare(0, seen.size(), seen) != 0) {
        r.clear();
        if (!tr(std::string_view(input).substr(seen.size()), r)) return false;
        out.resize(shared);
        out.append(r);
        return true;
    }
    out.resize(context);
    out.append(r);
    return true;
}

// The same with the transliterator `name` called directly.
bool transliterate_run_after(const std::string &name, std::string &out, std::string_view run);

} // namespace norvane::detail

#endif
