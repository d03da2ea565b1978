// Extracts the place names CLDR itself holds (territory names and exemplar cities
// from common/main, subdivision names from common/subdivisions) and writes them
// grouped by script: one "Script<TAB>language<TAB>name" line per distinct name.
//
// usage: place_names CLDR_COMMON_DIR OUTPUT_FILE
#include <dirent.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <unicode/uscript.h>
#include <unicode/utf8.h>

#include <cstdio>
#include <cstring>
#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace {

// Returns an empty list for a directory that cannot be opened; main notices when no file was read
// at all. The directory's own order is unspecified, so the paths are sorted, which keeps the
// choice of language for a shared name repeatable.
std::vector<std::string> xml_files(const std::string& dir) {
    std::vector<std::string> out;
    DIR* d = opendir(dir.c_str());
    if (!d) return out;
    while (dirent* e = readdir(d)) {
        std::string n = e->d_name;
        // The size must exceed 4, so a file called just ".xml" is left out and language_of always
        // has a name before the extension.
        if (n.size() > 4 && n.compare(n.size() - 4, 4, ".xml") == 0) out.push_back(dir + "/" + n);
    }
    closedir(d);
    std::sort(out.begin(), out.end());
    return out;
}

// The script of most of the name's letters; Common and Inherited do not count.
std::string name_script(const std::string& s) {
    std::map<UScriptCode, int> counts;
    int32_t i = 0, n = static_cast<int32_t>(s.size());
    while (i < n) {
        UChar32 c;
        U8_NEXT(s.data(), i, n, c);
        // Malformed UTF-8 drops the whole name: the empty result makes main skip it.
        if (c < 0) return {};
        UErrorCode st = U_ZERO_ERROR;
        UScriptCode sc = uscript_getScript(c, &st);
        // Spaces, digits and punctuation fall under Common, so only the letters of a name like
        // "Saint-Denis" are counted.
        if (U_FAILURE(st) || sc == USCRIPT_COMMON || sc == USCRIPT_INHERITED) continue;
        counts[sc]++;
    }
    UScriptCode best = USCRIPT_INVALID_CODE;
    int best_n = 0;
    // The comparison is strict and the map is ordered by script code, so in a tie the lower code
    // wins: three Cyrillic and three Latin letters give Cyrillic.
    for (auto [sc, k] : counts)
        if (k > best_n) best = sc, best_n = k;
    // Reached when nothing was counted, for example in a name made only of digits.
    if (best == USCRIPT_INVALID_CODE) return {};
    return uscript_getShortName(best);
}

// Walks a node, its following siblings and all their descendants, and appends matches in document
// order. A null node is an empty list, which ends the recursion.
void collect(xmlNode* node, const std::set<std::string>& wanted, std::vector<std::string>& out) {
    for (xmlNode* n = node; n; n = n->next) {
        if (n->type != XML_ELEMENT_NODE) continue;
        if (wanted.count(reinterpret_cast<const char*>(n->name))) {
            xmlChar* t = xmlNodeGetContent(n);
            if (t) {
                std::string s(reinterpret_cast<const char*>(t));
                xmlFree(t);
                // A tab or line break inside a name would break the output format of one
                // tab-separated row per line.
                if (!s.empty() && s.find_first_of("\t\n") == std::string::npos) out.push_back(s);
            }
            // The content already includes the text of nested elements, so a match is not searched
            // further.
            continue;
        }
        collect(n->children, wanted, out);
    }
}

// Locale of a file: "sr_Cyrl.xml" -> "sr".
std::string language_of(const std::string& path) {
    std::string n = path.substr(path.rfind('/') + 1);
    n.resize(n.size() - 4);
    // Without an underscore the whole name is kept: "fr.xml" gives "fr".
    return n.substr(0, n.find('_'));
}

}  // namespace

// Exits with 2 for wrong usage, 1 when no input was read or the output failed, and 0 otherwise.
int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s CLDR_COMMON_DIR OUTPUT_FILE\n", argv[0]);
        return 2;
    }
    std::string common = argv[1];
    struct Source {
        std::string dir;
        std::set<std::string> elements;
    };
    const Source sources[] = {
        {common + "/main", {"territory", "exemplarCity"}},
        {common + "/subdivisions", {"subdivision"}},
    };
    // The order of the tuple fields is the sort order of the output, which is what groups the rows
    // by script.
    std::set<std::tuple<std::string, std::string, std::string>> rows;  // script, language, name
    // Keeps one row per script and name, under the first language that supplies it. With sorted
    // files, a name found in both de.xml and fr.xml is listed under de.
    std::set<std::pair<std::string, std::string>> seen;                 // script, name
    size_t files = 0;
    for (const auto& src : sources) {
        for (const auto& f : xml_files(src.dir)) {
            // libxml2 may not fetch anything over the network, and its own messages are silenced
            // in favour of the one below.
            xmlDoc* doc = xmlReadFile(f.c_str(), nullptr, XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
            if (!doc) {
                std::fprintf(stderr, "cannot parse %s\n", f.c_str());
                // One unreadable file is skipped and does not stop the run.
                continue;
            }
            ++files;
            std::vector<std::string> names;
            collect(xmlDocGetRootElement(doc), src.elements, names);
            // The names are copies, so the tree can be freed before they are used.
            xmlFreeDoc(doc);
            std::string lang = language_of(f);
            for (const auto& name : names) {
                std::string sc = name_script(name);
                if (sc.empty()) continue;
                if (!seen.insert({sc, name}).second) continue;
                rows.insert({sc, lang, name});
            }
        }
    }
    // Tested before the output is opened, so a wrong input path does not truncate an existing
    // result.
    if (files == 0) {
        std::fprintf(stderr, "no CLDR files under %s\n", common.c_str());
        return 1;
    }
    FILE* out = std::fopen(argv[2], "w");
    if (!out) {
        std::perror(argv[2]);
        return 1;
    }
    for (const auto& [sc, lang, name] : rows) std::fprintf(out, "%s\t%s\t%s\n", sc.c_str(), lang.c_str(), name.c_str());
    // Buffered rows may only be written out here, so a full disk can first show up as a failed
    // close.
    if (std::fclose(out) != 0) return 1;
    std::fprintf(stderr, "%zu names from %zu files\n", rows.size(), files);
    return 0;
}
