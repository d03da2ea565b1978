// transliterate with rule keys taken from the input: arbitrary marker bytes
// (sets, repeats, empty marks, contexts) in any order must never make the
// engine crash or loop, and the accelerators must not change what the general
// scan gives: each text runs with them on and off, and any difference aborts.
// Input: keys separated by 0x01, then 0x02, then the text.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "translit_accelerators.h"
#include "transliterate.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string_view in(reinterpret_cast<const char *>(data), size);
    size_t split = in.find('\x02');
    if (split == std::string_view::npos) return 0;
    std::string_view keys = in.substr(0, split);
    std::string text(in.substr(split + 1));

    transliteration_module_init();
    transliteration_table_t *t = get_transliteration_table();
    cstring_array_add_string(t->revisit_strings, "x");
    uint32_t n = 0;
    size_t pos = 0;
    while (pos <= keys.size() && n < 64) {
        size_t end = keys.find('\x01', pos);
        if (end == std::string_view::npos) end = keys.size();
        std::string key = "f|r|" + std::string(keys.substr(pos, end - pos));
        pos = end + 1;
        if (key.size() == 4 || key.find('\0') != std::string::npos) continue;
        // Some rules capture a group; the others are plain, as the start
        // tables' one-character rules must be.
        const bool capture = n % 3 == 1;
        std::string repl = "<" + std::to_string(n) + (capture ? "\x1d" "1>" : ">");
        auto si = static_cast<uint32_t>(cstring_array_num_strings(t->replacement_strings));
        cstring_array_add_string(t->replacement_strings, repl.c_str());
        group_capture_array *groups = nullptr;
        if (capture) {
            groups = group_capture_array_new_size(1);
            group_capture_array_push(groups, group_capture_t{0, 1 + n % 3});
        }
        transliteration_replacement_array_push(
            t->replacements, transliteration_replacement_new(si, n % 4 == 3 ? 1 : 0, groups));
        trie_add(t->trie, key.c_str(), n);
        n++;
    }
    step_array_push(t->steps, transliteration_step_new(const_cast<char *>("r"), STEP_RULESET));
    transliteration_table_add_transliterator(transliterator_new(strdup("f"), 0, 0, 1));
    // Twice accelerated around the general scan: the first call fills the
    // start tables, the last one reads what they kept.
    std::string outputs[3];
    for (int run = 0; run < 3; run++) {
        const bool on = run != 1;
        norvane::translit::Accelerators a;
        a.start_tables = a.normalization_tables = a.hangul_normalization = a.copy_maps = a.pair_starts = a.jamo_groups =
            a.pair_outcomes = a.idle_runs = a.key_ends = a.set_contexts = a.pair_groups = a.fused_steps = on;
            a.bmp_text_verdicts = a.fused_filter_checks = on;
        norvane::translit::set_accelerators(a);
        char *out = transliterate(const_cast<char *>("f"), text.data(), text.size());
        outputs[run] = out != nullptr ? std::string(out) : std::string("\x01<NULL>");
        free(out);
    }
    norvane::translit::set_accelerators({});
    if (outputs[0] != outputs[1] || outputs[2] != outputs[1]) {
        fprintf(stderr, "accelerated \"%s\" / \"%s\", general scan \"%s\"\n", outputs[0].c_str(),
                outputs[2].c_str(), outputs[1].c_str());
        abort();
    }
    transliteration_module_teardown();
    return 0;
}
