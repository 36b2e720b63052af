// ship.h -- CZRShip, a unit that sails and carries other units.
//
// Passengers sit in a holder of the ship's own (CZRHolder, capacity "max_units_to_board" of the
// ship's class), created with the ship and deleted with it (which erases the passengers). Units
// that want to board announce themselves; the ship keeps them in a boarding queue (each unit at
// most once, in order of arrival) and runs its "boardunit" behaviour, which takes the nearest
// waiting unit aboard once it is within 150 of the ship's centre. Either side may cancel; while
// the ship cancels the whole boarding itself, the units' own cancellations are ignored.
//
// A ship repairs itself from its passengers' repair rates (thread 53, every
// "ShipRepairInterval" ms) and never eats. It shoots in volleys whose size grows with the number
// of passengers (the attack natives, unit_combat_natives.cpp); the volley fields are not saved.
// It is launched from its shipyard by a slide-and-build animation (Ship::ShowBuildAnimation),
// during which no command is enabled, and it keeps a transport order of the computer player
// (a command name and a point) that hands its passengers their next command when they land.
//
// Passengers land at random free land points within 12 pass cells of the ship, drawn from the
// game's synchronised generator; when the shore has fewer such points than passengers, the rest
// stay aboard.
//
// Saved form: section "Ship" (class id 57), the passengers inside the holder.
#pragma once

#include "game/objects/obj_list.h"
#include "game/units/unit.h"

#include <cstdint>
#include <string>
#include <vector>

class CScriptEngine;
class CZRHolder;

constexpr uint32_t kThreadShipRepair = 53;
// The idle animation kind a ship plays while it shoots, and the launch animation's kind.
constexpr int32_t kAnimShipLaunch = 16;
// A unit within this centre distance of the ship can board.
constexpr int32_t kBoardingDistance = 150;

// The ship settings of section "GamePlay" of "data/zrConst.ini". Missing keys keep these values;
// intervals are at least 1 ms, so a repair thread never reschedules itself at the same moment.
struct TShipSettings {
    int32_t RepairInterval = 2000;
    int32_t EmptyAttackTime = 3000;
    int32_t FullAttackTime = 1000;
};
// Reads the settings (every ship construction does).
void ReadShipSettings();
// The settings read last; a load reads them when no ship has yet.
const TShipSettings& GetShipSettings();
bool ShipSettingsRead();
// Tests: fix the settings, or forget them so that the next ship reads the file.
void SetShipSettings(const TShipSettings& settings);
void ResetShipSettings();
// "ShipBuildAnimTime", read at every step of the launch (3000 when missing, at least 1).
int32_t ReadShipBuildAnimTime();

class CZRShip : public CZRUnit {
    ZR_DECLARE_CLASS()
public:
    // What the class registry makes before Persist fills the object (no holder until loaded).
    CZRShip();
    CZRShip(CZRScriptClass* scriptClass, int mostDerived, CZRThreadManager* scheduler = nullptr);
    ~CZRShip() override;

    void Persist(CZRPersistStream& stream) override;
    void OnThread(ThreadEntry* entry) override;
    uint32_t GetMaxThreads() override { return CZRScriptable::GetMaxThreads() + 5; }
    void StartScripts() override;
    CZRMapObj* Clone() override;
    void CopyTo(CZRMapObj* other) override;
    void UpdateVisual() override;
    void ClearCommands(bool all) override;
    bool IsCmdEnabled(uint32_t id) override;
    void StartAttackAnim() override;
    void FinishAttack() override;

    // The passengers' holder (null only for a ship not yet loaded).
    CZRHolder* GetBoardHolder() const;
    uint16_t GetBoardHolderHandle() const { return BoardHolder; }
    int32_t GetPassengerCount() const;
    // "max_units_to_board" of the class; at least 1, so that volley and attack-time divisions
    // hold for a class that leaves it unset or gives 0.
    int32_t GetBoardCapacity() const;

    // The boarding protocol.
    void AddToBoardingQueue(CZRUnit* unit);
    void CancelUnitBoarding(CZRUnit* unit);
    void CancelBoarding();
    const ObjList& GetBoardingQueue() const { return UnitsToBoard; }
    // Ship::AreUnitsToBoard: a full holder empties the queue, else gone or dead units leave it.
    bool AreUnitsToBoard();
    // The waiting unit nearest the ship that is not aboard yet, or null.
    CZRUnit* BestCandidateToBoard();
    // Takes the unit aboard when it is close enough and the holder has room.
    bool BoardUnit(CZRUnit* unit);

    // Unboarding at free land points near the ship (see the header). UnboardUnits lets the listed
    // passengers leave, in the list's order; others are skipped.
    void UnboardUnits(const std::deque<uint16_t>& units);
    void UnboardAll();
    // The land points a passenger may leave at, in the order they are drawn from.
    std::vector<TPoint> GetLandingPoints() const;
    // A free water point within 500 of the ship, or its own position.
    TPoint FindPointToStay();

    // The computer player's transport order.
    void SetAiTransport(const char* signature, TPoint point);
    const std::string& GetAiTransportSig() const { return AiTransSig; }
    TPoint GetTransPt() const { return AiTrans; }
    void ClearAiTransport();
    void ApplyAiTransport();

    // The volley: size 3 + 20 x passengers / capacity. Answers true when the size changed (the
    // volley starts again now).
    bool UpdateVolley();
    int32_t VolleySize = 0;
    uint32_t VolleyStart = 0;
    int32_t VolleyShots = 0;
    // Ship::AttackEveryone's call interval for the passengers aboard.
    int32_t GetAttackInterval() const;

    // The launch (Ship::ShowBuildAnimation).
    bool IsBuildAnimation() const { return BuildAnimation != 0; }
    int32_t GetBuildFrame() const { return BuildFrame; }
    // The repair step of thread 53.
    void Repair();

    int32_t BuildAnimation = 0;
    int32_t FixVariation = 0;
    int32_t FixVariationValue = -1;
    int32_t BuildFrame = 0;

private:
    void CreateBoardHolder();
    void RemoveFromQueue(uint16_t unit);
    void DropGoneFromQueue();
    TPoint DrawLandingPoint(std::vector<TPoint>& points) const;

    int32_t ShieldUnitCancel = 0;
    uint16_t BoardHolder = 0xFFFF;
    TPoint AiTrans{-1, -1};
    std::string AiTransSig;
    ObjList UnitsToBoard;
};

// The ship with that handle, or null.
CZRShip* FindShip(uint16_t handle);

// A hero reconciles its army with the ship it is on or waits for: army units whose being aboard
// differs from the hero's leave the army; a hero ashore leaves its ship's boarding queue.
class CZRHero;
void CancelHeroArmyBoard(CZRHero* hero);

// IsPointInWater: (x + 32, y + 32) inside the map and its 64-unit terrain cell deep water.
bool IsPointInWater(TPoint p);

// Class id 57.
class CZRClassRegistry;
void RegisterShipClass(CZRClassRegistry& registry);

// The ships' script module.
uint32_t RegisterShipScriptFunctions(CScriptEngine& engine);
