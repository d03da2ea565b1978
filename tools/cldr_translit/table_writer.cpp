/*
 * Turns compiled transliterators into builder steps, registers them in one table and saves it, and
 * reads the script-language map that goes into the same table. write_table works in a fixed order:
 * transliterators first, then aliases, then map rows, since each stage looks up names or indexes
 * recorded by the one before. A transliterator the builder refuses, or a map row naming one that
 * is absent, becomes a note and the run goes on; an unknown script code or a failed save ends it
 * with an error.
 */
#include "table_writer.h"

#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

#include "transliteration_builder.h"

namespace cldr_translit {

namespace tb = norvane::transliteration;

// Rows are appended to out as they are read, so after a failure out still holds the rows before
// the bad line. Fields are split on any whitespace, and text after the third field is ignored.
bool read_script_languages(const std::string& path, std::vector<ScriptLanguage>& out, std::string& error) {
    std::ifstream in(path);
    if (!in) {
        error = "cannot open " + path;
        return false;
    }
    std::string line;
    int n = 0;
    while (std::getline(in, line)) {
        ++n;
        // The comment is cut before the fields are read, so a line holding just a comment yields
        // no script and is skipped like a blank one. A line such as "Cyrl - X # note" gives script
        // "Cyrl", an empty language and transliterator "X".
        size_t hash = line.find('#');
        if (hash != std::string::npos) line.resize(hash);
        std::istringstream fields(line);
        ScriptLanguage sl;
        if (!(fields >> sl.script)) continue;
        if (!(fields >> sl.language >> sl.transliterator)) {
            error = path + ":" + std::to_string(n) + ": expected script, language and transliterator";
            return false;
        }
        if (sl.language == "-") sl.language.clear();
        if (sl.language.size() > 3) {
            error = path + ":" + std::to_string(n) + ": language code longer than 3 letters";
            return false;
        }
        sl.line = n;
        out.push_back(sl);
    }
    return true;
}

namespace {

// Exact, case-sensitive search. Entries with a null code are passed over, because comparing a
// std::string with a null pointer is undefined.
bool script_from_code(const std::string& code, script_t& out) {
    for (size_t i = 0; i < NUM_SCRIPT_CODES; ++i) {
        if (script_codes[i].code && code == script_codes[i].code) {
            out = script_codes[i].script;
            return true;
        }
    }
    return false;
}

tb::Step to_step(const CompiledStep& s) {
    switch (s.kind) {
        case StepKind::Normalization: return tb::Step::normalize(s.name);
        case StepKind::Transform: return tb::Step::transform(s.name);
        // Both kinds carry rules and share the conversion below; they differ just in the step type
        // set at the end.
        case StepKind::RuleSet:
        case StepKind::WordBreak: break;
    }
    std::vector<tb::Rule> rules;
    for (const auto& r : s.rules) {
        // A compiled rule becomes one builder rule per key, each with the same replacement,
        // revisit text, after-context and groups. Two rules with 3 and 2 keys give 5 builder
        // rules, in key order within each rule.
        for (const auto& [pattern, before] : r.keys) {
            tb::Rule br;
            br.pattern = tb::literals(pattern);
            std::string_view rest = before;
            // The text-start marker is a prefix of the before string. It has to come off before
            // the string is decoded, or its characters would be added as literal context.
            if (rest.rfind(kTextStartMember, 0) == 0) {
                rest.remove_prefix(std::strlen(kTextStartMember));
                br.before.push_back(tb::Element::text_start());
            }
            for (char32_t c : utf8_to_u32(rest)) {
                // Code points from kCharSetMark upward stand for entries of r.char_sets. With 3
                // sets, kCharSetMark + 2 selects char_sets[2], while kCharSetMark + 3 is outside
                // the range and stays a literal.
                if (c >= kCharSetMark && c < kCharSetMark + r.char_sets.size()) {
                    br.before.push_back(tb::Element::char_set(r.char_sets[c - kCharSetMark]));
                } else {
                    br.before.push_back(tb::Element::lit(u32_to_utf8(c)));
                }
            }
            br.replacement = r.replacement;
            br.revisit = r.revisit;
            // The set is assigned before the text end is pushed, so a rule with both must see a
            // member of the set and then the end. Swapping the two lines would lose the text-end
            // element.
            if (!r.after.empty()) br.after = {tb::Element::set(r.after)};
            if (r.at_text_end) br.after.push_back(tb::Element::text_end());
            for (const auto& g : r.groups) br.groups.push_back(tb::Group{g.first, g.second});
            rules.push_back(std::move(br));
        }
    }
    tb::Step step = tb::Step::ruleset(s.name, std::move(rules));
    // A word-break step is built as a rule set and then retyped, so its words travel as ordinary
    // rule patterns.
    if (s.kind == StepKind::WordBreak) step.type = STEP_WORD_BREAK;
    return step;
}

}  // namespace

bool write_table(const CompileResult& compiled, const std::vector<ScriptLanguage>& script_languages,
                 const std::string& path, std::vector<Note>& notes, std::string& error) {
    tb::TableBuilder builder;
    if (!builder.begin()) {
        error = "a transliteration table is already installed";
        return false;
    }
    // Nothing reads the table before it is saved: one trie build at the end.
    builder.defer_trie(true);
    std::map<std::string, size_t> index_of;
    std::map<std::string, std::string> alias_target;
    for (const auto& t : compiled.transliterators) {
        std::vector<tb::Step> steps;
        for (const auto& s : t.steps) steps.push_back(to_step(s));
        size_t index = 0;
        if (!builder.add_transliterator(t.name, steps, t.internal, &index)) {
            // The continue also skips the alias loop below, so aliases of a refused transliterator
            // are never recorded.
            notes.push_back({t.file, 0, t.name, "not added to the table: " + builder.error()});
            continue;
        }
        index_of[t.name] = index;
        for (const auto& a : t.aliases) alias_target[a] = t.name;
    }
    // Aliases wait until the real names are in index_of, so a real transliterator wins over an
    // alias of the same name. An alias A of T becomes a public entry whose single step is the
    // transform T. If two transliterators claim one alias, the later one in compiled order is its
    // target.
    for (const auto& [alias, target] : alias_target) {
        size_t index = 0;
        if (index_of.count(alias)) continue;
        if (builder.add_transliterator(alias, {tb::Step::transform(target)}, false, &index)) index_of[alias] = index;
    }
    for (const auto& sl : script_languages) {
        script_t script;
        if (!script_from_code(sl.script, script)) {
            error = "unknown script code " + sl.script;
            return false;
        }
        // index_of also holds the aliases added above, so a map row may name either a
        // transliterator or an alias.
        auto it = index_of.find(sl.transliterator);
        if (it == index_of.end()) {
            notes.push_back({"script-language map", sl.line, sl.transliterator, "transliterator not in the table"});
            continue;
        }
        if (!builder.add_script_language(script, sl.language, it->second, 1)) {
            error = "cannot add script-language entry: " + builder.error();
            return false;
        }
    }
    if (!builder.save(path)) {
        error = "cannot save " + path + ": " + builder.error();
        transliteration_module_teardown();
        return false;
    }
    transliteration_module_teardown();
    return true;
}

}  // namespace cldr_translit
