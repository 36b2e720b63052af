// object_lines.h -- the game's objects as text, one line each, for people and for `diff`:
//     object HANDLE CLASS owner P pos X Y health H command C
// (P the player the object belongs to, counted from 1 as the player sees it and as the settings
// files and "player P lost" count, 0 for an object of no player; C its current command, "-" for
// no class or no command). The developer tool lists them at chosen ticks; the desynchronisation report holds
// them, so that the two computers' reports can be compared line by line.
#pragma once

#include <string>

// Every script object with a synchronised handle (on the map or inside a holder), in handle
// order, each line ended by "\n".
std::string DescribeObjects();
