// The CLDR transform XML reader of the transliteration data compiler over
// arbitrary file contents (passed through an in-memory file): it must read
// the transforms or report the file unreadable, never crash.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "cldr_xml.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > 65536) return 0;
    int fd = memfd_create("cldr-xml", 0);
    if (fd < 0) return 0;
    if (size > 0 && write(fd, data, size) != static_cast<ssize_t>(size)) {
        close(fd);
        return 0;
    }
    std::string path = "/proc/self/fd/" + std::to_string(fd);
    std::vector<cldr_translit::TransformSource> out;
    std::string error;
    bool ok = cldr_translit::read_transform_file(path, out, error);
    if (!ok && error.empty()) abort();  // a refusal says why
    for (const auto &t : out) {
        if (t.rules_line < 0) abort();
    }
    close(fd);
    return 0;
}
