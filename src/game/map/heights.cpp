/*
 * Edits terrain heights and computes the light levels that follow from them. An edit copies the
 * height grid into byte planes of one shared workspace, marks the edited cells as fixed, and lets
 * a queue spread the change until neighbours are within kMaxHeightStep. The result is then written
 * back, raised water cells get a new type, objects on the wrong terrain are removed and the light
 * is recomputed. AcquireEditWorkspace has to come first, as the edit functions leave the heights
 * alone without a workspace. Height and light cells are 32 units wide, terrain type cells 64. Two
 * other lighting routines shade the whole grid from a light direction and need no workspace.
 */
#include "game/map/heights.h"

#include "engine/core/scope_trace.h"
#include "engine/core/view_projection.h"
#include "game/entity/entity.h"
#include "game/map/footprints.h"
#include "game/map/terrain.h"
#include "game/objects/map_obj.h"
#include "game/objects/script_class.h"
#include "game/map/map.h"
#include "game/entity/zr_grid.h"
#include "game/world/ports/editor.h"
#include "game/world/world.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

// Returns the pointer by reference so that acquire and release can replace it. There is one
// workspace for the process, not one per map, so two edits must not overlap.
TEditWorkspace*& Workspace() {
    static TEditWorkspace* s_Workspace = nullptr;
    return s_Workspace;
}

// A rectangle wholly off the map comes out inverted, for example 3000..3100 becomes 3000..2047.
// Callers rely on their loops then running zero times, or test for it.
void ClampToMap(const CZRMap& map, TRect* r) {
    const TRect& b = map.GetBounds();
    r->left = std::max(r->left, b.left);
    r->top = std::max(r->top, b.top);
    r->right = std::min(r->right, b.right);
    r->bottom = std::min(r->bottom, b.bottom);
}

// Both ends are inclusive: 0..2047 gives 2048 / 32 = 64 cells. The 64-bit sum keeps extreme bounds
// from overflowing, inverted bounds give 0, and the cap keeps indices inside the edit planes.
int32_t CellsAcross(int32_t lo, int32_t hi) {
    const int64_t n = (static_cast<int64_t>(hi) - lo + 1) / 32;
    return static_cast<int32_t>(std::clamp<int64_t>(n, 0, kEditPlaneSide));
}

}  // namespace

void ComputeLightGrid(const ZRGridBase& height, ZRGridBase& light, int32_t l, int32_t t, int32_t r, int32_t b) {
    if (!height.HasCells() || !light.HasCells()) return;
    const int64_t w = std::min(height.GetWidth(), light.GetWidth());
    const int64_t h = std::min(height.GetHeight(), light.GetHeight());
    const int64_t x0 = std::max<int64_t>(l, 0), y0 = std::max<int64_t>(t, 0);
    const int64_t x1 = std::min<int64_t>(r, w - 1), y1 = std::min<int64_t>(b, h - 1);
    for (int64_t y = y0; y <= y1; y += 32)
        for (int64_t x = x0; x <= x1; x += 32) {
            const uint32_t ux = static_cast<uint32_t>(x), uy = static_cast<uint32_t>(y);
            // Level for the last column and row, which lack a right or lower neighbour. It equals
            // what flat ground gets.
            int32_t value = 16;
            if (x + 32 < w && y + 32 < h) {
                const int32_t c = static_cast<int32_t>(height.GetCell(ux, uy));
                const int32_t right = static_cast<int32_t>(height.GetCell(ux + 32, uy));
                const int32_t below = static_cast<int32_t>(height.GetCell(ux, uy + 32));
                // A cell higher than its right and lower neighbours is brighter: 10 beside 8 and 6
                // gives 10 - 7 + 16 = 19. Flat ground gives 16.
                value = std::clamp(c - ((right + below) >> 1) + 16, 0, 21);
            }
            light.SetCell(ux, uy, static_cast<uint32_t>(value));
        }
}

// The first caller creates the planes, zeroed; later callers share them and only raise the count.
// Each call needs its own ReleaseEditWorkspace.
TEditWorkspace* AcquireEditWorkspace() {
    TEditWorkspace*& ws = Workspace();
    if (!ws) {
        ws = new TEditWorkspace;
        const size_t n = static_cast<size_t>(kEditPlaneSide) * kEditPlaneSide;
        ws->height.assign(n, 0);
        ws->lock.assign(n, 0);
        ws->visit.assign(n, 0);
        // ScanWaterRing looks distances up in this mask, so it must exist before a height store
        // that handles water.
        BuildDistanceMask();
    }
    ++ws->useCount;
    return ws;
}

