// cstring_array_split, _ignore_consecutive and _no_copy against a plain
// std::string model of the documented splitting rules, plus the list
// accessors on the result.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "string_utils.h"

namespace {

// Builds one block with a NUL at each kept boundary, then cuts the block at the NULs. With a comma
// as separator, ",a,,b" gives "a", "", "b", or "a", "b" when ignore is set. A trailing separator
// still leaves an empty last string in both modes.
std::vector<std::string> model_split(const std::string &s, const std::string &sep, bool ignore) {
    std::string block;
    bool copied = false, last_sep = false;
    for (size_t i = 0; i < s.size();) {
        if (s.compare(i, sep.size(), sep) == 0 && s.size() - i >= sep.size()) {
            // No boundary is written until a text byte has been copied, which drops leading
            // separators. With ignore set, only the first separator of a run writes one.
            if (copied && (!ignore || !last_sep)) block.push_back('\0');
            last_sep = true;
            i += sep.size();
        } else {
            block.push_back(s[i++]);
            copied = true;
            last_sep = false;
        }
    }
    // Starting with one string makes an empty block yield a single empty string rather than none.
    std::vector<std::string> out(1);
    for (char c : block) {
        if (c == '\0') {
            out.emplace_back();
        } else {
            out.back().push_back(c);
        }
    }
    return out;
}

// Unlike model_split, this keeps leading and repeated separators as empty strings and gives no
// strings for empty text. For ",a,," the loop collects "", "a", "", "" and the last is then
// dropped, leaving three.
std::vector<std::string> model_split_in_place(const std::string &s, char sep) {
    if (s.empty()) return {};
    std::vector<std::string> out(1);
    for (char c : s) {
        if (c == sep) {
            out.emplace_back();
        } else {
            out.back().push_back(c);
        }
    }
    if (s.back() == sep) out.pop_back();  // its NUL is the last counted byte
    return out;
}

// Checks the reported count, the list's own count and each string with its length and offset. The
// length is compared separately from the text because the string comparison stops at a NUL.
void check_list(cstring_array *list, size_t count, const std::vector<std::string> &expected) {
    if (list == nullptr) abort();
    if (count != expected.size() || cstring_array_num_strings(list) != count) abort();
    for (size_t i = 0; i < count; i++) {
        auto idx = static_cast<uint32_t>(i);
        const char *s = cstring_array_get_string(list, idx);
        if (s == nullptr || expected[i] != s) abort();
        if (cstring_array_token_length(list, idx) != static_cast<int64_t>(expected[i].size())) abort();
        if (cstring_array_get_offset(list, idx) < 0) abort();
    }
    auto end = static_cast<uint32_t>(count);
    // The index just past the last string must be refused by all three accessors: null for the
    // string, -1 for the length and offset.
    if (cstring_array_get_string(list, end) != nullptr) abort();
    if (cstring_array_token_length(list, end) != -1 || cstring_array_get_offset(list, end) != -1) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) return 0;
    // First byte: separator length 1..4; then the separator; the rest is text.
    size_t sep_len = (data[0] & 3) + 1;
    if (size < 1 + sep_len) return 0;
    std::string sep(reinterpret_cast<const char *>(data + 1), sep_len);
    std::string text(reinterpret_cast<const char *>(data + 1 + sep_len), size - 1 - sep_len);
    // Cuts the text at its first NUL so that the models work on the same bytes as the C functions.
    text = text.substr(0, strlen(text.c_str()));
    bool sep_has_nul = sep.find('\0') != std::string::npos;

    for (bool ignore : {false, true}) {
        // Starts from an unlikely value so that a call which leaves the count unset fails the
        // check.
        size_t count = 12345;
        cstring_array *list = cstring_array_split_options(text.c_str(), sep.data(), sep_len, ignore, &count);
        // A separator holding a NUL is run but not compared, since the model uses NUL to mark its
        // own boundaries.
        if (!sep_has_nul) check_list(list, count, model_split(text, sep, ignore));
        cstring_array_destroy(list);
    }
    size_t count = 1;
    cstring_array *list = cstring_array_split(text.c_str(), sep.data(), sep_len, &count);
    cstring_array_destroy(list);
    list = cstring_array_split_ignore_consecutive(text.c_str(), sep.data(), sep_len, &count);
    cstring_array_destroy(list);
    // A zero-length separator must give no list and also reset the count.
    if (cstring_array_split(text.c_str(), sep.data(), 0, &count) != nullptr || count != 0) abort();

    char *copy = strdup(text.c_str());
    if (copy == nullptr) return 0;
    // Only the first separator byte is used here. The split works on the heap copy itself, so text
    // stays intact for the model.
    list = cstring_array_split_no_copy(copy, sep[0], &count);
    std::vector<std::string> expected = sep[0] == '\0' ? std::vector<std::string>{} : model_split_in_place(text, sep[0]);
    if (sep[0] != '\0') check_list(list, count, expected);
    if (text.empty()) free(copy);  // an empty input stays the caller's
    if (list != nullptr) {
        // Round trip through copies and back through a list built from them.
        size_t n = cstring_array_num_strings(list);
        // The count is read before this call because list is not used after it. The strings are
        // then freed one by one, followed by the array that held them.
        char **strings = cstring_array_to_strings(list);
        if (strings == nullptr && n > 0) abort();
        cstring_array *rebuilt = cstring_array_from_strings(strings, n);
        if (sep[0] != '\0') check_list(rebuilt, n, expected);
        for (size_t i = 0; i < n; i++) free(strings[i]);
        free(strings);
        cstring_array_destroy(rebuilt);
    }
    return 0;
}
