// unit_world_test.h -- a small game for the unit tests: unit classes read from class files, a
// map, the synchronised scheduler with its checksum, the script engine with the real module
// list (plus Mark(Obj, int)), the class registries, the unit bonus table, a straight test path,
// a fake hero and holder, and recording unit services: the shared test world with these classes
// and fakes. Test code only.
#pragma once

#include "engine/files/scratch_folder.h"
#include "game/entity/entity.h"
#include "game/map/map.h"
#include "game/movement/path.h"
#include "game/units/unit.h"
#include "object/thread_manager.h"
#include "support/test_world.h"

#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace unittest {

// (game time, object handle, value) of every Mark call; the object log.
using zrtest::g_LogLines;
using zrtest::g_Marks;
using zrtest::Marked;

// A straight path: the listed points one after another, each given with the unit's step time.
class CTestPath : public CZRPath {
    ZR_DECLARE_CLASS()
public:
    static constexpr uint16_t kClassId = 0x8001;
    CTestPath() = default;
    explicit CTestPath(std::vector<TPoint> points) : m_Points(std::move(points)) {}
    void Persist(CZRPersistStream& stream) override;
    bool NextStep(TPoint* point, uint32_t* time) override;
    void StepDone() override { ++m_Done; }
    bool GetEndPoint(TPoint* point) override;
    int32_t GetRemaining() override { return static_cast<int32_t>(m_Points.size() - m_Next); }
    void Recast() override {}
    int32_t GetStepLength() override { return 0; }
    int32_t GetStatus() override { return kPathReached; }
    CZRSPath* GetStepPath() override { return nullptr; }
    TPathTarget GetTarget() override;

    uint32_t Done() const { return m_Done; }

private:
    std::vector<TPoint> m_Points;
    uint32_t m_Next = 0;
    uint32_t m_Done = 0;
};

// A hero: a unit that leads an army of at most `capacity` units.
class CFakeHero : public CZRUnit, public IZRArmyLeader {
public:
    CFakeHero(CZRScriptClass* cls, size_t capacity) : CZRUnit(cls, 1), m_Capacity(capacity) { SetMapFlags(kMapObjHero); }
    IZRArmyLeader* AsArmyLeader() override { return this; }
    bool IsArmyFull() override { return army.size() >= m_Capacity; }
    bool HasArmyMember(uint16_t u) override;
    void AddArmyMember(uint16_t u) override { army.push_back(u); }
    void RemoveArmyMember(uint16_t u) override;
    void OnArmyJoined(CZRUnit*) override { ++joined; }
    void OnArmyLeft(CZRUnit*) override { ++left; }
    int32_t GetLastArmyExpBonus() override { return expBonus; }
    void NoteArmyMemberAttacked(uint16_t u, uint32_t time) override {
        lastAttacked = u;
        lastAttackedTime = time;
    }
    bool GetFormationBonus(TFormationBonus* out) override {
        if (!hasFormation) return false;
        *out = formation;
        return true;
    }
    void DebugLog(const char* text) override { log += text; }

    std::vector<uint16_t> army;
    int joined = 0, left = 0;
    int32_t expBonus = 0;
    uint16_t lastAttacked = 0xFFFF;
    uint32_t lastAttackedTime = 0;
    bool hasFormation = false;
    TFormationBonus formation;
    std::string log;

private:
    size_t m_Capacity;
};

// The settlement behind the fake holder: exit pacing, a food store and an exit point.
class CFakeSettlement : public IZRHolderSettlement {
public:
    uint16_t GetSettlementHandle() override { return handle; }
    int32_t GetLastExited() override { return lastExited; }
    void SetLastExited(int32_t time) override { lastExited = time; }
    int32_t GetExitInterval() override { return exitInterval; }
    int32_t TakeFood(int32_t amount) override;
    bool GetExitPoint(bool waterUnit, int32_t x, int32_t y, TPoint* out) override;
    TPoint GetCenter() override { return center; }
    int32_t GetStoredFood() override { return food; }
    int32_t GetSettlementPlayer() override { return player; }
    uint16_t handle = 4321;
    int32_t player = 3;
    int32_t lastExited = 0, exitInterval = 0, food = 0;
    TPoint center{2000, 2000}, exit{2100, 2000};
    std::vector<TPoint> exitAsked;
};

