// Sprite blits into a 1024 x 768 16-bit frame beside the frame-copy yardstick: a memcpy of one
// whole frame (1.5 MB). Each sprite pass draws 1,000 32 x 32 5-5-5 sprites (about half of
// their pixels transparent, the rest in runs) at fixed pseudo-random places, some cut at the
// frame's edges: once as colour-key blits through the drawing context, once as run-length
// images, once as opaque blits without key for comparison.
#include "engine/graphics/bitmap.h"
#include "engine/graphics/memory_dc.h"
#include "rle/rle_image.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

namespace {

// Frame and sprite measures shared by the passes. Eight pictures serve the 1,000 sprites, so
// sprite i uses picture i % kKinds and a picture comes round again every eighth draw.
constexpr int kFrameW = 1024, kFrameH = 768;
constexpr int kSprites = 1000, kSide = 32, kKinds = 8;

// One generator with a fixed seed feeds the pictures first and the places after them, so every run
// draws the same scene. An extra rng() call while making the pictures would shift all the places
// too.
struct Scene {
    Scene() {
        frame = std::make_unique<CBitmap>();
        frame->Create(kFrameW, kFrameH, PIXEL_555, nullptr, 1);
        std::memset(frame->Lock(), 0, frame->Size());
        frame->Unlock();
        std::mt19937 rng(12);
        InitRLEDrawers();
        for (int k = 0; k < kKinds; ++k) {
            auto b = std::make_unique<CBitmap>();
            b->Create(kSide, kSide, PIXEL_555, nullptr, 1);
            for (int y = 0; y < kSide; ++y) {
                int x = 0;
                while (x < kSide) {
                    // Runs are 1 to 10 pixels long, and a coin toss makes each opaque or
                    // transparent.
                    const int run = 1 + static_cast<int>(rng() % 10);
                    const bool opaque = rng() % 2;
                    // A run stops at the row's end: a length of 10 at x = 28 fills only 28 to 31.
                    // Opaque pixels get values from 1 to 0x7FFE, never 0, because 0 is the key in
                    // the colour-key pass.
                    for (int i = 0; i < run && x < kSide; ++i, ++x)
                        b->SetPixel(x, y, opaque ? 1 + rng() % 0x7FFE : 0);
                }
            }
            auto img = std::make_unique<CRLEImage>();
            img->Create(b.get(), 0, nullptr, false);
            // Both vectors grow together, so index k names the same picture in either form. Moving
            // the pointer leaves the bitmap itself where it is.
            bitmaps.push_back(std::move(b));
            images.push_back(std::move(img));
        }
        // x runs from -16 to 1039 and y from -16 to 783. At x = -16 only the right 16 columns
        // show; from x = 1024 or y = 768 on, nothing does.
        for (int i = 0; i < kSprites; ++i)
            places.push_back({static_cast<int>(rng() % (kFrameW + kSide)) - kSide / 2,
                              static_cast<int>(rng() % (kFrameH + kSide)) - kSide / 2});
    }
    std::unique_ptr<CBitmap> frame;
    std::vector<std::unique_ptr<CBitmap>> bitmaps;
    std::vector<std::unique_ptr<CRLEImage>> images;
    std::vector<std::pair<int, int>> places;
};

Scene& GetScene() {
    // Built at the first call, which each sprite pass makes before its timed loop.
    static Scene s;
    return s;
}

void BM_MemcpyFrame(benchmark::State& state) {
    std::vector<uint8_t> a(kFrameW * kFrameH * 2, 1), b(kFrameW * kFrameH * 2);
    for (auto _ : state) {
        std::memcpy(b.data(), a.data(), a.size());
        benchmark::DoNotOptimize(b.data());
        // Makes the compiler treat the copied bytes as read, so the memcpy can't be dropped.
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(a.size()));
}
BENCHMARK(BM_MemcpyFrame)->Unit(benchmark::kMicrosecond);

void BM_ColourKeyBlit1000(benchmark::State& state) {
    Scene& s = GetScene();
    CMemoryDC dc(s.frame.get());
    for (auto _ : state) {
        for (int i = 0; i < kSprites; ++i)
            dc.Blit(s.bitmaps[i % kKinds].get(), s.places[i].first, s.places[i].second, kSide, kSide, 0, 0, 0, nullptr);
        benchmark::ClobberMemory();
    }
    // Sprites cut by the frame or wholly outside it count as items too.
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kSprites);
}
BENCHMARK(BM_ColourKeyBlit1000)->Unit(benchmark::kMicrosecond);

void BM_RLEBlit1000(benchmark::State& state) {
    Scene& s = GetScene();
    CMemoryDC dc(s.frame.get());
    for (auto _ : state) {
        for (int i = 0; i < kSprites; ++i)
            s.images[i % kKinds]->Draw(&dc, s.places[i].first, s.places[i].second, kSide, kSide, 0, 0, nullptr);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kSprites);
}
BENCHMARK(BM_RLEBlit1000)->Unit(benchmark::kMicrosecond);

// Same pictures and places as the keyed pass, but kNoPixel replaces key 0, so the two figures
// differ by the key handling.
void BM_OpaqueBlit1000(benchmark::State& state) {
    Scene& s = GetScene();
    CMemoryDC dc(s.frame.get());
    for (auto _ : state) {
        for (int i = 0; i < kSprites; ++i)
            dc.Blit(s.bitmaps[i % kKinds].get(), s.places[i].first, s.places[i].second, kSide, kSide, 0, 0, kNoPixel,
                    nullptr);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kSprites);
}
BENCHMARK(BM_OpaqueBlit1000)->Unit(benchmark::kMicrosecond);

}  // namespace
