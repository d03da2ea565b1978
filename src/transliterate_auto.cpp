// Automatic transliteration to Latin by script runs (see transliterate_auto.h).
#include "transliterate_auto.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "norvane.hpp"
#include "transliterate_auto_ascii_table.hpp"
#include "transliterate_auto_ascii_units.hpp"
#include "transliterate_auto_memo.hpp"
#include "transliterate_auto_runs.hpp"
#include "transliterate_auto_script_table.hpp"
#include "transliterate_auto_shortcut.hpp"

struct transliteration_auto_plan {
    // Indexed by script_t; empty: the run is kept as it is.
    std::vector<std::string> names;
    bool shortcut = true;
    bool run_memo = true; // with the shortcut: whole runs remembered per thread
    std::vector<char> folds; // by script: the transliterator is latin-ascii
    bool has_latin_ascii = false; // the shortcut may skip the call that would find it missing
    uint64_t owner = norvane::detail::new_fold_owner(); // of the words the shortcut remembers
    // With the shortcut: latin-ascii's per-character table and the checks
    // that make the word-by-word passes exact, made on first use.
    bool char_table = true; // the table's entries are used (the checks always are)
    // The runs of Latin, common and inherited text go to latin-ascii or are
    // kept: a text of table characters only is then one table walk.
    bool whole_table = false;
    mutable std::once_flag table_once;
    mutable std::unique_ptr<norvane::detail::char_table> table;
    const norvane::detail::char_table *checked_table() const {
        std::call_once(table_once, [this] { table = norvane::detail::char_table::build("latin-ascii"); });
        return table.get();
    }
    const norvane::detail::char_table *latin_table() const { return char_table ? checked_table() : nullptr; }
    // With the table: words with a combining mark after a letter, the two
    // checked as one unit (transliterate_auto_ascii_units.hpp).
    bool mark_units = true;
    norvane::detail::mark_units units;
    const norvane::detail::mark_units *latin_units() const { return mark_units ? &units : nullptr; }
    const norvane::detail::chain_check *units_chain() const { return mark_units ? latin_chain() : nullptr; }
    // With the shortcut: per script, the pipeline's table for texts of that
    // script (transliterate_auto_script_table.hpp), made on first use.
    bool script_tables = true;
    mutable std::once_flag script_once[NUM_SCRIPTS], fold_once;
    mutable std::unique_ptr<norvane::detail::chain_check> fold_chain; // latin-ascii's steps, read once for all scripts
    mutable std::unique_ptr<norvane::detail::script_table> script_table[NUM_SCRIPTS];
    // latin-ascii's steps, read once for the script tables and the units
    // (may throw bad_alloc; nullptr when they cannot be read).
    const norvane::detail::chain_check *latin_chain() const {
        std::call_once(fold_once, [this] { fold_chain = norvane::detail::chain_check::build({"latin-ascii"}); });
        return fold_chain.get();
    }
    const norvane::detail::script_table *script_table_for(script_t s) const {
        const auto i = static_cast<size_t>(s);
        // Latin, and what goes to latin-ascii with it, has latin_table().
        if (!script_tables || !has_latin_ascii || i >= names.size() || folds[i]) return nullptr;
        // A table that cannot be made (no memory) leaves the plain path.
        try {
            latin_chain();
            std::call_once(script_once[i], [this, i, s] {
                std::vector<std::string> chain = {names[i], "latin-ascii"};
                if (names[i].empty()) chain.erase(chain.begin()); // the run is kept
                script_table[i] = norvane::detail::script_table::build(s, chain, fold_chain.get());
            });
        } catch (const std::bad_alloc &) {
            return nullptr;
        }
        return script_table[i].get();
    }
    // latin-ascii may go word by word: it leaves ASCII alone and cannot see
    // across a space or a tab.
    bool words_apart() const {
        const norvane::detail::char_table *t = checked_table();
        return t != nullptr && t->ascii_unchanged() && t->separator(' ') && t->separator('\t');
    }
};

