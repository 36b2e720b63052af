// map_anchored_control.h -- a small control of the zoom map that shows one image at a map point:
// the point is projected ((y x 181 >> 8) minus the terrain height), mapped onto the zoom picture
// and the image (its current row and frame) is centred on it, with 5 pixels of the control
// around the image's bounds. Markers on the zoom map (notifications, notes) are made of it.
//
// The control is transparent and visible, and belongs to the zoom map window (it goes with it).
// The image is not owned. Everything here is display state of this computer.
#pragma once

#include "engine/core/geometry.h"
#include "engine/graphics/window.h"

#include <cstdint>

class CZRImage;
struct CZRPaletteShader;
class CZRZoomMap;

constexpr int32_t kAnchoredMargin = 5;

class CZRMapAnchoredControl : public CWindow {
public:
    CZRMapAnchoredControl(CZRZoomMap* zoomMap, TPoint mapPoint, CZRImage* image);

    // Places the control again at a new map point; the image, row and frame stay.
    void MoveTo(TPoint mapPoint);
    void SetFrame(int32_t row, int32_t frame);
    void Draw(CDC* dc, const TRect16& clip) override;

    TPoint GetMapPoint() const { return m_MapPoint; }
    CZRImage* GetImage() const { return m_Image; }
    int32_t GetRow() const { return m_Row; }
    int32_t GetFrame() const { return m_Frame; }
    // Where the image's origin is drawn (desktop coordinates).
    TPoint ImageOrigin() const { return m_Origin; }

protected:
    // A derived marker may choose the shader the image is drawn with (null: the image's own).
    virtual const CZRPaletteShader* DrawShader() { return nullptr; }

private:
    void Place();

    CZRZoomMap* m_ZoomMap;
    TPoint m_MapPoint;
    CZRImage* m_Image;
    int32_t m_Row = 0;
    int32_t m_Frame = 0;
    TPoint m_Origin{0, 0};
};
