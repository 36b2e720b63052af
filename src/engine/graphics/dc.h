// dc.h -- the drawing context: draws into a 16-bit pixel surface that it does not own.
// Every operation clips to the surface, so callers may pass any coordinates.
#pragma once

#include "engine/core/object.h"

#include <cstdint>

class CDC : public virtual CObject {
    ZR_DECLARE_CLASS()
public:
    // pitch: pixels from one row to the next (at least width).
    CDC(uint16_t* pixels, int32_t width, int32_t height, int32_t pitch);

    int32_t Width() const { return m_Width; }
    int32_t Height() const { return m_Height; }

    // A straight line from (x1, y1) to (x2, y2), both ends included. pattern is a 16-bit dash
    // mask repeated along the line, bit 0 first: 0xFFFF draws a solid line.
    void Line(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint16_t colour, uint16_t pattern);
    void SetPixel(int32_t x, int32_t y, uint16_t colour);
    // The pixel at (x, y), or 0 outside the surface.
    uint16_t GetPixel(int32_t x, int32_t y) const;

private:
    uint16_t* m_Pixels;
    int32_t m_Width;
    int32_t m_Height;
    int32_t m_Pitch;
};
