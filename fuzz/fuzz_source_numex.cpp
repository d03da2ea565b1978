// The numex compiler's YAML language-source reader over arbitrary text: it
// must either parse or return an error naming a line, never crash or throw.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "numex_source.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string_view yaml(reinterpret_cast<const char *>(data), size);
    norvane::numex_source::Language language;
    std::string error;
    bool ok = norvane::numex_source::parse_language(yaml, "fuzz.yaml", &language, &error);
    if (ok) {
        if (language.code.empty() || language.code.find('|') != std::string::npos) abort();
        for (const auto &phrase : language.phrases) {
            if (phrase.text.empty()) abort();
        }
    } else if (error.rfind("fuzz.yaml:", 0) != 0) {
        abort();  // every error names the file and line
    }
    return 0;
}
