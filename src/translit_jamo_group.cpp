// The split jamo passes from per-jamo Latin and remembered separators; see
// translit_jamo_group.h for what is learnt and when the steps run instead.
#include "translit_jamo_group.h"

#include <cstring>
#include <new>

namespace norvane::translit {

namespace {

constexpr char32_t kFirstInitial = 0x1100, kLastInitial = 0x1112;
constexpr char32_t kFirstMedial = 0x1161, kLastMedial = 0x1175;
constexpr char32_t kFirstFinal = 0x11A8, kLastFinal = 0x11C2;
constexpr unsigned kIeung = 0x110B - kFirstInitial;  // the silent initial
constexpr size_t kInitials = kLastInitial - kFirstInitial + 1;
constexpr size_t kMedials = kLastMedial - kFirstMedial + 1;
constexpr size_t kFinals = kLastFinal - kFirstFinal + 1;
constexpr int kSlotBits = 16;
constexpr size_t kSlots = size_t{1} << kSlotBits;
constexpr size_t kMaxProbe = 64;
constexpr char kSep = '-';

// A jamo's Latin, padded so that it is copied eight bytes at a time.
struct Piece {
    char s[8] = {};
    uint8_t n = 0;
};

std::string utf8_of(char32_t c) {
    std::string s;
    s += static_cast<char>(0xE0 | (c >> 12));
    s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (c & 0x3F));
    return s;
}

// The jamo of the three bytes at text[i], or 0.
inline char32_t jamo_at(const unsigned char *text, size_t i, size_t len) {
    if (i + 3 > len) return 0;
    const unsigned char *p = text + i;
    if (p[0] != 0xE1 || (p[1] & 0xFC) != 0x84 || (p[2] & 0xC0) != 0x80) return 0;
    return 0x1000 | static_cast<char32_t>(p[1] & 0x3F) << 6 | (p[2] & 0x3F);
}

}  // namespace

struct JamoGroup {
    const transliterator_t *trans = nullptr;
    bool usable = false;
    Piece initial[kInitials], medial[kMedials], final_[kFinals];
    // ASCII characters that end a word: the steps copy them, and contexts
    // treat them as they treat the start of the text.
    bool breaks[128] = {};
    // Key (last three bytes written in the word, initial, medial) shifted past a
    // byte of value: bit 7 set, bit 0 a separator before the syllable, bit 1 one
    // between its initial and medial. 0 is free.
    std::atomic<uint64_t> slots[kSlots] = {};
    // Set when an entry found no room: from then on a text needing one more runs
    // the steps, so that a text never pays for asking the steps twice.
    std::atomic<bool> full{false};
};

namespace {

bool learn_piece(const JamoReference &reference, char32_t c, Piece &piece) {
    std::string out;
    if (!reference(utf8_of(c), out) || out.size() > sizeof piece.s) return false;
    for (char ch : out) {
        // Plain letters only: a separator inside a piece would make the
        // patterns below ambiguous.
        if (static_cast<unsigned char>(ch) >= 0x80 || ch == kSep || ch == ' ' || ch == '\0') return false;
    }
    piece.n = static_cast<uint8_t>(out.size());
    memcpy(piece.s, out.data(), out.size());
    return true;
}

inline size_t slot_of(uint64_t key) { return static_cast<size_t>((key * 0x9E3779B97F4A7C15ull) >> (64 - kSlotBits)); }

// The remembered bits for key, or -1.
inline int recall(const JamoGroup &g, uint64_t key) {
    size_t s = slot_of(key);
    for (size_t i = 0; i < kMaxProbe; i++, s = (s + 1) & (kSlots - 1)) {
        uint64_t e = g.slots[s].load(std::memory_order_relaxed);
        if (e == 0) return -1;
        if (e >> 8 == key) return static_cast<int>(e & 3);
    }
    return -1;
}

void remember(JamoGroup &g, uint64_t key, int bits) {
    const uint64_t entry = key << 8 | 0x80 | static_cast<uint64_t>(bits);
    size_t s = slot_of(key);
    for (size_t i = 0; i < kMaxProbe; i++, s = (s + 1) & (kSlots - 1)) {
        uint64_t e = 0;
        if (g.slots[s].compare_exchange_strong(e, entry, std::memory_order_relaxed)) return;
        if (e >> 8 == key) return;  // another thread learnt the same
    }
    g.full.store(true, std::memory_order_relaxed);
}

// Room for the widest syllable (two separators, three pieces) is made first.
inline void put(char *&at, const Piece &p) {
    memcpy(at, p.s, 8);
    at += p.n;
}

// The bytes of a word-ending character at p, or 0: an ASCII one of `breaks`, or
// a character of planes 15 and 16, where the filter's stand-ins are (outside
// what the steps' contexts see, they count as the start of the text).
inline size_t break_at(const JamoGroup &g, const unsigned char *p, size_t left) {
    if (p[0] < 0x80) return g.breaks[p[0]] ? 1 : 0;
    if (left < 4 || (p[2] & 0xC0) != 0x80 || (p[3] & 0xC0) != 0x80) return 0;
    if ((p[0] == 0xF3 && p[1] >= 0xB0 && p[1] <= 0xBF) || (p[0] == 0xF4 && p[1] >= 0x80 && p[1] <= 0x8F)) return 4;
    return 0;
}

}  // namespace

