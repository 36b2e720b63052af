// unit_bonuses.h -- personal bonuses of single units, set by scripts.
//
// Scripts raise or lower five fighting values of one unit (minimum and maximum attack, maximum
// health, slash and pierce defence) through Unit::AddBonus and Unit::RemoveBonus. The records of
// all units live in one table per game, keyed by the unit's handle and walked in ascending
// handle order; the unit never stores its bonus but adds its record whenever it recomputes its
// values (CZRUnit::RecalcStats). A record leaves the table when a removal brings all five values
// to 0 or below, and when its unit is destroyed or leaves the map, so a reused handle starts
// without a bonus. Records are never clamped when added; a removal turns every value that is not
// above 0 into 0, also values the call did not touch.
//
// Saved form: section "bonusmap", XML-only "properties" with "count", then per record in
// handle order the XML-only sections "key" (handle "unitbonus") and "value" (the record
// "unitbonus"). Loading empties the table first.
#pragma once

#include "object/persistent.h"

#include <cstddef>
#include <cstdint>
#include <map>

class CScriptEngine;

class TZRUnitBonuses : public CZRPersistent {
    ZR_DECLARE_CLASS()
public:
    TZRUnitBonuses() = default;
    TZRUnitBonuses(int32_t minA, int32_t maxA, int32_t maxH, int32_t slash, int32_t pierce)
        : minattack(minA), maxattack(maxA), maxhealth(maxH), defense_slash(slash), defense_pierce(pierce) {}
    void Persist(CZRPersistStream& stream) override;

    bool operator==(const TZRUnitBonuses& o) const {
        return minattack == o.minattack && maxattack == o.maxattack && maxhealth == o.maxhealth &&
               defense_slash == o.defense_slash && defense_pierce == o.defense_pierce;
    }

    int32_t minattack = 0;
    int32_t maxattack = 0;
    int32_t maxhealth = 0;
    int32_t defense_slash = 0;
    int32_t defense_pierce = 0;
};

class CZRUnitBonuses : public CZRPersistent {
    ZR_DECLARE_CLASS()
public:
    void Persist(CZRPersistStream& stream) override;

    // A copy of the record for a handle without one; else the values are added (wrapping is
    // kept to 32 bits, never undefined).
    void AddBonus(uint16_t handle, const TZRUnitBonuses& bonus);
    // Nothing for a handle without a record; else the values are subtracted, each result not
    // above 0 becomes 0, and the record goes when all five are 0.
    void RemoveBonus(uint16_t handle, const TZRUnitBonuses& bonus);
    // The handle's record, or null.
    const TZRUnitBonuses* Find(uint16_t handle) const;
    void RemoveUnit(uint16_t handle);
    size_t Count() const { return m_Records.size(); }

private:
    std::map<uint16_t, TZRUnitBonuses> m_Records;
};

// The table of the running game, or null outside a game.
CZRUnitBonuses* GetUnitBonuses();
// Makes a new empty table for a game (a previous one is deleted first) and answers it.
CZRUnitBonuses* CreateUnitBonuses();
void DeleteUnitBonuses();

// Module callback of the script module list: Unit::AddBonus and Unit::RemoveBonus, in that
// order; answers 0 (failures are logged).
uint32_t RegisterUnitBonusFunctions(CScriptEngine& engine);
