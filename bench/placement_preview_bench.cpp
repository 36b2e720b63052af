// The editor's placement preview refresh: a 1,000-unit block (the demo's soldiers, 500 of each of
// two players in facing blocks) and 20 houses, each near one of 20 settlements (a demo town hall
// with its settlement), all listed in one preview, every object with a drawable, on the demo's
// data and a flat 32768 x 32768 map. One refresh re-tests every listed object (the units' ground
// rules, the houses' footprint, points and settlement search) and re-shades it.
//
// Figures (medians of processor time per refresh): "grid_ms" with the settlement search walking
// the object grid round each house, beside "linear_ms", the same refresh whose settlement search
// offers every building on the map in turn. Goal: grid_ms under 2 ms.
#include "bench_armies.h"
#include "bench_timing.h"
#include "editor/tools/object_feedback.h"
#include "game/buildings/building.h"
#include "game/buildings/settlement.h"
#include "game/objects/sc_registry.h"
#include "session/game.h"
#include "view/visible.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace placement_preview_bench_detail {

using namespace bench_armies;

constexpr int kSettlements = 20;
constexpr int kRounds = 200;

constexpr TArmies kBlock{500, 50, 40, 160, [](int, int) { return false; }};

const char kSettings[] =
    "<settings>\n"
    "  <game name=\"games/Preview\" type=\"single\"/>\n"
    "  <settings syncseed=\"111\" normseed=\"22\"/>\n"
    "  <player id=\"1\"/>\n"
    "  <player id=\"2\"/>\n"
    "  <thisplayer id=\"1\"/>\n"
    "</settings>\n";

// Every building on the current map, for the linear search.
std::vector<CZRMapObj*> g_Buildings;

// The same preview whose settlement search offers every building on the map.
class CLinearPreview : public CZRObjectFeedback {
public:
    using CZRObjectFeedback::CZRObjectFeedback;

protected:
    TSettlementCandidates FindSettlementCandidates(CZRMapObj* obj) override {
        TSettlementCandidates found;
        const int32_t reach = SettlementSearchReach(obj);
        for (CZRMapObj* b : g_Buildings) OfferSettlementCandidate(obj, b, reach, &found);
        return found;
    }
};

std::vector<CZRMapObj*> UnitsOnMap() {
    std::vector<CZRMapObj*> units;
    CZRObjGrid& grid = GetCurrentMap()->GetObjGrid();
    for (int32_t row = 0; row < grid.GetRows(); ++row)
        for (int32_t col = 0; col < CZRMap::kSlotsPerRow; ++col)
            for (CZRGridObj* g = grid.GetCell(col, row)->first; g; g = g->NextInCell)
                if (CZRMapObj::FromGrid(g)->dwFlags & kMapObjUnit) units.push_back(CZRMapObj::FromGrid(g));
    return units;
}

