// random.h -- random number generators behind one interface.
//
// `CLcgRandom` is the synchronised generator: its whole state is one 32-bit word and it uses
// integer arithmetic only, so every computer of a game draws the same numbers from the same
// state, and the state can be saved and compared. `CCrtRandom` is the unsynchronised one for
// the log, the interface and effects; it runs its own 15-bit generator (never the C library's,
// whose range and sequence differ between systems), one per object.
//
// Random(lo, hi) answers a value between the two bounds inclusive, in either order; equal
// bounds answer that value without drawing a number.
#pragma once

#include <cstdint>

class CRandom {
public:
    virtual ~CRandom() = default;
    // Applies the current seed again.
    virtual void Reset() = 0;
    // Takes the seed from *seed; a null pointer changes nothing.
    virtual void SetSeedFrom(const uint32_t* seed) = 0;
    virtual void SetSeed(uint32_t seed) = 0;
    virtual uint32_t GetSeed() const = 0;
    virtual int32_t Random(int32_t lo, int32_t hi) = 0;
    // Seeds with the low 12 bits of the wall-clock seconds.
    virtual void SeedFromTime();
};

// The 15-bit linear congruential generator of the unsynchronised generator: the classic
// portable one (state x 1103515245 + 12345, bits 16..30 of the new state), 0..kMax.
class CRand15 {
public:
    static constexpr uint32_t kMax = 0x7FFF;
    void Seed(uint32_t seed) { m_State = seed; }
    uint32_t Next() {
        m_State = m_State * 1103515245u + 12345u;
        return (m_State >> 16) & kMax;
    }

private:
    uint32_t m_State = 1;
};

class CCrtRandom : public CRandom {
public:
    static constexpr uint32_t kDivisor = CRand15::kMax;

    CCrtRandom() { SetSeed(1); }
    explicit CCrtRandom(uint32_t seed) { SetSeed(seed); }

    void Reset() override { m_Gen.Seed(m_Seed); }
    void SetSeedFrom(const uint32_t* seed) override {
        if (seed) SetSeed(*seed);
    }
    void SetSeed(uint32_t seed) override {
        m_Seed = seed;
        m_Gen.Seed(seed);
    }
    uint32_t GetSeed() const override { return m_Seed; }
    // Scales one 15-bit number onto the range, rounding to the nearest value.
    int32_t Random(int32_t lo, int32_t hi) override;

private:
    uint32_t m_Seed = 1;
    CRand15 m_Gen;
};

class CLcgRandom : public CRandom {
public:
    static constexpr uint32_t kMultiplier = 16807;
    static constexpr uint32_t kIncrement = 0x7FFFFFFF;
    static constexpr uint32_t kModulus = 0x3E345911;  // 1043618065

    CLcgRandom() = default;
    explicit CLcgRandom(uint32_t state) : m_State(state) {}

    // The state is its own seed: resetting leaves it as it is.
    void Reset() override {}
    void SetSeedFrom(const uint32_t* seed) override {
        if (seed) m_State = *seed;
    }
    void SetSeed(uint32_t seed) override { m_State = seed; }
    uint32_t GetSeed() const override { return m_State; }
    // The result comes from the step's product before the modulus, not from the new state.
    int32_t Random(int32_t lo, int32_t hi) override;

private:
    uint32_t m_State = 0;
};

// Today's local date: years since 1900, month 1..12, day of month.
void GetLocalDate(int16_t* yearSince1900, int16_t* month, int16_t* day);

// Elapsed-time measurement with millisecond resolution: the stamp is a millisecond count and
// the elapsed time is answered in microseconds (always a multiple of 1000).
void HiResTimerStart(uint64_t* stamp);
uint64_t HiResTimerElapsed(uint64_t stamp);
