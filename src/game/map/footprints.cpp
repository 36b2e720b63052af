/*
 * Keeps the pass grid in step with terrain, footprints and the map border, and answers placement
 * tests from it. Stamping and the placement test share one path: footprint cell, view point, held
 * inside the view rectangle, back to a map point through ScreenToMap, so the test looks at the
 * cells a stamp would mark. Stamps only set bits. Clearing therefore empties a rectangle and
 * rebuilds it in a fixed order: terrain, objects, decorations, border. Footprint bounds are worked
 * out on first need and cached on the entity, while the building margin is cached in the world.
 */
#include "game/map/footprints.h"

#include "engine/core/view_projection.h"
#include "game/entity/entity.h"
#include "game/entity/zr_grid.h"
#include "game/map/map.h"
#include "game/map/screen_to_map.h"
#include "game/map/settlement_templates.h"
#include "game/map/terrain.h"
#include "game/objects/map_obj.h"
#include "game/objects/sc_registry.h"
#include "game/objects/script_class.h"
#include "game/objects/script_obj.h"
#include "game/world/ports/random_map.h"
#include "game/world/world.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace {

constexpr int32_t kFootprintSide = 2048;
// The footprint point (1016, 1032) falls on the object's own position. Columns grow with map x,
// rows against map y, which is why y is written as origin minus fy throughout.
constexpr int32_t kFootprintOriginX = 1016;
constexpr int32_t kFootprintOriginY = 1032;
// About half a footprint side: objects standing outside a cleared rectangle can still have cells
// inside it, so the search for footprints to stamp again must reach this much further.
constexpr int32_t kGrowForFootprints = 1024;

TTerrainPassInfo s_TerrainPass[16];
TPoint s_CellOffset[256];
uint8_t s_DistanceMask[21][21];

bool HasFootprint(const Entity* e) { return e && e->footprint && e->footprint->HasCells(); }

// The unknown value differs from the "no set cell" value, so an entity with an empty footprint is
// scanned once and not on every call. If a footprint changes later, its bounds must be computed
// again or put back to unknown, or the old box stays in use.
void EnsureBounds(Entity* e) {
    const int32_t* b = e->footprintBounds;
    if (b[0] == kFootprintBoundsUnknown[0] && b[1] == kFootprintBoundsUnknown[1] &&
        b[2] == kFootprintBoundsUnknown[2] && b[3] == kFootprintBoundsUnknown[3])
        ComputeFootprintBounds(e);
}

// A footprint cell; cells outside the footprint grid (the widened bounds reach past it) are clear.
bool FootprintBit(const Entity* e, int32_t fx, int32_t fy) {
    const ZRGridBase& g = *e->footprint;
    // Bounds can start at -16, so negative coordinates do arrive here and must be caught before
    // the casts to unsigned.
    if (fx < 0 || fy < 0 || fx >= static_cast<int32_t>(g.GetWidth()) || fy >= static_cast<int32_t>(g.GetHeight()))
        return false;
    return g.GetCell(static_cast<uint32_t>(fx), static_cast<uint32_t>(fy)) != 0;
}

bool InRect(const TRect& r, int32_t x, int32_t y) { return x >= r.left && x <= r.right && y >= r.top && y <= r.bottom; }

// Pass-grid access that never leaves the map (nor the grid).
bool InGrid(const ZRGridBase& g, int32_t x, int32_t y) {
    return g.HasCells() && x >= 0 && y >= 0 && x < static_cast<int32_t>(g.GetWidth()) &&
           y < static_cast<int32_t>(g.GetHeight());
}
void SetBit(CZRMap& map, ZRGridBase& g, int32_t x, int32_t y, uint32_t v) {
    // Writes off the map or off the grid are dropped silently, so callers may step past an edge
    // without testing first.
    if (InRect(map.GetBounds(), x, y) && InGrid(g, x, y)) g.SetCell(static_cast<uint32_t>(x), static_cast<uint32_t>(y), v);
}
// Points off the map read as blocked.
bool Blocked(CZRMap& map, int32_t x, int32_t y) {
    ZRGridBase& g = map.GetPassGrid();
    if (!InRect(map.GetBounds(), x, y) || !InGrid(g, x, y)) return true;
    return g.GetCell(static_cast<uint32_t>(x), static_cast<uint32_t>(y)) != 0;
}
// The terrain type at a point, or -1 off the map.
int32_t TerrainAt(CZRMap& map, int32_t x, int32_t y) {
    CZRTerrain* t = map.GetTerrain();
    // A map without terrain also answers -1, which RebuildPassFromTerrain takes as "leave this
    // cell alone".
    if (!t || !InRect(map.GetBounds(), x, y) || !InGrid(t->GetTerrainGrid(), x, y)) return -1;
    return static_cast<int32_t>(t->GetTerrainGrid().GetCell(static_cast<uint32_t>(x), static_cast<uint32_t>(y)));
}

