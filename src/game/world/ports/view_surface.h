// view_surface.h -- the 15-bit picture the map view draws into.
//
// A surface covers a rectangle of the view plane: its pixel (0, 0) shows the view point
// `origin`. Pixels are 16-bit words holding 5-5-5 colours (red in bits 10-14, green 5-9, blue
// 0-4, bit 15 unused); rows lie `row length` pixels apart, top row first. Drawables draw only
// inside the clip rectangle, which is given in view coordinates and always lies inside the
// surface. The surface either owns its pixels or draws into a block that its caller keeps.
//
// The view makes the surfaces and hands them to the drawables; the drawables the game holds (the
// fog of war) draw into them without knowing the view.
#pragma once

#include "engine/core/geometry.h"

#include <cstdint>
#include <vector>

class CDC;

class CZRViewSurface {
public:
    // An owned width x height surface (sizes below 0 count as 0), all pixels 0, clipped to
    // itself.
    CZRViewSurface(int32_t width, int32_t height, TPoint origin = TPoint{0, 0});
    // Borrowed pixels: rowLength >= width pixels per row, height rows; the caller keeps them
    // alive while the surface is used.
    CZRViewSurface(uint16_t* pixels, int32_t width, int32_t height, int32_t rowLength, TPoint origin = TPoint{0, 0});
    CZRViewSurface(const CZRViewSurface&) = delete;
    CZRViewSurface& operator=(const CZRViewSurface&) = delete;

    int32_t GetWidth() const { return m_Width; }
    int32_t GetHeight() const { return m_Height; }
    int32_t GetRowLength() const { return m_RowLength; }
    TPoint GetOrigin() const { return m_Origin; }
    // The view rectangle the surface covers.
    TRect GetBounds() const;
    const TRect& GetClipRect() const { return m_Clip; }
    // Clipped to the surface's bounds (an empty rectangle when they do not meet).
    void SetClipRect(const TRect& clip);

    // The pixel row showing view row y (inside the bounds); its entry 0 shows view column
    // origin.x.
    uint16_t* Row(int32_t y) { return m_Pixels + static_cast<int64_t>(y - m_Origin.y) * m_RowLength; }
    // The pixel showing view point (x, y), which must lie inside the bounds.
    uint16_t& At(int32_t x, int32_t y) { return Row(y)[x - m_Origin.x]; }
    // Sets every pixel of the bounds to the colour.
    void Fill(uint16_t colour);

    // A drawing context over the same pixels, its point (0, 0) on the surface's pixel (0, 0), for
    // drawables that draw through the engine (text); null when the surface has none. The
    // surface does not own it; its clip rectangle is the drawable's to set.
    void SetDC(CDC* dc) { m_DC = dc; }
    CDC* GetDC() const { return m_DC; }

private:
    std::vector<uint16_t> m_Owned;
    uint16_t* m_Pixels = nullptr;
    int32_t m_Width = 0, m_Height = 0, m_RowLength = 0;
    TPoint m_Origin{0, 0};
    TRect m_Clip{0, 0, -1, -1};
    CDC* m_DC = nullptr;
};
