/*
 * Explores ground for one set of players around the script objects of another. The requested
 * rectangle is clipped to the object grid and turned into a range of cells, whose object lists are
 * then walked. Cell flags reject whole cells before single objects are tested, and each accepted
 * object marks its sight circle.
 */
#include "session/player_explore.h"

#include "game/map/exploration.h"
#include "game/map/map.h"
#include "game/map/obj_grid.h"
#include "game/objects/map_obj.h"
#include "game/objects/script_obj.h"

#include <algorithm>

void ExploreAroundObjects(const TRect& rect, uint32_t playerMask, uint32_t targetMask) {
    CZRMap* map = GetCurrentMap();
    if (!map || !playerMask || !targetMask) return;
    CZRObjGrid& grid = map->GetObjGrid();
    const TRect& b = grid.GetBounds();
    // The clip also makes the INT32 extremes passed by ExploreFromObjects usable, since the cell
    // arithmetic below sees only grid coordinates.
    const TRect r{std::max(rect.left, b.left), std::max(rect.top, b.top), std::min(rect.right, b.right),
                  std::min(rect.bottom, b.bottom)};
    if (r.left > r.right || r.top > r.bottom || grid.GetCols() == 0) return;
    const int32_t size = CZRObjGrid::kCellSize;
    const int32_t c0 = std::max(r.left, 0) / size, c1 = std::min(r.right / size, grid.GetCols() - 1);
    const int32_t r0 = std::max(r.top, 0) / size, r1 = std::min(r.bottom / size, grid.GetRows() - 1);
    for (int32_t row = r0; row <= r1; ++row) {
        for (int32_t col = c0; col <= c1; ++col) {
            TObjCell* cell = grid.GetCell(col, row);
            if (!(cell->flags & playerMask)) continue;
            // A cell that lies partly outside the rectangle: only objects standing inside it.
            const bool partly = col * size < r.left || row * size < r.top || (col + 1) * size - 1 > r.right ||
                                (row + 1) * size - 1 > r.bottom;
            for (CZRGridObj* g = cell->first; g; g = g->NextInCell) {
                if (!(g->dwFlags & playerMask) || (g->dwFlags & kMapObjTemplate)) continue;
                // Cells wholly inside the rectangle skip this test, because their objects cannot
                // stand outside it.
                if (partly && !PointInRect(TPoint{g->x, g->y}, r)) continue;
                auto* o = ZrCast<CZRScriptObj>(CZRMapObj::FromGrid(g));
                if (o) MarkCircle(g->x, g->y, o->sight, targetMask);
            }
        }
    }
}

void ExploreFromObjects(int32_t a, uint32_t mask) {
    if (a < 0 || a > 15) return;
    // Adding bit `a` to the source mask includes the player's own objects, while the target stays
    // that player alone.
    ExploreAroundObjects(TRect{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX}, mask | (1u << a), 1u << a);
}