// A rectangle wholly off the map comes out inverted (right < left or bottom < top). Callers rely
// on that as the empty case, either by testing it or because their loops then do not run.
TRect Clamped(const CZRMap& map, TRect r) {
    const TRect& b = map.GetBounds();
    r.left = std::max(r.left, b.left);
    r.top = std::max(r.top, b.top);
    r.right = std::min(r.right, b.right);
    r.bottom = std::min(r.bottom, b.bottom);
    return r;
}

// The view rectangle a projected footprint point is held inside.
TRect ViewClamp(const CZRMap& map) {
    // Map y becomes view y by the factor 181/256, about 0.707. With top 0 and bottom 8191 the y
    // range is 0 to 5791 - 287 = 5504.
    const TRect& b = map.GetBounds();
    return TRect{b.left, (b.top * 181) >> 8, b.right - 32, ((b.bottom * 181) >> 8) - 287};
}
TPoint ClampPoint(TPoint p, const TRect& r) {
    // std::clamp needs its low limit not above its high one. On a small map the view rectangle can
    // be inverted, and the inner max then pins the point to the left or top edge.
    return TPoint{std::clamp(p.x, r.left, std::max(r.left, r.right)), std::clamp(p.y, r.top, std::max(r.top, r.bottom))};
}

// The flat map rectangle of the footprint placed at (x, y).
TRect FlatFootprintRect(const Entity* e, int32_t x, int32_t y) {
    // The y axis flips, so the top comes from the largest fy. Bounds {992, 1008, 1024, 1040}
    // placed at (2000, 3000) give left 1976, top 2992, right 2008, bottom 3024. Ground height
    // plays no part here, unlike in StampInto.
    const int32_t* b = e->footprintBounds;
    return TRect{x + b[0] - kFootprintOriginX, y + kFootprintOriginY - b[3], x + b[2] - kFootprintOriginX,
                 y + kFootprintOriginY - b[1]};
}

void StampInto(CZRMap& map, Entity* entity, int32_t x, int32_t y, const TRect& clip, ZRGridBase& target) {
    if (!HasFootprint(entity)) return;
    EnsureBounds(entity);
    const int32_t* b = entity->footprintBounds;
    if (b[0] > b[2]) return;  // no set cell
    const TRect clamp = ViewClamp(map);
    const TPoint anchor = MapToViewPoint(x, y);
    // Goes column by column with fy rising, so successive points normally move towards smaller map
    // y. The state placed and lastY belongs to one unbroken run of set cells in a column, and a
    // clear cell ends the run so that real holes are not filled.
    for (int32_t fx = b[0]; fx <= b[2]; fx += 16) {
        bool placed = false;
        int32_t lastY = 0;
        for (int32_t fy = b[1]; fy <= b[3]; fy += 16) {
            if (!FootprintBit(entity, fx, fy)) {
                placed = false;
                continue;
            }
            // The row offset is scaled to view units before it is added: fy = 1000 gives (32 *
            // 181) >> 8 = 22 added to the anchor's y.
            const TPoint v = ClampPoint(
                TPoint{anchor.x + fx - kFootprintOriginX, anchor.y + (((kFootprintOriginY - fy) * 181) >> 8)}, clamp);
            const TPoint p = ScreenToMap(v.x, v.y);
            // Skipping a point outside the clip does not end the run. A later fill still stays
            // inside the clip, because its column and both its end rows were tested against it.
            if (!InRect(clip, p.x, p.y)) continue;
            SetBit(map, target, p.x, p.y, 1);
            // Close the gaps the projection leaves between rows on slopes.
            if (placed && lastY >= p.y)
                for (int32_t yy = p.y; yy <= lastY; yy += 16) SetBit(map, target, p.x, yy, 1);
            lastY = p.y;
            placed = true;
        }
    }
}