// The last holder frees the planes. The pointer is nulled so that the next acquire starts afresh,
// and a release without a workspace does nothing.
void ReleaseEditWorkspace() {
    TEditWorkspace*& ws = Workspace();
    if (!ws) return;
    if (--ws->useCount > 0) return;
    delete ws;
    ws = nullptr;
}

TEditWorkspace* GetEditWorkspace() { return Workspace(); }

// Starts an edit from the map's present heights. Locks are zeroed too, or cells fixed by the
// previous edit would still resist this one. Cells beyond kEditPlaneSide are left out.
void CopyHeightsToEditBuffer(CZRMap& map) {
    TEditWorkspace* ws = Workspace();
    const ZRGridHeight* grid = map.GetTerrain() ? &map.GetTerrain()->GetHeightGrid() : nullptr;
    if (!ws || !grid || !grid->HasCells()) return;
    const int32_t w = std::min<int32_t>(static_cast<int32_t>(grid->GetWidth() / 32), kEditPlaneSide);
    const int32_t h = std::min<int32_t>(static_cast<int32_t>(grid->GetHeight() / 32), kEditPlaneSide);
    for (int32_t cy = 0; cy < h; ++cy)
        for (int32_t cx = 0; cx < w; ++cx) {
            const size_t p = static_cast<size_t>(cx) + static_cast<size_t>(kEditPlaneSide) * cy;
            ws->height[p] = static_cast<uint8_t>(grid->GetCell(static_cast<uint32_t>(cx) * 32, static_cast<uint32_t>(cy) * 32));
            ws->lock[p] = 0;
        }
}

// Gives the same planes as CopyHeightsToEditBuffer but reads the packed words directly, so it
// depends on height cells being 8 bits wide.
void CopyHeightRowsToEditBuffer(CZRMap& map) {
    TEditWorkspace* ws = Workspace();
    const ZRGridHeight* grid = map.GetTerrain() ? &map.GetTerrain()->GetHeightGrid() : nullptr;
    if (!ws || !grid || !grid->HasCells()) return;
    const int32_t w = std::min<int32_t>(static_cast<int32_t>(grid->GetWidth() / 32), kEditPlaneSide);
    const int32_t h = std::min<int32_t>(static_cast<int32_t>(grid->GetHeight() / 32), kEditPlaneSide);
    const uint32_t* data = grid->GetData();
    const size_t wordsPerRow = grid->GetWordsPerRow();
    for (int32_t cy = 0; cy < h; ++cy) {
        // Four cells to a word, the first in the lowest byte.
        const uint32_t* row = data + static_cast<size_t>(cy) * wordsPerRow;
        uint8_t* out = ws->height.data() + static_cast<size_t>(kEditPlaneSide) * cy;
        // Cell 6 is in word 1, shifted down by 16 bits.
        for (int32_t cx = 0; cx < w; ++cx) out[cx] = static_cast<uint8_t>(row[cx >> 2] >> ((cx & 3) * 8));
        std::fill_n(ws->lock.data() + static_cast<size_t>(kEditPlaneSide) * cy, w, uint8_t{0});
    }
}

// Expects the height and lock planes to be filled already. The caller's rectangle is replaced by
// the widened one and then grows further in ProcessQueue.
void AdjustHeights(CZRMap& map, TRect* rect) {
    CScopeEntry scope(" Adjust heights");
    TEditWorkspace* ws = Workspace();
    if (!ws) return;
    // 160 units are five height cells, so the slopes round the edit are tested as well as the edit
    // itself.
    TRect r{rect->left - 160, rect->top - 160, rect->right + 160, rect->bottom + 160};
    ClampToMap(map, &r);
    *rect = r;
    ws->queue.clear();
    const int32_t w = CellsAcross(map.GetBounds().left, map.GetBounds().right);
    const int32_t h = CellsAcross(map.GetBounds().top, map.GetBounds().bottom);
    for (int32_t cx = std::max(r.left / 32, 0); cx <= r.right / 32 && cx < w; ++cx)
        for (int32_t cy = std::max(r.top / 32, 0); cy <= r.bottom / 32 && cy < h; ++cy)
            ws->queue.push_front(cx + kEditPlaneSide * cy);
    ProcessQueue(map, rect);
}

