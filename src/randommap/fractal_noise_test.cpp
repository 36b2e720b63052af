#include "randommap/fractal_noise.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace fractal_noise_test_detail {

uint32_t HashGrid(const CFractalNoise& g) {
    uint32_t h = 2166136261u;
    const size_t bytes = static_cast<size_t>(g.GetSize()) * static_cast<size_t>(g.GetSize()) * sizeof(float);
    const auto* p = reinterpret_cast<const uint8_t*>(g.Data());
    for (size_t i = 0; i < bytes; ++i) h = (h ^ p[i]) * 16777619u;
    return h;
}

std::unique_ptr<CFractalNoise> Grid(int32_t size, std::initializer_list<float> cells = {}) {
    std::unique_ptr<CFractalNoise> g = CFractalNoise::Create(size);
    size_t i = 0;
    for (float v : cells) g->Data()[i++] = v;
    return g;
}

TEST(CFractalNoise, DrawsEveryCoarseOctaveEvenAtWeightZeroAndNoCellNoiseWithoutItsWeight) {
    auto a = Grid(512);
    const float w[6] = {0, 0, 0, 1.0f, 0.75f, 0.5625f};
    ASSERT_EQ(a->SetWeights(w, 6), nullptr);
    a->Generate(1234);
    // Octaves 1..8: 4 + 16 + ... + 65536 coarse values.
    EXPECT_EQ(a->GetDrawCount(), 87380u);

    auto b = Grid(512);
    b->SetWeights(w, 6);
    b->Generate(1234);
    EXPECT_EQ(HashGrid(*a), HashGrid(*b));
    b->Generate(1235);
    EXPECT_NE(HashGrid(*a), HashGrid(*b));

    // Weight 9 is the per-cell octave of a 512 grid: one more draw per cell.
    auto c = Grid(512);
    const float w9[10] = {0, 0, 0, 1.0f, 0.75f, 0.5625f, 0, 0, 0, 0.5f};
    c->SetWeights(w9, 10);
    c->Generate(1234);
    EXPECT_EQ(c->GetDrawCount(), 87380u + 512u * 512u);
}

TEST(CFractalNoise, SetOctavesWeightsPowersOfThePersistenceFromTheFirstOctave) {
    auto g = Grid(512);
    EXPECT_EQ(g->GetOctaveCount(), 9);
    std::vector<float> ones(13, 1.0f);
    g->SetWeights(ones.data(), 13);
    ASSERT_EQ(g->SetOctaves(7, 3, 0.75f), nullptr);
    for (int32_t i = 0; i < 12; ++i) {
        const float want = i == 7 ? 1.0f : i == 8 ? 0.75f : i == 9 ? 0.5625f : 0.0f;
        EXPECT_EQ(g->GetWeight(i), want) << i;
    }
    // Only weights 0..11 are cleared.
    EXPECT_EQ(g->GetWeight(12), 1.0f);
}

TEST(CFractalNoise, RefusesSizesAndOctavesOutsideTheThirteenWeights) {
    for (int32_t size : {0, -4, 3, 100, 8192}) {
        ErrName err = nullptr;
        EXPECT_EQ(CFractalNoise::Create(size, &err), nullptr) << size;
        EXPECT_EQ(err, ERR_BADPARAMS) << size;
    }
    EXPECT_NE(CFractalNoise::Create(4096), nullptr);
    auto g = Grid(16);
    const float w[14] = {};
    struct {
        int32_t first, count;
    } octaves[] = {{-1, 2}, {11, 3}, {13, 1}, {0, 14}};
    for (const auto& o : octaves) EXPECT_EQ(g->SetOctaves(o.first, o.count, 0.5f), ERR_BADPARAMS) << o.first;
    EXPECT_EQ(g->SetOctaves(10, 3, 0.5f), nullptr);
    EXPECT_EQ(g->SetWeights(w, 14), ERR_BADPARAMS);
    EXPECT_EQ(g->SetWeights(w, -1), ERR_BADPARAMS);
    EXPECT_EQ(g->SetOctaveLayer(13, 1.0f, std::vector<float>(1)), ERR_BADPARAMS);
    EXPECT_EQ(g->SetOctaveLayer(-1, 1.0f, std::vector<float>(1)), ERR_BADPARAMS);
    EXPECT_EQ(g->SetOctaveLayer(2, 1.0f, std::vector<float>(15)), ERR_BADPARAMS);
    EXPECT_EQ(g->SetOctaveLayer(2, 1.0f, std::vector<float>(16)), nullptr);
}

