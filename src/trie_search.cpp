// Phrase search in text and token streams, and prefix / suffix search in words.
#include "trie_search.h"

#include <cstring>

namespace {

// Finds the keys of a double-array trie inside running text, inside a token list, and at the start
// or end of a single word. All searches step from cell to cell with child_of, and once they reach
// a cell with a negative base they compare the rest of the key with a string in the tail store.
// They remember the last complete key while trying for a longer one and fall back to it when the
// walk fails. Text and token searches append through emit to an array created on the first hit,
// while word searches return one phrase_t. The trie is only read, and the state of a search lives
// in its local variables.
inline size_t num_cells(const trie_t *self) { return self->nodes->n; }

// An id past the cell array yields null_node, so callers can test base and check without a range
// check of their own.
inline trie_node_t cell(const trie_t *self, uint32_t id) {
    return id < num_cells(self) ? self->nodes->a[id] : self->null_node;
}

// Child id of node_id on c when that transition exists, else 0.
inline uint32_t child_of(const trie_t *self, uint32_t node_id, unsigned char c) {
    // A child sits at base + alpha_map[c] + 1 and belongs to node_id only if its check names that
    // node: with base 10 and a mapped value of 4, cell 15 must have check == node_id. A base of
    // zero or less has no children, so every walk ends at a data node. Since base is at least 1
    // here, cell 0 is never a child and 0 can mean "none".
    if (node_id >= num_cells(self)) return 0;
    int32_t base = self->nodes->a[node_id].base;
    if (base <= 0) return 0;
    uint32_t t = static_cast<uint32_t>(base) + self->alpha_map[c] + 1;
    if (t >= num_cells(self)) return 0;
    return self->nodes->a[t].check == static_cast<int32_t>(node_id) ? t : 0;
}

// A negative base is the negated index of a data entry: base -7 means entry 7. The negation is
// done in 64 bits because the smallest int32_t has no positive counterpart in 32 bits.
inline const trie_data_node_t *data_entry(const trie_t *self, trie_node_t node) {
    if (node.base >= 0) return nullptr;
    uint64_t idx = static_cast<uint64_t>(-static_cast<int64_t>(node.base));
    return idx < self->data->n ? &self->data->a[idx] : nullptr;
}

// The tail string of a data node (NUL-terminated inside the store), or NULL.
inline const char *node_tail(const trie_t *self, trie_node_t node) {
    // A tail offset of 0 means no tail, and an offset outside the store is treated the same way.
    // Callers take NULL as a failed comparison, not as an empty tail.
    const trie_data_node_t *entry = data_entry(self, node);
    if (entry == nullptr || entry->tail == 0 || entry->tail >= self->tail->n) return nullptr;
    return reinterpret_cast<const char *>(self->tail->a + entry->tail);
}

// A missing entry also gives 0, so a stored value of 0 cannot be told from no entry by the result
// alone.
inline uint32_t node_value(const trie_t *self, trie_node_t node) {
    const trie_data_node_t *entry = data_entry(self, node);
    return entry != nullptr ? entry->data : 0;
}

// The value of the key ending at node_id (its child on byte 0), if there is one.
inline bool key_ends_at(const trie_t *self, uint32_t node_id, uint32_t *value) {
    uint32_t t = child_of(self, node_id, 0);
    if (t == 0) return false;
    *value = node_value(self, cell(self, t));
    return true;
}

// The array is created only when there is something to put in it, so a search without hits leaves
// a null *phrases null. An array passed in by the caller is appended to.
bool emit(phrase_array **phrases, uint32_t start, uint32_t len, uint32_t data) {
    if (*phrases == nullptr) {
        *phrases = phrase_array_new_size(1);
        if (*phrases == nullptr) return false;
    }
    phrase_array_push(*phrases, phrase_t{start, len, data});
    return true;
}

// set is needed because a key at offset 0 with value 0 is a legitimate match. The offsets are
// bytes, counted from the start of the text or word.
struct Match {
    bool set = false;
    uint32_t start = 0;
    uint32_t len = 0;
    uint32_t data = 0;
};

// Reads one code point of text (NUL-terminated, no length limit).
inline utf8proc_ssize_t next_codepoint(const uint8_t *p, int32_t *c) {
    // ASCII skips the decoder. The terminating NUL also takes this branch, with c = 0 and length
    // 1, and that is how the text search sees its end.
    if (*p < 0x80) {
        *c = *p;
        return 1;
    }
    return utf8proc_iterate(p, -1, c);
}

// True when a phrase may begin at the code point at idx: it is not a letter,
// or the code point before it is not one.
inline bool starts_word(const uint8_t *s, size_t idx, bool letter) {
    // Only a letter needs a look backwards: in "xab" the b at offset 2 follows a letter and starts
    // no word. If the bytes before idx cannot be decoded, the position counts as a word start.
    if (!letter || idx == 0) return true;
    int32_t prev = -1;
    if (utf8proc_iterate_reversed(s, static_cast<ssize_t>(idx), &prev) <= 0 || prev < 0) return true;
    return !utf8_is_letter(utf8proc_category(prev));
}

}  // namespace

