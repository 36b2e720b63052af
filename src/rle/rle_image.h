// rle_image.h -- run-length images: sprites whose transparent pixels cost nothing to draw.
//
// Every row is a run of pairs: a skip byte (transparent pixels, 0-255), a count byte (opaque
// pixels, 0-255), then the count pixels of bitsPerPixel / 8 bytes each (none for shadows).
// The pairs of a row cover exactly the image's width. The data starts with one offset per row
// (32-bit, or 16-bit for images whose data fits 65536 bytes), counted from the data's start, so
// a clipped draw starts at its first visible row directly.
//
// Image types: 1 = 8-bit palette indices, 3 = 16-bit 5-5-5 pixels, 7 = shadow (runs only).
// Drawing goes through a table of row drawers indexed imageType * 8 + targetType; a missing
// drawer draws nothing.
//
// "RLE2" files (little-endian): tag, width, height (32-bit), type (16-bit), data size, palette
// entries, offset width (nonzero: 32-bit), key colour (32-bit each), the palette, then the data
// or "pamm" and a 32-bit token naming the data inside a mapped container.
//
// Loaded data comes from outside: every row offset, every pair and every pixel byte is checked
// against the data before the image is handed out, so drawing never reads past it.
#pragma once

#include "engine/core/errors.h"
#include "engine/core/geometry.h"
#include "engine/core/object.h"

#include <cstdint>

class CBitmap;
class CDC;
class CFile;
class CPalette;
class CRLEImage;

enum : int16_t {
    RLE_INDEX8 = 1,
    RLE_555 = 3,
    RLE_SHADOW = 7,
};

// Largest width and height an image may have; loads refuse anything larger.
constexpr uint32_t kRLEMaxSide = 32767;

// (image, target, target x, target y, first column, first row, columns, rows, extra). The target
// is locked and the area lies inside it and inside the image.
using TRLEDrawer = void (*)(const CRLEImage* image, CBitmap* target, int32_t x, int32_t y, int32_t column,
                            int32_t row, int32_t columns, int32_t rows, const void* extra);

// The record a blending drawer reads through `extra`: each 5-bit channel of the result is
// blend[sourceChannel * 32 + targetChannel] (1024 entries); DrawRLEBlend8 takes the source pixel
// of an index from `pixels` (256 entries; unused by DrawRLEBlend16).
struct TRLEBlendExtra {
    const uint8_t* blend = nullptr;
    const uint16_t* pixels = nullptr;
};

class CRLEImage : public virtual CObject {
public:
    CRLEImage() = default;
    CRLEImage(const CRLEImage&) = delete;
    CRLEImage& operator=(const CRLEImage&) = delete;
    ~CRLEImage() override;

    // Encodes the bitmap, or the rectangle of it (inclusive; null = whole), with `key` as the
    // transparent pixel value (kNoPixel: none); shadow gives a type 7 image. "BADPARAMS" for a
    // rectangle outside the bitmap or a bitmap without pixels, "ALLOCFAIL" without memory.
    ErrName Create(CBitmap* bitmap, uint32_t key, const TRect16* rect, bool shadow);
    // Draws the part (sourceX, sourceY, width x height) at (x, y) through the context's origin
    // and clip rectangle; `extra` goes to the drawer, taken from `drawers` (a 64-entry table like
    // GetRLEDrawerTable's; null: that one).
    void Draw(CDC* dc, int32_t x, int32_t y, int32_t width, int32_t height, int32_t sourceX, int32_t sourceY,
              const void* extra, const TRLEDrawer* drawers = nullptr) const;
    // The same straight into a bitmap, clipped to the bitmap.
    void DrawToBitmap(CBitmap* bitmap, int32_t x, int32_t y, int32_t width, int32_t height, int32_t sourceX,
                      int32_t sourceY, const void* extra, const TRLEDrawer* drawers = nullptr) const;
    // 1 outside the image or on a transparent pixel, else 0.
    int IsTransparent(int32_t x, int32_t y) const;

    // The data of row r (the pairs), and where the data ends.
    const uint8_t* RowData(int32_t row) const;
    const uint8_t* Data() const { return m_Data; }
    uint32_t DataSize() const { return m_DataSize; }
    bool OwnsData() const { return m_OwnsData; }
    int32_t Width() const { return m_Width; }
    int32_t Height() const { return m_Height; }
    int16_t BitsPerPixel() const { return m_BitsPerPixel; }
    int16_t Type() const { return m_Type; }
    CPalette* Palette() const { return m_Palette; }
    uint32_t KeyColor() const { return m_KeyColor; }
    bool WideOffsets() const { return m_WideOffsets != 0; }
    // Bytes per stored pixel: 0 for shadows.
    int PixelBytes() const { return m_Type == RLE_SHADOW ? 0 : m_BitsPerPixel / 8; }

private:
    friend CRLEImage* LoadRLE(CFile*, const char**, bool, const uint8_t* (*)(uint32_t, uint32_t));
    void FreeData();

    uint8_t* m_Data = nullptr;
    bool m_OwnsData = false;
    int32_t m_Width = 0;
    int32_t m_Height = 0;
    int16_t m_BitsPerPixel = 0;
    int16_t m_Type = 0;
    uint32_t m_DataSize = 0;
    CPalette* m_Palette = nullptr;
    uint32_t m_KeyColor = 0xFFFFFFFF;
    uint32_t m_WideOffsets = 1;
};

// Checks row data from outside: every offset inside the data and past the offset table, every
// row's pairs covering exactly `width` pixels with their pixel bytes inside the data.
bool CheckRLEData(const uint8_t* data, uint32_t dataSize, uint32_t width, uint32_t height, bool wideOffsets,
                  int pixelBytes);

// Reads an "RLE2" file into a new image, or null with the error name in *outErr. With loadData
// the data is read; otherwise `resolve` maps the stored token to data in a mapped container
// (not owned by the image, checked like read data): it answers the address of `size` bytes at
// the token, or null when they do not lie wholly inside the container. "BADPARAMS" without a
// file, "INVALIDFORMAT" for a bad tag or field, "WHATAMESS" for a missing or unresolved
// container reference.
CRLEImage* LoadRLE(CFile* file, const char** outErr, bool loadData,
                   const uint8_t* (*resolve)(uint32_t token, uint32_t size));
// Writes the image; with writeData the data follows the palette, otherwise "pamm" and the token
// `registerData` gives (-1: "WHATAMESS").
ErrName SaveRLE(CFile* file, const CRLEImage* image, bool writeData,
                uint32_t (*registerData)(const uint8_t* data, uint32_t size));

// Fills the drawer table: 1 -> 3 (through a 256-entry 16-bit table: `extra`, or the palette's
// 5-5-5 table when null), 3 -> 3 (copy), 7 -> 3 (halves the target's channels).
void InitRLEDrawers();
// The 64-entry table.
TRLEDrawer* GetRLEDrawerTable();
// Blending drawers for 5-5-5 and 8-bit images onto 5-5-5 targets; `extra` is a TRLEBlendExtra.
void DrawRLEBlend16(const CRLEImage* image, CBitmap* target, int32_t x, int32_t y, int32_t column, int32_t row,
                    int32_t columns, int32_t rows, const void* extra);
void DrawRLEBlend8(const CRLEImage* image, CBitmap* target, int32_t x, int32_t y, int32_t column, int32_t row,
                   int32_t columns, int32_t rows, const void* extra);
