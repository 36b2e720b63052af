// view_projection.h -- projecting map points, rectangles and circles onto the isometric view.
//
// The view shows map x unchanged and map y shortened by 181/256 and raised by the terrain
// height at the point. The engine knows nothing of the map itself: the game installs an
// IViewTerrain that answers the current map's bounds and heights. Without one, or while no
// map exists, the terrain is flat and nothing is clamped.
#pragma once

#include "engine/core/geometry.h"

#include <vector>

class IViewTerrain {
public:
    virtual ~IViewTerrain() = default;
    // The playable map in map units, all four edges inclusive; false while there is no map.
    virtual bool GetMapBounds(TRect* bounds) const = 0;
    // The terrain height at a map point, in view units.
    virtual int32_t GetHeight(int32_t x, int32_t y) const = 0;
};

// Installs the terrain the projection reads (null removes it); the caller keeps ownership.
void SetViewTerrain(const IViewTerrain* terrain);
const IViewTerrain* GetViewTerrain();

struct TLineSegment {
    TPoint from, to;
};

// (x, (y x 181) >> 8 - height): the shift rounds toward minus infinity.
TPoint MapToViewPoint(int32_t x, int32_t y);

// The outline of a map rectangle (clamped to the map) as 36 view points: the left edge, 16
// points along the top, the right edge, 16 points back along the bottom.
void ProjectRectOutline(const TRect& rect, std::vector<TPoint>* points);
// The outline of a map circle as 16, 32 or 64 view points (radius below 40, below 150, else).
void ProjectCircleOutline(int32_t x, int32_t y, int32_t r, std::vector<TPoint>* points);
// The same outlines as closed lists of segments: each point to the next, the last to the first.
void RectOutlineSegments(const TRect& rect, std::vector<TLineSegment>* segments);
void CircleOutlineSegments(int32_t x, int32_t y, int32_t r, std::vector<TLineSegment>* segments);
// Segments joining consecutive points and the last point to the first.
void ClosedPolylineSegments(const std::vector<TPoint>& points, std::vector<TLineSegment>* segments);

// The view rectangle enclosing the rectangle's projected outline.
TRect ViewBoundsOfMapRect(const TRect& rect);
// For a circle: its centre clamped to the map and projected to (px, py), then
// (px - r, py - 104r/64, px + r, py - 104r/64 + 104r/32).
TRect ViewBoundsOfCircle(int32_t x, int32_t y, int32_t r);

// Segments of a circle on the view plane as 16, 32 or 64 lines, flat (no terrain height).
int FlatCircleSegments(int32_t x, int32_t y, int32_t r, std::vector<TLineSegment>* segments);
