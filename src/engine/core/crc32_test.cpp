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
