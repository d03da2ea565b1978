// Where the shipped data files are: this build's data/ directory, else the
// normal build's (the sanitizer builds do not compile the transliteration
// table, and the test command always makes the normal build first).
// NORVANE_TRANSLITERATION_DAT / NORVANE_NUMEX_DAT override both.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <string>

inline std::string shipped_data_file(const char *env, const char *relative) {
    if (const char *path = getenv(env)) return path;
    for (std::string dir : {std::string(NORVANE_BINARY_DIR), std::string(NORVANE_SOURCE_DIR) + "/build"}) {
        std::string path = dir + "/data/" + relative;
        if (access(path.c_str(), R_OK) == 0) return path;
    }
    return std::string(NORVANE_BINARY_DIR) + "/data/" + relative;
}

inline std::string shipped_transliteration_table() {
    return shipped_data_file("NORVANE_TRANSLITERATION_DAT", "transliteration/transliteration.dat");
}

inline std::string shipped_numex_table() { return shipped_data_file("NORVANE_NUMEX_DAT", "numex/numex.dat"); }
