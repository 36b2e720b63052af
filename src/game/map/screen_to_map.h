// screen_to_map.h -- the map point under a point of the view plane.
#pragma once

#include "engine/core/geometry.h"

// The map point whose projection (engine/core/view_projection.h) lies at (vx, vy): the flat
// answer refined twice against the terrain height under it. Integer arithmetic only.
TPoint ScreenToMap(int32_t vx, int32_t vy);
