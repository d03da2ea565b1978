/*
 * Turns transliteration rule text into the ordered passes of one direction. parse_rules cuts the
 * text into statements, and lex turns a rule or variable value into tokens, splicing in variables
 * defined so far, so a variable must be defined above its first use. Statements are kept free of
 * direction until the second half of parse_rules, where read_pattern takes the matching side,
 * read_output takes the writing side, and neighbouring rules are gathered into passes. Helpers
 * report bad syntax by throwing ParseError, which parse_rules catches for each statement, so one
 * bad statement yields a diagnostic and the rest are still read.
 */
#include "rule_parser.h"

#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <optional>
#include <stdexcept>

namespace cldr_translit {

// Decoding goes through ICU, which puts U+FFFD in place of ill-formed bytes instead of failing, so
// callers get no error for bad input.
std::u32string utf8_to_u32(std::string_view s) {
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
    std::u32string out;
    for (int32_t i = 0; i < u.length();) {
        UChar32 c = u.char32At(i);
        out.push_back(static_cast<char32_t>(c));
        // A code point above U+FFFF takes two UTF-16 units; stepping by one would read its
        // trailing surrogate as a second character.
        i += U16_LENGTH(c);
    }
    return out;
}

std::string u32_to_utf8(char32_t c) {
    std::string out;
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        // Three bytes carry 4, 6 and 6 bits: the arrow U+2192 splits into 2, 6 and 0x12 and
        // becomes E2 86 92.
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
    return out;
}

std::string u32_to_utf8(std::u32string_view s) {
    std::string out;
    for (char32_t c : s) out += u32_to_utf8(c);
    return out;
}

namespace {

// Separates syntax errors, which drop a single statement, from other exceptions, which pass
// through parse_rules to its caller.
struct ParseError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

enum class Tok {
    Char, Set, OpFwd, OpBack, OpBoth, Assign, LBrace, RBrace, Cursor, LParen, RParen,
    Quant, AnchorStart, AnchorEnd, GroupRef, CursorOffset, Function
};

// One lexical unit, where the kind decides which other fields mean something. Sets are shared and
// const, so splicing a variable's tokens into many rules copies a pointer and not the set.
struct Token {
    Tok kind;
    char32_t cp = 0;  // Char; Quant: '?', '*', '+'
    std::shared_ptr<const icu::UnicodeSet> set;
    int group = 0;
    // Also filled on an Assign that opens a variable definition. A bare '=' leaves it empty, and
    // parse_rules uses that to tell the two apart.
    std::string name;  // Function
};

// A value is kept in two forms because it is used in two ways: the tokens are spliced into rules,
// while the source is pasted into set patterns, which ICU parses from text.
struct Variable {
    std::vector<Token> tokens;
    std::u32string source;  // source text with its own variables already substituted
};

using Variables = std::map<std::u32string, Variable>;

Token mk(Tok k) { return Token{k, 0, nullptr, 0, {}}; }

bool is_ws(char32_t c) { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_PATTERN_WHITE_SPACE); }
// Digits cannot start an identifier, which keeps "$1" free to be a group reference. The underscore
// is added by hand because XID_Start does not contain it.
bool is_ident_start(char32_t c) { return c == '_' || u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_XID_START); }
bool is_ident_part(char32_t c) { return c == '_' || u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_XID_CONTINUE); }

// The result -1 for a character that is no hexadecimal digit is what stops the digit loop in
// read_escape.
int hex_value(char32_t c) {
    if (c >= '0' && c <= '9') return static_cast<int>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<int>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') return static_cast<int>(c - 'A' + 10);
    return -1;
}

// Reads an escape after a backslash at s[i]; returns the code point and moves i past it.
char32_t read_escape(const std::u32string& s, size_t& i) {
    if (i >= s.size()) throw ParseError("backslash at end of rule");
    char32_t c = s[i++];
    auto hex_run = [&](size_t min, size_t max) {
        uint32_t v = 0;
        size_t n = 0;
        while (n < max && i < s.size() && hex_value(s[i]) >= 0) {
            v = v * 16 + static_cast<uint32_t>(hex_value(s[i]));
            ++i;
            ++n;
        }
        if (n < min) throw ParseError("bad hexadecimal escape");
        return static_cast<char32_t>(v);
    };
    switch (c) {
        case 'u': return hex_run(4, 4);
        case 'U': return hex_run(8, 8);
        case 'x':
            if (i < s.size() && s[i] == '{') {
                ++i;
                char32_t v = hex_run(1, 8);
                if (i >= s.size() || s[i] != '}') throw ParseError("unterminated \\x{ escape");
                ++i;
                return v;
            }
            return hex_run(1, 2);
        case 't': return '\t';
        case 'n': return '\n';
        case 'r': return '\r';
        // Any other escaped character stands for itself, which is how syntax characters are
        // written literally: "\$" yields a plain dollar sign.
        default: return c;
    }
}

