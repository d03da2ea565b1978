// cldr_translit: compiles the CLDR transforms into transliteration.dat.
//
// usage: cldr_translit [--word-list NAME STEP FILE]... TRANSFORMS_DIR SCRIPT_LANGUAGES_FILE OUTPUT_FILE [NOTES_FILE]
// Every approximation and skipped rule is listed, with file and line, in NOTES_FILE.
// Each --word-list adds the transliterator NAME (e.g. any-breakinternal, which
// CLDR transforms name but no CLDR file defines) with one word-break step STEP
// whose words are the lines of FILE.
#include <dirent.h>

#include <algorithm>
#include <cstdio>

#include "compiler.h"
#include "table_writer.h"
#include "word_lists.h"

using namespace cldr_translit;

int main(int argc, char** argv) {
    CompileOptions options;
    const char* program = argv[0];
    while (argc >= 5 && std::string(argv[1]) == "--word-list") {
        CompiledTransliterator words;
        std::string err;
        if (!word_list_transliterator(argv[2], argv[3], argv[4], words, err)) {
            std::fprintf(stderr, "%s\n", err.c_str());
            return 1;
        }
        options.builtins.push_back(std::move(words));
        argc -= 4;
        argv += 4;
    }
    if (argc < 4 || argc > 5) {
        std::fprintf(stderr,
                     "usage: %s [--word-list NAME STEP FILE]... TRANSFORMS_DIR SCRIPT_LANGUAGES_FILE OUTPUT_FILE "
                     "[NOTES_FILE]\n",
                     program);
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
    CompileResult compiled = compile_transforms(sources, options);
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