namespace {

// Lower-case script names as the transliterator names spell them ("cyrillic-latin").
struct script_name {
    script_t script;
    const char *name;
};
constexpr script_name kScriptNames[] = {
    {SCRIPT_ARABIC, "arabic"},
    {SCRIPT_ARMENIAN, "armenian"},
    {SCRIPT_BENGALI, "bengali"},
    {SCRIPT_CANADIAN_ABORIGINAL, "canadianaboriginal"},
    {SCRIPT_CYRILLIC, "cyrillic"},
    {SCRIPT_DEVANAGARI, "devanagari"},
    {SCRIPT_ETHIOPIC, "ethiopic"},
    {SCRIPT_GEORGIAN, "georgian"},
    {SCRIPT_GREEK, "greek"},
    {SCRIPT_GUJARATI, "gujarati"},
    {SCRIPT_GURMUKHI, "gurmukhi"},
    {SCRIPT_HAN, "han"},
    {SCRIPT_HANGUL, "hangul"},
    {SCRIPT_HEBREW, "hebrew"},
    {SCRIPT_HIRAGANA, "hiragana"},
    {SCRIPT_KANNADA, "kannada"},
    {SCRIPT_KATAKANA, "katakana"},
    {SCRIPT_MALAYALAM, "malayalam"},
    {SCRIPT_MYANMAR, "myanmar"},
    {SCRIPT_ORIYA, "oriya"},
    {SCRIPT_SYRIAC, "syriac"},
    {SCRIPT_TAMIL, "tamil"},
    {SCRIPT_TELUGU, "telugu"},
    {SCRIPT_THAANA, "thaana"},
    {SCRIPT_THAI, "thai"},
};

// The first transliterator of the index entry for (script, lang) that the
// table has; an entry lists alternatives, best first.
std::string indexed_transliterator(transliteration_table_t *table, script_t script,
                                   const std::string &lang) {
    transliterator_index_t idx =
        get_transliterator_index_for_script_language(script, const_cast<char *>(lang.c_str()));
    for (size_t i = 0; i < idx.num_transliterators; i++) {
        const char *name = cstring_array_get_string(
            table->transliterator_names, static_cast<uint32_t>(idx.transliterator_index + i));
        if (name != nullptr && norvane::has_transliterator(name)) return name;
    }
    return {};
}

char *copy_out(const std::string &s) {
    char *out = static_cast<char *>(std::malloc(s.size() + 1));
    if (out == nullptr) return nullptr;
    std::memcpy(out, s.data(), s.size());
    out[s.size()] = '\0';
    return out;
}

// The script runs of norvane::script_runs, one at a time and without a list:
// bytes that do not start valid UTF-8 join a preceding unknown run, and a NUL
// ends the text.
template <class F>
bool each_script_run(std::string_view text, F &&f) {
    norvane::script_run pending{SCRIPT_UNKNOWN, 0, 0, false};
    bool has = false;
    size_t pos = 0;
    while (pos < text.size()) {
        string_script_t s = get_string_script(const_cast<char *>(text.data() + pos), text.size() - pos);
        if (s.len == 0) {
            if (text[pos] == '\0') break;
            if (has && pending.script == SCRIPT_UNKNOWN && pending.start + pending.len == pos) {
                pending.len++;
            } else {
                if (has && !f(pending)) return false;
                pending = {SCRIPT_UNKNOWN, pos, 1, false};
                has = true;
            }
            pos++;
            continue;
        }
        if (has && !f(pending)) return false;
        pending = {s.script, pos, s.len, s.ascii};
        has = true;
        pos += s.len;
    }
    return !has || f(pending);
}

// With fold_words (the plan's shortcut), runs whose transliterator is
// latin-ascii go through the shortcut's word-by-word pass instead, and the
// others through the run memory (same result: see their files).
bool auto_into(const transliteration_auto_plan_t *plan, std::string_view text, std::string &out,
               bool fold_words = false) {
    size_t done = 0; // text before this went to the output
    return each_script_run(text, [&](const norvane::script_run &run) {
        const size_t end = run.start + run.len;
        if (end <= done) return true; // all Common, and taken by the run before
        const size_t from = run.start > done ? run.start : done;
        std::string_view part = text.substr(from, end - from);
        size_t s = static_cast<size_t>(run.script);
        done = end;
        if (s >= plan->names.size() || plan->names[s].empty()) {
            out.append(part);
            return true;
        }
        const char *name = plan->names[s].c_str();
        const bool memo = fold_words && plan->run_memo;
        auto run_text = [&](std::string_view t, std::string &dest) {
            if (memo) return norvane::detail::memo_transliterate_run(plan->owner, static_cast<unsigned>(s), name, t, dest);
            char *result = ::transliterate(const_cast<char *>(name), const_cast<char *>(t.data()), t.size());
            if (result == nullptr) return false;
            dest.append(result);
            std::free(result);
            return true;
        };
        // Latin runs are left to ICU's last pass, which sees the whole text.
        if (plan->folds[s]) {
            if (fold_words && plan->words_apart())
                return norvane::detail::auto_ascii_fold_into(part, plan->owner, plan->latin_table(), out,
                                                             plan->latin_units(), plan->units_chain());
            return run_text(part, out);
        }
        // The Common characters that begin the next run belong to this one too
        // (only Common characters start a run that follows one).
        done += norvane::detail::leading_common_len(text.substr(end));
        return norvane::detail::transliterate_run_after(run_text, out, text.substr(from, done - from));
    });
}

} // namespace

