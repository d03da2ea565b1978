/* beside norvane-first|datrie-first NORVANE_TRIE DATRIE_TRIE
 * The program's trie_new and trie_save belong to the library linked first, so
 * that half makes a new trie and the other loads one; each library's own
 * calls must still reach its own functions. */
#include <stdio.h>
#include <string.h>

#include "beside.h"

int main(int argc, char **argv) {
    if (argc != 4) {
        fprintf(stderr, "usage: beside norvane-first|datrie-first NORVANE_TRIE DATRIE_TRIE\n");
        return 2;
    }
    int norvane_first = strcmp(argv[1], "norvane-first") == 0;
    int failures = norvane_half(argv[2], norvane_first) + datrie_half(argv[3], !norvane_first);
    if (failures == 0) printf("norvane beside libdatrie ok (%s)\n", argv[1]);
    return failures == 0 ? 0 : 1;
}
