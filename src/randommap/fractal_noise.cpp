#include "randommap/fractal_noise.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

int32_t IntLog2(uint32_t n) {
    int32_t l = -1;
    while (n) {
        n >>= 1;
        ++l;
    }
    return l < 0 ? 0 : l;
}

ErrName CFractalNoise::CheckSize(int32_t size) {
    if (size < 1 || size > kMaxSize || (size & (size - 1)) != 0) return ERR_BADPARAMS;
    return nullptr;
}

std::unique_ptr<CFractalNoise> CFractalNoise::Create(int32_t size, ErrName* err) {
    const ErrName e = CheckSize(size);
    if (err) *err = e;
    if (e) return nullptr;
    return std::unique_ptr<CFractalNoise>(new CFractalNoise(size));
}

CFractalNoise::CFractalNoise(int32_t size)
    : m_Data(static_cast<size_t>(size) * static_cast<size_t>(size), 0.0f),
      m_Size(size),
      m_Octaves(IntLog2(static_cast<uint32_t>(size))) {}

ErrName CFractalNoise::SetOctaves(int32_t first, int32_t count, float persistence) {
    if (first < 0 || count < 0 || first > kWeightCount || count > kWeightCount - first) return ERR_BADPARAMS;
    // Weight 12 is left as it was: only 0..11 are cleared.
    for (int32_t i = 0; i < 12; ++i) m_Weights[static_cast<size_t>(i)] = 0.0f;
    float w = 1.0f;
    for (int32_t k = 0; k < count; ++k) {
        m_Weights[static_cast<size_t>(first + k)] = w;
        w *= persistence;
    }
    return nullptr;
}

ErrName CFractalNoise::SetWeights(const float* values, int32_t n) {
    if (n < 0 || n > kWeightCount || (n > 0 && !values)) return ERR_BADPARAMS;
    for (int32_t i = 0; i < n; ++i) m_Weights[static_cast<size_t>(i)] = values[i];
    return nullptr;
}

ErrName CFractalNoise::SetOctaveLayer(int32_t index, float weight, std::vector<float> values) {
    if (index < 0 || index >= kWeightCount) return ERR_BADPARAMS;
    const size_t n = size_t{1} << index;
    if (values.size() != n * n) return ERR_BADPARAMS;
    m_Weights[static_cast<size_t>(index)] = weight;
    m_Layers[static_cast<size_t>(index)] = std::move(values);
    return nullptr;
}

float CFractalNoise::NextRandom() {
    m_State = m_State * 15731u + 789221u;
    ++m_Draws;
    return static_cast<float>(m_State & 0xFFFu) / 4096.0f;
}

