#include "compiler.h"
#include "output_context.h"
#include "composed_output.h"
#include "filter_escape.h"
#include "revisit_output.h"

#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/usetiter.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <set>
#include <sstream>

namespace cldr_translit {

namespace {

std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::vector<std::string> split_ws(const std::string& s) {
    std::istringstream in(s);
    std::vector<std::string> out;
    for (std::string w; in >> w;) out.push_back(w);
    return out;
}

// Table names never contain the key separator.
std::string table_name(std::string s) {
    s = lower(std::move(s));
    std::replace(s.begin(), s.end(), '|', '-');
    return s;
}

std::string unicode_to_utf8(const icu::UnicodeString& u) {
    std::string s;
    u.toUTF8String(s);
    return s;
}

// Characters worth listing when a set is too large to enumerate: ASCII, Latin-1,
// combining diacritics, general and CJK punctuation.
const icu::UnicodeSet& base_universe() {
    static const icu::UnicodeSet u = [] {
        UErrorCode st = U_ZERO_ERROR;
        icu::UnicodeSet s(icu::UnicodeString(u"[\\u0009\\u000A\\u0020-\\u007E\\u00A0-\\u00FF\\u0300-\\u036F"
                                             u"\\u2000-\\u206F\\u3000-\\u303F]"),
                          st);
        s.freeze();
        return s;
    }();
    return u;
}

// The letters of the Unicode blocks of a filter's non-Latin letters.
icu::UnicodeSet letters_of_blocks(const icu::UnicodeSet& filter) {
    icu::UnicodeSet out;
    std::set<int32_t> blocks;
    icu::UnicodeSetIterator it(filter);
    while (it.next()) {
        if (it.isString()) continue;
        UChar32 c = it.getCodepoint();
        if (c < 0x250 || !u_isalpha(c)) continue;
        blocks.insert(u_getIntPropertyValue(c, UCHAR_BLOCK));
    }
    for (int32_t b : blocks) {
        UErrorCode st = U_ZERO_ERROR;
        icu::UnicodeSet s;
        s.applyIntPropertyValue(UCHAR_BLOCK, b, st);
        if (U_FAILURE(st)) continue;
        icu::UnicodeSet l;
        l.applyIntPropertyValue(UCHAR_GENERAL_CATEGORY_MASK, U_GC_L_MASK, st);
        if (U_FAILURE(st)) continue;
        s.retainAll(l);
        out.addAll(s);
    }
    return out;
}

struct Context {
    const TransformSource* src = nullptr;
    std::string name;
    const icu::UnicodeSet* filter = nullptr;
    // What a pattern can meet in the current pass: the filter plus what earlier steps
    // wrote (ICU filters the input once; later passes also see their output). NULL: anything.
    const icu::UnicodeSet* pattern_filter = nullptr;
    icu::UnicodeSet reachable;
    icu::UnicodeSet universe;
    const CompileOptions* opts = nullptr;
    std::vector<Note>* notes = nullptr;
    std::set<std::string> noted;  // one note per line and message
    std::map<std::pair<const icu::UnicodeSet*, int>, std::vector<std::string>> member_cache;
    // Set elements of the transliterator, by their ranges: ids for the step's key set.
    std::map<CodePointRanges, size_t> char_set_ids;
    // Set elements that end a rule's before-context in the current pass, by the
    // key text the walk has read before them (pattern, 0x86, the nearer
    // context in walk order): a later rule's literal there that the set holds
    // never matches in ICU, the earlier rule does.
    std::map<std::string, std::vector<size_t>> final_char_sets;
    std::vector<CodePointRanges> char_set_list;  // by id

    size_t char_set_id(const CodePointRanges& ranges) {
        auto [it, fresh] = char_set_ids.emplace(ranges, char_set_ids.size());
        if (fresh) char_set_list.push_back(ranges);
        return it->second;
    }
    size_t shadowed_literals = 0;
    // Sets made while compiling, kept while member_cache may name their address.
    std::vector<std::shared_ptr<const icu::UnicodeSet>> made_sets;
    // Sets the compiler limited itself: listed whole, however large.
    std::set<const icu::UnicodeSet*> listed_whole;

