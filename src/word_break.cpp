#include "word_break.h"

#include <utf8proc.h>

#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <string_view>
#include <vector>

#include "norvane_log.h"
#include "translit_keys.h"
#include "utf8_decode.h"
#include "word_break_internal.h"
#include "word_break_starts.h"

namespace {

// Segmentation constants of the Thai dictionary breaker whose boundaries the
// CLDR transforms were written against.
constexpr int kLookahead = 3;
constexpr int kRootCombineThreshold = 3;    // a non-word joins a word shorter than this
constexpr int kPrefixCombineThreshold = 3;  // ... unless it shares this many characters with a word
constexpr int kMinWordSpan = 4;             // shorter runs are never broken
constexpr int kMaxCandidates = 20;
constexpr char32_t kPaiyannoi = 0x0E2F;
constexpr char32_t kMaiyamok = 0x0E46;

bool in_run(char32_t c) { return (c >= 0x0E01 && c <= 0x0E3A) || (c >= 0x0E40 && c <= 0x0E4E); }
bool is_mark(char32_t c) {
    return c == 0x0E31 || (c >= 0x0E34 && c <= 0x0E3A) || (c >= 0x0E47 && c <= 0x0E4E) || c == 0x20;
}
// MAI HAN-AKAT and the leading vowels never end a word; consonants and leading vowels begin one.
bool ends_word(char32_t c) { return in_run(c) && c != 0x0E31 && !(c >= 0x0E40 && c <= 0x0E44); }
bool begins_word(char32_t c) { return (c >= 0x0E01 && c <= 0x0E2E) || (c >= 0x0E40 && c <= 0x0E44); }
bool is_suffix(char32_t c) { return c == kPaiyannoi || c == kMaiyamok; }

utf8proc_category_t category(char32_t c) { return utf8proc_category(static_cast<utf8proc_int32_t>(c)); }

bool letter_or_mark(char32_t c) {
    utf8proc_category_t cat = category(c);
    return cat >= UTF8PROC_CATEGORY_LU && cat <= UTF8PROC_CATEGORY_ME;
}

bool thai_mark(char32_t c) { return c != 0x20 && is_mark(c); }

// Marks and format characters belong to the character before them (not so
// ZERO WIDTH SPACE, a format character that separates words).
bool attaches(char32_t c) {
    utf8proc_category_t cat = category(c);
    return cat == UTF8PROC_CATEGORY_MN || cat == UTF8PROC_CATEGORY_MC || cat == UTF8PROC_CATEGORY_ME ||
           (cat == UTF8PROC_CATEGORY_CF && c != 0x200B);
}

bool is_letter(utf8proc_category_t cat) { return cat >= UTF8PROC_CATEGORY_LU && cat <= UTF8PROC_CATEGORY_LO; }

// Punctuation that keeps the letters on both sides in one word (a.b, a'b;
// the colon does not).
bool mid_letter(char32_t c) {
    switch (c) {
        case '.': case '\'': case 0x00B7: case 0x0387: case 0x055F: case 0x05F4: case 0x2018: case 0x2019:
        case 0x2024: case 0x2027: case 0xFE13: case 0xFE52: case 0xFF07: case 0xFF0E:
            return true;
        default:
            return false;
    }
}

// Ideographs and kana form words of their own: a Thai letter after them starts a new word.
bool cjk(char32_t c) {
    return (c >= 0x2E80 && c <= 0x2FDF) || (c >= 0x3005 && c <= 0x3007) || (c >= 0x3021 && c <= 0x3029) ||
           (c >= 0x3031 && c <= 0x3035) || (c >= 0x3038 && c <= 0x303C) || (c >= 0x3040 && c <= 0x30FF) ||
           (c >= 0x31F0 && c <= 0x31FF) || (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) ||
           (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFF66 && c <= 0xFF9F) || (c >= 0x1B000 && c <= 0x1B16F) ||
           (c >= 0x20000 && c <= 0x3FFFF);
}

bool word_letter(char32_t c) { return is_letter(category(c)) && !cjk(c); }

// The character before `i` that marks and format characters attach to, or -1.
int base_before(std::u32string_view cps, int i) {
    for (i--; i >= 0; i--) {
        if (!attaches(cps[static_cast<size_t>(i)])) return i;
    }
    return -1;
}

// Whether the letters of a run continue the word before them: they do after a
// letter, a digit or a connector (with any marks of its own) and after a letter
// and a mid-word sign; not at the start of the text, after a space, other
// punctuation or an ideograph, where the run's leading marks (or the marks
// before it) stand as a word of their own.
bool continues_word(std::u32string_view cps, int letters_start) {
    int b = base_before(cps, letters_start);
    if (b < 0) return false;
    char32_t c = cps[static_cast<size_t>(b)];
    utf8proc_category_t cat = category(c);
    if (word_letter(c) || cat == UTF8PROC_CATEGORY_ND || cat == UTF8PROC_CATEGORY_PC) return true;
    if (!mid_letter(c)) return false;
    int before = base_before(cps, b);
    return before >= 0 && word_letter(cps[static_cast<size_t>(before)]);
}

struct Text {
    const char *bytes;
    std::u32string_view cps;
    const size_t *offsets;  // byte offset of each character, plus the end
};

// Kept per thread between calls, so a call allocates nothing once they have
// grown to its text; a long text's room is given back after it. The arrays
// are written before they are read, so they are not cleared.
struct Scratch {
    std::unique_ptr<char32_t[]> cps;
    std::unique_ptr<size_t[]> offsets;  // one more than cps
    size_t room = 0;
    std::vector<int> breaks;

