// The switch of the tightened lookup walk (trie_walk_fast.h).
#include "trie_walk_fast.h"

namespace norvane::trie_walk {

std::atomic<bool> fast_path{true};

void set_fast_path(bool enabled) { fast_path.store(enabled, std::memory_order_relaxed); }

}  // namespace norvane::trie_walk
