// ai_debug_natives.h -- script functions for looking into the computer players while a game
// runs: selecting a squad's units, printing GAIKAs, squads, squad lists, AI variables and armies
// on the game's console, the priorities of a player's GAIKAs as notices on the map, and the names
// of state and strategy numbers.
//
// The natives that read or change this computer's selection or view (SelSquad, SelSquadLeader,
// ViewGAIKA, vg, dp) are registered as local. Player numbers are 1..16; others print "No AI for
// player %d" where a line is due, and do nothing otherwise.
#pragma once

#include "ai/squad_natives.h"

#include <cstdint>
#include <string>
#include <vector>

// The lines each dump prints (also what the natives send to the console).
std::vector<std::string> DumpGAIKALines(uint16_t g);
std::string DumpSquadLine(uint16_t squadId);
// "AIVars for player ..." and one line per variable whose name begins with the prefix.
std::vector<std::string> AIVarLines(int32_t number, const std::string& prefix);
std::vector<std::string> DbgArmyLines(int32_t number);

// In the order they are registered, after every other AI native and before the runner's set-up.
const std::vector<TZRAIFlaggedNative>& GetAIDebugNatives();
