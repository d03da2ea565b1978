/*
 * Reads fields from a stdio stream and checks claimed sizes against the data that is there before
 * a caller relies on them. On a seekable stream the check is arithmetic on the measured end; on a
 * pipe holds() has to read the claimed bytes into the buffer, where bytes() then finds them.
 * consumed_ counts what callers have taken, not where the stream stands, so finish() must run
 * before others use the stream.
 */
#include "bounded_reader.h"

#include <algorithm>
#include <limits>

namespace norvane {

BoundedReader::BoundedReader(FILE *f) : f_(f) {
    long here = ftell(f);
    if (here < 0 || fseek(f, 0, SEEK_END) != 0) return;
    long end = ftell(f);
    if (fseek(f, here, SEEK_SET) != 0 || end < 0) return;
    start_ = here;
    // A position already past the end leaves nothing to read, not a negative length.
    end_ = std::max(end, here);
    // Without room to read ahead, every field is one stream read.
    buf_ = static_cast<unsigned char *>(malloc(kBlock));
    cap_ = buf_ != nullptr ? kBlock : 0;
}

uint64_t BoundedReader::left_in_stream() const {
    uint64_t at = static_cast<uint64_t>(start_) + consumed_;
    return at >= static_cast<uint64_t>(end_) ? 0 : static_cast<uint64_t>(end_) - at;
}

bool BoundedReader::bytes(void *out_v, size_t n) {
    auto *out = static_cast<unsigned char *>(out_v);
    size_t have = len_ - pos_;
    if (have >= n) {
        if (n > 0) memcpy(out, buf_ + pos_, n);
        pos_ += n;
        consumed_ += n;
        return true;
    }
    if (have > 0) memcpy(out, buf_ + pos_, have);
    pos_ = len_ = 0;
    size_t rest = n - have;
    if (!seekable() || rest >= kBlock || cap_ < kBlock) {
        // Large pieces go straight to their destination; a pipe is never read ahead.
        if (fread(out + have, 1, rest, f_) != rest) return false;
    } else {
        // Reads ahead a whole block; near the end a short one will do if it covers rest.
        len_ = fread(buf_, 1, kBlock, f_);
        if (len_ < rest) {
            len_ = 0;
            return false;
        }
        memcpy(out + have, buf_, rest);
        pos_ = rest;
    }
    consumed_ += n;
    return true;
}

bool BoundedReader::holds(uint64_t count, uint64_t size) {
    if (size == 0) size = 1;
    // Dividing first avoids a wrap: 2^61 items of 8 bytes would multiply to 0 and pass.
    if (count > std::numeric_limits<uint64_t>::max() / size) return false;
    const uint64_t need = count * size;
    if (seekable()) return need <= left_in_stream();
    if (need <= len_ - pos_) return true;
    if (need > std::numeric_limits<size_t>::max() / 2) return false;
    // Read the claimed bytes in, a slice at a time, so memory follows the data.
    if (pos_ > 0) {
        memmove(buf_, buf_ + pos_, len_ - pos_);
        len_ -= pos_;
        pos_ = 0;
    }
    constexpr size_t kSlice = size_t{1} << 20;
    while (len_ < need) {
        size_t want = std::min(static_cast<size_t>(need) - len_, kSlice);
        if (cap_ < len_ + want) {
            // Doubles the buffer but stops at need: a full 2 MiB buffer grows to 3 MiB, not 4,
            // when need is 3 MiB.
            size_t grown = std::max(len_ + want, std::min<size_t>(static_cast<size_t>(need), 2 * cap_));
            auto *p = static_cast<unsigned char *>(realloc(buf_, grown));
            if (p == nullptr) return false;
            buf_ = p;
            cap_ = grown;
        }
        size_t got = fread(buf_ + len_, 1, want, f_);
        len_ += got;
        if (got < want) return false;
    }
    return true;
}

bool BoundedReader::at_end() {
    if (seekable()) return left_in_stream() == 0;
    if (len_ > pos_) return false;
    int c = fgetc(f_);
    if (c == EOF) return true;
    ungetc(c, f_);
    return false;
}

bool BoundedReader::finish() {
    // A pipe cannot seek back, so buffered bytes nobody took mean failure.
    if (!seekable()) return pos_ == len_;
    pos_ = len_ = 0;
    return fseek(f_, static_cast<long>(static_cast<uint64_t>(start_) + consumed_), SEEK_SET) == 0;
}

void BoundedReader::restore() {
    pos_ = len_ = 0;
    consumed_ = 0;
    if (seekable()) fseek(f_, start_, SEEK_SET);
}

}  // namespace norvane
