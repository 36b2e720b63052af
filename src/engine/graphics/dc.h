// dc.h -- the drawing context: an origin, a clip rectangle, bounds and the drawing operations.
//
// Callers draw in context coordinates; the context adds its origin to reach bitmap
// coordinates. The clip rectangle is kept in bitmap coordinates and always lies within the
// bounds (the whole drawable area). Drawing reports nothing: whatever falls outside the clip
// rectangle, has no converter or lacks pixels is simply not drawn.
//
// The base class answers the primitive operations with nothing (GetPixel 0) and builds the
// composite ones (DrawPatternFrame, DrawRect, DrawCursor, TileBlit, DrawNinePart) on Line and
// Blit, so every context has them. CMemoryDC (memory_dc.h) draws into a bitmap.
//
// Line patterns are 16-bit masks: for each pixel the top bit decides whether it is drawn, then
// the mask rotates left by one; 0xFFFF is solid. Clipping never shifts the dashes.
#pragma once

#include "engine/core/geometry.h"
#include "engine/core/object.h"
#include "engine/graphics/converters.h"
#include "engine/graphics/palette.h"

#include <cstdint>

class CBitmap;
class CCursor;

constexpr uint16_t kSolidLine = 0xFFFF;
// As a blit width or height: the whole source bitmap.
constexpr int32_t kWholeBitmap = 32000;

class CDC : public virtual CObject {
    ZR_DECLARE_CLASS()
public:
    CDC() = default;
    CDC(const CDC&) = delete;
    CDC& operator=(const CDC&) = delete;
    ~CDC() override = default;

    virtual TPoint16 GetOrigin() const { return TPoint16{m_OriginX, m_OriginY}; }
    virtual void OffsetOrigin(int32_t dx, int32_t dy);
    // The clip rectangle in context coordinates.
    virtual TRect16 GetClipRect() const;
    // The rectangle (context coordinates) clamped to the bounds becomes the clip rectangle.
    virtual void SetClipRect(const TRect16& rect);
    virtual TRect16 GetBounds() const { return m_Bounds; }

    virtual void ColorToPixel(const TColor* /*colour*/, uint32_t* /*outPixel*/) {}
    // The fourth byte of the colour is left as it was.
    virtual void PixelToColor(uint32_t /*pixel*/, TColor* /*outColour*/) {}
    // kNoPixel outside the bounds.
    virtual uint32_t GetPixel(int32_t /*x*/, int32_t /*y*/) { return 0; }
    // Nothing outside the clip rectangle.
    virtual void SetPixel(int32_t /*x*/, int32_t /*y*/, uint32_t /*pixel*/) {}
    virtual void Line(int32_t /*x1*/, int32_t /*y1*/, int32_t /*x2*/, int32_t /*y2*/, uint32_t /*pixel*/, uint16_t /*pattern*/) {}
    virtual void FillRect(const TRect16& /*rect*/, uint32_t /*pixel*/) {}
    // Only 16-bit targets draw circles; radius 0 sets one pixel on any target.
    virtual void Circle(int32_t /*cx*/, int32_t /*cy*/, int32_t /*radius*/, uint32_t /*pixel*/) {}
    // Copies a block of the context's bitmap into a bitmap of the same depth.
    virtual void CopyToBitmap(CBitmap* /*target*/, int32_t /*x*/, int32_t /*y*/, int32_t /*width*/, int32_t /*height*/, int32_t /*targetX*/,
                              int32_t /*targetY*/) {}
    // Draws the source block (sourceX, sourceY, width x height) at (x, y) through the shared
    // converter table. key: source pixel value left out (kNoPixel: none); remap: 256-entry
    // index table for 8-bit sources, null, or kRemapFromPalettes.
    virtual void Blit(CBitmap* /*source*/, int32_t /*x*/, int32_t /*y*/, int32_t /*width*/, int32_t /*height*/, int32_t /*sourceX*/,
                      int32_t /*sourceY*/, uint32_t /*key*/, const uint8_t* /*remap*/) {}
    virtual void BlitWith(CBitmap* /*source*/, const TConverter* /*table*/, int32_t /*x*/, int32_t /*y*/, int32_t /*width*/,
                          int32_t /*height*/, int32_t /*sourceX*/, int32_t /*sourceY*/, uint32_t /*key*/, const uint8_t* /*remap*/) {}
    virtual CBitmap* GetBitmap() { return nullptr; }

    // Four lines clockwise from the top-left corner; the dashes run on around the corners.
    virtual void DrawPatternFrame(const TRect16& rect, uint32_t pixel, uint16_t pattern);
    // Top and left edges in the first pixel, right and bottom in the second: a raised or
    // sunken edge.
    virtual void DrawRect(const TRect16& rect, uint32_t topLeftPixel, uint32_t bottomRightPixel);
    // The cursor's picture with its hot spot on the point, its key colour left out.
    virtual void DrawCursor(const CCursor* cursor, TPoint16 point);
    // Fills destRect with copies of sourceRect, tiles anchored at the rectangle's top-left
    // corner moved left and up by |phaseX|, |phaseY|.
    virtual void TileBlit(const TRect16& destRect, CBitmap* source, const TRect16& sourceRect, uint32_t key,
                          const uint8_t* remap, int32_t phaseX, int32_t phaseY);
    // A frame of nine parts of sourceRect: the corners once, the edges and the centre tiled.
    virtual void DrawNinePart(const TRect16& destRect, CBitmap* source, const TRect16& sourceRect, int32_t leftWidth,
                              int32_t middleWidth, int32_t topHeight, int32_t middleHeight, uint32_t key,
                              const uint8_t* remap);

protected:
    TRect16 m_ClipRect{1, 1, 0, 0};
    TRect16 m_Bounds{1, 1, 0, 0};
    int16_t m_OriginX = 0;
    int16_t m_OriginY = 0;
};
