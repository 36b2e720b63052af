// gaika_natives.h -- the script natives of the computer player's region records (GAIKA) that
// the misc module registers (RegisterMiscScriptFunctions).
//
// A GAIKA value is a 4-byte index of the map analysis (0 names none). The natives ask the
// computer players through the world's port (game/world/ports/computer_player.h); until they
// exist no index is a GAIKA, so the natives give their neutral results: nothing set, false, 0.
#pragma once

#include "script/script_value.h"

// "void, GAIKA g, int player, bool value", "bool, GAIKA g, int player", "int, GAIKA g, int player".
// Players are 1 to 16; any other number does nothing.
int GaikaSetControlFlag(CScriptStack& st, const ScriptOperand& op);
int GaikaGetControlFlag(CScriptStack& st, const ScriptOperand& op);
int GaikaControlledNeighbors(CScriptStack& st, const ScriptOperand& op);