TEST(CFractalNoise, OctaveLayersReplaceTheirDrawsAndCoarsePointsLandOnTheirFineCells) {
    // Octave 1 of an 8 grid given as a layer: no draws, and each coarse value lies on the fine
    // cell (cx x 4, cy x 4), scaled by the weight.
    auto g = Grid(8);
    ASSERT_EQ(g->SetOctaveLayer(1, 2.0f, {0.1f, 0.2f, 0.3f, 0.4f}), nullptr);
    g->Generate(99);
    EXPECT_EQ(g->GetDrawCount(), 4u * 4u);  // octave 2 is still drawn (weight 0)
    EXPECT_FLOAT_EQ(*g->At(0, 0), 0.2f);
    EXPECT_FLOAT_EQ(*g->At(4, 0), 0.4f);
    EXPECT_FLOAT_EQ(*g->At(0, 4), 0.6f);
    EXPECT_FLOAT_EQ(*g->At(4, 4), 0.8f);

    // Constant layers interpolate to constants.
    auto c = Grid(8);
    c->SetOctaveLayer(1, 1.0f, std::vector<float>(4, 0.25f));
    c->SetOctaveLayer(2, 1.0f, std::vector<float>(16, 0.5f));
    c->Generate(7);
    EXPECT_EQ(c->GetDrawCount(), 0u);
    for (int32_t i = 0; i < 64; ++i) EXPECT_FLOAT_EQ(c->Data()[i], 0.75f) << i;
}

TEST(CFractalNoise, NormaliseSpreadsOntoZeroToOneAndAConstantGridBecomesZero) {
    auto g = Grid(2, {3.0f, 5.0f, 4.0f, 7.0f});
    g->Normalise();
    EXPECT_EQ(std::vector<float>(g->Data(), g->Data() + 4), (std::vector<float>{0.0f, 0.5f, 0.25f, 1.0f}));
    auto c = Grid(2, {0.7f, 0.7f, 0.7f, 0.7f});
    c->Normalise();
    EXPECT_EQ(std::vector<float>(c->Data(), c->Data() + 4), (std::vector<float>(4, 0.0f)));
}

TEST(CFractalNoise, PerCellOperations) {
    auto q = Grid(2, {0.29f, 0.31f, 0.95f, 0.0f});
    q->Quantise(0.2f);
    EXPECT_FLOAT_EQ(q->Data()[0], 0.2f);
    EXPECT_FLOAT_EQ(q->Data()[1], 0.4f);
    EXPECT_EQ(q->Data()[2], 1.0f);
    EXPECT_EQ(q->Data()[3], 0.0f);

    auto c = Grid(2, {0.1f, 0.5f, 0.9f, 0.3f});
    c->Cut(0.2f, 0.8f);
    EXPECT_EQ(std::vector<float>(c->Data(), c->Data() + 4), (std::vector<float>{0.2f, 0.5f, 0.8f, 0.3f}));
    auto n = Grid(2, {0.1f, 0.5f, 0.9f, 0.3f});
    n->CutNormalised(0.25f, 0.75f);
    EXPECT_EQ(n->Data()[0], 0.0f);
    EXPECT_FLOAT_EQ(n->Data()[1], 0.5f);
    EXPECT_EQ(n->Data()[2], 1.0f);
    EXPECT_FLOAT_EQ(n->Data()[3], 0.1f);
    auto s = Grid(2, {0.0f, 0.5f, 1.0f, 0.25f});
    s->Scale(0.5f, 1.0f);  // v x 2 + 0.5
    EXPECT_EQ(std::vector<float>(s->Data(), s->Data() + 4), (std::vector<float>{0.5f, 1.5f, 2.5f, 1.0f}));
    s->Invert();
    EXPECT_EQ(std::vector<float>(s->Data(), s->Data() + 4), (std::vector<float>{0.5f, -0.5f, -1.5f, 0.0f}));
}

