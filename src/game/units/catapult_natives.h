// catapult_natives.h -- the catapult script module: PlaceCatapult, GetCatapultAttackPoint and
// the Catapult functions its behaviour script drives it with.
#pragma once

#include "game/buildings/settlement_natives.h"

#include <cstddef>
#include <cstdint>

class CScriptEngine;

// The module callback of the script engine's fixed module list.
uint32_t RegisterCatapultScriptFunctions(CScriptEngine& engine);
// The module's natives in registration order (tests call them by name).
const TModuleNative* GetCatapultNatives(size_t* count);