void CFractalNoise::Generate(uint32_t seed) {
    std::fill(m_Data.begin(), m_Data.end(), 0.0f);
    m_State = seed;
    const int32_t size = m_Size;
    std::vector<float> coarse;
    for (int32_t i = 1; i < m_Octaves; ++i) {
        const float w = m_Weights[static_cast<size_t>(i)];
        const int32_t n = 1 << i;
        const int32_t s = size >> i;
        coarse.resize(static_cast<size_t>(n) * static_cast<size_t>(n));
        const std::vector<float>& layer = m_Layers[static_cast<size_t>(i)];
        // Values are drawn for every octave without a layer, even at weight 0, so that the
        // weights never shift the draws of the octaves after them.
        for (size_t k = 0; k < coarse.size(); ++k) coarse[k] = layer.empty() ? w * NextRandom() : w * layer[k];
        const float step = 1.0f / static_cast<float>(s);
        auto clampIndex = [n](int32_t v) { return v < 0 ? 0 : (v >= n ? n - 1 : v); };
        for (int32_t cy = 0; cy < n; ++cy) {
            for (int32_t cx = 0; cx < n; ++cx) {
                float G[4][4];
                for (int32_t r = 0; r < 4; ++r)
                    for (int32_t c = 0; c < 4; ++c)
                        G[r][c] = coarse[static_cast<size_t>(clampIndex(cy - 1 + r)) * static_cast<size_t>(n) +
                                         static_cast<size_t>(clampIndex(cx - 1 + c))];
                float P[4], Q[4], R[4], K[4];
                for (int32_t c = 0; c < 4; ++c) {
                    P[c] = (G[3][c] - G[2][c]) - (G[0][c] - G[1][c]);
                    Q[c] = (G[0][c] - G[1][c]) - P[c];
                    R[c] = G[2][c] - G[0][c];
                    K[c] = G[1][c];
                }
                float t = 0.0f;
                for (int32_t ty = 0; ty < s; ++ty) {
                    float V[4];
                    for (int32_t c = 0; c < 4; ++c) V[c] = ((P[c] * t + Q[c]) * t + R[c]) * t + K[c];
                    const float Ph = (V[3] - V[2]) - (V[0] - V[1]);
                    const float Qh = (V[0] - V[1]) - Ph;
                    const float Rh = V[2] - V[0];
                    const float Kh = V[1];
                    float* row = At(cx * s, cy * s + ty);
                    float u = 0.0f;
                    for (int32_t tx = 0; tx < s; ++tx) {
                        row[tx] += ((Ph * u + Qh) * u + Rh) * u + Kh;
                        u += step;
                    }
                    t += step;
                }
            }
        }
    }
    const float last = m_Weights[static_cast<size_t>(m_Octaves)];
    if (last != 0.0f)
        for (float& v : m_Data) v += last * NextRandom();
}

void CFractalNoise::Normalise() {
    if (m_Data.empty()) return;
    float lo = m_Data[0], hi = m_Data[0];
    for (float v : m_Data) {
        if (v < lo) lo = v;
        if (v > hi) hi = v;
    }
    if (!(hi > lo)) {
        // A constant grid has no range to spread: it becomes 0 rather than NaN.
        std::fill(m_Data.begin(), m_Data.end(), 0.0f);
        return;
    }
    const float scale = 1.0f / (hi - lo);
    for (float& v : m_Data) v = (v - lo) * scale;
}

void CFractalNoise::Quantise(float q) {
    const float half = q / 2.0f;
    for (float& v : m_Data) {
        const float r = q * std::trunc((v + half) / q);
        v = r > 1.0f ? 1.0f : r;
    }
}

namespace fractal_noise_detail {

// A running box sum: the finite values summed in double (exact for the values of a noise grid, so
// the order of adding and taking away does not change the result), the infinities and NaNs
// counted, so that taking one away again leaves the sum as it would have been without it.
struct TBoxSum {
    double sum = 0.0;
    int32_t nan = 0, plusInf = 0, minusInf = 0;

    void Add(float v, int32_t sign) {
        if (std::isfinite(v)) sum += sign > 0 ? static_cast<double>(v) : -static_cast<double>(v);
        else if (std::isnan(v)) nan += sign;
        else if (v > 0.0f) plusInf += sign;
        else minusInf += sign;
    }
    void Add(const TBoxSum& o, int32_t sign) {
        sum += sign > 0 ? o.sum : -o.sum;
        nan += sign * o.nan;
        plusInf += sign * o.plusInf;
        minusInf += sign * o.minusInf;
    }
    // The mean of `count` values, as a plain sum of them would give it.
    float Mean(int32_t count) const {
        if (nan > 0 || (plusInf > 0 && minusInf > 0)) return std::numeric_limits<float>::quiet_NaN();
        if (plusInf > 0) return std::numeric_limits<float>::infinity();
        if (minusInf > 0) return -std::numeric_limits<float>::infinity();
        return static_cast<float>(sum / static_cast<double>(count));
    }
};

}  // namespace fractal_noise_detail

