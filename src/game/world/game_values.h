// game_values.h -- the small values one game keeps beside its record: switches that the map and
// the scripts set, and constants read from the game data when the game first asks for them.
//
// The world holds them (CZRWorld::Values); CZRWorld::Reset leaves them, since each has its own
// reset beside the code that uses it, called at the step it always was.
#pragma once

#include <cstdint>

class CZRScriptObj;

struct TZRGameValues {
    // The map's season (seasons.h; 0 is none).
    int season = 0;
    // A global spell of maximum damage is running (obj_combat.h).
    bool maxDamageSpell = false;
    // Destination locks show on the map (script_class_services.h).
    bool visibleDestLocks = false;
    // The spread of the orders' destinations (obj_dispatch.h), read from the game data at first use.
    int32_t subdivDelta = 0;
    bool subdivDeltaRead = false;
    // A command is being put in front of an object's queue by a dispatch.
    bool cmdInsertion = false;
    // The divider of the heroes' experience from their army (hero.h), read at first use; -1 unread.
    int32_t expFromArmyDivider = -1;
    bool expDividerRead = false;
    // The script object that erased itself while its own script ran: it goes after the step.
    CZRScriptObj* deferredErase = nullptr;
};
