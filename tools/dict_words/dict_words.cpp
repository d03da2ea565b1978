// dict_words: writes the words of one of ICU's break-iterator dictionaries,
// one per line in UTF-8, in the dictionary's own order.
//
// usage: dict_words DICTIONARY OUTPUT_FILE     (e.g. dict_words thaidict thai_words.txt)
//
// The dictionary is read through ICU's public data API from the "brkitr" tree of
// the ICU data package: a header of int32 indexes, then a string trie. Byte tries
// store each code point as its distance from an offset the header gives (0xFE
// and 0xFF stand for ZWNJ and ZWJ); UChar tries store the UTF-16 text.
#include <unicode/bytestrie.h>
#include <unicode/ucharstrie.h>
#include <unicode/udata.h>
#include <unicode/unistr.h>
#include <unicode/utypes.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

namespace {

// Layout of the dictionary header (indexes into the leading int32 array).
constexpr int kStringTrieOffset = 0;
constexpr int kTotalSize = 3;
constexpr int kTrieType = 4;
constexpr int kTransform = 5;
constexpr int kIndexCount = 8;
constexpr int32_t kTrieTypeMask = 7;
constexpr int32_t kTrieTypeBytes = 0;
constexpr int32_t kTrieTypeUChars = 1;
constexpr int32_t kTransformTypeMask = 0x7f000000;
constexpr int32_t kTransformTypeOffset = 0x01000000;
constexpr int32_t kTransformOffsetMask = 0x1fffff;

struct DataCloser {
    void operator()(UDataMemory* m) const { udata_close(m); }
};

void append_utf8(std::string& out, UChar32 c) {
    icu::UnicodeString u(c);
    u.toUTF8String(out);
}

bool write_bytes_trie(const char* trie, int32_t transform, FILE* out) {
    if ((transform & kTransformTypeMask) != kTransformTypeOffset) {
        std::fprintf(stderr, "dict_words: unknown byte transform 0x%x\n", static_cast<unsigned>(transform));
        return false;
    }
    const UChar32 offset = transform & kTransformOffsetMask;
    UErrorCode status = U_ZERO_ERROR;
    icu::BytesTrie::Iterator it(trie, 0, status);
    std::string word;
    while (U_SUCCESS(status) && it.next(status)) {
        const icu::StringPiece& bytes = it.getString();
        word.clear();
        for (int32_t i = 0; i < bytes.size(); i++) {
            auto b = static_cast<unsigned char>(bytes.data()[i]);
            append_utf8(word, b == 0xFF ? 0x200D : b == 0xFE ? 0x200C : offset + b);
        }
        if (std::fprintf(out, "%s\n", word.c_str()) < 0) return false;
    }
    if (U_FAILURE(status)) std::fprintf(stderr, "dict_words: %s\n", u_errorName(status));
    return U_SUCCESS(status);
}

bool write_uchars_trie(const UChar* trie, FILE* out) {
    UErrorCode status = U_ZERO_ERROR;
    icu::UCharsTrie::Iterator it(trie, 0, status);
    std::string word;
    while (U_SUCCESS(status) && it.next(status)) {
        word.clear();
        it.getString().toUTF8String(word);
        if (std::fprintf(out, "%s\n", word.c_str()) < 0) return false;
    }
    if (U_FAILURE(status)) std::fprintf(stderr, "dict_words: %s\n", u_errorName(status));
    return U_SUCCESS(status);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s DICTIONARY OUTPUT_FILE\n", argv[0]);
        return 2;
    }
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UDataMemory, DataCloser> data(
        udata_open(U_ICUDATA_NAME U_TREE_SEPARATOR_STRING "brkitr", "dict", argv[1], &status));
    if (U_FAILURE(status) || !data) {
        std::fprintf(stderr, "dict_words: cannot open dictionary %s: %s\n", argv[1], u_errorName(status));
        return 1;
    }
    const auto* indexes = static_cast<const int32_t*>(udata_getMemory(data.get()));
    const int32_t trie_offset = indexes[kStringTrieOffset];
    if (trie_offset < static_cast<int32_t>(kIndexCount * sizeof(int32_t)) || trie_offset >= indexes[kTotalSize]) {
        std::fprintf(stderr, "dict_words: %s has an unexpected header\n", argv[1]);
        return 1;
    }
    const char* trie = reinterpret_cast<const char*>(indexes) + trie_offset;
    FILE* out = std::fopen(argv[2], "w");
    if (!out) {
        std::perror(argv[2]);
        return 1;
    }
    bool ok = false;
    switch (indexes[kTrieType] & kTrieTypeMask) {
        case kTrieTypeBytes: ok = write_bytes_trie(trie, indexes[kTransform], out); break;
        case kTrieTypeUChars: ok = write_uchars_trie(reinterpret_cast<const UChar*>(trie), out); break;
        default: std::fprintf(stderr, "dict_words: %s has an unknown trie type\n", argv[1]);
    }
    if (std::fclose(out) != 0) ok = false;
    if (!ok) std::remove(argv[2]);
    return ok ? 0 : 1;
}
