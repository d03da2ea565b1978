// The reference path of the normalisation steps: utf8proc decomposes,
// orders, composes and encodes.
#include "translit_normalize.h"

namespace norvane::translit {

bool normalize_into(const char *text, utf8proc_option_t options, std::vector<utf8proc_int32_t> &work,
                    TextBuffer &out) {
    const auto *s = reinterpret_cast<const utf8proc_uint8_t *>(text);
    if (work.size() < 64) work.resize(64);
    // One slot more than the code points: the encoded text ends with a NUL byte.
    utf8proc_ssize_t n = utf8proc_decompose(s, 0, work.data(), static_cast<utf8proc_ssize_t>(work.size()) - 1, options);
    if (n < 0) return false;
    if (static_cast<size_t>(n) + 1 > work.size()) {
        work.resize(static_cast<size_t>(n) + 1);
        n = utf8proc_decompose(s, 0, work.data(), n, options);
        if (n < 0) return false;
    }
    utf8proc_ssize_t bytes = utf8proc_reencode(work.data(), n, options);
    if (bytes < 0) return false;
    out.append(reinterpret_cast<const char *>(work.data()), static_cast<size_t>(bytes));
    return true;
}

}  // namespace norvane::translit
