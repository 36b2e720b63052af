// The terrain drawing of the map view, each beside its outside reference:
// - a full redraw of a 1024 x 768 view (CZRTerrainDrawing::DrawRect) over a 4096 x 4096 map of
//   four types with a transition at every tile and heights rising to the east and south (goal
//   under 8 ms);
// - a 32-pixel scroll (CZRTerrainDrawing::SetViewRect: block move and one strip, goal under 1 ms);
// - an animation step (one animated type of the four);
// - the references: memcpy of the 1.5 MB back bitmap, and a naive per-pixel blend loop that mixes
//   two textures through an opacity for every pixel of the view.
#include "game/map/terrain.h"
#include "game/map/terrain_type.h"
#include "view/terrain/terrain_drawing.h"
#include "view/terrain/terrain_texture.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

namespace terrain_draw_bench {

constexpr int32_t kMap = 4096;
constexpr int32_t kViewW = 1024, kViewH = 768;

uint32_t Hash(uint32_t x, uint32_t y) {
    uint32_t h = x * 0x85EBCA77u ^ y * 0xC2B2AE3Du;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    return h ^ (h >> 12);
}

struct TerrainScene {
    CZRTerrain terrain{0, 0, kMap - 1, kMap - 1};
    CZRTerrainType types[4];
    std::unique_ptr<CZRTerrainDrawing> drawing;

    TerrainScene() {
        for (int i = 0; i < 4; ++i) {
            auto t = std::make_shared<TZRTerrainTexture>();
            const int frames = i == 3 ? 4 : 1;
            t->width = 64;
            t->height = 64 * frames;
            t->pixels.resize(static_cast<size_t>(t->width) * t->height);
            for (size_t p = 0; p < t->pixels.size(); ++p) t->pixels[p] = static_cast<uint16_t>(Hash(p, i) & 0x7FFF);
            types[i].frames = frames;
            types[i].rowsPerFrame = 64;
            types[i].texture = t;
        }
        types[3].transitionTerrain = 0;
        types[3].animateTransition = 1;
        ZRGridNibble& g = terrain.GetTerrainGrid();
        for (int32_t y = 0; y < kMap; y += 64)
            for (int32_t x = 0; x < kMap; x += 64) g.Set(x, y, Hash(x, y) % 4);
        ZRGridHeight& h = terrain.GetHeightGrid();
        ZRGridHeight& l = terrain.GetLightGrid();
        for (int32_t y = 0; y < kMap; y += 32)
            for (int32_t x = 0; x < kMap; x += 32) {
                h.Set(x, y, static_cast<uint32_t>((x + y) / 64 % 128));
                l.Set(x, y, 12 + Hash(x, y) % 8);
            }
        drawing = std::make_unique<CZRTerrainDrawing>(terrain, types, 4, nullptr);
        // Masks: a ramp across the tile, so rows are clear, solid and mixed.
        TZRMaskTable& masks = drawing->GetMasks();
        for (int set = 0; set < kMaskSets; ++set)
            for (int m = 1; m < 15; ++m) {
                auto mask = std::make_unique<TZRTransitionMask>();
                mask->width = 64;
                mask->height = 46;
                mask->pixels.resize(64 * 46);
                for (int y = 0; y < 46; ++y)
                    for (int x = 0; x < 64; ++x)
                        mask->pixels[y * 64 + x] = static_cast<uint8_t>(std::min(255, (m & 8 ? x : 63 - x) * 2 + y * 3 + set));
                QuantizeTransitionMask(*mask);
                masks[set][m] = std::move(mask);
            }
        drawing->SetViewRect(1024, 1024, 1024 + kViewW - 1, 1024 + kViewH - 1);
    }
};

TerrainScene& Scene() {
    static TerrainScene s_Scene;
    return s_Scene;
}

void BM_TerrainFullRedraw(benchmark::State& state) {
    TerrainScene& s = Scene();
    const TRect v = s.drawing->GetViewRect();
    for (auto _ : state) {
        s.drawing->DrawRect(v.left, v.top, v.right, v.bottom);
        benchmark::DoNotOptimize(s.drawing->GetBackPixels().data());
    }
}
BENCHMARK(BM_TerrainFullRedraw)->Unit(benchmark::kMillisecond);

void BM_TerrainScrollStrip32(benchmark::State& state) {
    TerrainScene& s = Scene();
    int32_t dx = 32;
    for (auto _ : state) {
        const TRect v = s.drawing->GetViewRect();
        s.drawing->SetViewRect(v.left + dx, v.top, v.right + dx, v.bottom);
        dx = -dx;
        benchmark::DoNotOptimize(s.drawing->GetBackPixels().data());
    }
}
BENCHMARK(BM_TerrainScrollStrip32)->Unit(benchmark::kMicrosecond);

void BM_TerrainAnimationStep(benchmark::State& state) {
    TerrainScene& s = Scene();
    for (auto _ : state) {
        s.drawing->AnimateStep();
        benchmark::DoNotOptimize(s.drawing->GetBackPixels().data());
    }
}
BENCHMARK(BM_TerrainAnimationStep)->Unit(benchmark::kMillisecond);

void BM_TerrainBackBitmapMemcpy(benchmark::State& state) {
    std::vector<uint16_t> from(static_cast<size_t>(kViewW) * kViewH, 1), to(from.size());
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), from.size() * 2);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_TerrainBackBitmapMemcpy)->Unit(benchmark::kMicrosecond);

void BM_TerrainNaivePixelBlend(benchmark::State& state) {
    TerrainScene& s = Scene();
    const std::vector<uint16_t>& a = s.types[0].texture->pixels;
    const std::vector<uint16_t>& b = s.types[1].texture->pixels;
    std::vector<uint16_t> out(static_cast<size_t>(kViewW) * kViewH);
    for (auto _ : state) {
        for (int32_t y = 0; y < kViewH; ++y)
            for (int32_t x = 0; x < kViewW; ++x) {
                const uint32_t op = static_cast<uint32_t>((x + y) & 31), S = a[(y & 63) * 64 + (x & 63)],
                               D = b[(y & 63) * 64 + (x & 63)];
                uint32_t p = 0;
                for (uint32_t shift : {10u, 5u, 0u}) {
                    const uint32_t v = (S >> shift & 31) * op + (D >> shift & 31) * (31 - op) + 16;
                    p |= ((v + (v >> 5)) >> 5) << shift;
                }
                out[static_cast<size_t>(y) * kViewW + x] = static_cast<uint16_t>(p);
            }
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_TerrainNaivePixelBlend)->Unit(benchmark::kMillisecond);

}  // namespace terrain_draw_bench
