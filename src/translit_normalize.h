// Normalisation steps: utf8proc_map's result for each form, through utf8proc
// itself (the reference) or through the tables of translit_normalize_table.cpp.
// Internal.
#pragma once

#include <utf8proc.h>

#include <cstddef>
#include <cstring>
#include <vector>

#include "translit_text_buffer.h"

namespace norvane::translit {

// The utf8proc options of a normalisation step's name. Read on every
// normalisation step of every call: the names are matched by hand.
inline utf8proc_option_t normalization_options(const char *name) {
    int options = UTF8PROC_NULLTERM | UTF8PROC_STABLE;
    if (name != nullptr && name[0] == 'N' && name[1] == 'F') {
        const char *form = name + 2;
        const bool compat = form[0] == 'K';
        if (compat) form++;
        if ((form[0] == 'D' || form[0] == 'C') && form[1] == '\0') {
            options |= form[0] == 'D' ? UTF8PROC_DECOMPOSE : UTF8PROC_COMPOSE;
            if (compat) options |= UTF8PROC_COMPAT;
        }
    } else if (name != nullptr && strcmp(name, "STRIP_MARK") == 0) {
        options |= UTF8PROC_DECOMPOSE | UTF8PROC_STRIPMARK;
    }
    return static_cast<utf8proc_option_t>(options);
}

// utf8proc_map's result through utf8proc's own steps, appended to `out`.
bool normalize_into(const char *text, utf8proc_option_t options, std::vector<utf8proc_int32_t> &work,
                    TextBuffer &out);


}  // namespace norvane::translit
