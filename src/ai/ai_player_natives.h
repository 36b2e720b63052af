// ai_player_natives.h -- the AI scripts' player-wide figures: military units and strength of a
// player, its allies (the player itself included) and its enemies, their settlements of each
// kind and their units of a class; the land and sea areas (LSAs) of GAIKAs, points and objects,
// routes across water and ships per area; the six unit types of each people.
//
// Player numbers are 1..16 and LSAs indexes below the count: anything else answers 0, false or
// the empty text and changes nothing.
#pragma once

#include "script/script_value.h"

#include <cstdint>
#include <vector>

struct TZRAIPlayerNative {
    const char* name;
    const char* signature;
    ScriptNative native;
};
// In the order they are registered (appended to the AI natives' frozen table).
const std::vector<TZRAIPlayerNative>& GetAIPlayerNatives();

// Whether unit type nType (0..5) of the people may be trained by player number p with at most
// `max` of that class: max below 0 sets the type's bit of the mask and answers true, max 0 clears
// it and answers false, otherwise the bit follows whether the player has fewer than max.
bool CheckUEnabled(int32_t* mask, int32_t number, int32_t max, int32_t type, bool rome);
