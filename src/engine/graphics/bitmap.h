// bitmap.h -- pictures in memory: a block of pixels of one of five pixel types.
//
// Pixel types (stored in files and used as converter table indices, so fixed):
//   1  8-bit palette index          4  24-bit: blue, green, red bytes
//   3  16-bit 5-5-5 (bit 15 unused)  5  32-bit: blue, green, red, reserved
//   6  16-bit 5-6-5
// A pixel value is an unsigned 32-bit number in the layout of the type; kNoPixel (-1) means
// "no pixel" (outside the bitmap) and, as a key colour, "no key".
//
// Rows are `pitch` bytes apart: a positive pitch is top-down (row 0 first in memory), a
// negative one bottom-up (row 0 last, as BMP files store it). |pitch| is the row size rounded
// up to 4 bytes and fits 16 bits: Create refuses bitmaps whose rows would not.
//
// The pixels are a movable block: lock it (Lock/Unlock, nested) while touching the memory.
#pragma once

#include "engine/core/errors.h"
#include "engine/core/geometry.h"
#include "engine/core/object.h"
#include "engine/graphics/palette.h"

#include <cstdint>

extern const char ERR_BMPBADTYPE[];
extern const char ERR_BMPNOMEM[];

enum : int16_t {
    PIXEL_INDEX8 = 1,
    PIXEL_555 = 3,
    PIXEL_RGB24 = 4,
    PIXEL_RGB32 = 5,
    PIXEL_565 = 6,
};

constexpr uint32_t kNoPixel = 0xFFFFFFFF;

// Bits per pixel of a type; 0 for a type that does not exist.
int BitsPerPixelOf(int type);

class CBitmap : public virtual CObject {
    ZR_DECLARE_CLASS()
public:
    CBitmap() = default;
    CBitmap(const CBitmap&) = delete;
    CBitmap& operator=(const CBitmap&) = delete;
    // Frees the palette and the pixels.
    ~CBitmap() override;

    // Drops the old palette and pixels and makes a width x height bitmap of the type; the
    // palette passes to the bitmap (also on failure). direction: 1 top-down, -1 bottom-up.
    // The pixels are not cleared. "BMPBADTYPE" for an unknown type, "BADPARAMS" for a size
    // outside 0..32767 or rows longer than 32767 bytes, "BMPNOMEM" when the block cannot be had.
    virtual ErrName Create(int32_t width, int32_t height, int type, CPalette* palette, int direction,
                           uint32_t extraBytes = 0);
    // Turns the memory order of the rows to `direction` (the picture seen through row numbers
    // stays the same): swaps rows and negates the pitch when they differ. Null.
    virtual ErrName SetOrientation(int direction);
    // Type 3 becomes type 6 in place: red and green move up one bit, the new lowest green bit
    // is 0. "BMPBADTYPE" for another type or without pixels.
    virtual ErrName Convert555To565();
    // The pixel's address while the block is locked, else null. No bounds check.
    virtual uint8_t* GetPixelAddress(int32_t x, int32_t y);
    // The same inside the block at `base` (the address Lock answered), without asking the
    // block table: for drawing loops that hold the lock.
    uint8_t* AddressIn(uint8_t* base, int32_t x, int32_t y) const {
        const int64_t px = int64_t{x} * (m_BitsPerPixel / 8);
        return m_Pitch >= 0 ? base + px + int64_t{y} * m_Pitch
                            : base + px + (int64_t{m_Height} - 1 - y) * -int64_t{m_Pitch};
    }

    // kNoPixel outside the bitmap (or without pixels); 24-bit values are b0 | b1 << 8 | b2 << 16.
    uint32_t GetPixel(int32_t x, int32_t y);
    // Stores the low 8, 16, 24 or 32 bits; nothing outside the bitmap.
    void SetPixel(int32_t x, int32_t y, uint32_t value);
    // (0, 0, width - 1, height - 1)
    TRect16 GetBounds() const;

    // The block's address with its lock raised, or null without pixels.
    uint8_t* Lock();
    void Unlock();

    uint32_t PixelsHandle() const { return m_Pixels; }
    // The palette leaves the bitmap (null when it has none); the caller owns it.
    CPalette* DetachPalette();
    // Frees the pixel block and keeps the description; AllocPixels makes a new block of the
    // same size (contents undefined), "BMPNOMEM" when it cannot be had.
    void FreePixels();
    ErrName AllocPixels();
    int16_t Width() const { return m_Width; }
    int16_t Height() const { return m_Height; }
    int16_t BitsPerPixel() const { return m_BitsPerPixel; }
    int BytesPerPixel() const { return m_BitsPerPixel / 8; }
    int16_t Pitch() const { return m_Pitch; }
    uint32_t Size() const { return m_Size; }
    int16_t Type() const { return m_Type; }
    CPalette* Palette() const { return m_Palette; }
    // Puts another palette in place without deleting the old one, which is answered: the
    // bitmap owns the new one from here on, the caller the old one.
    CPalette* ReplacePalette(CPalette* palette) {
        CPalette* old = m_Palette;
        m_Palette = palette;
        return old;
    }

private:
    void Free();

    uint32_t m_Pixels = 0;
    int16_t m_Width = 0;
    int16_t m_Height = 0;
    int16_t m_BitsPerPixel = 0;
    int16_t m_Pitch = 0;
    uint32_t m_Size = 0;
    int16_t m_Type = 0;
    CPalette* m_Palette = nullptr;
};

// The software cursor: a picture, the point of it that sits under the mouse, and the pixel
// value that is not drawn. Drawing contexts draw it (CDC::DrawCursor). Owns nothing.
class CCursor : public virtual CObject {
    ZR_DECLARE_CLASS()
public:
    CBitmap* bitmap = nullptr;
    int16_t hotX = 0;
    int16_t hotY = 0;
    uint32_t keyColor = kNoPixel;
};