void CFractalNoise::BoxMean(const CFractalNoise& source, int32_t r) {
    using fractal_noise_detail::TBoxSum;
    const int32_t n = m_Size;
    if (source.m_Size != n || r < 0) return;
    // A radius beyond the side takes in nothing more.
    r = std::min(r, n);
    // Running sums: one per column over the rows of the box, and one over the columns of the box
    // along the row, so each cell costs the same whatever the radius. Done in place, the cell
    // just written enters the sums with its new value, as the box of the next cell reads it.
    const bool inPlace = &source == this;
    const float* src = source.m_Data.data();
    auto value = [&](int32_t x, int32_t y) { return src[static_cast<size_t>(y) * static_cast<size_t>(n) + static_cast<size_t>(x)]; };
    std::vector<TBoxSum> column(static_cast<size_t>(n));
    for (int32_t yy = 0; yy <= std::min(r, n - 1); ++yy)
        for (int32_t x = 0; x < n; ++x) column[static_cast<size_t>(x)].Add(value(x, yy), 1);
    for (int32_t y = 0; y < n; ++y) {
        if (y > 0) {
            if (y - 1 - r >= 0)
                for (int32_t x = 0; x < n; ++x) column[static_cast<size_t>(x)].Add(value(x, y - 1 - r), -1);
            if (y + r < n)
                for (int32_t x = 0; x < n; ++x) column[static_cast<size_t>(x)].Add(value(x, y + r), 1);
        }
        const int32_t y0 = y - r < 0 ? 0 : y - r, y1 = y + r >= n ? n - 1 : y + r;
        TBoxSum box;
        for (int32_t xx = 0; xx <= std::min(r, n - 1); ++xx) box.Add(column[static_cast<size_t>(xx)], 1);
        for (int32_t x = 0; x < n; ++x) {
            if (x > 0) {
                if (x - 1 - r >= 0) box.Add(column[static_cast<size_t>(x - 1 - r)], -1);
                if (x + r < n) box.Add(column[static_cast<size_t>(x + r)], 1);
            }
            const int32_t x0 = x - r < 0 ? 0 : x - r, x1 = x + r >= n ? n - 1 : x + r;
            const int32_t count = (x1 - x0 + 1) * (y1 - y0 + 1);
            const float mean = box.Mean(count);
            float& cell = *At(x, y);
            if (inPlace) {
                const float old = cell;
                column[static_cast<size_t>(x)].Add(old, -1);
                column[static_cast<size_t>(x)].Add(mean, 1);
                box.Add(old, -1);
                box.Add(mean, 1);
            }
            cell = mean;
        }
    }
}

void CFractalNoise::Cut(float below, float above) {
    for (float& v : m_Data) v = v < below ? below : (v > above ? above : v);
}

void CFractalNoise::CutNormalised(float below, float above) {
    const float scale = 1.0f / (above - below);
    for (float& v : m_Data) v = v < below ? 0.0f : (v > above ? 1.0f : (v - below) * scale);
}

void CFractalNoise::Scale(float bottom, float top) {
    const float scale = 1.0f / (top - bottom);
    for (float& v : m_Data) v = v * scale + bottom;
}

void CFractalNoise::Invert() {
    for (float& v : m_Data) v = 1.0f - v;
}

void CFractalNoise::Multiply(const CFractalNoise& other) {
    if (other.m_Size != m_Size) return;
    for (size_t i = 0; i < m_Data.size(); ++i) m_Data[i] *= other.m_Data[i];
}

void CNoiseHistogram::Add(float v) {
    // trunc(1000 x v); a value outside 0..1 would index outside the counters.
    const float f = 1000.0f * v;
    int32_t i = f >= 1000.0f ? 1000 : (f > 0.0f ? static_cast<int32_t>(f) : 0);
    ++m_Counts[static_cast<size_t>(i)];
}

void CNoiseHistogram::AddGrid(const CFractalNoise& grid) {
    const size_t n = static_cast<size_t>(grid.GetSize()) * static_cast<size_t>(grid.GetSize());
    for (size_t i = 0; i < n; ++i) Add(grid.Data()[i]);
}

int32_t CNoiseHistogram::Quantile(uint64_t k) const {
    uint64_t sum = 0;
    for (int32_t i = 0; i < kCounters; ++i) {
        sum += m_Counts[static_cast<size_t>(i)];
        if (sum >= k) return i;
    }
    return kCounters;
}
