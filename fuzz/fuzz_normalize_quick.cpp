// The normalisation steps' quick check over arbitrary bytes, in every form it
// serves: the same result as the normalisation tables alone, and for text
// without NUL bytes (where utf8proc stops) as utf8proc itself.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "translit_normalize.h"
#include "translit_normalize_quick.h"
#include "translit_normalize_table.h"

namespace {

using norvane::translit::NormalizationQuickCheck;
using norvane::translit::TextBuffer;

// Turns the three outcomes of the check into one string that can be compared. An unchanged result
// stands for the input itself, so out is read only after a mapped result. A failure becomes the
// same marker the other two helpers use, so two sides that both fail count as equal.
std::string via_quick(const NormalizationQuickCheck &q, const std::string &text) {
    std::vector<utf8proc_int32_t> work;
    TextBuffer out;
    switch (q.map(text.data(), text.size(), work, out)) {
        case NormalizationQuickCheck::Result::unchanged:
            return text;
        case NormalizationQuickCheck::Result::mapped:
            return std::string(out.a, out.n);
        case NormalizationQuickCheck::Result::failed:
            break;
    }
    return "\x01<failed>";
}

std::string via_table(const norvane::translit::NormalizationTable &t, const std::string &text) {
    std::vector<utf8proc_int32_t> work;
    TextBuffer out;
    // The table's own test comes first, so map runs only on text that the table does not report as
    // unchanged.
    if (t.leaves_unchanged(text.data(), text.size())) return text;
    if (!t.map(text.data(), text.size(), work, out)) return "\x01<failed>";
    return std::string(out.a, out.n);
}

std::string via_utf8proc(const std::string &text, utf8proc_option_t options) {
    std::vector<utf8proc_int32_t> work;
    TextBuffer out;
    // The text goes in as a C string, so anything after a NUL byte is lost here, while the other
    // two helpers pass an explicit size.
    if (!norvane::translit::normalize_into(text.c_str(), options, work, out)) return "\x01<failed>";
    return std::string(out.a, out.n);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > 4096) return 0;
    const std::string text(reinterpret_cast<const char *>(data), size);
    const bool has_nul = memchr(data, 0, size) != nullptr;
    for (const char *form : {"NFC", "NFD", "NFKC", "NFKD"}) {
        const utf8proc_option_t options = norvane::translit::normalization_options(form);
        const NormalizationQuickCheck *q = norvane::translit::normalization_quick_check(options);
        const norvane::translit::NormalizationTable *t = norvane::translit::normalization_table(options);
        if (q == nullptr || t == nullptr) abort();
        const std::string quick = via_quick(*q, text);
        const std::string table = via_table(*t, text);
        // The quick check and the table must agree on every input, NUL bytes included. The
        // utf8proc comparison is skipped for text with a NUL: of the three bytes a, NUL, b it
        // would see only the a.
        if (quick != table || (!has_nul && quick != via_utf8proc(text, options))) {
            fprintf(stderr, "%s differs on %zu bytes\n", form, size);
            abort();
        }
    }
    return 0;
}
