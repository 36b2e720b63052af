// rect16.h -- the 16-bit rectangle in which the window system and the engine exchange screen
// areas (inclusive edges, as every rectangle of the engine: engine/core/geometry.h).
#pragma once

#include <cstdint>

struct TRect16 {
    int16_t left, top, right, bottom;
};
