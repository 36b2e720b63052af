/*
 * Sets up a block of 16-bit pixels over a rectangle of the view plane and keeps the clip inside
 * it.
 */
#include "game/world/ports/view_surface.h"

#include <algorithm>

CZRViewSurface::CZRViewSurface(int32_t width, int32_t height, TPoint origin)
    : m_Width(std::max(width, 0)), m_Height(std::max(height, 0)), m_RowLength(std::max(width, 0)), m_Origin(origin) {
    m_Owned.assign(static_cast<size_t>(m_Width) * static_cast<size_t>(m_Height), 0);
    m_Pixels = m_Owned.data();
    m_Clip = GetBounds();
}

// A null block forces width and height to 0, so Fill writes nothing.
CZRViewSurface::CZRViewSurface(uint16_t* pixels, int32_t width, int32_t height, int32_t rowLength, TPoint origin)
    : m_Pixels(pixels), m_Width(pixels ? std::max(width, 0) : 0), m_Height(pixels ? std::max(height, 0) : 0),
      m_RowLength(std::max(rowLength, m_Width)), m_Origin(origin) {
    m_Clip = GetBounds();
}

TRect CZRViewSurface::GetBounds() const {
    // Edges are inclusive: origin (10, 20) and size 4 x 3 give (10, 20, 13, 22).
    return TRect{m_Origin.x, m_Origin.y, m_Origin.x + m_Width - 1, m_Origin.y + m_Height - 1};
}

void CZRViewSurface::SetClipRect(const TRect& clip) {
    m_Clip = clip;
    RectClip(&m_Clip, GetBounds());
}

void CZRViewSurface::Fill(uint16_t colour) {
    // Steps by row length, so pixels beyond the width stay untouched.
    for (int32_t y = 0; y < m_Height; ++y) std::fill_n(m_Pixels + static_cast<int64_t>(y) * m_RowLength, m_Width, colour);
}