bool IsFootprintEdgeCell(const Entity* e, int32_t fx, int32_t fy) {
    const int32_t* b = e->footprintBounds;
    // The bounds are one cell wider than the set cells, so for a set cell this test does not fire
    // and the 3 x 3 look below decides. It answers for cells on the widened ring itself.
    if (fx - 16 < b[0] || fx + 16 > b[2] || fy - 16 < b[1] || fy + 16 > b[3]) return true;
    for (int32_t dx = -16; dx <= 16; dx += 16)
        for (int32_t dy = -16; dy <= 16; dy += 16)
            if (!FootprintBit(e, fx + dx, fy + dy)) return true;
    return false;
}

bool IsCellFreeForFootprint(CZRMap& map, TPoint p, bool edge, const std::vector<CZRGridObj*>& units) {
    // An edge cell needs only its own pass cell free, so a footprint may touch a blocked
    // neighbour. Units are not looked at for edge cells either.
    if (edge) return !Blocked(map, p.x, p.y);
    // The 3 x 3 block round p, shifted inward (same size) where it would cross the map bounds.
    const TRect& mb = map.GetBounds();
    // The block spans 32 units from its corner. On a map from 0 to 8191, p.x = 8 moves the corner
    // from -8 to 0, and p.x = 8184 moves it from 8168 to 8159, so no off-map point, which would
    // read as blocked, is included.
    int32_t x0 = p.x - 16, y0 = p.y - 16;
    x0 = std::max(x0, mb.left);
    y0 = std::max(y0, mb.top);
    x0 = std::min(x0, mb.right - 32);
    y0 = std::min(y0, mb.bottom - 32);
    for (int32_t dx = 0; dx <= 32; dx += 16)
        for (int32_t dy = 0; dy <= 32; dy += 16)
            if (Blocked(map, x0 + dx, y0 + dy)) return false;
    // The differences are taken in 64 bits, so far apart coordinates cannot overflow.
    for (const CZRGridObj* u : units)
        if (std::abs(static_cast<int64_t>(u->x) - p.x) <= 8 && std::abs(static_cast<int64_t>(u->y) - p.y) <= 8)
            return false;
    return true;
}

// Every object of the slots meeting the area (clamped) whose flags meet the mask: slots wholly
// inside take all their objects, partly covered slots those standing in the area.
template <class Visit> void WalkArea(CZRMap& map, const TRect& area, uint32_t mask, Visit&& visit) {
    const TRect a = Clamped(map, area);
    if (a.right < a.left || a.bottom < a.top) return;
    CZRObjGrid& grid = map.GetObjGrid();
    const int32_t s = CZRObjGrid::kCellSize;
    const int32_t c0 = std::max(a.left / s, 0), c1 = std::min(a.right / s, grid.GetCols() - 1);
    const int32_t r0 = std::max(a.top / s, 0), r1 = std::min(a.bottom / s, grid.GetRows() - 1);
    for (int32_t row = r0; row <= r1; ++row)
        for (int32_t col = c0; col <= c1; ++col) {
            TObjCell* cell = grid.GetCell(col, row);
            // A slot is skipped on its own flags alone, so those must cover the flags of the
            // objects listed in it.
            if ((cell->flags & mask) == 0) continue;
            const bool whole = col * s >= a.left && col * s + s - 1 <= a.right && row * s >= a.top && row * s + s - 1 <= a.bottom;
            for (CZRGridObj* o = cell->first; o;) {
                // The next link is read before the visit, so the walk goes on even if the visitor
                // unlinks the object.
                CZRGridObj* next = o->NextInCell;
                if ((o->dwFlags & mask) != 0 && (whole || InRect(a, o->x, o->y))) visit(o);
                o = next;
            }
        }
}

}  // namespace

