// A hero with 64 members marching: every sample rebuilds the shape (blocks, layouts, jitter),
// turns it to the march, floods the collision grid (129 x 129 cells for the clipping radius of
// 1024) over ground with scattered obstacles and assigns the places by position. The direction
// turns back every other sample, so each sample also reassigns. Budget: well under 1 ms a sample.
#include "game/map/map.h"
#include "game/movement/formation.h"
#include "game/movement/formation_types.h"
#include "game/objects/script_class.h"
#include "game/units/hero.h"
#include "game/world/world.h"
#include "object/handle_table.h"
#include "object/thread_manager.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace formation_bench {

constexpr int kMembers = 64;

struct TMarch {
    TMarch() : map(TRect{0, 0, 8191, 8191}), scheduler(1000, 32) {
        ResetHandleTable();
        GetWorld().ResetState();
        SetCurrentMap(&map);
        SetGameSchedulers(&scheduler, nullptr, nullptr);
        // Scattered single-tile obstacles, one in every 5 x 7 tiles.
        ZRGridPass& pass = map.GetPassGrid();
        for (uint32_t y = 0; y < 8192; y += 16 * 7)
            for (uint32_t x = 0; x < 8192; x += 16 * 5) pass.Set(x + ((y >> 4) % 3) * 16, y, 1);
        heroClass.m_radius = 12;
        heroClass.m_max_army = kMembers;
        footClass.m_formation_radius = 8;
        footClass.m_formation_priority = 2;
        bowClass.SetParent(&footClass);
        bowClass.m_formation_radius = 8;
        bowClass.m_formation_priority = 1;
        auto type = std::make_unique<CZRFormationClass>(nullptr);
        type->name = "Line";
        type->width = 4;
        type->height = 1;
        type->offsetWingsByX = 16;
        type->InsertEntry({&footClass, 1, 2, 0});
        type->InsertEntry({&bowClass, 1, 0, 2});
        types.AddType(std::move(type));
        types.SetDefaultName("Line");
        SetFormationRegistry(&types);
        hero = std::make_unique<CZRHero>(&heroClass, 1);
        hero->SetPos({4000, 4000}, true, true);
        hero->sight = 100000;
        for (int i = 0; i < kMembers; ++i) {
            auto u = std::make_unique<CZRUnit>(i % 3 == 0 ? &bowClass : &footClass, 1);
            u->SetPos({3700 + 40 * (i % 16), 4200 + 40 * (i / 16)}, true, true);
            u->AttachHero(hero.get());
            units.push_back(std::move(u));
        }
    }
    ~TMarch() {
        units.clear();
        hero.reset();
        SetFormationRegistry(nullptr);
        SetGameSchedulers(nullptr, nullptr, nullptr);
        SetCurrentMap(nullptr);
        GetWorld().ResetState();
        ResetHandleTable();
    }
    CZRMap map;
    CZRThreadManager scheduler;
    CZRScriptClass heroClass, footClass, bowClass;
    CZRFCRegistry types;
    std::unique_ptr<CZRHero> hero;
    std::vector<std::unique_ptr<CZRUnit>> units;
};

void BM_FormationSample64(benchmark::State& state) {
    TMarch march;
    CZRFormObj* f = march.hero->GetFormation();
    int64_t n = 0;
    for (auto _ : state) {
        // One sample: the shape is rebuilt, turned, flooded and assigned.
        f->SetShapeClass("Line");
        const TPoint dir = (n % 2 == 0) ? TPoint{200, 30} : TPoint{-200, -30};
        f->PlaceSample({4000 + static_cast<int32_t>(n % 7) * 16, 4000}, dir);
        ++n;
    }
    benchmark::DoNotOptimize(f->GetRadius());
    state.SetItemsProcessed(state.iterations());
    state.counters["places"] = static_cast<double>(f->GetMembers().size());
}
BENCHMARK(BM_FormationSample64)->Unit(benchmark::kMicrosecond);

}  // namespace formation_bench
