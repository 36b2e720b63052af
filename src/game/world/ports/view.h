// view.h -- the map view as the simulation reaches it: which part of the map the local player
// looks at, and requests to draw part of it again.
//
// Only what the local player is shown depends on the view; the game never decides anything by
// it that reaches another computer (sounds and the fog are local). The null view is no view:
// there is no visible rectangle and redrawing requests are dropped.
#pragma once

#include "engine/core/geometry.h"

class IZRMapView {
public:
    virtual ~IZRMapView() = default;
    // The screen rectangle the view shows, in view coordinates (engine/core/view_projection.h);
    // false, and *rect untouched, while there is no view.
    virtual bool GetVisibleRect(TRect* rect) const {
        (void)rect;
        return false;
    }
    // Marks a view rectangle for redrawing.
    virtual void InvalidateRect(const TRect& rect) { (void)rect; }
};
