/*
 * Turns map points, rectangles and circles into view-plane points, line segments and bounding
 * boxes. One process-wide terrain pointer supplies the map bounds and the heights, so the results
 * change when SetViewTerrain installs another one. The outline functions first build a list of
 * points; the segment functions then join that list into a closed loop, and the rectangle bounds
 * are measured from it. FlatCircleSegments stands apart: it takes view coordinates and never asks
 * the terrain.
 */
#include "engine/core/view_projection.h"

#include "engine/core/det_math.h"

#include <algorithm>

namespace {

// Returns a reference to the pointer itself, so SetViewTerrain can assign through the call.
const IViewTerrain*& Terrain() {
    static const IViewTerrain* s_Terrain = nullptr;
    return s_Terrain;
}

bool MapBounds(TRect* bounds) {
    const IViewTerrain* t = Terrain();
    return t && t->GetMapBounds(bounds);
}

// y x 181 / 256 toward minus infinity; the product is taken in 64 bits so it cannot overflow.
int32_t ShortenY(int64_t y) { return static_cast<int32_t>((y * 181) >> 8); }

TPoint ProjectClamped(TPoint p, const TRect* bounds) {
    // A null bounds pointer means there is no map, and the point is then projected where it is.
    if (bounds) PointClampToRect(&p, *bounds);
    return MapToViewPoint(p.x, p.y);
}

int CircleSteps(int32_t r) { return r < 40 ? 16 : (r < 150 ? 32 : 64); }

// The full turn as the outlines have always used it.
constexpr double kTurn = 6.28;

// round(i x width / 16): add one half and truncate, in integers.
int32_t EdgeStep(int i, int64_t width) { return static_cast<int32_t>((2 * i * width + 16) / 32); }

}  // namespace

void SetViewTerrain(const IViewTerrain* terrain) { Terrain() = terrain; }

const IViewTerrain* GetViewTerrain() { return Terrain(); }

TPoint MapToViewPoint(int32_t x, int32_t y) {
    const IViewTerrain* t = Terrain();
    int32_t h = t ? t->GetHeight(x, y) : 0;
    return TPoint{x, static_cast<int32_t>(static_cast<int64_t>(ShortenY(y)) - h)};
}

void ProjectRectOutline(const TRect& rect, std::vector<TPoint>* points) {
    points->clear();
    TRect bounds;
    const bool haveBounds = MapBounds(&bounds);
    TRect r = rect;
    if (haveBounds) RectClip(&r, bounds);
    const TRect* clamp = haveBounds ? &bounds : nullptr;
    // Both edges are inclusive, hence the added one: 0 to 159 is 160 wide and steps by exactly 10.
    // The subtraction is done in 64 bits because the edges may lie far apart.
    const int64_t width = static_cast<int64_t>(r.right) - r.left + 1;
    points->push_back(MapToViewPoint(r.left, r.bottom));
    points->push_back(MapToViewPoint(r.left, r.top));
    for (int i = 0; i < 16; ++i)
        points->push_back(ProjectClamped(TPoint{static_cast<int32_t>(r.left + EdgeStep(i, width)), r.top}, clamp));
    points->push_back(MapToViewPoint(r.right, r.top));
    points->push_back(MapToViewPoint(r.right, r.bottom));
    for (int i = 0; i < 16; ++i)
        points->push_back(ProjectClamped(TPoint{static_cast<int32_t>(r.right - EdgeStep(i, width)), r.bottom}, clamp));
}

void ProjectCircleOutline(int32_t x, int32_t y, int32_t r, std::vector<TPoint>* points) {
    points->clear();
    TRect bounds;
    const TRect* clamp = MapBounds(&bounds) ? &bounds : nullptr;
    const int n = CircleSteps(r);
    // The first point uses the radius itself, without the truncation the others go through.
    points->push_back(ProjectClamped(TPoint{x + r, y}, clamp));
    for (int i = 1; i < n; ++i) {
        double a = i * kTurn / n;
        // The cast truncates toward zero, so points are drawn toward the centre: 99.99997 becomes
        // 99.
        int32_t dx = static_cast<int32_t>(r * DetCos(a));
        int32_t dy = static_cast<int32_t>(r * DetSin(a));
        points->push_back(ProjectClamped(TPoint{x + dx, y + dy}, clamp));
    }
}

void ClosedPolylineSegments(const std::vector<TPoint>& points, std::vector<TLineSegment>* segments) {
    segments->clear();
    const size_t n = points.size();
    // The modulo leads the last point back to the first; an empty list yields no segments.
    for (size_t i = 0; i < n; ++i) segments->push_back(TLineSegment{points[i], points[(i + 1) % n]});
}

void RectOutlineSegments(const TRect& rect, std::vector<TLineSegment>* segments) {
    std::vector<TPoint> points;
    ProjectRectOutline(rect, &points);
    ClosedPolylineSegments(points, segments);
}

void CircleOutlineSegments(int32_t x, int32_t y, int32_t r, std::vector<TLineSegment>* segments) {
    std::vector<TPoint> points;
    ProjectCircleOutline(x, y, r, &points);
    ClosedPolylineSegments(points, segments);
}

TRect ViewBoundsOfMapRect(const TRect& rect) {
    std::vector<TPoint> points;
    ProjectRectOutline(rect, &points);
    // Reading points[0] needs no check, because ProjectRectOutline pushes 36 points for whatever
    // rectangle it gets.
    TRect out{points[0].x, points[0].y, points[0].x, points[0].y};
    for (const TPoint& p : points) {
        out.left = std::min(out.left, p.x);
        out.right = std::max(out.right, p.x);
        out.top = std::min(out.top, p.y);
        out.bottom = std::max(out.bottom, p.y);
    }
    return out;
}

TRect ViewBoundsOfCircle(int32_t x, int32_t y, int32_t r) {
    TRect bounds;
    TPoint c{x, y};
    if (MapBounds(&bounds)) PointClampToRect(&c, bounds);
    TPoint p = MapToViewPoint(c.x, c.y);
    const int64_t rr = r;
    // The bottom is later derived from this top, not from the centre. Both divisions truncate.
    const int64_t top = p.y - 104 * rr / 64;
    return TRect{static_cast<int32_t>(p.x - rr), static_cast<int32_t>(top), static_cast<int32_t>(p.x + rr),
                 static_cast<int32_t>(top + 104 * rr / 32)};
}

int FlatCircleSegments(int32_t x, int32_t y, int32_t r, std::vector<TLineSegment>* segments) {
    segments->clear();
    const int n = CircleSteps(r);
    TPoint from{x + r, y};
    for (int i = 1; i <= n; ++i) {
        double a = i * kTurn / n;
        int32_t dx = static_cast<int32_t>(r * DetCos(a));
        int32_t dy = static_cast<int32_t>(r * DetSin(a));
        // The centre is already in view units, so only the offset dy is shortened.
        TPoint to{x + dx, y + ShortenY(dy)};
        segments->push_back(TLineSegment{from, to});
        from = to;
    }
    return n;
}
