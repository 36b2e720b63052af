// current_adventure.h -- the adventure being played, as the engine's text tables need it.
//
// The engine looks for an adventure's own texts under "Local/<name>/"; it asks the game for the
// name through a hook, which start-up installs. The game sets the name when an adventure starts
// and clears it (empty) when the adventure ends.
#pragma once

void SetCurrentAdventureName(const char* name);
// Never null; empty when no adventure is running.
const char* GetCurrentAdventureName();
// Makes the engine's language list ask GetCurrentAdventureName.
void InstallAdventureNameHook();
