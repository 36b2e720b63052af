// Terrain height editing on a 32768 x 32768-unit map (1024 x 1024 height cells): one step of
// the editor's height brush (300 units across: copy the heights, raise the brushed cells, relax,
// write back with the water rules, relight the rectangle grown by 96) and FlattenTerrain over
// 2048 x 2048 units. The budget for each is one 16 ms frame; the figure is the time per step.
// Successive steps alternate between raising and lowering so every step has the same work.
#include "game/map/heights.h"
#include "game/map/map.h"
#include "game/map/terrain.h"
#include "game/world/world.h"
#include "object/handle_table.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <memory>

namespace {

constexpr int32_t kTerrainSide = 32768;

struct TTerrainScene {
    TTerrainScene() {
        ResetHandleTable();
        GetWorld().ResetState();
        ResetWorld();
        map = std::make_unique<CZRMap>(TRect{0, 0, kTerrainSide - 1, kTerrainSide - 1});
        ws = AcquireEditWorkspace();
    }
    ~TTerrainScene() {
        ReleaseEditWorkspace();
        map.reset();
    }
    std::unique_ptr<CZRMap> map;
    TEditWorkspace* ws = nullptr;
};

void BrushStep(benchmark::State& state) {
    TTerrainScene s;
    CZRMap& map = *s.map;
    CZRTerrain& t = *map.GetTerrain();
    const int32_t cx = 16384, cy = 16384, radius = 150;
    bool up = true;
    for (auto _ : state) {
        CopyHeightsToEditBuffer(map);
        TRect r{cx - radius, cy - radius, cx + radius, cy + radius};
        for (int32_t x = r.left; x <= r.right; x += 32)
            for (int32_t y = r.top; y <= r.bottom; y += 32) {
                const int64_t dx = x - cx, dy = y - cy;
                if (dx * dx + dy * dy > int64_t{radius} * radius) continue;
                const size_t p = static_cast<size_t>(x / 32) + static_cast<size_t>(kEditPlaneSide) * (y / 32);
                s.ws->height[p] = up ? 200 : 0;
                s.ws->lock[p] = kLockFixed;
            }
        AdjustHeights(map, &r);
        StoreHeightsFromEditBuffer(map, &r, 1);
        ComputeLightGrid(t.GetHeightGrid(), t.GetLightGrid(), r.left - 96, r.top - 96, r.right + 96, r.bottom + 96);
        benchmark::DoNotOptimize(r);
        up = !up;
    }
    state.counters["budget_ms"] = 16;
}
BENCHMARK(BrushStep)->Unit(benchmark::kMillisecond);

void FlattenTerrain2048(benchmark::State& state) {
    TTerrainScene s;
    CZRMap& map = *s.map;
    bool up = true;
    for (auto _ : state) {
        TRect out{};
        FlattenTerrain(map, 15360, 15360, 15360 + 2047, 15360 + 2047, up ? 200 : 0, &out);
        benchmark::DoNotOptimize(out);
        up = !up;
    }
    state.counters["budget_ms"] = 16;
}
BENCHMARK(FlattenTerrain2048)->Unit(benchmark::kMillisecond);

}  // namespace
