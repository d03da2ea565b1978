#include "filter_escape.h"

#include <unicode/normalizer2.h>
#include <unicode/usetiter.h>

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

char32_t stand_in(UChar32 c) { return kProtectBase + static_cast<char32_t>(c); }

CompiledRule literal_rule(std::u32string_view key, std::u32string_view replacement) {
    CompiledRule r;
    r.keys.push_back({u32_to_utf8(key), std::string()});
    r.replacement = u32_to_utf8(replacement);
    return r;
}

// A protected character c becomes ESC P(c); an input ESC becomes ESC ESC. The restoring
// pass reads both back, and an input stand-in, never preceded by a lone ESC, stays as it is.
CompiledTransliterator protect_pass(const std::string& name, const std::u32string& members, bool protect) {
    CompiledTransliterator t;
    t.name = name;
    t.internal = true;
    CompiledStep step;
    step.name = protect ? "protect" : "restore";
    const char32_t esc = kProtectEscape;
    for (char32_t c : members) {
        std::u32string plain(1, c), hidden{esc, stand_in(static_cast<UChar32>(c))};
        step.rules.push_back(protect ? literal_rule(plain, hidden) : literal_rule(hidden, plain));
    }
    std::u32string one(1, esc), two{esc, esc};
    step.rules.push_back(protect ? literal_rule(one, two) : literal_rule(two, one));
    t.steps.push_back(std::move(step));
    return t;
}

}  // namespace

void protect_filter_runs(CompileResult& res) {
    std::vector<CompiledTransliterator>& ts = res.transliterators;
    std::map<std::string, size_t> index;
    for (size_t i = 0; i < ts.size(); ++i) index.emplace(ts[i].name, i);
    // Everything is decided on the transliterators as compiled, before any gets new passes.
    std::vector<std::pair<size_t, icu::UnicodeSet>> plans;
    for (size_t i = 0; i < ts.size(); ++i) {
        const CompiledTransliterator& t = ts[i];
        if (!needs_protection(t)) continue;
        Reach r;
        std::set<size_t> seen;
        collect(ts, index, i, seen, r);
        // Only what the transliterators involved can meet, as for any large set: the rules'
        // characters (case mapping reaches every cased letter otherwise).
        // Halfwidth and fullwidth forms are the ASCII and punctuation of East Asian text.
        r.universe.add(0xFF00, 0xFFEF);
        icu::UnicodeSet protect;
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
                                     " characters from U+1FFFD up outside the global filter are not protected from the steps"});
        if (protect.isEmpty()) continue;
        plans.emplace_back(i, std::move(protect));
    }
    // Transliterators protecting the same characters share one pair of passes.
    std::map<std::u32string, std::pair<std::string, std::string>> shared;
    std::vector<CompiledTransliterator> added;
    for (auto& [i, protect] : plans) {
        std::u32string members;
        icu::UnicodeSetIterator it(protect);
        while (it.next()) members.push_back(static_cast<char32_t>(it.getCodepoint()));
        auto found = shared.find(members);
        if (found == shared.end()) {
            std::string n = std::to_string(shared.size() + 1);
            found = shared.emplace(members, std::make_pair("filter-protect-" + n, "filter-restore-" + n)).first;
            added.push_back(protect_pass(found->second.first, members, true));
            added.push_back(protect_pass(found->second.second, members, false));
            for (const CompiledTransliterator& a : added)
                if (a.name == found->second.first || a.name == found->second.second)
                    for (const CompiledRule& r : a.steps[0].rules) res.num_keys += r.keys.size();
        }
        CompiledTransliterator& t = ts[i];
        CompiledStep in, out;
        in.kind = out.kind = StepKind::Transform;
        in.name = found->second.first;
        out.name = found->second.second;
        t.steps.insert(t.steps.begin(), std::move(in));
        t.steps.push_back(std::move(out));
        // The compiler's general note on the filter no longer holds for the steps.
        for (Note& n : res.notes)
            if (n.transliterator == t.name && n.message.rfind("global filter: rules see only", 0) == 0)
                n.message = "global filter: rules see only its characters";
        res.notes.push_back(
            {t.file, t.line, t.name,
             "global filter over transform/normalisation steps: the " + std::to_string(protect.size()) +
                 " characters outside it that a step could change and the transliterator can meet are hidden from "
                 "the steps (" + found->second.first +
                 "); contexts do not see them, where ICU sees the character; normalisation may still change other "
                 "characters outside the filter"});
    }
    for (auto& a : added) ts.push_back(std::move(a));
}

}  // namespace cldr_translit
