// Transforms left out after a step that read its whole text and found it
// well-formed, free of NUL and inside the BMP. A rule set whose keys all begin
// with a four-byte character (a filter's restore step, which looks only for
// its escapes) copies such a text unchanged, so its call and its check of the
// text can go: the composition before it has just read every byte. Switched
// by bmp_text_verdicts (translit_accelerators.h); the differential tests run
// it against the copy maps' check and the general scan. Internal to the
// library.
#pragma once

#include "translit_accelerators.h"
#include "transliterate.h"

namespace norvane::translit {

// Whether no key from `start` can begin with a character below U+10000 (nor
// with a set, an empty element or a context marker): every byte from 0x01 to
// 0xEF has no transition there.
bool keys_begin_beyond_bmp(trie_t *trie, trie_prefix_result_t start);

}  // namespace norvane::translit
