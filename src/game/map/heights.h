// heights.h -- the light rule and the height edit primitives shared by the editor's height tools
// and the random map generator.
//
// Light: a cell is lit by how much it stands above the mean of its right and lower neighbours
// (16 is flat ground, 0..21 the range); the last row and column are always 16.
//
// Editing works on one process-wide workspace of byte planes indexed cx + 1024 x cy for the
// 32-unit cell (cx, cy) (maps are at most 1024 cells each way): the heights being edited, a lock
// per cell (0 untouched, 1 fixed by the tool, 255 moved by the relaxation) and a visit count.
// Users acquire it and release it; it lives while one holds it. The relaxation spreads every
// change until no two 4-neighbours differ by more than 20, except where fixed cells force it; a
// fixed cell loses its lock on its 33rd visit, which bounds the work around fixed cells that
// cannot all be satisfied. Cells outside the map are never pushed; rectangles are clamped.
#pragma once

#include "engine/core/geometry.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <vector>

class CZRMap;
class ZRGridBase;

constexpr int32_t kEditPlaneSide = 1024;
constexpr int32_t kMaxHeightStep = 20;
constexpr uint8_t kLockFixed = 1;
constexpr uint8_t kLockMoved = 255;
// A fixed cell taken from the queue this often before (so on the next visit) loses its lock.
constexpr uint8_t kFixedCellVisitLimit = 32;

struct TEditWorkspace {
    std::vector<uint8_t> height;  // kEditPlaneSide^2
    std::vector<uint8_t> lock;
    std::vector<uint8_t> visit;
    std::deque<int32_t> queue;  // pushed at the front, taken from the back
    int32_t useCount = 0;
};

// Recomputes the light of the cells of the rectangle (map units, inclusive) from the heights.
void ComputeLightGrid(const ZRGridBase& height, ZRGridBase& light, int32_t left, int32_t top, int32_t right, int32_t bottom);

// The first user allocates the planes (the visit plane zeroed); the last release frees them.
TEditWorkspace* AcquireEditWorkspace();
void ReleaseEditWorkspace();
// The workspace while someone holds it, else null.
TEditWorkspace* GetEditWorkspace();

// Copies the map's heights into the height plane and clears their locks.
void CopyHeightsToEditBuffer(CZRMap& map);
// The same result, read a grid row of packed words at a time: for callers that copy on every
// stroke (the editor's height brushes), where the copy cell by cell is too slow on large maps.
void CopyHeightRowsToEditBuffer(CZRMap& map);
// Queues every cell of the rectangle grown by 160 (clamped to the map) and relaxes; the
// rectangle comes back widened to every cell that changed.
void AdjustHeights(CZRMap& map, TRect* rect);
// Relaxes the queued cells; widens the rectangle as AdjustHeights says.
void ProcessQueue(CZRMap& map, TRect* rect);

class CZRMapObj;

// Writes the height plane back into the height grid over the rectangle (cell columns outer;
// the limits are read again after every cell, so a rectangle widened by the water rule takes in
// what it gained). With the water flag, raised ground (height above 0) turns the water cells
// under it into type 11 and every deep cell within 4 terrain cells of them that has land within
// distance 4 into shallow water (12); the rectangle grows over what changed. Afterwards the
// rectangle, grown by 64 and clamped, loses its misplaced objects.
void StoreHeightsFromEditBuffer(CZRMap& map, TRect* rect, int water);
// Sets the cells of the rectangle to one height (fixed), relaxes the surroundings, writes back
// with the water rules and recomputes the light; out comes back as everything that changed.
void FlattenTerrain(CZRMap& map, int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t height, TRect* out);
// FlattenTerrain that first tells `beforeStore` the area the relaxation changed (clamped to the
// map), before anything is written into the map's grids: the editor keeps that area for undo.
void FlattenTerrainAnnounced(CZRMap& map, int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t height, TRect* out,
                             const std::function<void(const TRect&)>& beforeStore);
// 1 when every terrain cell within distance 4 of the 64-unit cell at (x, y) (off-map cells
// skipped) is water (12 or 13), else 0.
int IsAllWaterAround(CZRMap& map, int32_t x, int32_t y);
// Deep water at (x, y): 1 when land lies within distance 4; other types: 1 when deep water does.
int IsNearWaterEdge(CZRMap& map, int32_t x, int32_t y);
// Deletes the objects in the rectangle that stand on the wrong kind of water: a land unit on
// deep water, a ship ("water_unit") anywhere else; classes that import a settlement are kept.
// dirty (may be null) comes back as the view rectangle the deleted objects covered, or empty.
// The editor deletes them its own way when its port takes them (game/world/ports/editor.h);
// otherwise a misplaced object is taken off the map, its footprint cleared, and it is destroyed
// when the map owns its objects.
void RemoveMisplacedObjectsInRect(CZRMap& map, int32_t left, int32_t top, int32_t right, int32_t bottom, TRect* dirty);

// Debug lighting, over the whole map; the result is stored only in the light grid.
// Directional light from (x, y, z) with the ambient level as the floor. A zero vector or a light
// straight from below (the shading divides by 1 + its z part) gives no defined shading and changes nothing (answers false).
bool RayOfLightTerrain(CZRMap& map, double x, double y, double z, int32_t ambient);
// Shading from the light (2, 2, 3) with ambient 16, then shadows cast by higher ground toward
// the light.
void PreLitTerrain(CZRMap& map);
// The debug commands: "FlatTerrain" sets every height to 0 and relights the map; "PreLit" and
// "RayOfLight" run the lighting above. Each answers the line it prints (empty for none).
const char* DebugFlatTerrain(CZRMap& map);
const char* DebugPreLit(CZRMap& map);
const char* DebugRayOfLight(CZRMap& map, int32_t x, int32_t y, int32_t z, int32_t ambient);
