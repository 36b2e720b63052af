// Median-cut reduction of a 1024 x 768 24-bit picture to 256 colours (histogram of exact
// colours, then the cut), beside the yardstick of a plain k-means quantiser: four rounds of
// assigning every distinct colour to the nearest of 256 centres and moving each centre to the
// count-weighted mean of its colours, seeded from every n-th histogram entry. The picture is
// made here: smooth gradients with a little noise, so that it holds many near colours as
// photographs and rendered terrain do. A third figure is the ordered-dither conversion of the
// same picture to 5-5-5.
#include "engine/graphics/bitmap.h"
#include "engine/graphics/colour_quant.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <random>
#include <vector>

namespace colour_quant_bench {

constexpr int kWidth = 1024, kHeight = 768, kColours = 256;

std::unique_ptr<CBitmap> MakePicture() {
    auto b = std::make_unique<CBitmap>();
    b->Create(kWidth, kHeight, PIXEL_RGB24, nullptr, 1);
    std::mt19937 rng(7);
    uint8_t* base = b->Lock();
    for (int y = 0; y < kHeight; ++y) {
        uint8_t* p = b->AddressIn(base, 0, y);
        for (int x = 0; x < kWidth; ++x, p += 3) {
            const int noise = static_cast<int>(rng() % 9) - 4;
            auto ch = [noise](int v) { return static_cast<uint8_t>(v + noise < 0 ? 0 : v + noise > 255 ? 255 : v + noise); };
            p[0] = ch((x * 255) / kWidth);
            p[1] = ch((y * 255) / kHeight);
            p[2] = ch(((x + y) * 255) / (kWidth + kHeight) ^ ((x / 64 + y / 64) & 1) * 64);
        }
    }
    b->Unlock();
    return b;
}

CBitmap* Picture() {
    static std::unique_ptr<CBitmap> picture = MakePicture();
    return picture.get();
}

void BM_MedianCut1024x768(benchmark::State& state) {
    CBitmap* picture = Picture();
    std::vector<THistEntry> histogram, colours;
    size_t distinct = 0;
    for (auto _ : state) {
        BuildHistogram24(&histogram, picture, nullptr);
        distinct = histogram.size();
        MedianCut(&colours, histogram.data(), static_cast<uint32_t>(histogram.size()), kColours, ChooseBoxToSplit);
        benchmark::DoNotOptimize(colours.data());
    }
    state.counters["distinct"] = static_cast<double>(distinct);
    state.counters["colours"] = static_cast<double>(colours.size());
}
BENCHMARK(BM_MedianCut1024x768)->Unit(benchmark::kMillisecond);

// The reference: the same histogram, then k-means over its entries.
void BM_KMeansReference1024x768(benchmark::State& state) {
    CBitmap* picture = Picture();
    std::vector<THistEntry> histogram;
    for (auto _ : state) {
        BuildHistogram24(&histogram, picture, nullptr);
        const size_t n = histogram.size();
        std::vector<int32_t> centres(kColours * 3);
        for (int k = 0; k < kColours; ++k) {
            const THistEntry& e = histogram[k * n / kColours];
            centres[k * 3] = e.red2 / 2;
            centres[k * 3 + 1] = e.green3 / 3;
            centres[k * 3 + 2] = e.blue;
        }
        std::vector<int64_t> sums(kColours * 4);
        for (int round = 0; round < 4; ++round) {
            std::fill(sums.begin(), sums.end(), 0);
            for (const THistEntry& e : histogram) {
                const int32_t r = e.red2 / 2, g = e.green3 / 3, b = e.blue;
                int best = 0;
                int32_t bestDistance = INT32_MAX;
                for (int k = 0; k < kColours; ++k) {
                    const int32_t dr = r - centres[k * 3], dg = g - centres[k * 3 + 1], db = b - centres[k * 3 + 2];
                    const int32_t d = dr * dr + dg * dg + db * db;
                    if (d < bestDistance) bestDistance = d, best = k;
                }
                sums[best * 4] += int64_t{r} * e.count;
                sums[best * 4 + 1] += int64_t{g} * e.count;
                sums[best * 4 + 2] += int64_t{b} * e.count;
                sums[best * 4 + 3] += e.count;
            }
            for (int k = 0; k < kColours; ++k) {
                if (const int64_t c = sums[k * 4 + 3]) {
                    for (int ch = 0; ch < 3; ++ch) centres[k * 3 + ch] = static_cast<int32_t>(sums[k * 4 + ch] / c);
                }
            }
        }
        benchmark::DoNotOptimize(centres.data());
    }
}
BENCHMARK(BM_KMeansReference1024x768)->Unit(benchmark::kMillisecond);

void BM_DitherTo555_1024x768(benchmark::State& state) {
    CBitmap* picture = Picture();
    std::vector<uint8_t> target(static_cast<size_t>(kWidth) * kHeight * 2);
    int8_t matrix[64];
    BuildDitherMatrix(matrix, 8);
    for (auto _ : state) {
        uint8_t* base = picture->Lock();
        DitherBlit24To555(picture->AddressIn(base, 0, 0), target.data(), picture->Pitch(), kWidth * 2, kWidth, kHeight,
                          kNoPixel, reinterpret_cast<const uint8_t*>(matrix), nullptr, nullptr);
        picture->Unlock();
        benchmark::DoNotOptimize(target.data());
    }
}
BENCHMARK(BM_DitherTo555_1024x768)->Unit(benchmark::kMillisecond);

}  // namespace colour_quant_bench
