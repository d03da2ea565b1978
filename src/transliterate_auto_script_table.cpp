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
// character takes the plain path. Each character is examined when a text first
// needs it, so a plan pays only for the characters its texts hold (a block of
// 256 at once cost a fresh plan more than its names did).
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
    t->pages_ = std::make_unique<std::atomic<page *>[]>(kPages);
    for (size_t i = 0; i < kPages; i++) t->pages_[i].store(nullptr, std::memory_order_relaxed);
    return t;
}

script_table::page &script_table::page_of(uint32_t cp) const {
    std::atomic<page *> &slot = pages_[cp >> 8];
    page *p = slot.load(std::memory_order_acquire);
    if (p != nullptr) return *p;
    std::lock_guard<std::mutex> lock(building_);
    p = slot.load(std::memory_order_relaxed);
    if (p != nullptr) return *p;
    owned_.push_back(std::make_unique<page>());
    p = owned_.back().get();
    slot.store(p, std::memory_order_release);
    return *p;
}

uint32_t script_table::examine(page &p, uint32_t cp) const {
    std::lock_guard<std::mutex> lock(building_);
    std::atomic<uint32_t> &meta = p.meta[cp & 0xFF];
    uint32_t e = meta.load(std::memory_order_relaxed);
    if (e != 0) return e; // another thread was first
    const script_t s = get_char_script(cp);
    std::string seg;
    bool in = false;
    if (s == script_ || common(s)) {
        in = chain_->result(cp, seg);
        if (s == script_) {
            examined_++;
            admitted_ += in ? 1 : 0;
            if (admitted_ == 0 && examined_ >= kGiveUp) given_up_.store(true, std::memory_order_relaxed);
        }
    }
    if (in && !seg.empty()) {
        if (chunk_used_ + seg.size() > kChunk) {
            chunks_.push_back(std::make_unique<char[]>(kChunk));
            chunk_used_ = 0;
        }
        char *at = chunks_.back().get() + chunk_used_;
        seg.copy(at, seg.size());
        chunk_used_ += seg.size();
        p.data[cp & 0xFF] = at;
    } else {
        p.data[cp & 0xFF] = ""; // an empty result, or none
    }
    e = in ? static_cast<uint32_t>(seg.size()) << 2 | 3u : 1u;
    meta.store(e, std::memory_order_release);
    return e;
}

bool script_table::has(uint32_t cp) const { return cp < 0x110000 && (meta_of(page_of(cp), cp) & 2u) != 0; }

std::string_view script_table::result(uint32_t cp) const {
    if (!has(cp)) return {};
    page &p = page_of(cp);
    return std::string_view(p.data[cp & 0xFF], (p.meta[cp & 0xFF].load(std::memory_order_acquire) >> 2) & 0xFF);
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
    page *p = nullptr;
    for (size_t i = 0; i < n;) {
        int32_t cp = 0;
        const size_t k = norvane::utf8_well_formed(s, i, n, cp);
        if (k == 0) {
            out.resize(mark);
            return false;
        }
        const auto c = static_cast<uint32_t>(cp);
        uint32_t e = 0;
        try {
            if (c >> 8 != block) {
                block = c >> 8;
                p = &page_of(c);
            }
            e = meta_of(*p, c);
        } catch (const std::bad_alloc &) {
            out.resize(mark); // the plain path then
            return false;
        }
        if ((e & 2u) == 0) {
            out.resize(mark);
            return false;
        }
        out.append(p->data[c & 0xFF], (e >> 2) & 0xFF);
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