// Finds the end (one past the closing bracket) of a set starting with '[' at s[i].
size_t set_end(const std::u32string& s, size_t i) {
    int depth = 0;
    for (; i < s.size(); ++i) {
        char32_t c = s[i];
        // An escaped character is skipped whole, so "\]" does not close the set. In "[a[b]]" the
        // depth goes 1, 2, 1, 0 and the result is 6 when the set starts at 0.
        if (c == '\\') {
            ++i;
            continue;
        }
        if (c == '[') {
            ++depth;
        } else if (c == ']') {
            if (--depth == 0) return i + 1;
        }
    }
    throw ParseError("unterminated set");
}

// Replaces $name references inside set text by the variables' source text.
std::u32string substitute_set_vars(const std::u32string& text, const Variables& vars) {
    std::u32string out;
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        // Both characters of an escape are copied untouched, so an escaped dollar sign is not
        // taken for a variable and the escape still reaches ICU intact.
        if (c == '\\' && i + 1 < text.size()) {
            out.push_back(c);
            out.push_back(text[++i]);
            continue;
        }
        // A '$' with no identifier after it stays in the text, since it has a meaning of its own
        // in ICU set syntax. With $v defined as "[ae]", "[$v x]" becomes "[[ae] x]".
        if (c == '$' && i + 1 < text.size() && is_ident_start(text[i + 1])) {
            size_t j = i + 1;
            while (j < text.size() && is_ident_part(text[j])) ++j;
            std::u32string name = text.substr(i + 1, j - i - 1);
            auto it = vars.find(name);
            if (it == vars.end()) throw ParseError("undefined variable $" + u32_to_utf8(name));
            out += it->second.source;
            // The loop's own increment then lands on the first character after the name.
            i = j - 1;
            continue;
        }
        out.push_back(c);
    }
    return out;
}

std::shared_ptr<const icu::UnicodeSet> make_set(const std::u32string& pattern) {
    std::string utf8 = u32_to_utf8(pattern);
    UErrorCode status = U_ZERO_ERROR;
    auto set = std::make_shared<icu::UnicodeSet>(icu::UnicodeString::fromUTF8(utf8), status);
    if (U_FAILURE(status)) throw ParseError("bad set " + utf8 + ": " + u_errorName(status));
    // Freezing makes the set immutable and speeds up lookups, which suits an object shared by many
    // tokens and rules. It must follow the status check, so that a half-built set is not handed
    // out.
    set->freeze();
    return set;
}

std::shared_ptr<const icu::UnicodeSet> dot_set() {
    // Built on first use and shared by every '.' afterwards. The dot stops at line and paragraph
    // separators, carriage return and line feed.
    static const std::shared_ptr<const icu::UnicodeSet> dot = make_set(U"[^[:Zp:][:Zl:]\\r\\n$]");
    return dot;
}

