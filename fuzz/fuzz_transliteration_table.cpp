// transliteration_table_read on arbitrary bytes, then transliterate with every
// transliterator of a table it accepted; for the first two, the per-character
// table the ASCII pipeline works out from the keys must give the engine's
// result for every word it takes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include <string>
#include <string_view>

#include "transliterate.h"
#include "transliterate_auto_ascii_table.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) return 0;
    FILE *f = fmemopen(const_cast<uint8_t *>(data), size, "rb");
    if (f == nullptr) return 0;
    bool ok = transliteration_table_read(f);
    fclose(f);
    if (ok) {
        transliteration_table_t *table = get_transliteration_table();
        // Mixes plain ASCII, precomposed and combining accents, Cyrillic and Thai. The spaces
        // matter, since the loop below cuts the text into words at them. It is a non-const array
        // because transliterate takes a char pointer.
        static char text[] = "abc \xc3\xa9t\xc3\xa9 \xd0\xb6x q\xcc\x81 ooo xy 12 "
                             "\xe0\xb8\x95\xe0\xb8\xb2\xe0\xb8\x81\xe0\xb8\xa5\xe0\xb8\xa1\xe0\xb8\x95\xe0\xb8\xb2";
        size_t n = cstring_array_num_strings(table->transliterator_names);
        // The cap of 64 bounds the work when an accepted table names very many transliterators.
        for (size_t i = 0; i < n && i < 64; i++) {
            char *name = cstring_array_get_string(table->transliterator_names, static_cast<uint32_t>(i));
            if (name != nullptr) free(transliterate(name, text, sizeof(text) - 1));
            if (name == nullptr || i >= 2) continue;
            auto chars = norvane::detail::char_table::build(name);
            std::string_view all(text, sizeof(text) - 1);
            // Each pass takes the bytes up to the next space: "abc" ends at 3 and the next word
            // starts at 4. The last word sets at to one past the size, which ends the loop.
            for (size_t at = 0; at < all.size();) {
                size_t end = all.find(' ', at);
                if (end == std::string_view::npos) end = all.size();
                std::string word(all.substr(at, end - at)), quick;
                at = end + 1;
                // fold returns false for a word it does not take, and then there is nothing to
                // compare.
                if (!chars->fold(word, quick)) continue;
                char *engine = transliterate(name, word.data(), word.size());
                // Once fold has taken a word, a null from the engine counts as a mismatch too.
                if (engine == nullptr || quick != engine) {
                    fprintf(stderr, "table \"%s\" != engine \"%s\" for \"%s\"\n", quick.c_str(),
                            engine != nullptr ? engine : "(null)", word.c_str());
                    abort();
                }
                free(engine);
            }
        }
    }
    // Runs whether or not the read succeeded, so that no table carries over to the next input.
    transliteration_module_teardown();
    return 0;
}
