// The CLDR rule-syntax parser and the compiler's key layout, on small rule texts.
#include <gtest/gtest.h>

#include <algorithm>

#include "compiler.h"
#include "rule_parser.h"

using namespace cldr_translit;

namespace {

std::string text_of(const std::vector<OutputPiece>& v) {
    std::string s;
    for (const auto& p : v) {
        if (p.kind == OutputPiece::Text) {
            s += u32_to_utf8(p.text);
        } else {
            s += '$';
            s += std::to_string(p.group);
        }
    }
    return s;
}

std::string elems(const std::vector<PatternElem>& v) {
    std::string s;
    for (const auto& e : v) {
        switch (e.kind) {
            case PatternElem::Char: s += u32_to_utf8(e.cp); break;
            case PatternElem::Set: s += "[" + std::to_string(e.set->size()) + "]"; break;
            case PatternElem::GroupOpen: s += "("; break;
            case PatternElem::GroupClose: s += ")"; break;
            case PatternElem::AnchorStart: s += "^"; break;
            case PatternElem::AnchorEnd: s += "$"; break;
        }
        if (e.quant) s.push_back(e.quant);
    }
    return s;
}

const Rule& only_rule(const ParsedTransform& p) {
    EXPECT_EQ(p.passes.size(), 1u);
    EXPECT_EQ(p.passes.at(0).rules.size(), 1u);
    return p.passes.at(0).rules.at(0);
}

struct SyntaxCase {
    const char* rules;
    const char* before;
    const char* pattern;
    const char* after;
    const char* replacement;
    const char* revisit;
};

TEST(CldrRules, RuleSyntax) {
    const SyntaxCase cases[] = {
        {"a > b ;", "", "a", "", "b", ""},
        {"a → b ; # comment ; c > d", "", "a", "", "b", ""},
        {"x { a } y > b | c ;", "x", "a", "y", "b", "c"},
        {"$v = [ab] ; $v } $v > x ;", "", "[2]", "[2]", "x", ""},
        {"$s = ab ; $s > $s ;", "", "ab", "", "ab", ""},
        {"'a b' > \\u0041\\x{42} ;", "", "a b", "", "AB", ""},
        {"\\\\ > '' ;", "", "\\", "", "'", ""},
        {"'it''s' > x ;", "", "it's", "", "x", ""},
        {"(a)(b) > $2$1 ;", "", "(a)(b)", "", "$2$1", ""},
        {"a+ b? c* > x ;", "", "a+b?c*", "", "x", ""},
        {"[[:Lu:]&[A-C]] > x ;", "", "[3]", "", "x", ""},
        {"\\p{Greek} > x ;", "", "[]", "", "x", ""},
        {"['a] > x ;", "", "[2]", "", "x", ""},
        {"^a > x ;", "", "^a", "", "x", ""},
        {"a } b $ > x ;", "", "a", "b$", "x", ""},
        {"a > x | ;", "", "a", "", "x", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rules);
        ParsedTransform p = parse_rules(c.rules, Direction::Forward);
        ASSERT_TRUE(p.ok) << (p.diagnostics.empty() ? "" : p.diagnostics[0].message);
        const Rule& r = only_rule(p);
        if (std::string(c.pattern) == "[]") {
            ASSERT_EQ(r.pattern.size(), 1u);
            EXPECT_TRUE(r.pattern[0].set->contains(0x03B1));
            continue;
        }
        EXPECT_EQ(elems(r.before), c.before);
        EXPECT_EQ(elems(r.pattern), c.pattern);
        EXPECT_EQ(elems(r.after), c.after);
        EXPECT_EQ(text_of(r.replacement), c.replacement);
        EXPECT_EQ(text_of(r.revisit), c.revisit);
    }
}

TEST(CldrRules, DirectionsAndPasses) {
    const char* text =
        "::[abc] ;\n"
        "::NFD (NFC) ;\n"
        "a <> b ;\n"
        "c > d ;\n"
        "::Null ;\n"
        "e < f ;\n"
        "::Latin-Greek/UNGEGN ;\n";
    ParsedTransform fwd = parse_rules(text, Direction::Forward);
    ASSERT_TRUE(fwd.ok);
    ASSERT_TRUE(fwd.filter);
    EXPECT_EQ(fwd.filter->size(), 3);
    ASSERT_EQ(fwd.passes.size(), 3u);  // NFD, {a>b, c>d}, Latin-Greek; the pass with only "<" rules is empty
    EXPECT_EQ(fwd.passes[0].id, "NFD");
    EXPECT_EQ(fwd.passes[1].rules.size(), 2u);
    EXPECT_EQ(fwd.passes[2].id, "Latin-Greek/UNGEGN");

    ParsedTransform back = parse_rules(text, Direction::Backward);
    ASSERT_TRUE(back.ok);
    EXPECT_FALSE(back.filter);
    ASSERT_EQ(back.passes.size(), 4u);
    EXPECT_EQ(back.passes[0].id, "Greek-Latin/UNGEGN");
    ASSERT_EQ(back.passes[1].rules.size(), 1u);
    EXPECT_EQ(elems(back.passes[1].rules[0].pattern), "f");
    EXPECT_EQ(text_of(back.passes[1].rules[0].replacement), "e");
    ASSERT_EQ(back.passes[2].rules.size(), 1u);
    EXPECT_EQ(elems(back.passes[2].rules[0].pattern), "b");
    EXPECT_EQ(back.passes[3].id, "NFC");
}

TEST(CldrRules, BackwardRuleDropsOutputContext) {
    ParsedTransform p = parse_rules("x { a } y <> b ;", Direction::Backward);
    ASSERT_TRUE(p.ok);
    const Rule& r = only_rule(p);
    EXPECT_EQ(elems(r.pattern), "b");
    EXPECT_TRUE(r.before.empty());
    EXPECT_EQ(text_of(r.replacement), "a");
}

TEST(CldrRules, ErrorsNameTheLine) {
    ParsedTransform p = parse_rules("a > b ;\n\n[[:NoSuchProperty:]] > x ;\n$nope > y ;\nc > d ;", Direction::Forward, 10);
    EXPECT_FALSE(p.ok);
    ASSERT_EQ(p.diagnostics.size(), 2u);
    EXPECT_EQ(p.diagnostics[0].line, 12);
    EXPECT_EQ(p.diagnostics[1].line, 13);
    ASSERT_EQ(p.passes.size(), 1u);
    EXPECT_EQ(p.passes[0].rules.size(), 2u);  // the good rules are kept
}

TEST(CldrRules, FunctionCallsAreMarkedUnsupported) {
    ParsedTransform p = parse_rules("(a) > &Any-Upper($1) ;", Direction::Forward);
    ASSERT_TRUE(p.ok);
    EXPECT_NE(only_rule(p).unsupported.find("Any-Upper"), std::string::npos);
}

TEST(CldrRules, InverseIds) {
    EXPECT_EQ(inverse_transform_id("NFD"), "NFC");
    EXPECT_EQ(inverse_transform_id("Any-NFKC"), "NFKD");
    EXPECT_EQ(inverse_transform_id("Null"), "Null");
    EXPECT_EQ(inverse_transform_id("Lower"), "");
    EXPECT_EQ(inverse_transform_id("Latin-Katakana"), "Katakana-Latin");
    EXPECT_EQ(inverse_transform_id("Greek-Latin/UNGEGN"), "Latin-Greek/UNGEGN");
}

// Compiles one forward transform and returns its only transliterator.
CompileResult compile_one(const std::string& rules, const std::string& stem = "Test-Latin") {
    TransformSource t;
    t.file = "test.xml";
    t.stem = stem;
    t.direction = "forward";
    t.rules = rules;
    return compile_transforms({t});
}

std::vector<std::string> keys_of(const CompiledStep& s) {
    std::vector<std::string> out;
    for (const auto& r : s.rules)
        for (const auto& [p, b] : r.keys) out.push_back(b.empty() ? p : p + "@" + b);
    std::sort(out.begin(), out.end());
    return out;
}

TEST(CldrCompile, KeysContextsAndRevisit) {
    CompileResult r = compile_one("[ab] > x ; c } d > y | z ; q { e > w ; a > never ;");
    ASSERT_EQ(r.transliterators.size(), 1u);
    const auto& t = r.transliterators[0];
    EXPECT_EQ(t.name, "test-latin");
    ASSERT_EQ(t.steps.size(), 1u);
    const auto& s = t.steps[0];
    EXPECT_EQ(keys_of(s), (std::vector<std::string>{"a", "b", "cd", "e@q"}));
    // The after-context is matched as part of the key and rescanned after the output.
    const CompiledRule& cd = s.rules[1];
    EXPECT_EQ(cd.replacement, "y");
    EXPECT_EQ(cd.revisit, "z\x1D" "1");
    ASSERT_EQ(cd.groups.size(), 1u);
    EXPECT_EQ(cd.groups[0], (std::pair<size_t, size_t>{1, 1}));
    // "a > never" repeats a key: the first rule keeps it, as in ICU.
    for (const auto& rule : s.rules) EXPECT_NE(rule.replacement, "never");
}

TEST(CldrCompile, FilterLimitsPatternsNotContexts) {
    CompileResult r = compile_one("::[ab] ; $wb = [^[:L:]] ; $wb { [abc] > x ;");
    ASSERT_EQ(r.transliterators.size(), 1u);
    const auto& s = r.transliterators[0].steps.at(0);
    std::vector<std::string> keys = keys_of(s);
    // c is outside the filter; a context sees the characters outside it as they are, so
    // a letter there is no boundary.
    EXPECT_EQ(std::count_if(keys.begin(), keys.end(), [](const std::string& k) { return k[0] == 'c'; }), 0);
    EXPECT_EQ(std::find(keys.begin(), keys.end(), "a@z"), keys.end());
    EXPECT_NE(std::find(keys.begin(), keys.end(), "a@ "), keys.end());
    EXPECT_EQ(std::find(keys.begin(), keys.end(), "a@b"), keys.end());
}

TEST(CldrCompile, GroupsAndSkippedRulesAreNoted) {
    CompileResult r = compile_one("(a)(b) > $2$1 ; ^c > x ; d > &Any-Lower(d) ;\n::Lower ; ::Foo-Bar ;");
    const auto& t = r.transliterators.at(0);
    const auto& g = t.steps.at(0).rules.at(0);
    EXPECT_EQ(g.replacement, "\x1D" "2\x1D" "1");
    EXPECT_EQ(g.groups, (std::vector<std::pair<size_t, size_t>>{{0, 1}, {1, 1}}));
    EXPECT_EQ(t.steps.at(0).rules.size(), 1u);
    auto noted = [&](const char* what) {
        return std::any_of(r.notes.begin(), r.notes.end(),
                           [&](const Note& n) { return n.message.find(what) != std::string::npos && n.line > 0; });
    };
    EXPECT_TRUE(noted("anchor"));
    EXPECT_TRUE(noted("Any-Lower"));
    EXPECT_TRUE(noted("Foo-Bar is not available"));
    // ::Lower runs a generated lower-casing transliterator.
    ASSERT_EQ(t.steps.size(), 2u);
    EXPECT_EQ(t.steps[1].kind, StepKind::Transform);
    EXPECT_EQ(t.steps[1].name, "any-lower");
    EXPECT_TRUE(std::any_of(r.transliterators.begin(), r.transliterators.end(),
                            [](const CompiledTransliterator& x) { return x.name == "any-lower"; }));
}

TEST(CldrCompile, OptionalGroupIsDroppedWhenEmpty) {
    CompileResult r = compile_one("(a?) b > $1 x ;");
    const auto& rules = r.transliterators.at(0).steps.at(0).rules;
    ASSERT_EQ(rules.size(), 2u);
    EXPECT_EQ(keys_of(r.transliterators[0].steps[0]), (std::vector<std::string>{"ab", "b"}));
    for (const auto& rule : rules) {
        if (rule.keys[0].first == "ab") {
            EXPECT_EQ(rule.replacement, "\x1D" "1x");
            EXPECT_EQ(rule.groups.size(), 1u);
        } else {
            EXPECT_EQ(rule.replacement, "x");
            EXPECT_TRUE(rule.groups.empty());
        }
    }
}

TEST(CldrCompile, InsertionMatchesItsAfterContext) {
    CompileResult r = compile_one("a {} b > '-' ; {} c > x ;");
    const auto& rules = r.transliterators.at(0).steps.at(0).rules;
    ASSERT_EQ(rules.size(), 1u);  // "{} c" has no before-context to stop it firing on its own revisit
    EXPECT_EQ(rules[0].keys, (std::vector<std::pair<std::string, std::string>>{{"b", "a"}}));
    EXPECT_EQ(rules[0].replacement, "-");
    EXPECT_EQ(rules[0].revisit, "\x1D" "1");
    EXPECT_EQ(rules[0].groups, (std::vector<std::pair<size_t, size_t>>{{0, 1}}));
}

// Greek-Latin's "$afterLetter { ς": a letter and any marks before it. With
// the repeats enumerated it is far past the budget; the marks past it are
// tested by code point (one set element each), so a mark alone is no letter.
TEST(CldrCompile, StarredContextTooLargeTestsItsMarksByCodePoint) {
    CompileResult r = compile_one("[a-z] [\\u0300-\\u036F]* { s > S ; [A-Z] [\\u0300-\\u036F]* { t > T ; z > Z ;");
    const auto& s = r.transliterators.at(0).steps.at(0);
    std::vector<std::string> keys = keys_of(s);
    auto has = [&](const std::string& k) { return std::find(keys.begin(), keys.end(), k) != keys.end(); };
    EXPECT_TRUE(has("s@a"));
    EXPECT_TRUE(has("s@a\xCC\x81"));  // the variants within the budget stay literal
    EXPECT_FALSE(has("s@\xCC\x81"));  // a mark alone follows no letter
    EXPECT_FALSE(has("t@\xCC\x81"));
    EXPECT_FALSE(has("t@a"));
    EXPECT_TRUE(has("z"));
    // Two marks: each one character of the marks, after each letter.
    const std::string mark0 = u32_to_utf8(kCharSetMark), mark1 = u32_to_utf8(kCharSetMark + 1);
    size_t with_sets = 0;
    for (const auto& rule : s.rules) {
        if (rule.char_sets.empty()) continue;
        with_sets++;
        ASSERT_EQ(rule.char_sets.size(), 2u);
        for (const auto& set : rule.char_sets) EXPECT_EQ(set, (CodePointRanges{{0x300, 0x36F}}));
        EXPECT_EQ(rule.keys.size(), 26u);
        const std::string& pattern = rule.keys[0].first;
        EXPECT_EQ(rule.keys[0].second, (pattern == "s" ? "a" : "A") + mark1 + mark0);
    }
    EXPECT_EQ(with_sets, 2u);
}

// The start of the text stands in a before-context set that holds U+FFFF, as
// ICU's sets match past the text's edge; it leads the compiled context.
TEST(CldrCompile, BoundaryContextAlsoMatchesAtTheTextStart) {
    CompileResult r = compile_one("[^a-z] { e > ye ; [a-z] { o > O ;");
    const auto& s = r.transliterators.at(0).steps.at(0);
    std::vector<std::string> keys = keys_of(s);
    auto has = [&](const std::string& k) { return std::find(keys.begin(), keys.end(), k) != keys.end(); };
    EXPECT_TRUE(has(std::string("e@") + kTextStartMember));
    EXPECT_TRUE(has("e@ "));
    EXPECT_FALSE(has(std::string("o@") + kTextStartMember));
}

// The engine matches before-contexts against the pass's input, ICU against
// the rewritten text. In a pass that never writes what it reads, a context
// holds an input character exactly when a one-character rule rewrites it to
// text ending in the context (InterIndic-Latin's "$vowels { $wi → ''i" and
// "[^[[:L:][̀-͌]]] { $aa → ̔ā"); characters without such a rule keep theirs.
TEST(CldrCompile, ContextsSeeWhatTheInputIsRewrittenTo) {
    CompileResult r = compile_one("a > XA ; b > Y ; d > Q ; [Y] { c > z ; [^A-Z] { e > w ;");
    std::vector<std::string> keys = keys_of(r.transliterators.at(0).steps.at(0));
    auto has = [&](const std::string& k) { return std::find(keys.begin(), keys.end(), k) != keys.end(); };
    EXPECT_TRUE(has("c@Y"));
    EXPECT_TRUE(has("c@b"));  // b is written as Y
    EXPECT_FALSE(has("c@a"));
    EXPECT_TRUE(has("e@c"));   // no one-character rule rewrites c
    EXPECT_TRUE(has("e@ "));
    EXPECT_FALSE(has("e@a"));  // written as a capital
    EXPECT_FALSE(has("e@d"));
    EXPECT_FALSE(has("e@Q"));
}

// A pass that writes characters it also reads keeps its contexts as written.
TEST(CldrCompile, ContextsOfAPassReadingItsOwnOutputStay) {
    CompileResult r = compile_one("a > c ; [b] { c > z ;");
    std::vector<std::string> keys = keys_of(r.transliterators.at(0).steps.at(0));
    std::sort(keys.begin(), keys.end());
    EXPECT_EQ(keys, (std::vector<std::string>{"a", "c@b"}));
}

TEST(CldrCompile, Names) {
    TransformSource t;
    t.stem = "Latin-Armenian";
    t.backward_alias = "Armenian-Latin und-Latn-t-und-armn";
    EXPECT_EQ(forward_name(t), "latin-armenian");
    EXPECT_EQ(backward_name(t), "armenian-latin");
    t.stem = "Latin-ConjoiningJamo";
    t.backward_alias = "";
    EXPECT_EQ(backward_name(t), "conjoiningjamo-latin");
    t.stem = "Russian-Latin-BGN";
    EXPECT_EQ(forward_name(t), "russian-latin-bgn");
}

// Thaana-Latin.xml holds the Latin-to-Thaana rules: each direction is named by
// what it does, so both survive.
TEST(CldrCompile, FileNamedAfterItsBackwardDirection) {
    TransformSource t;
    t.stem = "Thaana-Latin";
    t.direction = "both";
    t.alias = "Latin-Thaana und-Thaa-t-und-latn";
    t.backward_alias = "Thaana-Latin und-Latn-t-und-thaa";
    EXPECT_EQ(forward_name(t), "latin-thaana");
    EXPECT_EQ(backward_name(t), "thaana-latin");
    t.direction = "forward";  // only one direction: its name stays the file's
    EXPECT_EQ(forward_name(t), "thaana-latin");
}

}  // namespace