// 20 settlements of town halls in two rows away from the block, each with a house 300 units east
// of its hall (listed in the preview), and the units listed too; every listed object gets a
// drawable. Answers the median milliseconds of a refresh.
double TimeRefresh(CZRObjectFeedback& preview, const std::vector<CZRMapObj*>& units, std::deque<CZRVisibleEntity>& drawables,
                   int* placeable) {
    CZRSCRegistry* registry = GetSCRegistry();
    CZRScriptClass* hallClass = registry->FindClass("Townhall");
    CZRScriptClass* houseClass = registry->FindClass("House");
    CZRMap* map = GetCurrentMap();
    std::vector<CZRMapObj*> halls;
    for (int i = 0; i < kSettlements; ++i) {
        const TPoint at{4000 + (i % 10) * 2400, 6000 + (i / 10) * 20000};
        TSettlementInit init;
        init.player = i % 2;
        init.type = 1;
        init.maxPopulation = 20;
        init.holderCapacity = 2;
        init.maxGold = 1000;
        init.maxFood = 500;
        auto* s = static_cast<CZRSettlement*>(map->GetOrCreateSettlement(map->FindFreeSettlementIndex(), init));
        auto* hall = ZrCast<CZRBuilding>(PlaceNewObject(at, hallClass, i % 2));
        if (!s || !hall) return -1;
        s->AddBuilding(hall);
        halls.push_back(hall);
        preview.CreateAt(TPoint{at.x + 300, at.y}, houseClass, 1);
    }
    for (CZRMapObj* u : units) preview.Add(u);
    for (CZRMapObj* o : preview.GetObjects()) o->SetDrawable(&drawables.emplace_back());

    g_Buildings.clear();
    CZRObjGrid& grid = map->GetObjGrid();
    for (int32_t row = 0; row < grid.GetRows(); ++row)
        for (int32_t col = 0; col < CZRMap::kSlotsPerRow; ++col)
            for (CZRGridObj* g = grid.GetCell(col, row)->first; g; g = g->NextInCell)
                if (CZRMapObj::FromGrid(g)->dwFlags & kMapObjBuilding) g_Buildings.push_back(CZRMapObj::FromGrid(g));

    preview.Start();
    std::vector<double> ms;
    for (int r = 0; r < kRounds; ++r) {
        ThreadEntry* entry = preview.FindThread(CZRObjectFeedback::kRefreshThread);
        const double t0 = ThreadCpuSeconds();
        preview.Refresh(entry);
        ms.push_back((ThreadCpuSeconds() - t0) * 1000);
    }
    *placeable = 0;
    for (CZRMapObj* o : preview.GetObjects()) *placeable += preview.IsPlaceable(o) ? 1 : 0;

    // The units stay on the map; the houses go with the preview, the halls and settlements here.
    for (CZRMapObj* o : preview.GetObjects()) o->SetDrawable(nullptr);
    for (CZRMapObj* u : units) preview.Remove(u, false);
    for (CZRMapObj* h : halls) {
        if (auto* b = ZrCast<CZRBuilding>(h))
            if (CZRSettlement* s = FindSettlement(b->GetSettlementHandle())) s->RemoveBuilding(b);
        delete h;
    }
    for (int32_t i = 0; i < map->GetSettlementCount(); ++i) map->DeleteSettlement(i);
    g_Buildings.clear();
    return Median(ms);
}

void PreviewRefresh(benchmark::State& state) {
    const fs::path root = fs::temp_directory_path() / ("zr_preview_bench_" + std::to_string(getpid()));
    MakeArmiesRoot(root, "Preview", kBlock, kSettings);
    CArmiesGenerator generator("data/Preview_armies.obj.xml");
    if (!StartArmiesProgram(root, generator)) {
        state.SkipWithError("the game module did not start");
        return;
    }
    if (ErrName err = StartArmiesGame("Preview")) {
        state.SkipWithError(err);
        StopArmiesProgram(root, generator);
        return;
    }
    const std::vector<CZRMapObj*> units = UnitsOnMap();
    double grid = 0, linear = 0;
    int placeableGrid = 0, placeableLinear = 0;
    for (auto _ : state) {
        std::deque<CZRVisibleEntity> drawables;
        {
            CZRObjectFeedback preview(GetGameScheduler(0));
            grid = TimeRefresh(preview, units, drawables, &placeableGrid);
        }
        drawables.clear();
        {
            CLinearPreview preview(GetGameScheduler(0));
            linear = TimeRefresh(preview, units, drawables, &placeableLinear);
        }
        state.SetIterationTime(grid / 1000);
    }
    state.counters["units"] = static_cast<double>(units.size());
    state.counters["grid_ms"] = grid;
    state.counters["linear_ms"] = linear;
    state.counters["placeable_grid"] = placeableGrid;
    state.counters["placeable_linear"] = placeableLinear;
    if (CZRBasicGame* game = GetCurrentGame()) {
        game->End();
        game->DoneGame();
        SetBasicGame(nullptr);
    }
    StopArmiesProgram(root, generator);
}

}  // namespace placement_preview_bench_detail

BENCHMARK(placement_preview_bench_detail::PreviewRefresh)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
