// victory.h -- the victory-condition scripts and the map's script functions.
//
// The rules for winning are a script, not code: the game names a victory condition, whose script
// "data/GameScripts/<name>.zs" (signature "void, int player, str param") the map starts once for
// each of the players 1..8 in its script slots 0..7, every 3333 ms of game time, with the game's
// parameter text. The name comes from game settings, which may come from another computer: only
// a plain name of a script that is present in "data/GameScripts/" is compiled.
//
// The map's script module registers GetMapSize (the map's width and height as a point) and
// _RandomTerrain2 (a new random map from a settings file of the random-map folder).
#pragma once

#include "engine/core/errors.h"

#include <cstdint>
#include <string>

class CScriptEngine;
class CZRMap;

constexpr uint32_t kVictoryScriptSlots = 8;
constexpr int32_t kVictoryCallInterval = 3333;
extern const char kVictoryScriptFolder[];      // "data/GameScripts/"
extern const char kVictoryScriptSignature[];   // "void, int player, str param"
extern const char kRandomMapSettingsFolder[];  // "data/RandomMap/"

// The game's victory condition: the script's name (no folder, no extension) and its parameter.
struct TVictoryCondition {
    std::string name;
    std::string param;
    // The file that names the condition, for messages (the game folder's description).
    std::string source;
};
TVictoryCondition& GetVictoryCondition();
void ResetVictoryCondition();

// The script's path for a condition name, or an empty text for a name that is not a plain
// file name ("..", separators, drive letters).
std::string VictoryScriptPath(const std::string& name);

// The map's module of script natives (module 1 of the list).
uint32_t RegisterMapScriptFunctions(CScriptEngine& engine);
