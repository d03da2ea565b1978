/*
 * Edits the compiled rules in place: a replacement is cut at its group references, the pieces
 * between them are normalized one by one, and the result is stored only if it differs. When ICU
 * fails, the text stays as it was and is not counted.
 */
#include "composed_output.h"

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

namespace cldr_translit {

namespace {

// NFC of UTF-8 text; the text itself when ICU cannot say.
std::string nfc(const icu::Normalizer2& n, const std::string& text) {
    UErrorCode st = U_ZERO_ERROR;
    const icu::UnicodeString u = icu::UnicodeString::fromUTF8(text);
    if (n.isNormalized(u, st) || U_FAILURE(st)) return text;
    st = U_ZERO_ERROR;
    const icu::UnicodeString c = n.normalize(u, st);
    if (U_FAILURE(st)) return text;
    std::string out;
    c.toUTF8String(out);
    return out;
}

// The replacement with each text piece composed; group references
// (U+001D and the group's number) stay where they are.
std::string composed(const icu::Normalizer2& n, const std::string& replacement) {
    std::string out;
    size_t i = 0;
    while (i < replacement.size()) {
        // "s" U+0323 U+001D "1" U+0323 gives "ṣ", then the reference, then a lone U+0323: a mark
        // after a reference has no base here, so it waits for the NFC step.
        size_t ref = replacement.find('\x1D', i);
        if (ref == std::string::npos) ref = replacement.size();
        out += nfc(n, replacement.substr(i, ref - i));
        if (ref == replacement.size()) break;
        size_t end = ref + 1;
        while (end < replacement.size() && replacement[end] >= '0' && replacement[end] <= '9') end++;
        out.append(replacement, ref, end - ref);
        i = end;
    }
    return out;
}

}  // namespace

size_t compose_outputs_before_nfc(CompileResult& res) {
    UErrorCode st = U_ZERO_ERROR;
    const icu::Normalizer2* n = icu::Normalizer2::getNFCInstance(st);
    if (n == nullptr || U_FAILURE(st)) return 0;
    size_t rewritten = 0;
    for (CompiledTransliterator& t : res.transliterators) {
        // Written as i + 1 < size() because size() - 1 would wrap around for a transliterator
        // without steps.
        for (size_t i = 0; i + 1 < t.steps.size(); ++i) {
            CompiledStep& s = t.steps[i];
            const CompiledStep& next = t.steps[i + 1];
            // The NFC step must come directly next; a step in between would read the composed
            // characters and could match differently.
            if (s.kind != StepKind::RuleSet || next.kind != StepKind::Normalization || next.name != "NFC") continue;
            for (CompiledRule& r : s.rules) {
                std::string c = composed(*n, r.replacement);
                if (c == r.replacement) continue;
                r.replacement = std::move(c);
                rewritten++;
            }
        }
    }
    return rewritten;
}

}  // namespace cldr_translit
