/*
 * Loads a plain word file and wraps it as one internal transliterator with a single word-break
 * step. Lines are validated as they are read and collected in a local step, which is moved into
 * out at the very end, so a failed call leaves out as it was.
 */
#include "word_lists.h"

#include <unicode/utf8.h>

#include <fstream>

namespace cldr_translit {

namespace {

// U8_NEXT advances i past one sequence and sets c negative when it is ill-formed, so one
// comparison with zero covers both bad bytes and NUL.
bool valid_utf8(const std::string& s) {
    int32_t i = 0;
    const auto n = static_cast<int32_t>(s.size());
    while (i < n) {
        UChar32 c;
        U8_NEXT(s.data(), i, n, c);
        if (c <= 0) return false;  // also refuses NUL, which would end the key
    }
    return true;
}

}  // namespace

bool word_list_transliterator(const std::string& name, const std::string& step, const std::string& path,
                              CompiledTransliterator& out, std::string& error) {
    std::ifstream in(path);
    if (!in) {
        error = "cannot open word list " + path;
        return false;
    }
    CompiledStep words;
    words.kind = StepKind::WordBreak;
    words.name = step;
    std::string line;
    int n = 0;
    while (std::getline(in, line)) {
        ++n;
        // The carriage return goes before the empty test, so a blank line in a CRLF file is
        // skipped instead of becoming a word.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) continue;
        if (!valid_utf8(line)) {
            error = path + ":" + std::to_string(n) + ": not a valid UTF-8 word";
            return false;
        }
        CompiledRule r;
        // The second half of the key is the before-context; left empty, the word matches without
        // any context.
        r.keys.emplace_back(line, std::string());
        r.line = n;
        words.rules.push_back(std::move(r));
    }
    if (words.rules.empty()) {
        error = path + ": no words";
        return false;
    }
    out = CompiledTransliterator();
    out.name = name;
    out.internal = true;
    out.file = path;
    out.steps.push_back(std::move(words));
    return true;
}

}  // namespace cldr_translit
