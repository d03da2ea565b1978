// Arbitrary bytes as a trie block, followed by query text: whatever loads must
// answer lookups, prefix walks and searches, accept insertions and write back
// without reading or writing out of bounds.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "trie.h"
#include "trie_search.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FILE *f = fmemopen(const_cast<uint8_t *>(data), size, "rb");
    if (f == nullptr) return 0;
    trie_t *trie = trie_read(f);
    // The position must be read before fclose; it marks where the trie block ended and the query
    // text begins.
    long at = trie != nullptr ? ftell(f) : 0;
    fclose(f);
    if (trie == nullptr) return 0;

    // A failed or zero position falls back to size, which leaves the text empty. With 100 bytes of
    // input and a trie that took 80, the last 20 become text.
    size_t rest_at = at > 0 && static_cast<size_t>(at) <= size ? static_cast<size_t>(at) : size;
    std::string text(reinterpret_cast<const char *>(data) + rest_at, size - rest_at);
    // Two views of the same text: calls that take a length get all of it, embedded NULs included,
    // while calls that take a C string get this shorter copy.
    std::string text_c = text.c_str();  // up to the first NUL
    const char *t = text_c.c_str();
    size_t len = text_c.size();

    uint32_t value = 0;
    trie_get_data(trie, t, &value);
    trie_get(trie, t);
    trie_get_len(trie, text.data(), text.size());
    trie_prefix_result_t r = trie_get_prefix_len(trie, text.data(), text.size());
    // Resumes from wherever the prefix walk stopped, even if it found nothing.
    trie_get_prefix_from_index(trie, "ab", 2, r.node_id, r.tail_pos);
    // The ids are not checked against the node count, so a small trie is also asked about nodes it
    // does not have. id % 3 varies the tail position from 0 to 2.
    for (uint32_t id = 0; id < 64; id++) {
        trie_get_data_at_index(trie, id, &value);
        trie_get_prefix_from_index(trie, t, len, id, id % 3);
        trie_search_prefixes_from_index(trie, text.data(), text.size(), id);
        trie_search_suffixes_from_index(trie, text.data(), text.size(), id);
    }
    phrase_array_destroy(trie_search(trie, t));
    trie_search_prefixes(trie, text.data(), text.size());
    trie_search_suffixes(trie, text.data(), text.size());

    token_array *tokens = token_array_new();
    // Splits the text into alternating runs of spaces and other bytes: "ab  c" gives offset and
    // length 0,2 then 2,2 then 4,1. Since space is taken from t[i] itself, j moves at least one
    // byte and the loop ends.
    for (size_t i = 0; i < len;) {
        size_t j = i;
        bool space = t[i] == ' ';
        while (j < len && (t[j] == ' ') == space) j++;
        token_array_push(tokens, token_t{i, j - i,
                                         static_cast<uint16_t>(space ? NORVANE_TOKEN_TYPE_WHITESPACE
                                                                     : NORVANE_TOKEN_TYPE_WORD)});
        i = j;
    }
    if (tokens->n > 0) phrase_array_destroy(trie_search_tokens(trie, t, tokens));
    token_array_destroy(tokens);

    // Insertions into whatever was loaded, then the lookups again.
    if (len > 0 && len < 64 && trie->nodes->n < (1u << 16)) {
        // Results are ignored because a trie loaded from arbitrary bytes may refuse a key. What
        // counts is that the inserts cope with whatever node layout was read.
        trie_add(trie, t, 1);
        trie_add_prefix(trie, t, 2);
        trie_add_suffix(trie, t, 3);
        trie_add(trie, "street", 4);
        trie_get_data(trie, t, &value);
        phrase_array_destroy(trie_search(trie, t));
    }
    // The output is discarded; writing serves to make trie_write visit the loaded and changed
    // trie.
    FILE *sink = fopen("/dev/null", "wb");
    if (sink != nullptr) {
        trie_write(trie, sink);
        fclose(sink);
    }
    trie_destroy(trie);
    return 0;
}
