// Over names of one script the ASCII pipeline costs two engine calls (the
// script's transliterator, then latin-ascii), though for most of Cyrillic,
// Georgian, Han, Hebrew or Ethiopic each character has one fixed result.
//
// A text whose characters are all of one script s or Common/Inherited, with
// at least one of s, is one script run: the auto step hands it whole to s's
// transliterator A, and latin-ascii L then runs over A's whole result. So the
// pipeline gives L(A(text)), which is the chain A;L run as one sequence of
// steps (a transliterator's steps see exactly the text the one before left);
// for a script whose runs are kept, L(text).
// The chain check (transliterate_auto_ascii_table.cpp) admits a character c
// when, at every step of that chain, the segments that c became cannot be
// reached into from either side, so over any text of admitted characters the
// chain gives the concatenation of their results; each entry is checked
// against the engine's own A then L for c alone. A text with any other
// character takes the plain path. Entries are worked out per block of 256
// code points on first use, so a plan pays only for the blocks its texts touch.
// The plain path is the auto step (transliteration_auto_plan_set_shortcut, or
// set_script_tables for this table alone); a differential test and the auto
// fuzzer hold them together.
#include "transliterate_auto_script_table.hpp"

#include <new>

#include "transliterate_auto_ascii_table.hpp"
#include "unicode_scripts.h"
#include "utf8_decode.h"

namespace norvane::detail {

namespace {

bool common(script_t s) { return s == SCRIPT_COMMON || s == SCRIPT_INHERITED; }

} // namespace

script_table::~script_table() = default;

std::unique_ptr<script_table> script_table::build(script_t script, const std::vector<std::string> &names,
                                                  const chain_check *reuse) {
    if (script == SCRIPT_UNKNOWN || common(script)) return nullptr;
    std::unique_ptr<chain_check> chain = chain_check::build(names, reuse);
    if (chain == nullptr) return nullptr;
    std::unique_ptr<script_table> t(new script_table());
    t->script_ = script;
    t->chain_ = std::move(chain);
    t->pages_ = std::make_unique<std::atomic<const page *>[]>(kPages);
    for (size_t i = 0; i < kPages; i++) t->pages_[i].store(nullptr, std::memory_order_relaxed);
    return t;
}

const script_table::page &script_table::page_of(uint32_t cp) const {
    std::atomic<const page *> &slot = pages_[cp >> 8];
    const page *p = slot.load(std::memory_order_acquire);
    if (p != nullptr) return *p;
    std::lock_guard<std::mutex> lock(building_);
    p = slot.load(std::memory_order_relaxed);
    if (p != nullptr) return *p;
    auto made = std::make_unique<page>();
    std::string seg;
    const uint32_t base = cp & ~0xFFu;
    for (uint32_t i = 0; i < 256; i++) {
        const uint32_t c = base + i;
        const script_t s = get_char_script(c);
        if (s != script_ && !common(s)) continue;
        const bool in = chain_->result(c, seg);
        if (s == script_) {
            examined_++;
            admitted_ += in ? 1 : 0;
        }
        if (!in) continue;
        made->entries[i] = static_cast<uint32_t>(made->pool.size()) << 9 | static_cast<uint32_t>(seg.size()) << 1 | 1u;
        made->pool.append(seg);
    }
    p = made.get();
    owned_.push_back(std::move(made));
    slot.store(p, std::memory_order_release);
    if (admitted_ == 0 && examined_ >= kGiveUp) given_up_.store(true, std::memory_order_relaxed);
    return *p;
}

bool script_table::has(uint32_t cp) const { return cp < 0x110000 && (page_of(cp).entries[cp & 0xFF] & 1u) != 0; }

std::string_view script_table::result(uint32_t cp) const {
    if (!has(cp)) return {};
    const page &p = page_of(cp);
    const uint32_t e = p.entries[cp & 0xFF];
    return std::string_view(p.pool).substr(e >> 9, (e >> 1) & 0xFF);
}

refused script_table::why(uint32_t cp) const {
    refused r;
    std::string seg;
    chain_->result(cp, seg, &r);
    return r;
}

bool script_table::fold_whole(std::string_view text, std::string &out) const {
    if (given_up_.load(std::memory_order_relaxed)) return false;
    const size_t mark = out.size();
    const auto *s = reinterpret_cast<const unsigned char *>(text.data());
    const size_t n = text.size();
    out.reserve(mark + 2 * n);
    // A name's characters are mostly of one block: its page is looked up once.
    uint32_t block = UINT32_MAX;
    const page *p = nullptr;
    for (size_t i = 0; i < n;) {
        int32_t cp = 0;
        const size_t k = norvane::utf8_well_formed(s, i, n, cp);
        if (k == 0) {
            out.resize(mark);
            return false;
        }
        const auto c = static_cast<uint32_t>(cp);
        if (c >> 8 != block) {
            block = c >> 8;
            try {
                p = &page_of(c);
            } catch (const std::bad_alloc &) {
                out.resize(mark); // the plain path then
                return false;
            }
        }
        const uint32_t e = p->entries[c & 0xFF];
        if ((e & 1u) == 0) {
            out.resize(mark);
            return false;
        }
        out.append(p->pool.data() + (e >> 9), (e >> 1) & 0xFF);
        i += k;
    }
    return true;
}

script_t first_script(std::string_view text) {
    const auto *s = reinterpret_cast<const unsigned char *>(text.data());
    for (size_t i = 0; i < text.size();) {
        int32_t cp = 0;
        const size_t k = norvane::utf8_well_formed(s, i, text.size(), cp);
        if (k == 0) return SCRIPT_UNKNOWN;
        const script_t sc = get_char_script(static_cast<uint32_t>(cp));
        if (!common(sc)) return sc;
        i += k;
    }
    return SCRIPT_UNKNOWN;
}

} // namespace norvane::detail
