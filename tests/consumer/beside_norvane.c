/* The norvane half of a program that also uses libdatrie. Each half includes
 * only its own library's header: both declare trie_new and trie_save. */
#include <stdio.h>
#include <string.h>

#include <norvane/trie.h>

#include "beside.h"

static const char *const keys[] = {"straße", "street", "st"};

/* create: a new trie written to path (this program's trie_new and trie_save
 * must be norvane's); otherwise the trie in path is loaded and extended. */
int norvane_half(const char *path, int create) {
    int failures = 0;
    trie_t *trie = create ? trie_new() : trie_load(path);
    if (trie == NULL) {
        fprintf(stderr, "norvane: no trie from %s\n", create ? "trie_new" : path);
        return 1;
    }
    if (create) {
        for (uint32_t i = 0; i < 3; i++)
            if (!trie_add(trie, (char *)keys[i], i + 1)) failures++;
        if (!trie_save(trie, path)) failures++;
    } else if (!trie_add(trie, "strasse", 9)) {
        failures++;
    }
    for (uint32_t i = 0; i < 3; i++) {
        uint32_t value = 0;
        if (!trie_get_data(trie, (char *)keys[i], &value) || value != i + 1) {
            fprintf(stderr, "norvane: %s gave %u\n", keys[i], value);
            failures++;
        }
    }
    trie_destroy(trie);
    return failures;
}
