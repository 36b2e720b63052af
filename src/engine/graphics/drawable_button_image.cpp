/*
 * Draws a bevelled box from one of ten colour sets, picked by the current frame number. Selecting
 * a frame drops the cached pixels, and the next draw converts that frame's colours through the
 * context it is given. Init sets the size and grid and ends on frame 0, so colours set right after
 * it belong to that frame.
 */
#include "engine/graphics/drawable_button_image.h"

#include "engine/graphics/dc.h"

ZR_IMPLEMENT_CLASS(CButtonImage, CImage, "CButtonImage")

void CButtonImage::Draw(CDC* dc, int32_t x, int32_t y, int32_t, int32_t, int32_t sourceX, int32_t sourceY) {
    const int32_t frame = CurrentFrame();
    if (!dc || frame < 0 || frame >= kButtonImageFrames) return;
    const TColors& c = m_Colors[frame];
    // 0xFFFFFFFF in the first slot marks all three as not yet converted; once filled, they are
    // reused for whatever context is passed until SetFrame runs.
    if (m_Pixels[0] == 0xFFFFFFFF) {
        dc->ColorToPixel(&c.light, &m_Pixels[0]);
        dc->ColorToPixel(&c.dark, &m_Pixels[1]);
        dc->ColorToPixel(&c.fill, &m_Pixels[2]);
    }
    const int32_t X = x - sourceX, Y = y - sourceY, W = m_Width, H = m_Height;
    // Line ends are inclusive: with W = 4 the light top covers X to X + 2 and the dark right edge
    // takes X + 3.
    dc->Line(X, Y, X + W - 2, Y, m_Pixels[0], kSolidLine);
    dc->Line(X, Y, X, Y + H - 1, m_Pixels[0], kSolidLine);
    dc->Line(X + 1, Y + H - 1, X + W - 1, Y + H - 1, m_Pixels[1], kSolidLine);
    dc->Line(X + W - 1, Y, X + W - 1, Y + H - 2, m_Pixels[1], kSolidLine);
    // At a width or height of 2 the edges already cover the box, so there is no inside to fill.
    if (W > 2 && H > 2)
        dc->FillRect(TRect16{static_cast<int16_t>(X + 1), static_cast<int16_t>(Y + 1), static_cast<int16_t>(X + W - 2),
                             static_cast<int16_t>(Y + H - 2)},
                     m_Pixels[2]);
}

ErrName CButtonImage::SetSize(int32_t width, int32_t height) {
    m_Width = static_cast<int16_t>(width);
    m_Height = static_cast<int16_t>(height);
    return nullptr;
}

ErrName CButtonImage::SetFrame(int32_t column, int32_t row) {
    m_Column = column;
    m_Row = row;
    m_Pixels[0] = m_Pixels[1] = m_Pixels[2] = 0xFFFFFFFF;
    return nullptr;
}

ErrName CButtonImage::SetGrid(int32_t columns, int32_t rows) {
    m_Columns = columns;
    m_Rows = rows;
    return SetFrame(0, 0);
}

void CButtonImage::Init(int32_t width, int32_t height, int32_t columns, int32_t rows) {
    SetSize(width, height);
    SetGrid(columns, rows);
}

void CButtonImage::SetFrameColors(const TColor& light, const TColor& dark, const TColor& fill) {
    const int32_t frame = CurrentFrame();
    if (frame < 0 || frame >= kButtonImageFrames) return;
    m_Colors[frame] = TColors{light, dark, fill};
}
