// The inline decoder of the engine and the script lookup against utf8proc:
// it must take exactly the characters utf8proc_iterate takes, with the same
// code point and length, and leave everything else (0) to utf8proc.
#include <gtest/gtest.h>

#include <utf8proc.h>

#include <cstdint>

#include "utf8_decode.h"

namespace {

using norvane::utf8_well_formed;

TEST(Utf8Decode, EveryCodePointRoundTripsAndTruncationIsRefused) {
    for (int32_t cp = 1; cp < 0x110000; cp++) {
        if (cp >= 0xD800 && cp < 0xE000) continue;
        unsigned char buf[4];
        const size_t n = static_cast<size_t>(utf8proc_encode_char(cp, buf));
        int32_t got = -1;
        ASSERT_EQ(utf8_well_formed(buf, 0, n, got), n) << std::hex << cp;
        ASSERT_EQ(got, cp);
        if (n > 1) {
            ASSERT_EQ(utf8_well_formed(buf, 0, n - 1, got), 0u) << std::hex << cp;
        }
    }
}

// Every lead and second byte, with representative later bytes: where either
// decoder takes a character, both take the same one.
TEST(Utf8Decode, AgreesWithUtf8procOnArbitraryBytes) {
    const unsigned char later[] = {0x00, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xF5, 0xFF};
    size_t taken = 0;
    for (unsigned b0 = 0; b0 < 256; b0++) {
        for (unsigned b1 = 0; b1 < 256; b1++) {
            for (unsigned char b2 : later) {
                for (unsigned char b3 : later) {
                    const unsigned char s[4] = {static_cast<unsigned char>(b0), static_cast<unsigned char>(b1), b2, b3};
                    int32_t mine = -1, theirs = -1;
                    const size_t n = utf8_well_formed(s, 0, 4, mine);
                    const utf8proc_ssize_t m = utf8proc_iterate(s, 4, &theirs);
                    if (m > 0 && theirs != 0) {
                        ASSERT_EQ(n, static_cast<size_t>(m)) << std::hex << b0 << " " << b1 << " " << +b2 << " " << +b3;
                        ASSERT_EQ(mine, theirs);
                        taken++;
                    } else {
                        ASSERT_EQ(n, 0u) << std::hex << b0 << " " << b1 << " " << +b2 << " " << +b3;
                    }
                }
            }
        }
    }
    EXPECT_GT(taken, 100000u);
}

}  // namespace
