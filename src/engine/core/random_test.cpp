/*
 * Pins the number sequences of both generators, so a change in their arithmetic shows as a failed
 * comparison. The synchronised generator is also checked on its state after a draw, since GetSeed
 * answers that state; the other one answers the seed it was given. The time-based tests can only
 * check ranges.
 */
#include "engine/core/random.h"

#include <gtest/gtest.h>

#include <climits>
#include <ctime>
#include <vector>

namespace {

// Draws through the base interface and advances the caller's generator, so a second call continues
// the sequence.
std::vector<int32_t> Draw(CRandom& g, int count, int32_t lo, int32_t hi) {
    std::vector<int32_t> out;
    for (int i = 0; i < count; ++i) out.push_back(g.Random(lo, hi));
    return out;
}

}  // namespace

TEST(CLcgRandom, StepFromZeroTakesResultFromProductNotState) {
    CLcgRandom g(0);
    EXPECT_EQ(g.Random(0, 9), 7);  // 0x7FFFFFFF mod 10
    EXPECT_EQ(g.GetSeed(), 60247517u);  // 0x7FFFFFFF mod 0x3E345911
}

TEST(CLcgRandom, SequenceIsPinned) {
    CLcgRandom g(12345);
    EXPECT_EQ(Draw(g, 10, 0, 99), (std::vector<int32_t>{62, 63, 64, 97, 36, 15, 22, 6, 46, 95}));
    EXPECT_EQ(g.GetSeed(), 376597065u);
    CLcgRandom n(0);
    // The range has 2001 values: 0x7FFFFFFF mod 2001 is 442, and -1000 + 442 = -558. Taking the
    // new state 60247517 instead would give 409.
    EXPECT_EQ(n.Random(-1000, 1000), -558);
}

TEST(CLcgRandom, FullRangeDrawDoesNotDivideByZero) {
    CLcgRandom g(0);
    EXPECT_EQ(g.Random(INT32_MIN, INT32_MAX), -1);  // INT32_MIN + 0x7FFFFFFF
    EXPECT_EQ(g.GetSeed(), 60247517u);
    CLcgRandom h(777);
    // 777 * 16807 + 0x7FFFFFFF = 2160542686, and adding INT32_MIN gives 13059038. The state is the
    // same product modulo 1043618065.
    EXPECT_EQ(h.Random(INT32_MAX, INT32_MIN), 13059038);
    EXPECT_EQ(h.GetSeed(), 73306556u);
}

TEST(CRandom, EqualBoundsAnswerWithoutDrawingAndSwappedBoundsAreOrdered) {
    CLcgRandom lcg(4242);
    EXPECT_EQ(lcg.Random(5, 5), 5);
    EXPECT_EQ(lcg.GetSeed(), 4242u);
    CLcgRandom a(99), b(99);
    EXPECT_EQ(Draw(a, 20, 9, 1), Draw(b, 20, 1, 9));

    CCrtRandom crt(3), ref(3);
    EXPECT_EQ(crt.Random(5, 5), 5);
    EXPECT_EQ(crt.Random(0, 1000), ref.Random(0, 1000));  // the equal-bounds call drew nothing
    CCrtRandom c(99), d(99);
    EXPECT_EQ(Draw(c, 20, 9, 1), Draw(d, 20, 1, 9));
}

TEST(CLcgRandom, SeedAndResetWorkOnTheState) {
    CLcgRandom g;
    EXPECT_EQ(g.GetSeed(), 0u);
    g.SetSeed(12345);
    g.Random(0, 99);
    uint32_t after = g.GetSeed();
    g.Reset();  // leaves the state as it is
    EXPECT_EQ(g.GetSeed(), after);
    uint32_t s = 12345;
    g.SetSeedFrom(&s);
    EXPECT_EQ(g.Random(0, 99), 62);
    g.SetSeedFrom(nullptr);
    EXPECT_NE(g.GetSeed(), 12345u);
}

TEST(CRand15, FollowsThePortableSequence) {
    CRand15 r;
    r.Seed(1);
    std::vector<uint32_t> got;
    for (int i = 0; i < 5; ++i) got.push_back(r.Next());
    EXPECT_EQ(got, (std::vector<uint32_t>{16838, 5758, 10113, 17515, 31051}));
}

TEST(CCrtRandom, DrawsArePinnedAndRounded) {
    CCrtRandom a(1);
    // The first number is 16838: 16838 * 9 = 151542, which is 4 * 32767 with 20474 left. That is
    // above 0x3FFF, so 4 is rounded up to 5.
    EXPECT_EQ(Draw(a, 8, 0, 9), (std::vector<int32_t>{5, 2, 3, 5, 9, 2, 6, 2}));
    CCrtRandom b(42);
    EXPECT_EQ(Draw(b, 8, -5, 5), (std::vector<int32_t>{1, 0, 0, 3, -1, -5, -1, 3}));
}

TEST(CCrtRandom, WideRangesUseA64BitProduct) {
    CCrtRandom a(7);
    EXPECT_EQ(Draw(a, 5, 0, 1000000), (std::vector<int32_t>{597064, 299265, 331675, 691977, 992798}));
    CCrtRandom b(7);
    EXPECT_EQ(Draw(b, 3, INT32_MIN, INT32_MAX), (std::vector<int32_t>{416887218, -862152391, -722949679}));
    CCrtRandom c(11);
    for (int i = 0; i < 2000; ++i) {
        // The distance of 140000 times 32767 is about 4.59 billion, already past 32 bits.
        int32_t v = c.Random(-70000, 70000);
        ASSERT_GE(v, -70000);
        ASSERT_LE(v, 70000);
    }
}

TEST(CCrtRandom, ResetRepeatsTheSequenceOfTheStoredSeed) {
    CCrtRandom g(5);
    std::vector<int32_t> first = Draw(g, 10, 0, 1000);
    g.Reset();
    EXPECT_EQ(Draw(g, 10, 0, 1000), first);
    // Drawing leaves the stored seed alone, which is what Reset relies on.
    EXPECT_EQ(g.GetSeed(), 5u);
    uint32_t s = 5;
    CCrtRandom h(9);
    h.SetSeedFrom(&s);
    EXPECT_EQ(Draw(h, 10, 0, 1000), first);
}

TEST(CRandom, SeedFromTimeKeepsTheLow12Bits) {
    // Starts above 12 bits, so a seed left unchanged would fail the check below.
    CLcgRandom g(0xFFFFFFFF);
    int64_t before = static_cast<int64_t>(std::time(nullptr));
    g.SeedFromTime();
    int64_t after = static_cast<int64_t>(std::time(nullptr));
    uint32_t seed = g.GetSeed();
    EXPECT_LE(seed, 0xFFFu);
    // The second may change around the call, so the reading before or after it is accepted.
    EXPECT_TRUE(seed == static_cast<uint32_t>(before & 0xFFF) || seed == static_cast<uint32_t>(after & 0xFFF));
}

TEST(Timers, LocalDateAndMillisecondTimer) {
    int16_t year = 0, month = 0, day = 0;
    GetLocalDate(&year, &month, &day);
    EXPECT_GE(year, 120);  // 2020 or later
    EXPECT_GE(month, 1);
    EXPECT_LE(month, 12);
    EXPECT_GE(day, 1);
    EXPECT_LE(day, 31);

    uint64_t stamp = 0;
    HiResTimerStart(&stamp);
    uint64_t us = HiResTimerElapsed(stamp);
    EXPECT_EQ(us % 1000, 0u);
    EXPECT_LT(us, 60'000'000u);
}