/* ---- Text search -------------------------------------------------------- */

bool trie_search_from_index(trie_t *self, const char *text, uint32_t start_node_id, phrase_array **phrases) {
    // The result tells whether the search ran through, not whether it found anything. Phrases
    // emitted before a failure stay in *phrases.
    if (self == nullptr || text == nullptr || phrases == nullptr) return false;
    const auto *s = reinterpret_cast<const uint8_t *>(text);
    uint32_t node_id = start_node_id;
    trie_search_state_t state = SEARCH_STATE_BEGIN;
    uint32_t candidate = 0;
    // `pending` is a key just recognised whose end is not yet known to be a
    // word boundary; `confirmed` is the longest one known to end at one. A
    // longer key that then turns out to end inside a word falls back to it.
    Match pending, confirmed;
    size_t idx = 0;
    for (;;) {
        int32_t c = 0;
        utf8proc_ssize_t n = next_codepoint(s + idx, &c);
        if (n <= 0 || (c >= 0x80 && !utf8proc_codepoint_valid(c))) return false;
        if (c == 0) {
            // The end of the text is a word boundary, so a key that has just been recognised wins
            // over the shorter confirmed one.
            if (pending.set) confirmed = pending;
            if (confirmed.set) return emit(phrases, confirmed.start, confirmed.len, confirmed.data);
            return true;
        }
        // For ASCII, setting bit 0x20 folds upper case to lower, and the unsigned subtraction
        // turns both ends of the range into one comparison: 'K' becomes 'k' and gives 10, while
        // '5' wraps to a huge number and is no letter.
        bool letter = c < 0x80 ? ((static_cast<uint32_t>(c) | 0x20) - 'a' < 26) : utf8_is_letter(utf8proc_category(c));
        // The character after a key decides its fate. With keys "new" and "new york" and the text
        // "new yorkers", the space confirms "new" (0, 3); "new york" then becomes pending, but the
        // letter e discards it, and the failing walk below emits "new" and resumes at offset 3.
        if (pending.set) {
            if (!(state == SEARCH_STATE_MATCH && letter)) confirmed = pending;
            pending.set = false;
        }
        // After a failure inside a word the remaining letters are skipped, since a phrase may not
        // begin in the middle of a word. The first character that is not a letter is tried from
        // the start node again.
        if (state == SEARCH_STATE_NO_MATCH && letter) {
            idx += static_cast<size_t>(n);
            continue;
        }
        bool resumed = false;
        for (utf8proc_ssize_t b = 0; b < n; b++) {
            size_t pos = idx + static_cast<size_t>(b);
            uint32_t t = child_of(self, node_id, s[pos]);
            if (t == 0) {
                // This is also true when only the first bytes of the current character matched.
                // The test candidate < idx below excludes that case, because such an attempt began
                // at idx itself and repeating it would never advance.
                bool walked = node_id != start_node_id;
                state = letter ? SEARCH_STATE_NO_MATCH : SEARCH_STATE_BEGIN;
                node_id = start_node_id;
                Match m = pending.set ? pending : confirmed;
                pending.set = confirmed.set = false;
                if (m.set) {
                    if (!emit(phrases, m.start, m.len, m.data)) return false;
                    // Reading resumes right after the emitted phrase, even if the walk had gone
                    // further, so phrases come out in text order and do not overlap.
                    idx = static_cast<size_t>(m.start) + m.len;
                } else if (walked && candidate < idx && starts_word(s, idx, letter)) {
                    // An attempt begun earlier failed on a character where a
                    // word begins: that character may start a phrase itself
                    // ("ab ab cd" holds "ab cd"). The retry starts from the
                    // start node at this character, so it cannot come back here.
                    state = SEARCH_STATE_BEGIN;
                } else {
                    idx += static_cast<size_t>(n);
                }
                resumed = true;
                break;
            }
            // Only the first step of an attempt sets the start; the state changes just below, so
            // later bytes leave it alone.
            if (state == SEARCH_STATE_BEGIN || state == SEARCH_STATE_NO_MATCH) candidate = static_cast<uint32_t>(idx);
            state = SEARCH_STATE_PARTIAL_MATCH;
            node_id = t;
            trie_node_t node = cell(self, t);
            // The comparison begins at pos + 1 and not at the next character, because a data node
            // can be reached in the middle of a multi-byte character, whose remaining bytes then
            // open the tail.
            if (node.base < 0) {
                const char *tail = node_tail(self, node);
                size_t tl = 0;
                bool whole = tail != nullptr;
                if (whole) {
                    // The text's NUL stops this before any byte past it is read.
                    const uint8_t *after = s + pos + 1;
                    while (tail[tl] != '\0' && static_cast<uint8_t>(tail[tl]) == after[tl]) tl++;
                    whole = tail[tl] == '\0';
                }
                // The match is not emitted yet: idx moves to its end and the next round checks the
                // character there for a word boundary. A phrase starting at 3 and ending at 11 is
                // kept as start 3, length 8.
                if (whole) {
                    size_t end = pos + 1 + tl;
                    pending = Match{true, candidate, static_cast<uint32_t>(end - candidate), node_value(self, node)};
                    state = SEARCH_STATE_MATCH;
                    idx = end;
                    resumed = true;
                    break;
                }
                // The tail differs from the text, so no longer key can follow. A match confirmed
                // earlier is emitted now and the search goes back to its end.
                Match m = pending.set ? pending : confirmed;
                if (m.set) {
                    pending.set = confirmed.set = false;
                    state = letter ? SEARCH_STATE_NO_MATCH : SEARCH_STATE_BEGIN;
                    node_id = start_node_id;
                    if (!emit(phrases, m.start, m.len, m.data)) return false;
                    idx = static_cast<size_t>(m.start) + m.len;
                    resumed = true;
                    break;
                }
                // Nothing to fall back on: the walk fails on the next byte.
                continue;
            }
            uint32_t value = 0;
            // A key may end here while longer ones continue, so the walk keeps node_id and goes
            // on; the match waits for the next character like one found through a tail.
            if (key_ends_at(self, t, &value)) {
                pending = Match{true, candidate, static_cast<uint32_t>(idx + static_cast<size_t>(n) - candidate), value};
                state = SEARCH_STATE_MATCH;
            }
        }
        // resumed means idx already points to where reading goes on; adding n as well would skip a
        // character.
        if (!resumed) idx += static_cast<size_t>(n);
    }
}

