// The rule-set scan, the reference engine: each character of the text is
// taken through the rule trie from the step's start, the longest complete key
// (or a context rule at least as long) wins, its replacement is written with
// the groups expanded, and a revisit text is scanned again before the rest.
// The start tables (translit_start_tables.cpp) only ever take over stretches
// whose outcome they know to be this scan's.
#include "translit_scan.h"

#include <utf8proc.h>

#include <algorithm>
#include <limits>
#include <string_view>
#include <vector>

#include "norvane_log.h"
#include "translit_context.h"
#include "translit_start_tables.h"
#include "translit_table.h"

namespace norvane::translit {

namespace {

// Captures the groups from the matched text and expands the U+001D references
// of `replacement` into `out`.
void expand_groups(const char *text, const transliteration_state_t &match,
                   const group_capture_array *groups, std::string_view replacement,
                   std::string &out) {
    // Where each group begins and ends in the match, found in one walk over its
    // characters (kept on the stack for the usual handful of groups).
    const size_t num_groups = groups != nullptr ? groups->n : 0;
    constexpr size_t kLocalGroups = 16;
    constexpr size_t kUnset = std::numeric_limits<size_t>::max();
    size_t local_bounds[2 * kLocalGroups];
    std::vector<size_t> heap_bounds;
    size_t *bounds = local_bounds;
    if (num_groups > kLocalGroups) {
        heap_bounds.resize(2 * num_groups);
        bounds = heap_bounds.data();
    }
    std::fill(bounds, bounds + 2 * num_groups, kUnset);
    auto mark = [&](size_t position, size_t offset) {
        for (size_t k = 0; k < num_groups; k++) {
            const group_capture_t &g = groups->a[k];
            if (g.start == position) bounds[2 * k] = offset;
            if (position >= g.start && position - g.start == g.len) bounds[2 * k + 1] = offset;
        }
    };
    const auto *matched = reinterpret_cast<const uint8_t *>(text) + match.phrase_start;
    size_t pos = 0;
    size_t num_chars = 0;
    while (pos < match.phrase_len) {
        int32_t ch = 0;
        size_t quick = utf8_well_formed(matched, pos, match.phrase_len, ch);
        if (quick > 0) {
            mark(num_chars++, pos);
            pos += quick;
            continue;
        }
        ssize_t len = utf8proc_iterate(matched + pos, static_cast<ssize_t>(match.phrase_len - pos), &ch);
        if (len <= 0) break;
        if (!utf8proc_codepoint_valid(ch)) {
            log_warn("Invalid codepoint: %d", ch);
            pos += static_cast<size_t>(len);
            continue;
        }
        mark(num_chars++, pos);
        pos += static_cast<size_t>(len);
    }
    mark(num_chars, pos);

    // Raw storage: each of the first num_groups entries is set below.
    constexpr size_t kLocalCaptures = 16;
    struct Capture {
        const char *data;
        size_t size;
    };
    Capture local_captures[kLocalCaptures];
    std::vector<Capture> heap_captures;
    Capture *captures = local_captures;
    if (num_groups > kLocalCaptures) {
        heap_captures.resize(num_groups);
        captures = heap_captures.data();
    }
    for (size_t k = 0; k < num_groups; k++) {
        group_capture_t g = groups->a[k];
        if (g.len == 0 || g.start >= num_chars || g.len > num_chars - g.start) {
            captures[k] = {nullptr, 0};
            continue;
        }
        size_t from = bounds[2 * k];
        size_t to = bounds[2 * k + 1];
        captures[k] = {reinterpret_cast<const char *>(matched) + from, to - from};
    }

    // U+001D is the single byte 0x1D and never occurs inside another character.
    for (size_t i = 0; i < replacement.size(); i++) {
        char c = replacement[i];
        if (static_cast<unsigned char>(c) != GROUP_REFERENCE_MARK) {
            out.push_back(c);
            continue;
        }
        size_t number = 0;
        size_t digits = 0;
        while (i + 1 < replacement.size() && replacement[i + 1] >= '0' && replacement[i + 1] <= '9') {
            if (number < 1000000) number = number * 10 + static_cast<size_t>(replacement[i + 1] - '0');
            digits++;
            i++;
        }
        if (digits > 0 && number >= 1 && number <= num_groups) {
            if (captures[number - 1].size > 0) out.append(captures[number - 1].data, captures[number - 1].size);
        }
    }
}

}  // namespace

void end_attempt(Scan &scan, transliteration_state_t candidate,
                 const transliteration_state_t *base, transliteration_state_t &match_state) {
    trie_t *trie = scan.trie;
    transliteration_replacement_t *replacement = nullptr;
    transliteration_state_t used = match_state;

    trie_prefix_result_t context = context_match_len(trie, scan.text, scan.floor, scan.len, candidate);
    if (found(context) && (replacement = replacement_at(scan.table, context)) != nullptr) {
        used = candidate;
        used.result = context;
        used.state = TRANS_STATE_MATCH;
    }
    // A context rule at an earlier state of the attempt, when it is at least as
    // long as the longest complete key (a context rule wins a tie).
    size_t longest = match_state.state == TRANS_STATE_MATCH ? match_state.phrase_len : 0;
    for (size_t k = scan.num_context_states; replacement == nullptr && k-- > 0;) {
        const transliteration_state_t &s = scan.context_states[k];
        if (s.phrase_len < longest) break;
        if (s.phrase_len == candidate.phrase_len && s.result.node_id == candidate.result.node_id &&
            s.result.tail_pos == candidate.result.tail_pos) {
            continue;  // the candidate itself was checked above
        }
        context = context_match_len(trie, scan.text, scan.floor, scan.len, s);
        if (found(context) && (replacement = replacement_at(scan.table, context)) != nullptr) {
            used = s;
            used.result = context;
            used.state = TRANS_STATE_MATCH;
        }
    }
    scan.num_context_states = 0;
    if (replacement == nullptr && match_state.state == TRANS_STATE_MATCH) {
        replacement = replacement_at(scan.table, match_state.result);
        used = match_state;
    }
    // A complete rule at the candidate itself is already in match_state: every
    // state of the attempt went through set_match_if_any.
    if (replacement == nullptr && base != nullptr && !candidate.in_set &&
        !candidate.empty_transition && candidate.char_len > 0 &&
        candidate.phrase_len >= candidate.char_len) {
        // Retry the attempt's last character (not the one that ended it) as a set member.
        size_t pos = state_end(candidate) - candidate.char_len;
        char_set_result_t cr = next_char(trie, scan.text + pos, candidate.char_len, base->result, false, true);
        transliteration_state_t c2 = from_char_result(cr, pos, candidate.char_len, *base, false);
        transliteration_state_t retried = default_state();
        record_match(trie, c2, retried);
        if (retried.state == TRANS_STATE_MATCH &&
            (replacement = replacement_at(scan.table, retried.result)) != nullptr) {
            used = retried;
        }
    }

    if (replacement != nullptr && used.phrase_len > 0) {
        transliteration_table_t *table = scan.table;
        const char *repl = table_string(table->replacement_strings, replacement->string_index);
        if (repl == nullptr) repl = "";
        const char *revisit = nullptr;
        if (replacement->revisit_index != 0) {
            revisit = table_string(table->revisit_strings, replacement->revisit_index);
            if (revisit != nullptr && revisit[0] == '\0') revisit = nullptr;
        }
        std::string_view repl_text = repl;
        std::string_view revisit_text = revisit != nullptr ? std::string_view(revisit) : std::string_view();
        if (replacement->groups != nullptr && replacement->groups->n > 0) {
            // Often only one of the two texts refers to a group (an after-context
            // read as a group comes back as the revisit text).
            auto refers = [](std::string_view t) {
                return !t.empty() && memchr(t.data(), GROUP_REFERENCE_MARK, t.size()) != nullptr;
            };
            if (refers(repl_text)) {
                scan.scratch.clear();
                expand_groups(scan.text, used, replacement->groups, repl_text, scan.scratch);
                repl_text = scan.scratch;
            }
            if (refers(revisit_text)) {
                scan.scratch_revisit.clear();
                expand_groups(scan.text, used, replacement->groups, revisit_text, scan.scratch_revisit);
                revisit_text = scan.scratch_revisit;
            }
        }
        scan.out->append(repl_text.data(), repl_text.size());
        size_t rest = state_end(used);
        if (!revisit_text.empty() && scan.revisits < scan.revisit_limit) {
            // The revisit text is scanned next, followed by the unread rest. It is
            // written over the consumed bytes just before the rest when it fits, so
            // the rest is never copied; otherwise the text moves to a new buffer.
            // It starts at byte 0, where the context walks see the start of the
            // text, only while nothing is written before it (as ICU's cursor is
            // then at the start): otherwise a rule whose before-context accepts
            // that edge would match its own revisit again and again.
            scan.revisits++;
            size_t rlen = revisit_text.size();
            if (rlen < rest || (rlen == rest && scan.out->n == 0)) {
                memmove(scan.text + rest - rlen, revisit_text.data(), rlen);
                scan.idx = rest - rlen;
            } else {
                std::string next(kRevisitHeadroom, ' ');
                next.append(revisit_text);
                next.append(scan.text + rest, scan.len - rest);
                scan.buffer.swap(next);
                scan.text = scan.buffer.data();
                scan.len = scan.buffer.size();
                scan.idx = kRevisitHeadroom;
            }
            scan.floor = scan.idx;
        } else {
            // Past the revisit budget a looping rule set only emits its revisit text.
            if (!revisit_text.empty()) scan.out->append(revisit_text.data(), revisit_text.size());
            scan.idx = rest;
        }
    } else {
        // No rule: the attempt's first character is copied and the scan resumes
        // right after it, so a rule starting inside the failed attempt is found.
        size_t start = static_cast<size_t>(candidate.phrase_start);
        int32_t ch = 0;
        ssize_t first = utf8proc_iterate(reinterpret_cast<const uint8_t *>(scan.text) + start,
                                         static_cast<ssize_t>(scan.len - start), &ch);
        if (first <= 0) first = 1;
        scan.out->append(scan.text + start, static_cast<size_t>(first));
        scan.idx = start + static_cast<size_t>(first);
    }
    match_state = default_state();
}

bool scan_ruleset(transliteration_table_t *table, trie_prefix_result_t start, char *input, size_t input_len,
                  StartTable *starts, TextBuffer &out, size_t plain) {
    Scan scan;
    scan.trie = table->trie;
    scan.table = table;
    scan.start_state = default_state();
    scan.start_state.result = start;
    scan.text = input;
    scan.len = input_len;
    out.n = 0;
    out.reserve(input_len + input_len / 2 + 32);  // room for replacements longer than their keys
    scan.out = &out;
    scan.revisit_limit = 1024 + 16 * input_len;
    if (plain > 0) {
        out.append(input, plain);
        scan.idx = plain;
    }
    // Most texts are done by the start lookups alone: the full scan's state is
    // set up only when they stop short.
    if (starts != nullptr) {
        scan_from_start(scan, *starts);
        if (scan.idx >= scan.len) {
            out.terminate();
            return true;
        }
    }
    bool from_start_done = starts != nullptr;  // scan_from_start just stopped at scan.idx

    trie_t *trie = scan.trie;
    const transliteration_state_t start_state = scan.start_state;
    transliteration_state_t prev_state = start_state;
    transliteration_state_t prev2_state = start_state;
    transliteration_state_t match_state = default_state();
    transliteration_state_t repeat_state_end = default_state();
    bool in_repeat = false;
    bool prev_from_char = false;  // prev_state was reached by consuming a character
    bool at_start = true;         // prev_state is start_state and no repeat is open

    // Complete keys are recorded at every state; states where a context key goes
    // on are remembered, so that a context rule can win even when a longer key
    // sharing its pattern fails further on.
    auto record = [&](const transliteration_state_t &s) {
        if (s.state != TRANS_STATE_PARTIAL_MATCH) return;
        record_match(trie, s, match_state);
        if (!found(step_byte(trie, s.result, KEY_BEFORE_CONTEXT)) &&
            !found(step_byte(trie, s.result, KEY_AFTER_CONTEXT))) {
            return;
        }
        if (scan.num_context_states == Scan::kContextStates) {
            // Keep the latest: the longest states are checked first anyway.
            std::copy(scan.context_states + 1, scan.context_states + Scan::kContextStates, scan.context_states);
            scan.num_context_states--;
        }
        scan.context_states[scan.num_context_states++] = s;
    };

    auto restart = [&]() {
        prev_state = start_state;
        prev2_state = start_state;
        in_repeat = false;
        prev_from_char = false;
        at_start = true;
    };

    while (scan.idx < scan.len) {
        if (at_start && starts != nullptr && !from_start_done) {
            scan_from_start(scan, *starts);
            if (scan.idx >= scan.len) break;
        }
        from_start_done = false;
        size_t idx = scan.idx;
        int32_t ch = static_cast<unsigned char>(scan.text[idx]);
        ssize_t char_len = 1;
        bool valid = true;
        if (ch >= 0x80) {
            // Well-formed characters decode inline; utf8proc judges the rest.
            int32_t cp = 0;
            size_t n = utf8_well_formed(reinterpret_cast<const unsigned char *>(scan.text), idx, scan.len, cp);
            if (n > 0) {
                ch = cp;
                char_len = static_cast<ssize_t>(n);
            } else {
                valid = false;
                char_len = utf8proc_iterate(reinterpret_cast<const uint8_t *>(scan.text) + idx,
                                            static_cast<ssize_t>(scan.len - idx), &ch);
            }
        }
        if (char_len <= 0) {
            int shown = scan.len > static_cast<size_t>(std::numeric_limits<int>::max())
                            ? std::numeric_limits<int>::max()
                            : static_cast<int>(scan.len);
            log_warn("invalid UTF-8 at position %zu in transliterating string: %.*s", idx, shown,
                     scan.text);
            return false;
        }
        size_t clen = static_cast<size_t>(char_len);
        if (!valid && !utf8proc_codepoint_valid(ch)) {
            log_warn("Invalid codepoint: %d", ch);
            scan.idx += clen;
            continue;
        }
        if (ch == 0) break;
        bool last = idx + clen == scan.len;

        transliteration_state_t state = transition(trie, scan.text, idx, clen, prev_state, false);

        if (in_repeat) {
            if (state.repeat) {
                // The repeated element matches once more.
                repeat_state_end.phrase_len += clen;
                repeat_state_end.char_len = clen;
                record(repeat_state_end);
                scan.idx += clen;
                if (last) {
                    end_attempt(scan, repeat_state_end, nullptr, match_state);
                    restart();
                }
            } else {
                // Continue the key after the repeat mark with this same character.
                prev2_state = prev_state;
                prev_state = repeat_state_end;
                in_repeat = false;
                prev_from_char = false;
            }
            continue;
        }
        if (state.repeat) {
            in_repeat = true;
            at_start = false;
            repeat_state_end = repeat_end_state(trie, state);
            record(repeat_state_end);
            scan.idx += clen;
            if (last) {
                end_attempt(scan, repeat_state_end, nullptr, match_state);
                restart();
            }
            continue;
        }

        record(state);

        if (state.state == TRANS_STATE_BEGIN && prev_state.state == TRANS_STATE_PARTIAL_MATCH) {
            // Case A: this character is not part of the attempt.
            end_attempt(scan, prev_state, prev_from_char ? &prev2_state : nullptr, match_state);
            restart();
        } else if (state.state == TRANS_STATE_PARTIAL_MATCH && last && !state.empty_transition) {
            // Case B: the text ends inside the attempt.
            end_attempt(scan, state, &prev_state, match_state);
            restart();
        } else if (state.state == TRANS_STATE_BEGIN) {
            scan.out->append(scan.text + idx, clen);
            restart();
            scan.idx += clen;
        } else if (state.empty_transition) {
            // Nothing consumed: the same character is tried from the new state.
            prev2_state = prev_state;
            prev_state = state;
            prev_from_char = false;
            at_start = false;
        } else {
            prev2_state = prev_state;
            prev_state = state;
            prev_from_char = true;
            at_start = false;
            scan.idx += clen;
        }
    }
    out.terminate();
    return true;
}

}  // namespace norvane::translit
