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
// Queues every cell of the rectangle grown by 160 (clamped to the map) and relaxes; the
// rectangle comes back widened to every cell that changed.
void AdjustHeights(CZRMap& map, TRect* rect);
// Relaxes the queued cells; widens the rectangle as AdjustHeights says.
void ProcessQueue(CZRMap& map, TRect* rect);
