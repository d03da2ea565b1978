// A C++ program built against the installed package through find_package.
#include <cstdio>
#include <optional>
#include <string>

#include <norvane/norvane.hpp>

// Tries the C++ wrappers one after another: splitting, lowercasing, trie search, script runs and
// number replacement. Each mismatch is reported and counted, so one run shows them all, and the
// exit code is 1 if there was any.
int main() {
    int failures = 0;
    std::vector<std::string> parts = norvane::split("The|Low|End|Theory", "|");
    if (parts.size() != 4 || parts[3] != "Theory") {
        std::fprintf(stderr, "split gave %zu parts\n", parts.size());
        failures++;
    }
    // An absent result becomes "", which cannot equal the expected text and so counts as a
    // failure.
    if (norvane::lower("DÜSSELDORF").value_or("") != "düsseldorf") {
        std::fprintf(stderr, "lower failed\n");
        failures++;
    }
    norvane::trie trie;
    trie.add("st", 1);
    trie.add("street", 2);
    std::vector<phrase_t> found = trie.search("main street");
    // "st" and "street" both match at offset 5; the single phrase with data 2 shows that the
    // longer key wins.
    if (found.size() != 1 || found[0].start != 5 || found[0].data != 2) {
        std::fprintf(stderr, "trie search found %zu phrases\n", found.size());
        failures++;
    }
    std::vector<norvane::script_run> runs = norvane::script_runs("abc мир");
    // The space gets no run of its own, so there are two runs.
    if (runs.size() != 2 || std::string(norvane::script_code(runs[1].script)) != "Cyrl") {
        std::fprintf(stderr, "script runs wrong\n");
        failures++;
    }
    // The data directory the CMake package names.
    try {
        // Declared inside the try block so that a norvane::error is counted as a failure instead
        // of ending the program.
        norvane::numex_module numex(NORVANE_DATA_DIR_FROM_PACKAGE "/numex/numex.dat");
        std::optional<std::string> digits = norvane::replace_numeric_expressions("fifth avenue", "en");
        if (digits.value_or("") != "5th avenue") {
            std::fprintf(stderr, "numex gave '%s'\n", digits.value_or("(none)").c_str());
            failures++;
        }
    } catch (const norvane::error &e) {
        std::fprintf(stderr, "%s\n", e.what());
        failures++;
    }
    if (failures == 0) std::printf("c++ consumer ok\n");
    return failures == 0 ? 0 : 1;
}
