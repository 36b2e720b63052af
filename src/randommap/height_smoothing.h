// height_smoothing.h -- two terrain tools beside the random map generator, on a map's 8-bit
// heights (32-unit cells): smoothing, and terrain codes that show where the ground is flat.
// The developer console's "BlurTerrain" and "ShowFlatTerrain" run them on the current map.
#pragma once

#include <cstdint>

class CZRMap;

// Each height cell of the rectangle (32-unit cells, inclusive, clamped to the grid), row by row
// and in place, becomes the truncated mean of the cells within `radius` around it, itself left
// out; with no such cell it keeps its height. The light grid is the caller's business.
void BlurHeightsInRect(CZRMap& map, int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t radius);
// The same over the whole map.
void BlurHeights(CZRMap& map, int32_t radius);
// Terrain code 11 where a height cell equals its left, upper and upper-left neighbours, else 0;
// each terrain cell takes the verdict of the last of its height cells walked (the outermost
// row and column of height cells are not walked).
void MarkFlatGround(CZRMap& map);
