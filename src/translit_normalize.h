// Normalisation steps: utf8proc_map's result for each form, through utf8proc
// itself (the reference) or through the tables of translit_normalize_table.cpp.
// Internal.
#pragma once

#include <utf8proc.h>

#include <cstddef>
#include <vector>

#include "translit_text_buffer.h"

namespace norvane::translit {

utf8proc_option_t normalization_options(const char *name);

// utf8proc_map's result through utf8proc's own steps, appended to `out`.
bool normalize_into(const char *text, utf8proc_option_t options, std::vector<utf8proc_int32_t> &work,
                    TextBuffer &out);

class NormalizationTable;
// The table for `options`, or nullptr (none for them, or tables switched off).
const NormalizationTable *normalization_table(utf8proc_option_t options);
// Whether the mapping would return `text` unchanged; false also when unsure.
bool table_leaves_unchanged(const NormalizationTable &table, const char *text, size_t len);
// utf8proc_map's result appended to `out`; false when utf8proc would report an
// error (the text then stays as it is).
bool table_map(const NormalizationTable &table, const char *text, size_t len, std::vector<utf8proc_int32_t> &work,
               TextBuffer &out);

}  // namespace norvane::translit
