/*
 * Fits a control around an image at a map point. The constructor and MoveTo both run Place, which
 * stores the origin that Draw later uses, so drawing projects nothing. SetFrame only stores its
 * values; the rectangle follows at the next Place.
 */
#include "view/map_anchored_control.h"

#include "view/zoom_map.h"
#include "view/zrImage/zr_image.h"

#include <algorithm>

namespace map_anchored_detail {

// A bare cast would wrap: 40000 becomes 32767 here, not -25536.
int16_t Clamp16(int32_t v) {
    return static_cast<int16_t>(std::clamp<int32_t>(v, INT16_MIN, INT16_MAX));
}

} // namespace map_anchored_detail

CZRMapAnchoredControl::CZRMapAnchoredControl(CZRZoomMap* zoomMap, TPoint mapPoint, CZRImage* image)
    : CWindow(zoomMap, &kEmptyRect16, WS_TRANSPARENT | WS_VISIBLE), m_ZoomMap(zoomMap), m_MapPoint(mapPoint),
      m_Image(image) {
    Place();
}

void CZRMapAnchoredControl::MoveTo(TPoint mapPoint) {
    m_MapPoint = mapPoint;
    Place();
}

void CZRMapAnchoredControl::SetFrame(int32_t row, int32_t frame) {
    m_Row = row;
    m_Frame = frame;
}

void CZRMapAnchoredControl::Place() {
    using map_anchored_detail::Clamp16;
    TPoint p{0, 0};
    if (m_ZoomMap) {
        p = m_ZoomMap->MapToWindow(m_MapPoint);
        p.x += m_ZoomMap->Rect().left;
        p.y += m_ZoomMap->Rect().top;
    }
    TRect bounds{0, 0, 0, 0};
    if (m_Image) {
        // The frame is selected on the image itself, so it must be set before the bounds are read.
        m_Image->SetFrame(m_Frame, m_Row);
        m_Image->GetBounds(&bounds);
    }
    // The image's bounds centred on the point, 5 pixels around them.
    const TPoint centre = RectCenter(bounds);
    // Point (100, 50) with bounds (0, 0, 20, 10) gives origin (90, 45) and a control from (85, 40)
    // to (115, 60).
    m_Origin = TPoint{p.x - centre.x, p.y - centre.y};
    const TRect16 r{Clamp16(m_Origin.x + bounds.left - kAnchoredMargin), Clamp16(m_Origin.y + bounds.top - kAnchoredMargin),
                    Clamp16(m_Origin.x + bounds.right + kAnchoredMargin),
                    Clamp16(m_Origin.y + bounds.bottom + kAnchoredMargin)};
    SetRect(r, 1, 0);
}

void CZRMapAnchoredControl::Draw(CDC* dc, const TRect16& clip) {
    (void)clip;
    if (!dc || !m_Image) return;
    m_Image->SetFrame(m_Frame, m_Row);
    m_Image->DrawToDC(dc, m_Origin.x, m_Origin.y, DrawShader());
}
