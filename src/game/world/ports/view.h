// view.h -- the map view as the simulation reaches it: which part of the map the local player
// looks at, and requests to draw part of it again.
//
// Only what the local player is shown depends on the view; the game never decides anything by
// it that reaches another computer (sounds and the fog are local). The null view is no view:
// there is no visible rectangle and redrawing requests are dropped.
#pragma once

#include "engine/core/geometry.h"

#include <cstdint>

class IZRMapView {
public:
    virtual ~IZRMapView() = default;
    // The screen rectangle the view shows, in view coordinates (engine/core/view_projection.h);
    // false, and *rect untouched, while there is no view.
    virtual bool GetVisibleRect(TRect* rect) const {
        (void)rect;
        return false;
    }
    // Moves the view to show the rectangle (view coordinates); nothing without a view.
    virtual void ShowRect(const TRect& rect) { (void)rect; }
    // The zoom map's picture is made again (the exploration changed).
    virtual void RedrawZoomMap() {}
    // Moves the view so that its centre is the view point, and redraws it.
    virtual void CentreOn(TPoint viewPoint) { (void)viewPoint; }
    // Scrolls the view so that its centre shows the map point (the computer players' debugging
    // aids); nothing without a view.
    virtual void CentreOnMapPoint(TPoint p) { (void)p; }
    // Marks a view rectangle for redrawing.
    virtual void InvalidateRect(const TRect& rect) { (void)rect; }
    // The coarse cells (8 columns by 4 rows, bit row x 8 + column) of the view that the
    // rectangle meets; 0 without a view.
    virtual uint32_t GetViewCellMask(int32_t left, int32_t top, int32_t right, int32_t bottom) const {
        (void)left, (void)top, (void)right, (void)bottom;
        return 0;
    }
};
