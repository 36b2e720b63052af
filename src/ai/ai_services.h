// ai_services.h -- what the rest of the game tells the computer players.
// The computer players themselves come later; until they install their listener, the notices
// go nowhere.
#pragma once

class CZRMapObj;

// A unit appeared on the map (placed by a script at a position with x >= 0).
void AIOnObjectAdded(CZRMapObj* unit);

using AIObjectAddedListener = void (*)(CZRMapObj* unit);
AIObjectAddedListener SetAIObjectAddedListener(AIObjectAddedListener listener);