    void note(int line, const std::string& msg) {
        std::string k = std::to_string(line) + msg;
        if (!noted.insert(k).second) return;
        notes->push_back({src->file, line, name, msg});
    }
};

enum class Role { Pattern, BeforeContext, AfterContext };

// The members of a set as UTF-8 strings, restricted as the transliterator needs.
std::vector<std::string> members_uncached(const icu::UnicodeSet& set, Role role, Context& cx, int line) {
    // Copies of frozen sets stay frozen: build a thawed one.
    icu::UnicodeSet s;
    s.addAll(set);
    if (role == Role::Pattern && cx.pattern_filter) {
        // A character outside the filter never reaches the rules.
        std::vector<icu::UnicodeString> strings;
        icu::UnicodeSetIterator sit(s);
        while (sit.next())
            if (sit.isString()) strings.push_back(sit.getString());
        s.retainAll(*cx.pattern_filter);
        for (const auto& str : strings) s.add(str);
    }
    if (static_cast<size_t>(s.size()) > cx.opts->max_set_members && !cx.listed_whole.count(&set)) {
        size_t before = static_cast<size_t>(s.size());
        s.retainAll(cx.universe);
        cx.note(line, "set of " + std::to_string(before) + " members restricted to the " +
                          std::to_string(s.size()) + " the transliterator can meet");
    }
    std::vector<std::string> out;
    icu::UnicodeSetIterator it(s);
    while (it.next()) {
        if (it.isString()) {
            std::string m = unicode_to_utf8(it.getString());
            if (!m.empty()) out.push_back(m);
            continue;
        }
        UChar32 c = it.getCodepoint();
        if (c == 0 || (c >= 0xD800 && c <= 0xDFFF) || c == 0xFFFF || c == 0xFFFE) continue;
        out.push_back(u32_to_utf8(static_cast<char32_t>(c)));
    }
    return out;
}

// Sets are shared by every rule that names the same variable: expand each once.
const std::vector<std::string>& members(const icu::UnicodeSet& set, Role role, Context& cx, int line) {
    auto key = std::make_pair(&set, static_cast<int>(role));
    auto it = cx.member_cache.find(key);
    if (it != cx.member_cache.end()) {
        if (static_cast<size_t>(set.size()) > cx.opts->max_set_members && !cx.listed_whole.count(&set))
            cx.note(line, "set of " + std::to_string(set.size()) + " members restricted to the " +
                              std::to_string(it->second.size()) + " the transliterator can meet");
        return it->second;
    }
    std::vector<std::string> m = members_uncached(set, role, cx, line);
    return cx.member_cache.emplace(key, std::move(m)).first->second;
}

// Context members narrowed to the base characters, for rules that would expand too far.
const std::vector<std::string>& narrow_members(const icu::UnicodeSet& set, Context& cx) {
    auto key = std::make_pair(&set, 100);
    auto it = cx.member_cache.find(key);
    if (it != cx.member_cache.end()) return it->second;
    icu::UnicodeSet s;
    s.addAll(set);
    s.retainAll(base_universe());
    std::vector<std::string> out;
    icu::UnicodeSetIterator i(s);
    while (i.next()) {
        if (i.isString()) continue;
        UChar32 c = i.getCodepoint();
        if (c == 0 || c == 0xFFFF || c == 0xFFFE) continue;
        out.push_back(u32_to_utf8(static_cast<char32_t>(c)));
    }
    return cx.member_cache.emplace(key, std::move(out)).first->second;
}

using Elems = std::vector<PatternElem>;

// The code points of a set as ranges (strings left out).
CodePointRanges ranges_of(const icu::UnicodeSet& set) {
    CodePointRanges out;
    for (int32_t i = 0; i < set.getRangeCount(); ++i)
        out.push_back({static_cast<uint32_t>(set.getRangeStart(i)), static_cast<uint32_t>(set.getRangeEnd(i))});
    return out;
}

// A key-side set beside set elements: the transliterator's universe plus the
// set's members in the BMP (ideographs and kana beside Han-Spacedhan's sets).
std::vector<std::string> bmp_members(const icu::UnicodeSet& set, const Context& cx) {
    icu::UnicodeSet wide;
    wide.addAll(cx.universe);
    wide.add(0x20, 0xD7FF);
    wide.add(0xE000, 0xFFFD);
    icu::UnicodeSet s;
    s.addAll(set);
    s.retainAll(wide);
    std::vector<std::string> out;
    icu::UnicodeSetIterator it(s);
    while (it.next()) {
        if (it.isString()) continue;
        UChar32 c = it.getCodepoint();
        if (c == 0 || c == 0xFFFF || c == 0xFFFE) continue;
        out.push_back(u32_to_utf8(static_cast<char32_t>(c)));
    }
    return out;
}

// Expands ?, * and + into variants without quantifiers (* and + up to two repeats).
bool expand_quantifiers(const Elems& in, std::vector<Elems>& out, bool& approximated, size_t limit) {
    out.assign(1, Elems{});
    for (const PatternElem& e : in) {
        if (e.quant && e.kind == PatternElem::GroupClose) return false;
        std::vector<int> counts;
        switch (e.quant) {
            case '?': counts = {1, 0}; break;
            case '*': counts = {2, 1, 0}; approximated = true; break;
            case '+': counts = {2, 1}; approximated = true; break;
            default: counts = {1}; break;
        }
        std::vector<Elems> next;
        for (const Elems& v : out) {
            for (int n : counts) {
                Elems w = v;
                PatternElem plain = e;
                plain.quant = 0;
                for (int k = 0; k < n; ++k) w.push_back(plain);
                next.push_back(std::move(w));
            }
        }
        if (next.size() > limit) return false;
        out = std::move(next);
    }
    return true;
}

bool has_anchor(const Elems& v) {
    return std::any_of(v.begin(), v.end(), [](const PatternElem& e) {
        return e.kind == PatternElem::AnchorStart || e.kind == PatternElem::AnchorEnd;
    });
}

// Output pieces to text; false when a group number would run into following digits.
bool output_text(const std::vector<OutputPiece>& pieces, std::string& out) {
    for (size_t i = 0; i < pieces.size(); ++i) {
        const OutputPiece& p = pieces[i];
        if (p.kind == OutputPiece::Text) {
            out += u32_to_utf8(p.text);
        } else {
            out.push_back('\x1D');
            out += std::to_string(p.group);
            if (i + 1 < pieces.size() && pieces[i + 1].kind == OutputPiece::Text && !pieces[i + 1].text.empty() &&
                pieces[i + 1].text[0] >= '0' && pieces[i + 1].text[0] <= '9')
                return false;
        }
    }
    return true;
}

bool is_char_set_mark(char32_t c, const CompiledRule& r) {
    return c >= kCharSetMark && c < kCharSetMark + r.char_sets.size();
}

// The walk's view of a before-context text: nearest character first, each set
// mark as 0x8A, its id, 0x8A.
std::string walk_text(const std::u32string& bef, size_t from, size_t to, const CompiledRule& r, Context& cx) {
    std::string out;
    for (size_t k = to; k > from; --k) {
        char32_t c = bef[k - 1];
        if (is_char_set_mark(c, r)) {
            size_t id = cx.char_set_id(r.char_sets[c - kCharSetMark]);
            out += '\x8a';
            out += std::to_string(id);
            out += '\x8a';
        } else {
            out += u32_to_utf8(c);
        }
    }
    return out;
}

bool ranges_hold(const CodePointRanges& ranges, char32_t c) {
    auto it = std::upper_bound(ranges.begin(), ranges.end(), c,
                               [](char32_t v, const std::pair<uint32_t, uint32_t>& rg) { return v < rg.first; });
    return it != ranges.begin() && c <= std::prev(it)->second;
}

// A key whose before-context ends (outermost) in a set element.
void record_final_char_set(const std::string& pat, const std::string& bef, const CompiledRule& r, Context& cx) {
    std::u32string b = utf8_to_u32(bef);
    if (b.empty() || !is_char_set_mark(b[0], r)) return;
    std::string at = pat;
    at.push_back('\x86');
    at += walk_text(b, 1, b.size(), r, cx);
    size_t id = cx.char_set_id(r.char_sets[b[0] - kCharSetMark]);
    std::vector<size_t>& ids = cx.final_char_sets[at];
    if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
}

// Whether an earlier rule's final set element takes a character of this
// literal before-context at the same place of the walk.
bool literal_is_shadowed(const std::string& pat, const std::string& bef, Context& cx) {
    if (cx.final_char_sets.empty()) return false;
    std::u32string b = utf8_to_u32(bef);
    std::string at = pat;
    at.push_back('\x86');
    for (size_t k = b.size(); k > 0; --k) {
        char32_t c = b[k - 1];
        if (c == 0xFFFF) break;  // the start of the text: no set element matches there
        auto it = cx.final_char_sets.find(at);
        if (it != cx.final_char_sets.end())
            for (size_t id : it->second)
                if (ranges_hold(cx.char_set_list[id], c)) return true;
        at += u32_to_utf8(c);
    }
    return false;
}

void compile_variant(const Rule& r, const Elems& before, const Elems& pattern, const Elems& after, Context& cx,
                     std::set<std::string>& step_keys, CompiledStep& step, size_t max_keys, bool at_end = false) {
    if (has_anchor(before) || has_anchor(pattern) || has_anchor(after)) {
        cx.note(r.line, "anchor ^ or $ cannot be expressed: rule skipped");
        return;
    }
    // The outermost after-context element, when its set holds U+FFFF, also
    // matches past the text's end, as ICU's sets do: a second variant without
    // it ends at the end of the text.
    if (!at_end) {
        auto outer = std::find_if(after.rbegin(), after.rend(), [](const PatternElem& e) {
            return e.kind == PatternElem::Char || e.kind == PatternElem::Set;
        });
        if (outer != after.rend() && outer->kind == PatternElem::Set && !outer->quant &&
            outer->set->contains(0xFFFF)) {
            Elems inner(after.begin(), std::prev(outer.base()));
            // Groups around the dropped element would be left open.
            bool plain = std::none_of(std::prev(outer.base()), after.end(), [](const PatternElem& e) {
                return e.kind == PatternElem::GroupOpen || e.kind == PatternElem::GroupClose;
            });
            if (plain) compile_variant(r, before, pattern, inner, cx, step_keys, step, max_keys, true);
        }
    }
    bool pattern_empty = std::none_of(pattern.begin(), pattern.end(), [](const PatternElem& e) {
        return e.kind == PatternElem::Char || e.kind == PatternElem::Set;
    });
    bool has_before = std::any_of(before.begin(), before.end(), [](const PatternElem& e) {
        return e.kind == PatternElem::Char || e.kind == PatternElem::Set;
    });
    if (pattern_empty && (after.empty() || !has_before)) {
        // With nothing to match and no before-context to stop it, the rule would fire again
        // on its own revisit text.
        cx.note(r.line, "rule that matches no character: skipped");
        return;
    }
    // "a {} b → x" inserts x: its after-context is matched, written back as revisit text,
    // and the before-context keeps it from matching again there.
    CompiledRule out;
    out.line = r.line;
    // Slots of alternatives, in key order.
    std::vector<std::vector<std::string>> slots;
    std::vector<const icu::UnicodeSet*> context_sets;  // per slot: the context set it came from
    size_t pos = 0;
    std::vector<size_t> open_stack;
    bool variable_width = false;
    int max_group = 0;
    for (const PatternElem& e : pattern) {
        switch (e.kind) {
            case PatternElem::GroupOpen:
                if (!open_stack.empty()) {
                    cx.note(r.line, "nested groups: rule skipped");
                    return;
                }
                open_stack.push_back(out.groups.size());
                out.groups.push_back({pos, 0});
                break;
            case PatternElem::GroupClose:
                out.groups[open_stack.back()].second = pos - out.groups[open_stack.back()].first;
                open_stack.pop_back();
                break;
            case PatternElem::Char:
                // A character outside the filter never reaches the rules.
                if (cx.pattern_filter && !cx.pattern_filter->contains(static_cast<UChar32>(e.cp))) return;
                slots.push_back({u32_to_utf8(e.cp)});
                ++pos;
                break;
            case PatternElem::Set:
                if (e.set->hasStrings()) variable_width = true;
                slots.push_back(members(*e.set, Role::Pattern, cx, r.line));
                ++pos;
                break;
            default: break;
        }
    }
    max_group = static_cast<int>(out.groups.size());
    std::vector<OutputPiece> revisit = r.revisit;
    // An after-context becomes part of the key and comes back as revisit text.
    if (!after.empty()) {
        size_t start = pos;
        for (const PatternElem& e : after) {
            if (e.kind == PatternElem::Char) {
                slots.push_back({u32_to_utf8(e.cp)});
            } else if (e.kind == PatternElem::Set) {
                if (e.set->hasStrings()) variable_width = true;
                slots.push_back(members(*e.set, Role::AfterContext, cx, r.line));
                context_sets.resize(slots.size(), nullptr);
                context_sets.back() = e.set.get();
            } else {
                continue;  // groups in a context are not referenced
            }
            ++pos;
        }
        out.groups.push_back({start, pos - start});
        out.after_chars = pos - start;
        revisit.push_back({OutputPiece::GroupRef, {}, static_cast<int>(out.groups.size())});
        if (std::any_of(after.begin(), after.end(), [](const PatternElem& e) {
                return e.kind == PatternElem::Set && e.set->contains(0xFFFF) && e.quant;
            }))
            cx.note(r.line, "after-context whose repeated set also accepts the end of the text: not at the end");
    }
    if (variable_width && !out.groups.empty()) {
        cx.note(r.line, "group positions after a multi-character set member: rule skipped");
        return;
    }
    std::vector<OutputPiece> repl = r.replacement;
    for (const auto& p : repl)
        if (p.kind == OutputPiece::GroupRef && p.group > max_group) {
            cx.note(r.line, "reference to a group that is not in the pattern: rule skipped");
            return;
        }
    // A group left empty by an optional element ("(x?)") captures nothing: drop it
    // and renumber the references.
    if (std::any_of(out.groups.begin(), out.groups.end(), [](const auto& g) { return g.second == 0; })) {
        std::vector<int> number(out.groups.size() + 1, 0);
        std::vector<std::pair<size_t, size_t>> kept;
        for (size_t i = 0; i < out.groups.size(); ++i)
            if (out.groups[i].second) {
                kept.push_back(out.groups[i]);
                number[i + 1] = static_cast<int>(kept.size());
            }
        auto remap = [&](std::vector<OutputPiece>& v) {
            std::vector<OutputPiece> o;
            for (OutputPiece p : v) {
                if (p.kind == OutputPiece::GroupRef) {
                    if (p.group <= 0 || static_cast<size_t>(p.group) >= number.size() || !number[p.group]) continue;
                    p.group = number[p.group];
                }
                if (p.kind == OutputPiece::Text && !o.empty() && o.back().kind == OutputPiece::Text) o.back().text += p.text;
                else o.push_back(p);
            }
            v = std::move(o);
        };
        remap(repl);
        remap(revisit);
        out.groups = std::move(kept);
    }
    if (!output_text(repl, out.replacement) || !output_text(revisit, out.revisit)) {
        cx.note(r.line, "group reference followed by a digit: rule skipped");
        return;
    }
    if (out.groups.empty() && out.revisit.find('\x1D') != std::string::npos) return;
    size_t pattern_slots = slots.size();
    if (!before.empty()) {
        // The outermost element, when its set holds U+FFFF, also matches at the
        // start of the text, as ICU's sets do past the text's edge; the
        // member kTextStartMember stands for that edge.
        const PatternElem* outermost = nullptr;
        for (const PatternElem& e : before)
            if (e.kind == PatternElem::Char || e.kind == PatternElem::Set) {
                outermost = &e;
                break;
            }
        for (auto it = before.rbegin(); it != before.rend(); ++it) {
            if (it->kind == PatternElem::Char) {
                slots.push_back({u32_to_utf8(it->cp)});
            } else if (it->kind == PatternElem::Set) {
                slots.push_back(members(*it->set, Role::BeforeContext, cx, r.line));
                if (&*it == outermost && !it->quant && it->set->contains(0xFFFF) &&
                    std::find(slots.back().begin(), slots.back().end(), kTextStartMember) == slots.back().end())
                    slots.back().push_back(kTextStartMember);
                context_sets.resize(slots.size(), nullptr);
                context_sets.back() = it->set.get();
            }
        }
    }
    context_sets.resize(slots.size(), nullptr);
    auto product = [&] {
        size_t total = 1;
        for (const auto& s : slots) {
            total *= std::max<size_t>(s.size(), 1);
            if (total > max_keys) return total;
        }
        return total;
    };
    size_t budget = max_keys;
    // An insertion whose key side and before-context were both restricted
    // would miss most of what it inserts between (every variant of
    // Han-Spacedhan's, not only those past the budget).
    auto restricted = [&](size_t from, size_t to) {
        for (size_t i = from; i < to; ++i)
            if (context_sets[i] && static_cast<size_t>(context_sets[i]->size()) > cx.opts->max_set_members) return true;
        return false;
    };
    bool lossy_insertion = pattern_empty && restricted(0, pattern_slots) && restricted(pattern_slots, slots.size());
    if (product() > max_keys || lossy_insertion) {
        // A large before-context set becomes one element tested by code point:
        // the whole set, as ICU has it, in one key.
        bool char_sets = false;
        for (size_t i = pattern_slots; i < slots.size(); ++i) {
            if (!context_sets[i] || out.char_sets.size() >= kMaxCharSetsPerRule) continue;
            if (slots[i].size() <= 64 && static_cast<size_t>(context_sets[i]->size()) <= cx.opts->max_set_members)
                continue;
            bool edge = std::find(slots[i].begin(), slots[i].end(), kTextStartMember) != slots[i].end();
            out.char_sets.push_back(ranges_of(*context_sets[i]));
            slots[i] = {u32_to_utf8(static_cast<char32_t>(kCharSetMark + out.char_sets.size() - 1))};
            if (edge) slots[i].push_back(kTextStartMember);
            char_sets = true;
        }
        if (char_sets && pattern_empty) {
            // An insertion's key side (its after-context) then lists its large
            // sets with their BMP members.
            budget = std::max(max_keys, cx.opts->max_keys_beside_char_sets);
            bool widened = false;
            for (size_t i = 0; i < pattern_slots; ++i) {
                if (!context_sets[i] || static_cast<size_t>(context_sets[i]->size()) <= cx.opts->max_set_members)
                    continue;
                std::vector<std::string> wide = bmp_members(*context_sets[i], cx);
                if (wide.size() > slots[i].size() && wide.size() <= budget) {
                    slots[i] = std::move(wide);
                    widened = true;
                }
            }
            if (widened && product() <= budget)
                cx.note(r.line, "an insertion's large key-side sets listed with their BMP members");
        }
        if (char_sets && product() <= budget)
            cx.note(r.line, "large before-context sets compiled as one character of the set, tested by code point");
    }
    if (product() > budget) {
        // Narrow the large context sets to ASCII, Latin-1, combining marks and punctuation.
        for (size_t i = 0; i < slots.size(); ++i)
            if (context_sets[i] && slots[i].size() > 64) {
                bool edge = std::find(slots[i].begin(), slots[i].end(), kTextStartMember) != slots[i].end();
                slots[i] = narrow_members(*context_sets[i], cx);
                if (edge) slots[i].push_back(kTextStartMember);
            }
        if (product() > budget) {
            cx.note(r.line, "rule expands to more than " + std::to_string(cx.opts->max_keys_per_rule) +
                                " keys: skipped");
            return;
        }
        cx.note(r.line, "large context sets narrowed to ASCII, Latin-1, combining marks and punctuation");
    }
    for (const auto& s : slots)
        if (s.empty()) return;  // a set with nothing the transliterator can meet
    std::vector<size_t> idx(slots.size(), 0);
    std::string key, pat, bef;
    for (;;) {
        pat.clear();
        bef.clear();
        for (size_t i = 0; i < pattern_slots; ++i) pat += slots[i][idx[i]];
        // Before-context slots were pushed nearest first; the text order is the reverse.
        for (size_t i = slots.size(); i > pattern_slots; --i) bef += slots[i - 1][idx[i - 1]];
        key = pat;
        key.push_back('\x86');
        if (out.char_sets.empty()) {
            key += bef;
        } else {
            // Set marks are the rule's own: the step's keys name the set itself.
            for (char32_t c : utf8_to_u32(bef)) {
                if (c >= kCharSetMark && c < kCharSetMark + out.char_sets.size()) {
                    size_t id = cx.char_set_id(out.char_sets[c - kCharSetMark]);
                    key += '\x8a';
                    key += std::to_string(id);
                    key += '\x8a';
                } else {
                    key += u32_to_utf8(c);
                }
            }
        }
        if (!out.char_sets.empty()) {
            record_final_char_set(pat, bef, out, cx);
        } else if (literal_is_shadowed(pat, bef, cx)) {
            ++cx.shadowed_literals;
            cx.note(r.line, "literal before-context beside an earlier rule's set element that holds its character: "
                            "key dropped, as the earlier rule matches there in ICU");
            key.clear();
        }
        if (key.empty()) {
            // shadowed
        } else if (at_end) {
            // An earlier rule on the same text without the end wins there, as in ICU.
            bool shadowed = step_keys.count(key) != 0;
            key.push_back('\x89');
            if (!shadowed && step_keys.insert(key).second) out.keys.push_back({pat, bef});
        } else if (step_keys.insert(key).second) {
            out.keys.push_back({pat, bef});
        }
        size_t i = slots.size();
        while (i > 0) {
            --i;
            if (++idx[i] < slots[i].size()) break;
            idx[i] = 0;
            if (i == 0) {
                i = slots.size() + 1;
                break;
            }
        }
        if (i == slots.size() + 1 || slots.empty()) break;
    }
    out.at_text_end = at_end;
    if (!out.keys.empty()) step.rules.push_back(std::move(out));
}

// Characters that canonical decompositions of the filter's characters produce after
// their first one (the combining marks NFD text can hold).
icu::UnicodeSet decomposition_marks(const icu::UnicodeSet* filter) {
    icu::UnicodeSet out;
    UErrorCode st = U_ZERO_ERROR;
    const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(st);
    if (U_FAILURE(st)) return out;
    for (UChar32 c = 0; c <= 0x2FFFF; ++c) {
        if (filter && !filter->contains(c)) continue;
        icu::UnicodeString d;
        if (!nfd->getDecomposition(c, d)) continue;
        for (int32_t i = U16_LENGTH(d.char32At(0)); i < d.length(); i += U16_LENGTH(d.char32At(i))) out.add(d.char32At(i));
    }
    return out;
}

// Every character of the (compatibility) decompositions of the set's characters.
void add_decompositions(icu::UnicodeSet& set, bool compat) {
    UErrorCode st = U_ZERO_ERROR;
    const icu::Normalizer2* n = compat ? icu::Normalizer2::getNFKDInstance(st) : icu::Normalizer2::getNFDInstance(st);
    if (U_FAILURE(st)) return;
    icu::UnicodeSet out;
    icu::UnicodeSetIterator it(set);
    while (it.next()) {
        if (it.isString()) continue;
        icu::UnicodeString d;
        if (!n->getDecomposition(it.getCodepoint(), d)) continue;
        for (int32_t i = 0; i < d.length(); i += U16_LENGTH(d.char32At(i))) out.add(d.char32At(i));
    }
    set.addAll(out);
}

// "::[set] NFD" (NFKD, NFKC) as a rule set: each character of the set that the
// form changes, mapped to its normal form on its own (sequences are not
// recomposed). False when the set changes too many characters to list.
bool filtered_normalization(const icu::UnicodeSet& set, const std::string& id, CompiledStep& step) {
    UErrorCode st = U_ZERO_ERROR;
    const icu::Normalizer2* n = id == "nfd"    ? icu::Normalizer2::getNFDInstance(st)
                                : id == "nfkd" ? icu::Normalizer2::getNFKDInstance(st)
                                               : icu::Normalizer2::getNFKCInstance(st);
    if (U_FAILURE(st)) return false;
    constexpr size_t kMaxMapped = 20000;
    for (int32_t i = 0; i < set.getRangeCount(); ++i) {
        for (UChar32 c = set.getRangeStart(i); c <= set.getRangeEnd(i); ++c) {
            if (c == 0 || (c >= 0xD800 && c <= 0xDFFF)) continue;
            icu::UnicodeString in(c);
            icu::UnicodeString out = n->normalize(in, st);
            if (U_FAILURE(st)) return false;
            if (out == in) continue;
            if (step.rules.size() >= kMaxMapped) return false;
            CompiledRule r;
            r.keys.push_back({u32_to_utf8(static_cast<char32_t>(c)), std::string()});
            r.replacement = unicode_to_utf8(out);
            step.rules.push_back(std::move(r));
        }
    }
    return true;
}

// A context of exactly a set and a starred set ("X Y*" before, "Y* X" after)
// becomes the one set X ∪ Y; false when the context has another shape.
bool merge_starred_context(std::vector<PatternElem>& ctx, bool before) {
    if (ctx.size() != 2 || ctx[0].kind != PatternElem::Set || ctx[1].kind != PatternElem::Set) return false;
    const PatternElem& plain = before ? ctx[0] : ctx[1];
    const PatternElem& starred = before ? ctx[1] : ctx[0];
    if (plain.quant || starred.quant != '*') return false;
    auto set = std::make_shared<icu::UnicodeSet>();  // a copy of a frozen set would stay frozen
    set->addAll(*plain.set);
    set->addAll(*starred.set);
    set->freeze();
    PatternElem e;
    e.kind = PatternElem::Set;
    e.set = set;
    ctx = {e};
    return true;
}

// The marks a deleted run "C { X+ → ;" may hold, within X: those the
// filter's canonical decompositions produce and the combining diacritics
// (other transliterators write them, U+0312 after thai-latin). Their
// supplement U+1DC0-1DFF and the marks for symbols would take latin-ascii's
// rule past its key budget (ɛ᷆ keeps its mark).
std::shared_ptr<const icu::UnicodeSet> deletion_marks(const icu::UnicodeSet& x, const icu::UnicodeSet* filter) {
    auto marks = std::make_shared<icu::UnicodeSet>();
    marks->addAll(x);
    icu::UnicodeSet allowed = decomposition_marks(filter);
    allowed.add(0x0300, 0x036F);
    marks->retainAll(allowed);
    marks->freeze();
    return marks;
}

// What such a run may follow: C as far as the transliterator can meet it, the
// letters of C in the Latin extension and IPA blocks that canonical
// decomposition leaves whole (ɔ̀ and ə́ reach the rules so, where è comes as e
// and a mark), and the marks themselves. Listed whole: the usual restriction
// would drop those letters again.
std::shared_ptr<const icu::UnicodeSet> deletion_context(const icu::UnicodeSet& c, const icu::UnicodeSet& marks,
                                                        Context& cx) {
    icu::UnicodeSet letters(0x0100, 0x02AF);
    UErrorCode st = U_ZERO_ERROR;
    icu::UnicodeSet alpha;
    alpha.applyIntPropertyValue(UCHAR_GENERAL_CATEGORY_MASK, U_GC_L_MASK, st);
    letters.retainAll(alpha);
    const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(st);
    auto out = std::make_shared<icu::UnicodeSet>();
    out->addAll(c);
    icu::UnicodeSet kept;
    kept.addAll(cx.universe);
    if (U_SUCCESS(st)) {
        icu::UnicodeSetIterator it(letters);
        while (it.next())
            if (!it.isString() && nfd->isInert(it.getCodepoint())) kept.add(it.getCodepoint());
    }
    out->retainAll(kept);
    out->addAll(marks);
    out->freeze();
    cx.listed_whole.insert(out.get());
    cx.made_sets.push_back(out);
    return out;
}

void compile_rule(const Rule& r0, Context& cx, std::set<std::string>& step_keys, CompiledStep& step, int depth = 0) {
    if (!r0.unsupported.empty()) {
        cx.note(r0.line, r0.unsupported + ": rule skipped");
        return;
    }
    Rule r = r0;
    size_t max_keys = cx.opts->max_keys_per_rule;
    // "C { X+ → ;" deletes a run of X after C: delete each X after C or after an X.
    if (r.pattern.size() == 1 && r.pattern[0].kind == PatternElem::Set &&
        (r.pattern[0].quant == '+' || r.pattern[0].quant == '*') && r.replacement.empty() && r.revisit.empty() &&
        r.after.empty()) {
        r.pattern[0].quant = 0;
        if (!r.before.empty() && r.before.back().kind == PatternElem::Set && !r.before.back().quant) {
            // Only the marks and letters a run can meet, or the keys multiply past reason.
            auto marks = deletion_marks(*r.pattern[0].set, cx.filter);
            r.pattern[0].set = marks;
            cx.made_sets.push_back(marks);
            cx.listed_whole.insert(marks.get());
            r.before.back().set = deletion_context(*r.before.back().set, *marks, cx);
            cx.note(r.line, "deleted run X+ after C compiled as each X after C or X, X limited to marks of "
                            "decompositions and U+0300-036F, C to what the transliterator can meet and the "
                            "letters of U+0100-02AF that NFD leaves whole");
            max_keys = cx.opts->max_keys_per_deletion;
        }
    }
    bool approx = false;
    std::vector<Elems> bv, pv, av;
    if (!expand_quantifiers(r.before, bv, approx, 16) || !expand_quantifiers(r.pattern, pv, approx, 16) ||
        !expand_quantifiers(r.after, av, approx, 16)) {
        cx.note(r.line, "quantified group or too many quantifiers: rule skipped");
        return;
    }
    if (approx) cx.note(r.line, "quantifier * or + expanded to at most two repeats");
    size_t notes_before = cx.notes->size();
    for (const auto& p : pv)
        for (const auto& a : av)
            for (const auto& b : bv) compile_variant(r, b, p, a, cx, step_keys, step, max_keys);
    bool skipped = false;
    for (size_t i = notes_before; i < cx.notes->size(); ++i)
        skipped = skipped || (*cx.notes)[i].message.find("keys: skipped") != std::string::npos;
    if (!skipped || depth > 0) return;
    // A context "X Y*" (before) or "Y* X" (after), as in Greek-Latin's
    // $afterLetter { ς, multiplies past the budget with its repeats: match one
    // character of X or Y instead. Marks (the usual Y) follow letters (the
    // usual X) in real text, so this differs only where Y stands alone.
    Rule merged = r0;
    bool changed = merge_starred_context(merged.before, true) | merge_starred_context(merged.after, false);
    if (!changed) return;
    for (const auto* ctx : {&merged.before, &merged.after})
        if (ctx->size() == 1) cx.made_sets.push_back((*ctx)[0].set);
    for (size_t i = notes_before; i < cx.notes->size(); ++i) {
        const Note& n = (*cx.notes)[i];
        cx.noted.erase(std::to_string(n.line) + n.message);
    }
    cx.notes->resize(notes_before);
    cx.note(r.line, "context X Y* (or Y* X) compiled as one character of X or Y, the full form being too large");
    compile_rule(merged, cx, step_keys, step, depth + 1);
}

// The engine matches before-contexts against the pass's input, ICU against
// the text already rewritten. Where a one-character rule of the pass rewrites
// a character, what ICU sees before the next one is the end of its output: so
// a context set holds an input character exactly when the text it is
// rewritten to ends in the set (InterIndic-Latin's "$vowels { $wi → ''i"
// names Latin vowels, its "[^[[:L:][̀-͌]]] { $aa" must not fire after a
// vowel written as a letter). Characters whose rules disagree on that, and
// those no such rule rewrites, keep their membership; a character one of
// whose rules writes into the set joins it. Returns how many contexts changed.
size_t rewrite_aware_contexts(std::vector<Rule>& rules) {
    // Only where the pass never writes what it reads: elsewhere a context may
    // see the pass's own output in the input's letters (Russian-Latin-BGN).
    icu::UnicodeSet input, written;
    for (const Rule& r : rules) {
        for (const PatternElem& e : r.pattern) {
            if (e.kind == PatternElem::Char) input.add(static_cast<UChar32>(e.cp));
            else if (e.kind == PatternElem::Set) input.addAll(*e.set);
        }
        for (const auto* out : {&r.replacement, &r.revisit})
            for (const OutputPiece& piece : *out)
                for (char32_t c : piece.text) written.add(static_cast<UChar32>(c));
    }
    if (written.containsSome(input)) return 0;
    std::map<UChar32, std::set<UChar32>> last_written;  // input character -> last characters its rules write
    for (const Rule& r : rules) {
        if (!r.before.empty() || r.pattern.size() != 1 || r.pattern[0].kind != PatternElem::Char ||
            r.pattern[0].quant || !r.revisit.empty())
            continue;
        auto c = static_cast<UChar32>(r.pattern[0].cp);
        const OutputPiece* last = r.replacement.empty() ? nullptr : &r.replacement.back();
        if (last == nullptr || last->kind != OutputPiece::Text || last->text.empty()) {
            last_written[c].insert(-1);  // writes nothing or a group: unknown
            continue;
        }
        last_written[c].insert(static_cast<UChar32>(last->text.back()));
    }
    size_t changed = 0;
    for (Rule& r : rules) {
        if (r.before.size() != 1 || r.before[0].kind != PatternElem::Set || r.before[0].quant) continue;
        const icu::UnicodeSet& b = *r.before[0].set;
        auto set = std::make_shared<icu::UnicodeSet>();
        set->addAll(b);
        for (const auto& [c, written] : last_written) {
            if (written.count(-1)) continue;
            size_t in = 0;
            for (UChar32 w : written) in += b.contains(w);
            if (in > 0) set->add(c);
            else if (in == 0) set->remove(c);
        }
        if (*set == b) continue;
        set->freeze();
        r.before[0].set = set;
        ++changed;
    }
    return changed;
}

// A pass whose insertions read its own output is split into several steps.
bool split_pass(const Pass& pass, const std::string& name, Context& cx, std::vector<CompiledStep>& steps) {
    SplitEnv env;
    env.members = [&cx](const icu::UnicodeSet& set, SplitRole role, int line) {
        Role r = role == SplitRole::Pattern ? Role::Pattern
                 : role == SplitRole::BeforeContext ? Role::BeforeContext
                                                    : Role::AfterContext;
        return members(set, r, cx, line);
    };
    env.note = [&cx](int line, const std::string& msg) { cx.note(line, msg); };
    env.universe = [&cx] {
        std::vector<std::string> out;
        icu::UnicodeSetIterator it(cx.universe);
        while (it.next()) {
            if (it.isString()) continue;
            UChar32 c = it.getCodepoint();
            if (c == 0 || (c >= 0xD800 && c <= 0xDFFF) || c == 0xFFFF || c == 0xFFFE) continue;
            out.push_back(u32_to_utf8(static_cast<char32_t>(c)));
        }
        return out;
    };
    env.compile_rule = [&cx](const Rule& r, std::set<std::string>& keys, CompiledStep& step) {
        compile_rule(r, cx, keys, step);
    };
    return split_output_insertions(pass, name, env, steps);
}

// Literal characters of the rules: the characters the transliterator is written for.
void collect_literals(const ParsedTransform& p, size_t max_set, icu::UnicodeSet& out) {
    auto add = [&](const Elems& v) {
        for (const auto& e : v) {
            if (e.kind == PatternElem::Char) out.add(static_cast<UChar32>(e.cp));
            else if (e.kind == PatternElem::Set && static_cast<size_t>(e.set->size()) <= max_set) out.addAll(*e.set);
        }
    };
    for (const auto& pass : p.passes)
        for (const auto& r : pass.rules) {
            add(r.before);
            add(r.pattern);
            add(r.after);
        }
}

struct Resolver {
    std::map<std::string, std::string> ids;  // lower-case id -> table name
    void add(const std::string& id, const std::string& name) {
        std::string k = lower(id);
        ids.emplace(k, name);
        std::string k2 = k;
        std::replace(k2.begin(), k2.end(), '/', '-');
        ids.emplace(k2, name);
    }
    std::string find(const std::string& id) const {
        std::string k = lower(id);
        auto it = ids.find(k);
        if (it != ids.end()) return it->second;
        if (k.rfind("any-", 0) == 0) return find(id.substr(4));
        return {};
    }
};

CompiledTransliterator case_mapping(const std::string& name, bool upper) {
    CompiledTransliterator t;
    t.name = name;
    t.internal = true;
    CompiledStep step;
    step.name = "case";
    for (UChar32 c = 0x41; c <= 0x1FFFF; ++c) {
        if (!u_isdefined(c) || (upper ? !u_hasBinaryProperty(c, UCHAR_CHANGES_WHEN_UPPERCASED)
                                      : !u_hasBinaryProperty(c, UCHAR_CHANGES_WHEN_LOWERCASED)))
            continue;
        icu::UnicodeString s(c);
        if (upper) s.toUpper(icu::Locale::getRoot());
        else s.toLower(icu::Locale::getRoot());
        CompiledRule r;
        r.keys.push_back({u32_to_utf8(static_cast<char32_t>(c)), std::string()});
        r.replacement = unicode_to_utf8(s);
        step.rules.push_back(std::move(r));
    }
    t.steps.push_back(std::move(step));
    return t;
}

}  // namespace

namespace {

// The first alias in its readable form (BCP 47 forms hold "-t-"), as a table name.
std::string readable_alias(const std::string& aliases) {
    for (const auto& a : split_ws(aliases)) {
        if (a.find("-t-") != std::string::npos) continue;
        std::string n = a;
        std::replace(n.begin(), n.end(), '/', '-');
        return table_name(n);
    }
    return {};
}

}  // namespace

std::string forward_name(const TransformSource& t) {
    // A few files are named after their backward direction (Thaana-Latin.xml
    // declares Latn -> Thaa): the stem would give the Latin-to-X rules the
    // X-Latin name and drop the real X-Latin transform.
    std::string stem = table_name(t.stem);
    if (t.direction == "both" && stem == readable_alias(t.backward_alias)) {
        std::string forward = readable_alias(t.alias);
        if (!forward.empty() && forward != stem) return forward;
    }
    return stem;
}

std::string backward_name(const TransformSource& t) {
    std::string alias = readable_alias(t.backward_alias);
    if (!alias.empty()) return alias;
    size_t dash = t.stem.find('-');
    if (dash == std::string::npos) return table_name(t.stem + "-reverse");
    size_t dash2 = t.stem.find('-', dash + 1);
    std::string a = t.stem.substr(0, dash);
    std::string b = t.stem.substr(dash + 1, dash2 == std::string::npos ? std::string::npos : dash2 - dash - 1);
    std::string rest = dash2 == std::string::npos ? "" : t.stem.substr(dash2);
    return table_name(b + "-" + a + rest);
}

CompileResult compile_transforms(const std::vector<TransformSource>& sources, const CompileOptions& opts) {
    CompileResult res;
    struct Job {
        const TransformSource* src;
        Direction dir;
        std::string name;
        std::vector<std::string> aliases;
    };
    std::vector<Job> jobs;
    Resolver resolver;
    std::set<std::string> taken;
    for (const auto& t : sources) {
        bool fwd = t.direction != "backward";
        bool back = t.direction == "both" || t.direction == "backward";
        std::string variant = t.variant.empty() ? "" : "/" + t.variant;
        if (fwd) {
            Job j{&t, Direction::Forward, forward_name(t), {}};
            for (const auto& a : split_ws(t.alias)) j.aliases.push_back(table_name(a));
            j.aliases.push_back(table_name(t.source + "-" + t.target + variant));
            jobs.push_back(j);
        }
        if (back) {
            Job j{&t, Direction::Backward, backward_name(t), {}};
            for (const auto& a : split_ws(t.backward_alias)) j.aliases.push_back(table_name(a));
            j.aliases.push_back(table_name(t.target + "-" + t.source + variant));
            jobs.push_back(j);
        }
    }
    // Names first, so aliases never shadow a real transliterator.
    std::vector<Job> kept;
    for (auto& j : jobs) {
        if (!taken.insert(j.name).second) {
            res.notes.push_back({j.src->file, j.src->rules_line, j.name, "name already taken: transform skipped"});
            continue;
        }
        kept.push_back(j);
    }
    for (auto& j : kept) {
        resolver.add(j.name, j.name);
        std::vector<std::string> aliases;
        for (const auto& a : j.aliases) {
            if (a == j.name || !taken.insert(a).second) continue;
            aliases.push_back(a);
            resolver.add(a, j.name);
        }
        j.aliases = aliases;
    }
    std::set<std::string> builtins_kept;
    for (const auto& b : opts.builtins) {
        if (taken.insert(b.name).second) {
            resolver.add(b.name, b.name);
            builtins_kept.insert(b.name);
        } else res.notes.push_back({b.file, 0, b.name, "name already taken: word list skipped"});
    }
    bool need_lower = false, need_upper = false;
    // Filtered copies of transforms named by "::[set] Id" steps, made on demand.
    std::map<std::pair<std::string, std::string>, std::string> filtered_names;  // (target, set) -> name
    struct Extra {
        Job job;
        std::shared_ptr<const icu::UnicodeSet> filter;
    };
    std::vector<Extra> extras;
    std::map<std::string, const Job*> job_of;
    for (const auto& j : kept) job_of[j.name] = &j;
    auto filtered_copy = [&](const std::string& target, const std::shared_ptr<const icu::UnicodeSet>& f) {
        icu::UnicodeString pat;
        f->toPattern(pat, true);
        std::string key = unicode_to_utf8(pat);
        auto it = filtered_names.find({target, key});
        if (it != filtered_names.end()) return it->second;
        auto jt = job_of.find(target);
        if (jt == job_of.end()) return std::string();
        std::string name = target + "-filtered" + std::to_string(filtered_names.size() + 1);
        filtered_names[{target, key}] = name;
        Job j = *jt->second;
        j.name = name;
        j.aliases.clear();
        extras.push_back({j, f});
        return name;
    };
    auto compile_job = [&](const Job& j, const std::shared_ptr<const icu::UnicodeSet>& extra_filter) {
        ParsedTransform p = parse_rules(j.src->rules, j.dir, j.src->rules_line);
        if (extra_filter) {
            auto f = std::make_shared<icu::UnicodeSet>();
            f->addAll(*extra_filter);
            if (p.filter) f->retainAll(*p.filter);
            f->freeze();
            p.filter = f;
        }
        Context cx;
        cx.src = j.src;
        cx.name = j.name;
        cx.opts = &opts;
        cx.notes = &res.notes;
        for (const auto& d : p.diagnostics) cx.note(d.line, d.message);
        cx.filter = p.filter.get();
        if (p.filter) {
            cx.reachable.addAll(*p.filter);
            cx.pattern_filter = &cx.reachable;
        }
        cx.universe.addAll(base_universe());
        collect_literals(p, opts.max_set_members, cx.universe);
        if (p.filter && static_cast<size_t>(p.filter->size()) <= opts.max_set_members) {
            cx.universe.addAll(*p.filter);
            // Contexts see the text outside the filter: the other letters of the
            // filter's script blocks (Ukrainian і beside Russian Х) stand in them.
            icu::UnicodeSet letters = letters_of_blocks(*p.filter);
            if (static_cast<size_t>(letters.size()) <= opts.max_set_members) cx.universe.addAll(letters);
        }
        if (p.filter)
            cx.note(j.src->rules_line, "global filter: rules see only its characters; normalisation steps do not");
        CompiledTransliterator t;
        t.name = j.name;
        t.internal = j.src->internal || extra_filter != nullptr;
        t.aliases = j.aliases;
        t.file = j.src->file;
        t.line = j.src->rules_line;
        t.filter = p.filter;
        t.universe = std::make_shared<const icu::UnicodeSet>(cx.universe);
        int pass_no = 0;
        // ICU reads a run of "::" steps as one compound whose first step's
        // filter covers the whole run ("::[set] nfkc; ::fullwidth-halfwidth;").
        std::shared_ptr<const icu::UnicodeSet> run_filter;
        bool in_run = false;
        for (const auto& pass0 : p.passes) {
            Pass pass_copy;
            const Pass* pass_ptr = &pass0;
            if (pass0.kind == Pass::Rules) {
                in_run = false;
            } else if (!in_run) {
                in_run = true;
                run_filter = pass0.filter;
            } else if (run_filter) {
                pass_copy = pass0;
                auto f = std::make_shared<icu::UnicodeSet>();
                f->addAll(*run_filter);
                if (pass0.filter) f->retainAll(*pass0.filter);
                f->freeze();
                pass_copy.filter = f;
                pass_ptr = &pass_copy;
                cx.note(pass0.line, "the filter of the first of a run of :: steps covers this step too");
            }
            const Pass& pass = *pass_ptr;
            if (pass.kind == Pass::Rules) {
                CompiledStep step;
                step.kind = StepKind::RuleSet;
                step.name = "pass" + std::to_string(pass_no++);
                std::set<std::string> keys;
                cx.member_cache.clear();
                cx.final_char_sets.clear();
                std::vector<CompiledStep> split;
                if (split_pass(pass, step.name, cx, split)) {
                    for (auto& s : split) {
                        if (cx.pattern_filter)
                            for (const auto& r : s.rules)
                                for (const std::string* text : {&r.replacement, &r.revisit})
                                    for (char32_t c : utf8_to_u32(*text)) cx.reachable.add(static_cast<UChar32>(c));
                        for (const auto& r : s.rules) res.num_keys += r.keys.size();
                        t.steps.push_back(std::move(s));
                    }
                    continue;
                }
                std::vector<Rule> rules = pass.rules;
                if (rewrite_aware_contexts(rules) > 0)
                    cx.note(pass.line, "before-contexts hold an input character where the text it is rewritten to "
                                       "ends in them");
                for (const auto& r : rules) {
                    for (const auto& e : r.before)
                        if (e.set) cx.made_sets.push_back(e.set);
                    compile_rule(r, cx, keys, step);
                }
                for (int line : revisit_own_output(step))
                    cx.note(line, "output written as the start of the revisit text, where contexts see it");
                // Later passes also meet what this one writes.
                if (cx.pattern_filter) {
                    for (const auto& r : step.rules)
                        for (const std::string* text : {&r.replacement, &r.revisit})
                            for (char32_t c : utf8_to_u32(*text)) cx.reachable.add(static_cast<UChar32>(c));
                }
                for (const auto& r : step.rules) res.num_keys += r.keys.size();
                if (step.rules.empty()) {
                    cx.note(pass.line, "no rule of this pass could be compiled: pass skipped");
                    continue;
                }
                t.steps.push_back(std::move(step));
                continue;
            }
            std::string id = lower(pass.id);
            if (id.rfind("any-", 0) == 0) id = id.substr(4);
            CompiledStep step;
            if (pass.filter && (id == "nfd" || id == "nfkd" || id == "nfkc")) {
                // Only the filter's characters are normalised: each on its own.
                if (cx.pattern_filter) add_decompositions(cx.reachable, id != "nfd");
                CompiledStep mapped;
                mapped.kind = StepKind::RuleSet;
                mapped.name = "pass" + std::to_string(pass_no++);
                if (filtered_normalization(*pass.filter, id, mapped)) {
                    cx.note(pass.line, "filtered " + pass.id + " compiled as a mapping of each character of the filter");
                    if (!mapped.rules.empty()) {
                        for (const auto& r : mapped.rules) res.num_keys += r.keys.size();
                        t.steps.push_back(std::move(mapped));
                    }
                    continue;
                }
            }
            if (pass.filter && (id == "nfd" || id == "nfc" || id == "nfkd" || id == "nfkc" || id == "lower" ||
                                id == "upper"))
                cx.note(pass.line, "filter on the transform " + pass.id + " ignored");
            if (id == "nfd" || id == "nfc" || id == "nfkd" || id == "nfkc") {
                if (cx.pattern_filter) add_decompositions(cx.reachable, id == "nfkd" || id == "nfkc");
                step.kind = StepKind::Normalization;
                for (char& c : id) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
                step.name = id;
            } else if (id == "lower" || id == "upper") {
                cx.pattern_filter = nullptr;  // what another transform writes is not tracked
                step.kind = StepKind::Transform;
                step.name = "any-" + id;
                (id == "lower" ? need_lower : need_upper) = true;
            } else {
                cx.pattern_filter = nullptr;
                std::string target = resolver.find(pass.id);
                if (target.empty()) {
                    cx.note(pass.line, "transform " + pass.id + " is not available: step skipped");
                    continue;
                }
                if (target == t.name) {
                    cx.note(pass.line, "transform " + pass.id + " names itself: step skipped");
                    continue;
                }
                step.kind = StepKind::Transform;
                step.name = target;
                if (pass.filter) {
                    std::string copy = filtered_copy(target, pass.filter);
                    if (copy.empty()) cx.note(pass.line, "filter on the transform " + pass.id + " ignored");
                    else step.name = copy;
                }
            }
            t.steps.push_back(std::move(step));
        }
        res.transliterators.push_back(std::move(t));
    };
    for (const auto& j : kept) compile_job(j, nullptr);
    for (size_t i = 0; i < extras.size(); ++i) {
        Extra e = extras[i];  // compile_job may add more
        compile_job(e.job, e.filter);
    }
    for (const auto& b : opts.builtins) {
        if (!builtins_kept.count(b.name)) continue;
        res.transliterators.push_back(b);
        for (const auto& st : b.steps) res.num_keys += st.rules.size();
    }
    if (need_lower && !taken.count("any-lower")) res.transliterators.push_back(case_mapping("any-lower", false));
    if (need_upper && !taken.count("any-upper")) res.transliterators.push_back(case_mapping("any-upper", true));
    protect_filter_runs(res, opts.hide_composition_joiners);
    compose_outputs_before_nfc(res);
    return res;
}

}  // namespace cldr_translit
