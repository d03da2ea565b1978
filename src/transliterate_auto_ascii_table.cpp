// latin-ascii over a Latin word is mostly one fixed result per character
// (é -> e, ß -> ss), yet each word not seen before costs a full engine call.
// The table holds the result of every character c for which the whole
// transliterator, over any text made of such characters, gives the
// concatenation of their results; a word with any other character takes the
// general path. Which characters qualify is worked out from the steps and rule
// keys when the table is built, by the argument below, and each entry is the
// engine's own result for c alone. The plain path is the word-by-word engine
// call (transliteration_auto_plan_set_shortcut(plan, false) for the whole
// text); a differential test and the auto fuzzer hold them together.
//
// The text c1 c2 ... cn enters step k as s_k(c1) ... s_k(cn), where s_1(c) = c
// and s_{k+1}(c) is step k run over s_k(c) alone. A step keeps that form when
// the first character f of every non-empty segment s_k(c) passes its check:
// - normalisation: f fully decomposes to a starter that is never the second
//   of a composition, so no reordering or composition crosses into s_k(c);
// - rule set: no key with a context or a revisit starts with f, and f is in
//   no key past its first element, so no attempt from the left goes into f
//   and none from f reaches past its segment (the next one's first character
//   is in no key past its first element either); every key that starts with
//   another character of the segment has no after-context and at most one
//   before-context element, so it looks back only inside its own segment.
//   The step may have no empty elements and no text-edge contexts; a listed
//   set in a context counts as one element (before-contexts read the input,
//   not what the step wrote).
// A chain of transliterators is one sequence of steps (each sees the whole
// text the one before left, a transform's steps run in its place), so the
// same check over all of them holds for the chain (transliterate_auto_script_table.cpp).
#include "transliterate_auto_ascii_table.hpp"

#include <utf8proc.h>

#include <cstdlib>
#include <cstring>
#include <unordered_map>

#include "translit_keys.h"
#include "translit_normalize.h"
#include "translit_scan.h"
#include "transliterate.h"
#include "unicode_scripts.h"