// The setter drops a type above 15, while the getter below wraps it, so type 16 reads the entry of
// type 0.
void SetTerrainPassInfo(uint32_t type, const TTerrainPassInfo& info) {
    if (type < 16) s_TerrainPass[type] = info;
}
const TTerrainPassInfo& GetTerrainPassInfo(uint32_t type) { return s_TerrainPass[type & 15]; }
void ResetTerrainPassInfo() {
    for (auto& t : s_TerrainPass) t = TTerrainPassInfo{};
}

void BuildCellOffsetTable() {
    // Entry 37 is column 5, row 2, hence (20, 8). The largest offset is (60, 60), so an offset
    // never leaves its 64-unit cell.
    for (int32_t i = 0; i < 256; ++i) s_CellOffset[i] = TPoint{(i % 16) * 4, (i / 16) * 4};
}
TPoint GetCellOffset(uint32_t index) { return s_CellOffset[index & 255]; }

void BuildDistanceMask() {
    uint8_t root[201];
    // root[k] is the square root of k rounded up. n only grows because k does. The table ends at
    // 200, the largest sum of 10 * 10 + 10 * 10: offset (3, 4) gives 5, (1, 1) gives 2 and (10,
    // 10) gives 15.
    for (int32_t k = 0, n = 0; k <= 200; ++k) {
        while (n * n < k) ++n;
        root[k] = static_cast<uint8_t>(n);
    }
    for (int32_t dy = -10; dy <= 10; ++dy)
        for (int32_t dx = -10; dx <= 10; ++dx) s_DistanceMask[dy + 10][dx + 10] = root[dx * dx + dy * dy];
}
// Both tables are pure functions of nothing: build them once at start-up as well, so a reader
// that comes before its builder never sees zeros.
const bool s_TablesBuilt = (BuildCellOffsetTable(), BuildDistanceMask(), true);

uint8_t GetDistanceMask(int32_t dx, int32_t dy) {
    // Values inside the mask stop at 15, so 255 cannot be mistaken for a real distance.
    if (dx < -10 || dx > 10 || dy < -10 || dy > 10) return 255;
    return s_DistanceMask[dy + 10][dx + 10];
}

void ComputeFootprintBounds(Entity* e) {
    if (!e) return;
    // The start values are already the "no set cell" result, with minimum above maximum, which
    // callers detect as b[0] > b[2].
    int32_t minX = 2047, minY = 2047, maxX = 0, maxY = 0;
    bool any = false;
    if (HasFootprint(e))
        for (int32_t x = 0; x < kFootprintSide; x += 16)
            for (int32_t y = 0; y < kFootprintSide; y += 16)
                if (FootprintBit(e, x, y)) {
                    any = true;
                    minX = std::min(minX, x);
                    minY = std::min(minY, y);
                    maxX = std::max(maxX, x);
                    maxY = std::max(maxY, y);
                }
    if (!any) {
        e->footprintBounds[0] = 2047, e->footprintBounds[1] = 2047, e->footprintBounds[2] = 0, e->footprintBounds[3] = 0;
        return;
    }
    // A single set cell at (1008, 1024) gives {992, 1008, 1024, 1040}. The results are multiples
    // of 16 and so cannot equal the unknown value.
    e->footprintBounds[0] = minX - 16, e->footprintBounds[1] = minY - 16;
    e->footprintBounds[2] = maxX + 16, e->footprintBounds[3] = maxY + 16;
}

void SetFootprintPassBits(CZRMap& map, Entity* entity, int32_t x, int32_t y, const TRect& clip) {
    StampInto(map, entity, x, y, clip, map.GetPassGrid());
}

void StampFootprintPassBits(CZRMap& map, Entity* entity, int32_t x, int32_t y, const TRect& clip, ZRGridBase& target) {
    // The target must be a one-bit grid of 16-unit cells: anything else would be written with
    // the pass grid's coordinates.
    if (target.GetBits() != 1 || target.GetCellSize() != 16) return;
    StampInto(map, entity, x, y, clip, target);
}

