// user_input_host.h -- the in-game controller in the program: made with the game's view window,
// wired at its start (the view window hands its mouse and keys straight to the controller, whose
// commands go straight to the game), it reaches through its host the event queue, the keyboard,
// the view, the cursor, the sounds and the program's windows. Gone with the view window.
#pragma once

// Makes the controller for the local player and starts its ticks (a second call remakes it).
void StartUserInput();
void StopUserInput();
// Lets the interface bars run what is due on the game's clock; once per drawn frame.
void TickInterfaceBars();
