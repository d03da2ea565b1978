// Big-endian fields of a data file, read from a stream.
//
// Bytes touched: only those from where the stream stands when the reader is
// made up to the stream's end, in order; nothing before it is read and
// nothing is written.
//
// Counts: a count read from a file is trusted for an allocation only once
// holds(count, size) has confirmed that count records of at least `size`
// bytes can still follow. On a stream that can seek this comes from its size;
// on any other (a pipe) the claimed bytes are read in to find out, into a
// buffer that grows only as data arrives. So a lying count costs at most what
// the stream really sends, whatever kind of stream it is.
//
// Position: a seekable stream is read ahead in blocks; finish() puts it back
// right after the last byte used. A stream that cannot seek is read no further
// than holds() was asked to look, so it is left after the last byte used too.
//
// Internal to the library.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace norvane {

class BoundedReader {
public:
    explicit BoundedReader(FILE *f);
    ~BoundedReader() { free(buf_); }
    BoundedReader(const BoundedReader &) = delete;
    BoundedReader &operator=(const BoundedReader &) = delete;

    bool u8(uint8_t *v) { return field(v); }
    bool u32(uint32_t *v) { return field(v); }
    bool u64(uint64_t *v) { return field(v); }
    // n raw bytes into out.
    bool bytes(void *out, size_t n);

    // Whether count records of at least `size` bytes each (size 0 counts as 1)
    // can still follow.
    bool holds(uint64_t count, uint64_t size);
    // Whether no byte follows the last one used (a file must end where its
    // table ends).
    bool at_end();
    bool seekable() const { return end_ >= 0; }
    uint64_t consumed() const { return consumed_; }

    // Puts the stream right after the last byte used; false when it cannot be
    // (bytes read in beyond it from a stream that cannot seek).
    bool finish();
    // Puts a seekable stream back where the reader began.
    void restore();

private:
    static constexpr size_t kBlock = size_t{1} << 16;

    template <typename T>
    bool field(T *v) {
        T x;
        if (len_ - pos_ >= sizeof(T)) [[likely]] {
            memcpy(&x, buf_ + pos_, sizeof(T));
            pos_ += sizeof(T);
            consumed_ += sizeof(T);
        } else if (!bytes(&x, sizeof(T))) {
            return false;
        }
        if constexpr (sizeof(T) > 1 && std::endian::native == std::endian::little) {
            if constexpr (sizeof(T) == 2) x = __builtin_bswap16(x);
            if constexpr (sizeof(T) == 4) x = __builtin_bswap32(x);
            if constexpr (sizeof(T) == 8) x = __builtin_bswap64(x);
        }
        *v = x;
        return true;
    }
    uint64_t left_in_stream() const;

    FILE *f_;
    long start_ = -1;
    long end_ = -1;  // -1: the stream cannot seek
    uint64_t consumed_ = 0;
    // Bytes read from the stream and not used yet: buf_[pos_, len_). Plain
    // malloc: no exception may leave the C functions that read files.
    unsigned char *buf_ = nullptr;
    size_t cap_ = 0;
    size_t pos_ = 0;
    size_t len_ = 0;
};

}  // namespace norvane
