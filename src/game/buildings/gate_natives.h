// gate_natives.h -- the gate script module: the Gate type, Obj::AsGate and the Gate functions
// the gate's behaviour script drives it with.
#pragma once

#include "game/buildings/settlement_natives.h"

#include <cstddef>
#include <cstdint>

class CScriptEngine;

// The module callback of the script engine's fixed module list.
uint32_t RegisterGateScriptFunctions(CScriptEngine& engine);
// The module's natives in registration order (tests call them by name).
const TModuleNative* GetGateNatives(size_t* count);
