// The zoom map's refresh, every 500 ms while it shows: the fog pass over a 1024 x 768 picture of an
// 8192 x 8192 map (the column walk of the local player's exploration, 60 explored circles with
// their soft fine-grid edges, then the copy that switches at the listed rows) and the 2000 unit
// dots; goal under 5 ms. Beside it, its outside reference: a plain copy of the same 1024 x 768
// picture, the least any refresh of that size costs.
#include "engine/graphics/bitmap.h"
#include "game/map/exploration.h"
#include "game/map/map.h"
#include "game/world/world.h"
#include "object/handle_table.h"
#include "object/thread_manager.h"
#include "view/map_pictures.h"
#include "view/zoom_map.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr int kZoomUnits = 2000;

uint32_t NextZoomRandom(uint32_t& seed, uint32_t n) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) % n;
}

struct TZoomScene {
    TZoomScene() : scheduler(1000, 32) {
        ResetHandleTable();
        GetWorld().ResetState();
        ResetWorld();
        SetGameSchedulers(&scheduler, nullptr, nullptr);
        GetWorld().SetMap(std::make_unique<CZRMap>(8192, 8192));
        CZRMap& map = *GetCurrentMap();
        uint32_t seed = 5;
        for (int i = 0; i < 60; ++i)
            map.GetExploration()->MarkCircle(static_cast<int32_t>(NextZoomRandom(seed, 8192)),
                                             static_cast<int32_t>(NextZoomRandom(seed, 8192)), 300 + i * 10, 1);
        for (int i = 0; i < kZoomUnits; ++i)
            units.push_back(TPoint{static_cast<int32_t>(NextZoomRandom(seed, 8192)),
                                   static_cast<int32_t>(NextZoomRandom(seed, 8192))});
        geometry.world = MapWorldRect(map);
        geometry.width = 1024;
        geometry.height = 768;
        base.Create(1024, 768, PIXEL_555, nullptr, 1);
        output.Create(1024, 768, PIXEL_555, nullptr, 1);
    }
    ~TZoomScene() {
        ResetWorld();
        SetGameSchedulers(nullptr, nullptr, nullptr);
        GetWorld().ResetState();
        ResetHandleTable();
    }
    CZRThreadManager scheduler;
    std::vector<TPoint> units;
    TZoomMapGeometry geometry;
    CBitmap base, output;
    TZoomFogColumns fog;
};

void BM_ZoomMapFogAndDots1024x768(benchmark::State& state) {
    TZoomScene scene;
    CZRMap& map = *GetCurrentMap();
    const TRect& b = map.GetBounds();
    for (auto _ : state) {
        BuildZoomFogColumns(scene.geometry, b.top, b.bottom, MakeExplorationProbe(map.GetExploration(), 0),
                            [&map](int32_t x, int32_t y) { return map.GetHeight(x, y); }, scene.fog);
        ApplyZoomFog(&scene.base, &scene.output, scene.fog, 0x3DC9);
        for (const TPoint& u : scene.units)
            PlotZoomMapDot(&scene.output, scene.geometry.WorldToPicture(TPoint{u.x, (u.y * 181) >> 8}), 0x7FFF);
        benchmark::ClobberMemory();
    }
    state.counters["switches"] = static_cast<double>(scene.fog.rows.size() - scene.fog.start.size());
}
BENCHMARK(BM_ZoomMapFogAndDots1024x768)->Unit(benchmark::kMillisecond);

// The reference: one plain copy of a 1024 x 768 15-bit picture.
void BM_ZoomMapReferenceCopy(benchmark::State& state) {
    std::vector<uint16_t> a(1024 * 768, 0x1234), b(1024 * 768);
    for (auto _ : state) {
        std::memcpy(b.data(), a.data(), a.size() * sizeof(uint16_t));
        benchmark::DoNotOptimize(b.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_ZoomMapReferenceCopy)->Unit(benchmark::kMillisecond);

} // namespace
