// decor_edit.h -- one-cell edits of the decor grid with their footprints, for the editor's
// decoration brush.
//
// A point names the 64-unit decor cell that holds it. Points off the map or off the decor grid
// name no cell: reading answers 0 and writing does nothing, so a brush at the map's edge never
// writes outside a grid.
#pragma once

#include <cstdint>

class CZRMap;

// Whether the point lies in the map and in its decor grid.
bool IsDecorCellOnMap(CZRMap& map, int32_t x, int32_t y);
// The decor value of the cell holding the point; 0 off the map.
uint32_t GetDecorAt(CZRMap& map, int32_t x, int32_t y);
// Writes the value into the cell holding the point and marks its footprint blocked in the pass
// grid (at the cell's origin plus the value's sub-position offset). False off the map, for
// value 0 and for a value past 16 bits, and then nothing changed. The cell's old decoration is not looked at: take it out
// first.
bool PutDecorAt(CZRMap& map, int32_t x, int32_t y, uint32_t value);
// Empties the cell holding the point and rebuilds the pass bits under the footprint of the
// decoration it held (terrain, objects and the other decorations stay blocked). Answers the
// value taken out, 0 when the cell was empty or off the map.
uint32_t RemoveDecorAt(CZRMap& map, int32_t x, int32_t y);
// Whether the 16-unit pass cell holding the point is blocked; false off the map.
bool IsPassBlockedAt(CZRMap& map, int32_t x, int32_t y);
