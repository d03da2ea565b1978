// Compiles every transform file given and prints the notes and key counts.
#include <cstdio>

#include "compiler.h"

using namespace cldr_translit;

int main(int argc, char** argv) {
    std::vector<TransformSource> ts;
    for (int i = 1; i < argc; ++i) {
        std::string err;
        if (!read_transform_file(argv[i], ts, err)) std::fprintf(stderr, "%s\n", err.c_str());
    }
    CompileResult r = compile_transforms(ts);
    for (const auto& n : r.notes) std::printf("%s:%d: [%s] %s\n", n.file.c_str(), n.line, n.transliterator.c_str(), n.message.c_str());
    for (const auto& t : r.transliterators) {
        size_t keys = 0;
        for (const auto& s : t.steps) for (const auto& rr : s.rules) keys += rr.keys.size();
        std::printf("T %s steps=%zu keys=%zu aliases=%zu\n", t.name.c_str(), t.steps.size(), keys, t.aliases.size());
    }
    std::printf("total keys %zu\n", r.num_keys);
}
