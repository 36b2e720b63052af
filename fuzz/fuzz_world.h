// fuzz_world.h -- the map that object-loading fuzz targets share between inputs.
//
// A new map allocates and clears its 16,384 grid cells, which cost more than the load itself
// (23-140 inputs per second). Every input deletes everything it loaded, and a deleted object
// unlinks itself from its cell, so the one map built at the first input is as empty at the start
// of each input as a new one. The handle table is reset per input too (ResetHandleTable clears
// only the slots used since the last reset).
#pragma once

#include "game/map/map.h"

inline CZRMap& FuzzWorldMap() {
    static CZRMap* map = new CZRMap(TRect{0, 0, 4095, 4095});
    return *map;
}