bool trie_search_with_phrases(trie_t *self, const char *str, phrase_array **phrases) {
    return trie_search_from_index(self, str, TRIE_ROOT, phrases);
}

// NULL stands both for a failed search and for one without hits. Phrases collected before a
// failure are destroyed, so a partial result is never returned.
phrase_array *trie_search(trie_t *self, const char *text) {
    phrase_array *phrases = nullptr;
    if (!trie_search_from_index(self, text, TRIE_ROOT, &phrases)) {
        phrase_array_destroy(phrases);
        return nullptr;
    }
    return phrases;
}

/* ---- Token search ------------------------------------------------------- */

int trie_node_search_tail_tokens(trie_t *self, trie_node_t node, const char *str, token_array *tokens,
                                 size_t tail_index, int token_index) {
    // Matches what is left of a data node's tail, after its first tail_index bytes, against the
    // tokens from token_index on, and returns the index of the last token used or -1. Token ranges
    // are not checked here: they must lie inside str, which trie_search_tokens_from_index verifies
    // before it calls.
    if (self == nullptr || str == nullptr || tokens == nullptr || token_index < 0) return -1;
    const trie_data_node_t *entry = data_entry(self, node);
    if (entry == nullptr || entry->tail == 0 || entry->tail >= self->tail->n) return -1;
    size_t room = self->tail->n - entry->tail;
    // Past the tail's own NUL the store holds other tails; stay inside this one.
    const char *tail = reinterpret_cast<const char *>(self->tail->a + entry->tail);
    size_t tail_len = strnlen(tail, room);
    // The tail was already used up by the token before token_index, so that token is the last one.
    // With token_index 0 this result equals the failure value; the token search passes i + 1 and
    // so gets at least 0.
    if (tail_index >= tail_len) return token_index - 1;
    const char *t = tail + tail_index;
    size_t n = tokens->n;
    for (size_t k = static_cast<size_t>(token_index); k < n; k++) {
        if (*t == '\0') return static_cast<int>(k) - 1;
        const token_t &tok = tokens->a[k];
        // A whitespace token leaves the tail's space in place, and the next other token steps over
        // it. One space thus stands for any number of whitespace tokens, or none: for the tail "
        // york" and the tokens " ", "york", the first is passed over and the second takes both the
        // space and the word.
        if (tok.type == NORVANE_TOKEN_TYPE_WHITESPACE && *t == ' ') continue;
        if (*t == ' ') t++;
        const char *w = str + tok.offset;
        for (size_t j = 0; j < tok.len; j++) {
            if (t[j] == '\0' || t[j] != w[j]) return -1;
        }
        t += tok.len;
        // At the last token the tail must be used up exactly; a key that would need more tokens is
        // no match.
        if (k == n - 1) return *t == '\0' ? static_cast<int>(k) : -1;
    }
    return -1;
}

