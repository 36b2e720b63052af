// settlement_test_util.h -- the building tests' world with real settlements: the shared GamePlay
// constants written to "data/zrConst.ini", recording settlement services, and makers of map-record
// settlements, town halls and units. Test code only.
#pragma once

#include "game/buildings/building.h"
#include "game/buildings/building_world_test.h"
#include "game/buildings/holder.h"
#include "game/buildings/settlement.h"
#include "game/map/map.h"
#include "game/units/unit.h"
#include "game/world/world.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace settlement_test_detail {

class CRecordingSettlementServices : public ISettlementServices {
public:
    TSettlementStatsRecord* GetStatsRecord(int32_t player) override { return &stats[player]; }
    void OnOwnerChanged(CZRSettlement*, int32_t from, int32_t to) override { changes.emplace_back(from, to); }
    void AddZoomMapMarker(CZRSettlement*) override { ++markers; }
    CWindow* GetIconParent() override { return parent; }
    uint16_t GetFirstSelected() override { return selected; }
    bool IsExploredLocally(TPoint) override { return explored; }

    std::map<int32_t, TSettlementStatsRecord> stats;
    std::vector<std::pair<int32_t, int32_t>> changes;
    int markers = 0;
    CWindow* parent = nullptr;
    uint16_t selected = 0xFFFF;
    bool explored = false;
};

// The world with real settlements and the shared GamePlay constants (plus extra lines), and more
// class or script files when given.
struct TTown {
    explicit TTown(const std::string& extra = "", const std::vector<std::pair<std::string, std::string>>& files = {})
        : w(files) {
        EXPECT_TRUE(w.folder.WriteFile("data/zrConst.ini", std::string(zrtest::kGamePlayConstants) + extra));
        w.UseRealSettlements();
        GetWorld().Ports().settlementServices.Install(&services);
    }
    ~TTown() { GetWorld().Ports().settlementServices.Install(nullptr); }

    // A map-record settlement (type 1 town hall, 2 village, 0 outpost) with a holder of 2.
    CZRSettlement* Make(int32_t index, int32_t player, int32_t type, int32_t population, int32_t maxpop,
                        int32_t gold = 0, int32_t food = 0) {
        TSettlementInit init;
        init.player = player;
        init.type = type;
        init.maxPopulation = maxpop;
        init.holderCapacity = 2;
        init.maxGold = 1000;
        init.maxFood = 500;
        init.population = population;
        init.gold = gold;
        init.food = food;
        return static_cast<CZRSettlement*>(w.map->GetOrCreateSettlement(index, init));
    }
    // A plain building of the class "TownHall", made directly and joined to the settlement.
    CZRBuilding* Hall(CZRSettlement* s, TPoint p) {
        auto* b = new CZRBuilding(w.Class("TownHall"), 1);
        b->StartScripts();
        b->SetPos(p, true, true);
        b->CZRScriptObj::SetPlayer(s->GetPlayer());
        s->AddBuilding(b);
        return b;
    }
    CZRUnit* Unit(const char* cls, TPoint p, int32_t player) { return ZrCast<CZRUnit>(w.SpawnObj(cls, p, player)); }

    buildingtest::World w;
    CRecordingSettlementServices services;
};

}  // namespace settlement_test_detail
