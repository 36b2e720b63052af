// building.h -- CZRBuilding, the base of every building: town halls, houses, towers, barracks,
// gates, shipyards and the rest.
//
// On top of the script object a building carries: its settlement (by handle, asked through
// building_links.h), a damage state 0 intact, 1 light, 2 heavy, 3 broken that follows the health
// with a hysteresis and picks the building's still state, the burning points of fire and smoke
// it owns (fire_smoke.h), enter and exit points for units and ships built from its entity on
// first use, the payment and refund of command costs from its settlement's store, a user-given
// display name, and the visibility test for other players. Buildings never die: at zero health
// they are broken, and a broken building takes the command "broken" and burns at every fire
// point of its entity.
//
// The damage thresholds come from section "GamePlay" of "data/zrConst.ini", read once per game
// (ReadConstants) and checked when read: a value outside 0..100, or a missing one, is logged.
//
// Threads: 58 starts the fire of a building placed damaged (once, after its scripts start).
// Saved form: section "building" (class id 20).
#pragma once

#include "game/objects/point_list.h"
#include "game/objects/script_obj.h"

#include <cstdint>
#include <string>
#include <vector>

class CZRFireSmokePoint;
class IZRBuildingSettlement;

constexpr uint32_t kThreadBuildingFire = 58;

// Damage states.
enum : int32_t {
    kBuildingIntact = 0,
    kBuildingLight = 1,
    kBuildingHeavy = 2,
    kBuildingBroken = 3,
};

// Entity point kinds a building reads.
enum : int32_t {
    kPointEnter = 1,
    kPointExit = 2,
    kPointShot = 3,
    kPointFire = 4,
};

// The GamePlay values buildings read. -1: not read (or missing from the file).
struct TBuildingConstants {
    int32_t Threshold[3] = {-1, -1, -1};  // "BuildingStateThreshold0..2"
    int32_t Hysteresis = -1;             // "BuildingStateHysteresis"
    int32_t BestTargetTrigger = -1;      // "BestTargetBuildingTriggerPercent"
};

// The kept constants, read from "data/zrConst.ini" by the first building of a game.
const TBuildingConstants& GetBuildingConstants();
// Replaces the kept constants (tests) without reading the file.
void SetBuildingConstants(const TBuildingConstants& constants);
// Forgets them: the next building reads the file again (the world's reset between games).
void ResetBuildingConstants();

// Sets a flag for the life of a scope (the "being read" flags of the saved forms).
class CLoadingFlag {
public:
    CLoadingFlag(bool& flag, bool on) : m_Flag(flag), m_Old(flag) { m_Flag = m_Flag || on; }
    ~CLoadingFlag() { m_Flag = m_Old; }
    CLoadingFlag(const CLoadingFlag&) = delete;
    CLoadingFlag& operator=(const CLoadingFlag&) = delete;

private:
    bool& m_Flag;
    bool m_Old;
};

class CZRBuilding : public CZRScriptObj {
    ZR_DECLARE_CLASS()
public:
    // What the class registry makes before Persist fills the object.
    CZRBuilding();
    CZRBuilding(CZRScriptClass* scriptClass, int mostDerived, CZRThreadManager* scheduler = nullptr);
    ~CZRBuilding() override;

    void Persist(CZRPersistStream& stream) override;
    void OnThread(ThreadEntry* entry) override;
    uint32_t GetMaxThreads() override { return CZRScriptable::GetMaxThreads() + 3; }
    void StartScripts() override;
    CZRMapObj* Clone() override;
    void CopyTo(CZRMapObj* other) override;
    void OnAnimFinished() override { CZRScriptObj::OnAnimFinished(); }
    void UpdateVisual() override;
    void ReadMapProps(const TXMLElement* element) override;
    ErrName WriteMapProps(CFile* writer) override;
    bool IsVisibleTo(int32_t player) override;
    void SetUserName(const char* name) override;
    std::string GetDisplayName() override;
    int CanAffordCommand(CZRCmd* cmd) override;
    void RefundCommand(CZRCmd* cmd) override;
    void SetPlayer(int32_t index) override;
    void OnAttacked(CZRScriptObj* attacker) override;
    int Damage(int32_t amount) override;
    // Buildings never die: they break.
    void Die() override {}
    bool IsDead() override { return false; }
    bool IsCmdEnabled(uint32_t id) override;
    TCombatant GetCombatant() override;