// Takes one cell at a time as the reference and pulls each neighbour that is too steep to exactly
// kMaxHeightStep from it. Moved neighbours are queued in turn, so a change travels outward until
// no step is too large, and rect grows to cover the cells that moved.
void ProcessQueue(CZRMap& map, TRect* rect) {
    CScopeEntry scope(" ProcessQueue");
    TEditWorkspace* ws = Workspace();
    if (!ws) return;
    const int32_t W = CellsAcross(map.GetBounds().left, map.GetBounds().right);
    const int32_t H = CellsAcross(map.GetBounds().top, map.GetBounds().bottom);
    uint8_t* height = ws->height.data();
    uint8_t* lock = ws->lock.data();
    auto fix = [&](int32_t q, int32_t c) {
        // The neighbour stays on its own side of c. The byte cannot wrap: fix is called only when
        // the gap exceeds the step, so the new value lies between the old height and c.
        height[q] = static_cast<uint8_t>(height[q] < c ? c - kMaxHeightStep : c + kMaxHeightStep);
        lock[q] = kLockMoved;
    };
    while (!ws->queue.empty()) {
        // Taken from the back while new work enters at the front, so cells are handled in the
        // order they were queued.
        const int32_t p = ws->queue.back();
        ws->queue.pop_back();
        // Undoes the plane index cx + kEditPlaneSide * cy.
        const int32_t cx = p % kEditPlaneSide, cy = p / kEditPlaneSide;
        const int32_t c = height[p];
        bool pushed = false;
        // Up, down and left: a fixed neighbour moves only for a fixed cell, but is queued either way.
        const struct {
            bool exists;
            int32_t q;
            int side;
        } near[] = {{cy >= 1, p - kEditPlaneSide, 0}, {cy + 1 < H, p + kEditPlaneSide, 1}, {cx >= 1, p - 1, 2}};
        for (const auto& n : near) {
            if (!n.exists || std::abs(c - height[n.q]) <= kMaxHeightStep) continue;
            if (lock[n.q] != kLockFixed || lock[p] == kLockFixed) {
                fix(n.q, c);
                if (n.side == 0) rect->top = std::min(rect->top, (cy - 1) * 32);
                else if (n.side == 1) rect->bottom = std::max(rect->bottom, (cy + 1) * 32);
                else rect->left = std::min(rect->left, (cx - 1) * 32);
            }
            // A fixed neighbour that did not move still has to be queued: on its own turn it is
            // the reference and moves this cell instead.
            ws->queue.push_front(n.q);
            pushed = true;
        }
        // Right: a fixed neighbour is neither changed nor queued.
        if (cx + 1 < W && lock[p + 1] != kLockFixed && std::abs(c - height[p + 1]) > kMaxHeightStep) {
            fix(p + 1, c);
            rect->right = std::max(rect->right, (cx + 1) * 32);
            ws->queue.push_front(p + 1);
            pushed = true;
        }
        // Queued again behind its neighbours, because their turns may alter them or this cell. It
        // drops out once a turn finds nothing to push.
        if (pushed) ws->queue.push_front(p);
        if (lock[p] == kLockFixed) {
            // A free cell between two fixed ones of very different height would be pulled to and
            // fro without end. After kFixedCellVisitLimit earlier turns a fixed cell becomes
            // merely moved and can give way, so the queue can run dry.
            if (ws->visit[p] == kFixedCellVisitLimit) lock[p] = kLockMoved;
            ++ws->visit[p];
        }
    }
    // The copy functions do not touch the visit counts, so they are zeroed here for the next edit.
    for (int32_t cy = std::max(rect->top / 32, 0); cy <= rect->bottom / 32 && cy < kEditPlaneSide; ++cy)
        for (int32_t cx = std::max(rect->left / 32, 0); cx <= rect->right / 32 && cx < kEditPlaneSide; ++cx)
            ws->visit[static_cast<size_t>(cx) + static_cast<size_t>(kEditPlaneSide) * cy] = 0;
}

