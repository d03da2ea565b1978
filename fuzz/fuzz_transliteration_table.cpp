// transliteration_table_read on arbitrary bytes, then transliterate with every
// transliterator of a table it accepted.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "transliterate.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) return 0;
    FILE *f = fmemopen(const_cast<uint8_t *>(data), size, "rb");
    if (f == nullptr) return 0;
    bool ok = transliteration_table_read(f);
    fclose(f);
    if (ok) {
        transliteration_table_t *table = get_transliteration_table();
        static char text[] = "abc \xc3\xa9t\xc3\xa9 \xd0\xb6x q\xcc\x81 ooo xy 12 "
                             "\xe0\xb8\x95\xe0\xb8\xb2\xe0\xb8\x81\xe0\xb8\xa5\xe0\xb8\xa1\xe0\xb8\x95\xe0\xb8\xb2";
        size_t n = cstring_array_num_strings(table->transliterator_names);
        for (size_t i = 0; i < n && i < 64; i++) {
            char *name = cstring_array_get_string(table->transliterator_names, static_cast<uint32_t>(i));
            if (name != nullptr) free(transliterate(name, text, sizeof(text) - 1));
        }
    }
    transliteration_module_teardown();
    return 0;
}
