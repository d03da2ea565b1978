/*
 * Moves fixed-width integers and floating-point values between a stdio stream and big-endian
 * bytes, and adds a line reader and small path helpers. Multi-byte values are encoded and decoded
 * by shifts in shared templates, so the host's byte order never matters; floats and doubles pass
 * through a union to the unsigned integer of the same width. The numeric array readers gather raw
 * bytes in a scratch buffer before storing anything, whereas file_read_chars fills the caller's
 * buffer directly.
 */
#include "file_utils.h"

#include <cstdlib>
#include <cstring>

#include "string_utils.h"

namespace {

// Peels off the most significant byte first: for the uint16_t 0x1234, i = 0 shifts by 8 and stores
// 0x12, then i = 1 shifts by 0 and stores 0x34. The cast keeps the low eight bits of each shift.
template <typename T>
bool write_big_endian(FILE *file, T value) {
    unsigned char buf[sizeof(T)];
    for (size_t i = 0; i < sizeof(T); i++) {
        buf[i] = static_cast<unsigned char>(value >> (8 * (sizeof(T) - 1 - i)));
    }
    return fwrite(buf, sizeof(T), 1, file) == 1;
}

// Inverse of write_big_endian: bytes 0x12, 0x34 give 0x12 after the first step, then 0x1200 | 0x34
// = 0x1234. buf needs no alignment, because it is read byte by byte.
template <typename T>
T decode_big_endian(const unsigned char *buf) {
    T value = 0;
    for (size_t i = 0; i < sizeof(T); i++) value = static_cast<T>((value << 8) | buf[i]);
    return value;
}

template <typename T>
bool read_big_endian(FILE *file, T *value) {
    unsigned char buf[sizeof(T)];
    // A partial item counts as failure, but the bytes that did arrive stay consumed from the
    // stream.
    if (fread(buf, sizeof(T), 1, file) != 1) return false;
    *value = decode_big_endian<T>(buf);
    return true;
}

// Reads n big-endian words of type U through one scratch buffer and stores each
// through `store`, so the destination is untouched on a short read.
template <typename U, typename Store>
bool read_big_endian_array(FILE *file, size_t n, Store store) {
    // Returning early keeps malloc(0), which may yield NULL, from turning an empty read into a
    // failure.
    if (n == 0) return true;
    // Without this the product below could wrap and the scratch buffer would be too small for the
    // n items read into it.
    if (n > SIZE_MAX / sizeof(U)) return false;
    auto *scratch = static_cast<unsigned char *>(malloc(n * sizeof(U)));
    if (scratch == nullptr) return false;
    bool ok = fread(scratch, sizeof(U), n, file) == n;
    if (ok) {
        for (size_t i = 0; i < n; i++) store(i, decode_big_endian<U>(scratch + i * sizeof(U)));
    }
    free(scratch);
    return ok;
}

}  // namespace