namespace {

// kTerrainRaisedWater is not counted, so a cell that has just been raised acts as land in the ring
// scans.
bool IsWater(int32_t type) {
    return type == static_cast<int32_t>(kTerrainShallowWater) || type == static_cast<int32_t>(kTerrainDeepWater);
}

bool OnMap(const CZRMap& map, int32_t x, int32_t y) {
    const TRect& b = map.GetBounds();
    return x >= b.left && x <= b.right && y >= b.top && y <= b.bottom;
}

// The terrain type at a map point, or -1 off the map (or without a terrain grid).
int32_t TypeAt(CZRMap& map, int32_t x, int32_t y) {
    CZRTerrain* t = map.GetTerrain();
    if (!t || !OnMap(map, x, y)) return -1;
    ZRGridNibble& g = t->GetTerrainGrid();
    // The grid may be smaller than the map bounds. Negative values must be caught before the cast,
    // which would turn them into huge unsigned ones.
    if (!g.HasCells() || x < 0 || y < 0 || static_cast<uint32_t>(x) >= g.GetWidth() || static_cast<uint32_t>(y) >= g.GetHeight())
        return -1;
    return static_cast<int32_t>(g.Get(static_cast<uint32_t>(x), static_cast<uint32_t>(y)));
}
void SetTypeAt(CZRMap& map, int32_t x, int32_t y, uint32_t type) {
    // TypeAt doubles as the range check, so a write off the map or without a grid is dropped.
    if (TypeAt(map, x, y) < 0) return;
    map.GetTerrain()->GetTerrainGrid().Set(static_cast<uint32_t>(x), static_cast<uint32_t>(y), type);
}

// Calls visit(type) for the terrain cells within distance 4 of (x, y), the centre excepted,
// off-map cells skipped, until it answers true; answers whether it stopped.
template <class Visit> bool ScanWaterRing(CZRMap& map, int32_t x, int32_t y, Visit&& visit) {
    for (int32_t i = -4; i <= 4; ++i)
        for (int32_t j = -4; j <= 4; ++j) {
            // The mask rounds up, which trims the corners of the square: (2, 3) is about 3.6 and
            // counts as 4, while (3, 3) is about 4.2, counts as 5 and is skipped.
            if ((i == 0 && j == 0) || GetDistanceMask(i, j) > 4) continue;
            const int32_t t = TypeAt(map, x + 64 * i, y + 64 * j);
            if (t < 0) continue;
            if (visit(t)) return true;
        }
    return false;
}

// Only a is tested for being empty, so an accumulator can start as {0, 0, -1, -1}. b has to be a
// real rectangle.
TRect Unite(const TRect& a, const TRect& b) {
    if (a.right < a.left || a.bottom < a.top) return b;
    return TRect{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right), std::max(a.bottom, b.bottom)};
}

}  // namespace

// Looks for the first cell that is not water. Cells off the map are skipped, so the map edge does
// not count as land, and the centre's own type is not looked at.
int IsAllWaterAround(CZRMap& map, int32_t x, int32_t y) {
    return ScanWaterRing(map, x, y, [](int32_t t) { return !IsWater(t); }) ? 0 : 1;
}

// The question depends on the centre: a deep cell is near the edge when its ring holds something
// other than water, any other cell when its ring holds deep water.
int IsNearWaterEdge(CZRMap& map, int32_t x, int32_t y) {
    if (TypeAt(map, x, y) == static_cast<int32_t>(kTerrainDeepWater)) return 1 - IsAllWaterAround(map, x, y);
    return ScanWaterRing(map, x, y, [](int32_t t) { return t == static_cast<int32_t>(kTerrainDeepWater); }) ? 1 : 0;
}

