// The normalisation tables, one per form, built on first use.
#include "translit_normalize_table.h"

#include "translit_accelerators.h"

namespace norvane::translit {

const NormalizationTable *normalization_table(utf8proc_option_t options) {
    if (!normalization_tables_on()) return nullptr;
    // One table per option set the steps use, built on first use (thread-safe).
    switch (static_cast<int>(options)) {
        case UTF8PROC_NULLTERM | UTF8PROC_STABLE | UTF8PROC_DECOMPOSE: {
            static const NormalizationTable t(options);
            return &t;
        }
        case UTF8PROC_NULLTERM | UTF8PROC_STABLE | UTF8PROC_COMPOSE: {
            static const NormalizationTable t(options);
            return &t;
        }
        case UTF8PROC_NULLTERM | UTF8PROC_STABLE | UTF8PROC_COMPAT | UTF8PROC_DECOMPOSE: {
            static const NormalizationTable t(options);
            return &t;
        }
        case UTF8PROC_NULLTERM | UTF8PROC_STABLE | UTF8PROC_COMPAT | UTF8PROC_COMPOSE: {
            static const NormalizationTable t(options);
            return &t;
        }
        case UTF8PROC_NULLTERM | UTF8PROC_STABLE | UTF8PROC_DECOMPOSE | UTF8PROC_STRIPMARK: {
            static const NormalizationTable t(options);
            return &t;
        }
        default:
            return nullptr;
    }
}


}  // namespace norvane::translit
