// catapult_spots.h -- the places from which a computer player's catapults can hit a settlement:
// nine spots at catapult range on the outer side of every gate, and eight on a circle round an
// outpost's central building.
//
// The catapult range is the "range" of the script class "Catapult" less 128. Spots are computed
// once per settlement and game, on the first question about it (a settlement whose computation
// found none is computed again at the next question); every question checks again that a spot is
// still placeable and that its building is not broken. Without a "Catapult" class there are no
// spots; a gate whose two pass points coincide has no outer side and gives none.
#pragma once

#include "engine/core/geometry.h"

#include <cstdint>
#include <vector>

class CZRSettlement;

struct TZRCatapultSpot {
    int32_t x = 0, y = 0;
    uint16_t building = 0xFFFF;  // the gate or central building it aims at
};

// Empties the cache and gives it one empty entry per settlement.
void AIResetCatapultSpots(int32_t settlementCount);
// Inside the current map's bounds (edges included) and placeable for the "Catapult" footprint.
bool IsCatapultSpot(int32_t x, int32_t y);
// The spots of the settlement (computed when its entry is empty); empty for a settlement that is
// not in the current map's list.
const std::vector<TZRCatapultSpot>& GetCatapultSpots(CZRSettlement* settlement);
// The usable spot aiming at the target building (any, for 0xFFFF) nearest to (x, y), the earlier
// one on a tie; (-1, -1) when there is none.
TPoint FindCatapultSpot(CZRSettlement* settlement, int32_t x, int32_t y, uint16_t target = 0xFFFF);
