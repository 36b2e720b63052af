/*
 * Edits single decor cells while keeping the pass grid in step with them. Every access first goes
 * through OnGrid, since the grid accessors do no bounds check. Placing writes the cell and then
 * stamps its footprint; removing empties the cell and then rebuilds the pass bits beneath it.
 */
#include "game/map/decor_edit.h"

#include "game/map/decors.h"
#include "game/map/footprints.h"
#include "game/map/map.h"

namespace {

bool OnGrid(CZRMap& map, const ZRGridBase& grid, int32_t x, int32_t y) {
    const TRect& b = map.GetBounds();
    // The right and bottom bounds are inclusive here, while the grid's width and height are
    // exclusive, so a point must pass both tests.
    if (x < b.left || x > b.right || y < b.top || y > b.bottom) return false;
    return grid.HasCells() && x >= 0 && y >= 0 && static_cast<uint32_t>(x) < grid.GetWidth() &&
           static_cast<uint32_t>(y) < grid.GetHeight();
}

}  // namespace

bool IsDecorCellOnMap(CZRMap& map, int32_t x, int32_t y) { return OnGrid(map, map.GetDecorGrid(), x, y); }

uint32_t GetDecorAt(CZRMap& map, int32_t x, int32_t y) {
    if (!IsDecorCellOnMap(map, x, y)) return 0;
    return map.GetDecorGrid().Get(static_cast<uint32_t>(x), static_cast<uint32_t>(y));
}

bool PutDecorAt(CZRMap& map, int32_t x, int32_t y, uint32_t value) {
    // Zero marks an empty cell, and the 16-bit cell would cut a larger value: 0x10001 would be
    // stored as 1.
    if (value == 0 || value > 0xFFFF || !IsDecorCellOnMap(map, x, y)) return false;
    map.GetDecorGrid().Set(static_cast<uint32_t>(x), static_cast<uint32_t>(y), value);
    // Clearing the low six bits gives the cell's origin: x 200 becomes 192.
    PutDecorPassBits(map, value, x & ~63, y & ~63);
    return true;
}

uint32_t RemoveDecorAt(CZRMap& map, int32_t x, int32_t y) {
    const uint32_t value = GetDecorAt(map, x, y);
    if (value == 0) return 0;
    map.GetDecorGrid().Set(static_cast<uint32_t>(x), static_cast<uint32_t>(y), 0);
    // The rebuild below stamps what still stands there, so only this footprint goes.
    const TPoint off = GetDecorOffset(value);
    // The low byte picks the table entry, so 0x0305 asks for entity 5, while the offset above
    // comes from the whole value.
    ClearFootprintPassBits(map, GetDecorTable().GetEntity(value & 0xFF), (x & ~63) + off.x, (y & ~63) + off.y);
    return value;
}

bool IsPassBlockedAt(CZRMap& map, int32_t x, int32_t y) {
    ZRGridPass& pass = map.GetPassGrid();
    if (!OnGrid(map, pass, x, y)) return false;
    return pass.Get(static_cast<uint32_t>(x), static_cast<uint32_t>(y)) != 0;
}
