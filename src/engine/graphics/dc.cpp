/*
 * Keeps the origin and clip rectangle of a drawing context and builds frames, cursors and tilings
 * out of the virtual Line and Blit. Arguments are in context coordinates while m_ClipRect is in
 * bitmap coordinates, so code comparing the two adds the origin first. Rectangles include their
 * right and bottom edges, which makes a width right - left + 1. DrawNinePart sends corners to Blit
 * and the rest to TileBlit, which narrows m_ClipRect while it draws and then puts it back.
 */
#include "engine/graphics/dc.h"

#include "engine/graphics/bitmap.h"

#include <algorithm>

ZR_IMPLEMENT_CLASS(CDC, CObject, "CDC")

namespace {

uint16_t RotateLeft(uint16_t p, int n) {
    n &= 15;
    return n ? static_cast<uint16_t>((p << n) | (p >> (16 - n))) : p;
}

// Saturates instead of wrapping: 40000 becomes 32767, where a plain cast would give -25536.
int16_t Clamp16(int32_t v) { return static_cast<int16_t>(std::clamp<int32_t>(v, -32768, 32767)); }

}  // namespace

// The clip rectangle stays where it is on the bitmap, so GetClipRect answers smaller coordinates
// after a positive offset.
void CDC::OffsetOrigin(int32_t dx, int32_t dy) {
    m_OriginX = static_cast<int16_t>(m_OriginX + dx);
    m_OriginY = static_cast<int16_t>(m_OriginY + dy);
}

TRect16 CDC::GetClipRect() const {
    return TRect16{Clamp16(m_ClipRect.left - m_OriginX), Clamp16(m_ClipRect.top - m_OriginY),
                   Clamp16(m_ClipRect.right - m_OriginX), Clamp16(m_ClipRect.bottom - m_OriginY)};
}

// Replaces the old clip rectangle, so it can also grow again, up to the bounds. A rectangle wholly
// outside ends up empty: 120..130 against bounds 0..99 gives left 120 and right 99.
void CDC::SetClipRect(const TRect16& rect) {
    m_ClipRect.left = Clamp16(std::max<int32_t>(rect.left + m_OriginX, m_Bounds.left));
    m_ClipRect.top = Clamp16(std::max<int32_t>(rect.top + m_OriginY, m_Bounds.top));
    m_ClipRect.right = Clamp16(std::min<int32_t>(rect.right + m_OriginX, m_Bounds.right));
    m_ClipRect.bottom = Clamp16(std::min<int32_t>(rect.bottom + m_OriginY, m_Bounds.bottom));
}

void CDC::DrawPatternFrame(const TRect16& r, uint32_t pixel, uint16_t pattern) {
    Line(r.left, r.top, r.right, r.top, pixel, pattern);
    // The next side starts on the corner where this one ended, right - left steps on, so the mask
    // is turned by that much: 20 steps turn it by 4.
    pattern = RotateLeft(pattern, (r.right - r.left) % 16);
    Line(r.right, r.top, r.right, r.bottom, pixel, pattern);
    pattern = RotateLeft(pattern, (r.bottom - r.top) % 16);
    Line(r.right, r.bottom, r.left, r.bottom, pixel, pattern);
    pattern = RotateLeft(pattern, (r.right - r.left) % 16);
    Line(r.left, r.bottom, r.left, r.top, pixel, pattern);
}

void CDC::DrawRect(const TRect16& r, uint32_t topLeftPixel, uint32_t bottomRightPixel) {
    Line(r.left, r.top, r.right, r.top, topLeftPixel, kSolidLine);
    Line(r.left, r.bottom, r.left, r.top, topLeftPixel, kSolidLine);
    // Drawn after the other two, so the top-right and bottom-left corners, which both pairs share,
    // end in the second pixel.
    Line(r.right, r.top, r.right, r.bottom, bottomRightPixel, kSolidLine);
    Line(r.right, r.bottom, r.left, r.bottom, bottomRightPixel, kSolidLine);
}

void CDC::DrawCursor(const CCursor* cursor, TPoint16 point) {
    if (!cursor || !cursor->bitmap) return;
    Blit(cursor->bitmap, point.x - cursor->hotX, point.y - cursor->hotY, kWholeBitmap, kWholeBitmap, 0, 0,
         cursor->keyColor, nullptr);
}