// Here the start and length of a phrase count tokens, not bytes. Tokens are walked byte by byte,
// with one space edge between words, and last_match_index holds the last token of the longest key
// seen so far. The lambdas share and change i, state and node_id, so the order of their calls
// matters.
bool trie_search_tokens_from_index(trie_t *self, const char *str, token_array *tokens, uint32_t start_node_id,
                                   phrase_array **phrases) {
    if (self == nullptr || str == nullptr || tokens == nullptr || tokens->n == 0 || phrases == nullptr) return false;
    const size_t text_len = strlen(str);
    for (size_t k = 0; k < tokens->n; k++) {
        const token_t &tok = tokens->a[k];
        // Comparing len with the room left avoids an overflowing sum: offset 4 and length 8 in a
        // text of 10 bytes fail because 8 > 6. Later code reads token bytes without further
        // checks.
        if (tok.offset > text_len || tok.len > text_len - tok.offset) return false;
    }
    // The tail matcher takes and returns token indexes as int.
    if (tokens->n > static_cast<size_t>(INT32_MAX)) return false;
    const long n = static_cast<long>(tokens->n);

    uint32_t node_id = start_node_id;
    trie_search_state_t state = SEARCH_STATE_BEGIN;
    long phrase_start = 0;
    long last_match_index = -1;
    uint32_t data = 0;
    long i = 0;
    bool ok = true;

    auto emit_and_resume = [&]() {
        if (!emit(phrases, static_cast<uint32_t>(phrase_start), static_cast<uint32_t>(last_match_index - phrase_start + 1),
                  data))
            ok = false;
        // The loop's i++ follows, so the next token read is the one after the match: with a match
        // ending at token 2 and a failure at token 5, reading goes on at 3. The phrase must be
        // emitted before these resets, which wipe its bounds.
        i = last_match_index;
        last_match_index = -1;
        phrase_start = 0;
        node_id = start_node_id;
    };
    auto fail = [&]() {
        if (last_match_index != -1) {
            emit_and_resume();
            state = SEARCH_STATE_NO_MATCH;
            return;
        }
        // With no match to fall back on, the attempt is retried one token after its start. For
        // keys "ab cd" and "ab ef" and the words "ab ab cd", the second "ab" breaks the first
        // attempt; i returns to token 0 and the loop then finds "ab cd" from token 2.
        if (state == SEARCH_STATE_PARTIAL_MATCH) i = phrase_start;
        state = SEARCH_STATE_NO_MATCH;
        phrase_start = 0;
        node_id = start_node_id;
    };
    // Returns false when the search is over.
    auto key_end_check = [&](bool allow_space, uint16_t type) -> bool {
        uint32_t value = 0;
        // Saving the match does not end the walk. A later failure returns to this token unless a
        // longer key has replaced it.
        if (key_ends_at(self, node_id, &value)) {
            data = value;
            state = SEARCH_STATE_MATCH;
            last_match_index = i;
        } else {
            state = SEARCH_STATE_PARTIAL_MATCH;
        }
        // No token is left to extend the key, so a match is emitted at once. If only an earlier
        // match exists, emit_and_resume moves i back to it and the tokens behind it are searched
        // again.
        if (i == n - 1) {
            if (state == SEARCH_STATE_MATCH) {
                if (!emit(phrases, static_cast<uint32_t>(phrase_start), static_cast<uint32_t>(i - phrase_start + 1), data))
                    ok = false;
                node_id = start_node_id;
                state = SEARCH_STATE_NO_MATCH;
                last_match_index = -1;
                phrase_start = 0;
            } else if (last_match_index != -1) {
                emit_and_resume();
                state = SEARCH_STATE_NO_MATCH;
            } else {
                return false;
            }
            return true;
        }
        if (!allow_space) return true;
        // The space edge is taken right after a word, before the next token is seen, so words
        // match with or without a whitespace token between them. That is why whitespace tokens
        // pass allow_space as false: the edge has already been used.
        uint32_t space = child_of(self, node_id, ' ');
        if (type == NORVANE_TOKEN_TYPE_IDEOGRAPHIC_CHAR) {
            // An ideographic character may be followed by the next one without a space in the key,
            // so a missing space edge leaves the node where it is instead of ending the attempt.
            if (space != 0) node_id = space;
        } else if (space != 0) {
            node_id = space;
        } else if (last_match_index != -1) {
            emit_and_resume();
            state = SEARCH_STATE_BEGIN;
        } else {
            state = SEARCH_STATE_NO_MATCH;
            phrase_start = 0;
            node_id = start_node_id;
        }
        return true;
    };
    auto tail_step = [&](uint32_t data_node, const char *rest, size_t rest_len) {
        // rest is the part of the current token not yet walked. It must match the start of the
        // tail, and the following tokens must match the remainder. An attempt already under way
        // keeps its phrase_start.
        if (state == SEARCH_STATE_BEGIN || state == SEARCH_STATE_NO_MATCH) phrase_start = i;
        trie_node_t node = cell(self, data_node);
        const char *tail = node_tail(self, node);
        bool same = tail != nullptr;
        for (size_t j = 0; same && j < rest_len; j++)
            if (tail[j] == '\0' || tail[j] != rest[j]) same = false;
        if (!same) {
            fail();
            return;
        }
        int r = trie_node_search_tail_tokens(self, node, str, tokens, rest_len, static_cast<int>(i + 1));
        if (r == -1) {
            fail();
            return;
        }
        // The key completed through the tail replaces any shorter match saved on the way, and no
        // key can extend it, so it is emitted immediately.
        last_match_index = r;
        data = node_value(self, node);
        emit_and_resume();
        state = SEARCH_STATE_NO_MATCH;
    };

    for (i = 0; i < n && ok; i++) {
        const token_t &tok = tokens->a[i];
        trie_node_t current = cell(self, node_id);
        if (tok.type == NORVANE_TOKEN_TYPE_WHITESPACE) {
            // Between attempts whitespace is skipped, so a phrase never starts with a whitespace
            // token.
            if (state == SEARCH_STATE_BEGIN || state == SEARCH_STATE_NO_MATCH) continue;
            if (node_id == start_node_id || current.check <= 0) {
                fail();
                continue;
            }
            if (!key_end_check(false, tok.type)) return ok;
            continue;
        }
        const char *w = str + tok.offset;
        // The previous token's space edge led into a data node, so this whole token has to come
        // from the tail, as when " " leads to the tail "york".
        if (current.base < 0) {
            tail_step(node_id, w, tok.len);
            continue;
        }
        bool in_tail = false, failed = false;
        for (size_t j = 0; j < tok.len; j++) {
            uint32_t t = child_of(self, node_id, static_cast<unsigned char>(w[j]));
            if (t == 0) {
                fail();
                failed = true;
                break;
            }
            node_id = t;
            if (cell(self, t).base < 0) {
                tail_step(t, w + j + 1, tok.len - j - 1);
                in_tail = true;
                break;
            }
        }
        if (failed || in_tail) continue;
        if (node_id == start_node_id || cell(self, node_id).check <= 0) {
            fail();
            continue;
        }
        // The start is recorded only after the entire token has been walked, and only for a new
        // attempt.
        if (state == SEARCH_STATE_BEGIN || state == SEARCH_STATE_NO_MATCH) phrase_start = i;
        if (!key_end_check(true, tok.type)) return ok;
    }
    if (!ok) return false;
    if (last_match_index != -1)
        return emit(phrases, static_cast<uint32_t>(phrase_start), static_cast<uint32_t>(last_match_index - phrase_start + 1),
                    data);
    return true;
}

