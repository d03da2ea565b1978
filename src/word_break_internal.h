// The word breaker as the engine's word-break steps run it: into the step's
// own buffer, with no result of its own to allocate. Internal to the library.
#pragma once

#include <cstddef>

#include "translit_text_buffer.h"
#include "trie.h"

namespace norvane::translit {

class WordStarts;

enum class WordBreak { kUnchanged, kWritten, kInvalid };

// Breaks text[0, len) (read up to its first NUL) as transliteration_word_break
// does. kWritten: `out` holds the broken text, NUL-terminated; kUnchanged: the
// text is valid and gets no space (`out` is left as it was); kInvalid: invalid
// UTF-8 (logged). Throws std::bad_alloc when out of memory. `starts`, when
// not nullptr, are the kept walks of this word list (word_break_starts.h).
WordBreak word_break_into(trie_t *trie, trie_prefix_result_t words, const char *text, size_t len,
                          TextBuffer &out, WordStarts *starts = nullptr);

}  // namespace norvane::translit
