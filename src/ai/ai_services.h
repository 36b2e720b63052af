// ai_services.h -- what the rest of the game tells the computer players.
// The computer players themselves come later; until they install their listener, the notices
// go nowhere.
#pragma once

#include <cstdint>

class CZRMapObj;

// A unit appeared on the map (placed by a script at a position with x >= 0). Nothing while the
// notification switch is off.
void AIOnObjectAdded(CZRMapObj* unit);
// The AI notification switch (on at start): spawning turns it off while it builds a copy, so
// that the copy is announced once, complete. Answers the previous state.
bool SetAINotify(bool on);
bool GetAINotify();

using AIObjectAddedListener = void (*)(CZRMapObj* unit);
AIObjectAddedListener SetAIObjectAddedListener(AIObjectAddedListener listener);

// The map's settlement count changed by a load: the computer players reset their
// catapult spots. Goes to the installed listener; nothing until the AI installs one.
void AIResetCatapultSpots(int32_t settlementCount);
using AICatapultSpotsListener = void (*)(int32_t settlementCount);
AICatapultSpotsListener SetAICatapultSpotsListener(AICatapultSpotsListener listener);
