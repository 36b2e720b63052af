// The exhaustive check of the integer square root over all 2^32 inputs. A *_sweep_test.cpp
// file is built as its own program with -O2, UndefinedBehaviorSanitizer and the standard
// library's bounds assertions but without AddressSanitizer (see cmake/ZrTargets.cmake), so the
// four billion calls take seconds; the edge values and the agreement with floor(sqrt) run in
// isqrt_test.cpp under both sanitizers.
#include "engine/core/isqrt.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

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