extern "C" {

bool file_write_uint8(FILE *file, uint8_t value) { return fwrite(&value, 1, 1, file) == 1; }
bool file_write_uint16(FILE *file, uint16_t value) { return write_big_endian(file, value); }
bool file_write_uint32(FILE *file, uint32_t value) { return write_big_endian(file, value); }
bool file_write_uint64(FILE *file, uint64_t value) { return write_big_endian(file, value); }

// The union carries the bits, not the numeric value: 1.0f is written as 0x3F800000, the bytes 3F
// 80 00 00.
bool file_write_float(FILE *file, float value) {
    uint32_float_t bits;
    bits.f = value;
    return write_big_endian(file, bits.u);
}

bool file_write_double(FILE *file, double value) {
    uint64_double_t bits;
    bits.d = value;
    return write_big_endian(file, bits.u);
}

bool file_write_chars(FILE *file, const char *buf, size_t len) {
    if (len == 0) return true;
    return fwrite(buf, 1, len, file) == len;
}

bool file_read_uint8(FILE *file, uint8_t *value) { return fread(value, 1, 1, file) == 1; }
bool file_read_uint16(FILE *file, uint16_t *value) { return read_big_endian(file, value); }
bool file_read_uint32(FILE *file, uint32_t *value) { return read_big_endian(file, value); }
bool file_read_uint64(FILE *file, uint64_t *value) { return read_big_endian(file, value); }

bool file_read_float(FILE *file, float *value) {
    uint32_float_t bits;
    if (!read_big_endian(file, &bits.u)) return false;
    *value = bits.f;
    return true;
}

bool file_read_double(FILE *file, double *value) {
    uint64_double_t bits;
    if (!read_big_endian(file, &bits.u)) return false;
    *value = bits.d;
    return true;
}

bool file_read_chars(FILE *file, char *buf, size_t len) {
    if (len == 0) return true;
    // Unlike the array readers, a short read here leaves the bytes that arrived in buf.
    return fread(buf, 1, len, file) == len;
}

bool file_read_uint32_array(FILE *file, uint32_t *value, size_t n) {
    return read_big_endian_array<uint32_t>(file, n, [value](size_t i, uint32_t v) { value[i] = v; });
}

bool file_read_uint64_array(FILE *file, uint64_t *value, size_t n) {
    return read_big_endian_array<uint64_t>(file, n, [value](size_t i, uint64_t v) { value[i] = v; });
}

bool file_read_float_array(FILE *file, float *value, size_t n) {
    return read_big_endian_array<uint32_t>(file, n, [value](size_t i, uint32_t v) {
        uint32_float_t bits;
        bits.u = v;
        value[i] = bits.f;
    });
}

bool file_read_double_array(FILE *file, double *value, size_t n) {
    return read_big_endian_array<uint64_t>(file, n, [value](size_t i, uint64_t v) {
        uint64_double_t bits;
        bits.u = v;
        value[i] = bits.d;
    });
}

uint16_t file_deserialize_uint16(unsigned char *buf) { return decode_big_endian<uint16_t>(buf); }
uint32_t file_deserialize_uint32(unsigned char *buf) { return decode_big_endian<uint32_t>(buf); }
uint64_t file_deserialize_uint64(unsigned char *buf) { return decode_big_endian<uint64_t>(buf); }

char *file_getline(FILE *f) {
    // Read byte-wise rather than by fgets chunks: a NUL byte inside a line must
    // neither end the input nor cut the lines that follow it.
    char *line = nullptr;
    size_t len = 0;
    size_t cap = 0;
    bool any = false;
    int c;
    // The lock spans the whole line, which getc_unlocked requires and which keeps other threads
    // from taking bytes out of its middle. Each way out of the loop must release it.
    flockfile(f);
    while ((c = getc_unlocked(f)) != EOF) {
        any = true;
        if (c == '\n') break;
        // Leaves room for this byte and the final NUL: with cap 128, the byte at len 126 still
        // fits, and at len 127 the buffer doubles to 256.
        if (len + 2 > cap) {
            size_t new_cap = cap == 0 ? 128 : cap * 2;
            char *grown = static_cast<char *>(realloc(line, new_cap));
            if (grown == nullptr) {
                funlockfile(f);
                free(line);
                return nullptr;
            }
            line = grown;
            cap = new_cap;
        }
        line[len++] = static_cast<char>(c);
    }
    funlockfile(f);
    // Separates end of input from an empty line: a lone newline sets any and yields an empty
    // string. A last line without a newline is returned too.
    if (!any) return nullptr;
    // An empty line leaves the loop before the first allocation, so one byte for the NUL is still
    // needed.
    if (line == nullptr) {
        line = static_cast<char *>(malloc(1));
        if (line == nullptr) return nullptr;
    }
    // A "\r" is dropped only as part of a "\r\n" ending.
    if (c == '\n' && len > 0 && line[len - 1] == '\r') len--;
    line[len] = '\0';
    return line;
}

bool file_exists(char *filename) {
    // Existence is judged by opening for reading, so a file the process may not read is reported
    // as absent.
    FILE *file = fopen(filename, "r");
    if (file == nullptr) return false;
    fclose(file);
    return true;
}

bool is_relative_path(struct dirent *ent) {
    return strcmp(ent->d_name, ".") == 0 || strcmp(ent->d_name, "..") == 0;
}

// args must supply at least n C strings. It is consumed here but not ended; va_end stays with the
// caller, as path_join shows.
char *path_vjoin(int n, va_list args) {
    char_array *path = char_array_new_size(8);
    if (path == nullptr) return nullptr;
    if (n > 0) {
        char_array_add_vjoined(path, "/", true, n, args);
    }
    return char_array_to_string(path);
}

char *path_join(int n, ...) {
    va_list args;
    va_start(args, n);
    char *path = path_vjoin(n, args);
    va_end(args);
    return path;
}

}  // extern "C"
