// visible.h -- CZRVisible, anything drawn on the map view.
//
// The game holds drawables only by this base: a map object keeps the drawable the view made for
// it, and the fog of war is one. Drawables are not persistent. A drawable knows the screen
// rectangle it paints (its bounds, view coordinates, inclusive), the rectangle the view compares
// with itself when it moves (its area), the coarse cells of the current view that its bounds meet
// (view-cell mask) and whether it is hidden. It reaches the view only through the world's view
// port, so marking and the view-cell mask work the same with or without a view (without one
// nothing is marked and the mask is 0).
//
// Depth bins, the links that put a drawable into them and the drawing order belong to the view
// (view/map_view.h); a link is handed to Draw so that a drawable with several layers knows which
// one to paint.
#pragma once

#include "engine/core/geometry.h"
#include "engine/core/object.h"

#include <cstdint>

class CZRViewSurface;
class CZRZBinLink;

class CZRVisible : public virtual CObject {
    ZR_DECLARE_CLASS()
public:
    // Bounds (0, 0, -1, -1), no area, not hidden, at (0, 0), alpha 100; not linked.
    CZRVisible() = default;
    ~CZRVisible() override = default;

    // Paints the layer of `link` into the surface, inside its clip rectangle.
    virtual void Draw(CZRViewSurface& surface, CZRZBinLink* link) = 0;
    // No change: nothing. Otherwise the bounds are marked dirty (hiding or showing) and the flag
    // stored.
    virtual void SetHidden(bool hidden);
    // Recomputes the view-cell mask and answers true. Drawables that cover the whole view follow
    // the view instead and answer false, which keeps them when the view moves.
    virtual bool UpdateViewCell();

    // Stores the bounds and recomputes the view-cell mask.
    void SetVisBounds(const TRect& bounds);
    // Marks the bounds dirty in the view, unless hidden.
    void Invalidate();

    const TRect& GetVisBounds() const { return m_VisBounds; }
    const TRect& GetVisArea() const { return m_VisArea; }
    void SetVisArea(const TRect& area) { m_VisArea = area; }
    uint32_t GetViewCellMask() const { return m_ViewCellMask; }
    bool IsHidden() const { return m_Hidden != 0; }
    TPoint GetVisPos() const { return m_VisPos; }
    void SetVisPos(TPoint p) { m_VisPos = p; }
    uint8_t GetLayerAlpha() const { return m_LayerAlpha; }
    void SetLayerAlpha(uint8_t percent) { m_LayerAlpha = percent; }
    uint8_t GetAlpha() const { return m_Alpha; }
    void SetAlpha(uint8_t percent) { m_Alpha = percent; }

protected:
    TRect m_VisBounds{0, 0, -1, -1};
    TRect m_VisArea{0, 0, -1, -1};
    uint32_t m_ViewCellMask = 0;
    int32_t m_Hidden = 0;
    TPoint m_VisPos{0, 0};
    uint8_t m_LayerAlpha = 100;
    uint8_t m_Alpha = 100;
};
