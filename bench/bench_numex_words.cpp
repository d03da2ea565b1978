// replace_numeric_expressions beside words-to-numbers (npm), the in-text
// converter a JavaScript user would pick, over the same English address cases
// (bench/words_to_numbers/cases.tsv). words-to-numbers runs in its own node
// process (bench/words_to_numbers/run.js, after `npm install` there). Prints, per
// category, how many each gets right, and the time per string of each.
//
// "Right" compares the numbers and the text around them; the ordinal suffix
// after the digits is not compared, since words-to-numbers writes none
// ("5 avenue" for "fifth avenue"). The exact column holds ours with suffixes.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "numex.h"

namespace {

// Scores and times numex against a peer converter on one case file. The cases are read and numex
// is scored per category, then timed over repeated passes in this process. The peer runs as a
// child whose printed lines are matched to the cases by position and scored the same way. A table,
// the times and a verdict follow.
struct Case {
    std::string category, text, expected;
};

// Expects category, text and expected result between tabs; anything after the second tab belongs
// to the last. Empty lines, lines starting with # and lines with fewer than two tabs are passed
// over. A file that cannot be opened gives an empty list, which main reports as an error.
std::vector<Case> read_cases(const std::string &path) {
    std::vector<Case> out;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        size_t a = line.find('\t'), b = line.find('\t', a + 1);
        if (a == std::string::npos || b == std::string::npos) continue;
        out.push_back({line.substr(0, a), line.substr(a + 1, b - a - 1), line.substr(b + 1)});
    }
    return out;
}

std::string without_suffixes(const std::string &s) {
    // The word boundary limits this to whole suffixes: "26th west 5th street" becomes "26 west 5
    // street". Static, so the pattern is compiled once.
    static const std::regex suffix("([0-9])(st|nd|rd|th)\\b");
    return std::regex_replace(s, suffix, "$1");
}

std::string ours(const std::string &text) {
    char *out = replace_numeric_expressions(const_cast<char *>(text.c_str()), const_cast<char *>("en"));
    // A null result stands for the text unchanged. The copy is made before the buffer is freed,
    // and freeing null does nothing.
    std::string s = out ? out : text;
    free(out);
    return s;
}

// An exact match also matches without suffixes, so ours_exact cannot exceed ours.
struct Score {
    int total = 0, ours = 0, ours_exact = 0, peer = 0;
};

}  // namespace

int main(int argc, char **argv) {
    const std::string dir = NORVANE_SOURCE_DIR "/bench/words_to_numbers";
    const int reps = argc > 1 ? std::atoi(argv[1]) : 200;
    std::vector<Case> cases = read_cases(dir + "/cases.tsv");
    if (cases.empty() || !numex_module_setup(const_cast<char *>(NORVANE_BINARY_DIR "/data/numex/numex.dat"))) {
        std::fprintf(stderr, "cannot read the cases or load build/data/numex/numex.dat\n");
        return 1;
    }

    std::map<std::string, Score> scores;
    // The map sorts by name; this keeps the categories in the order of the file for the table.
    std::vector<std::string> order;
    for (const Case &c : cases) {
        // Has to come before the lookup below, which creates the entry.
        if (!scores.count(c.category)) order.push_back(c.category);
        Score &s = scores[c.category];
        std::string got = ours(c.text);
        s.total++;
        s.ours += without_suffixes(got) == without_suffixes(c.expected);
        s.ours_exact += got == c.expected;
    }
    auto start = std::chrono::steady_clock::now();
    // Adding up the lengths gives the results a use, so the calls cannot be optimized away.
    size_t sink = 0;
    for (int r = 0; r < reps; r++)
        for (const Case &c : cases) sink += ours(c.text).size();
    // Average per call: 200 passes over 50 cases are 10,000 calls, so 20 ms in total is 2000 ns
    // each.
    double ours_ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count() /
                     (static_cast<double>(reps) * static_cast<double>(cases.size()));

    double peer_ns = 0;
    bool peer_ran = false;
    // Errors of the child are dropped. If node or the package is missing, no timing line arrives
    // and peer_ran stays false.
    std::string cmd = "node " + dir + "/run.js " + dir + "/cases.tsv " + std::to_string(reps) + " 2>/dev/null";
    if (FILE *p = popen(cmd.c_str(), "r")) {
        char buf[4096];
        // Index of the case the next result line belongs to. The script has to print one result
        // per case, in file order, for the scores to land in the right category.
        size_t i = 0;
        while (fgets(buf, sizeof buf, p) != nullptr) {
            std::string line(buf);
            if (!line.empty() && line.back() == '\n') line.pop_back();
            size_t tab = line.find('\t');
            // A line without a tab is ignored and does not move on to the next case.
            if (tab == std::string::npos) continue;
            std::string head = line.substr(0, tab), rest = line.substr(tab + 1);
            if (head == "ns_per_string") {
                peer_ns = std::atof(rest.c_str());
                peer_ran = true;
            } else if (i < cases.size()) {
                scores[cases[i].category].peer += without_suffixes(rest) == without_suffixes(cases[i].expected);
                i++;
            }
        }
        pclose(p);
    }

    bool target = true;
    std::printf("| category | cases | numex | numex, suffixes too | words-to-numbers |\n|---|---|---|---|---|\n");
    for (const std::string &cat : order) {
        const Score &s = scores[cat];
        std::printf("| %s | %d | %d | %d | %s |\n", cat.c_str(), s.total, s.ours, s.ours_exact,
                    peer_ran ? std::to_string(s.peer).c_str() : "-");
        // Fails the target just where the peer gets a whole category right and numex does not: 10
        // of 10 against 9 does, 9 of 10 against 8 does not.
        if (peer_ran && s.peer == s.total && s.ours < s.total) target = false;
    }
    std::printf("numex: %.2f us per string", ours_ns / 1000.0);
    if (peer_ran) {
        // The factor is peer time over numex time, so above 1 numex is the faster.
        std::printf("; words-to-numbers: %.2f us per string (%.1fx)\n", peer_ns / 1000.0, peer_ns / ours_ns);
        std::printf("%s\n", target ? "numex is right in every category where words-to-numbers is"
                                   : "numex is wrong in a category where words-to-numbers is right");
    } else {
        std::printf("\nwords-to-numbers did not run: `npm install --prefix bench/words_to_numbers` and node needed\n");
    }
    numex_module_teardown();
    // The verdict does not change the exit status.
    return sink > 0 ? 0 : 1;
}
