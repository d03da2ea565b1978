// transliterate on arbitrary bytes with a fixed table.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "fuzz_transliterate_table.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // Built on the first input only and kept for the whole process, so the rules are not added
    // again.
    static bool ready = (fuzz_table::build(), true);
    (void)ready;
    char *text = static_cast<char *>(malloc(size + 1));
    if (text == nullptr) return 0;
    memcpy(text, data, size);
    text[size] = '\0';
    const char *names[] = {"f", "G", "loop"};
    const char *name = names[size % 3];
    free(transliterate(const_cast<char *>(name), text, size));
    // Half the length can end inside a multi-byte character, with more text instead of a NUL after
    // it.
    free(transliterate(const_cast<char *>("f"), text, size / 2));
    free(transliterate(const_cast<char *>("w"), text, size));
    free(text);
    return 0;
}
