// map_view.h -- the one map view as game objects see it: the screen rectangle it shows, in view
// coordinates (the projection of engine/core/view_projection.h). Drawing comes with the view.
#pragma once

#include "engine/core/geometry.h"

class CZRView {
public:
    explicit CZRView(const TRect& visible) : m_Visible(visible) {}
    const TRect& GetVisibleRect() const { return m_Visible; }
    void SetVisibleRect(const TRect& r) { m_Visible = r; }

private:
    TRect m_Visible;
};

// The map view, or null while there is none; the caller keeps ownership.
CZRView* GetMapView();
void SetMapView(CZRView* view);
