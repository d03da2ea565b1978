// Loading arbitrary numex table files, then recognising fixed texts with
// whatever was loaded.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "numex.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // The stream is opened for reading only, so the cast does not lead to writes into the fuzzer's
    // buffer.
    FILE *f = fmemopen(const_cast<uint8_t *>(data), size, "rb");
    if (f == nullptr) return 0;
    bool loaded = numex_table_read(f);
    fclose(f);
    if (!loaded) {
        // A load that reports failure must leave no table installed.
        if (get_numex_table() != nullptr) abort();
        return 0;
    }
    static char *const texts[] = {
        const_cast<char *>("five hundred and ninety-three"),
        const_cast<char *>("thirty west twenty-sixth street"),
        const_cast<char *>("einundzwanzig"),
        const_cast<char *>("via xx settembre"),
        const_cast<char *>("mcccxlix"),
        const_cast<char *>("21st 2nd 3rd"),
    };
    static char *const langs[] = {const_cast<char *>("en"), const_cast<char *>("de"),
                                  const_cast<char *>("la"), const_cast<char *>("es")};
    // The results are only released, not compared, because the loaded rules are arbitrary. The
    // length 4 passed below fits every text, the shortest being 8 bytes.
    for (char *lang : langs) {
        for (char *text : texts) {
            numex_result_array_destroy(convert_numeric_expressions(text, lang));
            free(replace_numeric_expressions(text, lang));
            ordinal_suffix_len(text, 4, lang);
        }
    }
    is_likely_roman_numeral(const_cast<char *>("xx"));
    // The table goes away after each successful load, so the null check above never meets one left
    // by an earlier input.
    numex_module_teardown();
    return 0;
}