void CDC::TileBlit(const TRect16& destRect, CBitmap* source, const TRect16& sourceRect, uint32_t key,
                   const uint8_t* remap, int32_t phaseX, int32_t phaseY) {
    const int32_t tw = int32_t{sourceRect.right} - sourceRect.left + 1;
    const int32_t th = int32_t{sourceRect.bottom} - sourceRect.top + 1;
    if (tw <= 0 || th <= 0) return;
    const TRect16 saved = m_ClipRect;
    TRect16 clip;
    clip.left = Clamp16(std::max<int32_t>(destRect.left + m_OriginX, saved.left));
    clip.top = Clamp16(std::max<int32_t>(destRect.top + m_OriginY, saved.top));
    clip.right = Clamp16(std::min<int32_t>(destRect.right + m_OriginX, saved.right));
    clip.bottom = Clamp16(std::min<int32_t>(destRect.bottom + m_OriginY, saved.bottom));
    if (clip.left <= clip.right && clip.top <= clip.bottom) {
        m_ClipRect = clip;
        const int32_t anchorX = destRect.left + m_OriginX - std::abs(phaseX);
        const int32_t anchorY = destRect.top + m_OriginY - std::abs(phaseY);
        // Rounds down for negative values too: -5 over 8 gives -1, where plain division gives 0.
        auto floorDiv = [](int32_t a, int32_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); };
        // Finds the last tile start at or before the clip's edge, so tiles wholly to the left are
        // skipped. With the anchor at 10, tiles 16 wide and a clip of 50..100, firstX is 42 and
        // four columns start at 42, 58, 74 and 90.
        const int32_t firstX = anchorX + floorDiv(clip.left - anchorX, tw) * tw;
        const int32_t firstY = anchorY + floorDiv(clip.top - anchorY, th) * th;
        const int32_t cols = (clip.right - firstX) / tw + 1;
        const int32_t rows = (clip.bottom - firstY) / th + 1;
        for (int32_t j = 0; j < rows; ++j)
            for (int32_t i = 0; i < cols; ++i)
                Blit(source, firstX + i * tw - m_OriginX, firstY + j * th - m_OriginY, tw, th, sourceRect.left,
                     sourceRect.top, key, remap);
    }
    m_ClipRect = saved;
}

void CDC::DrawNinePart(const TRect16& d, CBitmap* source, const TRect16& s, int32_t leftWidth, int32_t middleWidth,
                       int32_t topHeight, int32_t middleHeight, uint32_t key, const uint8_t* remap) {
    const int32_t sw = int32_t{s.right} - s.left + 1, sh = int32_t{s.bottom} - s.top + 1;
    const int32_t L = leftWidth, M = middleWidth, R = sw - L - M;
    const int32_t T = topHeight, MH = middleHeight, B = sh - T - MH;
    // Source columns and rows, and where they go.
    const int32_t sx[3] = {s.left, s.left + L, s.left + L + M};
    const int32_t sy[3] = {s.top, s.top + T, s.top + T + MH};
    const int32_t cw[3] = {L, M, R}, rh[3] = {T, MH, B};
    const int32_t dx[3] = {d.left, d.left + L, d.right - R + 1};
    const int32_t dy[3] = {d.top, d.top + T, d.bottom - B + 1};
    // The middle gets what the corners leave: in a target of 0..99 with L and R of 4 it runs from
    // 4 to 95, 92 pixels.
    const int32_t dw[3] = {L, (d.right - R) - (d.left + L) + 1, R};
    const int32_t dh[3] = {T, (d.bottom - B) - (d.top + T) + 1, B};
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col) {
            // Corners keep their own size even in a target too small for them, where they overlap.
            if (row != 1 && col != 1) {
                Blit(source, dx[col], dy[row], cw[col], rh[row], sx[col], sy[row], key, remap);
                continue;
            }
            if (dw[col] <= 0 || dh[row] <= 0) continue;
            const TRect16 dest{Clamp16(dx[col]), Clamp16(dy[row]), Clamp16(dx[col] + dw[col] - 1),
                               Clamp16(dy[row] + dh[row] - 1)};
            const TRect16 src{Clamp16(sx[col]), Clamp16(sy[row]), Clamp16(sx[col] + cw[col] - 1),
                              Clamp16(sy[row] + rh[row] - 1)};
            TileBlit(dest, source, src, key, remap, 0, 0);
        }
}
