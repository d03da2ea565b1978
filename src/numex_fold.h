// Case folding for number words: the text a phrase is matched against and the
// phrase keys the table stores are both folded the same way, so one key serves
// every casing. Internal to the library and its table builder.
#ifndef NORVANE_NUMEX_FOLD_H
#define NORVANE_NUMEX_FOLD_H

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace norvane::numex_fold {

// Where a language folds differently from Unicode's default folding.
enum class Rules {
    Default,
    Turkic,  // I -> dotless i, dotted I -> i (tr, az)
    Greek,   // accents dropped too: upper-case Greek is written without them
};

Rules rules_for(std::string_view lang);

// Unicode full case folding (ß -> ss, final sigma -> sigma) with the
// language's rules; default-ignorable characters (soft hyphen, zero-width
// space and joiners, word joiner, BOM) are left out. From the first byte that
// is not UTF-8 on, the bytes are copied as they are.
// `origin` gets, for every byte of `out`, the offset in `text` of the
// character it came from.
void fold(std::string_view text, Rules rules, std::string *out, std::vector<size_t> *origin);

// True when the text is made of default-ignorable characters only, which
// folding leaves out (empty text too). Allocates nothing.
bool only_ignorable(std::string_view text);

// The folded form of a phrase key.
std::string fold_key(std::string_view text, Rules rules);

// True when folding would give back `text` unchanged, so it can be matched
// as it stands. May say false for text that would fold to itself.
bool folds_to_itself(std::string_view text, Rules rules);

// The check above is a lookup-table shortcut; switched off, every text is
// folded. For tests and measurements; not to be switched while numbers are
// being recognised.
void set_fast_path(bool enabled);
bool fast_path_enabled();

}  // namespace norvane::numex_fold

#endif
