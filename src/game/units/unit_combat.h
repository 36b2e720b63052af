// unit_combat.h -- units fighting: the attack cycle, the target choosers and the fighting natives
// of the script type Unit.
//
// The attack cycle. An attack native checks the stroke, opens the unit's combat call (unit.h),
// sets the action 2 and suspends its script thread. The animation cycle then runs the stroke:
// the end of an animation (StartAttackAnim) starts an attack variant of the entity at the
// unit's speed factor and tells the target it is attacked; the variant's action moment
// (FinishAttack) strikes (Hit) and records a delivered (1) or missed (2) stroke; the end of the
// variant settles the call's result (delivered and the target still alive), sets the action
// back to 0 and resumes the thread when it waits in that very call.
//
// Target choosers score living enemy units by distance, their class's target factor and the
// danger they have lately drawn (decaying by one every 1024 ms), stop at once at a candidate in
// range scoring under 50, keep the lowest score otherwise (a tie goes to the later candidate)
// and take a catapult only while no unit has been chosen. They walk only the object-grid cells
// that meet the circle and skip a cell whose flags share no bit with the filter.
#pragma once

#include "game/objects/combat_rules.h"

#include <cstdint>
#include <vector>

class CScriptEngine;
class CZRMapObj;
class CZRScriptObj;
class CZRUnit;

// Object flag set while a unit trains (the same bit lets its allies strike it).
constexpr uint32_t kObjTraining = 0x10000000u;
// Bit of a unit's own flags word set while it flies.
constexpr uint32_t kUnitInTheAir = 0x400000u;
// Animation kinds of the fight.
constexpr int32_t kAnimAttack = 4;
constexpr int32_t kAnimIdle = 12;
constexpr int32_t kAnimTaunt = 19;
// How far beyond its range a stroke still lands (the target may have stepped away meanwhile).
constexpr int32_t kStrokeReachSlack = 150;

// Which objects a search sees: those sharing a bit with the flags mask; a hidden one only when one
// of its player bits is in the player mask.
struct TCombatFilter {
    uint32_t flagsMask = 0;
    uint32_t playerMask = 0;
    bool Passes(const CZRMapObj* o) const;
};

// The search for the best target of one attacker.
class TargetChooser {
public:
    TargetChooser(CZRUnit* attacker, bool rangeCheck, const char* preferredClass);
    // Answers whether the walk goes on.
    bool Visit(CZRMapObj* object);
    bool ScoreUnit(CZRUnit* candidate);
    const TCombatFilter& Filter() const { return m_Filter; }
    CZRScriptObj* Best() const { return m_Best; }
    int32_t BestScore() const { return m_BestScore; }
    bool UnitChosen() const { return m_UnitChosen; }

private:
    TCombatFilter m_Filter;
    CZRUnit* m_Attacker;
    // The attacker and its hero as the combat rules see them, read once per search: nothing
    // moves while a search walks.
    TCombatant m_Self;
    TCombatant m_Hero;
    bool m_HasHero = false;
    const char* m_Preferred;  // null or empty: none
    bool m_RangeCheck;
    CZRScriptObj* m_Best = nullptr;
    int32_t m_BestScore = 0x7FFFFFFF;
    bool m_UnitChosen = false;
};

// The search for a training partner (any unit that trains), or an armed enemy that ends training.
class TrainingTargetChooser {
public:
    explicit TrainingTargetChooser(CZRUnit* attacker);
    bool Visit(CZRMapObj* object);
    const TCombatFilter& Filter() const { return m_Filter; }
    CZRScriptObj* Best() const { return m_Best; }
    int32_t BestScore() const { return m_BestScore; }

private:
    TCombatFilter m_Filter;
    CZRUnit* m_Attacker;
    TCombatant m_Self;
    CZRScriptObj* m_Best = nullptr;
    int32_t m_BestScore = 0x7FFFFFFF;
};

// Hands the objects of the current map inside the circle that pass the filter to the visitor,
// cell rows top down, cells left to right, each cell's objects oldest first; a visitor answering
// false ends the walk.
template <class V> void WalkObjectGridCircle(int32_t x, int32_t y, int32_t r, const TCombatFilter& filter, V&& visit);
bool WalkObjectGridCircle(int32_t x, int32_t y, int32_t r, TargetChooser& chooser);
bool WalkObjectGridCircle(int32_t x, int32_t y, int32_t r, TrainingTargetChooser& chooser);

// Whether the attacker may strike the target in passing (Unit::AttackEveryone).
bool IsAttackEveryoneTarget(CZRUnit* attacker, CZRScriptObj* target);
// The best target around (x, y) (x -1: the unit's position) within the radius (below 1, or for a
// "Ranged" unit: its sight); null for a dead unit or one inside a holder.
CZRScriptObj* FindTargetAround(CZRUnit* unit, int32_t x, int32_t y, int32_t radius, bool rangeCheck);
// A training partner or an armed enemy in sight; null off the map.
CZRScriptObj* FindTrainingTarget(CZRUnit* unit);
// An armed living enemy unit that the unit may strike stands within its sight.
bool EnemiesInSight(CZRUnit* unit);

// The fighting natives, in their fixed order (registered before the movement natives).
void RegisterUnitCombatNatives(CScriptEngine& engine);
std::vector<const char*> UnitCombatNativeNames();
