// path_lines.h -- straight lines on the pass grid and the smoothing of tile routes.
//
// Tiles are the 16-unit cells of the pass grid; a tile is blocked when the pass bit at its
// centre is set, and a tile off the map counts as blocked. The tile line from P to Q visits
// max(|dx|, |dy|) + 1 tiles, driven along x when |dy| < |dx| (else along y); its error term
// starts at M - 2m and at an exact half-way tie the minor coordinate moves, so the line from P
// to Q and the line from Q to P can differ: (0, 0) -> (2, 1) visits (1, 1), the reverse (1, 0).
//
// SegmentsIntersect works in 64 bits: with map coordinates up to 32767 its products need more
// than 32.
#pragma once

#include "engine/core/geometry.h"

#include <cstdint>
#include <vector>

class CZRMapObj;
class CZRSPath;

struct TileLineResult {
    int32_t clear = 1;
    TPoint blocked{0, 0};
    TPoint lastFree{-100, -100};
};

// Whether the tile is blocked (off the map counts as blocked).
bool IsTileBlocked(int32_t tx, int32_t ty);
// The tiles of the line from (x0, y0) to (x1, y1), both ends included, in walking order.
template <class F> void ForEachLineTile(int32_t x0, int32_t y0, int32_t x1, int32_t y1, F&& visit);
// Walks the line and stops at the first blocked tile (clear = 0, blocked = it); every free tile
// passed becomes last free. The caller initialises the result.
void WalkTileLine(int32_t x0, int32_t y0, int32_t x1, int32_t y1, TileLineResult* result);
// The direct attempt of both finders, after the goal set is finished: true when the step path
// has been filled (the finder stops there).
bool TryDirectPath(int32_t x, int32_t y, int32_t radius, int32_t radius2, CZRMapObj* unit, CZRSPath* path);
// Appends the tile centres of the waypoints of a tile route (at least one tile) to out.
void LinearizePath(const std::vector<TPoint>& tiles, std::vector<TPoint>* out, bool safe);
// A cheaper smoothing for very long routes: from each waypoint, the farthest route tile it sees
// by doubling steps and halving (not every tile ahead is tried, so a waypoint may fall short of
// the farthest seen tile). Each waypoint sees the next; the last one sees the route's end tile,
// which is not appended (as with LinearizePath). Seeing is stricter than LinearizePath's rule:
// the tile line must be clear both ways and step diagonally only between two free tiles, so no
// piece passes through a blocked tile's corner (a route step that does goes round through the
// free tile beside it).
void LinearizeLongRoute(const std::vector<TPoint>& tiles, std::vector<TPoint>* out);
// Whether segment a1a2 meets segment b1b2; *at gets the meeting point (for parallel segments on
// one slanted line, the first end of b that lies on a's line within a's extent, else b2).
bool SegmentsIntersect(TPoint a1, TPoint a2, TPoint b1, TPoint b2, TPoint* at);
// Whether the step path's polyline crosses the segment; *distance = the length along the path
// from its first point to the first crossing.
bool PathCrossesSegment(const CZRSPath* path, TPoint s1, TPoint s2, int32_t* distance);
// Whether the step path crosses one of the rectangle's edges (top, bottom, left, right).
bool PathCrossesRect(const CZRSPath* path, const TRect& rect);
// Makes every unit on the map whose step path crosses the rectangle search again at its next
// step.
void MarkPathsCrossingRect(const TRect& rect);

template <class F> void ForEachLineTile(int32_t x0, int32_t y0, int32_t x1, int32_t y1, F&& visit) {
    const int64_t dx = static_cast<int64_t>(x1) - x0, dy = static_cast<int64_t>(y1) - y0;
    const int64_t adx = dx < 0 ? -dx : dx, ady = dy < 0 ? -dy : dy;
    const bool xDrives = ady < adx;
    const int64_t big = xDrives ? adx : ady, small = xDrives ? ady : adx;
    const int32_t sx = dx < 0 ? -1 : 1, sy = dy < 0 ? -1 : 1;
    int64_t err = big - 2 * small;
    int32_t x = x0, y = y0;
    if (visit(x, y)) return;
    for (int64_t i = 0; i < big; ++i) {
        if (err <= 0) {
            if (xDrives) y += sy;
            else x += sx;
            err += 2 * big - 2 * small;
        } else {
            err -= 2 * small;
        }
        if (xDrives) x += sx;
        else y += sy;
        if (visit(x, y)) return;
    }
}