// Every flagged object still in the object grid is stamped again by the rebuild, so an object
// being removed must leave that grid first for its cells to end up free.
void ClearFootprintPassBits(CZRMap& map, Entity* entity, int32_t x, int32_t y) {
    if (!HasFootprint(entity)) return;
    EnsureBounds(entity);
    if (entity->footprintBounds[0] > entity->footprintBounds[2]) return;
    const TRect r = FlatFootprintRect(entity, x, y);
    ClearPassBitsInRect(map, r.left, r.top, r.right, r.bottom);
}

void ClearPassBitsInRect(CZRMap& map, int32_t l, int32_t t, int32_t r, int32_t b) {
    const TRect rect = Clamped(map, TRect{l, t, r, b});
    if (rect.right < rect.left || rect.bottom < rect.top) return;
    ZRGridBase& pass = map.GetPassGrid();
    // The terrain pass does not write every cell (it skips the last two columns and rows, and
    // points without a terrain type), so the old bits have to be emptied here first.
    for (int32_t x = rect.left; x <= rect.right; x += 16)
        for (int32_t y = rect.top; y <= rect.bottom; y += 16) SetBit(map, pass, x, y, 0);
    // Terrain must come before the footprints because it writes zeros as well as ones and would
    // wipe stamps made earlier.
    RebuildPassFromTerrain(map, rect.left, rect.top, rect.right, rect.bottom);
    const TRect grown = Clamped(map, TRect{rect.left - kGrowForFootprints, rect.top - kGrowForFootprints,
                                           rect.right + kGrowForFootprints, rect.bottom + kGrowForFootprints});
    // Two rectangles are at work: objects are looked for in the grown one, but their bits are
    // clipped to the cleared one.
    ReapplyFootprintsInRect(map, grown, 0xFFFFFFFFu, rect);
    Entity* (*decorEntity)(uint32_t) = GetWorld().Hooks().decorEntity;
    if (decorEntity && map.GetDecorGrid().HasCells()) {
        ZRGridBase& decor = map.GetDecorGrid();
        // Rounding down to a multiple of 64 starts at the decoration cell holding the edge: a left
        // of 100 starts at 64.
        for (int32_t dx = grown.left & ~63; dx <= grown.right; dx += 64)
            for (int32_t dy = grown.top & ~63; dy <= grown.bottom; dy += 64) {
                if (!InRect(map.GetBounds(), dx, dy) || !InGrid(decor, dx, dy)) continue;
                const uint32_t v = decor.GetCell(static_cast<uint32_t>(dx), static_cast<uint32_t>(dy));
                if (v == 0) continue;
                // The low byte is the decoration type and the rest indexes the offset table. A
                // value of 0x2503 means type 3 at entry 37, so the stamp is placed at (dx + 20, dy
                // + 8).
                const TPoint off = GetCellOffset(v >> 8);
                SetFootprintPassBits(map, decorEntity(v & 0xFF), dx + off.x, dy + off.y, map.GetBounds());
            }
    }
    // Last, because the terrain pass may have opened border cells inside the rectangle.
    SetMapBorderPassBits(map);
}

