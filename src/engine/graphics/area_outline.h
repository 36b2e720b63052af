// area_outline.h -- drawing map areas as their projected outlines on the view.
#pragma once

#include "engine/core/geometry.h"

#include <cstdint>
#include <vector>

class CDC;

// Draws a closed polyline through the points (the last joined to the first).
void DrawAreaPolyline(CDC* dc, const std::vector<TPoint>& points, uint16_t colour);
// Draws the projected outline of a map rectangle or circle.
void DrawRectOutline(CDC* dc, const TRect& area, uint16_t colour);
void DrawCircleOutline(CDC* dc, const TCircleArea& area, uint16_t colour);
// Draws a circle on the view plane without terrain height, y shortened by 181/256; answers the
// number of lines drawn (16, 32 or 64).
int DrawFlatCircle(CDC* dc, int32_t x, int32_t y, int32_t r, uint16_t colour);
