/*
 * Gives the base image its refusing setters and implements the image that shows one cell of a
 * bitmap grid. SetBitmap and SetGrid derive the frame size from the bitmap, SetFrame picks the
 * cell, and Draw turns both into a source rectangle for the blit. The key colour and remap sit in
 * the image and outlive a change of bitmap, while the palette is put into the bitmap itself.
 */
#include "engine/graphics/drawable_image.h"

#include "engine/graphics/bitmap.h"
#include "engine/graphics/bmp_file.h"
#include "engine/graphics/dc.h"

#include <algorithm>

ZR_IMPLEMENT_CLASS(CImage, CObject, "CImage")
ZR_IMPLEMENT_CLASS(CBitmapImage, CImage, "CBitmapImage")

ErrName CImage::SetSize(int32_t, int32_t) { return ERR_NOTIMPL; }
ErrName CImage::SetFrame(int32_t, int32_t) { return ERR_NOTIMPL; }
ErrName CImage::SetGrid(int32_t, int32_t) { return ERR_NOTIMPL; }
ErrName CImage::SetProperty(uint32_t, uintptr_t) { return ERR_NOTIMPL; }

CBitmapImage::~CBitmapImage() {
    if (m_OwnsBitmap) delete m_Bitmap;
}

void CBitmapImage::Draw(CDC* dc, int32_t x, int32_t y, int32_t width, int32_t height, int32_t sourceX,
                        int32_t sourceY) {
    if (!dc || !m_Bitmap) return;
    // Cuts the request to what is left of the frame, so a neighbouring frame does not show: a
    // frame 16 wide with sourceX 10 leaves 6 columns, even when 100 are asked for.
    const int32_t w = std::min(width, m_FrameWidth - sourceX);
    const int32_t h = std::min(height, m_FrameHeight - sourceY);
    if (w <= 0 || h <= 0) return;
    dc->Blit(m_Bitmap, x, y, w, h, sourceX + m_Column * m_FrameWidth, sourceY + m_Row * m_FrameHeight, m_KeyColor,
             m_Remap);
}

ErrName CBitmapImage::SetFrame(int32_t column, int32_t row) {
    m_Column = column;
    m_Row = row;
    return nullptr;
}

ErrName CBitmapImage::SetGrid(int32_t columns, int32_t rows) {
    // A grid of no columns or rows has no frames to divide the bitmap into.
    m_Columns = std::max(columns, 1);
    m_Rows = std::max(rows, 1);
    // Without a bitmap only the counts are stored; SetBitmap computes the frame size later from
    // the counts it is given itself.
    if (m_Bitmap) {
        // The remainder of the division belongs to no frame: 64 pixels in 3 columns give frames 21
        // wide and leave one pixel column unused.
        m_FrameWidth = static_cast<int16_t>(m_Bitmap->Width() / m_Columns);
        m_FrameHeight = static_cast<int16_t>(m_Bitmap->Height() / m_Rows);
    }
    m_Column %= m_Columns;
    m_Row %= m_Rows;
    return nullptr;
}

ErrName CBitmapImage::SetBitmap(CBitmap* bitmap, int32_t columns, int32_t rows, bool owns) {
    // Passing the bitmap already held keeps it alive, so such a call can change the grid or the
    // ownership.
    if (m_OwnsBitmap && bitmap != m_Bitmap) delete m_Bitmap;
    m_Bitmap = bitmap;
    m_OwnsBitmap = owns;
    m_Columns = std::max(columns, 1);
    m_Rows = std::max(rows, 1);
    m_Column = 1;
    m_Row = 1;
    m_FrameWidth = static_cast<int16_t>(bitmap ? bitmap->Width() / m_Columns : 0);
    m_FrameHeight = static_cast<int16_t>(bitmap ? bitmap->Height() / m_Rows : 0);
    return nullptr;
}

ErrName CBitmapImage::LoadBitmap(const char* path, int32_t columns, int32_t rows) {
    const char* err = nullptr;
    CBitmap* bitmap = ReadBitmapPath(path, &err, false);
    // The old bitmap is still in place here, so a failed read changes nothing. A null result would
    // mean success, hence the fallback when the reader names no error.
    if (!bitmap) return err ? err : ERR_UNKNOWN;
    return SetBitmap(bitmap, columns, rows, true);
}

ErrName CBitmapImage::SetProperty(uint32_t id, uintptr_t value) {
    switch (id) {
    case IMAGE_PROP_KEY: m_KeyColor = static_cast<uint32_t>(value); return nullptr;
    // Only the pointer is kept, so the table must stay alive as long as the image may draw with
    // it.
    case IMAGE_PROP_REMAP: m_Remap = reinterpret_cast<const uint8_t*>(value); return nullptr;
    case IMAGE_PROP_PALETTE:
        if (!m_Bitmap) return ERR_BADPARAMS;
        m_Bitmap->ReplacePalette(reinterpret_cast<CPalette*>(value));
        return nullptr;
    default: return ERR_NOTIMPL;
    }
}

uintptr_t CBitmapImage::GetProperty(uint32_t id) {
    // Key and remap belong to the image and are answered even with no bitmap; the second switch
    // reads from the bitmap and needs one.
    switch (id) {
    case IMAGE_PROP_KEY: return m_KeyColor;
    case IMAGE_PROP_REMAP: return reinterpret_cast<uintptr_t>(m_Remap);
    default: break;
    }
    if (!m_Bitmap) return 0;
    switch (id) {
    case IMAGE_PROP_SIZE: return m_Bitmap->Size();
    case IMAGE_PROP_PALETTE: return reinterpret_cast<uintptr_t>(m_Bitmap->Palette());
    case IMAGE_PROP_PIXEL_TYPE: return static_cast<uintptr_t>(m_Bitmap->Type());
    case IMAGE_PROP_PIXELS: return m_Bitmap->PixelsHandle();
    default: return 0;
    }
}
