// Parses every transform file given and prints what the parser could not read.
#include <cstdio>

#include "cldr_xml.h"
#include "rule_parser.h"

using namespace cldr_translit;

// A transform is parsed once for each direction it allows, so a two-way transform prints two
// summary lines, "fwd" then "back". Diagnostics are printed but do not affect the exit status. A
// file that cannot be read, or a parse that leaves ok false, makes it 1, and the remaining inputs
// are still processed.
int main(int argc, char** argv) {
    int bad = 0;
    for (int i = 1; i < argc; ++i) {
        std::vector<TransformSource> ts;
        std::string err;
        if (!read_transform_file(argv[i], ts, err)) {
            std::fprintf(stderr, "%s\n", err.c_str());
            ++bad;
            continue;
        }
        for (const auto& t : ts) {
            for (Direction d : {Direction::Forward, Direction::Backward}) {
                // A direction other than "forward" or "backward" passes both tests and is parsed
                // both ways.
                if (d == Direction::Forward && t.direction == "backward") continue;
                if (d == Direction::Backward && t.direction == "forward") continue;
                ParsedTransform p = parse_rules(t.rules, d, t.rules_line);
                size_t rules = 0;
                for (const auto& pass : p.passes) rules += pass.rules.size();
                std::printf("%s %s passes=%zu rules=%zu diags=%zu\n", t.stem.c_str(),
                            d == Direction::Forward ? "fwd" : "back", p.passes.size(), rules, p.diagnostics.size());
                for (const auto& dg : p.diagnostics)
                    std::printf("  %s:%d: %s\n", t.file.c_str(), dg.line, dg.message.c_str());
                if (!p.ok) ++bad;
            }
        }
    }
    return bad ? 1 : 0;
}