// Lexes a statement (or a variable value) into tokens; also returns its source with
// variables substituted, which a later set that names the variable embeds.
std::vector<Token> lex(const std::u32string& s, const Variables& vars, std::u32string* source_out) {
    std::vector<Token> out;
    std::u32string source;
    size_t i = 0;
    auto push_char = [&](char32_t c) { out.push_back(Token{Tok::Char, c, nullptr, 0, {}}); };
    while (i < s.size()) {
        char32_t c = s[i];
        size_t start = i;
        if (is_ws(c)) {
            ++i;
            source.push_back(c);
            continue;
        }
        if (c == '\\') {
            ++i;
            // This test must precede read_escape, which would turn "\p" into the letter p. The
            // whole "\p{...}" text is given to ICU as a set pattern.
            if (i < s.size() && (s[i] == 'p' || s[i] == 'P') && i + 1 < s.size() && s[i + 1] == '{') {
                size_t close = s.find('}', i);
                if (close == std::u32string::npos) throw ParseError("unterminated \\p{");
                std::u32string pat = s.substr(start, close + 1 - start);
                out.push_back(Token{Tok::Set, 0, make_set(pat), 0, {}});
                source += pat;
                i = close + 1;
                continue;
            }
            push_char(read_escape(s, i));
            source += s.substr(start, i - start);
            continue;
        }
        if (c == '\'') {
            size_t j = i + 1;
            if (j < s.size() && s[j] == '\'') {  // '' is an apostrophe
                push_char('\'');
                source += U"''";
                i = j + 1;
                continue;
            }
            // Quoted text becomes plain Char tokens, including spaces and operators, and a
            // backslash inside quotes is literal. A doubled apostrophe stands for one, so 'it''s'
            // gives the four characters of it's. The source keeps the quotes, so it can be read
            // the same way again.
            for (;;) {
                if (j >= s.size()) throw ParseError("unterminated quote");
                if (s[j] == '\'') {
                    if (j + 1 < s.size() && s[j + 1] == '\'') {
                        push_char('\'');
                        j += 2;
                        continue;
                    }
                    break;
                }
                push_char(s[j]);
                ++j;
            }
            source += s.substr(i, j + 1 - i);
            i = j + 1;
            continue;
        }
        if (c == '[') {
            size_t end = set_end(s, i);
            // Variables are expanded before ICU sees the pattern, because ICU has no knowledge of
            // the names defined in this rule text.
            std::u32string pat = substitute_set_vars(s.substr(i, end - i), vars);
            out.push_back(Token{Tok::Set, 0, make_set(pat), 0, {}});
            source += pat;
            i = end;
            continue;
        }
        if (c == '$') {
            if (i + 1 < s.size() && s[i + 1] >= '1' && s[i + 1] <= '9') {
                out.push_back(Token{Tok::GroupRef, 0, nullptr, static_cast<int>(s[i + 1] - '0'), {}});
                source += s.substr(i, 2);
                i += 2;
                continue;
            }
            if (i + 1 < s.size() && is_ident_start(s[i + 1])) {
                size_t j = i + 1;
                while (j < s.size() && is_ident_part(s[j])) ++j;
                std::u32string name = s.substr(i + 1, j - i - 1);
                i = j;
                // "$name =" defines the variable: leave the name to the caller.
                size_t k = j;
                while (k < s.size() && is_ws(s[k])) ++k;
                // Checked only while no token has been produced, and before the lookup below,
                // since a name being defined for the first time would otherwise be reported as
                // undefined.
                if (out.empty() && k < s.size() && s[k] == '=') {
                    Token t{Tok::Assign, 0, nullptr, 0, u32_to_utf8(name)};
                    out.push_back(t);
                    i = k + 1;
                    continue;
                }
                auto it = vars.find(name);
                if (it == vars.end()) throw ParseError("undefined variable $" + u32_to_utf8(name));
                // The value's tokens are copied in as they stand now, so redefining the variable
                // later affects only statements further down.
                out.insert(out.end(), it->second.tokens.begin(), it->second.tokens.end());
                source += it->second.source;
                continue;
            }
            out.push_back(Token{Tok::AnchorEnd, 0, nullptr, 0, {}});
            source.push_back(c);
            ++i;
            continue;
        }
        if (c == '&') {
            // &Id( args ): a function call on the output side.
            size_t open = s.find('(', i);
            if (open == std::u32string::npos) throw ParseError("bad function call");
            std::u32string name = s.substr(i + 1, open - i - 1);
            while (!name.empty() && is_ws(name.back())) name.pop_back();
            out.push_back(Token{Tok::Function, 0, nullptr, 0, u32_to_utf8(name)});
            source += s.substr(i, open + 1 - i);
            i = open + 1;
            continue;  // the arguments follow as ordinary tokens; ')' closes them
        }
        // The character is consumed before the switch, so in the '<' case s[i] is already the next
        // one and "<>" can be recognised as the two-way operator.
        ++i;
        source.push_back(c);
        switch (c) {
            case U'→': out.push_back(mk(Tok::OpFwd)); break;
            case U'←': out.push_back(mk(Tok::OpBack)); break;
            case U'↔': out.push_back(mk(Tok::OpBoth)); break;
            case '>': out.push_back(mk(Tok::OpFwd)); break;
            case '<':
                if (i < s.size() && s[i] == '>') {
                    ++i;
                    source.push_back('>');
                    out.push_back(mk(Tok::OpBoth));
                } else {
                    out.push_back(mk(Tok::OpBack));
                }
                break;
            case '=': out.push_back(mk(Tok::Assign)); break;
            case '{': out.push_back(mk(Tok::LBrace)); break;
            case '}': out.push_back(mk(Tok::RBrace)); break;
            case '|': out.push_back(mk(Tok::Cursor)); break;
            case '(': out.push_back(mk(Tok::LParen)); break;
            case ')': out.push_back(mk(Tok::RParen)); break;
            case '?':
            case '*':
            case '+': out.push_back(Token{Tok::Quant, c, nullptr, 0, {}}); break;
            case '^': out.push_back(mk(Tok::AnchorStart)); break;
            case '@': out.push_back(mk(Tok::CursorOffset)); break;
            case '.': out.push_back(Token{Tok::Set, 0, dot_set(), 0, {}}); break;
            default: push_char(c); break;
        }
    }
    if (source_out) *source_out = source;
    return out;
}

