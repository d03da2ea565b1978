#include "output_context.h"

#include <algorithm>
#include <map>
#include <unordered_map>
#include <unordered_set>

namespace cldr_translit {

namespace {

using Elems = std::vector<PatternElem>;
using Slots = std::vector<std::vector<std::string>>;

bool is_content(const PatternElem& e) { return e.kind == PatternElem::Char || e.kind == PatternElem::Set; }

bool has_content(const Elems& v) { return std::any_of(v.begin(), v.end(), is_content); }

// Only characters and sets of single characters, without quantifiers.
bool plain(const Elems& v) {
    return std::all_of(v.begin(), v.end(), [](const PatternElem& e) {
        return is_content(e) && !e.quant && !(e.kind == PatternElem::Set && e.set->hasStrings());
    });
}

bool text_only(const std::vector<OutputPiece>& v) {
    return std::all_of(v.begin(), v.end(), [](const OutputPiece& p) { return p.kind == OutputPiece::Text; });
}

std::string text_of(const std::vector<OutputPiece>& v) {
    std::string s;
    for (const auto& p : v) s += u32_to_utf8(p.text);
    return s;
}

bool is_split_char(char32_t c) { return c >= kSplitFirstClass && c <= kSplitMarker; }

struct Insertion {
    const Rule* rule = nullptr;
    size_t order = 0;  // position among the pass's rules
    Slots before, after;
    std::string text;
    std::vector<bool> accepts_start;  // per before-context element: also matches at the start of the text
};

// Every string of one member per slot, in text order; false past `limit`.
bool expand(const Slots& slots, size_t limit, std::vector<std::string>& out) {
    out.assign(1, std::string());
    for (const auto& slot : slots) {
        std::vector<std::string> next;
        if (out.size() * slot.size() > limit) return false;
        next.reserve(out.size() * slot.size());
        for (const auto& head : out)
            for (const auto& m : slot) next.push_back(head + m);
        out = std::move(next);
    }
    return true;
}

Slots slots_of(const Elems& v, SplitRole role, SplitEnv& env, int line) {
    Slots s;
    for (const auto& e : v) {
        if (e.kind == PatternElem::Char) s.push_back({u32_to_utf8(e.cp)});
        else if (e.kind == PatternElem::Set) s.push_back(env.members(*e.set, role, line));
    }
    return s;
}

std::string last_char(const std::string& s) {
    std::u32string u = utf8_to_u32(s);
    return u.empty() ? std::string() : u32_to_utf8(u.back());
}

// Proper suffixes of s by characters, "" included.
std::vector<std::string> proper_suffixes(const std::string& s) {
    std::u32string u = utf8_to_u32(s);
    std::vector<std::string> out;
    for (size_t i = 1; i <= u.size(); ++i) out.push_back(u32_to_utf8(std::u32string_view(u).substr(i)));
    return out;
}

// Classifies the pass. Fills the insertions over the output; false (with why) when
// the pass has none or is not a per-character mapping apart from them.
bool classify(const Pass& pass, std::vector<Insertion>& ins, std::vector<const Rule*>& mapping,
              std::string& why) {
    std::set<char32_t> written;
    for (const auto& r : pass.rules)
        for (const auto* v : {&r.replacement, &r.revisit})
            for (const auto& p : *v)
                if (p.kind == OutputPiece::Text) written.insert(p.text.begin(), p.text.end());
    auto over_output = [&](const Elems& before) {
        for (const auto& e : before) {
            if (e.kind == PatternElem::Char && written.count(e.cp)) return true;
            if (e.kind == PatternElem::Set)
                for (char32_t c : written)
                    if (e.set->contains(static_cast<UChar32>(c))) return true;
        }
        return false;
    };
    std::vector<const Rule*> others;
    for (size_t i = 0; i < pass.rules.size(); ++i) {
        const Rule& r = pass.rules[i];
        if (!r.unsupported.empty()) {
            others.push_back(&r);  // skipped by the ordinary compile, with its note
            continue;
        }
        if (!has_content(r.pattern) && has_content(r.before) && has_content(r.after) && over_output(r.before)) {
            Insertion x;
            x.rule = &r;
            x.order = i;
            ins.push_back(x);
        } else {
            others.push_back(&r);
        }
    }
    if (ins.empty()) return false;
    for (const auto& x : ins) {
        const Rule& r = *x.rule;
        if (!r.pattern.empty() || !plain(r.before) || !plain(r.after) || !r.revisit.empty() ||
            !text_only(r.replacement) || text_of(r.replacement).empty()) {
            why = "insertion with quantifiers, groups or an empty text";
            return false;
        }
    }
    for (const Rule* r : others) {
        if (!r->unsupported.empty()) continue;
        if (r->pattern.size() != 1 || !plain(r->pattern) || !r->before.empty() || !r->after.empty() ||
            !r->revisit.empty() || !text_only(r->replacement)) {
            why = "the pass is not a per-character mapping (line " + std::to_string(r->line) + ")";
            return false;
        }
    }
    mapping = others;
    return true;
}

}  // namespace

bool split_output_insertions(const Pass& pass, const std::string& step_name, SplitEnv& env,
                             std::vector<CompiledStep>& steps) {
    std::vector<Insertion> ins;
    std::vector<const Rule*> mapping;
    std::string why;
    auto refuse = [&](const std::string& reason) {
        for (const auto& x : ins)
            env.note(x.rule->line, "insertion whose before-context is the pass's output, matched against its input: " +
                                       reason);
        return false;
    };
    if (!classify(pass, ins, mapping, why)) return ins.empty() ? false : refuse(why);

    // The first mapping rule for each key character: at a position it starts, ICU
    // prefers it to every later insertion.
    std::unordered_map<std::string, size_t> first_rule;
    for (size_t i = 0, m = 0; i < pass.rules.size(); ++i) {
        if (m < mapping.size() && mapping[m] == &pass.rules[i]) {
            if (mapping[m]->unsupported.empty()) {
                Slots key = slots_of(mapping[m]->pattern, SplitRole::Pattern, env, mapping[m]->line);
                for (const auto& c : key[0]) first_rule.emplace(c, i);
            }
            ++m;
        }
    }
    for (auto& x : ins) {
        const Rule& r = *x.rule;
        x.before = slots_of(r.before, SplitRole::BeforeContext, env, r.line);
        x.after = slots_of(r.after, SplitRole::AfterContext, env, r.line);
        x.text = text_of(r.replacement);
        for (const auto& e : r.before)
            if (is_content(e)) x.accepts_start.push_back(e.kind == PatternElem::Set && e.set->contains(0xFFFF));
        auto& first = x.after[0];
        first.erase(std::remove_if(first.begin(), first.end(),
                                   [&](const std::string& c) {
                                       auto it = first_rule.find(c);
                                       return it != first_rule.end() && it->second < x.order;
                                   }),
                    first.end());
    }
    // After one insertion fires ICU tries the rules again at the same place; only
    // one fires when no before-context can end with an insertion's text.
    for (const auto& x : ins)
        for (const auto& y : ins) {
            const auto& last = y.before.back();
            if (std::find(last.begin(), last.end(), last_char(x.text)) != last.end())
                return refuse("an insertion could follow another at the same place (line " +
                              std::to_string(x.rule->line) + ")");
        }

    // After-context strings and the insertions each one belongs to.
    std::map<std::string, std::vector<size_t>> after_of;
    for (size_t k = 0; k < ins.size(); ++k) {
        std::vector<std::string> strs;
        if (!expand(ins[k].after, 20000, strs)) return refuse("after-context too large");
        for (const auto& s : strs) {
            auto& v = after_of[s];
            if (v.empty() || v.back() != k) v.push_back(k);
        }
    }
    // The insertions whose after-context is a prefix of `str`, in rule order.
    auto marked_by = [&](const std::u32string& u) {
        std::vector<size_t> ks;
        for (size_t n = 1; n <= u.size(); ++n) {
            auto it = after_of.find(u32_to_utf8(std::u32string_view(u).substr(0, n)));
            if (it != after_of.end()) ks.insert(ks.end(), it->second.begin(), it->second.end());
        }
        std::sort(ks.begin(), ks.end());
        ks.erase(std::unique(ks.begin(), ks.end()), ks.end());
        return ks;
    };
    auto add_prefixes = [](const std::u32string& u, std::set<std::u32string>& out) {
        for (size_t n = 1; n <= u.size(); ++n) out.insert(u.substr(0, n));
    };
    // Keys of the marking pass: every prefix of an after-context string, so that a
    // longer attempt that fails never loses the shorter one.
    std::set<std::u32string> prefixes;
    for (const auto& [s, ks] : after_of) add_prefixes(utf8_to_u32(s), prefixes);
    // A character the mapping deletes leaves the places before and after it with the
    // same text before them, and ICU tries both: their insertions share one marker,
    // after the character (those of the first place first), so that two markers
    // never stand side by side waiting for each other. Keys starting with such a
    // character reach one key of the next place further.
    std::set<std::u32string> deleted_first;  // the characters
    for (const Rule* r : mapping) {
        if (!r->unsupported.empty() || !text_of(r->replacement).empty()) continue;
        Slots key = slots_of(r->pattern, SplitRole::Pattern, env, r->line);
        for (const auto& c : key[0]) {
            auto it = first_rule.find(c);
            if (it != first_rule.end() && &pass.rules[it->second] == r) deleted_first.insert(utf8_to_u32(c));
        }
    }
    std::set<std::u32string> tails = prefixes;  // what may follow a deleted first character
    for (const auto& [s, ks] : after_of) {
        std::u32string u = utf8_to_u32(s);
        if (u.size() > 1 && deleted_first.count(u.substr(0, 1))) add_prefixes(u.substr(1), tails);
    }
    struct Mark {
        std::vector<size_t> ks;        // insertions in the order ICU tries them
        bool after_deleted = false;    // the marker follows the key's deleted first character
    };
    std::map<std::u32string, Mark> mark_of;
    for (const auto& u : prefixes)
        if (!deleted_first.count(u.substr(0, 1))) mark_of[u] = Mark{marked_by(u), false};
    for (const auto& c : deleted_first) {
        if (std::none_of(prefixes.begin(), prefixes.end(), [&](const std::u32string& u) { return u[0] == c[0]; }))
            continue;
        mark_of[c] = Mark{marked_by(c), true};
        for (const auto& q : tails) {
            Mark m{marked_by(c + q), true};
            for (size_t k : marked_by(q))
                if (std::find(m.ks.begin(), m.ks.end(), k) == m.ks.end()) m.ks.push_back(k);
            mark_of[c + q] = m;
        }
    }
    std::map<std::vector<size_t>, char32_t> class_of;
    for (const auto& [p, m] : mark_of) {
        if (m.ks.empty() || class_of.count(m.ks)) continue;
        char32_t c = kSplitFirstClass + static_cast<char32_t>(class_of.size());
        if (c >= kSplitMarker) return refuse("too many marker classes");
        class_of.emplace(m.ks, c);
    }
    const std::string marker = u32_to_utf8(kSplitMarker);

    // What the mapping writes for each character it maps first.
    std::unordered_map<std::string, std::string> output_of;
    for (const auto& [c, i] : first_rule) output_of.emplace(c, text_of(pass.rules[i].replacement));
    // The characters that can follow each marker after the mapping; "unknown" when a
    // marked character is deleted and what follows is not known here.
    std::map<char32_t, std::set<std::string>> follows;
    std::set<char32_t> follows_unknown;

    CompiledStep mark;
    mark.name = step_name + "-mark";
    for (const auto& [p, m] : mark_of) {
        // The marker, then the character of the marked place; the rest is scanned
        // again. After a deleted character the marker stands for the next place too.
        std::u32string_view u(p);
        size_t done = m.after_deleted ? std::min<size_t>(2, u.size()) : 1;
        if (m.ks.empty() && done == u.size()) continue;
        std::string mk = m.ks.empty() ? std::string() : u32_to_utf8(class_of.at(m.ks)) + marker;
        CompiledRule r;
        r.line = pass.line;
        r.keys.push_back({u32_to_utf8(u), std::string()});
        r.replacement = m.after_deleted ? u32_to_utf8(u.substr(0, 1)) + mk + u32_to_utf8(u.substr(1, done - 1))
                                        : mk + u32_to_utf8(u.substr(0, 1));
        r.revisit = u32_to_utf8(u.substr(done));
        mark.rules.push_back(std::move(r));
        if (!m.ks.empty()) {
            char32_t cls = class_of.at(m.ks);
            size_t at = m.after_deleted ? 1 : 0;
            std::string next = at < u.size() ? u32_to_utf8(u[at]) : std::string();
            auto it = output_of.find(next);
            std::string out = it == output_of.end() ? next : it->second;
            if (out.empty()) follows_unknown.insert(cls);
            else follows[cls].insert(u32_to_utf8(utf8_to_u32(out)[0]));
        }
    }

    CompiledStep main;
    main.name = step_name;
    std::set<std::string> main_keys;
    for (const Rule* r : mapping) env.compile_rule(*r, main_keys, main);
    for (const auto& r : main.rules)
        for (const auto& [p, b] : r.keys)
            for (char32_t c : utf8_to_u32(p + b))
                if (is_split_char(c)) return refuse("a mapping rule names a private-use marker character");

    // The separator rounds: before-context strings per class, the first insertion's first.
    size_t total = 0;
    std::vector<CompiledRule> resolve, wait, start_rules;
    const std::vector<std::string> universe = env.universe();
    std::set<std::pair<size_t, size_t>> overlap_noted;
    for (const auto& entry : class_of) {
        // Named references, not a structured binding: the lambdas below capture them.
        const auto& ks = entry.first;
        const auto& cls = entry.second;
        std::string key = u32_to_utf8(cls) + marker;
        std::unordered_map<std::string, size_t> owner;  // before-context -> insertion
        std::vector<std::pair<size_t, std::vector<std::string>>> per_rule;
        for (size_t k : ks) {
            std::vector<std::string> strs;
            if (!expand(ins[k].before, env.max_keys, strs)) return refuse("before-context too large");
            std::vector<std::string> mine;
            for (auto& s : strs)
                if (owner.emplace(s, k).second) mine.push_back(std::move(s));
            per_rule.push_back({k, std::move(mine)});
        }
        std::set<std::string> waits;
        for (const auto& [k, strs] : per_rule) {
            CompiledRule r;
            r.line = ins[k].rule->line;
            r.replacement = ins[k].text;
            for (const auto& s : strs) {
                r.keys.push_back({key, s});
                for (const auto& suf : proper_suffixes(s)) {
                    waits.insert(marker + suf);
                    // The engine takes the shortest before-context that matches; ICU the first rule.
                    auto it = owner.find(suf);
                    if (it != owner.end() && it->second > k && overlap_noted.insert({k, it->second}).second)
                        env.note(ins[it->second].rule->line,
                                 "before-context ends another insertion's (line " + std::to_string(r.line) +
                                     "): this one is taken where both match");
                }
            }
            total += r.keys.size();
            if (!r.keys.empty()) resolve.push_back(std::move(r));
        }
        // The start of the text: where the walk back stops at a context that would
        // match if the text began there (ICU lets "[^aeiou] e" match "e" at the
        // start), an after-context rule on any following character gives that
        // insertion. Characters that stop the walk there but would not match get a
        // context of their own.
        std::set<std::string> nodes{std::string()};
        for (const auto& [str, k] : owner)
            for (const auto& suf : proper_suffixes(str)) nodes.insert(suf);
        auto at_start = [&](const std::string& v) -> const Insertion* {
            std::u32string vc = utf8_to_u32(v);
            for (size_t k : ks) {
                const Insertion& x = ins[k];
                size_t n = x.before.size(), d = vc.size();
                if (d >= n) continue;
                bool ok = true;
                for (size_t j = 0; ok && j < n - d; ++j) ok = x.accepts_start[j];
                for (size_t j = 0; ok && j < d; ++j) {
                    const auto& slot = x.before[n - d + j];
                    ok = std::find(slot.begin(), slot.end(), u32_to_utf8(vc[j])) != slot.end();
                }
                if (ok) return &x;
            }
            return nullptr;
        };
        std::vector<std::string> after_set;
        if (follows_unknown.count(cls)) {
            after_set = universe;
            for (const auto& [ks2, c2] : class_of) after_set.push_back(u32_to_utf8(c2));
        } else {
            after_set.assign(follows[cls].begin(), follows[cls].end());
        }
        const Insertion* at_root = at_start("");
        CompiledRule stop_none;
        stop_none.line = pass.line;
        for (const auto& v : nodes) {
            const Insertion* x = at_start(v);
            if (after_set.empty() || (!x && (!at_root || v.empty()))) continue;
            CompiledRule r;
            r.line = x ? x->rule->line : pass.line;
            r.replacement = x ? x->text : std::string();
            r.keys.push_back({key, v});
            r.after = after_set;
            total += after_set.size();
            start_rules.push_back(std::move(r));
            if (!x) continue;
            for (const auto& c : universe) {
                std::string cv = c + v;
                if (nodes.count(cv) || owner.count(cv)) continue;
                stop_none.keys.push_back({key, cv});
            }
        }
        total += stop_none.keys.size();
        if (!stop_none.keys.empty()) start_rules.push_back(std::move(stop_none));
        CompiledRule w;
        w.line = pass.line;
        w.replacement = key;
        for (const auto& s : waits) w.keys.push_back({key, s});
        total += w.keys.size();
        wait.push_back(std::move(w));
        CompiledRule none;
        none.line = pass.line;
        none.keys.push_back({key, std::string()});
        resolve.push_back(std::move(none));
        if (total * static_cast<size_t>(env.rounds) > env.max_keys) return refuse("separator passes too large");
    }

    env.note(pass.line, "insertions over the pass's output: compiled as a marking pass, the mapping and " +
                            std::to_string(env.rounds) +
                            " separator passes; a longer chain of insertions whose before-contexts reach "
                            "over each other ends as if the last did not fire; characters outside those the "
                            "transliterator can meet count as the start of the text; input characters "
                            "U+F000-U+F7FF are taken for markers unless the filter protects them");
    steps.push_back(std::move(mark));
    steps.push_back(std::move(main));
    for (int round = 1; round <= env.rounds; ++round) {
        CompiledStep sep;
        sep.name = step_name + "-sep" + std::to_string(round);
        sep.rules = resolve;
        sep.rules.insert(sep.rules.end(), start_rules.begin(), start_rules.end());
        // Before the last round a pair with another pair in reach waits.
        if (round < env.rounds) {
            // Waiting strings go first: the writer keeps the first rule for a repeated key.
            std::vector<CompiledRule> rules = wait;
            rules.insert(rules.end(), resolve.begin(), resolve.end());
            rules.insert(rules.end(), start_rules.begin(), start_rules.end());
            sep.rules = std::move(rules);
        }
        steps.push_back(std::move(sep));
    }
    return true;
}

}  // namespace cldr_translit
