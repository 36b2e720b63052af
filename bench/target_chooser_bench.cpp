// Target choosers: 500 units choose a target among 3000 units of two hostile players on an
// 8192 x 8192 map, every 500 ms of game time (the danger each choice adds decays between rounds,
// as in a battle). The choosers walk the object grid's cells that meet the sight circle and skip
// cells without enemies; beside them the outside reference scans all 3000 objects in the same
// order with the same scoring. Both sides must pick the same targets round after round, or the
// figures compare nothing. Figures are choices per second (items).
#include "game/map/map.h"
#include "game/objects/script_class.h"
#include "game/units/unit.h"
#include "game/units/unit_combat.h"
#include "game/world/world.h"
#include "object/handle_table.h"
#include "object/thread_manager.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

namespace target_chooser_bench_detail {

constexpr int kObjects = 3000;
constexpr int kChoosers = 500;
constexpr int32_t kSide = 8192;
constexpr uint32_t kRound = 500;

struct TChooserScene {
    TChooserScene() : map(TRect{0, 0, kSide - 1, kSide - 1}), scheduler(1000, 32) {
        ResetHandleTable();
        GetWorld().ResetState();
        TGameState& g = GetWorld().State();
        for (int p = 0; p < 2; ++p) {
            g.players[p].alliedMask = 1u << p;
            g.players[p].enemyMask = 1u << (1 - p);
            g.players[p].sightMask = 1u << p;
        }
        SetCurrentMap(&map);
        SetGameSchedulers(&scheduler, nullptr, nullptr);
        // A melee fighter's class: slash, no projectile, radius 10.
        cls.m_damage_type = 0;
        cls.m_projectile_class = kUnsetText;
        cls.m_radius = 10;
        uint32_t seed = 12345;
        auto next = [&seed](int32_t n) {
            seed = seed * 1103515245u + 12345u;
            return static_cast<int32_t>((seed >> 8) % static_cast<uint32_t>(n));
        };
        for (int i = 0; i < kObjects; ++i) {
            auto* u = new CZRUnit(&cls, 1);
            u->SetPos(TPoint{next(kSide), next(kSide)}, true, true);
            u->SetPlayer(i % 2);
            u->health = u->maxhealth = 100;
            u->sight = 600;
            u->range = i % 5 == 0 ? 300 : 50;
            units.push_back(u);
        }
        // The reference's order is the grid walk's: rows, then columns, then age within a cell.
        order = units;
        std::stable_sort(order.begin(), order.end(), [](const CZRUnit* a, const CZRUnit* b) {
            const int32_t ra = a->y / CZRObjGrid::kCellSize, rb = b->y / CZRObjGrid::kCellSize;
            if (ra != rb) return ra < rb;
            return a->x / CZRObjGrid::kCellSize < b->x / CZRObjGrid::kCellSize;
        });
    }
    ~TChooserScene() {
        for (CZRUnit* u : units) delete u;
        SetGameSchedulers(nullptr, nullptr, nullptr);
        SetCurrentMap(nullptr);
        GetWorld().ResetState();
        ResetHandleTable();
    }

    // One round: the first 500 units choose; then 500 ms of game time pass.
    template <class F> void Round(F&& choose, std::vector<uint32_t>* chosen) {
        for (int i = 0; i < kChoosers; ++i) {
            CZRScriptObj* t = choose(units[static_cast<size_t>(i)]);
            if (chosen) chosen->push_back(t ? t->GetHandle() : 0xFFFFu);
        }
        scheduler.RunUntil(scheduler.GetTime() + kRound);
    }

    // The reference: every object tested against the sight circle and the filter, in grid order.
    CZRScriptObj* Scan(CZRUnit* u) const {
        TargetChooser chooser(u, false, nullptr);
        const int64_t r2 = static_cast<int64_t>(u->sight) * u->sight;
        for (CZRUnit* o : order) {
            const int64_t dx = static_cast<int64_t>(o->x) - u->x, dy = static_cast<int64_t>(o->y) - u->y;
            if (dx * dx + dy * dy > r2 || !chooser.Filter().Passes(o)) continue;
            if (!chooser.Visit(o)) break;
        }
        if (auto* best = ZrCast<CZRUnit>(chooser.Best())) best->AddDanger(1);
        return chooser.Best();
    }

    CZRMap map;
    CZRThreadManager scheduler;
    CZRScriptClass cls;
    std::vector<CZRUnit*> units, order;
};

// Five rounds on two fresh scenes: the same targets, one by one.
bool SameTargets() {
    std::vector<uint32_t> walked, scanned;
    {
        TChooserScene scene;
        for (int r = 0; r < 5; ++r) scene.Round([](CZRUnit* u) { return u->FindTargetInSquadSight(nullptr); }, &walked);
    }
    {
        TChooserScene scene;
        for (int r = 0; r < 5; ++r) scene.Round([&scene](CZRUnit* u) { return scene.Scan(u); }, &scanned);
    }
    return walked == scanned && std::count(walked.begin(), walked.end(), 0xFFFFu) < static_cast<long>(walked.size());
}

void BM_TargetChoosers(benchmark::State& state) {
    if (!SameTargets()) {
        state.SkipWithError("the grid walk and the linear scan chose different targets");
        return;
    }
    TChooserScene scene;
    for (auto _ : state) scene.Round([](CZRUnit* u) { return u->FindTargetInSquadSight(nullptr); }, nullptr);
    state.SetItemsProcessed(state.iterations() * kChoosers);
}
BENCHMARK(BM_TargetChoosers)->Unit(benchmark::kMicrosecond);

void BM_TargetChoosersReference_LinearScan(benchmark::State& state) {
    TChooserScene scene;
    for (auto _ : state) scene.Round([&scene](CZRUnit* u) { return scene.Scan(u); }, nullptr);
    state.SetItemsProcessed(state.iterations() * kChoosers);
}
BENCHMARK(BM_TargetChoosersReference_LinearScan)->Unit(benchmark::kMicrosecond);

}  // namespace target_chooser_bench_detail
