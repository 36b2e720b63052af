// area_shapes.h -- the rectangle area, and saving both area shapes.
//
// TRectArea is a persistent rectangle of map units, all four borders included; it has no class
// name of its own (it answers "CZRPersistent"). The circle (TCircleArea) is the engine's plain
// record (engine/core/geometry.h), saved here through PersistCircleArea. Both classify grid
// cells as outside (kAreaOutside), overlapping (kAreaOverlaps) or wholly inside (kAreaInside).
#pragma once

#include "engine/core/geometry.h"
#include "object/persistent.h"

class CZRPersistStream;

class TRectArea : public CZRPersistent {
public:
    TRectArea() = default;
    explicit TRectArea(const TRect& r) : left(r.left), top(r.top), right(r.right), bottom(r.bottom) {}
    TRectArea(const TRectArea& o) : CZRPersistent(o), left(o.left), top(o.top), right(o.right), bottom(o.bottom) {}
    TRectArea& operator=(const TRectArea& o) {
        left = o.left;
        top = o.top;
        right = o.right;
        bottom = o.bottom;
        return *this;
    }

    // XML-only section "RectArea": "left", "top", "right", "bottom".
    void Persist(CZRPersistStream& stream) override;

    TRect GetBounds() const { return TRect{left, top, right, bottom}; }
    int TestRect(const TRect& q) const { return RectAreaTestRect(GetBounds(), q); }
    // kAreaInside when the point lies in the rectangle, borders included, else kAreaOutside.
    int TestPoint(TPoint p) const { return PointInRect(p, GetBounds()) ? kAreaInside : kAreaOutside; }

    int32_t left = 0;
    int32_t top = 0;
    int32_t right = -1;
    int32_t bottom = -1;
};

inline bool operator==(const TRectArea& a, const TRectArea& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// XML-only section "CircleArea": "x", "y", "radius". The squared radius is not saved; a load
// computes it from the radius.
void PersistCircleArea(CZRPersistStream& stream, TCircleArea& circle);
