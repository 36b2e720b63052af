// The exhaustive check over every 32-bit input is in isqrt_sweep_test.cpp, built optimised.
#include "engine/core/isqrt.h"

#include <gtest/gtest.h>

#include <cmath>

// The inputs sit on both sides of ISqrt's branch limits: 255 is the last plain table lookup, 2^24
// the first input given two Newton steps, and 0xFFFE0000 the last before the early return, since
// 65535^2 = 0xFFFE0001.
TEST(ISqrt, EdgeValues) {
    const struct {
        uint32_t x, root;
    } cases[] = {{0, 0},         {1, 1},         {2, 1},         {3, 1},          {4, 2},          {255, 15},
                 {256, 16},      {1023, 31},     {1024, 32},     {65535, 255},    {65536, 256},    {(1u << 24) - 1, 4095},
                 {1u << 24, 4096}, {0xFFFE0000u, 65534}, {0xFFFE0001u, 65535}, {0xFFFFFFFFu, 65535}};
    for (const auto& c : cases) EXPECT_EQ(ISqrt(c.x), c.root) << c.x;
    static_assert(ISqrt(1000000) == 1000);
}

// 65537^2 = 2^32 + 131073, so the root steps up exactly there.
TEST(ISqrt, SixtyFourBitEdgeValues) {
    const struct {
        uint64_t x, root;
    } cases[] = {{0, 0},
                 {0xFFFFFFFFu, 65535},
                 {uint64_t{1} << 32, 65536},
                 {(uint64_t{1} << 32) + 131072, 65536},
                 {(uint64_t{1} << 32) + 131073, 65537},
                 {uint64_t{4294967295} * 4294967295, 4294967295},
                 {uint64_t{4294967295} * 4294967295 - 1, 4294967294},
                 {UINT64_MAX, 4294967295}};
    for (const auto& c : cases) EXPECT_EQ(ISqrt64(c.x), c.root) << c.x;
    static_assert(ISqrt64(uint64_t{1} << 40) == uint64_t{1} << 20);
}

TEST(ISqrt, AgreesWithFloorOfSqrtOnASpreadOfInputs) {
    // The counter is 64 bits wide because a 32-bit one would wrap and never exceed the limit.
    for (uint64_t x = 0; x <= 0xFFFFFFFFu; x += 65521) {
        // A double holds each x exactly.
        uint32_t want = static_cast<uint32_t>(std::floor(std::sqrt(static_cast<double>(x))));
        ASSERT_EQ(ISqrt(static_cast<uint32_t>(x)), want) << x;
    }
}
