// druid.h -- CZRDruid, the unit that serves sacrifice sites and casts global spells.
//
// A druid keeps three links by handle (0xFFFF: none), each looked up at every use: the sacrifice
// site it serves (a druid serves at most one; the site keeps the other end of the link), the
// stone circle it belongs to, and the object that last attacked it, which its scripts take as
// the target of a spell. An attack on a druid only records the attacker: a druid raises none of
// a unit's reactions. While its behaviour method is "globalspell" every command is disabled.
//
// Its scripts search units to heal or to learn from or teach (FindUnitToHelp). Saved form:
// class id 41, section "Druid" with the three links, then the unit's form inside it.
#pragma once

#include "game/units/unit.h"

#include <cstdint>
#include <vector>

class CScriptEngine;

// The GamePlay value "HealAmount", read at every heal search (10 when the key is missing).
int32_t GetHealAmount();

class CZRDruid : public CZRUnit {
    ZR_DECLARE_CLASS()
public:
    CZRDruid();
    CZRDruid(CZRScriptClass* scriptClass, int mostDerived, CZRThreadManager* scheduler = nullptr);

    void Persist(CZRPersistStream& stream) override;
    CZRMapObj* Clone() override;
    void OnAttacked(CZRScriptObj* attacker) override;
    bool IsCmdEnabled(uint32_t id) override;
    int32_t GetSacrifice() override { return SacrificeHandle; }
    // The feeding chain gives no health to a druid whose site still exists.
    bool IsDruidAtSacrifice() override;

    uint16_t GetSacrificeHandle() const { return SacrificeHandle; }
    void SetSacrificeHandle(uint16_t h) { SacrificeHandle = h; }
    uint16_t GetStonehengeHandle() const { return StonehengeHandle; }
    void SetStonehengeHandle(uint16_t h) { StonehengeHandle = h; }
    uint16_t GetLastAttacker() const { return LastAttacker; }
    void SetLastAttacker(uint16_t h) { LastAttacker = h; }

    // Mode 1: the unit most in need of healing (near and badly hurt; one that misses less than
    // the heal amount is taken only when nothing better is found). Mode 2: a friendly military
    // unit with less than half the druid's experience; any other mode: a friendly unit with more
    // experience than the druid. Null when none qualifies.
    CZRUnit* FindUnitToHelp(int32_t mode);

protected:
    bool IsPriest() const override { return true; }

private:
    CZRUnit* FindUnitToHeal();

    uint16_t SacrificeHandle = 0xFFFF;
    uint16_t StonehengeHandle = 0xFFFF;
    uint16_t LastAttacker = 0xFFFF;
};

// The module callback of the Druid natives (the ninth of the module list), and their names in
// registration order.
uint32_t RegisterDruidScriptFunctions(CScriptEngine& engine);
std::vector<const char*> DruidNativeNames();

class CZRClassRegistry;
// Class ids 41 (druid) and 60 (ghost).
void RegisterDruidClasses(CZRClassRegistry& registry);
