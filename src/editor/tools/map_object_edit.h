// map_object_edit.h -- the editor's object footprint stamping and object deletion.
#pragma once

#include "engine/core/geometry.h"

class CZRMapObj;

// Marks the object's entity footprint blocked in the current map's pass grid at the object's
// position (clipped to the map) and answers the footprint's map rectangle; (0, 0, -1, -1) and
// nothing marked for an object without a footprint or without a current map.
TRect StampObjectFootprint(CZRMapObj* obj);
// Takes the object off the current map, clears its footprint pass bits and destroys it.
void DeleteMapObject(CZRMapObj* obj);