TEST(CFractalNoise, BoxMeanInPlaceSeesTheCellsAlreadySmoothed) {
    const std::initializer_list<float> cells = {16, 0, 0, 0,  //
                                                0,  0, 0, 0,  //
                                                0,  0, 0, 0,  //
                                                0,  0, 0, 32};
    auto src = Grid(4, cells);
    auto fresh = Grid(4);
    fresh->BoxMean(*src, 1);
    // Into a new grid: plain window means, the window shrinking at the borders.
    const std::vector<float> wantFresh = {4, 16.0f / 6, 0, 0,  //
                                          16.0f / 6, 16.0f / 9, 0, 0,  //
                                          0, 0, 32.0f / 9, 32.0f / 6,  //
                                          0, 0, 32.0f / 6, 8};
    for (size_t i = 0; i < 16; ++i) EXPECT_FLOAT_EQ(fresh->Data()[i], wantFresh[i]) << i;

    auto inPlace = Grid(4, cells);
    inPlace->BoxMean(*inPlace, 1);
    // Cell (0, 0) becomes 4; cell (1, 0) then averages 4 + 0 + 0 + 0 + 0 + 0 over 6.
    EXPECT_FLOAT_EQ(inPlace->Data()[0], 4.0f);
    EXPECT_FLOAT_EQ(inPlace->Data()[1], 4.0f / 6);
    EXPECT_FLOAT_EQ(inPlace->Data()[4], (4.0f + 4.0f / 6) / 6);
    EXPECT_NE(inPlace->Data()[15], fresh->Data()[15]);
}

TEST(CNoiseHistogram, QuantilesCountFromTheLowEnd) {
    CNoiseHistogram h;
    for (float v : {0.0f, 0.0005f, 0.25f, 0.5f, 1.0f}) h.Add(v);
    EXPECT_EQ(h.GetCount(0), 2u);
    EXPECT_EQ(h.GetCount(250), 1u);
    EXPECT_EQ(h.GetCount(1000), 1u);
    EXPECT_EQ(h.Quantile(0), 0);
    EXPECT_EQ(h.Quantile(2), 0);
    EXPECT_EQ(h.Quantile(3), 250);
    EXPECT_EQ(h.Quantile(5), 1000);
    EXPECT_EQ(h.Quantile(6), 1001);  // never reached
    // Values outside 0..1 count at the ends instead of outside the counters.
    h.Add(-0.5f);
    h.Add(7.0f);
    EXPECT_EQ(h.GetCount(0), 3u);
    EXPECT_EQ(h.GetCount(1000), 2u);
}

// The same seed and weights give the same bytes with every compiler and machine.
TEST(CFractalNoise, GoldenGrid) {
    auto g = Grid(64);
    ASSERT_EQ(g->SetOctaves(3, 4, 0.75f), nullptr);  // octaves 3..5 and the per-cell octave 6
    g->Generate(4711);
    g->Normalise();
    EXPECT_EQ(g->GetDrawCount(), 4u + 16u + 64u + 256u + 1024u + 64u * 64u);
    EXPECT_EQ(HashGrid(*g), 0x4a7448abu);
}

