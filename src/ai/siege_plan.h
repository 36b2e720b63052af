// siege_plan.h -- sieges: a group of units against a target building. The plan decides whether
// the attack needs catapults, places catapult construction sites at the target settlement's
// catapult spots, divides the units into catapult builders and attackers, gives every unit its
// command ("build_catapult", "ai_attack_gate", "attack" or "move") and makes the builders of each
// catapult a squad of their own.
//
// CSiegePlan works on unit and catapult handles through the squads' world (squads.h), so tests
// run it on the fake world; RunSiege reads the game's objects. Both sorts of the plan are stable
// and end on the unit's handle, so every computer orders equal keys alike.
#pragma once

#include "ai/squad_natives.h"
#include "engine/core/geometry.h"

#include <cstdint>
#include <vector>

class CZRScriptObj;

class CSiegePlan {
public:
    struct TEntry {
        uint16_t unit = 0xFFFF;
        uint16_t catapult = 0;  // 0: none yet
        int64_t distance = 0;   // squared, from the unit to its catapult
    };

    // A candidate builder.
    void AddBuilder(uint16_t unit);
    // Gives the k (at most the free) nearest free builders to the catapult at pos; true when
    // free builders remain.
    bool AssignBuilders(uint16_t catapult, TPoint pos, uint32_t k);
    // Every builder with a catapult gets "build_catapult" on it (a hero's attachment dropped
    // first) and each catapult's builders become squads of their own in the state; builders
    // left without catapult are appended to attackers. The number of commands given.
    int32_t Execute(uint16_t state, std::vector<uint16_t>* attackers);

    uint32_t Count() const { return static_cast<uint32_t>(m_Entries.size()); }
    uint32_t Free() const { return m_Free; }
    const std::vector<TEntry>& Entries() const { return m_Entries; }

private:
    void Sort();

    std::vector<TEntry> m_Entries;
    uint32_t m_Free = 0;
};

// Whether an attack of strength attack (the summed maxattack of the units that can hit it) on
// the target calls for catapults. settlement: the target is a building of a settlement, owned by
// owner (player index); gate: it is a gate; central: it is its settlement's central building,
// whose garrison has the summed health garrison in garrisonUnits units.
struct TSiegeTarget {
    bool settlement = false;
    int32_t owner = -1;
    bool gate = false;
    bool central = false;
    int32_t garrisonUnits = 0;
    int64_t garrison = 0;
    int64_t health = 0, maxhealth = 0;
};
// Whether the target may be besieged at all (before the strength is known).
bool SiegeAllowed(const TSiegeTarget& t);
// The strength test: a central building's garrison against five simulated rounds, otherwise
// five times the attack against the target's health.
bool SiegeNeeded(const TSiegeTarget& t, int64_t attack);
// Whether the attackers wait beyond the catapult spots rather than attack: when ten or more
// builders work (given plus built), or, during a siege, when at most half are ranged.
bool AttackersWait(int32_t builders, bool siege, size_t ranged, size_t attackers);
// The point 200 units beyond the spot on the line from the target through it; the spot itself
// when it is the target's own position.
TPoint WaitingPoint(TPoint target, TPoint spot);

// The siege of the target by the units (the first one's player besieges).
void RunSiege(const std::vector<uint16_t>& units, CZRScriptObj* target, int32_t maxCats, uint16_t state);

// Squad::Siege and ObjList::Siege, in their frozen registration order.
const std::vector<TZRAIFlaggedNative>& GetSiegeNatives();