// Writes the edited heights back to the map. With water set, a water cell touched by a nonzero
// height turns into raised water, and deep water too close to it into shallow. On return rect
// covers the widened area.
void StoreHeightsFromEditBuffer(CZRMap& map, TRect* rect, int water) {
    TEditWorkspace* ws = Workspace();
    CZRTerrain* terrain = map.GetTerrain();
    if (!ws || !terrain || !terrain->GetHeightGrid().HasCells()) return;
    ZRGridHeight& grid = terrain->GetHeightGrid();
    const int32_t W = std::min<int32_t>(static_cast<int32_t>(grid.GetWidth() / 32), kEditPlaneSide);
    const int32_t H = std::min<int32_t>(static_cast<int32_t>(grid.GetHeight() / 32), kEditPlaneSide);
    const TRect& mb = map.GetBounds();
    for (int32_t cx = std::max(rect->left / 32, 0); cx <= rect->right / 32 && cx < W; ++cx)
        for (int32_t cy = std::max(rect->top / 32, 0); cy <= rect->bottom / 32 && cy < H; ++cy) {
            const uint8_t h = ws->height[static_cast<size_t>(cx) + static_cast<size_t>(kEditPlaneSide) * cy];
            grid.Set(static_cast<uint32_t>(cx) * 32, static_cast<uint32_t>(cy) * 32, h);
            if (!water || h == 0) continue;
            // The 64-unit terrain cells this height cell touches.
            TRect r = (cx & 1) ? TRect{32 * cx - 32, 0, 32 * cx + 32, 0} : TRect{32 * cx, 0, 32 * cx, 0};
            // An odd height cell lies between two terrain cells and touches both: cx = 3 gives
            // 64..128, so terrain columns 1 and 2, while cx = 4 touches only the one at 128. Odd
            // in both directions makes four cells.
            if (cy & 1) r.top = 32 * cy - 32, r.bottom = 32 * cy + 32;
            else r.top = r.bottom = 32 * cy;
            r.left = std::max(r.left, mb.left), r.top = std::max(r.top, mb.top);
            r.right = std::min(r.right, mb.right), r.bottom = std::min(r.bottom, mb.bottom);
            for (int32_t px = r.left; px <= r.right; px += 64)
                for (int32_t py = r.top; py <= r.bottom; py += 64) {
                    if (!IsWater(TypeAt(map, px, py))) continue;
                    // Has to be written before the scan below, which finds the new land through
                    // this type.
                    SetTypeAt(map, px, py, kTerrainRaisedWater);
                    // Deep water that now has land near it becomes shallow.
                    for (int32_t i = -4; i <= 4; ++i)
                        for (int32_t j = -4; j <= 4; ++j) {
                            // The 9 x 9 square takes in each cell whose ring of radius 4 can
                            // contain the raised one.
                            const int32_t qx = px + 64 * i, qy = py + 64 * j;
                            if (qx < 0 || qy < 0 || qx >= static_cast<int32_t>(map.GetWidth()) ||
                                qy >= static_cast<int32_t>(map.GetHeight()))
                                continue;
                            if (TypeAt(map, qx, qy) == static_cast<int32_t>(kTerrainDeepWater) &&
                                IsAllWaterAround(map, qx, qy) == 0)
                                SetTypeAt(map, qx, qy, kTerrainShallowWater);
                        }
                }
            // rect also bounds the loops, so they may run one cell further right or down. It stops
            // there, since the next cell is even and adds only itself.
            if (r.right >= r.left && r.bottom >= r.top) *rect = Unite(*rect, r);
        }
    TRect grown{rect->left - 64, rect->top - 64, rect->right + 64, rect->bottom + 64};
    ClampToMap(map, &grown);
    *rect = grown;
    TRect dirty{0, 0, -1, -1};
    // Must follow the retyping, because an object is judged by the terrain type now under it.
    RemoveMisplacedObjectsInRect(map, grown.left, grown.top, grown.right, grown.bottom, &dirty);
    // The view's redraw of dirty comes with the terrain drawing.
}

// Keeps ships on deep water and everything else off it. dirty, which may be null, receives the
// view area that the removed objects covered.
void RemoveMisplacedObjectsInRect(CZRMap& map, int32_t l, int32_t t, int32_t r, int32_t b, TRect* dirty) {
    TRect area{l, t, r, b};
    ClampToMap(map, &area);
    TRect seen{0, 0, -1, -1};
    // Objects are gathered first and removed afterwards, since removal would alter the cell lists
    // being walked.
    std::vector<CZRMapObj*> doomed;
    if (area.right >= area.left && area.bottom >= area.top) {
        CZRObjGrid& grid = map.GetObjGrid();
        const int32_t s = CZRObjGrid::kCellSize;
        for (int32_t row = std::max(area.top / s, 0); row <= area.bottom / s && row < grid.GetRows(); ++row)
            for (int32_t col = std::max(area.left / s, 0); col <= area.right / s && col < grid.GetCols(); ++col)
                for (CZRGridObj* g = grid.GetCell(col, row)->first; g; g = g->NextInCell) {
                    // A grid cell can reach beyond the area, so each object's own position is
                    // tested as well.
                    if (g->dwFlags == 0 || g->x < area.left || g->x > area.right || g->y < area.top || g->y > area.bottom)
                        continue;
                    CZRMapObj* o = CZRMapObj::FromGrid(g);
                    CZRScriptClass* cls = o->GetScriptClass();
                    // A class that imports a settlement template stands where its template put it.
                    if (!cls || (!cls->m_importsettlement.empty() && cls->m_importsettlement != kUnsetText)) continue;
                    const bool deep = TypeAt(map, o->x, o->y) == static_cast<int32_t>(kTerrainDeepWater);
                    // A class that does not set "water_unit" is no ship.
                    const bool ship = cls->m_water_unit != 0 && cls->m_water_unit != kUnsetInt;
                    // Shallow water is not deep: a ship whose cell was just turned shallow is
                    // removed, while a land object there stays.
                    if (ship == deep) continue;
                    doomed.push_back(o);
                    if (Entity* e = o->GetEntity(); e && e->bounds.right >= e->bounds.left) {
                        // Entity bounds are relative to the object's view point, so the map
                        // position is projected first.
                        const TPoint v = MapToViewPoint(o->x, o->y);
                        seen = Unite(seen, TRectTranslated(e->bounds, v));
                    }
                }
    }
    for (CZRMapObj* o : doomed) {
        // A true answer means the editor has dealt with the object, and o is not touched after
        // that.
        if (GetWorld().Ports().editor->DeleteMapObject(o)) continue;
        // Without the editor's deletion: off the map, its footprint cleared, and destroyed when
        // the map owns its objects (a bare map leaves that to the owner).
        Entity* e = o->GetEntity();
        // Entity and position are read while the object is still in place, because clearing the
        // footprint needs the spot where it stood.
        const int32_t ox = o->x, oy = o->y;
        o->RemoveFromMap();
        ClearFootprintPassBits(map, e, ox, oy);
        if (map.OwnsContents()) {
            o->KillAllThreads();
            delete o;
        }
    }
    // Stays {0, 0, -1, -1}, an empty rectangle, when no removed object had valid entity bounds.
    if (dirty) *dirty = seen;
}

