// warfare_natives.h -- the AI scripts' tactics: the best target for a unit in its GAIKA, the
// strength of the units round a point or in a named group, whether a unit is run by a computer
// player, and whether a player's soldiers lag behind its enemies' in level.
//
// The strength sums and NeedTraining read the units through the squads' world (squads.h), so the
// tests run them on the fake world; BestTargetInGAIKA and EvalGroup need the game's objects.
// Units, squads and players that are gone give the neutral results (0, false, 0xFFFF).
#pragma once

#include "ai/squad_natives.h"
#include "ai/squads.h"
#include "engine/core/geometry.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class CZRScriptObj;

// Own, ally and enemy strength as player index p sees it.
struct TZRStrength {
    int32_t own = 0, ally = 0, enemy = 0;
};

// The objects of the map whose position lies in the circle, the 256-unit cells touching its box
// (clipped to the map) walked row by row; nothing for a negative radius.
void ScanCircle(TPoint pt, int32_t range, const std::function<void(const TZRLookObject&)>& visit);

// Every unit (look flag 0x400000) whose position lies in the circle (pt, range) adds its eval,
// taken as 16 bits, to own, ally or enemy by PlayerRelation (p, its owner); other objects and
// relations add nothing. The 256-unit cells touching the circle's box, clipped to the map, are
// walked row by row. A negative range holds nothing; range 0 only the units standing on pt.
TZRStrength EvalStrength(int32_t p, TPoint pt, int32_t range);

// For a player number 1..16: whether the player's counted soldiers (squads of eval != 0, of at
// least 8 members, not civil; their first 8 members, the living) stand on average more than 5
// levels under the best non-hero enemy of players 1..8 (the enemies' top level taken as at most
// their mean + 4). False while no counted enemy non-hero is above level 5, and for a player
// without counted soldiers or a number outside 1..16.
bool NeedTraining(int32_t playerNumber);

// Unit::BestMDPos: the leader's position of the hostile squad (leaving or staying in the unit's
// squad's GAIKAIn) that an area attack round it with radius mdRange hurts most, among leaders
// minRange..maxRange away: score = enemy strength there (less own and allied when protect) +
// (maxRange - distance), at least minEval; the first squad wins ties. (-1, -1) without one, or
// when the best score is 600 or less.
TPoint BestMDPos(uint16_t unit, int32_t mdRange, int32_t minRange, int32_t maxRange, int32_t minEval, bool protect);

// Whether the unit's player has a computer player and the unit's squad lacks flag 0x0001.
bool UnitRunByAI(uint16_t unit);

// Uses the object's first item of that type on the object itself: false when the object is
// missing, carries no such item, the item's type aims at a point or an object, or the use fails.
// A hidden owner shows itself again after a use.
bool UseOwnItem(CZRScriptObj* obj, const std::string& name);

// In their frozen registration order, after the AI debugging aids.
const std::vector<TZRAIFlaggedNative>& GetWarfareNatives();
