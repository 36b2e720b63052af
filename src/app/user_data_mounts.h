// user_data_mounts.h -- what belongs to the player rather than to the game data lives in the
// user's data folder ($XDG_DATA_HOME/<program>, else ~/.local/share/<program>): the player
// profiles, the user settings and the running adventure's pack. They are mounted so that the
// paths the program uses for them, "profiles/...", "zrSettings.ini" and "currentadv.bfhp",
// resolve there and never write into the game data.
#pragma once

#include "engine/core/errors.h"

#include <string>

// Mounts "profiles/" over "<dataFolder>/profiles" (made when missing) and "zrSettings.ini" over
// the file of that name in the data folder (with any name that starts with it, so the temporary
// file of a save lies beside it), and "screenshots/" over "<dataFolder>/screenshots" (made when
// missing), and "developer/" over "<dataFolder>/developer" (made when missing). An empty folder
// mounts nothing.
ErrName MountUserData(const std::string& dataFolder);
void UnmountUserData();