    // Room for `chars` characters.
    void prepare(size_t chars) {
        constexpr size_t kKeep = size_t{1} << 14;
        if (room > kKeep || chars > room) {
            cps.reset();
            offsets.reset();
            room = 0;
        }
        if (chars > room || cps == nullptr) {
            chars = chars > 0 ? chars : 1;
            cps.reset(new char32_t[chars]);
            offsets.reset(new size_t[chars + 1]);
            room = chars;
        }
        if (breaks.capacity() > kKeep) std::vector<int>().swap(breaks);
        breaks.clear();
    }
};

Scratch &scratch() {
    thread_local Scratch s;
    return s;
}

using norvane::translit::WordStarts;

struct Dictionary {
    trie_t *trie;
    trie_prefix_result_t root;
    const Text *text;
    WordStarts *starts;  // the kept walks of the first two characters, or nullptr

    // Lengths (in characters, shortest first) of the words starting at `start`
    // that end at most max_len characters later. prefix counts the characters
    // walked, the first one that leaves the word list included.
    int matches(int start, int max_len, int *lengths, int *prefix) const {
        static const char nul[1] = {'\0'};
        trie_prefix_result_t p = root;
        int count = 0;
        int walked = 0;
        const int n = static_cast<int>(text->cps.size());
        int i = start;
        if (starts != nullptr && i >= 0 && i + 1 < n) {
            const auto a = static_cast<size_t>(i);
            const char32_t c1 = text->cps[a], c2 = text->cps[a + 1];
            WordStarts::Pair w{};
            if (WordStarts::covers(c1) && WordStarts::covers(c2) &&
                starts->pair(c1, c2, text->bytes + text->offsets[a], text->offsets[a + 1] - text->offsets[a],
                             text->bytes + text->offsets[a + 1], text->offsets[a + 2] - text->offsets[a + 1], w)) {
                // The loop below, for its first two characters.
                static_assert(kMaxCandidates >= 2);
                *prefix = 1;
                if (!w.first_found) return 0;
                if (w.first_word) lengths[count++] = 1;
                if (max_len <= 1) return count;
                *prefix = 2;
                if (!w.second_found) return count;
                if (w.second_word) lengths[count++] = 2;
                if (max_len <= 2) return count;
                p = w.after;
                walked = 2;
                i += 2;
            }
        }
        for (; i < n; i++) {
            size_t from = text->offsets[static_cast<size_t>(i)];
            size_t char_len = text->offsets[static_cast<size_t>(i) + 1] - from;
            // The engine's own walk: the results of trie_get_prefix_from_index.
            p = norvane::translit::step(trie, p, text->bytes + from, char_len);
            walked++;
            if (p.node_id == 0) break;
            trie_prefix_result_t end = norvane::translit::step(trie, p, nul, 1);
            if (end.node_id != 0 && count < kMaxCandidates) lengths[count++] = walked;
            if (walked >= max_len) break;
        }
        *prefix = walked;
        return count;
    }
};

// The candidate words at one position, longest selected first; the walk
// position `pos` moves as the breaker tries them.
struct PossibleWord {
    int count = 0;
    int prefix = 0;
    int offset = -1;
    int mark = 0;
    int current = 0;
    int lengths[kMaxCandidates] = {};

