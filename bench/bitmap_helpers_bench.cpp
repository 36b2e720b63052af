// Bitmap helpers of the map view. The scroll copy: a 1024 x 700 block of a 1024 x 716 15-bit
// bitmap moved 16 rows down and back up, beside memmove of the same bytes in one call (the goal:
// within 10 %); items are bytes. The area-averaging stretch: 2048 x 2048 to 512 x 512 (the goal:
// under 10 ms) and 1024 x 768 to a 200 x 150 thumbnail, beside a separable box filter that sums
// whole source pixels only, in integers; items are source pixels.
#include "engine/graphics/bitmap.h"
#include "view/bitmap_helpers.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

namespace bitmap_helpers_bench {

// The block height plus the step is the bitmap height (700 + 16 = 716), so the block moved down
// ends exactly on the last row and neither copy leaves the bitmap.
constexpr int kScrollW = 1024, kScrollH = 716, kBlockH = 700, kStep = 16;

// The fixed generator seed gives equal sizes equal pixels, so both sides of a comparison and
// repeated runs work on the same data. The fill treats the locked buffer as w * h consecutive
// 16-bit pixels, which needs rows without padding.
std::unique_ptr<CBitmap> Noise(int w, int h) {
    auto b = std::make_unique<CBitmap>();
    b->Create(w, h, PIXEL_555, nullptr, 1);
    std::mt19937 rng(110);
    uint16_t* p = reinterpret_cast<uint16_t*>(b->Lock());
    // The mask clears the top bit, leaving three five-bit channels.
    for (int64_t i = 0; i < int64_t{w} * h; ++i) p[i] = static_cast<uint16_t>(rng() & 0x7FFF);
    b->Unlock();
    return b;
}

void BM_CopyBitmapBlock(benchmark::State& state) {
    auto b = Noise(kScrollW, kScrollH);
    for (auto _ : state) {
        // Source and target share 684 rows, and the two calls shift in opposite directions, so
        // both overlap cases are timed. The pair leaves the first 700 rows as they were, so later
        // iterations copy the same pixels.
        CopyBitmapBlock(b.get(), 0, 0, 0, kStep, kScrollW, kBlockH);
        CopyBitmapBlock(b.get(), 0, kStep, 0, 0, kScrollW, kBlockH);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * 2 * int64_t{kScrollW} * kBlockH * 2);
}
BENCHMARK(BM_CopyBitmapBlock)->Unit(benchmark::kMicrosecond);

void BM_CopyBlockMemmove(benchmark::State& state) {
    auto b = Noise(kScrollW, kScrollH);
    uint8_t* base = b->Lock();
    // The step is 32768 bytes and the block 1433600; together they fill the 1024 x 716 x 2 byte
    // buffer exactly.
    const size_t bytes = size_t{kScrollW} * kBlockH * 2, step = size_t{kScrollW} * kStep * 2;
    for (auto _ : state) {
        // The ranges overlap, so memcpy would be undefined here.
        std::memmove(base + step, base, bytes);
        std::memmove(base, base + step, bytes);
        benchmark::ClobberMemory();
    }
    b->Unlock();
    state.SetBytesProcessed(state.iterations() * 2 * int64_t(bytes));
}
BENCHMARK(BM_CopyBlockMemmove)->Unit(benchmark::kMicrosecond);

// range: source width, height, destination width, height.
void BM_StretchBlit16(benchmark::State& state) {
    const int sw = static_cast<int>(state.range(0)), sh = static_cast<int>(state.range(1));
    const int dw = static_cast<int>(state.range(2)), dh = static_cast<int>(state.range(3));
    auto source = Noise(sw, sh);
    auto dest = Noise(dw, dh);
    // Right and bottom are the last pixel's coordinates, hence the - 1; 2047 fits the 16-bit
    // fields.
    const TRect16 from{0, 0, static_cast<int16_t>(sw - 1), static_cast<int16_t>(sh - 1)};
    const TRect16 to{0, 0, static_cast<int16_t>(dw - 1), static_cast<int16_t>(dh - 1)};
    for (auto _ : state) {
        StretchBlit16(dest.get(), to, source.get(), from, to);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * int64_t{sw} * sh);
}
BENCHMARK(BM_StretchBlit16)->Args({2048, 2048, 512, 512})->Args({1024, 768, 200, 150})->Unit(benchmark::kMillisecond);

void BM_StretchBoxFilter(benchmark::State& state) {
    const int sw = static_cast<int>(state.range(0)), sh = static_cast<int>(state.range(1));
    const int dw = static_cast<int>(state.range(2)), dh = static_cast<int>(state.range(3));
    auto source = Noise(sw, sh);
    std::vector<uint16_t> out(static_cast<size_t>(dw) * dh);
    std::vector<int32_t> col(static_cast<size_t>(dw) + 1), row(static_cast<size_t>(dh) + 1);
    // Box x covers source columns col[x] up to, but not including, col[x + 1], so the boxes tile
    // the source without gaps. From 1024 to 200 the edges run 0, 5, 10, and later 40, 46: boxes
    // are 5 or 6 wide. The source must be no smaller than the target, or an empty box would make
    // the divisor n zero.
    for (int x = 0; x <= dw; ++x) col[static_cast<size_t>(x)] = static_cast<int32_t>(int64_t{x} * sw / dw);
    for (int y = 0; y <= dh; ++y) row[static_cast<size_t>(y)] = static_cast<int32_t>(int64_t{y} * sh / dh);
    // One triple of channel sums per target column and source row, allocated outside the timed
    // loop.
    std::vector<uint32_t> horizontal(static_cast<size_t>(dw) * 3 * sh);
    const uint16_t* p = reinterpret_cast<const uint16_t*>(source->Lock());
    for (auto _ : state) {
        for (int y = 0; y < sh; ++y)
            for (int x = 0; x < dw; ++x) {
                uint32_t r = 0, g = 0, b = 0;
                for (int s = col[x]; s < col[x + 1]; ++s) {
                    const uint16_t v = p[size_t(y) * sw + s];
                    r += v >> 10 & 31, g += v >> 5 & 31, b += v & 31;
                }
                uint32_t* h = &horizontal[(size_t(y) * dw + x) * 3];
                h[0] = r, h[1] = g, h[2] = b;
            }
        // Starts only once all rows are summed, since each target row adds up several of them.
        for (int y = 0; y < dh; ++y)
            for (int x = 0; x < dw; ++x) {
                uint32_t r = 0, g = 0, b = 0;
                for (int s = row[y]; s < row[y + 1]; ++s) {
                    const uint32_t* h = &horizontal[(size_t(s) * dw + x) * 3];
                    r += h[0], g += h[1], b += h[2];
                }
                // The box's pixel count: 4 x 4 = 16 for the large case, 25 to 36 for the
                // thumbnail.
                const uint32_t n = uint32_t(col[x + 1] - col[x]) * uint32_t(row[y + 1] - row[y]);
                // Dividing only here rounds down once per channel; an average of values up to 31
                // still fits five bits.
                out[size_t(y) * dw + x] = static_cast<uint16_t>((r / n) << 10 | (g / n) << 5 | b / n);
            }
        benchmark::DoNotOptimize(out.data());
    }
    source->Unlock();
    state.SetItemsProcessed(state.iterations() * int64_t{sw} * sh);
}
// The same sizes as BM_StretchBlit16, so the results pair up.
BENCHMARK(BM_StretchBoxFilter)->Args({2048, 2048, 512, 512})->Args({1024, 768, 200, 150})->Unit(benchmark::kMillisecond);

}  // namespace bitmap_helpers_bench
