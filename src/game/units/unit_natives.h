// unit_natives.h -- two script natives of units and heroes that other modules register
// (RegisterMiscScriptFunctions).
//
// Unit and Hero values are 6-byte object references {handle, offset 0}. The units subsystem
// installs the answers (TUnitQueries, unit_queries.h) in the world's hook table when it
// registers; until then no handle is a unit or a hero, so both natives report the invalid object
// (ReportScriptError) and give their neutral result.
#pragma once

#include "script/script_value.h"

#include <cstdint>

// `Unit` u, `bool` free; no result.
int UnitSetFreedom(CScriptStack& st, const ScriptOperand& op);
// `Hero` h; `bool` result.
int HeroIsArmyOutside(CScriptStack& st, const ScriptOperand& op);
