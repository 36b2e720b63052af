// fractal_noise.h -- square grids of floats made of weighted, interpolated random octaves, and
// the per-cell operations the random map generator applies to whole grids.
//
// A grid of side `size` (a power of two, at most 4096) has L = log2(size) octaves in use: octave
// i (1 <= i < L) is a coarse grid of 2^i x 2^i values spaced size / 2^i cells apart, enlarged by
// bicubic interpolation; octave L is one independent value per cell; octave 0 is never used. Each
// octave counts with its weight (13 weights, octaves 0..12). The coarse values come from the
// grid's own generator (state = state x 15731 + 789221, 32-bit wrap-around; each step yields
// (state AND 0xFFF) / 4096), or from an octave layer the caller hands over. A grid depends only
// on its size, its weights, its layers and its seed.
//
// Every result must be the same float on every machine: the arithmetic is single precision in a
// fixed order (no contraction, no fast-math), the interpolation steps t and u are running sums,
// persistence powers are repeated products, and the box mean keeps running sums in double
// (exact for the values of a noise grid, so it gives what a plain sum of each box would).
#pragma once

#include "engine/core/errors.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

class CFractalNoise {
public:
    static constexpr int32_t kWeightCount = 13;
    static constexpr int32_t kMaxSize = 4096;

    // Null when a grid of that side can be made (a power of two from 1 to 4096), else "BADPARAMS".
    static ErrName CheckSize(int32_t size);
    // A grid of that side (all cells 0, all weights 0, no layers, state 0), or null with the
    // reason in *err for a side that CheckSize refuses.
    static std::unique_ptr<CFractalNoise> Create(int32_t size, ErrName* err = nullptr);

    // Weights 0..11 become 0, then weight[first + k] = persistence^k for k = 0..count - 1.
    // "BADPARAMS" (nothing changed) for first < 0, count < 0 or first + count > 13.
    ErrName SetOctaves(int32_t first, int32_t count, float persistence);
    // Copies n weights into weights 0..n - 1; "BADPARAMS" for n outside 0..13.
    ErrName SetWeights(const float* values, int32_t n);
    // Sets the weight of octave `index` and hands the grid its coarse values (2^index x 2^index,
    // row by row). "BADPARAMS" for an index outside 0..12 or a value count that does not match.
    ErrName SetOctaveLayer(int32_t index, float weight, std::vector<float> values);

    // Fills the grid from the seed (every cell is overwritten).
    void Generate(uint32_t seed);
    // Maps the grid linearly onto 0..1; a constant grid becomes all 0.
    void Normalise();

    int32_t GetSize() const { return m_Size; }
    int32_t GetOctaveCount() const { return m_Octaves; }
    float GetWeight(int32_t i) const { return m_Weights[static_cast<size_t>(i)]; }
    // The cell (x, y); no bounds check.
    float* At(int32_t x, int32_t y) { return &m_Data[static_cast<size_t>(x) + static_cast<size_t>(y) * static_cast<size_t>(m_Size)]; }
    const float* At(int32_t x, int32_t y) const {
        return &m_Data[static_cast<size_t>(x) + static_cast<size_t>(y) * static_cast<size_t>(m_Size)];
    }
    float* Data() { return m_Data.data(); }
    const float* Data() const { return m_Data.data(); }
    // The grid's own generator: its state and the number of values drawn since construction.
    uint32_t GetRandomState() const { return m_State; }
    uint64_t GetDrawCount() const { return m_Draws; }

    // Per-cell operations, rows top to bottom, each row left to right.
    // v -> q x trunc((v + q / 2) / q), at most 1 (q > 0).
    void Quantise(float q);
    // Each cell becomes the mean of the source cells within r on both axes that lie inside the
    // grid. The source may be this grid: cells above and to the left are then already smoothed.
    // The source must have this grid's side. Each cell costs the same whatever r; an r beyond the
    // side is the side.
    void BoxMean(const CFractalNoise& source, int32_t r);
    // below when v < below, above when v > above.
    void Cut(float below, float above);
    // 0 below, 1 above, else (v - below) x (1 / (above - below)) (above > below).
    void CutNormalised(float below, float above);
    // v x (1 / (top - bottom)) + bottom (top != bottom).
    void Scale(float bottom, float top);
    // 1 - v.
    void Invert();
    // Cell by cell: this = this x other (same side).
    void Multiply(const CFractalNoise& other);

private:
    explicit CFractalNoise(int32_t size);
    float NextRandom();

    std::vector<float> m_Data;
    std::array<float, kWeightCount> m_Weights{};
    std::array<std::vector<float>, kWeightCount> m_Layers;  // empty: drawn
    int32_t m_Size = 0;
    int32_t m_Octaves = 0;
    uint32_t m_State = 0;
    uint64_t m_Draws = 0;
};

// The value histogram: 1001 counters; a value v counts in counter trunc(1000 x v) (values
// outside 0..1 count in the nearest end counter).
class CNoiseHistogram {
public:
    static constexpr int32_t kCounters = 1001;
    void Add(float v);
    void AddGrid(const CFractalNoise& grid);
    // The smallest index i at which counters 0..i together reach k; 1001 when they never do.
    int32_t Quantile(uint64_t k) const;
    uint64_t GetCount(int32_t i) const { return m_Counts[static_cast<size_t>(i)]; }

private:
    std::array<uint64_t, kCounters> m_Counts{};
};

// floor(log2(n)) for n >= 1, 0 for n < 1, in integers.
int32_t IntLog2(uint32_t n);
