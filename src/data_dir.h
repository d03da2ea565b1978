/*
 * Where a module's set-up looks for its table when given no file name.
 * Internal to the library; not installed.
 */
#ifndef NORVANE_DATA_DIR_H
#define NORVANE_DATA_DIR_H

#include <string>

namespace norvane {

// NORVANE_DATA_DIR/<sub>/<file> when that variable is set and not empty (the
// same layout as the installed share/norvane), else compiled_default.
std::string default_data_path(const char *sub, const char *file, const char *compiled_default);

}  // namespace norvane

#endif