void RebuildPassFromTerrain(CZRMap& map, int32_t l, int32_t t, int32_t r, int32_t b) {
    const TRect rect = Clamped(map, TRect{l, t, r, b});
    ZRGridBase& pass = map.GetPassGrid();
    const TRect& mb = map.GetBounds();
    const int32_t w = static_cast<int32_t>(map.GetWidth()), h = static_cast<int32_t>(map.GetHeight());
    static constexpr int32_t kNear[8][2] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}, {-1, 1}, {-1, -1}, {1, -1}, {1, 1}};
    // A pass cell takes its terrain from the point 32 units further along both axes, hence the
    // limit: with a width of 8192 the last x handled is 8144, and columns 8160 and 8176 are left
    // out.
    for (int32_t x = rect.left; x <= rect.right && x + 32 < w; x += 16)
        for (int32_t y = rect.top; y <= rect.bottom && y + 32 < h; y += 16) {
            const int32_t type = TerrainAt(map, x + 32, y + 32);
            if (type < 0) continue;
            const TTerrainPassInfo& info = GetTerrainPassInfo(static_cast<uint32_t>(type));
            uint32_t bit = info.passable ? 0 : 1;
            // The water flag overrides passable. Such a cell is blocked only in the band beside a
            // terrain cell that is not deep water, and open elsewhere.
            if (info.passableWater) {
                bit = static_cast<uint32_t>(IsTerrainEdgeCell(map, x, y, kTerrainDeepWater));
            } else if (bit == 0) {
                // Free land next to deep water is blocked.
                for (const auto& d : kNear) {
                    const int32_t nx = x + 16 * d[0], ny = y + 16 * d[1];
                    // Neighbours too near the map's far edges, or at negative coordinates, are
                    // passed over and do not block the cell.
                    if (nx < 0 || ny < 0 || nx >= mb.right - 33 || ny >= mb.bottom - 33) continue;
                    if (TerrainAt(map, nx + 32, ny + 32) == static_cast<int32_t>(kTerrainDeepWater)) {
                        bit = 1;
                        break;
                    }
                }
            }
            SetBit(map, pass, x, y, bit);
        }
}

int IsTerrainEdgeCell(CZRMap& map, int32_t x, int32_t y, uint32_t type) {
    // The same 32-unit shift as in RebuildPassFromTerrain. After it cx and cy are 0, 16, 32 or 48,
    // and only 0 and 48 touch a neighbouring terrain cell. The cell's own type is not checked,
    // only its neighbours'.
    const int32_t X = (x & ~15) + 32, Y = (y & ~15) + 32;
    const int32_t cx = X & 63, cy = Y & 63;
    const int32_t i = X >> 6, j = Y >> 6;
    const bool bandX = cx == 0 || cx == 48, bandY = cy == 0 || cy == 48;
    if (!bandX && !bandY) return 0;
    const int32_t limI = map.GetBounds().right / 64, limJ = map.GetBounds().bottom / 64;
    auto matches = [&](int32_t ci, int32_t cj) {
        if (ci < 0 || cj < 0 || ci >= limI || cj >= limJ) return true;  // off the map: same type
        return TerrainAt(map, ci * 64, cj * 64) == static_cast<int32_t>(type);
    };
    // For (80, 16) the shifted point is (112, 48) in terrain cell (1, 0), with both remainders 48.
    // The cells (2, 0), (1, 1) and (2, 1) are compared. The diagonal counts only in a corner.
    const int32_t di = bandX ? (cx == 0 ? -1 : 1) : 0, dj = bandY ? (cy == 0 ? -1 : 1) : 0;
    if (di != 0 && !matches(i + di, j)) return 1;
    if (dj != 0 && !matches(i, j + dj)) return 1;
    if (di != 0 && dj != 0 && !matches(i + di, j + dj)) return 1;
    return 0;
}

void SetMapBorderPassBits(CZRMap& map) {
    ZRGridBase& pass = map.GetPassGrid();
    if (!pass.HasCells()) return;
    const TRect& mb = map.GetBounds();
    const int32_t W = static_cast<int32_t>(pass.GetWidth()), H = static_cast<int32_t>(pass.GetHeight());
    for (int32_t y = 0; y < H; y += 16) {
        // The sides are straight bands two cells wide, unlike the top and bottom, whose depth is
        // found for each column from the view limits.
        SetBit(map, pass, 0, y, 1);
        SetBit(map, pass, 16, y, 1);
        SetBit(map, pass, W - 16, y, 1);
        SetBit(map, pass, W - 32, y, 1);
    }
    for (int32_t x = 0; x < W; x += 16) {
        int32_t y0 = ScreenToMap(x, (mb.top * 181) >> 8).y;
        // Flips only the 16 bit, and only upward: a y0 of 0 becomes 16 and 16 stays, so the band
        // is then rows 0 to 48. The bottom edge does the reverse: a y1 of 5520 becomes 5504 and
        // blocking starts at 5472.
        y0 += (-16 - y0) & 16;
        for (int32_t y = 0; y < y0 + 48 && y < H; y += 16) SetBit(map, pass, x, y, 1);
        int32_t y1 = ScreenToMap(x, ((mb.bottom * 181) >> 8) - 287).y;
        y1 -= y1 & 16;
        for (int32_t y = std::max(y1 - 32, 0); y < H; y += 16) SetBit(map, pass, x, y, 1);
    }
}