// A side to match, divided at the braces. A filled unsupported string is milder than a ParseError:
// the rule stays in its pass and carries the reason, while a ParseError removes the rule and
// clears the result's ok flag.
struct SidePattern {
    std::vector<PatternElem> before, pattern, after;
    std::string unsupported;
};

// Reads one side of a rule as the text to match.
SidePattern read_pattern(const std::vector<Token>& toks) {
    SidePattern sp;
    bool has_lbrace = false, has_rbrace = false;
    for (const Token& t : toks) {
        if (t.kind == Tok::LBrace) has_lbrace = true;
        if (t.kind == Tok::RBrace) has_rbrace = true;
    }
    // Whether leading text is context depends on a brace that comes later, hence the scan
    // beforehand. "a { b } c" gives before a, pattern b, after c. "b } c" has no opening brace, so
    // b goes straight into the pattern.
    std::vector<PatternElem>* cur = has_lbrace ? &sp.before : &sp.pattern;
    int depth = 0;
    for (size_t i = 0; i < toks.size(); ++i) {
        const Token& t = toks[i];
        switch (t.kind) {
            case Tok::Char: cur->push_back({PatternElem::Char, t.cp, nullptr, 0}); break;
            case Tok::Set: cur->push_back({PatternElem::Set, 0, t.set, 0}); break;
            case Tok::LBrace:
                // The section only moves forward, from before to pattern to after, so a second '{'
                // or a '}' ahead of its '{' is rejected here or below.
                if (cur != &sp.before) throw ParseError("misplaced {");
                cur = &sp.pattern;
                break;
            case Tok::RBrace:
                if (cur != &sp.pattern) throw ParseError("misplaced }");
                cur = &sp.after;
                break;
            case Tok::LParen:
                ++depth;
                cur->push_back({PatternElem::GroupOpen, 0, nullptr, 0});
                break;
            case Tok::RParen:
                if (--depth < 0) throw ParseError("unbalanced )");
                cur->push_back({PatternElem::GroupClose, 0, nullptr, 0});
                break;
            case Tok::Quant:
                // A quantifier is stored on the element before it in the same section, so it needs
                // one there. For "(ab)+" that element is the GroupClose, which makes the mark
                // apply to the group; directly after an opening parenthesis or a brace there is
                // nothing to mark.
                if (cur->empty() || cur->back().kind == PatternElem::GroupOpen) {
                    sp.unsupported = "quantifier outside the pattern it follows";
                } else if (cur->back().quant) {
                    // "*?" and the like: the non-greedy mark does not change what can match.
                    if (t.cp != '?') cur->back().quant = '*';
                } else {
                    cur->back().quant = static_cast<char>(t.cp);
                }
                break;
            case Tok::AnchorStart: cur->push_back({PatternElem::AnchorStart, 0, nullptr, 0}); break;
            case Tok::AnchorEnd: cur->push_back({PatternElem::AnchorEnd, 0, nullptr, 0}); break;
            case Tok::Cursor:
            case Tok::CursorOffset: break;  // cursor marks on the matching side mean nothing
            case Tok::GroupRef: throw ParseError("group reference on the matching side");
            case Tok::Function: sp.unsupported = "function call on the matching side"; break;
            default: throw ParseError("unexpected operator");
        }
    }
    if (depth != 0) throw ParseError("unbalanced (");
    (void)has_rbrace;
    return sp;
}

