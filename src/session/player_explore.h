// player_explore.h -- spreading exploration when a player shares its view.
//
// A player who starts seeing another's view also gains, at once, the explored ground around the
// objects of both: every script object of the given players marks a circle of its sight explored
// for the target players. Objects that take no part in exploration (templates) are skipped.
#pragma once

#include "engine/core/geometry.h"

#include <cstdint>

// Over the rectangle clipped to the current map: for every cell whose player bits meet
// `playerMask`, the script objects of those players standing in the rectangle mark their sight
// explored for `targetMask`.
void ExploreAroundObjects(const TRect& rect, uint32_t playerMask, uint32_t targetMask);
// The whole map: player `a` gains exploration around every object of the players in `mask` and of
// its own.
void ExploreFromObjects(int32_t a, uint32_t mask);
