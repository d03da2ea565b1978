// The word breaker's candidates by position: the breaker asks for the words
// starting at a position again and again as it tries and backs up (once per
// lookahead slot), and each ask walks the dictionary trie anew. Kept for one
// text, each position's answer is walked once.
//
// Invariant: an answer kept for (position, longest length) is what the walk
// gives for them; the text does not change while it is kept. A differential
// test runs the breaker with the memo on and off (translit_accelerators.h
// switches it). Internal to the library.
#pragma once

#include <cstddef>
#include <vector>

namespace norvane {

class CandidateMemo {
public:
    static constexpr int kCandidates = 20;

    struct Answer {
        int max_len = -1;  // -1: not known
        int count = 0;
        int prefix = 0;
        int lengths[kCandidates];
    };

    // Forgets everything; positions 0 to n - 1 may be kept.
    void reset(size_t n) {
        if (answers_.size() < n) answers_.resize(n);
        for (size_t i = 0; i < n; i++) answers_[i].max_len = -1;
        size_ = n;
    }
    const Answer *find(int start, int max_len) const {
        if (start < 0 || static_cast<size_t>(start) >= size_) return nullptr;
        const Answer &a = answers_[static_cast<size_t>(start)];
        return a.max_len == max_len ? &a : nullptr;
    }
    void keep(int start, int max_len, int count, int prefix, const int *lengths) {
        if (start < 0 || static_cast<size_t>(start) >= size_) return;
        Answer &a = answers_[static_cast<size_t>(start)];
        a.max_len = max_len;
        a.count = count;
        a.prefix = prefix;
        for (int i = 0; i < count; i++) a.lengths[i] = lengths[i];
    }

private:
    std::vector<Answer> answers_;
    size_t size_ = 0;
};

}  // namespace norvane
