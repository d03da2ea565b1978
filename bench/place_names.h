// The CLDR place names the build writes (script, language, name per line),
// shared by the transliteration benchmarks.
#ifndef NORVANE_BENCH_PLACE_NAMES_H
#define NORVANE_BENCH_PLACE_NAMES_H

#include <fstream>
#include <string>
#include <vector>

namespace bench_names {

// Every name of the script with this code ("Cyrl"), in file order.
inline std::vector<std::string> names_of(const std::string &script) {
    std::vector<std::string> out;
    std::ifstream in(std::string(NORVANE_BINARY_DIR) + "/data/place_names/place_names.tsv");
    for (std::string line; std::getline(in, line);) {
        size_t a = line.find('\t'), b = line.find('\t', a + 1);
        if (a != std::string::npos && b != std::string::npos && line.compare(0, a, script) == 0)
            out.push_back(line.substr(b + 1));
    }
    return out;
}

// The bytes of all the names.
inline size_t total_bytes(const std::vector<std::string> &v) {
    size_t n = 0;
    for (const auto &s : v) n += s.size();
    return n;
}

}  // namespace bench_names

#endif
