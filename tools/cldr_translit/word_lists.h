// Word lists for the table's word-break steps (STEP_WORD_BREAK).
#pragma once

#include <string>

#include "compiler.h"

namespace cldr_translit {

// Reads a word list (one UTF-8 word a line; empty lines are skipped) into a
// transliterator `name` whose one word-break step `step` holds the words as
// keys. False with a message when the file cannot be read or holds a line that
// is not valid UTF-8.
bool word_list_transliterator(const std::string& name, const std::string& step, const std::string& path,
                              CompiledTransliterator& out, std::string& error);

}  // namespace cldr_translit
