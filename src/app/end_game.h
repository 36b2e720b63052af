// end_game.h -- the script function EndGame: ends the game for a player when that player is the
// local one, keeping a text for the end screen.
//
// The game session installs the handler that knows the local player and ends the game; without
// one the call does nothing.
#pragma once

#include "script/script_value.h"

#include <cstdint>

using EndGameHandler = void (*)(int32_t player, bool flag, const char* text);
void SetEndGameHandler(EndGameHandler handler);

// `int` player, `bool`, `str` text; no result.
int EndGameNative(CScriptStack& st, const ScriptOperand& op);
