// The reader every data file goes through: big-endian fields, counts checked
// against the bytes that really follow, and the stream left right after the
// last byte used, on files and on pipes alike.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>
#include <thread>

#include "bounded_reader.h"

namespace {

using norvane::BoundedReader;

// A stream over `bytes`: a file, or a pipe fed by a thread while it is read.
class Stream {
public:
    Stream(const std::string &bytes, bool pipe_kind) {
        if (!pipe_kind) {
            f_ = tmpfile();
            fwrite(bytes.data(), 1, bytes.size(), f_);
            rewind(f_);
            return;
        }
        int fds[2];
        if (pipe(fds) != 0) return;
        writer_ = std::thread([bytes, fd = fds[1]] {
            size_t done = 0;
            while (done < bytes.size()) {
                ssize_t w = write(fd, bytes.data() + done, bytes.size() - done);
                if (w <= 0) break;
                done += static_cast<size_t>(w);
            }
            close(fd);
        });
        f_ = fdopen(fds[0], "rb");
    }
    ~Stream() {
        if (f_ != nullptr) {
            while (fgetc(f_) != EOF) {
            }
            fclose(f_);
        }
        if (writer_.joinable()) writer_.join();
    }
    FILE *get() const { return f_; }

private:
    FILE *f_ = nullptr;
    std::thread writer_;
};

const std::string kBytes = std::string("\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0A\x0B\x0C\x0D\x0E\x0F", 15) + "tail";

class BoundedReaderTest : public ::testing::TestWithParam<bool> {};

TEST_P(BoundedReaderTest, FieldsAreBigEndianAndStopAtTheEnd) {
    Stream s(kBytes, GetParam());
    BoundedReader r(s.get());
    EXPECT_EQ(r.seekable(), !GetParam());
    uint8_t a = 0;
    uint32_t b = 0;
    uint64_t c = 0;
    ASSERT_TRUE(r.u8(&a));
    ASSERT_TRUE(r.u32(&b));
    ASSERT_TRUE(r.u64(&c));
    EXPECT_EQ(a, 0x01);
    EXPECT_EQ(b, 0x02030405u);
    EXPECT_EQ(c, 0x060708090A0B0C0Dull);
    EXPECT_FALSE(r.at_end());
    char rest[4] = {};
    ASSERT_TRUE(r.bytes(rest, 4));
    EXPECT_EQ(std::string(rest, 4), std::string("\x0E\x0F", 2) + "ta");
    EXPECT_EQ(r.consumed(), 17u);
    // Two bytes are left: a wider field fails, and so does the end check.
    EXPECT_FALSE(r.at_end());
    EXPECT_FALSE(r.u32(&b));
}

TEST_P(BoundedReaderTest, CountsAreCheckedAgainstWhatFollows) {
    Stream s(kBytes, GetParam());
    BoundedReader r(s.get());
    uint32_t first = 0;
    ASSERT_TRUE(r.u32(&first));
    const uint64_t left = kBytes.size() - 4;
    struct Case {
        uint64_t count, size;
        bool holds;
    } cases[] = {
        {left, 1, true},   {left + 1, 1, false}, {left / 5, 5, true}, {left / 5 + 1, 5, false},
        {0, 8, true},      {3, 0, true},         {uint64_t{1} << 62, 16, false},
        {~uint64_t{0}, 2, false},
    };
    for (const Case &c : cases) EXPECT_EQ(r.holds(c.count, c.size), c.holds) << c.count << " x " << c.size;
    // Looking ahead used nothing: every byte is still there to read.
    std::string rest(left, '\0');
    ASSERT_TRUE(r.bytes(rest.data(), rest.size()));
    EXPECT_EQ(rest, kBytes.substr(4));
    EXPECT_TRUE(r.at_end());
}

// finish() leaves the stream right after the last byte used, so the next
// reader (or plain stdio) goes on from there.
TEST_P(BoundedReaderTest, FinishLeavesTheStreamAfterTheLastByteUsed) {
    Stream s(kBytes, GetParam());
    {
        BoundedReader r(s.get());
        uint64_t v = 0;
        ASSERT_TRUE(r.holds(1, 8));
        ASSERT_TRUE(r.u64(&v));
        EXPECT_TRUE(r.finish());
    }
    EXPECT_EQ(fgetc(s.get()), 0x09);
    BoundedReader next(s.get());
    uint32_t w = 0;
    ASSERT_TRUE(next.u32(&w));
    EXPECT_EQ(w, 0x0A0B0C0Du);
}

INSTANTIATE_TEST_SUITE_P(Streams, BoundedReaderTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &i) { return i.param ? "Pipe" : "File"; });

TEST(BoundedReader, RestorePutsAFileBackWhereTheReaderBegan) {
    Stream s(kBytes, false);
    ASSERT_EQ(fgetc(s.get()), 0x01);
    BoundedReader r(s.get());
    uint64_t v = 0;
    ASSERT_TRUE(r.u64(&v));
    r.restore();
    EXPECT_EQ(fgetc(s.get()), 0x02);
}

// A count far beyond a pipe's data costs only the bytes that arrive.
TEST(BoundedReader, LyingCountOnAPipeFailsAtTheEndOfTheData) {
    std::string big(3 << 20, 'x');
    Stream s(big, true);
    BoundedReader r(s.get());
    EXPECT_FALSE(r.holds(uint64_t{1} << 40, 1));
    EXPECT_FALSE(r.holds(big.size() + 1, 1));
}

}  // namespace
