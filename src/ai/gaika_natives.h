// gaika_natives.h -- the AI scripts' GAIKA functions: finding GAIKAs, the computer players' views
// of them (LAIKAs: flags, priorities, LastSeen), the strength of the squads in and around a GAIKA
// by movement and relation masks, neighbours, distances to players and armies, recruiting squads
// for a GAIKA and the MAIKA (transit) records.
//
// A player's view of a GAIKA is known when the game runs without fog and the view has the present
// flag (0x0004), or with fog when all the map is explored or the view has the explored flag
// (0x0002). Where a view is not known, the enemy strength standing in it is replaced by the
// strength remembered when it was last seen.
//
// GAIKA 0, GAIKAs past the records, player numbers outside 1..16 and players without computer
// player answer 0, false, (0, 0), 32000 (GetDistToArmies) or nothing, and write nothing.
#pragma once

#include "ai/ai_player_natives.h"

#include <cstdint>
#include <vector>

// In the order they are registered (appended after the AI debugging aids).
const std::vector<TZRAIPlayerNative>& GetGAIKANatives();

// Whether every slot of the map is explored for every player (the state "explore all" leaves).
bool AIAllExplored();
// Whether player number p's view of GAIKA g counts as known; false without view.
bool AIViewKnown(uint16_t g, int32_t p);

// GAIKA::Recruit: recruits squads of player number p for g worth at least nMin and up to nMax;
// the recruited strength. *avail below nMin is left alone; otherwise lowered by the result,
// never below 0.
int32_t RecruitForGAIKA(uint16_t g, int32_t p, int32_t nMin, int32_t nMax, int32_t* avail);
