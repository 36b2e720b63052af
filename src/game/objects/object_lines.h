// object_lines.h -- the game's objects as text, one line each, for people and for `diff`:
//     object HANDLE CLASS owner P pos X Y health H [experience E food F] command C
// (P the player the object belongs to, counted from 1 as the player sees it and as the settings
// files and "player P lost" count, 0 for an object of no player; C its current command, "-" for
// no class or no command; units name their experience and the food they carry). The developer
// tool lists them at chosen ticks; the desynchronisation report holds them, so that the two
// computers' reports can be compared line by line.
//
// ObjectStateChecksum folds the same fields of every synchronised object (and more that the lines
// leave out: the largest health, the queued commands, the unit's level and holder, the store and
// population of every settlement) into one word, which the game folds into its "slots" hash word
// once per tick.
#pragma once

#include <cstdint>
#include <string>

// Every script object with a synchronised handle (on the map or inside a holder), in handle
// order, each line ended by "\n".
std::string DescribeObjects();

// The checksum of every synchronised object's state, in handle order.
uint32_t ObjectStateChecksum();
