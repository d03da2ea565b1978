// The context walks of the rule-set scan. Internal.
#pragma once

#include <cstddef>

#include "translit_keys.h"

namespace norvane::translit {

transliteration_state_t non_match();
// Walks back no further than `floor` (the start of a rescanned revisit text).
transliteration_state_t pre_context(trie_t *trie, const char *str, size_t floor,
                                    transliteration_state_t original_state);
transliteration_state_t post_context(trie_t *trie, const char *str, size_t text_len,
                                     transliteration_state_t original_state);

// The walks of context_match_len once a context key is known to go on.
trie_prefix_result_t context_match_walks(trie_t *trie, const char *str, size_t floor, size_t text_len,
                                         transliteration_state_t original_state);

// Where the context rule that matches around the attempt ending at
// original_state ends in the trie, or nowhere.
inline trie_prefix_result_t context_match_len(trie_t *trie, const char *str, size_t floor, size_t text_len,
                                              transliteration_state_t original_state) {
    trie_prefix_result_t at = original_state.result;
    // Most attempts end where no context key goes on: two probes settle that.
    if (!found(step_byte(trie, at, KEY_BEFORE_CONTEXT)) && !found(step_byte(trie, at, KEY_AFTER_CONTEXT)) &&
        !found(skip_empty_element(trie, at))) {
        return kNowhere;
    }
    return context_match_walks(trie, str, floor, text_len, original_state);
}

}  // namespace norvane::translit
