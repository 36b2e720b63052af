// gaika_natives.h -- the script natives of the computer player's region records (GAIKA) that
// other modules register (RegisterMiscScriptFunctions).
//
// A GAIKA value is a 6-byte object reference {handle, offset 0}. The computer player installs the
// answers when it registers; until then no handle is a GAIKA, so the natives give their neutral
// results: nothing set, false, 0.
#pragma once

#include "script/script_value.h"

#include <cstdint>

struct TGaikaQueries {
    // Each answers false when the handle is no GAIKA.
    bool (*setControlFlag)(uint16_t handle, int32_t player, bool value) = nullptr;
    bool (*getControlFlag)(uint16_t handle, int32_t player, bool* value) = nullptr;
    bool (*controlledNeighbors)(uint16_t handle, int32_t player, int32_t* count) = nullptr;
};

void SetGaikaQueries(const TGaikaQueries& queries);

// "void, GAIKA g, int player, bool value", "bool, GAIKA g, int player", "int, GAIKA g, int player".
// Players are 1 to 16; any other number does nothing.
int GaikaSetControlFlag(CScriptStack& st, const ScriptOperand& op);
int GaikaGetControlFlag(CScriptStack& st, const ScriptOperand& op);
int GaikaControlledNeighbors(CScriptStack& st, const ScriptOperand& op);