// An object is found by its position, not by its footprint, so the area must be wider than the
// clip to catch footprints reaching in from outside. Objects whose flags are zero match no mask.
void ReapplyFootprintsInRect(CZRMap& map, const TRect& area, uint32_t mask, const TRect& clip) {
    WalkArea(map, area, mask, [&](CZRGridObj* g) {
        CZRMapObj* o = CZRMapObj::FromGrid(g);
        SetFootprintPassBits(map, o->GetEntity(), o->x, o->y, clip);
    });
}

int IsFootprintPlaceable(CZRMap& map, Entity* entity, int32_t x, int32_t y) {
    if (!HasFootprint(entity)) return 1;
    EnsureBounds(entity);
    const int32_t* b = entity->footprintBounds;
    if (b[0] > b[2]) return 1;
    // Units are gathered once from the flat rectangle, so the object grid is not walked again for
    // each footprint cell.
    std::vector<CZRGridObj*> units;
    WalkArea(map, FlatFootprintRect(entity, x, y), kObjFlagUnit, [&](CZRGridObj* g) { units.push_back(g); });
    const TPoint anchor = MapToViewPoint(x, y);
    const TRect clamp = ViewClamp(map);
    for (int32_t fx = b[0]; fx <= b[2]; fx += 16) {
        bool previous = false;
        TPoint prev{0, 0};
        for (int32_t fy = b[1]; fy <= b[3]; fy += 16) {
            if (!FootprintBit(entity, fx, fy)) {
                previous = false;
                continue;
            }
            const bool edge = IsFootprintEdgeCell(entity, fx, fy);
            const TPoint v = ClampPoint(
                TPoint{anchor.x + fx - kFootprintOriginX, anchor.y + (((kFootprintOriginY - fy) * 181) >> 8)}, clamp);
            const TPoint p = ScreenToMap(v.x, v.y);
            // Points off the map are skipped and do not refuse the placement.
            if (!InRect(map.GetBounds(), p.x, p.y)) continue;
            if (!IsCellFreeForFootprint(map, p, edge, units)) return 0;
            // A slope can put neighbouring rows more than one cell apart, so the point halfway is
            // tested too: rows 640 and 592 add a test at 616. It uses the current cell's edge
            // flag.
            if (previous && std::abs(p.y - prev.y) > 16) {
                const TPoint mid{(p.x + prev.x) / 2, (p.y + prev.y) / 2};
                if (!IsCellFreeForFootprint(map, mid, edge, units)) return 0;
            }
            previous = true;
            prev = p;
        }
    }
    return 1;
}