void FlattenTerrain(CZRMap& map, int32_t l, int32_t t, int32_t r, int32_t b, int32_t height, TRect* out) {
    FlattenTerrainAnnounced(map, l, t, r, b, height, out, nullptr);
}

// Sets the cells under the rectangle to one height and lets the ground around them slope to it.
// out holds the plain rectangle if there is no workspace or terrain, otherwise the whole area
// affected.
void FlattenTerrainAnnounced(CZRMap& map, int32_t l, int32_t t, int32_t r, int32_t b, int32_t height, TRect* out,
                             const std::function<void(const TRect&)>& beforeStore) {
    CScopeEntry scope(" Flatten terrain");
    *out = TRect{l, t, r, b};
    TEditWorkspace* ws = Workspace();
    CZRTerrain* terrain = map.GetTerrain();
    if (!ws || !terrain) return;
    CopyHeightsToEditBuffer(map);
    const uint8_t h = static_cast<uint8_t>(std::clamp(height, 0, 255));
    const int32_t W = CellsAcross(map.GetBounds().left, map.GetBounds().right);
    const int32_t H = CellsAcross(map.GetBounds().top, map.GetBounds().bottom);
    // Cells are chosen by division: l = 100 and r = 200 fix columns 3 to 6.
    for (int32_t cx = std::max(l / 32, 0); cx <= r / 32 && cx < W; ++cx)
        for (int32_t cy = std::max(t / 32, 0); cy <= b / 32 && cy < H; ++cy) {
            const size_t p = static_cast<size_t>(cx) + static_cast<size_t>(kEditPlaneSide) * cy;
            ws->height[p] = h;
            // Makes these cells hold their height in ProcessQueue while the free cells around them
            // move.
            ws->lock[p] = kLockFixed;
        }
    AdjustHeights(map, out);
    ClampToMap(map, out);
    // Called while the map still holds the old heights. The store widens the rectangle afterwards,
    // so out can end up larger than the one announced. An empty function is skipped.
    if (beforeStore) beforeStore(*out);
    StoreHeightsFromEditBuffer(map, out, 1);
    ClampToMap(map, out);
    // Comes last because it reads the stored heights, and covers the widened rectangle since a
    // cell's light depends on its neighbours.
    ComputeLightGrid(terrain->GetHeightGrid(), terrain->GetLightGrid(), out->left, out->top, out->right, out->bottom);
    ClampToMap(map, out);
}

namespace {

// Points outside take the height of the nearest edge cell. The grid must have cells, which both
// lighting routines check first.
int32_t HeightAt(const ZRGridHeight& g, int32_t x, int32_t y) {
    x = std::clamp<int32_t>(x, 0, static_cast<int32_t>(g.GetWidth()) - 1);
    y = std::clamp<int32_t>(y, 0, static_cast<int32_t>(g.GetHeight()) - 1);
    return static_cast<int32_t>(g.Get(static_cast<uint32_t>(x), static_cast<uint32_t>(y)));
}

bool Outermost(const ZRGridHeight& g, int32_t x, int32_t y) {
    return x == 0 || y == 0 || x == static_cast<int32_t>(g.GetWidth()) - 32 || y == static_cast<int32_t>(g.GetHeight()) - 32;
}

}  // namespace

