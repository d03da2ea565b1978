// A C++ program built against the installed package through find_package.
#include <cstdio>
#include <string>

#include <norvane/norvane.hpp>

int main() {
    int failures = 0;
    std::vector<std::string> parts = norvane::split("The|Low|End|Theory", "|");
    if (parts.size() != 4 || parts[3] != "Theory") {
        std::fprintf(stderr, "split gave %zu parts\n", parts.size());
        failures++;
    }
    if (norvane::lower("DÜSSELDORF").value_or("") != "düsseldorf") {
        std::fprintf(stderr, "lower failed\n");
        failures++;
    }
#ifdef NORVANE_HAVE_TRIE
    norvane::trie trie;
    trie.add("st", 1);
    trie.add("street", 2);
    std::vector<phrase_t> found = trie.search("main street");
    if (found.size() != 1 || found[0].start != 5 || found[0].data != 2) {
        std::fprintf(stderr, "trie search found %zu phrases\n", found.size());
        failures++;
    }
#endif
#ifdef NORVANE_HAVE_SCRIPTS
    std::vector<norvane::script_run> runs = norvane::script_runs("abc мир");
    if (runs.size() != 2 || std::string(norvane::script_code(runs[1].script)) != "Cyrl") {
        std::fprintf(stderr, "script runs wrong\n");
        failures++;
    }
#endif
    if (failures == 0) std::printf("c++ consumer ok\n");
    return failures == 0 ? 0 : 1;
}