bool looks_like_jamo_group(const transliteration_table_t *table, const transliterator_t *trans) {
    const size_t n = trans->steps_length;
    if (n < 3 || n > 10) return false;
    const transliteration_step_t *first = table->steps->a[trans->steps_index];
    if (first == nullptr || first->type != STEP_RULESET || first->name == nullptr) return false;
    const size_t len = strlen(first->name);
    if (len <= 5 || memcmp(first->name + len - 5, "-mark", 5) != 0) return false;
    const std::string base(first->name, len - 5);
    for (size_t i = 1; i < n; i++) {
        const transliteration_step_t *st = table->steps->a[trans->steps_index + i];
        if (st == nullptr || st->type != STEP_RULESET || st->name == nullptr) return false;
        const std::string want = i == 1 ? base : base + "-sep" + std::to_string(i - 1);
        if (want != st->name) return false;
    }
    return true;
}

JamoGroup *new_jamo_group(const transliterator_t *trans, const JamoReference &reference,
                          const JamoMarkCheck &mark_leaves) {
    auto *g = new (std::nothrow) JamoGroup;
    if (g == nullptr) return nullptr;
    g->trans = trans;
    bool ok = true;
    for (size_t i = 0; ok && i < kInitials; i++) ok = learn_piece(reference, kFirstInitial + i, g->initial[i]);
    for (size_t i = 0; ok && i < kMedials; i++) ok = learn_piece(reference, kFirstMedial + i, g->medial[i]);
    for (size_t i = 0; ok && i < kFinals; i++) ok = learn_piece(reference, kFirstFinal + i, g->final_[i]);
    std::string out;
    for (int c = 1; ok && c < 128; c++) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == kSep) continue;
        const std::string one(1, static_cast<char>(c));
        g->breaks[c] = reference(one, out) && out == one;
    }
    ok = ok && g->breaks[static_cast<unsigned char>(' ')];
    for (const char *standin : {"\xF3\xB0\x80\x80", "\xF4\x8F\xBF\xA8"}) ok = ok && reference(standin, out) && out == standin;
    // No separator can come before a final: no marking key begins with one, so
    // a syllable's final needs no entry of its own.
    std::string finals;
    for (char32_t c = kFirstFinal; c <= kLastFinal; c++) finals += utf8_of(c);
    ok = ok && mark_leaves(finals);
    g->usable = ok;
    return g;
}

void delete_jamo_group(JamoGroup *g) { delete g; }

const transliterator_t *jamo_group_transliterator(const JamoGroup *g) { return g->trans; }

