// unit_natives.h -- two script natives of units and heroes that other modules register
// (RegisterMiscScriptFunctions).
//
// Unit and Hero values are 6-byte object references {handle, offset 0}. The units subsystem
// installs the answers when it registers; until then no handle is a unit or a hero, so both
// natives report the invalid object (ReportScriptError) and give their neutral result.
#pragma once

#include "script/script_value.h"

#include <cstdint>

struct TUnitQueries {
    // Sets or clears the freedom bit (0x1000) of the unit's state word; false for no unit.
    bool (*setFreedom)(uint16_t handle, bool free) = nullptr;
    // Whether every unit of the hero's army is outside; false for no hero.
    bool (*isArmyOutside)(uint16_t handle, bool* outside) = nullptr;
};

void SetUnitQueries(const TUnitQueries& queries);

// `Unit` u, `bool` free; no result.
int UnitSetFreedom(CScriptStack& st, const ScriptOperand& op);
// `Hero` h; `bool` result.
int HeroIsArmyOutside(CScriptStack& st, const ScriptOperand& op);