// A side to write, divided at the cursor: "x | y" gives replacement x and revisit y, and without a
// cursor the revisit list stays empty.
struct SideOutput {
    std::vector<OutputPiece> replacement, revisit;
    std::string unsupported;
};

// Neighbouring characters are merged into one Text piece, and a group reference ends the run. "a
// $1 b c" becomes Text "a", GroupRef 1, Text "bc", as the spaces were already dropped by lex.
void append_text(std::vector<OutputPiece>& v, char32_t c) {
    if (v.empty() || v.back().kind != OutputPiece::Text) v.push_back({OutputPiece::Text, {}, 0});
    v.back().text.push_back(c);
}

// Reads one side of a rule as the text to write; context text on that side is dropped.
SideOutput read_output(const std::vector<Token>& toks) {
    SideOutput so;
    bool has_lbrace = false;
    for (const Token& t : toks)
        if (t.kind == Tok::LBrace) has_lbrace = true;
    // Without an opening brace the body starts at once; with one, everything ahead of it is
    // context and is skipped. "a { b } c" therefore writes only b.
    bool in_body = !has_lbrace;
    bool after_cursor = false;
    int offset_before = 0;   // '@' before any text: cursor moves left into the replacement
    int offset_after = 0;    // '@' after all text: cursor moves right past the replacement
    bool seen_text = false;
    int fn_depth = 0, paren_depth = 0;
    for (const Token& t : toks) {
        if (t.kind == Tok::LBrace) {
            in_body = true;
            continue;
        }
        if (t.kind == Tok::RBrace) {
            in_body = false;
            continue;
        }
        if (!in_body) continue;
        auto& dst = after_cursor ? so.revisit : so.replacement;
        switch (t.kind) {
            case Tok::Char:
                append_text(dst, t.cp);
                seen_text = true;
                break;
            case Tok::GroupRef:
                dst.push_back({OutputPiece::GroupRef, {}, t.group});
                seen_text = true;
                break;
            case Tok::Cursor:
                after_cursor = true;
                break;
            case Tok::CursorOffset:
                // Only whether an offset occurs matters in the end: either count being nonzero
                // marks the rule as unsupported after the loop.
                if (!seen_text) ++offset_before; else ++offset_after;
                break;
            case Tok::Function:
                // The arguments still arrive as ordinary tokens and are appended to the pieces, so
                // the output of a rule marked this way is not the text ICU would write.
                so.unsupported = "function &" + t.name + "() in the output";
                ++fn_depth;
                break;
            case Tok::LParen: ++paren_depth; break;
            case Tok::RParen:
                if (fn_depth > 0) --fn_depth; else --paren_depth;
                break;
            case Tok::AnchorStart:
            case Tok::AnchorEnd:
            case Tok::Quant: break;
            case Tok::Set: so.unsupported = "set in the output"; break;
            default: throw ParseError("unexpected operator in the output");
        }
    }
    if (offset_before || offset_after) so.unsupported = "cursor offset '@' in the output";
    return so;
}

// Statements of the rule text before directions are applied.
struct Statement {
    // Selects which fields below are filled: the token lists and op for a rule, the ids and step
    // filters for a transform, the two filters for a bare set.
    enum Kind { RuleStmt, TransformStmt, FilterStmt } kind;
    int line = 0;
    std::vector<Token> lhs, rhs;
    Tok op = Tok::OpFwd;
    std::string fwd_id, back_id;  // TransformStmt; empty = nothing in that direction
    // A null pointer means that the statement sets no filter in that direction.
    std::shared_ptr<const icu::UnicodeSet> fwd_filter, back_filter;
    std::shared_ptr<const icu::UnicodeSet> fwd_step_filter, back_step_filter;  // "::[set] Id"
    std::string note;
};