namespace norvane::detail {

namespace {

using norvane::translit::found;
using norvane::translit::kNowhere;
using norvane::translit::TextBuffer;

constexpr unsigned char kBefore = 0x86, kAfter = 0x87, kTextStart = 0x88, kTextEnd = 0x89, kRepeat = 0x05,
                        kSetOpen = 0x0F, kSetClose = 0x0E, kEmpty = 0x04, kCharSet = 0x8A;

// What the keys of one rule-set step say about a character.
struct char_flags {
    uint32_t starts = 0;   // keys whose first element can be it
    bool contextual = false; // one of them has a context or a revisit
    bool rest = false;     // in a key past its first element
    bool wide = false;     // starts a key with an after-context or a longer before-context
};

struct step_keys {
    bool readable = true;
    size_t visits = 0; // trie cells walked: a damaged trie cannot keep the walk going
    bool revisits = false; // some key rescans its replacement
    std::vector<bool> mentioned = std::vector<bool>(0x80, false); // ASCII characters in some key
    std::unordered_map<uint32_t, char_flags> flags;
    std::vector<uint32_t> scratch;
    char_flags of(uint32_t cp) const {
        auto it = flags.find(cp);
        return it != flags.end() ? it->second : char_flags{};
    }
};

// Decodes one well-formed UTF-8 character at s (n bytes left); 0 when malformed.
size_t decode(const unsigned char *s, size_t n, uint32_t &cp) {
    utf8proc_int32_t c = 0;
    utf8proc_ssize_t k = utf8proc_iterate(s, static_cast<utf8proc_ssize_t>(n), &c);
    if (k <= 0) return 0;
    cp = static_cast<uint32_t>(c);
    return static_cast<size_t>(k);
}

bool without_revisit(const transliteration_table_t *table, uint32_t data) {
    if (table->replacements == nullptr || data >= table->replacements->n) return false;
    const transliteration_replacement_t *r = table->replacements->a[data];
    return r != nullptr && r->revisit_index == 0;
}

// One key of the step (the bytes after "name|step|", without the NUL), read
// element by element without keeping them.
void read_key(const transliteration_table_t *table, const std::string &key, uint32_t data, step_keys &keys) {
    int section = 0;                   // pattern, before (nearest first), after
    size_t counts[3] = {0, 0, 0};      // elements per section
    bool first_repeat = false, first_set = false, before_repeat = false;
    uint32_t first_cp = 0;
    std::vector<uint32_t> firsts; // every character the first element can be
    std::vector<uint32_t> &later = keys.scratch; // characters of the pattern after its first
    later.clear();
    // Adds one element of cps[0..n) to its section.
    auto element = [&](const uint32_t *cps, size_t n, bool set) {
        for (size_t j = 0; j < n; j++)
            if (cps[j] < 0x80) keys.mentioned[cps[j]] = true;
        size_t e = counts[section]++;
        if (section == 0) {
            if (e == 0) {
                first_cp = cps[0];
                first_set = set;
                firsts.assign(cps, cps + n);
                later.insert(later.end(), cps + 1, cps + n);
            } else {
                later.insert(later.end(), cps, cps + n);
            }
        }
    };
    const auto *s = reinterpret_cast<const unsigned char *>(key.data());
    const size_t n = key.size();
    uint32_t member[16];
    for (size_t i = 0; i < n;) {
        unsigned char b = s[i];
        if (b == kBefore || b == kAfter) {
            section = b == kBefore ? 1 : 2;
            i++;
        } else if (b == kRepeat) {
            if (counts[section] == 0) return void(keys.readable = false);
            if (section == 0 && counts[0] == 1) first_repeat = true;
            if (section == 1 && counts[1] == 1) before_repeat = true;
            i++;
        } else if (b == kSetOpen) {
            size_t m = 0;
            i++;
            while (i < n && s[i] != kSetClose) {
                uint32_t cp = 0;
                size_t k = s[i] == kEmpty ? 0 : decode(s + i, n - i, cp);
                if (k == 0 || m == 16) return void(keys.readable = false);
                member[m++] = cp;
                i += k;
            }
            if (i == n || m == 0) return void(keys.readable = false);
            i++;
            element(member, m, true);
        } else if (b == kCharSet) {
            // One element of a listed set, only in contexts: counted, and taken
            // to hold any ASCII character.
            if (section == 0 || i + 3 > n) return void(keys.readable = false);
            keys.mentioned.assign(0x80, true);
            counts[section]++;
            i += 3;
        } else if (b == kEmpty || b == kTextStart || b == kTextEnd || b == kSetClose || b < 0x20) {
            return void(keys.readable = false);
        } else {
            uint32_t cp = 0;
            size_t k = decode(s + i, n - i, cp);
            if (k == 0) return void(keys.readable = false);
            element(&cp, 1, false);
            i += k;
        }
    }
    if (counts[0] == 0) return void(keys.readable = false);
    char_flags &f = keys.flags[first_cp];
    f.starts++;
    // A revisit rescans with the text after the key and spends the scan's
    // budget of revisits: it is not local either.
    if (!without_revisit(table, data)) keys.revisits = true;
    if (counts[1] > 0 || counts[2] > 0 || !without_revisit(table, data))
        for (uint32_t cp : firsts) keys.flags[cp].contextual = true;
    // Every member of a first set starts this key, not only the one it is filed under.
    if (counts[2] > 0 || counts[1] > 1 || before_repeat || !without_revisit(table, data))
        for (uint32_t cp : firsts) keys.flags[cp].wide = true;
    // Everything a key can go on to after its first character.
    if (first_repeat) keys.flags[first_cp].rest = true;
    for (uint32_t cp : later) keys.flags[cp].rest = true;
}

void collect(const transliteration_table_t *table, trie_t *trie, uint32_t id, std::string &key, step_keys &keys,
             int depth) {
    if (!keys.readable) return;
    if (depth > 512 || ++keys.visits > (size_t{1} << 24)) return void(keys.readable = false);
    trie_node_t node = trie_get_node(trie, id);
    if (node.base < 0) {
        trie_data_node_t d = trie_get_data_node(trie, node);
        if (d.tail == 0 || d.tail >= trie->tail->n) return void(keys.readable = false);
        const char *tail = reinterpret_cast<const char *>(trie->tail->a + d.tail);
        size_t room = trie->tail->n - d.tail;
        size_t len = strnlen(tail, room);
        if (len == room) return void(keys.readable = false);
        std::string whole = key;
        whole.append(tail, len);
        read_key(table, whole, d.data, keys);
        return;
    }
    if (node.base == 0) return;
    unsigned char kids[256];
    uint32_t count = 0;
    trie_get_transition_chars(trie, id, kids, &count);
    for (uint32_t i = 0; i < count && keys.readable; i++) {
        uint32_t child = trie_get_transition_index(trie, node, kids[i]);
        if (kids[i] == 0) {
            trie_data_node_t d = trie_get_data_node(trie, trie_get_node(trie, child));
            read_key(table, key, d.data, keys);
            continue;
        }
        key.push_back(static_cast<char>(kids[i]));
        collect(table, trie, child, key, keys, depth + 1);
        key.pop_back();
    }
}

// Characters that can be the first (firsts) or the second of a canonical
// composition: the first and every other character of a canonical
// decomposition, and the Hangul jamo.
struct composition_parts {
    std::vector<bool> firsts = std::vector<bool>(0x110000, false), seconds;
};
const composition_parts &composition() {
    static const composition_parts parts = [] {
        composition_parts cp_parts;
        std::vector<bool> out(0x110000, false);
        for (uint32_t cp = 0x1100; cp < 0x1200; cp++) out[cp] = true;
        for (uint32_t cp = 0xA960; cp < 0xA980; cp++) out[cp] = true;
        for (uint32_t cp = 0xD7B0; cp < 0xD800; cp++) out[cp] = true;
        for (utf8proc_int32_t cp = 0; cp < 0x30000; cp++) {
            const utf8proc_property_t *p = utf8proc_get_property(cp);
            if (p->decomp_seqindex == UINT16_MAX || p->decomp_type != 0) continue;
            utf8proc_int32_t buf[32];
            int last = 0;
            utf8proc_ssize_t k = utf8proc_decompose_char(cp, buf, 32, UTF8PROC_DECOMPOSE, &last);
            for (utf8proc_ssize_t j = 1; j < k && j < 32; j++)
                if (buf[j] >= 0 && buf[j] < 0x110000) out[static_cast<size_t>(buf[j])] = true;
            if (k > 1 && buf[0] >= 0 && buf[0] < 0x110000) cp_parts.firsts[static_cast<size_t>(buf[0])] = true;
        }
        for (uint32_t cp = 0x1100; cp < 0x1200; cp++) cp_parts.firsts[cp] = true;
        for (uint32_t cp = 0xAC00; cp < 0xD7A4; cp++) cp_parts.firsts[cp] = true;
        cp_parts.seconds = std::move(out);
        return cp_parts;
    }();
    return parts;
}

const std::vector<bool> &composition_seconds() { return composition().seconds; }

bool normalization_boundary(uint32_t f, utf8proc_option_t options) {
    utf8proc_int32_t buf[32];
    int last = 0;
    int decompose = UTF8PROC_DECOMPOSE | (options & UTF8PROC_COMPAT);
    utf8proc_ssize_t k = utf8proc_decompose_char(static_cast<utf8proc_int32_t>(f), buf, 32,
                                                 static_cast<utf8proc_option_t>(decompose), &last);
    if (k <= 0 || k > 32) return false;
    auto g = static_cast<uint32_t>(buf[0]);
    return g < 0x110000 && utf8proc_get_property(buf[0])->combining_class == 0 && !composition_seconds()[g];
}

struct step_plan {
    step_type_t type;
    utf8proc_option_t options = static_cast<utf8proc_option_t>(0);
    trie_prefix_result_t start = kNowhere;
    step_keys keys;
};

uint32_t first_cp(const std::string &s) {
    uint32_t cp = 0;
    return decode(reinterpret_cast<const unsigned char *>(s.data()), s.size(), cp) > 0 ? cp : 0xFFFFFFFF;
}

// s_{k+1}(c) from s_k(c) (seg), or the reason the step's check fails.
refusal run_step(transliteration_table_t *table, const step_plan &st, std::string &seg) {
    if (seg.empty()) return refusal::none;
    const uint32_t f = first_cp(seg);
    if (f == 0xFFFFFFFF) return refusal::malformed;
    if (st.type == STEP_UNICODE_NORMALIZATION) {
        if (!normalization_boundary(f, st.options)) return refusal::normalization;
        utf8proc_uint8_t *mapped = nullptr;
        utf8proc_ssize_t k =
            utf8proc_map(reinterpret_cast<const utf8proc_uint8_t *>(seg.c_str()), 0, &mapped, st.options);
        if (k < 0 || mapped == nullptr) return refusal::malformed;
        seg.assign(reinterpret_cast<char *>(mapped), static_cast<size_t>(k));
        std::free(mapped);
        return refusal::none;
    }
    const char_flags ff = st.keys.of(f);
    if (ff.rest) return refusal::inside_key;
    if (ff.contextual) return refusal::starts_key;
    const auto *s = reinterpret_cast<const unsigned char *>(seg.data());
    uint32_t lead = 0;
    size_t i = decode(s, seg.size(), lead);
    while (i < seg.size()) {
        uint32_t cp = 0;
        size_t k = decode(s + i, seg.size() - i, cp);
        if (k == 0) return refusal::malformed;
        if (st.keys.of(cp).wide) return refusal::looks_out;
        i += k;
    }
    std::string input = seg;
    TextBuffer out;
    if (!norvane::translit::scan_ruleset(table, st.start, input.data(), input.size(), nullptr, out))
        return refusal::engine;
    seg.assign(out.a != nullptr ? out.a : "", out.n);
    return refusal::none;
}

// Latin, its letter-like signs and the punctuation and symbols addresses
// carry; the rest of the range is other scripts, whose words do not come here.
bool candidate(uint32_t cp) {
    constexpr uint32_t ranges[][2] = {{0x0001, 0x0300}, {0x1D00, 0x1DC0}, {0x1E00, 0x1F00}, {0x2000, 0x2190},
                                      {0x2460, 0x2500}, {0x2C60, 0x2C80}};
    for (const auto &r : ranges)
        if (cp >= r[0] && cp < r[1]) return true;
    return false;
}

} // namespace

struct chain_check::impl {
    // The steps of each transliterator, shared with the chains made from this one.
    std::vector<std::shared_ptr<const std::vector<step_plan>>> parts;
    std::vector<std::string> names;
    template <class F>
    bool each_step(F &&f) const {
        for (const auto &part : parts)
            for (const step_plan &p : *part)
                if (!f(p)) return false;
        return true;
    }
};

chain_check::chain_check() : impl_(std::make_unique<impl>()) {}
chain_check::~chain_check() = default;

namespace {

// Appends the steps of transliterator name to steps, a transform's steps in
// its place; false when a step is of a kind the check does not read.
bool read_steps(transliteration_table_t *table, const char *name, std::vector<step_plan> &steps, int depth) {
    if (depth > 8) return false;
    transliterator_t *trans = get_transliterator(const_cast<char *>(name));
    if (trans == nullptr || trans->steps_length > table->steps->n ||
        trans->steps_index > table->steps->n - trans->steps_length)
        return false;
    trie_t *trie = table->trie;
    trie_prefix_result_t base = trie_get_prefix(trie, name);
    base = norvane::translit::step(trie, base, KEY_PART_SEPARATOR, 1);
    for (size_t i = trans->steps_index; i < trans->steps_index + trans->steps_length; i++) {
        const transliteration_step_t *st = table->steps->a[i];
        if (st == nullptr || st->name == nullptr) return false;
        if (st->type == STEP_TRANSFORM) {
            // The engine runs the named transliterator's steps over the text as it is.
            if (!read_steps(table, st->name, steps, depth + 1)) return false;
            continue;
        }
        step_plan p;
        p.type = st->type;
        if (st->type == STEP_UNICODE_NORMALIZATION) {
            p.options = norvane::translit::normalization_options(st->name);
            // Only the four forms; STRIP_MARK and unknown names are not read.
            if ((p.options & (UTF8PROC_DECOMPOSE | UTF8PROC_COMPOSE)) == 0 || (p.options & UTF8PROC_STRIPMARK))
                return false;
        } else if (st->type == STEP_RULESET) {
            if (!found(base)) return false;
            trie_prefix_result_t p0 = norvane::translit::step(trie, base, st->name, strlen(st->name));
            p.start = norvane::translit::step(trie, p0, KEY_PART_SEPARATOR, 1);
            if (!found(p.start) || p.start.tail_pos != 0) return false;
            std::string key;
            collect(table, trie, p.start.node_id, key, p.keys, 0);
            if (!p.keys.readable) return false;
        } else {
            return false; // a word break looks at whole words
        }
        steps.push_back(std::move(p));
    }
    return true;
}

} // namespace

std::unique_ptr<chain_check> chain_check::build(const std::vector<std::string> &names, const chain_check *reuse) {
    transliteration_table_t *table = get_transliteration_table();
    if (table == nullptr || table->trie == nullptr || table->steps == nullptr || names.empty()) return nullptr;
    std::unique_ptr<chain_check> c(new chain_check());
    for (const std::string &name : names) {
        std::shared_ptr<const std::vector<step_plan>> part;
        for (size_t i = 0; reuse != nullptr && part == nullptr && i < reuse->impl_->names.size(); i++)
            if (reuse->impl_->names[i] == name) part = reuse->impl_->parts[i];
        if (part == nullptr) {
            auto steps = std::make_shared<std::vector<step_plan>>();
            if (!read_steps(table, name.c_str(), *steps, 0)) return nullptr;
            part = std::move(steps);
        }
        c->impl_->parts.push_back(std::move(part));
    }
    c->impl_->names = names;
    return c;
}

bool chain_check::result(uint32_t cp, std::string &seg, refused *why) const {
    refused scratch;
    refused &r = why != nullptr ? *why : scratch;
    r = {refusal::malformed, 0};
    if (cp == 0 || cp >= 0x110000) return false;
    char bytes[4];
    utf8proc_ssize_t k =
        utf8proc_encode_char(static_cast<utf8proc_int32_t>(cp), reinterpret_cast<utf8proc_uint8_t *>(bytes));
    if (k <= 0) return false;
    return result_of(std::string_view(bytes, static_cast<size_t>(k)), seg, why);
}

bool chain_check::result_of(std::string_view unit, std::string &seg, refused *why) const {
    refused scratch;
    refused &r = why != nullptr ? *why : scratch;
    r = {refusal::malformed, 0};
    transliteration_table_t *table = get_transliteration_table();
    if (table == nullptr || unit.empty() || unit.find('\0') != std::string_view::npos) return false;
    seg.assign(unit);
    if (!impl_->each_step([&](const step_plan &p) {
            r.why = run_step(table, p, seg);
            if (r.why != refusal::none) return false;
            r.step++;
            return true;
        }))
        return false;
    r.why = refusal::too_long;
    if (seg.size() > 255 || seg.find('\0') != std::string::npos) return false;
    r.why = refusal::engine;
    // The engine's own result for the character alone must be the same.
    std::string text(unit);
    for (const std::string &name : impl_->names) {
        char *engine = ::transliterate(const_cast<char *>(name.c_str()), text.data(), text.size());
        if (engine == nullptr) return false;
        text = engine;
        std::free(engine);
    }
    if (text != seg) return false;
    r.why = refusal::none;
    return true;
}

size_t chain_check::steps() const {
    size_t n = 0;
    for (const auto &part : impl_->parts) n += part->size();
    return n;
}

bool chain_check::revisits() const {
    return !impl_->each_step([](const step_plan &p) { return !(p.type == STEP_RULESET && p.keys.revisits); });
}

bool chain_check::mentions(unsigned char c) const {
    return !impl_->each_step(
        [c](const step_plan &p) { return !(p.type == STEP_RULESET && (c >= 0x80 || p.keys.mentioned[c])); });
}

std::unique_ptr<char_table> char_table::build(const char *name) {
    auto t = std::make_unique<char_table>();
    if (name == nullptr) return t;
    std::unique_ptr<chain_check> chain = chain_check::build({name});
    if (chain == nullptr) return t;
    t->entries_.assign(kLimit, 0);
    std::string seg;
    for (uint32_t cp = 1; cp < kLimit; cp++) {
        if (!candidate(cp) || !chain->result(cp, seg, nullptr)) continue;
        t->entries_[cp] = static_cast<uint32_t>(t->pool_.size()) << 10 | static_cast<uint32_t>(seg.size()) << 2 | 1u;
        t->pool_.append(seg);
        t->count_++;
    }
    // Fit for whole texts: of a script whose runs the auto step may give to
    // latin-ascii, and a result that folds to itself.
    for (uint32_t cp = 1; cp < kLimit; cp++) {
        uint32_t e = t->entries_[cp];
        if ((e & 1u) == 0) continue;
        script_t script = get_char_script(cp);
        if (script != SCRIPT_LATIN && script != SCRIPT_COMMON && script != SCRIPT_INHERITED) continue;
        std::string result = t->pool_.substr(e >> 10, (e >> 2) & 0xFF), again;
        if (t->fold(result, again) && again == result) t->entries_[cp] = e | 2u;
    }
    for (uint32_t cp = 1; cp < 0x80; cp++) {
        uint32_t e = t->entries_[cp];
        if ((e & 3u) == 3u && ((e >> 2) & 0xFF) == 1 && t->pool_[e >> 10] == static_cast<char>(cp))
            t->ascii_same_[cp >> 6] |= uint64_t{1} << (cp & 63);
    }
    // An ASCII character in no key of any rule set, left alone by every
    // normalisation and never part of a composition, ends every attempt and
    // every context walk as the text's edge does, so the text may be cut
    // there; a revisit would carry the scan's budget of revisits across it.
    for (uint32_t cp = 1; cp < 0x80; cp++) {
        bool quiet = ((t->ascii_same_[cp >> 6] >> (cp & 63)) & 1u) != 0 && !composition().firsts[cp] &&
                     !composition_seconds()[cp];
        if (chain->revisits() || chain->mentions(static_cast<unsigned char>(cp))) quiet = false;
        if (quiet) t->separators_[cp >> 6] |= uint64_t{1} << (cp & 63);
    }
    return t;
}

bool char_table::separator(unsigned char c) const { return c < 0x80 && ((separators_[c >> 6] >> (c & 63)) & 1u) != 0; }

bool char_table::ascii_unchanged() const { return ascii_same_[0] == ~uint64_t{1} && ascii_same_[1] == ~uint64_t{0}; }

bool char_table::has(uint32_t cp) const { return cp < entries_.size() && (entries_[cp] & 1u) != 0; }

bool char_table::entry(uint32_t cp, std::string_view &result) const {
    if (!has(cp)) return false;
    const uint32_t e = entries_[cp];
    result = std::string_view(pool_).substr(e >> 10, (e >> 2) & 0xFF);
    return true;
}

bool char_table::fold(std::string_view word, std::string &out) const { return walk(word, 1u, out); }

bool char_table::fold_whole(std::string_view text, std::string &out) const { return walk(text, 3u, out); }

bool char_table::walk(std::string_view word, uint32_t need, std::string &out) const {
    if (entries_.empty()) return false;
    const size_t mark = out.size();
    const auto *s = reinterpret_cast<const unsigned char *>(word.data());
    const size_t n = word.size();
    out.reserve(mark + n + 16);
    for (size_t i = 0; i < n;) {
        uint32_t cp;
        unsigned char b = s[i];
        size_t k;
        if (b < 0x80) {
            if (((ascii_same_[b >> 6] >> (b & 63)) & 1u) != 0) {
                out.push_back(static_cast<char>(b)); // its own result, of every kind
                i++;
                continue;
            }
            cp = b;
            k = 1;
        } else if ((b & 0xE0) == 0xC0 && i + 1 < n && (s[i + 1] & 0xC0) == 0x80) {
            cp = (b & 0x1Fu) << 6 | (s[i + 1] & 0x3Fu);
            k = 2;
            if (cp < 0x80) cp = kLimit; // overlong
        } else if ((b & 0xF0) == 0xE0 && i + 2 < n && (s[i + 1] & 0xC0) == 0x80 && (s[i + 2] & 0xC0) == 0x80) {
            cp = (b & 0x0Fu) << 12 | (s[i + 1] & 0x3Fu) << 6 | (s[i + 2] & 0x3Fu);
            k = 3;
            if (cp < 0x800) cp = kLimit; // overlong
        } else {
            cp = kLimit;
            k = 1;
        }
        uint32_t e = cp < kLimit ? entries_[cp] : 0;
        if ((e & need) != need) {
            out.resize(mark);
            return false;
        }
        out.append(pool_, e >> 10, (e >> 2) & 0xFF);
        i += k;
    }
    return true;
}

} // namespace norvane::detail