bool trie_search_tokens_with_phrases(trie_t *self, const char *str, token_array *tokens, phrase_array **phrases) {
    return trie_search_tokens_from_index(self, str, tokens, TRIE_ROOT, phrases);
}

// NULL is returned for a failure, for an empty token list and for a search without hits alike.
phrase_array *trie_search_tokens(trie_t *self, const char *str, token_array *tokens) {
    phrase_array *phrases = nullptr;
    if (!trie_search_tokens_from_index(self, str, tokens, TRIE_ROOT, &phrases)) {
        phrase_array_destroy(phrases);
        return nullptr;
    }
    return phrases;
}

// Appends one entry per token: the index of the phrase covering it, or -1. One phrase with start 1
// and length 2 among 4 tokens gives -1, 0, 0, -1. Phrases must be in ascending order without
// overlap, as the token search emits them. The output array is not cleared first, and a null
// phrases, which a search without hits returns, gives false.
bool token_phrase_memberships(phrase_array *phrases, int64_array *phrase_memberships, size_t len) {
    if (phrases == nullptr || phrase_memberships == nullptr) return false;
    size_t p = 0;
    for (size_t k = 0; k < phrases->n; k++) {
        const phrase_t &ph = phrases->a[k];
        for (; p < ph.start; p++) int64_array_push(phrase_memberships, -1);
        for (uint32_t j = 0; j < ph.len; j++) int64_array_push(phrase_memberships, static_cast<int64_t>(k));
        p = static_cast<size_t>(ph.start) + ph.len;
    }
    for (; p < len; p++) int64_array_push(phrase_memberships, -1);
    return true;
}

