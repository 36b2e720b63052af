// map_view.h -- the one map view as game objects see it: the screen rectangle it shows, in view
// coordinates (the projection of engine/core/view_projection.h), and the rectangles that must be
// drawn again. Drawing itself comes with the view.
//
// The view that shows a game installs itself in the world's view port
// (GetWorld().Ports().view) and removes itself before it goes.
#pragma once

#include "engine/core/geometry.h"
#include "game/world/ports/view.h"

#include <vector>

class CZRView : public IZRMapView {
public:
    explicit CZRView(const TRect& visible) : m_Visible(visible) {}
    const TRect& GetVisibleRect() const { return m_Visible; }
    void SetVisibleRect(const TRect& r) { m_Visible = r; }

    bool GetVisibleRect(TRect* rect) const override {
        *rect = m_Visible;
        return true;
    }
    // Marks a view rectangle for redrawing; empty rectangles are ignored.
    void InvalidateRect(const TRect& r) override {
        if (r.left <= r.right && r.top <= r.bottom) m_Invalid.push_back(r);
    }
    // The rectangles marked since the last TakeInvalidRects, in the order they were marked.
    const std::vector<TRect>& GetInvalidRects() const { return m_Invalid; }
    std::vector<TRect> TakeInvalidRects() {
        std::vector<TRect> out;
        out.swap(m_Invalid);
        return out;
    }

private:
    TRect m_Visible;
    std::vector<TRect> m_Invalid;
};
