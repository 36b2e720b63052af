// user_input_host.h -- the in-game controller in the program: made with the game's view window,
// it hears the window's mouse events and reaches the event queue, the keyboard, the view, the
// cursor, the sounds and the game's command pump. Gone with the view window.
#pragma once

// Makes the controller for the local player and starts its ticks (a second call remakes it).
void StartUserInput();
void StopUserInput();
