// object_lines.h -- the game's objects as text, one line each, for people and for `diff`:
//     object HANDLE CLASS owner P pos X Y health H [experience E level L food F] queued Q command C
// (P the player the object belongs to, counted from 1 as the player sees it and as the settings
// files and "player P lost" count, 0 for an object of no player; Q the commands in its queue, the
// running one among them; C its current command, "-" for no class or no command; units name their
// experience, level and the food they carry), then after the objects one line per settlement:
//     settlement HANDLE gold G food F population N
// (its store and its people). The developer tool lists them at chosen ticks; the
// desynchronisation report holds them, so that the two computers' reports can be compared line
// by line.
//
// ObjectStateChecksum folds the same fields of every synchronised object and settlement (and more
// that the lines leave out: the largest health, the unit's holder) into one word, which the game
// folds into its "slots" hash word once per tick.
#pragma once

#include <cstdint>
#include <string>

// Every script object with a synchronised handle (on the map or inside a holder), in handle
// order, then every settlement in handle order, each line ended by "\n".
std::string DescribeObjects();

// The checksum of every synchronised object's state, in handle order.
uint32_t ObjectStateChecksum();
