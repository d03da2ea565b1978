// cldr_translit: compiles the CLDR transforms into transliteration.dat.
//
// usage: cldr_translit TRANSFORMS_DIR SCRIPT_LANGUAGES_FILE OUTPUT_FILE [NOTES_FILE]
// Every approximation and skipped rule is listed, with file and line, in NOTES_FILE.
#include <dirent.h>

#include <algorithm>
#include <cstdio>

#include "compiler.h"
#include "table_writer.h"

using namespace cldr_translit;

int main(int argc, char** argv) {
    if (argc < 4 || argc > 5) {
        std::fprintf(stderr, "usage: %s TRANSFORMS_DIR SCRIPT_LANGUAGES_FILE OUTPUT_FILE [NOTES_FILE]\n", argv[0]);
        return 2;
    }
    std::string dir = argv[1];
    std::vector<std::string> files;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) {
            std::string n = e->d_name;
            if (n.size() > 4 && n.compare(n.size() - 4, 4, ".xml") == 0) files.push_back(dir + "/" + n);
        }
        closedir(d);
    }
    if (files.empty()) {
        std::fprintf(stderr, "no transform files in %s\n", dir.c_str());
        return 1;
    }
    std::sort(files.begin(), files.end());
    std::vector<TransformSource> sources;
    for (const auto& f : files) {
        std::string err;
        if (!read_transform_file(f, sources, err)) std::fprintf(stderr, "warning: %s\n", err.c_str());
    }
    std::vector<ScriptLanguage> sl;
    std::string err;
    if (!read_script_languages(argv[2], sl, err)) {
        std::fprintf(stderr, "%s\n", err.c_str());
        return 1;
    }
    CompileResult compiled = compile_transforms(sources);
    if (!write_table(compiled, sl, argv[3], compiled.notes, err)) {
        std::fprintf(stderr, "%s\n", err.c_str());
        return 1;
    }
    if (argc == 5) {
        FILE* f = std::fopen(argv[4], "w");
        if (!f) {
            std::perror(argv[4]);
            return 1;
        }
        for (const auto& n : compiled.notes)
            std::fprintf(f, "%s:%d: [%s] %s\n", n.file.c_str(), n.line, n.transliterator.c_str(), n.message.c_str());
        std::fclose(f);
    }
    std::fprintf(stderr, "%zu transliterators, %zu keys, %zu notes\n", compiled.transliterators.size(),
                 compiled.num_keys, compiled.notes.size());
    return 0;
}
