// Built with -O2 (see src/CMakeLists.txt) so that the exhaustive check stays fast in the
// sanitizer build.
#include "engine/core/isqrt.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

TEST(ISqrt, EdgeValues) {
    const struct {
        uint32_t x, root;
    } cases[] = {{0, 0},         {1, 1},         {2, 1},         {3, 1},          {4, 2},          {255, 15},
                 {256, 16},      {1023, 31},     {1024, 32},     {65535, 255},    {65536, 256},    {(1u << 24) - 1, 4095},
                 {1u << 24, 4096}, {0xFFFE0000u, 65534}, {0xFFFE0001u, 65535}, {0xFFFFFFFFu, 65535}};
    for (const auto& c : cases) EXPECT_EQ(ISqrt(c.x), c.root) << c.x;
    static_assert(ISqrt(1000000) == 1000);
}

// Every 32-bit input: each root r must come out for exactly [r^2, (r + 1)^2 - 1]. The roots
// are shared out among threads in blocks.
TEST(ISqrt, ExhaustiveOverThe32BitRange) {
    constexpr uint32_t kRoots = 65536;
    constexpr uint32_t kBlock = 256;
    std::atomic<uint32_t> nextBlock{0};
    std::atomic<uint64_t> wrong{0};
    std::atomic<uint32_t> firstWrong{0};
    auto worker = [&] {
        for (;;) {
            uint32_t block = nextBlock.fetch_add(1);
            if (block >= kRoots / kBlock) return;
            uint64_t bad = 0;
            uint32_t firstBad = 0;
            for (uint32_t r = block * kBlock; r < (block + 1) * kBlock; ++r) {
                uint64_t lo = static_cast<uint64_t>(r) * r;
                uint64_t hi = std::min<uint64_t>(static_cast<uint64_t>(r + 1) * (r + 1) - 1, 0xFFFFFFFFu);
                for (uint64_t x = lo; x <= hi; ++x) {
                    if (ISqrt(static_cast<uint32_t>(x)) != r) {
                        if (!bad) firstBad = static_cast<uint32_t>(x);
                        ++bad;
                    }
                }
            }
            if (bad) {
                firstWrong = firstBad;
                wrong += bad;
            }
        }
    };
    unsigned threads = std::thread::hardware_concurrency();
    if (threads == 0) threads = 2;
    std::vector<std::thread> pool;
    for (unsigned i = 0; i < threads; ++i) pool.emplace_back(worker);
    for (std::thread& t : pool) t.join();
    EXPECT_EQ(wrong.load(), 0u) << "first wrong input " << firstWrong.load();
}

TEST(ISqrt, AgreesWithFloorOfSqrtOnASpreadOfInputs) {
    for (uint64_t x = 0; x <= 0xFFFFFFFFu; x += 65521) {
        uint32_t want = static_cast<uint32_t>(std::floor(std::sqrt(static_cast<double>(x))));
        ASSERT_EQ(ISqrt(static_cast<uint32_t>(x)), want) << x;
    }
}
