// conv_screen.h -- the conversation windows in the program: made on the game's desktop, with the
// game's pause, the in-game controller's input blocking and command pump, the map view, the view
// lock and the speech channel of the sound manager.
#pragma once

class CDesktop;

// Installs the windows' factory and screen for a game on the desktop; Stop goes back to bare
// runs (the windows of the game are deleted with it).
void StartConversationWindows(CDesktop* desktop);
void StopConversationWindows();
