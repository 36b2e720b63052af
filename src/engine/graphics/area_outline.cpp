/*
 * Outlines map areas and plain polylines on a drawing context. The entry points share one path: a
 * segment builder fills a local vector, and DrawSegments then issues one solid line per segment in
 * the given colour.
 */
#include "engine/graphics/area_outline.h"

#include "engine/core/view_projection.h"
#include "engine/graphics/dc.h"

namespace {

constexpr uint16_t kSolid = 0xFFFF;

void DrawSegments(CDC* dc, const std::vector<TLineSegment>& segments, uint16_t colour) {
    // Without a context nothing is drawn, yet the callers still build their segments.
    if (!dc) return;
    for (const TLineSegment& s : segments) dc->Line(s.from.x, s.from.y, s.to.x, s.to.y, colour, kSolid);
}

}  // namespace

void DrawAreaPolyline(CDC* dc, const std::vector<TPoint>& points, uint16_t colour) {
    std::vector<TLineSegment> segments;
    ClosedPolylineSegments(points, &segments);
    DrawSegments(dc, segments, colour);
}

void DrawRectOutline(CDC* dc, const TRect& area, uint16_t colour) {
    std::vector<TLineSegment> segments;
    RectOutlineSegments(area, &segments);
    DrawSegments(dc, segments, colour);
}

void DrawCircleOutline(CDC* dc, const TCircleArea& area, uint16_t colour) {
    std::vector<TLineSegment> segments;
    CircleOutlineSegments(area.x, area.y, area.r, &segments);
    DrawSegments(dc, segments, colour);
}

int DrawFlatCircle(CDC* dc, int32_t x, int32_t y, int32_t r, uint16_t colour) {
    std::vector<TLineSegment> segments;
    // The count comes from the builder, so the answer is the same when dc is null.
    int n = FlatCircleSegments(x, y, r, &segments);
    DrawSegments(dc, segments, colour);
    return n;
}
