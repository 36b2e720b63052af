// CZRMap::EnumObjsInCircle: 3000 objects spread over a 16384 x 16384 map, circles
// of radius 1000 around random points, asked for units as player 0 sees them (hidden enemies
// filtered). Beside it the outside reference: a linear scan of every object with the same tests.
// Figures are queries per second; the slot walk should be an order of magnitude ahead.
#include "game/map/map.h"
#include "game/objects/map_obj.h"
#include "game/world/world.h"
#include "object/handle_table.h"
#include "object/thread_manager.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

namespace {

constexpr int kEnumObjects = 3000;
constexpr int kQueries = 256;
constexpr int32_t kEnumSide = 16384;
constexpr int32_t kRadius = 1000;

struct TEnumScene {
    TEnumScene() : scheduler(1000, 32) {
        ResetHandleTable();
        GetWorld().ResetState();
        ResetWorld();
        SetGameSchedulers(&scheduler, nullptr, nullptr);
        GetWorld().SetMap(std::make_unique<CZRMap>(kEnumSide, kEnumSide));
        map = GetCurrentMap();
        uint32_t seed = 12345;
        auto next = [&seed](int32_t n) {
            seed = seed * 1103515245u + 12345u;
            return static_cast<int32_t>((seed >> 8) % static_cast<uint32_t>(n));
        };
        for (int i = 0; i < kEnumObjects; ++i) {
            auto* o = new CZRMapObj(nullptr, 1);
            // Two thirds units, a third buildings; every tenth hidden; players 0..3.
            o->dwFlags = (i % 3 ? kMapObjUnit : kMapObjBuilding) | (i % 10 == 0 ? kMapObjHidden : 0u) | (1u << (i % 4));
            o->SetPos(TPoint{next(kEnumSide), next(kEnumSide)}, false, false);
            objects.push_back(o);
        }
        for (int i = 0; i < kQueries; ++i) centres.push_back(TPoint{next(kEnumSide), next(kEnumSide)});
    }
    ~TEnumScene() {
        ResetWorld();  // the map deletes its objects
        SetGameSchedulers(nullptr, nullptr, nullptr);
        GetWorld().ResetState();
        ResetHandleTable();
    }
    CZRThreadManager scheduler;
    CZRMap* map = nullptr;
    std::vector<CZRMapObj*> objects;
    std::vector<TPoint> centres;
};

// The reference: every object tested in turn, with the slot walk's rules.
void LinearScan(const TEnumScene& scene, TPoint c, std::deque<CZRMapObj*>* out) {
    out->clear();
    const uint32_t seen = GetWorld().State().players[0].sightMask;
    const int64_t r2 = static_cast<int64_t>(kRadius) * kRadius;
    for (CZRMapObj* o : scene.objects) {
        if (!(o->dwFlags & kMapObjUnit)) continue;
        const int64_t dx = static_cast<int64_t>(o->x) - c.x, dy = static_cast<int64_t>(o->y) - c.y;
        if (dx * dx + dy * dy > r2) continue;
        if ((o->dwFlags & kMapObjHidden) && !(o->dwFlags & kMapObjPlayerMask & seen)) continue;
        out->push_back(o);
    }
}

// Both sides must find the same objects for every circle, or the figures compare nothing.
bool SameResults(const TEnumScene& scene) {
    std::deque<CZRMapObj*> walked, scanned;
    for (const TPoint& c : scene.centres) {
        scene.map->EnumObjsInCircle(&walked, c, kRadius, kMapObjUnit, nullptr, nullptr, 0);
        LinearScan(scene, c, &scanned);
        std::vector<CZRMapObj*> a(walked.begin(), walked.end()), b(scanned.begin(), scanned.end());
        std::sort(a.begin(), a.end());
        std::sort(b.begin(), b.end());
        if (a != b) return false;
    }
    return true;
}

void BM_EnumObjsInCircle(benchmark::State& state) {
    TEnumScene scene;
    if (!SameResults(scene)) {
        state.SkipWithError("the slot walk and the linear scan found different objects");
        return;
    }
    std::deque<CZRMapObj*> out;
    size_t found = 0;
    for (auto _ : state) {
        for (const TPoint& c : scene.centres) {
            scene.map->EnumObjsInCircle(&out, c, kRadius, kMapObjUnit, nullptr, nullptr, 0);
            found += out.size();
        }
    }
    benchmark::DoNotOptimize(found);
    state.SetItemsProcessed(state.iterations() * kQueries);
}
BENCHMARK(BM_EnumObjsInCircle)->Unit(benchmark::kMicrosecond);

void BM_EnumObjsInCircleReference_LinearScan(benchmark::State& state) {
    TEnumScene scene;
    std::deque<CZRMapObj*> out;
    size_t found = 0;
    for (auto _ : state) {
        for (const TPoint& c : scene.centres) {
            LinearScan(scene, c, &out);
            found += out.size();
        }
    }
    benchmark::DoNotOptimize(found);
    state.SetItemsProcessed(state.iterations() * kQueries);
}
BENCHMARK(BM_EnumObjsInCircleReference_LinearScan)->Unit(benchmark::kMicrosecond);

}  // namespace