// Joins the strings a phrase covers with single spaces, so its start and length must count
// strings: start 1 and length 2 over "in", "new", "york" give "new york". The buffer's former
// content is lost, and a missing string ends the join early with what has been gathered.
char *cstring_array_get_phrase(cstring_array *str, char_array *phrase_tokens, phrase_t phrase) {
    if (str == nullptr || phrase_tokens == nullptr) return nullptr;
    char_array_clear(phrase_tokens);
    for (uint32_t k = 0; k < phrase.len; k++) {
        char *s = cstring_array_get_string(str, phrase.start + k);
        if (s == nullptr) break;
        if (k > 0) char_array_append(phrase_tokens, " ");
        char_array_append(phrase_tokens, s);
    }
    char_array_terminate(phrase_tokens);
    return char_array_get_string(phrase_tokens);
}

/* ---- Prefix and suffix search ------------------------------------------- */

phrase_t trie_search_prefixes_from_index(trie_t *self, const char *word, size_t len, uint32_t start_node_id) {
    // Finds the longest key that begins the word, reading no more than len bytes of it. A hyphen
    // unknown to the trie is passed over, so "inter-state" can match the key "interstate"; the
    // hyphen still counts in the length, which is then 11.
    phrase_t none{0, 0, 0};
    if (self == nullptr || word == nullptr || len == 0) return none;
    const auto *s = reinterpret_cast<const uint8_t *>(word);
    uint32_t node_id = start_node_id;
    size_t idx = 0;
    bool start_fixed = false;
    size_t match_start = 0;
    Match best;
    bool hyphen_flag = false;
    auto result = [&]() { return best.set ? phrase_t{best.start, best.len, best.data} : none; };

    while (idx < len) {
        int32_t c = 0;
        utf8proc_ssize_t n = utf8proc_iterate(s + idx, static_cast<utf8proc_ssize_t>(len - idx), &c);
        // Undecodable bytes end the walk but keep the best match so far, whereas the suffix search
        // returns no match at all.
        if (n <= 0 || !utf8proc_codepoint_valid(c)) break;
        size_t un = static_cast<size_t>(n);
        bool is_hyphen = utf8_is_hyphen(c);
        bool is_separator = utf8_is_separator(utf8proc_category(c));
        // If only the first bytes of a character match, the walk has to return to the node before
        // it; otherwise a skipped hyphen would leave it halfway through a character.
        uint32_t cp_node = node_id;
        bool skipped = false;
        for (size_t k = 0; k < un; k++) {
            uint32_t t = child_of(self, node_id, s[idx + k]);
            if (t == 0) {
                node_id = cp_node;
                if (is_hyphen) {
                    // Set when a complete key ends directly before a skipped hyphen. A longer key
                    // found in a tail must then end at a boundary: with keys "co" and "coop",
                    // "co-op" yields all 5 bytes, but "co-operate" has an e after "co-op" and
                    // yields just "co".
                    if (best.set && static_cast<size_t>(best.start) + best.len == idx && child_of(self, node_id, ' ') == 0)
                        hyphen_flag = true;
                    skipped = true;
                } else if (is_separator && s[idx] != ' ' && child_of(self, node_id, ' ') != 0) {
                    skipped = true;
                } else {
                    return result();
                }
                break;
            }
            // The start is the first character the trie accepts, so skipped leading hyphens stay
            // outside the match: "-ab" with key "ab" starts at 1.
            if (!start_fixed) {
                match_start = idx;
                start_fixed = true;
            }
            trie_node_t child = cell(self, t);
            if (child.base < 0) {
                // The tail step: the key continues in this data node's tail.
                const char *tail = node_tail(self, child);
                if (tail == nullptr) return result();
                // The data node may have been reached inside a character; its remaining bytes must
                // equal the start of the tail before the following text is compared.
                size_t rem = un - k - 1;
                for (size_t j = 0; j < rem; j++)
                    if (tail[j] == '\0' || static_cast<uint8_t>(tail[j]) != s[idx + k + 1 + j]) return result();
                const char *rest = tail + rem;
                size_t rest_len = strlen(rest);
                size_t after = idx + un;
                // Only the caller's len bytes are text.
                if (rest_len > len - after || memcmp(s + after, rest, rest_len) != 0) return result();
                size_t end = after + rest_len;
                if (hyphen_flag && end < len) {
                    int32_t c2 = 0;
                    utf8proc_ssize_t n2 = utf8proc_iterate(s + end, static_cast<utf8proc_ssize_t>(len - end), &c2);
                    if (n2 > 0 && utf8proc_codepoint_valid(c2) && c2 != 0 && !utf8_is_hyphen(c2)) {
                        int cat = utf8proc_category(c2);
                        if (!utf8_is_separator(cat) && !utf8_is_punctuation(cat)) return result();
                    }
                }
                // A data node has no children, so no longer key exists and the search can return
                // without consulting best.
                return phrase_t{static_cast<uint32_t>(match_start), static_cast<uint32_t>(end - match_start),
                                node_value(self, child)};
            }
            // A key ends at this node. It is kept as the best so far while the walk looks for a
            // longer one, so each later hit replaces a shorter one.
            uint32_t end_node = child_of(self, t, 0);
            if (end_node != 0 && cell(self, end_node).base < 0) {
                best = Match{true, static_cast<uint32_t>(match_start), static_cast<uint32_t>(idx + un - match_start),
                             node_value(self, cell(self, end_node))};
            }
            node_id = t;
        }
        (void)skipped;
        idx += un;
    }
    return result();
}