// A holder of units kept by handle.
class CFakeHolder : public IZRUnitHolder {
public:
    void RemoveUnit(uint16_t unit) override;
    bool AddUnit(uint16_t unit, bool force) override;
    uint16_t GetShipHandle() override { return ship; }
    IZRHolderSettlement* GetHolderSettlement() override { return settlement; }
    std::vector<uint16_t> GetUnitHandleList() override { return units; }
    std::vector<uint16_t> units;
    size_t capacity = 16;
    uint16_t ship = 0xFFFF;
    IZRHolderSettlement* settlement = nullptr;
};

// Records what units tell the game; item class bonuses by item type name.
class CRecordingServices : public IUnitServices {
public:
    void AIObjectAdded(CZRMapObj* o) override;
    void AIObjectRemoved(CZRMapObj* o) override;
    void AIRemoveUnitValue(CZRUnit*) override { ++valueOut; }
    void AIAddUnitValue(CZRUnit*) override { ++valueIn; }
    TUnitStatsRecord* GetStatsRecord(int32_t player) override;
    void RemoveFromParty(uint16_t h) override { partyRemoved.push_back(h); }
    uint16_t GetFollowedObject() override { return followed; }
    int32_t GetNeutralMarkColor() override { return 12345; }
    void FeederAdd(CZRUnit*) override { ++fed; }
    void FeederRemove(CZRUnit*) override { --fed; }
    // The real delay (the feeding chain's settings), counted.
    void ScheduleFoodSearch(CZRUnit* u) override;
    bool GetItemClassBonus(const CZRItem* item, TItemClassBonus* out) override;
    void DropItem(CZRUnit*, CZRItem* item, TPoint at) override;
    // Fighting: every unit with a squad id belongs to the one squad below.
    const TUnitSquad* GetObjSquad(const CZRUnit*) override { return &squad; }

    std::vector<std::string> events;
    int valueOut = 0, valueIn = 0, fed = 0, foodSearches = 0;
    std::map<int32_t, TUnitStatsRecord> stats;
    std::vector<uint16_t> partyRemoved;
    uint16_t followed = 0xFFFF;
    std::map<std::string, TItemClassBonus> itemBonuses;
    std::vector<std::string> dropped;
    TUnitSquad squad;
};

class World : public zrtest::CTestWorld {
public:
    // extraFiles: more class or script files (path, text) written before the classes load.
    explicit World(const zrtest::TFiles& extraFiles = {});
    ~World() override;

    // A unit of the class (made through the class registry, which starts its scripts), placed
    // and given the player.
    CZRUnit* Spawn(const char* cls, TPoint p, int32_t player) {
        return CTestWorld::Spawn<CZRUnit>(cls, p, player);
    }
    CFakeHero* SpawnHero(TPoint p, int32_t player, size_t capacity);
    std::vector<int32_t> MarksOf(const CZRMapObj* o) const { return zrtest::MarksOf(o); }
    // Installs the tile path finder as the game's path finder.
    void UseTileFinder();
    // Compiles the script text (signature "void, Unit u, Unit v") into the library under the
    // name and runs it as the unit's command script (slot 0), v being the other unit or null.
    ErrName RunUnitScript(CZRUnit* u, const char* name, const char* text, CZRMapObj* v = nullptr);

    static Entity s_WalkerEntity;

    CRecordingServices services;
    CFakeHolder holder;
};

// The fake holder of the world that is running (the holder resolver answers it for kHolderHandle).
constexpr uint16_t kHolderHandle = 49999;

}  // namespace unittest
