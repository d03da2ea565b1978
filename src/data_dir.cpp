/*
 * Picks a table's path from the environment on each call, adding a slash after the directory only
 * when it lacks one.
 */
#include "data_dir.h"

#include <cstdlib>

namespace norvane {

std::string default_data_path(const char *sub, const char *file, const char *compiled_default) {
    const char *dir = std::getenv("NORVANE_DATA_DIR");
    if (dir == nullptr || *dir == '\0') return compiled_default;
    std::string path(dir);
    if (path.back() != '/') path += '/';
    path += sub;
    path += '/';
    path += file;
    return path;
}

}  // namespace norvane
