#include "engine/core/random.h"

#include "platform/clock.h"

void CRandom::SeedFromTime() {
    SetSeed(static_cast<uint32_t>(PlatformTimeSeconds()) & 0xFFF);
}

// Bounds in either order: the smaller one and the distance, which needs all 32 bits unsigned
// (INT32_MIN..INT32_MAX spans 2^32 - 1).
static void OrderBounds(int32_t lo, int32_t hi, int32_t* base, uint32_t* range) {
    if (lo > hi) {
        int32_t t = lo;
        lo = hi;
        hi = t;
    }
    *base = lo;
    *range = static_cast<uint32_t>(hi) - static_cast<uint32_t>(lo);
}

static int32_t AddOffset(int32_t base, uint64_t offset) {
    return static_cast<int32_t>(static_cast<uint32_t>(base) + static_cast<uint32_t>(offset));
}

int32_t CCrtRandom::Random(int32_t lo, int32_t hi) {
    int32_t base;
    uint32_t range;
    OrderBounds(lo, hi, &base, &range);
    if (range == 0) return base;
    // The product needs 47 bits; a 32-bit product would overflow for ranges of 65536 and more.
    uint64_t v = static_cast<uint64_t>(range) * m_Gen.Next();
    uint64_t offset = v / kDivisor;
    if (v % kDivisor > 0x3FFF) ++offset;
    return AddOffset(base, offset);
}

int32_t CLcgRandom::Random(int32_t lo, int32_t hi) {
    int32_t base;
    uint32_t range;
    OrderBounds(lo, hi, &base, &range);
    if (range == 0) return base;
    uint32_t c = kMultiplier * m_State + kIncrement;  // modulo 2^32
    m_State = c % kModulus;
    // range + 1 reaches 2^32 for the full 32-bit range: taken in 64 bits it stays non-zero.
    return AddOffset(base, c % (static_cast<uint64_t>(range) + 1));
}

void GetLocalDate(int16_t* yearSince1900, int16_t* month, int16_t* day) {
    TPlatformDate d = PlatformLocalDate();
    if (yearSince1900) *yearSince1900 = static_cast<int16_t>(d.year - 1900);
    if (month) *month = static_cast<int16_t>(d.month);
    if (day) *day = static_cast<int16_t>(d.day);
}

void HiResTimerStart(uint64_t* stamp) {
    if (stamp) *stamp = PlatformMonotonicMs();
}

uint64_t HiResTimerElapsed(uint64_t stamp) { return (PlatformMonotonicMs() - stamp) * 1000u; }