// Relights the whole grid from a light direction of any length, without shadows. Returns false and
// changes nothing when the grids have no cells or the direction cannot be used.
bool RayOfLightTerrain(CZRMap& map, double X, double Y, double Z, int32_t ambient) {
    CZRTerrain* t = map.GetTerrain();
    const double len = std::sqrt(X * X + Y * Y + Z * Z);
    // Written as a negation so that a NaN length is refused along with zero.
    if (!t || !t->GetHeightGrid().HasCells() || !t->GetLightGrid().HasCells() || !(len > 0)) return false;
    const double lx = X / len, ly = Y / len, lz = Z / len;
    if (lz <= -1.0) return false;  // the shading divides by 1 + Lz
    // u and v define the line used for slopes turned away from the light. With the light overhead
    // and ambient 8, lz is 1, u is 0 and v is 0.5, so flat ground gets 16 and a slope with s = 0.5
    // gets 12.
    const double u = ambient * (lz + 1) / 16 - 1;
    const double v = (lz - u) / (lz + 1);
    const ZRGridHeight& h = t->GetHeightGrid();
    ZRGridHeight& light = t->GetLightGrid();
    const int32_t W = static_cast<int32_t>(std::min(h.GetWidth(), light.GetWidth()));
    const int32_t H = static_cast<int32_t>(std::min(h.GetHeight(), light.GetHeight()));
    for (int32_t y = 0; y < H; y += 32)
        for (int32_t x = 0; x < W; x += 32) {
            double nx = 0, ny = 0, nz = 1;
            if (!Outermost(h, x, y)) {
                // The normal comes from the drops to the right and lower neighbours. Outermost
                // cells skip this and keep a normal pointing straight up.
                const double fx = HeightAt(h, x, y) - HeightAt(h, x + 32, y);
                const double fy = HeightAt(h, x, y) - HeightAt(h, x, y + 32);
                const double d = 1 / std::sqrt(fx * fx + fy * fy + 1);
                nx = fx * d, ny = fy * d, nz = d;
            }
            const double s = nx * lx + ny * ly + nz * lz;
            const double value = s > lz ? (s - lz) * 15 / (1 - lz) + 16 : (u + (s + 1) * v) * 16;
            // Ambient is the floor and 31 the ceiling, so an ambient of 40 gives 31 everywhere.
            // The final max with 0 matters only for a negative ambient.
            const int32_t level = std::min(std::max(static_cast<int32_t>(value), ambient), 31);
            light.Set(static_cast<uint32_t>(x), static_cast<uint32_t>(y), static_cast<uint32_t>(std::max(level, 0)));
        }
    return true;
}