std::u32string trim(const std::u32string& s) {
    size_t a = 0, b = s.size();
    while (a < b && is_ws(s[a])) ++a;
    while (b > a && is_ws(s[b - 1])) --b;
    return s.substr(a, b - a);
}

// "::" statement bodies: "NFD", "NFD (NFC)", "(NFC)", "[set]", "([set])", "Null", "Lower ()".
void parse_transform_statement(const std::u32string& body, const Variables& vars, Statement& st) {
    std::u32string b = trim(body);
    std::u32string fwd = b, back;
    bool has_back = false;
    // The reverse part is the last top-level parenthesis pair.
    int depth = 0;
    // Parentheses inside brackets belong to a set, so they do not count. The first one outside is
    // paired with the last ')' of the body: "[a(b)] NFD (NFC)" splits into "[a(b)] NFD" and "NFC".
    size_t open = std::u32string::npos;
    for (size_t i = 0; i < b.size(); ++i) {
        if (b[i] == '[') depth++;
        else if (b[i] == ']') depth--;
        else if (b[i] == '(' && depth == 0) {
            open = i;
            break;
        }
    }
    if (open != std::u32string::npos) {
        size_t close = b.rfind(')');
        if (close == std::u32string::npos || close < open) throw ParseError("unbalanced ( in ::");
        fwd = trim(b.substr(0, open));
        back = trim(b.substr(open + 1, close - open - 1));
        // Keeps an explicit empty reverse apart from an absent one: "NFD ()" does nothing
        // backward, while "NFD" alone has its inverse looked up.
        has_back = true;
    }
    auto is_set = [](const std::u32string& x) { return !x.empty() && (x[0] == '[' || x[0] == '\\'); };
    // "[set] Id": a transform restricted to a set; the restriction is not kept.
    auto split_filtered = [&](std::u32string& x, std::shared_ptr<const icu::UnicodeSet>& filter) {
        // A set with nothing after it is left in place, to be recognised below as a filter
        // statement. Otherwise the set moves to the step filter and x keeps only the id: "[a-z]
        // Lower" leaves "Lower".
        if (x.empty() || x[0] != '[') return;
        size_t end = set_end(x, 0);
        std::u32string rest = trim(x.substr(end));
        if (rest.empty()) return;
        filter = make_set(substitute_set_vars(x.substr(0, end), vars));
        x = rest;
    };
    // Both splits must run before the is_set tests, or a restricted transform would still begin
    // with a bracket and be taken for a filter.
    split_filtered(fwd, st.fwd_step_filter);
    split_filtered(back, st.back_step_filter);
    if (is_set(fwd) || is_set(back)) {
        st.kind = Statement::FilterStmt;
        if (is_set(fwd)) st.fwd_filter = make_set(substitute_set_vars(fwd, vars));
        if (is_set(back)) st.back_filter = make_set(substitute_set_vars(back, vars));
        return;
    }
    st.kind = Statement::TransformStmt;
    st.fwd_id = u32_to_utf8(fwd);
    if (has_back) st.back_id = u32_to_utf8(back);
    else st.back_id = inverse_transform_id(st.fwd_id);
}

}  // namespace

// The table is searched in lower case, so "nfd" and "NFD" both give "NFC". An empty result means
// no step in reverse, and parse_rules later drops such a pass. Case mappings and removal are
// listed as empty because they lose information.
std::string inverse_transform_id(const std::string& id) {
    std::string lower;
    for (char c : id) lower.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    static const std::map<std::string, std::string> fixed = {
        {"nfd", "NFC"}, {"nfc", "NFD"}, {"nfkd", "NFKC"}, {"nfkc", "NFKD"}, {"null", "Null"},
        {"any-nfd", "NFC"}, {"any-nfc", "NFD"}, {"any-nfkd", "NFKC"}, {"any-nfkc", "NFKD"},
        {"lower", ""}, {"upper", ""}, {"title", ""}, {"any-lower", ""}, {"any-upper", ""},
        {"any-title", ""}, {"remove", ""}, {"any-remove", ""},
    };
    auto it = fixed.find(lower);
    if (it != fixed.end()) return it->second;
    size_t dash = id.find('-');
    if (dash == std::string::npos) return "";
    // The variant keeps its slash and stays at the end while source and target swap:
    // "Latin-Katakana/BGN" becomes "Katakana-Latin/BGN".
    size_t slash = id.find('/', dash);
    std::string src = id.substr(0, dash);
    std::string tgt = id.substr(dash + 1, slash == std::string::npos ? std::string::npos : slash - dash - 1);
    std::string variant = slash == std::string::npos ? "" : id.substr(slash);
    return tgt + "-" + src + variant;
}

