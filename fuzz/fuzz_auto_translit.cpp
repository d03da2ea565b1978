// The automatic transliteration path: the text is cut into script runs
// (get_string_script) and each run goes through the transliterator the
// table's script-language index names for it, as `norvane transliterate
// --auto` does. Uses the shipped table when it was built; otherwise every
// input only exercises the script runs and the index lookups.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "transliterate.h"
#include "transliterate_auto.h"
#include "transliterate_auto_memo.hpp"
#include "unicode_scripts.h"

namespace {

bool g_loaded = false;
const char *const kLanguages[] = {"", "en", "de", "ru", "uk", "el", "ja", "zh", "ko", "ar", "he", "hi", "sr", "xx"};

constexpr size_t kNumLanguages = sizeof kLanguages / sizeof kLanguages[0];

// Plans for transliterate_auto_ascii, one with the word shortcut and one
// without, and one with the shortcut but no per-script tables, per language;
// made once.
struct plan_pair {
    transliteration_auto_plan_t *fast = nullptr, *plain = nullptr, *no_tables = nullptr;
};
plan_pair g_plans[kNumLanguages];

// The first transliterator named by the index entry, or "".
std::string indexed(script_t script, const char *lang) {
    transliteration_table_t *table = get_transliteration_table();
    transliterator_index_t idx = get_transliterator_index_for_script_language(script, const_cast<char *>(lang));
    for (size_t i = 0; i < idx.num_transliterators; i++) {
        const char *name = cstring_array_get_string(table->transliterator_names,
                                                    static_cast<uint32_t>(idx.transliterator_index + i));
        if (name != nullptr && get_transliterator(const_cast<char *>(name)) != nullptr) return name;
    }
    return {};
}

}  // namespace

// The fuzz build is sanitized and does not compile the table: the normal
// build's copy is used (NORVANE_TRANSLITERATION_DAT overrides).
extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    const char *env = getenv("NORVANE_TRANSLITERATION_DAT");
    const char *candidates[] = {env, NORVANE_BINARY_DIR "/data/transliteration/transliteration.dat",
                                NORVANE_SOURCE_DIR "/build/data/transliteration/transliteration.dat"};
    for (const char *path : candidates) {
        if (path != nullptr && transliteration_module_setup(const_cast<char *>(path))) {
            g_loaded = true;
            fprintf(stderr, "fuzz_auto_translit: table %s\n", path);
            break;
        }
    }
    if (!g_loaded) fprintf(stderr, "fuzz_auto_translit: no transliteration table, script runs only\n");
    for (size_t i = 0; g_loaded && i < kNumLanguages; i++) {
        g_plans[i].fast = transliteration_auto_plan_new(kLanguages[i]);
        g_plans[i].plain = transliteration_auto_plan_new(kLanguages[i]);
        transliteration_auto_plan_set_shortcut(g_plans[i].plain, false);
        g_plans[i].no_tables = transliteration_auto_plan_new(kLanguages[i]);
        norvane::detail::set_script_tables(g_plans[i].no_tables, false);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1 || size > 4096) return 0;
    const size_t lang_index = data[0] % kNumLanguages;
    const char *lang = kLanguages[lang_index];
    // Unterminated copy: reads past the end show.
    std::vector<char> text(data + 1, data + size);
    size_t len = text.size();
    if (text.empty()) text.push_back('\0');

    size_t offset = 0;
    while (offset < len) {
        string_script_t run = get_string_script(text.data() + offset, len - offset);
        if (run.len == 0 || run.len > len - offset) break;
        if (g_loaded) {
            std::string name = indexed(run.script, lang);
            if (name.empty()) name = indexed(run.script, "");
            if (!name.empty()) {
                char *out = transliterate(const_cast<char *>(name.c_str()), text.data() + offset, run.len);
                if (out != nullptr) {
                    // A result is a C string: it must be readable to its NUL.
                    volatile size_t n = strlen(out);
                    (void)n;
                }
                free(out);
            }
        }
        offset += run.len;
    }
    const plan_pair &plans = g_plans[lang_index];
    if (plans.fast != nullptr && plans.plain != nullptr) {
        // The word shortcut and the run memory must give what the whole-text
        // pass gives, in both calls; the second round comes from memory.
        norvane::detail::memo_forget_runs();
        for (int round = 0; round < 2; round++)
            for (auto call : {transliterate_auto, transliterate_auto_ascii}) {
                char *fast = call(plans.fast, text.data(), len);
                char *plain = call(plans.plain, text.data(), len);
                if ((fast == nullptr) != (plain == nullptr) || (fast != nullptr && strcmp(fast, plain) != 0)) {
                    fprintf(stderr, "shortcut \"%s\" != whole text \"%s\"\n", fast ? fast : "(null)",
                            plain ? plain : "(null)");
                    abort();
                }
                free(fast);
                free(plain);
            }
        // The per-script tables on and off.
        char *on = transliterate_auto_ascii(plans.fast, text.data(), len);
        char *off = plans.no_tables != nullptr ? transliterate_auto_ascii(plans.no_tables, text.data(), len) : nullptr;
        if (plans.no_tables != nullptr &&
            ((on == nullptr) != (off == nullptr) || (on != nullptr && strcmp(on, off) != 0))) {
            fprintf(stderr, "script table \"%s\" != none \"%s\"\n", on ? on : "(null)", off ? off : "(null)");
            abort();
        }
        free(on);
        free(off);
    }
    if (g_loaded && size >= 5) {
        // Arbitrary script values and language bytes in the index lookup.
        uint32_t value;
        memcpy(&value, data + 1, 4);
        char code[4] = {static_cast<char>(data[size - 1]), static_cast<char>(data[0]), 0, 0};
        get_transliterator_index_for_script_language(static_cast<script_t>(value % 256), code);
    }
    return 0;
}