    int candidates(const Dictionary &dict, int &pos, int range_end) {
        int start = pos;
        if (start != offset) {
            offset = start;
            count = dict.matches(start, range_end - start, lengths, &prefix);
        }
        if (count > 0) pos = start + lengths[count - 1];
        current = count - 1;
        mark = current;
        return count;
    }
    int accept_marked(int &pos) const {
        pos = offset + lengths[mark];
        return lengths[mark];
    }
    bool back_up(int &pos) {
        if (current <= 0) return false;
        pos = offset + lengths[--current];
        return true;
    }
    void mark_current() { mark = current; }
};

// Pushes the word ends inside [range_start, range_end) (never range_end itself).
void divide_run(const Dictionary &dict, std::u32string_view cps, int range_start, int range_end,
                std::vector<int> &breaks) {
    if (range_end - range_start <= kMinWordSpan) return;
    PossibleWord words[kLookahead];
    unsigned found = 0;
    int pos = range_start;
    const int n = static_cast<int>(cps.size());
    auto at = [&](int i) -> char32_t { return i >= 0 && i < n ? cps[static_cast<size_t>(i)] : 0; };
    while (pos < range_end) {
        const int current = pos;
        int word_len = 0;
        PossibleWord &word = words[found % kLookahead];
        int candidates = word.candidates(dict, pos, range_end);
        if (candidates == 1) {
            word_len = word.accept_marked(pos);
            found++;
        } else if (candidates > 1) {
            // Prefer the longest candidate followed by two more words (or by a
            // word reaching the run's end); failing that, the last one tried
            // that is followed by a word.
            PossibleWord &second = words[(found + 1) % kLookahead];
            PossibleWord &third = words[(found + 2) % kLookahead];
            if (pos < range_end) {
                bool best = false;
                do {
                    if (second.candidates(dict, pos, range_end) > 0) {
                        word.mark_current();
                        if (pos >= range_end) break;
                        do {
                            if (third.candidates(dict, pos, range_end) > 0) {
                                word.mark_current();
                                best = true;
                                break;
                            }
                        } while (second.back_up(pos));
                        if (best) break;
                    }
                } while (word.back_up(pos));
            }
            word_len = word.accept_marked(pos);
            found++;
        }

        // A stretch that starts no word: joined to a short word before it, or
        // skipped up to a character pair where a dictionary word may begin.
        if (pos < range_end && word_len < kRootCombineThreshold) {
            PossibleWord &next = words[found % kLookahead];
            if (next.candidates(dict, pos, range_end) <= 0 &&
                (word_len == 0 || next.prefix < kPrefixCombineThreshold)) {
                int remaining = range_end - (current + word_len);
                int chars = 0;
                for (;;) {
                    char32_t pc = at(pos);
                    pos++;
                    chars++;
                    remaining--;
                    if (remaining <= 0) break;
                    char32_t uc = at(pos);
                    if (ends_word(pc) && begins_word(uc)) {
                        int num = words[(found + 1) % kLookahead].candidates(dict, pos, range_end);
                        pos = current + word_len + chars;
                        if (num > 0) break;
                    }
                }
                if (word_len <= 0) found++;
                word_len += chars;
            } else {
                pos = current + word_len;
            }
        }

        // Never stop before a combining mark.
        while (pos < range_end && is_mark(at(pos))) {
            pos++;
            word_len++;
        }

        // PAIYANNOI and MAIYAMOK after a word belong to it when no word starts there.
        if (pos < range_end && word_len > 0) {
            char32_t uc = 0;
            if (words[found % kLookahead].candidates(dict, pos, range_end) <= 0 && is_suffix(uc = at(pos))) {
                if (uc == kPaiyannoi && !is_suffix(at(pos - 1))) {
                    pos++;
                    word_len++;
                    uc = at(pos);
                }
                if (uc == kMaiyamok && at(pos - 1) != kMaiyamok) {
                    pos++;
                    word_len++;
                }
            } else {
                pos = current + word_len;
            }
        }

        if (word_len > 0) breaks.push_back(current + word_len);
    }
    if (!breaks.empty() && breaks.back() >= range_end) breaks.pop_back();
}

// Decodes into `text`, whose arrays have room for len characters (or only
// checks the bytes when text is NULL).
bool decode(const char *bytes, size_t len, Text *text, char32_t *cps, size_t *offsets) {
    const auto *s = reinterpret_cast<const unsigned char *>(bytes);
    size_t idx = 0;
    size_t count = 0;
    while (idx < len) {
        int32_t ch = 0;
        auto n = static_cast<utf8proc_ssize_t>(norvane::utf8_well_formed(s, idx, len, ch));
        // Anything the inline decoder leaves goes to utf8proc, which decides and names the error.
        if (n == 0) n = utf8proc_iterate(s + idx, static_cast<utf8proc_ssize_t>(len - idx), &ch);
        if (n <= 0) {
            log_warn("invalid UTF-8 at position %zu in transliterating string: %.*s", idx, static_cast<int>(len),
                     bytes);
            return false;
        }
        if (text != nullptr) {
            cps[count] = static_cast<char32_t>(ch);
            offsets[count] = idx;
        }
        count++;
        idx += static_cast<size_t>(n);
    }
    if (text != nullptr) {
        offsets[count] = idx;
        *text = Text{bytes, std::u32string_view(cps, count), offsets};
    }
    return true;
}

// Thai letters and marks all start with E0 B8 or E0 B9.
bool may_hold_thai(const char *bytes, size_t len) {
    for (size_t i = 0; i + 1 < len; i++) {
        if (static_cast<unsigned char>(bytes[i]) == 0xE0) {
            auto next = static_cast<unsigned char>(bytes[i + 1]);
            if (next == 0xB8 || next == 0xB9) return true;
        }
    }
    return false;
}

char *copy_of(const char *bytes, size_t len) {
    char *out = static_cast<char *>(malloc(len + 1));
    if (out == nullptr) return nullptr;
    memcpy(out, bytes, len);
    out[len] = '\0';
    return out;
}

using norvane::translit::TextBuffer;
using norvane::translit::WordBreak;

WordBreak word_break(trie_t *trie, trie_prefix_result_t words, const char *bytes, size_t len, TextBuffer &out,
                     WordStarts *starts) {
    auto checked = [&]() {
        return decode(bytes, len, nullptr, nullptr, nullptr) ? WordBreak::kUnchanged : WordBreak::kInvalid;
    };
    if (!may_hold_thai(bytes, len)) return checked();
    // Positions are ints, as in the breaker this follows; a text past that is left unbroken.
    if (len > static_cast<size_t>(std::numeric_limits<int>::max() / 2)) return checked();
    Scratch &work = scratch();
    work.prepare(len);
    Text text{bytes, {}, nullptr};
    if (!decode(bytes, len, &text, work.cps.get(), work.offsets.get())) return WordBreak::kInvalid;
    const Dictionary dict{trie, words, &text, starts};
    const int n = static_cast<int>(text.cps.size());
    std::vector<int> &breaks = work.breaks;
    for (int i = 0; i < n;) {
        if (!in_run(text.cps[static_cast<size_t>(i)])) {
            i++;
            continue;
        }
        int end = i;
        while (end < n && in_run(text.cps[static_cast<size_t>(end)])) end++;
        int letters = i;
        while (letters < end && thai_mark(text.cps[static_cast<size_t>(letters)])) letters++;
        if (letters < end && !continues_word(text.cps, letters)) {
            divide_run(dict, text.cps, i, letters, breaks);
            if (letters > 0) breaks.push_back(letters);
            i = letters;
        }
        divide_run(dict, text.cps, i, end, breaks);
        i = end;
    }
    size_t copied = 0;
    bool any = false;
    for (int b : breaks) {
        auto at = static_cast<size_t>(b);
        if (!letter_or_mark(text.cps[at - 1]) || !letter_or_mark(text.cps[at])) continue;
        if (!any) {
            out.n = 0;
            out.reserve(len + breaks.size() + 1);
            any = true;
        }
        out.append(bytes + copied, text.offsets[at] - copied);
        out.append(" ", 1);
        copied = text.offsets[at];
    }
    if (!any) return WordBreak::kUnchanged;
    out.append(bytes + copied, len - copied);
    out.terminate();
    return WordBreak::kWritten;
}

}  // namespace

namespace norvane::translit {

WordBreak word_break_into(trie_t *trie, trie_prefix_result_t words, const char *text, size_t len,
                          TextBuffer &out, WordStarts *starts) {
    return word_break(trie, words, text, strnlen(text, len), out, starts);
}

}  // namespace norvane::translit

char *transliteration_word_break(trie_t *trie, trie_prefix_result_t words, const char *text, size_t len) {
    if (trie == nullptr || text == nullptr) return nullptr;
    len = strnlen(text, len);
    try {
        TextBuffer out;
        switch (word_break(trie, words, text, len, out, nullptr)) {
            case WordBreak::kWritten:
                return out.release();
            case WordBreak::kUnchanged:
                return copy_of(text, len);
            case WordBreak::kInvalid:
                break;
        }
        return nullptr;
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
}