    virtual void BuildAccessPoints();
    virtual void UpdateDamageState();
    virtual void OnBroken();
    virtual void OnRepaired() {}
    // The settlement calls these on each of its buildings when a unit enters or leaves its
    // garrison.
    virtual void OnUnitEntered(CZRMapObj*) {}
    virtual void OnUnitLeft(CZRMapObj*) {}
    // The busy flag of a stone circle: set while a global spell cast from it runs. Town halls
    // keep it (and save it); every other building has none and answers false.
    virtual bool IsSpellBusy() const { return false; }
    virtual void SetSpellBusy(bool) {}

    // Settlement.
    // Joins the settlement with that index in the current map's settlement table.
    void JoinSettlement(int32_t index);
    uint16_t GetSettlementHandle() const { return SettlementHandle; }
    // Only the settlement sets and clears it (AddBuilding, RemoveBuilding).
    void SetSettlementHandle(uint16_t handle) { SettlementHandle = handle; }
    IZRBuildingSettlement* GetSettlement() const;
    // The garrison holder of the settlement, or null without one.
    CObject* GetSettlementHolder() const;

    // Access points (built on first use).
    TPoint GetAccessPoint(bool water, TPoint p);
    TPoint GetAccessPointFor(bool water, TPoint p);
    const CZRPointList& GetEnterPoints(bool water) const { return water ? EnterWater : EnterLand; }
    const CZRPointList& GetExitPoints(bool water) const { return water ? ExitWater : ExitLand; }

    // Fire.
    void AddFire(TPoint p, int32_t amount);
    void SpreadFire(int32_t damage);
    const std::vector<CZRFireSmokePoint*>& GetFireSmokes() const { return FireSmokes; }
    // The map points of the entity's fire points (up to 64), as SpreadFire places them.
    std::vector<TPoint> GetFirePoints() { return EntityPointsOfKind(kPointFire, 64); }
    // The point leaves the list (the last entry takes its place).
    void RemoveFireSmoke(CZRFireSmokePoint* point);

    // Repair: the amount used.
    int32_t Repair(int32_t amount);
    // Health to just above the broken threshold plus the hysteresis, for a broken building
    // without auto_repair (the script function Building::RRepair).
    void RepairFromBroken();

    // Reads the GamePlay values when they are not read yet.
    static void ReadConstants();

    // The land and water areas of the computer players' map analysis (0xFFFF: none).
    uint16_t GetLsaGround() const { return LsaGround; }
    uint16_t GetLsaWater() const { return LsaWater; }
    void SetLsaGround(uint16_t lsa) { LsaGround = lsa; }
    void SetLsaWater(uint16_t lsa) { LsaWater = lsa; }
    bool AreAccessPointsBuilt() const { return PointsBuilt != 0; }
    int32_t GetDamageState() const { return DamageState; }
    int32_t GetDamageTaken() const { return DamageTaken; }
    void ClearDamageTaken() { DamageTaken = 0; }
    int32_t GetLastFired() const { return LastFired; }
    void SetLastFired(int32_t time) { LastFired = time; }
    const std::string& GetUserName() const { return UserName; }
    int32_t GetPadLayer() const { return PadLayer; }
    bool IsFakeTower() const;
    // True while the building's saved form is being read.
    bool IsLoading() const { return Loading; }
    // Whether the point is in the building's list.
    bool HasFireSmoke(const CZRFireSmokePoint* point) const;

protected:
    // The damage percentage: health x 100 / maxhealth; false when maxhealth is not positive.
    bool HealthPercent(int32_t* percent) const;
    // The map points of the entity's points of a kind (up to max), projected and clamped.
    std::vector<TPoint> EntityPointsOfKind(int32_t kind, int max);
    void InitBuilding();

    uint16_t SettlementHandle = 0xFFFF;
    std::vector<CZRFireSmokePoint*> FireSmokes;
    std::string UserName;
    CZRPointList EnterLand, ExitLand, EnterWater, ExitWater;
    int32_t PointsBuilt = 0;
    int32_t PadLayer = -1;
    uint16_t LsaGround = 0xFFFF, LsaWater = 0xFFFF;
    int32_t DamageTaken = 0;
    int32_t LastFired = 0;
    int32_t DamageState = kBuildingIntact;
    bool Loading = false;
};

// The building with that handle, or null.
CZRBuilding* FindBuilding(uint16_t handle);

// The buildings subsystem's registration function: class ids 19, 20, 54 and 55, then the
// settlements' 22, 27, 29 and 30 (settlement.h).
class CZRClassRegistry;
void RegisterBuildingClasses(CZRClassRegistry& registry);
