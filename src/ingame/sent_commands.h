// sent_commands.h -- where the local player's commands go: from the in-game controller and the
// in-game windows straight to the running game's command pump, each written to the command log
// when one is open.
#pragma once

#include <string>

class CZRCmdBase;

// Hands the command to the current game (which owns it from then on); without a game it is
// deleted. Written to the command log first when one is open.
void SendLocalCommand(CZRCmdBase* cmd);

// Every command sent is also written to the file (an operating-system path; empty: none), one
// line each:
//   CLASS player P target T point X Y replace R modifier M handle H number N
// with "-" for the fields the command has not (a group recall's add flag stands as its modifier)
// and P the player counted from 1, as the player sees it.
// False when the file cannot be made.
bool SetCommandLog(const std::string& path);
// The line of a command as the log writes it (without the end of line).
std::string DescribeSentCommand(CZRCmdBase* cmd);
