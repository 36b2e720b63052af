// memory_dc.h -- the drawing context over a bitmap in memory.
//
// The context keeps its bitmap's pixels locked from construction to destruction; the bitmap
// must outlive it. Bounds and clip start as the whole bitmap, the origin at (0, 0). Blits go
// through the shared converter table, so any pair of pixel types with a converter can be drawn.
#pragma once

#include "engine/graphics/dc.h"

class CMemoryDC : public CDC {
    ZR_DECLARE_CLASS()
public:
    explicit CMemoryDC(CBitmap* bitmap);
    ~CMemoryDC() override;

    // Type 1: the palette's nearest entry (0 without palette); 3 and 6: 5-5-5 and 5-6-5;
    // 4 and 5: blue | green << 8 | red << 16.
    void ColorToPixel(const TColor* colour, uint32_t* outPixel) override;
    // 16-bit channels widen as (c << 3) | 3 and the 6-bit green as (g << 2) | 1.
    void PixelToColor(uint32_t pixel, TColor* outColour) override;
    uint32_t GetPixel(int32_t x, int32_t y) override;
    void SetPixel(int32_t x, int32_t y, uint32_t pixel) override;
    void Line(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t pixel, uint16_t pattern) override;
    void FillRect(const TRect16& rect, uint32_t pixel) override;
    void Circle(int32_t cx, int32_t cy, int32_t radius, uint32_t pixel) override;
    void CopyToBitmap(CBitmap* target, int32_t x, int32_t y, int32_t width, int32_t height, int32_t targetX,
                      int32_t targetY) override;
    void Blit(CBitmap* source, int32_t x, int32_t y, int32_t width, int32_t height, int32_t sourceX, int32_t sourceY,
              uint32_t key, const uint8_t* remap) override;
    void BlitWith(CBitmap* source, const TConverter* table, int32_t x, int32_t y, int32_t width, int32_t height,
                  int32_t sourceX, int32_t sourceY, uint32_t key, const uint8_t* remap) override;
    CBitmap* GetBitmap() override { return m_Bitmap; }

private:
    // Bitmap coordinates, inside the clip rectangle.
    void Put(int32_t x, int32_t y, uint32_t pixel);
    bool InClip(int32_t x, int32_t y) const {
        return x >= m_ClipRect.left && x <= m_ClipRect.right && y >= m_ClipRect.top && y <= m_ClipRect.bottom;
    }

    CBitmap* m_Bitmap;
    uint8_t* m_Pixels;  // locked for the context's life; null without pixels
};
