// town_hall.h -- CZRTownHall, the central building of towns, villages, shipyards and special
// sites.
//
// Beyond the building it keeps two integers: `data`, the slot of its inn record when its class is
// an heir of "Inn" (inn.h; -1 none), and `busy`, which the global spells set while a spell cast
// from it runs. The map file carries `data` as the attribute "data".
//
// Villages and shipyards (classes that are heirs of "BaseVillage" or "BaseShipyard") switch the
// tribute commands while they are not broken: "tribute" is offered only while no tribute runs,
// "stoptribute" only while one runs. A tribute runs while the settlement's store supplies a store
// of a settlement that has the same owner or whose owner supports this settlement's owner.
// Outposts share the switch (outpost.h).
//
// Saved form: section "townhall": the building's, then "data" and "busy" (class id 28). On
// loading, an inn whose `data` no longer names its own record (freed slot, other name, other map)
// forgets it, so that its next state access makes a fresh record.
#pragma once

#include "game/buildings/building.h"

#include <string>

class CZRTownHall : public CZRBuilding {
    ZR_DECLARE_CLASS()
public:
    CZRTownHall() = default;
    CZRTownHall(CZRScriptClass* scriptClass, int mostDerived, CZRThreadManager* scheduler = nullptr)
        : CZRBuilding(scriptClass, mostDerived, scheduler) {}

    void Persist(CZRPersistStream& stream) override;
    CZRMapObj* Clone() override;
    void ReadMapProps(const TXMLElement* element) override;
    ErrName WriteMapProps(CFile* writer) override;
    bool IsCmdEnabled(uint32_t id) override;
    // A stone circle's spell in progress (global spells).
    bool IsSpellBusy() const override { return busy != 0; }
    void SetSpellBusy(bool on) override { busy = on ? 1 : 0; }

    // Whether the class is or derives from "Inn".
    bool IsInn() const;

    int32_t data = -1;
    int32_t busy = 0;
};

// The tribute switch for the command `id` of a building: true when it decides the command (the
// command is "tribute" while a tribute runs, or "stoptribute" while none runs: disabled), false
// when the building's own answer stands.
bool TributeSwitchDisables(const CZRBuilding* building, uint32_t id);
// Whether the building's settlement supplies a store of its own owner or of a player that
// supports its owner.
bool IsTributeRunning(const CZRBuilding* building);

// The name under which the object stands in the named-object registry; empty without one.
std::string GetObjectRegistryName(uint16_t handle);

// Class ids 24, 28, 58 and 59 (town halls, outposts, taverns, teleports) and 81 (player bonus).
class CZRClassRegistry;
void RegisterTownHallClasses(CZRClassRegistry& registry);
