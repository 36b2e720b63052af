// The minimap's picture, drawn anew every second: the 512 x 512 picture of an 8192 x 8192 map
// with four terrain types, a light ramp, a decoration on every fifth tile and 2000 objects (a
// third of them 200 units wide, the rest 32), by RenderMiniMapPicture; goal under 5 ms. Beside
// it, its outside reference: a plain pass writing the same 512 x 512 pixels from one table look-up
// each, the least any picture of that size costs.
#include "engine/graphics/bitmap.h"
#include "game/map/map.h"
#include "game/map/terrain.h"
#include "game/map/terrain_type.h"
#include "game/objects/map_obj.h"
#include "game/objects/script_class.h"
#include "game/world/world.h"
#include "object/handle_table.h"
#include "object/thread_manager.h"
#include "view/minimap.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

constexpr int kMinimapObjects = 2000;

uint32_t NextMinimapRandom(uint32_t& seed, uint32_t n) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) % n;
}

struct TMinimapScene {
    TMinimapScene() : scheduler(1000, 32) {
        ResetHandleTable();
        GetWorld().ResetState();
        ResetWorld();
        SetGameSchedulers(&scheduler, nullptr, nullptr);
        GetWorld().SetMap(std::make_unique<CZRMap>(8192, 8192));
        CZRMap& map = *GetCurrentMap();
        CZRTerrain& t = *map.GetTerrain();
        for (uint32_t y = 0; y < 8192; y += 32)
            for (uint32_t x = 0; x < 8192; x += 32) {
                t.GetLightGrid().Set(x, y, 8 + (x + y) / 1024);
                t.GetTerrainGrid().Set(x, y, (x / 512 + y / 768) % 4);
                if ((x / 64 + y / 64) % 5 == 0) map.GetDecorGrid().Set(x, y, 1);
            }
        for (int32_t i = 0; i < 4; ++i) types[i].averageColor = static_cast<uint16_t>(0x1084 * (i + 1));
        big.m_radius = 200;
        small.m_radius = 32;
        uint32_t seed = 17;
        for (int i = 0; i < kMinimapObjects; ++i) {
            auto* o = new CZRMapObj(i % 3 ? &small : &big, 1);
            o->dwFlags = (i % 3 ? kMapObjUnit : kMapObjBuilding) | (1u << (i % 4));
            o->SetPos(TPoint{static_cast<int32_t>(NextMinimapRandom(seed, 8192)),
                             static_cast<int32_t>(NextMinimapRandom(seed, 8192))},
                      false, false);
        }
        for (int32_t p = 0; p < 4; ++p) GetWorld().State().players[p].color = 0x7C00 >> (5 * p % 15);
    }
    ~TMinimapScene() {
        ResetWorld();
        SetGameSchedulers(nullptr, nullptr, nullptr);
        GetWorld().ResetState();
        ResetHandleTable();
    }
    CZRThreadManager scheduler;
    CZRTerrainType types[16];
    CZRScriptClass big, small;
};

void BM_MiniMap512With2000Objects(benchmark::State& state) {
    TMinimapScene scene;
    CBitmap picture;
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            RenderMiniMapPicture(&picture, 512, *GetCurrentMap(), scene.types, 16, false));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_MiniMap512With2000Objects)->Unit(benchmark::kMillisecond);

// The reference: one table look-up per pixel of a 512 x 512 picture.
void BM_MiniMapReferenceTablePass(benchmark::State& state) {
    std::vector<uint16_t> table(65536), pixels(512 * 512);
    for (size_t i = 0; i < table.size(); ++i) table[i] = static_cast<uint16_t>(i * 2654435761u >> 17);
    uint32_t frame = 0;
    for (auto _ : state) {
        for (uint32_t i = 0; i < pixels.size(); ++i) pixels[i] = table[(i * 7 + frame) & 0xFFFF];
        ++frame;
        benchmark::DoNotOptimize(pixels.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_MiniMapReferenceTablePass)->Unit(benchmark::kMillisecond);

} // namespace
