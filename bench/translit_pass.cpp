// Passes of transliterate() over the CLDR place names of one script, the last
// in a function of its own, for counting instructions per name under
// callgrind (see bench/README.md). The passes before it fill the caches and
// let the engine's self-judging checks settle.
//
//   translit_pass TABLE TRANSLITERATOR SCRIPT [PASSES]
//
//   valgrind --tool=callgrind --toggle-collect='*measured_pass*'
//     build/bench/translit_pass build/data/transliteration/transliteration.dat cyrillic-latin Cyrl
//   (one command line)
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "place_names.h"
#include "transliterate.h"

namespace {

using bench_names::names_of;

// Returns the bytes written, so the calls cannot be dropped.
size_t one_pass(const char* trans, const std::vector<std::string>& names) {
    size_t bytes = 0;
    for (const std::string& n : names) {
        char* out = transliterate(const_cast<char*>(trans), const_cast<char*>(n.c_str()), n.size());
        if (out != nullptr) bytes += std::strlen(out);
        std::free(out);
    }
    return bytes;
}

__attribute__((noinline)) size_t measured_pass(const char* trans, const std::vector<std::string>& names) {
    return one_pass(trans, names);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4 && argc != 5) {
        std::fprintf(stderr, "usage: translit_pass TABLE TRANSLITERATOR SCRIPT [PASSES]\n");
        return 2;
    }
    if (!transliteration_module_setup(argv[1])) {
        std::fprintf(stderr, "cannot load %s\n", argv[1]);
        return 1;
    }
    std::vector<std::string> names = names_of(argv[3]);
    if (names.empty()) {
        std::fprintf(stderr, "no names of script %s\n", argv[3]);
        return 1;
    }
    const int passes = argc == 5 ? std::atoi(argv[4]) : 2;
    size_t bytes = 0;
    for (int i = 1; i < passes; i++) bytes += one_pass(argv[2], names);
    bytes += measured_pass(argv[2], names);
    std::printf("%zu names, %zu bytes written\n", names.size(), bytes);
    transliteration_module_teardown();
    return 0;
}
