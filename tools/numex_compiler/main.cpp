// numex_compiler: compiles language source files (data/numex/*.yaml) into one
// numex table file.
//   numex_compiler -o numex.dat en.yaml de.yaml ...
// Exits 1 with "file:line: what is wrong" on the first malformed file.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "numex.h"
#include "numex_builder.h"
#include "numex_source.h"

namespace nb = norvane::numex_builder;
namespace ns = norvane::numex_source;

namespace {

// The numbers in the source rule must match the library's enumerations, as they are cast without a
// check. TableBuilder::add_language rejects values out of range afterwards.
nb::Rule to_rule(const ns::Rule &r) {
    nb::Rule out;
    out.left = static_cast<numex_left_context>(r.left);
    out.right = static_cast<numex_right_context>(r.right);
    out.type = static_cast<numex_rule_type>(r.type);
    out.gender = static_cast<gender_t>(r.gender);
    out.category = static_cast<grammatical_category_t>(r.category);
    out.radix = r.radix;
    out.value = r.value;
    return out;
}

nb::Language to_language(const ns::Language &src) {
    nb::Language out;
    out.code = src.code;
    out.whole_tokens_only = src.whole_tokens_only;
    for (const auto &p : src.phrases) out.phrases.push_back({p.text, to_rule(p.rule)});
    out.stopwords = src.stopwords;
    for (const auto &o : src.ordinal_indicators)
        out.ordinal_indicators.push_back({o.digits, static_cast<gender_t>(o.gender),
                                          static_cast<grammatical_category_t>(o.category), o.suffix});
    for (const auto &w : src.word_ending_suffixes) out.word_ending_suffixes.push_back({w.ending, w.suffix});
    for (const auto &e : src.ordinal_endings)
        out.ordinal_endings.push_back({e.ending, static_cast<gender_t>(e.gender),
                                       static_cast<grammatical_category_t>(e.category)});
    return out;
}

// Returns 2 so that a wrong command line can be told from a failed compilation, which exits with
// 1.
int usage() {
    std::fprintf(stderr, "usage: numex_compiler -o OUTPUT.dat LANGUAGE.yaml...\n");
    return 2;
}

}  // namespace

int main(int argc, char **argv) {
    std::string output;
    std::vector<std::string> inputs;
    for (int i = 1; i < argc; i++) {
        if (std::strcmp(argv[i], "-o") == 0) {
            // Steps onto the value of -o, so the loop does not take it for an input; a trailing -o
            // without a value is a usage error. When -o is repeated, the last one counts.
            if (++i >= argc) return usage();
            output = argv[i];
        } else {
            inputs.emplace_back(argv[i]);
        }
    }
    if (output.empty() || inputs.empty()) return usage();

    nb::TableBuilder builder;
    for (const std::string &path : inputs) {
        ns::Language lang;
        std::string error;
        // The parser's message is printed as it stands, while the builder's errors below get the
        // path in front because they name just the language code.
        if (!ns::parse_language_file(path, &lang, &error)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return 1;
        }
        if (!builder.add_language(to_language(lang), &error)) {
            std::fprintf(stderr, "%s: %s\n", path.c_str(), error.c_str());
            return 1;
        }
    }
    std::string error;
    // Languages enter the table in command-line order. On failure install has already torn the
    // module down, so there is nothing to release here.
    if (!builder.install(&error)) {
        std::fprintf(stderr, "numex_compiler: cannot build the table: %s\n", error.c_str());
        return 1;
    }
    bool saved = numex_table_save(output.data());
    // Runs before the result is examined, so both outcomes release the table.
    numex_module_teardown();
    if (!saved) {
        std::fprintf(stderr, "numex_compiler: cannot write %s\n", output.c_str());
        // Removes what a failed write may have left behind, so that a later step does not pick up
        // an incomplete table.
        std::remove(output.c_str());
        return 1;
    }
    return 0;
}
