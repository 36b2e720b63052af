// current_map.h -- the name of the game's current map.
//
// The game keeps the name with its state (saved in the section "Map" under "name") and sets it
// here when a map is loaded; the environment store's object keys begin with it.
#pragma once

void SetCurrentMapName(const char* name);
// Never null; empty while no map is loaded.
const char* GetCurrentMapName();
