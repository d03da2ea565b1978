#include "filter_escape.h"

#include <unicode/normalizer2.h>
#include <unicode/usetiter.h>

#include <deque>
#include <functional>
#include <set>

namespace cldr_translit {

namespace {

// What the steps of a transliterator can do, through every transform it runs.
struct Reach {
    icu::UnicodeSet changed;   // characters some rule pattern rewrites
    icu::UnicodeSet written;   // characters the rules write
    icu::UnicodeSet universe;  // characters the transliterators involved can meet
    std::set<std::string> normalizations;
};

void collect(const std::vector<CompiledTransliterator>& ts, const std::map<std::string, size_t>& index, size_t i,
             std::set<size_t>& seen, Reach& r) {
    if (!seen.insert(i).second) return;
    const CompiledTransliterator& t = ts[i];
    if (t.universe) r.universe.addAll(*t.universe);
    for (const CompiledStep& s : t.steps) {
        switch (s.kind) {
            case StepKind::RuleSet:
                for (const CompiledRule& rule : s.rules)
                    for (const auto& key : rule.keys) {
                        std::u32string p = utf8_to_u32(key.first);
                        size_t n = p.size() > rule.after_chars ? p.size() - rule.after_chars : 0;
                        for (size_t k = 0; k < n; ++k) r.changed.add(static_cast<UChar32>(p[k]));
                    }
                for (const CompiledRule& rule : s.rules)
                    for (const std::string* text : {&rule.replacement, &rule.revisit})
                        for (char32_t c : utf8_to_u32(*text)) r.written.add(static_cast<UChar32>(c));
                break;
            case StepKind::Transform: {
                auto it = index.find(s.name);
                if (it != index.end()) collect(ts, index, it->second, seen, r);
                break;
            }
            case StepKind::Normalization: r.normalizations.insert(s.name); break;
            case StepKind::WordBreak: r.written.add(0x20); break;  // only spaces go in, between Thai letters
        }
    }
}

const icu::Normalizer2* normalizer(const std::string& name) {
    UErrorCode st = U_ZERO_ERROR;
    const icu::Normalizer2* n = nullptr;
    if (name == "NFD") n = icu::Normalizer2::getNFDInstance(st);
    else if (name == "NFC") n = icu::Normalizer2::getNFCInstance(st);
    else if (name == "NFKD") n = icu::Normalizer2::getNFKDInstance(st);
    else if (name == "NFKC") n = icu::Normalizer2::getNFKCInstance(st);
    return U_SUCCESS(st) ? n : nullptr;
}

bool needs_protection(const CompiledTransliterator& t) {
    if (!t.filter) return false;
    for (const CompiledStep& s : t.steps) {
        if (s.kind == StepKind::Transform) return true;
        // Canonical decomposition is undone by the composition that follows it; compatibility
        // decomposition is not (² would come back as 2).
        if (s.kind == StepKind::Normalization && (s.name == "NFKD" || s.name == "NFKC")) return true;
    }
    return false;
}

// A canonical composition after the transliterator's own rules joins their
// output to a mark that follows it outside the filter (Ме́та: the rules write
// e, the last NFC would make é), where ICU composes each run on its own.
bool composes_after_rules(const CompiledTransliterator& t) {
    if (!t.filter) return false;
    bool rules = false;
    for (const CompiledStep& s : t.steps) {
        if (s.kind == StepKind::RuleSet) rules = true;
        else if (rules && s.kind == StepKind::Normalization && s.name == "NFC") return true;
    }
    return false;
}

// For such a transliterator only the characters outside the filter that
// composition joins to the one before them are hidden: canonical
// decomposition before the rules stays unfiltered (korean-latin-bgn's NFD
// makes jamo of the syllables its filter leaves out, which ICU keeps whole),
// and marks that only reorder are left alone, which keeps latin-ascii free of
// the extra passes.
const icu::UnicodeSet& composition_seconds() {
    static const icu::UnicodeSet seconds = [] {
        icu::UnicodeSet out;
        UErrorCode st = U_ZERO_ERROR;
        const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(st);
        if (U_FAILURE(st)) return out;
        for (UChar32 c = 0; c <= 0x2FFFF; ++c) {
            icu::UnicodeString d;
            if (!nfc->getRawDecomposition(c, d) || d.countChar32() != 2) continue;
            UChar32 first = d.char32At(0), second = d.char32At(U16_LENGTH(first));
            if (nfc->composePair(first, second) == c) out.add(second);
        }
        out.freeze();
        return out;
    }();
    return seconds;
}

CompiledTransliterator protect_pass(const std::string& name, const std::u32string& members, char32_t esc,
                                    bool protect);

// The pass hiding (or bringing back) such characters, run inside the
// transliterator itself: a separate transliterator would cost a nested call
// for every text.
CompiledStep inline_protect_pass(const std::u32string& members, char32_t esc, bool protect) {
    CompiledStep step = std::move(protect_pass(std::string(), members, esc, protect).steps[0]);
    step.name = protect ? "filter-protect" : "filter-restore";
    return step;
}

char32_t stand_in(UChar32 c) { return kProtectBase + static_cast<char32_t>(c); }

CompiledRule literal_rule(std::u32string_view key, std::u32string_view replacement) {
    CompiledRule r;
    r.keys.push_back({u32_to_utf8(key), std::string()});
    r.replacement = u32_to_utf8(replacement);
    return r;
}

// A protected character c becomes ESC P(c); an input ESC becomes ESC kProtectSelf. Every ESC
// of the protected text thus starts a pair, and an input stand-in never follows one, so neither
// the restoring pass nor a context takes input characters for a pair. Each set of characters
// has its own ESC: a transliterator run inside another leaves the outer one's pairs alone.
CompiledTransliterator protect_pass(const std::string& name, const std::u32string& members, char32_t esc,
                                    bool protect) {
    CompiledTransliterator t;
    t.name = name;
    t.internal = true;
    CompiledStep step;
    step.name = protect ? "protect" : "restore";
    for (char32_t c : members) {
        std::u32string plain(1, c), hidden{esc, stand_in(static_cast<UChar32>(c))};
        step.rules.push_back(protect ? literal_rule(plain, hidden) : literal_rule(hidden, plain));
    }
    std::u32string one(1, esc), two{esc, kProtectSelf};
    step.rules.push_back(protect ? literal_rule(one, two) : literal_rule(two, one));
    t.steps.push_back(std::move(step));
    return t;
}

// Appends to `out` the variants of the step's keys in which hidden context characters appear
// as they are in the text (ESC, stand-in): ICU's contexts see the characters outside the runs.
// Returns the number of keys added.
size_t add_context_variants(const CompiledStep& step, const icu::UnicodeSet& hidden, char32_t esc,
                            std::vector<CompiledRule>& out) {
    size_t added = 0;
    for (const CompiledRule& r : step.rules) {
        for (const auto& [pattern, before] : r.keys) {
            std::u32string p = utf8_to_u32(pattern), b = utf8_to_u32(before);
            size_t first_after = p.size() > r.after_chars ? p.size() - r.after_chars : p.size();
            // Context positions holding a hidden character, nearest to the pattern first.
            std::vector<std::pair<bool, size_t>> spots;  // (in the after-context, position)
            for (size_t k = first_after; k < p.size(); ++k)
                if (hidden.contains(static_cast<UChar32>(p[k]))) spots.push_back({true, k});
            for (size_t k = b.size(); k-- > 0;)
                if (hidden.contains(static_cast<UChar32>(b[k]))) spots.push_back({false, k});
            if (spots.empty()) continue;
            if (spots.size() > 4) spots.resize(4);
            for (unsigned mask = 1; mask < (1u << spots.size()); ++mask) {
                auto swapped = [&](bool after, size_t k) {
                    for (size_t s = 0; s < spots.size(); ++s)
                        if ((mask >> s & 1) && spots[s].first == after && spots[s].second == k) return true;
                    return false;
                };
                std::u32string np, nb;
                size_t extra = 0;
                for (size_t k = 0; k < p.size(); ++k) {
                    if (swapped(true, k)) {
                        np += esc;
                        np += stand_in(static_cast<UChar32>(p[k]));
                        ++extra;
                    } else {
                        np += p[k];
                    }
                }
                for (size_t k = 0; k < b.size(); ++k) {
                    if (swapped(false, k)) {
                        nb += esc;
                        nb += stand_in(static_cast<UChar32>(b[k]));
                    } else {
                        nb += b[k];
                    }
                }
                CompiledRule v = r;
                v.keys.assign(1, {u32_to_utf8(np), u32_to_utf8(nb)});
                if (extra) {
                    // The after-context is the last group and comes back as revisit text.
                    v.groups.back().second += extra;
                    v.after_chars += extra;
                }
                out.push_back(std::move(v));
                ++added;
            }
        }
    }
    return added;
}

// Transliterators with more keys than this get no copy whose contexts see hidden characters.
constexpr size_t kMaxContextKeys = 5000;

struct ProtectSet {
    std::string protect, restore;
    char32_t esc = 0;
    const icu::UnicodeSet* hidden = nullptr;
};

// Copies of the transforms a protected transliterator runs, with contexts that see its
// hidden characters.
struct ContextCopies {
    std::vector<CompiledTransliterator>& ts;
    std::map<std::string, size_t> index;           // name -> position in ts
    std::deque<CompiledTransliterator> made_list;  // the copies, appended to ts at the end
    std::map<std::string, CompiledTransliterator*> made_by_name;
    std::map<std::pair<std::string, size_t>, std::string> made;  // (name, set) -> what to run
    std::set<std::pair<std::string, size_t>> oversized;
    std::set<std::string> visiting;
    std::vector<std::string> too_large;  // filled for the transliterator being handled
    size_t& num_keys;