extern "C" {

bool transliteration_auto_language_known(const char *lang) {
    if (lang == nullptr) return false;
    size_t n = std::strlen(lang);
    if (n == 0 || n > 3) return false;
    std::string code(lang, n);
    for (int s = 0; s < NUM_SCRIPTS; s++) {
        script_t script = static_cast<script_t>(s);
        script_languages_t langs = get_script_languages(script);
        for (size_t i = 0; i < langs.num_languages; i++)
            if (langs.languages[i] != nullptr && code == langs.languages[i]) return true;
        if (get_transliteration_table() != nullptr &&
            get_transliterator_index_for_script_language(script, code.data()).num_transliterators > 0)
            return true;
    }
    return false;
}

transliteration_auto_plan_t *transliteration_auto_plan_new(const char *lang) {
    transliteration_table_t *table = get_transliteration_table();
    if (table == nullptr) return nullptr;
    bool has_lang = lang != nullptr && lang[0] != '\0';
    if (has_lang && !transliteration_auto_language_known(lang)) return nullptr;
    try {
        auto plan = std::make_unique<transliteration_auto_plan>();
        plan->names.resize(NUM_SCRIPTS);
        plan->has_latin_ascii = norvane::has_transliterator("latin-ascii");
        for (int s = 0; s < NUM_SCRIPTS; s++) {
            script_t script = static_cast<script_t>(s);
            std::string &name = plan->names[static_cast<size_t>(s)];
            if (has_lang) name = indexed_transliterator(table, script, lang);
            // The entry for any language is stored under the empty code.
            if (name.empty()) name = indexed_transliterator(table, script, "");
            if (!name.empty()) continue;
            for (const script_name &sn : kScriptNames) {
                if (sn.script != script) continue;
                for (const char *suffix : {"-latin", "-latin-bgn"}) {
                    std::string candidate = std::string(sn.name) + suffix;
                    if (norvane::has_transliterator(candidate)) {
                        name = candidate;
                        break;
                    }
                }
            }
        }
        plan->folds.resize(NUM_SCRIPTS);
        for (size_t s = 0; s < plan->names.size(); s++) plan->folds[s] = plan->names[s] == "latin-ascii";
        auto folded_or_kept = [&](script_t s) { return plan->folds[s] || plan->names[s].empty(); };
        plan->whole_table = plan->has_latin_ascii && plan->folds[SCRIPT_LATIN] && folded_or_kept(SCRIPT_COMMON) &&
                            folded_or_kept(SCRIPT_INHERITED);
        return plan.release();
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
}

char *transliterate_names(const char *names, const char *text, size_t len) {
    if (names == nullptr || text == nullptr) return nullptr;
    try {
        std::vector<std::string> chain;
        std::string_view all(names);
        size_t pos = 0;
        while (pos <= all.size()) {
            size_t semi = all.find(';', pos);
            if (semi == std::string_view::npos) semi = all.size();
            std::string_view name = all.substr(pos, semi - pos);
            size_t b = name.find_first_not_of(" \t"), e = name.find_last_not_of(" \t");
            if (b == std::string_view::npos) return nullptr;
            chain.emplace_back(name.substr(b, e - b + 1));
            pos = semi + 1;
        }
        std::optional<std::string> out = norvane::transliterate_chain(chain, std::string_view(text, len));
        return out ? copy_out(*out) : nullptr;
    } catch (...) {
        return nullptr;
    }
}

void transliteration_auto_plan_destroy(transliteration_auto_plan_t *plan) { delete plan; }

void transliteration_auto_plan_set_shortcut(transliteration_auto_plan_t *plan, bool on) {
    if (plan != nullptr) plan->shortcut = on;
}

bool transliteration_auto_plan_keeps_ascii(const transliteration_auto_plan_t *plan) {
    if (plan == nullptr || !plan->shortcut || !plan->whole_table) return false;
    try {
        const norvane::detail::char_table *t = plan->checked_table();
        return t != nullptr && t->ascii_unchanged();
    } catch (...) {
        return false;
    }
}

const char *transliteration_auto_plan_transliterator(const transliteration_auto_plan_t *plan,
                                                     script_t script) {
    size_t s = static_cast<size_t>(script);
    if (plan == nullptr || s >= plan->names.size() || plan->names[s].empty()) return nullptr;
    return plan->names[s].c_str();
}

char *transliterate_auto(const transliteration_auto_plan_t *plan, const char *str, size_t len) {
    if (plan == nullptr || (str == nullptr && len > 0)) return nullptr;
    try {
        std::string out;
        out.reserve(len + len / 2);
        if (!auto_into(plan, std::string_view(str != nullptr ? str : "", len), out, plan->shortcut)) return nullptr;
        return copy_out(out);
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
}

char *transliterate_auto_ascii(const transliteration_auto_plan_t *plan, const char *str,
                               size_t len) {
    if (plan == nullptr || (str == nullptr && len > 0)) return nullptr;
    try {
        // Reused by the thread: most calls then allocate only their result.
        thread_local std::string latin;
        struct trim {
            ~trim() {
                if (latin.capacity() > (size_t{1} << 16)) std::string().swap(latin); // a long text's room is not kept
            }
        } trim_after;
        latin.clear();
        latin.reserve(len + len / 2);
        std::string_view text(str != nullptr ? str : "", len);
        if (plan->shortcut && plan->whole_table) {
            const norvane::detail::char_table *table = plan->latin_table();
            if (table != nullptr && table->fold_whole(text, latin)) return copy_out(latin);
        }
        if (plan->shortcut) {
            const norvane::detail::script_table *table = plan->script_table_for(norvane::detail::first_script(text));
            if (table != nullptr && table->fold_whole(text, latin)) return copy_out(latin);
        }
        if (!auto_into(plan, text, latin, plan->shortcut)) return nullptr;
        if (plan->shortcut && plan->words_apart()) {
            if (!plan->has_latin_ascii) return nullptr;
            if (norvane::detail::is_ascii(latin)) return copy_out(latin);
            // Reused by the thread as latin is.
            thread_local std::string out;
            struct trim_out {
                ~trim_out() {
                    if (out.capacity() > (size_t{1} << 16)) std::string().swap(out);
                }
            } trim_folded;
            out.clear();
            out.reserve(latin.size() + latin.size() / 4);
            return norvane::detail::auto_ascii_fold_into(latin, plan->owner, plan->latin_table(), out,
                                                         plan->latin_units(), plan->units_chain())
                       ? copy_out(out)
                       : nullptr;
        }
        static char kAscii[] = "latin-ascii";
        return ::transliterate(kAscii, latin.data(), latin.size());
    } catch (...) {
        return nullptr;
    }
}

} // extern "C"

void norvane::detail::set_run_memo(transliteration_auto_plan_t *plan, bool on) {
    if (plan != nullptr) plan->run_memo = on;
}

void norvane::detail::set_char_table(transliteration_auto_plan_t *plan, bool on) {
    if (plan != nullptr) plan->char_table = on;
}

void norvane::detail::set_mark_units(transliteration_auto_plan_t *plan, bool on) {
    if (plan != nullptr) plan->mark_units = on;
}

void norvane::detail::set_script_tables(transliteration_auto_plan_t *plan, bool on) {
    if (plan != nullptr) plan->script_tables = on;
}

const norvane::detail::script_table *norvane::detail::plan_script_table(const transliteration_auto_plan_t *plan,
                                                                          script_t script) {
    return plan != nullptr && plan->shortcut ? plan->script_table_for(script) : nullptr;
}
