/*
 * Checks binary reading and writing in big-endian order, line reading, and small path helpers. The
 * stream tests run on temporary files wrapped in Stream: bytes are written through the function
 * under test and compared raw, or loaded raw and read back through it. A rewind has to stand
 * between writing and reading. Strings that the library returns on the heap go through take(),
 * which copies and frees them.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <functional>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "file_utils.h"

namespace {

using Bytes = std::vector<unsigned char>;

// A memory stream over bytes, read back after writing.
struct Stream {
    // tmpfile opens for reading and writing and removes the file when it is closed, so no cleanup
    // beyond fclose is needed.
    FILE *f = tmpfile();
    ~Stream() { fclose(f); }
    // Takes the current position as the length, so it has to be called straight after writing,
    // before anything moves the position.
    Bytes bytes() {
        fflush(f);
        long end = ftell(f);
        Bytes out(static_cast<size_t>(end));
        rewind(f);
        EXPECT_EQ(fread(out.data(), 1, out.size(), f), out.size());
        return out;
    }
    // Leaves the position at the start, ready for the reader under test.
    void load(const std::string &s) {
        fwrite(s.data(), 1, s.size(), f);
        rewind(f);
    }
};

// Takes ownership of the string. Null becomes a visible text, so that end of input cannot be
// mistaken for an empty line.
std::string take(char *s) {
    std::string out = s != nullptr ? s : "<null>";
    free(s);
    return out;
}

}  // namespace

TEST(BinaryIo, WritersAreBigEndian) {
    // The floating-point rows show the IEEE 754 bits, high byte first: 1.0 is 0x3FF0000000000000
    // as a double and 0x3F800000 as a float. The last row passes length 4, so the NUL in the
    // middle is written like any other byte.
    struct Case {
        std::function<bool(FILE *)> write;
        Bytes expected;
    } cases[] = {
        {[](FILE *f) { return file_write_uint8(f, 0xAB); }, {0xAB}},
        {[](FILE *f) { return file_write_uint16(f, 0xABCD); }, {0xAB, 0xCD}},
        {[](FILE *f) { return file_write_uint32(f, 0x01020304); }, {1, 2, 3, 4}},
        {[](FILE *f) { return file_write_uint64(f, 1); }, {0, 0, 0, 0, 0, 0, 0, 1}},
        {[](FILE *f) { return file_write_double(f, 1.0); }, {0x3F, 0xF0, 0, 0, 0, 0, 0, 0}},
        {[](FILE *f) { return file_write_float(f, 1.0f); }, {0x3F, 0x80, 0, 0}},
        {[](FILE *f) { return file_write_chars(f, "ab\0c", 4); }, {'a', 'b', 0, 'c'}},
    };
    for (auto &c : cases) {
        Stream s;
        EXPECT_TRUE(c.write(s.f));
        EXPECT_EQ(s.bytes(), c.expected);
    }
}

// Values of different widths are written one after another and read back in the same order. A
// reader that took too few or too many bytes would spoil the ones after it.
TEST(BinaryIo, RoundTrips) {
    Stream s;
    ASSERT_TRUE(file_write_uint8(s.f, 7));
    ASSERT_TRUE(file_write_uint16(s.f, 0xBEEF));
    ASSERT_TRUE(file_write_uint32(s.f, 0xDEADBEEF));
    ASSERT_TRUE(file_write_uint64(s.f, 0x0123456789ABCDEFull));
    ASSERT_TRUE(file_write_float(s.f, -0.0f));
    ASSERT_TRUE(file_write_double(s.f, -0.0));
    ASSERT_TRUE(file_write_double(s.f, INFINITY));
    ASSERT_TRUE(file_write_chars(s.f, "xyz", 3));
    rewind(s.f);
    uint8_t u8;
    uint16_t u16;
    uint32_t u32;
    uint64_t u64;
    float f;
    double d, inf;
    char chars[3];
    ASSERT_TRUE(file_read_uint8(s.f, &u8));
    ASSERT_TRUE(file_read_uint16(s.f, &u16));
    ASSERT_TRUE(file_read_uint32(s.f, &u32));
    ASSERT_TRUE(file_read_uint64(s.f, &u64));
    ASSERT_TRUE(file_read_float(s.f, &f));
    ASSERT_TRUE(file_read_double(s.f, &d));
    ASSERT_TRUE(file_read_double(s.f, &inf));
    ASSERT_TRUE(file_read_chars(s.f, chars, 3));
    EXPECT_EQ(u8, 7);
    EXPECT_EQ(u16, 0xBEEF);
    EXPECT_EQ(u32, 0xDEADBEEFu);
    EXPECT_EQ(u64, 0x0123456789ABCDEFull);
    // -0.0 compares equal to 0.0, so the sign bit has to be checked separately.
    EXPECT_TRUE(std::signbit(f) && f == 0.0f);
    EXPECT_TRUE(std::signbit(d) && d == 0.0);
    EXPECT_TRUE(std::isinf(inf));
    EXPECT_EQ(std::string(chars, 3), "xyz");
    // The 38 bytes written are used up, so one more read fails and must leave the earlier 7 in
    // place.
    EXPECT_FALSE(file_read_uint8(s.f, &u8));
    EXPECT_EQ(u8, 7);
}

TEST(BinaryIo, ShortReadsLeaveOutputsAlone) {
    Stream s;
    // Three bytes where four are needed: the read fails and the 42 survives.
    s.load(std::string("\x01\x02\x03", 3));
    uint32_t value = 42;
    EXPECT_FALSE(file_read_uint32(s.f, &value));
    EXPECT_EQ(value, 42u);

    Stream t;
    // Eight bytes hold two of the three values asked for. The read fails as a whole, and even the
    // first element, whose bytes were there, is left unchanged.
    t.load(std::string(8, '\x01'));
    uint32_t values[3] = {9, 9, 9};
    EXPECT_FALSE(file_read_uint32_array(t.f, values, 3));
    EXPECT_EQ(values[0], 9u);
    EXPECT_EQ(values[2], 9u);
    // Asking for zero elements succeeds even after the failed read.
    EXPECT_TRUE(file_read_uint32_array(t.f, values, 0));
}

TEST(BinaryIo, ArrayReaders) {
    Stream s;
    for (uint32_t v : {1u, 0x10203040u}) file_write_uint32(s.f, v);
    for (uint64_t v : {2ull, 0x1122334455667788ull}) file_write_uint64(s.f, v);
    // These values have exact binary forms, so they can be compared with plain equality
    // afterwards.
    for (float v : {0.5f, -2.0f}) file_write_float(s.f, v);
    for (double v : {0.25, -8.0}) file_write_double(s.f, v);
    rewind(s.f);
    uint32_t u32[2];
    uint64_t u64[2];
    float f[2];
    double d[2];
    ASSERT_TRUE(file_read_uint32_array(s.f, u32, 2));
    ASSERT_TRUE(file_read_uint64_array(s.f, u64, 2));
    ASSERT_TRUE(file_read_float_array(s.f, f, 2));
    ASSERT_TRUE(file_read_double_array(s.f, d, 2));
    EXPECT_EQ(u32[1], 0x10203040u);
    EXPECT_EQ(u64[1], 0x1122334455667788ull);
    EXPECT_EQ(f[0], 0.5f);
    EXPECT_EQ(f[1], -2.0f);
    EXPECT_EQ(d[1], -8.0);

    // Each call starts at the beginning of the buffer and uses its first 2, 4 or 8 bytes.
    unsigned char buf[] = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0};
    EXPECT_EQ(file_deserialize_uint16(buf), 0x1234);
    EXPECT_EQ(file_deserialize_uint32(buf), 0x12345678u);
    EXPECT_EQ(file_deserialize_uint64(buf), 0x123456789ABCDEF0ull);
}

TEST(FileGetline, LinesAndEndings) {
    Stream s;
    // Covers both line endings, an empty line and a last line without an ending. The empty line
    // comes back as "", and null is returned once the input is used up.
    s.load("ab\r\ncd\n\nxyz");
    EXPECT_EQ(take(file_getline(s.f)), "ab");
    EXPECT_EQ(take(file_getline(s.f)), "cd");
    EXPECT_EQ(take(file_getline(s.f)), "");
    EXPECT_EQ(take(file_getline(s.f)), "xyz");
    EXPECT_EQ(file_getline(s.f), nullptr);

    Stream t;
    // A carriage return is dropped only as part of "\r\n"; alone at the end of the input it
    // belongs to the text.
    t.load("last\r");
    EXPECT_EQ(take(file_getline(t.f)), "last\r");
    EXPECT_EQ(file_getline(t.f), nullptr);
}

TEST(FileGetline, LongLinesAndNulBytes) {
    Stream s;
    std::string long_line(20000, 'x');
    // The explicit length 4 keeps the bytes after the NUL, which a string built from the bare
    // literal would lose. The long line is there to need more than one step of a growing buffer.
    s.load(long_line + "\n" + std::string("a\0b\n", 4) + "after\n");
    char *line = file_getline(s.f);
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(strlen(line), 20000u);
    free(line);
    // A NUL inside a line neither ends the input nor swallows the next line.
    EXPECT_EQ(take(file_getline(s.f)), "a");
    EXPECT_EQ(take(file_getline(s.f)), "after");
    EXPECT_EQ(file_getline(s.f), nullptr);
}

// A separator is added unless the part before already ends in one, so "a/" and "b" give "a/b". An
// empty part still gets its own, which is why "a", "" and "b" give two slashes. With no parts the
// result is an empty string, not null.
TEST(Paths, JoinAndRelative) {
    EXPECT_EQ(take(path_join(3, "a/", "b", "c/")), "a/b/c/");
    EXPECT_EQ(take(path_join(1, "x")), "x");
    EXPECT_EQ(take(path_join(0)), "");
    EXPECT_EQ(take(path_join(2, "/usr/", "share")), "/usr/share");
    EXPECT_EQ(take(path_join(3, "a", "", "b")), "a//b");

    // Only the name is filled in, since the answer depends on it. Of the names tried, "." and ".."
    // count as relative; a plain "a" does not.
    struct dirent ent;
    struct Case {
        const char *name;
        bool relative;
    } cases[] = {{".", true}, {"..", true}, {".a", false}, {"...", false}, {"a", false}};
    for (const auto &c : cases) {
        snprintf(ent.d_name, sizeof(ent.d_name), "%s", c.name);
        EXPECT_EQ(is_relative_path(&ent), c.relative) << c.name;
    }
}

TEST(Paths, FileExists) {
    // A writable array, because mkstemp replaces the X characters in place. It also creates the
    // file, so the path exists as soon as the call returns.
    char path[] = "/tmp/norvane_file_exists_XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    EXPECT_TRUE(file_exists(path));
    remove(path);
    EXPECT_FALSE(file_exists(path));
}
