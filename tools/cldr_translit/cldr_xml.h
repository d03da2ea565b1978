// Reads the <transform> entries of CLDR transform XML files (libxml2).
#pragma once

#include <string>
#include <vector>

namespace cldr_translit {

struct TransformSource {
    std::string file;        // path as given
    std::string stem;        // file name without directory and ".xml", e.g. "Russian-Latin-BGN"
    std::string source, target, variant;
    std::string direction;   // "forward", "backward" or "both"
    std::string alias, backward_alias;  // space-separated ids
    bool internal = false;   // visibility="internal"
    std::string rules;       // text of the <tRule> element
    int rules_line = 1;      // file line on which that text starts
};

// Appends every transform of the file to out; false with a message when the file is unreadable.
bool read_transform_file(const std::string& path, std::vector<TransformSource>& out, std::string& error);

}  // namespace cldr_translit
