#include "engine/core/crc32.h"

#include <gtest/gtest.h>

#include <string>

TEST(Crc32, KnownValuesAndContinuation) {
    EXPECT_EQ(Crc32("", 0), 0u);
    EXPECT_EQ(Crc32("123456789", 9), 0xCBF43926u);
    EXPECT_EQ(Crc32("The quick brown fox jumps over the lazy dog", 43), 0x414FA339u);
    // Two calls over the halves give the answer of one call over the whole.
    const std::string text = "The quick brown fox jumps over the lazy dog";
    EXPECT_EQ(Crc32(text.data() + 10, text.size() - 10, Crc32(text.data(), 10)), 0x414FA339u);
}

// Eight bytes are taken at a time: every length and split, from every alignment, gives what the
// polynomial gives bit by bit.
TEST(Crc32, EveryLengthSplitAndAlignmentMatchesTheBitwiseCode) {
    auto bitwise = [](const uint8_t* p, size_t n) {
        uint32_t c = 0xFFFFFFFFu;
        for (size_t i = 0; i < n; ++i) {
            c ^= p[i];
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        }
        return ~c;
    };
    uint8_t data[80];
    for (size_t i = 0; i < sizeof data; ++i) data[i] = static_cast<uint8_t>(i * 151 + 7);
    for (size_t at = 0; at < 8; ++at)
        for (size_t n = 0; at + n <= sizeof data; ++n) {
            const uint8_t* p = data + at;
            ASSERT_EQ(Crc32(p, n), bitwise(p, n)) << "at " << at << " length " << n;
            for (size_t split : {n / 3, n / 2, n > 9 ? n - 9 : 0})
                ASSERT_EQ(Crc32(p + split, n - split, Crc32(p, split)), bitwise(p, n)) << "split " << split;
        }
}