bool run_jamo_group(JamoGroup &g, const char *text, size_t len, TextBuffer &out, const JamoReference &reference) {
    if (!g.usable || len == 0) return false;
    const auto *p = reinterpret_cast<const unsigned char *>(text);
    out.n = 0;
    out.reserve(2 * len + 16);
    size_t word_in = 0, word_out = 0, k = 0;
    bool vowel_only_1 = false, vowel_only_2 = false;  // the word's last two syllables
    for (size_t i = 0; i < len;) {
        if (const size_t b = break_at(g, p + i, len - i)) {
            // Nothing reaches over it: each word is on its own.
            out.append(text + i, b);
            i += b;
            word_in = i;
            word_out = out.n;
            k = 0;
            vowel_only_1 = vowel_only_2 = false;
            continue;
        }
        const char32_t l = jamo_at(p, i, len);
        const char32_t v = jamo_at(p, i + 3, len);
        if (l < kFirstInitial || l > kLastInitial || v < kFirstMedial || v > kLastMedial) return false;
        const char32_t t = jamo_at(p, i + 6, len);
        const bool has_final = t >= kFirstFinal && t <= kLastFinal;
        const size_t end = i + (has_final ? 9 : 6);
        // Two vowel-only syllables in a row may chain their separators past
        // what the rounds settle alike everywhere: the steps write this word.
        if (k >= 2 && vowel_only_1 && vowel_only_2) {
            size_t word_end = end;
            while (word_end < len && break_at(g, p + word_end, len - word_end) == 0) word_end++;
            std::string whole;
            if (!reference(std::string(text + word_in, word_end - word_in), whole)) return false;
            out.n = word_out;
            out.append(whole.data(), whole.size());
            i = word_end;
            continue;
        }
        const unsigned li = l - kFirstInitial, vi = v - kFirstMedial;
        uint64_t key = 0;
        const auto *w = reinterpret_cast<const unsigned char *>(out.a);
        if (out.n >= word_out + 3) {
            key = static_cast<uint64_t>(w[out.n - 3]) << 16 | static_cast<uint64_t>(w[out.n - 2]) << 8 | w[out.n - 1];
        } else {
            for (size_t b = word_out; b < out.n; b++) key = key << 8 | w[b];
        }
        key |= static_cast<uint64_t>(li) << 24 | static_cast<uint64_t>(vi) << 29;
        int bits = recall(g, key);
        const Piece &lp = g.initial[li], &vp = g.medial[vi];
        const Piece *tp = has_final ? &g.final_[t - kFirstFinal] : nullptr;
        if (bits < 0 && g.full.load(std::memory_order_relaxed)) return false;
        if (bits < 0) {
            // The steps over the word so far: what they add is this syllable,
            // with a separator before it or before its medial, or nothing fits.
            std::string whole;
            if (!reference(std::string(text + word_in, end - word_in), whole)) return false;
            const size_t have = out.n - word_out;
            if (whole.size() < have || memcmp(whole.data(), out.a + word_out, have) != 0) return false;
            std::string syl(lp.s, lp.n);
            const size_t at_medial = syl.size();
            syl.append(vp.s, vp.n);
            if (tp != nullptr) syl.append(tp->s, tp->n);
            std::string_view rest(whole.data() + have, whole.size() - have);
            for (int b = 0; b < 4 && bits < 0; b++) {
                std::string cand = syl;
                if (b & 2) cand.insert(at_medial, 1, kSep);
                if (b & 1) cand.insert(0, 1, kSep);
                if (rest == cand) bits = b;
            }
            if (bits < 0) return false;
            remember(g, key, bits);
        }
        out.reserve(out.n + 2 + 3 * sizeof(Piece::s) + 1);
        char *at = out.a + out.n;
        *at = kSep;
        at += bits & 1;
        put(at, lp);
        *at = kSep;
        at += (bits >> 1) & 1;
        put(at, vp);
        if (tp != nullptr) put(at, *tp);
        out.n = static_cast<size_t>(at - out.a);
        vowel_only_2 = vowel_only_1;
        vowel_only_1 = li == kIeung && !has_final;
        k++;
        i = end;
    }
    out.terminate();
    return true;
}

}  // namespace norvane::translit