// Prefix keys hang below the TRIE_PREFIX_MARK child of the start node. The mark is not part of the
// word, so offsets and lengths in the result refer to word alone.
phrase_t trie_search_prefixes_from_index_get_prefix_char(trie_t *self, const char *word, size_t len,
                                                         uint32_t start_node_id) {
    if (self == nullptr) return phrase_t{0, 0, 0};
    uint32_t mark = child_of(self, start_node_id, static_cast<unsigned char>(TRIE_PREFIX_MARK));
    if (mark == 0) return phrase_t{0, 0, 0};
    return trie_search_prefixes_from_index(self, word, len, mark);
}

phrase_t trie_search_prefixes(trie_t *self, const char *word, size_t len) {
    if (word == nullptr || len == 0) return phrase_t{0, 0, 0};
    return trie_search_prefixes_from_index_get_prefix_char(self, word, len, TRIE_ROOT);
}

// Reads the word's characters from the last to the first, but the bytes within a character
// forwards, and the keys must be stored the same way. The suffix "és" is walked as s followed by
// the two bytes of é; in the six-byte "cafés" it gives start 3, length 3.
phrase_t trie_search_suffixes_from_index(trie_t *self, const char *word, size_t len, uint32_t start_node_id) {
    phrase_t none{0, 0, 0};
    if (self == nullptr || word == nullptr || len == 0) return none;
    const auto *s = reinterpret_cast<const uint8_t *>(word);
    uint32_t node_id = start_node_id;
    size_t p = len;
    Match best;
    // A tail can span several characters, so the position in it is carried from one round to the
    // next. Once it is set, the cells are no longer walked.
    const char *tail = nullptr;  // inside a data node's tail when set
    uint32_t tail_value = 0;
    auto result = [&]() { return best.set ? phrase_t{best.start, best.len, best.data} : none; };
    while (p > 0) {
        int32_t c = 0;
        ssize_t n = utf8proc_iterate_reversed(s, static_cast<ssize_t>(p), &c);
        if (n <= 0 || !utf8proc_codepoint_valid(c)) return none;
        size_t un = static_cast<size_t>(n);
        p -= un;
        if (tail != nullptr) {
            for (size_t j = 0; j < un; j++)
                if (tail[j] == '\0' || static_cast<uint8_t>(tail[j]) != s[p + j]) return result();
            tail += un;
            // The tail ends together with a character, so the key is complete and p is its start.
            // If the word runs out first, the loop ends and the best shorter suffix is returned.
            if (*tail == '\0')
                return phrase_t{static_cast<uint32_t>(p), static_cast<uint32_t>(len - p), tail_value};
            continue;
        }
        for (size_t k = 0; k < un; k++) {
            uint32_t t = child_of(self, node_id, s[p + k]);
            if (t == 0) return result();
            node_id = t;
            trie_node_t child = cell(self, t);
            if (child.base < 0) {
                const char *tl = node_tail(self, child);
                if (tl == nullptr) return result();
                size_t rem = un - k - 1;
                for (size_t j = 0; j < rem; j++)
                    if (tl[j] == '\0' || static_cast<uint8_t>(tl[j]) != s[p + k + 1 + j]) return result();
                tl += rem;
                tail_value = node_value(self, child);
                if (*tl == '\0')
                    return phrase_t{static_cast<uint32_t>(p), static_cast<uint32_t>(len - p), tail_value};
                tail = tl;
                break;
            }
        }
        if (tail == nullptr) {
            uint32_t value = 0;
            // Tested only after a whole character, so a suffix never begins inside one. Longer
            // suffixes found later overwrite this one.
            if (key_ends_at(self, node_id, &value))
                best = Match{true, static_cast<uint32_t>(p), static_cast<uint32_t>(len - p), value};
        }
    }
    return result();
}

// Suffix keys have their own branch below TRIE_SUFFIX_MARK, which keeps them apart from prefix
// keys and ordinary phrases; without that child there is nothing to find.
phrase_t trie_search_suffixes_from_index_get_suffix_char(trie_t *self, const char *word, size_t len,
                                                         uint32_t start_node_id) {
    if (self == nullptr || word == nullptr || len == 0) return phrase_t{0, 0, 0};
    uint32_t mark = child_of(self, start_node_id, static_cast<unsigned char>(TRIE_SUFFIX_MARK));
    if (mark == 0) return phrase_t{0, 0, 0};
    return trie_search_suffixes_from_index(self, word, len, mark);
}

phrase_t trie_search_suffixes(trie_t *self, const char *word, size_t len) {
    return trie_search_suffixes_from_index_get_suffix_char(self, word, len, TRIE_ROOT);
}
