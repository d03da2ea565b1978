// The rule-set scan: the general engine that runs one rule-set step over a
// text, character by character, through the matching primitives. Internal.
#pragma once

#include <cstddef>
#include <string>

#include "translit_keys.h"
#include "translit_text_buffer.h"

namespace norvane::translit {

struct StartTable;

struct Scan {
    trie_t *trie;
    transliteration_table_t *table;
    transliteration_state_t start_state;
    char *text;        // the working text; owned by the caller, rewritten in place by revisits
    size_t len;
    size_t floor = 0;  // start of the current revisit text: before-contexts stop there
    size_t idx = 0;
    TextBuffer *out;
    std::string buffer;  // holds the text once a revisit did not fit in place
    size_t revisits = 0;
    size_t revisit_limit;
    std::string scratch;
    std::string scratch_revisit;
    // States of the current attempt at which a context key goes on, latest last;
    // their contexts are checked only when the attempt ends.
    static constexpr size_t kContextStates = 16;
    transliteration_state_t context_states[kContextStates];
    size_t num_context_states = 0;
};

// Room kept in front of a copied text so that later revisits fit in place.
constexpr size_t kRevisitHeadroom = 1024;

// Ends the attempt whose last consumed state is `candidate`; `base` is the state
// from which the candidate's last character was matched (used to retry it as a
// set member), or nullptr when that character came through a repeat or an empty
// element.
void end_attempt(Scan &scan, transliteration_state_t candidate, const transliteration_state_t *base,
                 transliteration_state_t &match_state);

// Runs one rule-set step into `out` (emptied first); false on invalid UTF-8.
// With `starts` the start tables take every stretch they can settle alone. The
// first `plain` bytes are known to begin no key (translit_copy_map.h): copied.
bool scan_ruleset(transliteration_table_t *table, trie_prefix_result_t start, char *input, size_t input_len,
                  StartTable *starts, TextBuffer &out, size_t plain = 0);

}  // namespace norvane::translit
