// building_world_test.h -- a small game for the building tests: building, fire and smoke classes
// read from class files, built-in entities, a map, the synchronised scheduler with its checksum,
// the script engine with the real module list (plus Mark(Obj, int)), a command registry, fake
// settlements found by handle, recording services and notifications: the shared test world with
// these classes and fakes. Test code only.
#pragma once

#include "game/buildings/barrack.h"
#include "game/buildings/building.h"
#include "game/buildings/building_links.h"
#include "game/buildings/fire_smoke.h"
#include "game/entity/entity.h"
#include "game/map/map.h"
#include "game/objects/cmd_registry.h"
#include "game/world/ports/ports_test_util.h"
#include "object/thread_manager.h"
#include "support/test_world.h"

#include <map>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace buildingtest {

// (game time, object handle, value) of every Mark call; the object log.
using zrtest::g_LogLines;
using zrtest::g_Marks;
using zrtest::Marked;

struct TNotice {
    std::string type;
    int32_t x = 0, y = 0;
};
extern std::vector<TNotice> g_Notices;

// A settlement as much as buildings ask of it.
class CFakeSettlement : public IZRBuildingSettlement {
public:
    explicit CFakeSettlement(uint16_t handle) : handle(handle) {}
    void AddBuilding(CZRBuilding* b) override;
    void RemoveBuilding(CZRBuilding* b) override;
    void DamageRandomUnit(int32_t amount) override { garrisonHits.push_back(amount); }
    int32_t GetPopulation() override { return population; }
    void SetPopulation(int32_t p) override { population = p; }
    void AddPopDied(int32_t n) override { popDied += n; }
    int32_t GetMinPopulation() override { return minPopulation; }
    int32_t GetResource(int32_t i) override { return i == 0 ? gold : food; }
    void TakeResource(int32_t a, int32_t i) override { (i == 0 ? gold : food) -= a; }
    void AddResource(int32_t a, int32_t i) override;
    void SetPlayer(int32_t index) override;
    CObject* GetHolder() override { return nullptr; }
    bool CanBeAttacked() override { return canBeAttacked; }

    uint16_t handle;
    std::vector<uint16_t> buildings;
    std::vector<int32_t> garrisonHits;
    int32_t population = 0, popDied = 0, minPopulation = 0;
    int32_t gold = 0, food = 0, maxGold = 1000, maxFood = 1000;
    int32_t owner = -1;
    bool canBeAttacked = true;
};

class CRecordingBuildingServices : public IBuildingServices {
public:
    TBuildingStatsRecord* GetStatsRecord(int32_t player) override { return &stats[player]; }
    void RebuildCommandList() override { ++rebuilds; }
    bool IsSightFogOn() override { return fog; }
    uint32_t GetViewMask(int32_t player) override;

    std::map<int32_t, TBuildingStatsRecord> stats;
    int rebuilds = 0;
    bool fog = false;
    std::map<int32_t, uint32_t> viewMasks;
};

class World : public zrtest::CTestWorld {
public:
    // extraFiles: more class or script files (path, text) written before the classes load.
    explicit World(const zrtest::TFiles& extraFiles = {});
    ~World() override;

    // A building of the class made through the class registry (which starts its scripts),
    // placed and given the player.
    CZRBuilding* Spawn(const char* cls, TPoint p, int32_t player) {
        return CTestWorld::Spawn<CZRBuilding>(cls, p, player);
    }
    // A settlement answered for its handle (49000 + its number unless given).
    CFakeSettlement* NewSettlement(uint16_t handle = 0xFFFF);
    // Real settlements from here on: the game's map services make them, buildings and units find
    // them and their holders by handle, and units have their tables. Fake settlements answer no
    // more. ClearObjects then deletes the map's settlements first.
    void UseRealSettlements();
    // A unit of the class made through the class registry, placed and given the player.
    CZRMapObj* SpawnObj(const char* cls, TPoint p, int32_t player);
    std::vector<int32_t> MarksOf(const CZRMapObj* o) const { return zrtest::MarksOf(o); }
    // Real settlements go first: they take their buildings, holders (with the units inside) and
    // stores with them while the scheduler still runs. Buildings next: they delete their fire
    // points, which delete their fire and smoke.
    void ClearObjects() override;
    // The thresholds 75, 50, 25 and the hysteresis 5.
    static TBuildingConstants StandardConstants();

    // Hall: fire points at view offsets (0, -40), (40, -40), (-40, -40); enter point (0, 60) and
    // exit points (60, 0), (-60, 0); four still states. Fire and smoke: animations 0..2 of 1000 ms.
    static Entity s_Hall, s_Plain, s_Fire, s_Smoke;
    // Points explored for the exploration hook; empty with `exploreAll` set.
    static std::set<std::pair<int32_t, int32_t>> s_Explored;
    static bool s_ExploreAll;

    CCmdRegistry commands;
    CRecordingBuildingServices services;
    std::map<uint16_t, std::unique_ptr<CFakeSettlement>> settlements;
    bool realSettlements = false;
    std::unique_ptr<CTestNotices> notices;
};

// Map services whose settlements are bare settlement records, each answered by a fake settlement
// of the same handle.
class CFakeMapServices : public IZRMapServices {
public:
    explicit CFakeMapServices(World& w) : m_World(w) {}
    CZRSettlementBase* CreateSettlement(int32_t index, const TSettlementInit& init) override;
    std::vector<std::pair<int32_t, TSettlementInit>> made;

private:
    World& m_World;
};

constexpr uint16_t kFirstSettlementHandle = 49000;

}  // namespace buildingtest
