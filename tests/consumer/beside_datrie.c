/* The libdatrie half of a program that also uses norvane. */
#include <stdio.h>

#include <datrie/trie.h>

#include "beside.h"

static const AlphaChar road[] = {'r', 'o', 'a', 'd', 0};
static const AlphaChar lane[] = {'l', 'a', 'n', 'e', 0};

/* create: a new trie written to path (this program's trie_new and trie_save
 * must be libdatrie's); otherwise the trie in path is loaded and extended. */
int datrie_half(const char *path, int create) {
    int failures = 0;
    Trie *trie = NULL;
    if (create) {
        AlphaMap *alpha = alpha_map_new();
        if (alpha == NULL || alpha_map_add_range(alpha, 'a', 'z') != 0) return 1;
        trie = trie_new(alpha);
        alpha_map_free(alpha);
    } else {
        trie = trie_new_from_file(path);
    }
    if (trie == NULL) {
        fprintf(stderr, "datrie: no trie from %s\n", create ? "trie_new" : path);
        return 1;
    }
    if (create) {
        if (!trie_store(trie, road, 5)) failures++;
        if (trie_save(trie, path) != 0) failures++;
    } else if (!trie_store(trie, lane, 6)) {
        failures++;
    }
    TrieData data = 0;
    if (!trie_retrieve(trie, road, &data) || data != 5) {
        fprintf(stderr, "datrie: road gave %d\n", (int)data);
        failures++;
    }
    trie_free(trie);
    return failures;
}
