#include "engine/graphics/dc.h"

#include <cstdlib>

ZR_IMPLEMENT_CLASS(CDC, CObject, "CDC")

CDC::CDC(uint16_t* pixels, int32_t width, int32_t height, int32_t pitch)
    : m_Pixels(pixels), m_Width(width), m_Height(height), m_Pitch(pitch < width ? width : pitch) {}

void CDC::SetPixel(int32_t x, int32_t y, uint16_t colour) {
    if (!m_Pixels || x < 0 || y < 0 || x >= m_Width || y >= m_Height) return;
    m_Pixels[static_cast<int64_t>(y) * m_Pitch + x] = colour;
}

uint16_t CDC::GetPixel(int32_t x, int32_t y) const {
    if (!m_Pixels || x < 0 || y < 0 || x >= m_Width || y >= m_Height) return 0;
    return m_Pixels[static_cast<int64_t>(y) * m_Pitch + x];
}

void CDC::Line(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint16_t colour, uint16_t pattern) {
    // Bresenham in 64 bits, so far-off end points cannot overflow the error term.
    int64_t x = x1, y = y1;
    const int64_t dx = std::llabs(static_cast<int64_t>(x2) - x1);
    const int64_t dy = -std::llabs(static_cast<int64_t>(y2) - y1);
    const int64_t sx = x1 < x2 ? 1 : -1;
    const int64_t sy = y1 < y2 ? 1 : -1;
    int64_t err = dx + dy;
    unsigned step = 0;
    for (;;) {
        if (pattern & (1u << (step & 15))) SetPixel(static_cast<int32_t>(x), static_cast<int32_t>(y), colour);
        ++step;
        if (x == x2 && y == y2) break;
        int64_t e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            x += sx;
        }
        if (e2 <= dx) {
            err += dx;
            y += sy;
        }
    }
}
