// Writes compiled transliterators into transliteration.dat through the module's
// table builder (registry, trie keys, transliteration_table_save).
#pragma once

#include <string>
#include <vector>

#include "compiler.h"

namespace cldr_translit {

struct ScriptLanguage {
    std::string script;  // ISO 15924 code, e.g. "Cyrl"
    std::string language;  // "" for the script's default
    std::string transliterator;
    int line = 0;
};

// Reads "Script<TAB>language<TAB>transliterator" lines; '#' starts a comment, "-" is no language.
bool read_script_languages(const std::string& path, std::vector<ScriptLanguage>& out, std::string& error);

// Saves the table to path; false with a message on failure.
bool write_table(const CompileResult& compiled, const std::vector<ScriptLanguage>& script_languages,
                 const std::string& path, std::vector<Note>& notes, std::string& error);

}  // namespace cldr_translit
