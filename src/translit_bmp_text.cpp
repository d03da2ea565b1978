#include "translit_bmp_text.h"

#include "translit_keys.h"

namespace norvane::translit {

bool keys_begin_beyond_bmp(trie_t *trie, trie_prefix_result_t start) {
    if (trie == nullptr || !found(start)) return false;
    // ASCII, the lead bytes of two- and three-byte characters and every key
    // marker (all below 0xF0): a BMP character's first byte cannot be
    // followed here, so the scan copies it.
    for (unsigned b = 0x01; b < 0xF0; b++) {
        const char c = static_cast<char>(b);
        if (found(step(trie, start, &c, 1))) return false;
    }
    return true;
}

}  // namespace norvane::translit
