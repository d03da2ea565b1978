// The before- and after-context walks of a rule: the text around a matched
// pattern walked backwards and forwards through the context keys.
#include "translit_context.h"

#include <utf8proc.h>

#include "translit_accelerators.h"
#include "translit_start_tables.h"

namespace norvane::translit {

// Decides whether the text around a matched pattern satisfies a rule's context keys.
// context_match_walks steps from the pattern's place in the trie into the before-context, lets
// pre_context read backwards from phrase_start to the floor, then lets post_context read forwards
// from the pattern's end, starting in the trie where the backward walk stopped. Both walks return
// at the first complete key and share one scheme: prev_state is the place the next character is
// tried from, repeat_state_end the place behind a repeated element. next_set_element finds the
// character set in a key that holds a code point.
transliteration_state_t non_match() { return default_state(); }

// Tries the sets that may follow p in ascending number and takes the first that holds cp; a later
// set holding it too is not looked at. A set's number is spelled as two bytes of six bits each,
// both with 0x80 set, so set 130 is 0x82 0x82 (2 * 64 + 2).
char_set_result_t next_set_element(trie_t *trie, trie_prefix_result_t p, int32_t cp) {
    const char_set_result_t none = {kNowhere, NO_CHAR_RESULT};
    const CharSetList *sets = char_sets_for(trie);
    if (sets == nullptr) return none;
    trie_prefix_result_t s = step_byte(trie, p, KEY_CHAR_SET);
    if (!found(s)) return none;
    for (unsigned hi = 0; hi < 64; hi++) {
        const char h = static_cast<char>(0x80 | hi);
        trie_prefix_result_t ph = step(trie, s, &h, 1);
        if (!found(ph)) continue;
        for (unsigned lo = 0; lo < 64; lo++) {
            const char l = static_cast<char>(0x80 | lo);
            trie_prefix_result_t pl = step(trie, ph, &l, 1);
            if (!found(pl) || !char_set_holds(*sets, hi << 6 | lo, cp)) continue;
            // With a repeat mark behind the number, the place returned is the one behind the mark.
            trie_prefix_result_t q = step_byte(trie, pl, KEY_REPEAT_MARK);
            return found(q) ? char_set_result_t{q, CHAR_SET_REPEAT} : char_set_result_t{pl, CLOSED_CHAR_SET};
        }
    }
    return none;
}

// A context is read nearest character first. Take a key of a repeated set holding a, then x,
// before a pattern at offset 3 of "xaab": idx goes 3, 2, 1 over the two a's; x fails the set, so
// it is read again from behind the repeat mark and completes the key. When nothing completes, the
// returned place is where the caller looks for an after-context.
transliteration_state_t pre_context(trie_t *trie, const char *str, size_t floor,
                                    transliteration_state_t original_state) {
    ssize_t idx = original_state.phrase_start;
    transliteration_state_t state = original_state;
    transliteration_state_t prev_state = original_state;
    transliteration_state_t repeat_state_end = original_state;
    transliteration_state_t match_state = default_state();
    bool in_repeat = false;
    char *text = const_cast<char *>(str);

    while (idx > static_cast<ssize_t>(floor)) {
        int32_t ch = 0;
        // A well-formed character decodes inline, as the reversed walk would find it.
        const auto *bytes = reinterpret_cast<const unsigned char *>(str);
        // Steps back over at most three continuation bytes; the length check below then requires
        // that the character decoded from there ends exactly at idx.
        ssize_t p = idx - 1;
        while (p > 0 && idx - p < 4 && (bytes[p] & 0xC0) == 0x80) p--;
        ssize_t len = idx - p;
        if (utf8_well_formed(bytes, static_cast<size_t>(p), static_cast<size_t>(idx), ch) != static_cast<size_t>(len)) {
            len = utf8proc_iterate_reversed(reinterpret_cast<const uint8_t *>(str), idx, &ch);
        }
        if (len <= 0) break;
        // An invalid code point is stepped over without touching the state, so it neither breaks
        // nor satisfies a context.
        if (!utf8proc_codepoint_valid(ch)) {
            idx -= len;
            continue;
        }
        state = transition(trie, text, static_cast<size_t>(idx - len), static_cast<size_t>(len), prev_state, true);
        record_match(trie, state, match_state);
        if (match_state.state == TRANS_STATE_MATCH) return match_state;

        // Nothing follows for this character. What was matched before it may still lead to an
        // after-context, so a partial match is returned in preference to the failed state.
        if (state.state == TRANS_STATE_BEGIN && !in_repeat) {
            return prev_state.state == TRANS_STATE_PARTIAL_MATCH ? prev_state : state;
        }
        if (state.repeat) {
            in_repeat = true;
            // One occurrence is enough, so the place behind the repeat is tested for a complete
            // key at once. prev_state stays in front of the element, which lets the next character
            // be tried as another occurrence.
            repeat_state_end = repeat_end_state(trie, state);
            record_match(trie, repeat_state_end, match_state);
            if (match_state.state == TRANS_STATE_MATCH) return match_state;
            state.advance_state = false;
        } else if (in_repeat) {
            // The repeated element is over: the same character continues the key
            // after its repeat mark.
            prev_state = repeat_state_end;
            // idx has not moved; clearing the flag keeps the second reading of this character from
            // coming back to this branch.
            in_repeat = false;
            continue;
        } else if (state.empty_transition) {
            // The key moved over an empty element, which uses up no text: the same character is
            // tried at the next place.
            state.advance_index = false;
        }
        if (state.advance_index) idx -= len;
        if (state.advance_state) prev_state = state;
    }
    // The walk reached the start of the text (not merely a revisit's floor): a
    // context that accepts the text's edge goes on there.
    if (idx == 0 && floor == 0) {
        // A walk that ends inside a repeat has that element satisfied, so the edge is looked for
        // behind the repeat.
        transliteration_state_t at = in_repeat ? repeat_state_end : prev_state;
        trie_prefix_result_t edge = step_structure(trie, at.result, KEY_TEXT_START);
        if (found(edge)) {
            at.result = edge;
            at.state = TRANS_STATE_PARTIAL_MATCH;
            record_match(trie, at, match_state);
            if (match_state.state == TRANS_STATE_MATCH) return match_state;
            return at;
        }
    }
    return in_repeat ? repeat_state_end : state;
}

namespace {

// The after-context goes on with the text's edge from `at`.
transliteration_state_t text_end_match(trie_t *trie, transliteration_state_t at) {
    // Unlike the text's start in pre_context, the edge must complete a key here; a partial match
    // counts as none.
    trie_prefix_result_t edge = step_structure(trie, at.result, KEY_TEXT_END);
    if (!found(edge)) return non_match();
    at.result = edge;
    at.state = TRANS_STATE_PARTIAL_MATCH;
    transliteration_state_t match_state = default_state();
    record_match(trie, at, match_state);
    return match_state.state == TRANS_STATE_MATCH ? match_state : non_match();
}

}  // namespace

transliteration_state_t post_context(trie_t *trie, const char *str, size_t text_len,
                                     transliteration_state_t original_state) {
    size_t index = state_end(original_state);
    // Also keeps the unsigned text_len - index below from wrapping when the pattern's end lies
    // past the text.
    if (index >= text_len) return text_end_match(trie, original_state);
    size_t idx = 0;
    transliteration_state_t state = original_state;
    transliteration_state_t prev_state = original_state;
    transliteration_state_t repeat_state_end = original_state;
    transliteration_state_t match_state = default_state();
    bool in_repeat = false;
    char *text = const_cast<char *>(str);

    while (idx < text_len - index) {
        int32_t ch = 0;
        ssize_t len = static_cast<ssize_t>(
            utf8_well_formed(reinterpret_cast<const unsigned char *>(str), index + idx, text_len, ch));
        if (len == 0) {
            len = utf8proc_iterate(reinterpret_cast<const uint8_t *>(str) + index + idx,
                                   static_cast<ssize_t>(text_len - index - idx), &ch);
        }
        // A NUL or undecodable bytes stop the walk short of text_len, so the edge test after the
        // loop does not apply to them.
        if (len <= 0 || ch == 0) break;
        if (!utf8proc_codepoint_valid(ch)) {
            idx += static_cast<size_t>(len);
            continue;
        }
        state = transition(trie, text, index + idx, static_cast<size_t>(len), prev_state, true);
        record_match(trie, state, match_state);
        if (match_state.state == TRANS_STATE_MATCH) return match_state;

        // Leaving a repeat is not a failure: the character is tried once more from behind the
        // mark. Outside a repeat, a character with no transition ends the attempt, without the
        // partial result pre_context would give.
        if (state.state == TRANS_STATE_BEGIN || (in_repeat && !state.repeat)) {
            if (!in_repeat) return non_match();
            prev_state = repeat_state_end;
            in_repeat = false;
            continue;
        }
        if (state.repeat) {
            in_repeat = true;
            repeat_state_end = repeat_end_state(trie, state);
            record_match(trie, repeat_state_end, match_state);
            if (match_state.state == TRANS_STATE_MATCH) return match_state;
            state.advance_state = false;
        } else if (state.empty_transition) {
            state.advance_index = false;
        }
        if (state.advance_index) idx += static_cast<size_t>(len);
        if (state.advance_state) prev_state = state;
    }
    // The walk reached the end of the text: a context that accepts the text's
    // edge ends there; any other was not complete.
    if (index + idx == text_len) {
        transliteration_state_t edge = text_end_match(trie, in_repeat ? repeat_state_end : prev_state);
        if (edge.state == TRANS_STATE_MATCH) return edge;
    }
    return non_match();
}

trie_prefix_result_t context_match_walks(trie_t *trie, const char *str, size_t floor, size_t text_len,
                                         transliteration_state_t original_state) {
    trie_prefix_result_t after_from = original_state.result;
    // phrase_start is signed and is tested before the cast, since a negative value would become a
    // huge offset.
    if (start_tables_on() && original_state.phrase_start >= 0 &&
        contexts_fail_at_once(trie, str, floor, text_len, original_state.result,
                              static_cast<size_t>(original_state.phrase_start), state_end(original_state),
                              original_state.in_set)) {
        return kNowhere;
    }
    trie_prefix_result_t b = step_structure(trie, original_state.result, KEY_BEFORE_CONTEXT);
    if (found(b)) {
        transliteration_state_t s0 = original_state;
        s0.result = b;
        transliteration_state_t s = pre_context(trie, str, floor, s0);
        // A rule with only a before-context is complete here and wins before an after-context is
        // looked at.
        if (s.state == TRANS_STATE_MATCH) return s.result;
        after_from = s.result;
    }
    // The first pass continues from where the before-context stopped, the second from the pattern
    // itself. When no before-context was entered the two places are the same, and the loop ends
    // after one pass.
    for (int attempt = 0; attempt < 2; attempt++) {
        trie_prefix_result_t a = step_structure(trie, after_from, KEY_AFTER_CONTEXT);
        if (found(a)) {
            transliteration_state_t s0 = original_state;
            s0.result = a;
            transliteration_state_t s = post_context(trie, str, text_len, s0);
            if (s.state == TRANS_STATE_MATCH) return s.result;
        }
        // A rule with only an after-context may sit beside one with a before-context.
        if (after_from.node_id == original_state.result.node_id &&
            after_from.tail_pos == original_state.result.tail_pos) {
            break;
        }
        after_from = original_state.result;
    }
    return kNowhere;
}

}  // namespace norvane::translit
