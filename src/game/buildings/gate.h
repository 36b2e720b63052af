// gate.h -- CZRGate, a building in a wall with a grille that rises to let units through.
//
// The behaviour script decides when to open and close (Gate::LookAround, then Gate::OpenNow or
// Gate::CloseNow); the gate moves the grille itself in game time (thread 52) and wakes the
// script (slot 0) when the grille has arrived. The grille height runs from 0 (down, closed) to
// 70 (up, fully open); a whole opening or closing takes 2000 ms, a reversal midway the
// proportional share. Units pass once the grille is above 20, or when the gate is broken.
//
// The passage line runs between the first two entries of the entity's point table, taken as
// plain map offsets from the gate's position. The path finders and the formations block it in
// the map's pass grid for the duration of a search (ClearPassable) and put the former bits back
// (SetPassable); the two are always called in pairs.
//
// Saved form (class id 56): the building's section "building", section "gate" (the grille and
// movement fields), section "savedpass" (the bits held between ClearPassable and SetPassable).
// Saved bits whose count does not fit the passage line are dropped and the pass bits under the
// line rebuilt from the map, so a damaged save never writes past the line.
#pragma once

#include "game/buildings/building.h"

#include <cstdint>
#include <vector>

class CZRUnit;
class CZRClassRegistry;

constexpr uint32_t kThreadGateGrille = 52;

class CZRGate : public CZRBuilding {
    ZR_DECLARE_CLASS()
public:
    static constexpr int32_t kGrilleTop = 70;
    static constexpr int32_t kGrillePassable = 20;
    static constexpr int32_t kFullMoveTime = 2000;
    static constexpr uint32_t kStepTime = 70;
    static constexpr uint32_t kIdleStepTime = 67;

    CZRGate() { AllocThreadSlots(); }
    CZRGate(CZRScriptClass* scriptClass, int mostDerived, CZRThreadManager* scheduler = nullptr);
    ~CZRGate() override = default;

    void Persist(CZRPersistStream& stream) override;
    void OnThread(ThreadEntry* entry) override;
    uint32_t GetMaxThreads() override { return CZRScriptable::GetMaxThreads() + 4; }
    void StartScripts() override;
    CZRMapObj* Clone() override;
    void UpdateVisual() override;
    void OnBroken() override;
    void OnRepaired() override { UpdateVisual(); }

    bool IsFullyOpen() const { return State == 1 && GrilleY == kGrilleTop; }
    bool IsClosed() const { return State == 0 && GrilleY == 0; }
    // Broken, or the grille raised above 20.
    bool IsPassable() const { return DamageState == kBuildingBroken || GrilleY > kGrillePassable; }
    TPoint GetPassPoint1();
    TPoint GetPassPoint2();

    // Blocks the passage line in the pass grid, keeping the former bits; SetPassable writes them
    // back (in reverse order, so bits the walk visits twice end as they were) and forgets them.
    void ClearPassable();
    void SetPassable();
    // True when the unit's path to the central building of the gate's settlement crosses no
    // gate; false for a missing unit or one inside a holder.
    bool IsInside(CZRUnit* unit);

    // The script's orders (nothing while broken): state 1 opens, 0 closes.
    void OpenNow();
    void CloseNow();
    // Fills the two "around" flags from the units within the radius.
    void LookAround(int32_t radius);

    int32_t GetState() const { return State; }
    int32_t GetGrilleY() const { return GrilleY; }
    bool AreEnemiesAround() const { return EnemiesAround != 0; }
    bool AreFriendsAround() const { return FriendsAround != 0; }
    int32_t GetPassApplied() const { return PassApplied; }
    int32_t GetMoveStart() const { return MoveStart; }
    int32_t GetMoveTime() const { return MoveTime; }
    int32_t GetMoveStarted() const { return MoveStarted; }
    const std::vector<uint8_t>& GetSavedPass() const { return SavedPass; }

    // The cells of the passage line in walking order (16-unit cells, both ends included).
    static std::vector<TPoint> PassageCells(TPoint p1, TPoint p2);

private:
    void GrilleStep(ThreadEntry* entry);
    void StartMove(bool opening);
    // Drops saved bits that do not fit the passage line and rebuilds the pass bits under it.
    bool CheckSavedPass();
    void SpawnSound(bool opening);

    int32_t State = 0;
    int32_t GrilleY = 0;
    int32_t EnemiesAround = 0;
    int32_t FriendsAround = 0;
    int32_t MoveStart = 0;      // vtmovestart
    int32_t MoveTime = 0;       // vtmovetime
    int32_t MoveFrom = 0;       // cmovestart
    int32_t MoveDist = 0;       // cmovedist
    int32_t MoveStarted = 0;    // bmovestarted
    int32_t PassApplied = 0;    // bPassAplied
    std::vector<uint8_t> SavedPass;
    int32_t FirstInit = 0;      // bFirstInit
};

// The gate's part in path finding (tile_pathfinder.h) and the map's gate test, answered by real
// gates. InstallGateServices puts both in place.
void InstallGateServices();
// Whether the map object is a gate.
bool IsGateObject(CZRMapObj* obj);

// Class id 56.
void RegisterGateClass(CZRClassRegistry& registry);