namespace {
// The widest reach of a settlement template's buildings, worked out at first use from the game's
// classes and kept in the world; -1 until then.
struct TBuildingMargin {
    int32_t margin = -1;
};

// Returns a reference into the world's own record, so assigning through it changes the cached
// value. The record is made on first use.
int32_t& BuildingMargin() {
    std::unique_ptr<TBuildingMargin>& kept = GetWorld().Part<TBuildingMargin>();
    if (!kept) kept = std::make_unique<TBuildingMargin>();
    return kept->margin;
}

int32_t ComputeBuildingMargin(const CZRSettlementTemplates& library) {
    // Starting from 0 means that a library without matching buildings still gives a known margin,
    // which is not computed again.
    int32_t margin = 0;
    CZRSCRegistry* registry = GetSCRegistry();
    for (const TSettlementTemplate& t : library.GetTemplates()) {
        int32_t count = 0;
        const TSettlementTemplateObj* objs = library.ObjectsOf(t, &count);
        // An inverted rectangle stands for "nothing yet". The first valid bounds replace it
        // outright, since merging with it would pull the point (0, 0) into the extent.
        TRect all{0, 0, -1, -1};
        for (int32_t i = 0; i < count; ++i) {
            CZRScriptClass* cls = registry ? registry->FindClass(objs[i].className.c_str()) : nullptr;
            Entity* e = cls ? cls->GetEntity() : nullptr;
            if (!e || !cls->IsHeirOf("BaseShipyard")) continue;
            const TRect r = TRectTranslated(e->bounds, TPoint{objs[i].dx, objs[i].dy});
            if (r.right < r.left || r.bottom < r.top) continue;
            all = all.right < all.left ? r
                                       : TRect{std::min(all.left, r.left), std::min(all.top, r.top), std::max(all.right, r.right),
                                               std::max(all.bottom, r.bottom)};
        }
        if (all.right < all.left) continue;
        const double w = static_cast<double>(all.right) - all.left + 1, h = static_cast<double>(all.bottom) - all.top + 1;
        // An extent 600 wide and 505 high gives max(600, 717.1), cut to 717 and halved to 358. The
        // largest such half over the templates wins.
        const int32_t half = static_cast<int32_t>(std::max(w, h * 1.42)) / 2;
        margin = std::max(margin, half);
    }
    return margin;
}
}  // namespace

int32_t GetBuildingMargin() { return BuildingMargin(); }
// After a reset the next GrowRectForBuildings call computes the margin again from the library it
// is given. Until then a different library has no effect.
void ResetBuildingMargin() { BuildingMargin() = -1; }

TRect* GrowRectForBuildings(CZRMap& map, TRect* rect, const CZRSettlementTemplates& library) {
    int32_t& margin = BuildingMargin();
    if (margin < 0) margin = ComputeBuildingMargin(library);
    const int32_t m = margin;
    // The area is not clamped to the map, so the rectangle handed back may reach past its edges.
    // WalkArea clamps its own copy.
    const TRect area{rect->left - m, rect->top - m, rect->right + m, rect->bottom + m};
    bool found = false;
    // Buildings are collected before any settlement is placed, so PlaceSettlement does not run
    // while the slot lists are being walked.
    std::vector<CZRMapObj*> buildings;
    WalkArea(map, area, kObjFlagBuilding, [&](CZRGridObj* g) { buildings.push_back(CZRMapObj::FromGrid(g)); });
    for (CZRMapObj* o : buildings) {
        CZRScriptClass* cls = o->GetScriptClass();
        if (!cls || cls->m_importsettlement.empty() || cls->m_importsettlement == kUnsetText) continue;
        // An object that is not a script object passes 0 as the player number, and player index 2
        // passes 3.
        auto* so = ZrCast<CZRScriptObj>(o);
        GetWorld().Ports().randomMap->PlaceSettlement(-1, cls->m_importsettlement.c_str(), o->x, o->y,
                                                      so ? so->GetPlayer() + 1 : 0, 0, 1);  // player number: index + 1
        found = true;
    }
    if (!found) return nullptr;
    *rect = area;
    return rect;
}

TRect StampObjectFootprint(CZRMapObj* obj) {
    const TRect none{0, 0, -1, -1};
    CZRMap* map = GetCurrentMap();
    Entity* e = obj ? obj->GetEntity() : nullptr;
    if (!map || !e || !e->footprint) return none;
    // The bounds must be known before the test below: the unknown value also has its minimum above
    // its maximum and would pass for an empty footprint.
    if (e->footprintBounds[0] == 1 && e->footprintBounds[1] == 1 && e->footprintBounds[2] == -1 && e->footprintBounds[3] == -1)
        ComputeFootprintBounds(e);
    const int32_t* b = e->footprintBounds;
    if (b[0] > b[2]) return none;
    SetFootprintPassBits(*map, e, obj->x, obj->y, map->GetBounds());
    // This is the flat rectangle, not clamped to the map and blind to slopes, so the bits just set
    // may not match it exactly.
    return TRect{obj->x + b[0] - 1016, obj->y + 1032 - b[3], obj->x + b[2] - 1016, obj->y + 1032 - b[1]};
}