ParsedTransform parse_rules(std::string_view utf8, Direction dir, int first_line) {
    ParsedTransform result;
    std::u32string text = utf8_to_u32(utf8);
    // Filled as statements are read, in source order and whatever the direction, since definitions
    // serve both.
    Variables vars;
    std::vector<Statement> stmts;

    // Split into statements at unquoted ';' outside sets; '#' comments run to the line end.
    size_t i = 0;
    int line = first_line;
    while (i < text.size()) {
        while (i < text.size() && is_ws(text[i])) {
            if (text[i] == '\n') ++line;
            ++i;
        }
        if (i >= text.size()) break;
        if (text[i] == '#') {
            while (i < text.size() && text[i] != '\n') ++i;
            continue;
        }
        // Taken after blanks and comments are skipped, so diagnostics name the line where the
        // statement's own text begins even if it runs over several lines.
        int stmt_line = line;
        std::u32string stmt;
        bool quote = false;
        int depth = 0;
        bool ended = false;
        while (i < text.size()) {
            char32_t c = text[i];
            if (c == '\n') ++line;
            if (quote) {
                stmt.push_back(c);
                if (c == '\'') quote = false;
                ++i;
                continue;
            }
            // The pair is copied as a unit, so "\;" does not end the statement and "\'" does not
            // open a quote. The newline case keeps the line count right, as the check above sees
            // only the backslash.
            if (c == '\\' && i + 1 < text.size()) {
                stmt.push_back(c);
                stmt.push_back(text[i + 1]);
                if (text[i + 1] == '\n') ++line;
                i += 2;
                continue;
            }
            // Inside a set an apostrophe is an ordinary member. If it opened a quote there, "[']"
            // would swallow its closing bracket and the semicolon after it.
            if (c == '\'' && depth == 0) quote = true;
            else if (c == '[') ++depth;
            else if (c == ']') depth = std::max(0, depth - 1);
            else if (c == '#' && depth == 0) {
                while (i < text.size() && text[i] != '\n') ++i;
                continue;
            } else if (c == ';' && depth == 0) {
                ++i;
                ended = true;
                break;
            }
            stmt.push_back(c);
            ++i;
        }
        stmt = trim(stmt);
        if (stmt.empty()) continue;
        (void)ended;  // a last statement without ';' is accepted
        try {
            Statement st{};
            st.line = stmt_line;
            if (stmt.size() >= 2 && stmt[0] == ':' && stmt[1] == ':') {
                parse_transform_statement(stmt.substr(2), vars, st);
                stmts.push_back(std::move(st));
                continue;
            }
            std::u32string source;
            std::vector<Token> toks = lex(stmt, vars, nullptr);
            // The first lexing only serves to recognise a definition and get its name. The value
            // is then lexed again from the text after the first '=', which yields its tokens and
            // source without the name.
            if (!toks.empty() && toks[0].kind == Tok::Assign && !toks[0].name.empty()) {
                // Variable definition: lex the value on its own to keep its source text.
                size_t eq = stmt.find('=');
                std::u32string value = trim(stmt.substr(eq + 1));
                Variable v;
                v.tokens = lex(value, vars, &v.source);
                vars[utf8_to_u32(toks[0].name)] = std::move(v);
                continue;
            }
            size_t op = toks.size();
            // The first direction operator splits the rule. A further one stays in the right side
            // and is rejected when that side is read, which happens only if the rule applies in
            // the requested direction.
            for (size_t k = 0; k < toks.size(); ++k) {
                if (toks[k].kind == Tok::OpFwd || toks[k].kind == Tok::OpBack || toks[k].kind == Tok::OpBoth) {
                    op = k;
                    break;
                }
            }
            if (op == toks.size()) throw ParseError("no rule operator");
            st.kind = Statement::RuleStmt;
            st.op = toks[op].kind;
            st.lhs.assign(toks.begin(), toks.begin() + static_cast<std::ptrdiff_t>(op));
            st.rhs.assign(toks.begin() + static_cast<std::ptrdiff_t>(op) + 1, toks.end());
            stmts.push_back(std::move(st));
        } catch (const ParseError& e) {
            // The failed statement is not stored, yet reading goes on, so one call can report
            // several errors; callers must look at ok as well as the passes.
            result.ok = false;
            result.diagnostics.push_back({stmt_line, std::string("cannot parse: ") + e.what()});
        }
    }

    // Group into passes in forward order, then reverse them for the backward direction.
    std::vector<Pass> passes;
    bool want_fwd = dir == Direction::Forward;
    // Rules share a pass until a transform or filter statement comes between them, even a filter
    // that applies only in the other direction. A rule of the other direction is skipped and does
    // not end the pass.
    bool last_was_rules = false;
    for (size_t k = 0; k < stmts.size(); ++k) {
        Statement& st = stmts[k];
        if (st.kind == Statement::FilterStmt) {
            auto f = want_fwd ? st.fwd_filter : st.back_filter;
            if (f) {
                // Forward takes the first statement and backward the last, as the backward run
                // starts from the end. Variable definitions are not in stmts, so a filter that
                // follows only definitions still counts as the first.
                bool global = want_fwd ? k == 0 : k + 1 == stmts.size();
                if (global) result.filter = f;
                else result.diagnostics.push_back({st.line, "filter that is not global: ignored"});
            }
            last_was_rules = false;
            continue;
        }
        if (st.kind == Statement::TransformStmt) {
            Pass p;
            p.kind = Pass::Transform;
            // The id may be empty when this direction has no step. The pass is added all the same,
            // so that it separates the rules around it, and is removed by the clean-up below.
            p.id = want_fwd ? st.fwd_id : st.back_id;
            p.filter = want_fwd ? st.fwd_step_filter : st.back_step_filter;
            p.line = st.line;
            if (!st.note.empty()) result.diagnostics.push_back({st.line, st.note});
            passes.push_back(std::move(p));
            last_was_rules = false;
            continue;
        }
        bool applies = st.op == Tok::OpBoth || (want_fwd ? st.op == Tok::OpFwd : st.op == Tok::OpBack);
        if (!applies) continue;
        if (!last_was_rules) {
            Pass p;
            p.kind = Pass::Rules;
            p.line = st.line;
            passes.push_back(std::move(p));
            last_was_rules = true;
        }
        try {
            // Running backward swaps the roles: for "a ↔ b" the forward rule matches a and writes
            // b, the backward one matches b and writes a.
            const auto& match_side = want_fwd ? st.lhs : st.rhs;
            const auto& out_side = want_fwd ? st.rhs : st.lhs;
            SidePattern sp = read_pattern(match_side);
            SideOutput so = read_output(out_side);
            Rule r;
            r.line = st.line;
            r.before = std::move(sp.before);
            r.pattern = std::move(sp.pattern);
            r.after = std::move(sp.after);
            r.replacement = std::move(so.replacement);
            r.revisit = std::move(so.revisit);
            // One reason is enough to mark the rule, and the matching side's takes precedence.
            r.unsupported = !sp.unsupported.empty() ? sp.unsupported : so.unsupported;
            passes.back().rules.push_back(std::move(r));
        } catch (const ParseError& e) {
            result.ok = false;
            result.diagnostics.push_back({st.line, std::string("cannot parse: ") + e.what()});
        }
    }
    // Drop empty rule passes and no-op transforms; a Null only separates passes.
    std::vector<Pass> kept;
    for (auto& p : passes) {
        // A pass can be empty because it is created before its first rule is read, and that rule
        // may fail to parse.
        if (p.kind == Pass::Rules && p.rules.empty()) continue;
        if (p.kind == Pass::Transform) {
            std::string l;
            for (char c : p.id) l.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
            if (l.empty() || l == "null" || l == "any-null") continue;
        }
        kept.push_back(std::move(p));
    }
    // Only the passes change order; rules inside a pass keep their source order. For "a > b; c <
    // d; ::NFC; e < f;" the backward result is the pass with e < f, then NFD, then the pass with c
    // < d.
    if (dir == Direction::Backward) std::reverse(kept.begin(), kept.end());
    result.passes = std::move(kept);
    return result;
}

}  // namespace cldr_translit
