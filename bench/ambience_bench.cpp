// The terrain ambience's evaluation under a scrolling view.
// - One evaluation (samples, counts, the building search, the kinds) of the map under a
//   1600 x 1200 view, moved 16 units between two evaluations across a generated map of
//   2048 x 2048 pass cells (32768 units a side) with water, trees, buildings and a partly explored
//   ground. Goal: under 0.2 ms.
// - Its outside reference: a bare loop over the same samples reading the same grids and the
//   exploration, and nothing else.
#include "game/map/exploration.h"
#include "game/map/map.h"
#include "game/map/terrain.h"
#include "game/objects/map_obj.h"
#include "game/world/world.h"
#include "sound/terrain_ambience.h"
#include "view/map_view.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace ambience_bench {

constexpr int32_t kSide = 32768;
const TRect kFirstView{4096, 4096, 4096 + 1599, 4096 + 1199};

uint32_t g_Seed = 4242;
int32_t Next(int32_t n) {
    g_Seed = g_Seed * 1103515245u + 12345u;
    return static_cast<int32_t>((g_Seed >> 8) % static_cast<uint32_t>(n));
}

struct TScene {
    std::unique_ptr<CZRMap> map;
    std::vector<std::unique_ptr<CZRMapObj>> buildings;
    TScene() {
        map = std::make_unique<CZRMap>(TRect{0, 0, kSide - 1, kSide - 1});
        SetCurrentMap(map.get());
        ZRGridNibble& terrain = map->GetTerrain()->GetTerrainGrid();
        ZRGridDecor& decors = map->GetDecorGrid();
        for (uint32_t y = 0; y < kSide; y += 64)
            for (uint32_t x = 0; x < kSide; x += 64) {
                const int32_t r = Next(100);
                if (r < 25) terrain.Set(x, y, 13);
                else if (r < 55) decors.Set(x, y, 5);
                else if (r < 60) decors.Set(x, y, 6);
            }
        // Player 0 has explored three slots in four.
        for (int32_t y = 0; y < kSide; y += 1024)
            for (int32_t x = 0; x < kSide; x += 1024)
                if (Next(4) != 0) map->GetExploration()->SetState(TPoint{x, y}, 0, 3);
        // Buildings without ambient sounds on the way (the search still visits them).
        for (int i = 0; i < 2000; ++i) {
            auto o = std::make_unique<CZRMapObj>(nullptr, 1);
            o->dwFlags = kMapObjBuilding;
            o->SetPos(TPoint{Next(kSide), Next(kSide)}, false, false);
            buildings.push_back(std::move(o));
        }
        static const std::string tree = "Oak tree", stone = "Stone";
        TDecorSoundNames names[256] = {};
        names[5] = TDecorSoundNames{&tree, nullptr, nullptr};
        names[6] = TDecorSoundNames{&stone, nullptr, nullptr};
        BuildTreeTable(names);
    }
    ~TScene() {
        buildings.clear();
        SetCurrentMap(nullptr);
    }
};

TScene& Scene() {
    static TScene s_Scene;
    return s_Scene;
}

// The view's map rectangle after `step` scrolls of 16 units right and down (wrapping).
TRect Covered(int64_t step) {
    const int32_t d = static_cast<int32_t>((step * 16) % 16384);
    TRect v{kFirstView.left + d, kFirstView.top + d, kFirstView.right + d, kFirstView.bottom + d};
    return CZRView::ScreenRectToMap(v);
}

void BM_AmbienceEvaluation(benchmark::State& state) {
    TScene& s = Scene();
    CZRTerrainAmbience ambience(nullptr);
    int64_t step = 0;
    for (auto _ : state) {
        ambience.EvaluateRect(*s.map, Covered(step++), 0);
        benchmark::DoNotOptimize(ambience.GetLoopKind());
    }
    state.counters["samples"] = ambience.GetCounts().cells;
}
BENCHMARK(BM_AmbienceEvaluation)->Unit(benchmark::kMicrosecond);

void BM_AmbienceBareSamples(benchmark::State& state) {
    TScene& s = Scene();
    ZRGridNibble& terrain = s.map->GetTerrain()->GetTerrainGrid();
    ZRGridDecor& decors = s.map->GetDecorGrid();
    const CZRExploration& exploration = *s.map->GetExploration();
    int64_t step = 0;
    for (auto _ : state) {
        const TRect c = Covered(step++);
        const TRect r{c.left + 192, c.top + 192, c.right - 192, c.bottom - 192};
        int32_t sea = 0, tree = 0, unexplored = 0;
        for (int32_t y = r.top; y < r.bottom; y += 64)
            for (int32_t x = r.left; x < r.right; x += 64) {
                if (!exploration.IsExplored(TPoint{x, y}, 0)) {
                    ++unexplored;
                    continue;
                }
                sea += terrain.Get(static_cast<uint32_t>(x), static_cast<uint32_t>(y)) == 13;
                tree += IsTreeDecorType(decors.Get(static_cast<uint32_t>(x), static_cast<uint32_t>(y)) & 0xFF);
            }
        benchmark::DoNotOptimize(sea + tree + unexplored);
    }
}
BENCHMARK(BM_AmbienceBareSamples)->Unit(benchmark::kMicrosecond);

}  // namespace ambience_bench