// The box mean as a plain sum of each box (the order every cell's box used to be summed in).
void PlainBoxMean(CFractalNoise& out, const CFractalNoise& source, int32_t r) {
    const int32_t n = out.GetSize();
    for (int32_t y = 0; y < n; ++y)
        for (int32_t x = 0; x < n; ++x) {
            const int32_t x0 = std::max(x - r, 0), x1 = std::min(x + r, n - 1);
            const int32_t y0 = std::max(y - r, 0), y1 = std::min(y + r, n - 1);
            double sum = 0.0;
            for (int32_t xx = x0; xx <= x1; ++xx)
                for (int32_t yy = y0; yy <= y1; ++yy) sum += static_cast<double>(*source.At(xx, yy));
            *out.At(x, y) = static_cast<float>(sum / static_cast<double>((x1 - x0 + 1) * (y1 - y0 + 1)));
        }
}

// The running sums give the bytes of the plain sums, from another grid and in place, for radii
// from 0 to beyond the side; infinities and NaN in a box give what a sum of them gives.
TEST(CFractalNoise, BoxMeanRunningSumsGiveThePlainSumsBitForBit) {
    auto noise = Grid(64);
    ASSERT_EQ(noise->SetOctaves(2, 5, 0.6f), nullptr);
    noise->Generate(99);
    noise->Normalise();
    for (int32_t r : {0, 1, 2, 3, 7, 63, 64, 100000, INT32_MAX}) {
        auto fast = Grid(64), plain = Grid(64);
        fast->BoxMean(*noise, r);
        PlainBoxMean(*plain, *noise, std::min(r, 64));
        EXPECT_EQ(std::memcmp(fast->Data(), plain->Data(), 64 * 64 * sizeof(float)), 0) << "r " << r;
        // In place, each cell's box holds the cells already smoothed, as the plain form reads them.
        auto inPlace = Grid(64), plainInPlace = Grid(64);
        std::copy(noise->Data(), noise->Data() + 64 * 64, inPlace->Data());
        std::copy(noise->Data(), noise->Data() + 64 * 64, plainInPlace->Data());
        inPlace->BoxMean(*inPlace, r);
        PlainBoxMean(*plainInPlace, *plainInPlace, std::min(r, 64));
        EXPECT_EQ(std::memcmp(inPlace->Data(), plainInPlace->Data(), 64 * 64 * sizeof(float)), 0) << "in place, r " << r;
    }
    auto odd = Grid(4, {1, 2, 3, 4, 5, std::numeric_limits<float>::infinity(), 7, 8, 9, 10, 11, 12, 13, 14, 15,
                        -std::numeric_limits<float>::infinity()});
    odd->Data()[3] = std::numeric_limits<float>::quiet_NaN();
    auto fast = Grid(4), plain = Grid(4);
    fast->BoxMean(*odd, 1);
    PlainBoxMean(*plain, *odd, 1);
    for (int32_t i = 0; i < 16; ++i) {
        if (std::isnan(plain->Data()[i])) EXPECT_TRUE(std::isnan(fast->Data()[i])) << i;
        else EXPECT_EQ(fast->Data()[i], plain->Data()[i]) << i;
    }
}

// An octave count or first octave near the 32-bit limit is refused, not summed past it.
TEST(CFractalNoise, SetOctavesRefusesCountsThatWouldOverflow) {
    auto g = Grid(8);
    EXPECT_STREQ(g->SetOctaves(3, INT32_MAX, 0.5f), ERR_BADPARAMS);
    EXPECT_STREQ(g->SetOctaves(INT32_MAX, 4, 0.5f), ERR_BADPARAMS);
    EXPECT_STREQ(g->SetOctaves(INT32_MAX, INT32_MAX, 0.5f), ERR_BADPARAMS);
    EXPECT_EQ(g->SetOctaves(0, 13, 0.5f), nullptr);
}

TEST(IntLog2, FloorsInIntegers) {
    const std::pair<uint32_t, int32_t> cases[] = {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {512, 9}, {1023, 9}, {4096, 12}, {0x80000000u, 31}};
    for (const auto& [n, want] : cases) EXPECT_EQ(IntLog2(n), want) << n;
}

}  // namespace fractal_noise_test_detail