    const CompiledTransliterator* find(const std::string& name) const {
        if (auto it = index.find(name); it != index.end()) return &ts[it->second];
        if (auto it = made_by_name.find(name); it != made_by_name.end()) return it->second;
        return nullptr;
    }

    std::string run(const std::string& name, size_t set, const ProtectSet& ps) {
        auto key = std::make_pair(name, set);
        if (auto it = made.find(key); it != made.end()) {
            if (oversized.count(key)) too_large.push_back(name);
            return it->second;
        }
        const CompiledTransliterator* original = find(name);
        if (!original || name == ps.protect || name == ps.restore || !visiting.insert(name).second) return name;
        CompiledTransliterator copy = *original;
        copy.name = name + "-runs" + std::to_string(set + 1);
        copy.internal = true;
        copy.aliases.clear();
        bool renamed = false;
        size_t variants = 0, keys = 0;
        for (CompiledStep& s : copy.steps) {
            if (s.kind == StepKind::Transform) {
                std::string n = run(s.name, set, ps);
                renamed = renamed || n != s.name;
                s.name = n;
            } else if (s.kind == StepKind::RuleSet) {
                std::vector<CompiledRule> more;
                variants += add_context_variants(s, *ps.hidden, ps.esc, more);
                for (auto& r : more) s.rules.push_back(std::move(r));
                for (const CompiledRule& r : s.rules) keys += r.keys.size();
            }
        }
        visiting.erase(name);
        std::string result = name;
        if (keys > kMaxContextKeys) {
            oversized.insert(key);
            too_large.push_back(name);
        } else if (renamed || variants > 0) {
            num_keys += keys;
            result = copy.name;
            made_list.push_back(std::move(copy));
            made_by_name[result] = &made_list.back();
        }
        made[key] = result;
        return result;
    }
};

}  // namespace

void protect_filter_runs(CompileResult& res, bool hide_composition_joiners) {
    std::vector<CompiledTransliterator>& ts = res.transliterators;
    std::map<std::string, size_t> index;
    for (size_t i = 0; i < ts.size(); ++i) index.emplace(ts[i].name, i);
    // Everything is decided on the transliterators as compiled, before any gets new passes.
    std::map<size_t, icu::UnicodeSet> plans;
    std::set<size_t> inline_plans;  // hiding only composition joiners, in passes of their own
    for (size_t i = 0; i < ts.size(); ++i) {
        const CompiledTransliterator& t = ts[i];
        bool joiners_only = !needs_protection(t);
        if (joiners_only && (!hide_composition_joiners || !composes_after_rules(t))) continue;
        Reach r;
        std::set<size_t> seen;
        collect(ts, index, i, seen, r);
        // Only what the transliterators involved can meet, as for any large set (case mapping
        // alone reaches every cased letter). Halfwidth and fullwidth forms are the ASCII and
        // punctuation of East Asian text.
        r.universe.add(0xFF00, 0xFFEF);
        if (joiners_only) {
            r.changed.clear();
            r.normalizations.clear();
        }
        icu::UnicodeSet protect;
        if (joiners_only) {
            protect.addAll(r.universe);
            protect.retainAll(composition_seconds());
        }
        protect.addAll(r.changed);
        protect.retainAll(r.universe);
        // Normalisation: characters it changes, and those that join the character before them
        // (a run's last character must not absorb a mark from outside the run).
        for (const std::string& form : r.normalizations) {
            const icu::Normalizer2* n = normalizer(form);
            if (!n) continue;
            icu::UnicodeSetIterator it(r.universe);
            while (it.next()) {
                if (it.isString()) continue;
                UChar32 c = it.getCodepoint();
                UErrorCode st = U_ZERO_ERROR;
                if (!n->hasBoundaryBefore(c) || !n->isNormalized(icu::UnicodeString(c), st)) protect.add(c);
            }
        }
        protect.removeAll(*t.filter);
        protect.remove(0);
        protect.remove(0xD800, 0xDFFF);
        protect.remove(0xFFFE, 0xFFFF);
        if (r.changed.containsSome(static_cast<UChar32>(kProtectBase), 0x10FFFF) ||
            r.written.containsSome(static_cast<UChar32>(kProtectBase), 0x10FFFF)) {
            res.notes.push_back({t.file, t.line, t.name,
                                 "global filter: a rule reads or writes a plane 15/16 private-use character, so "
                                 "characters outside the filter cannot be protected from the steps"});
            continue;
        }
        icu::UnicodeSet beyond;
        beyond.addAll(protect);
        beyond.retain(static_cast<UChar32>(kProtectLimit), 0x10FFFF);
        protect.remove(static_cast<UChar32>(kProtectLimit), 0x10FFFF);
        if (!beyond.isEmpty())
            res.notes.push_back({t.file, t.line, t.name,
                                 std::to_string(beyond.size()) +
                                     " characters from U+1FF00 up outside the global filter are not protected from the steps"});
        if (protect.isEmpty()) continue;
        if (joiners_only) inline_plans.insert(i);
        plans.emplace(i, std::move(protect));
    }
    // Transliterators hiding the same characters share one pair of passes.
    std::map<std::u32string, size_t> set_of_members;
    std::vector<ProtectSet> sets;
    std::map<size_t, size_t> set_of;  // plan -> set
    std::vector<CompiledTransliterator> passes;
    for (auto it = plans.begin(); it != plans.end();) {
        std::u32string members;
        icu::UnicodeSetIterator m(it->second);
        while (m.next()) members.push_back(static_cast<char32_t>(m.getCodepoint()));
        // Inline passes are the transliterator's own: an escape, no shared pair.
        bool own = inline_plans.count(it->first) != 0;
        auto found = own ? set_of_members.end() : set_of_members.find(members);
        if (found == set_of_members.end()) {
            if (sets.size() >= kProtectSets) {
                const CompiledTransliterator& t = ts[it->first];
                res.notes.push_back({t.file, t.line, t.name, "global filter: no escape code point left to protect "
                                                             "the characters outside it from the steps"});
                it = plans.erase(it);
                continue;
            }
            ProtectSet ps;
            ps.protect = "filter-protect-" + std::to_string(sets.size() + 1);
            ps.restore = "filter-restore-" + std::to_string(sets.size() + 1);
            ps.esc = kProtectEscape - static_cast<char32_t>(sets.size());
            ps.hidden = &it->second;
            if (own) {
                set_of[it->first] = sets.size();
                sets.push_back(ps);
                ++it;
                continue;
            }
            passes.push_back(protect_pass(ps.protect, members, ps.esc, true));
            passes.push_back(protect_pass(ps.restore, members, ps.esc, false));
            for (size_t k = passes.size() - 2; k < passes.size(); ++k) res.num_keys += passes[k].steps[0].rules.size();
            found = set_of_members.emplace(members, sets.size()).first;
            sets.push_back(ps);
        }
        set_of[it->first] = found->second;
        ++it;
    }
    // The passes go around every step; the transliterator's own rules see the hidden characters.
    std::map<size_t, std::vector<std::string>> unseen;
    for (const auto& [i, protect] : plans) {
        CompiledTransliterator& t = ts[i];
        const ProtectSet& ps = sets[set_of[i]];
        for (CompiledStep& s : t.steps) {
            if (s.kind != StepKind::RuleSet) continue;
            std::vector<CompiledRule> more;
            size_t n = add_context_variants(s, protect, ps.esc, more);
            if (n > kMaxContextKeys) {
                unseen[i].push_back(t.name + " " + s.name);
                continue;
            }
            res.num_keys += n;
            for (auto& r : more) s.rules.push_back(std::move(r));
        }
        CompiledStep in, out;
        in.kind = out.kind = StepKind::Transform;
        in.name = ps.protect;
        out.name = ps.restore;
        if (inline_plans.count(i)) {
            std::u32string members;
            icu::UnicodeSetIterator m(protect);
            while (m.next()) members.push_back(static_cast<char32_t>(m.getCodepoint()));
            in = inline_protect_pass(members, ps.esc, true);
            out = inline_protect_pass(members, ps.esc, false);
            res.num_keys += in.rules.size() + out.rules.size();
        }
        t.steps.insert(t.steps.begin(), std::move(in));
        t.steps.push_back(std::move(out));
    }
    // The transforms they run become copies whose contexts see the hidden characters; inner
    // transliterators first, so a copy of one carries its own copies along.
    ContextCopies copies{ts, index, {}, {}, {}, {}, {}, {}, res.num_keys};
    std::vector<size_t> order;
    std::set<size_t> placed;
    std::function<void(size_t)> place = [&](size_t i) {
        if (!placed.insert(i).second) return;
        for (const CompiledStep& s : ts[i].steps)
            if (s.kind == StepKind::Transform)
                if (auto it = index.find(s.name); it != index.end() && plans.count(it->second)) place(it->second);
        order.push_back(i);
    };
    for (const auto& plan : plans) place(plan.first);
    for (size_t i : order) {
        CompiledTransliterator& t = ts[i];
        const ProtectSet& ps = sets[set_of[i]];
        copies.too_large.clear();
        for (size_t k = 1; k + 1 < t.steps.size(); ++k)
            if (t.steps[k].kind == StepKind::Transform) t.steps[k].name = copies.run(t.steps[k].name, set_of[i], ps);
        for (const std::string& n : copies.too_large) unseen[i].push_back(n);
    }
    for (const auto& [i, protect] : plans) {
        CompiledTransliterator& t = ts[i];
        // The compiler's general note on the filter no longer holds for the steps.
        for (Note& n : res.notes)
            if (n.transliterator == t.name && n.message.rfind("global filter: rules see only", 0) == 0)
                n.message = "global filter: rules see only its characters";
        std::string missed;
        for (const std::string& n : unseen[i]) missed += (missed.empty() ? "" : ", ") + n;
        if (inline_plans.count(i)) {
            res.notes.push_back({t.file, t.line, t.name,
                                 "global filter over a composition after the rules: the " +
                                     std::to_string(protect.size()) +
                                     " characters outside it that composition joins to the one before them are "
                                     "hidden from the steps (its own passes filter-protect and filter-restore)" +
                                     (missed.empty() ? std::string() : ", except from the contexts of " + missed)});
            continue;
        }
        res.notes.push_back(
            {t.file, t.line, t.name,
             "global filter over transform/normalisation steps: the " + std::to_string(protect.size()) +
                 " characters outside it that a step could change and the transliterator can meet are hidden from "
                 "the steps (" + sets[set_of[i]].protect + "); the steps' contexts see them as ICU's do" +
                 (missed.empty() ? std::string()
                                 : ", except in " + missed + " (more than " + std::to_string(kMaxContextKeys) +
                                       " keys), where a context does not see them") +
                 "; normalisation may still change other characters outside the filter"});
    }
    for (auto& p : passes) ts.push_back(std::move(p));
    for (auto& c : copies.made_list) ts.push_back(std::move(c));
}

}  // namespace cldr_translit