// Relights the whole grid from one built-in direction in two passes. The order matters, since the
// shadow pass compares against the levels that the shading pass stored.
void PreLitTerrain(CZRMap& map) {
    CZRTerrain* t = map.GetTerrain();
    if (!t || !t->GetHeightGrid().HasCells() || !t->GetLightGrid().HasCells()) return;
    const ZRGridHeight& h = t->GetHeightGrid();
    ZRGridHeight& light = t->GetLightGrid();
    const double len = std::sqrt(17.0);
    // 4 + 4 + 9 = 17, so the vector has length 1. It points toward growing x and y, which is where
    // the shadow pass looks for higher ground.
    const double lx = 2 / len, ly = 2 / len, lz = 3 / len;
    const int32_t a = 16;
    const int32_t W = static_cast<int32_t>(std::min(h.GetWidth(), light.GetWidth()));
    const int32_t H = static_cast<int32_t>(std::min(h.GetHeight(), light.GetHeight()));
    // Pass 1: shading.
    for (int32_t y = 0; y < H; y += 32)
        for (int32_t x = 0; x < W; x += 32) {
            double nx = 0, ny = 0, nz = 1;
            if (!Outermost(h, x, y)) {
                nx = HeightAt(h, x - 32, y) - HeightAt(h, x + 32, y);
                ny = HeightAt(h, x, y - 32) - HeightAt(h, x, y + 32);
                // Matches the differences above, which span two cells.
                nz = 2;
                const double n = std::sqrt(nx * nx + ny * ny + nz * nz);
                nx /= n, ny /= n, nz /= n;
            }
            const double s = nx * lx + ny * ly + nz * lz;
            int32_t level;
            // A slope facing the light rises from 16 toward 31 as its normal nears the light
            // direction. With a at 16, slopes turned away get 16.
            if (s > lz - 0.0001) level = std::min(static_cast<int32_t>((s - lz) * 15 / (1 - lz) + 16), 31);
            else level = std::clamp(static_cast<int32_t>(a + (16 - a) * (s + 1) / (lz + 1)), a, 16);
            light.Set(static_cast<uint32_t>(x), static_cast<uint32_t>(y), static_cast<uint32_t>(level));
        }
    // Pass 2: shadows. The kernel takes the cells toward the light (within about 45 degrees of
    // its compass direction), nearer cells weighing more.
    int32_t weight[11][11] = {};
    int32_t total = 0;
    const double hl = std::sqrt(lx * lx + ly * ly);
    for (int32_t dy = -5; dy <= 5; ++dy)
        for (int32_t dx = -5; dx <= 5; ++dx) {
            if (dx == 0 && dy == 0) continue;
            const double d = std::sqrt(static_cast<double>(dx * dx + dy * dy));
            if ((dx * lx + dy * ly) / (d * hl) < 0.7) continue;
            // The weight falls from 5 beside the cell to 1 at distance 5. For this light the
            // kernel is the quadrant with dx and dy not negative, and total is 15 + 20 + 21 + 18 +
            // 11 = 85.
            weight[dy + 5][dx + 5] = 6 - std::max(std::abs(dx), std::abs(dy));
            total += weight[dy + 5][dx + 5];
        }
    if (total == 0) return;
    for (int32_t y = 0; y < H; y += 32)
        for (int32_t x = 0; x < W; x += 32) {
            const int32_t own = HeightAt(h, x, y);
            int64_t sum = 0;
            for (int32_t dy = -5; dy <= 5; ++dy)
                for (int32_t dx = -5; dx <= 5; ++dx) {
                    const int32_t w = weight[dy + 5][dx + 5];
                    if (w == 0) continue;
                    const int32_t n = HeightAt(h, x + 32 * dx, y + 32 * dy);
                    // Only higher ground adds to the shadow; lower ground does not offset it.
                    if (n > own) sum += static_cast<int64_t>(w) * (n - own);
                }
            // The cap keeps the level from going below 0. One cell of weight 5 that is 4 higher
            // gives a sum of 20, so 31 - 620 / 85 = 24.
            sum = std::min<int64_t>(sum, total);
            const int32_t shadow = std::max(a, static_cast<int32_t>(31 - 31 * sum / total));
            // Shadow only darkens: a slope already at 20 keeps it under a shadow level of 24.
            if (shadow < static_cast<int32_t>(light.Get(static_cast<uint32_t>(x), static_cast<uint32_t>(y))))
                light.Set(static_cast<uint32_t>(x), static_cast<uint32_t>(y), static_cast<uint32_t>(shadow));
        }
}

// With the heights cleared the ground is level, so ComputeLightGrid gives 16 in each cell. Terrain
// types and pass bits are not updated.
const char* DebugFlatTerrain(CZRMap& map) {
    CZRTerrain* t = map.GetTerrain();
    if (!t) return "";
    t->GetHeightGrid().Clear();
    ComputeLightGrid(t->GetHeightGrid(), t->GetLightGrid(), 0, 0, static_cast<int32_t>(t->GetHeightGrid().GetWidth()) - 1,
                     static_cast<int32_t>(t->GetHeightGrid().GetHeight()) - 1);
    return "";
}

const char* DebugPreLit(CZRMap& map) {
    PreLitTerrain(map);
    return "BuildLight()";
}

const char* DebugRayOfLight(CZRMap& map, int32_t x, int32_t y, int32_t z, int32_t ambient) {
    // The command refuses a light X beyond 16; any ambient is fine (the levels stay in 0..31).
    if (x > 16) return "Abe ti me buzikash s tezi parametri maj,a?";
    // Reached for (0, 0, 0), for light from straight below such as (0, 0, -3), and for a map whose
    // height or light grid has no cells.
    if (!RayOfLightTerrain(map, x, y, z, ambient)) return "RayOfLight: no light direction";
    return "BuildLight() executed!";
}
