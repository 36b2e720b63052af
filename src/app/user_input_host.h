// user_input_host.h -- the in-game controller in the program: made with the game's view window,
// it hears the window's mouse events and reaches the event queue, the keyboard, the view, the
// cursor, the sounds and the game's command pump. Gone with the view window.
#pragma once

#include <string>

class CZRCmdBase;

// Makes the controller for the local player and starts its ticks (a second call remakes it).
void StartUserInput();
void StopUserInput();
// Lets the interface bars run what is due on the game's clock; once per drawn frame.
void TickInterfaceBars();

// Every command the controller sends is also written to the file (an operating-system path; empty:
// none), one line each:
//   CLASS player P target T point X Y replace R modifier M handle H number N
// with "-" for the fields the command has not (a group recall's add flag stands as its modifier).
// False when the file cannot be made.
bool SetCommandLog(const std::string& path);
// The line of a command as the log writes it (without the end of line).
std::string DescribeSentCommand(CZRCmdBase* cmd);
