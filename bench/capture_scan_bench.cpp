// The capture scan of capturable objects: 2000 of them among 5000 units on a 32768-unit map,
// sight 1024, nobody to capture them (the worst case: every scan walks its whole circle). The
// grid walk, which skips cells without units, is set beside a brute-force pass over every unit.
// Figures are scans per second.
#include "game/map/map.h"
#include "game/objects/script_obj.h"
#include "game/world/world.h"
#include "object/handle_table.h"
#include "object/thread_manager.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace {

constexpr int kUnits = 5000;
constexpr int kCapturable = 2000;
constexpr int32_t kSight = 1024;

struct TScene {
    TScene() : map(TRect{0, 0, 32767, 32767}), scheduler(1000, 32) {
        ResetHandleTable();
        GetWorld().ResetState();
        GetWorld().State().players[3].kind = kCapturablePlayerKind;
        SetCurrentMap(&map);
        SetGameSchedulers(&scheduler, nullptr, nullptr);
        uint32_t seed = 12345;
        auto next = [&seed] {
            seed = seed * 1103515245u + 12345u;
            return static_cast<int32_t>((seed >> 8) % 32768);
        };
        for (int i = 0; i < kUnits; ++i) {
            auto* o = new CZRScriptObj(nullptr, 1);
            o->SetPos(TPoint{next(), next()}, true, true);
            o->SetPlayer(3);  // all capturable: nobody captures anybody
            o->SetMapFlags(kMapObjUnit);
            o->sight = kSight;
            o->health = 1;
            objects.emplace_back(o);
        }
    }
    ~TScene() {
        objects.clear();
        SetGameSchedulers(nullptr, nullptr, nullptr);
        SetCurrentMap(nullptr);
        GetWorld().ResetState();
        ResetHandleTable();
    }
    CZRMap map;
    CZRThreadManager scheduler;
    std::vector<std::unique_ptr<CZRScriptObj>> objects;
};

void BM_CaptureScanGrid(benchmark::State& state) {
    TScene scene;
    for (auto _ : state)
        for (int i = 0; i < kCapturable; ++i) scene.objects[static_cast<size_t>(i)]->CaptureScan();
    state.SetItemsProcessed(state.iterations() * kCapturable);
}
BENCHMARK(BM_CaptureScanGrid)->Unit(benchmark::kMillisecond);

void BM_CaptureScanReference_BruteForce(benchmark::State& state) {
    TScene scene;
    for (auto _ : state) {
        int found = 0;
        for (int i = 0; i < kCapturable; ++i) {
            const CZRScriptObj& me = *scene.objects[static_cast<size_t>(i)];
            for (const auto& o : scene.objects) {
                const int64_t dx = o->x - me.x, dy = o->y - me.y;
                if (o.get() != &me && (o->dwFlags & kMapObjUnit) && dx * dx + dy * dy <= int64_t(kSight) * kSight &&
                    o->GetPlayer() != me.GetPlayer())
                    ++found;
            }
        }
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed(state.iterations() * kCapturable);
}
BENCHMARK(BM_CaptureScanReference_BruteForce)->Unit(benchmark::kMillisecond);

}  // namespace
