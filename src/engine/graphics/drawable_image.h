// drawable_image.h -- pictures that draw themselves: a grid of frames, one of them current.
//
// CImage is the interface UI controls hold for their states: they switch frames by column and
// row and draw the current frame, in part or whole, into a drawing context. The base answers
// "Not implemented yet" for the setters, 0 for the getters and a 1 x 1 grid.
//
// CBitmapImage cuts its frames from one bitmap (frame size = bitmap size / grid, integer
// division) and blits them with a key colour and an optional 8-bit index remap. Right after
// SetBitmap the current frame is column 1, row 1 -- outside a 1 x 1 grid, so nothing draws until
// a frame is chosen (SetGrid brings the frame back inside). Grids have at least one column and
// one row: smaller counts are taken as 1.
//
// Properties (SetProperty / GetProperty) of a bitmap image:
//   1  pixel block size (get)           4  the bitmap's palette (set: put in place, the old one
//   2  key colour                          is not deleted and stays its owner's)
//   3  the 256-byte remap (a pointer)   5  pixel type (get)      6  pixel block handle (get)
#pragma once

#include "engine/core/errors.h"
#include "engine/core/object.h"

#include <cstdint>

class CBitmap;
class CDC;
class CPalette;

class CImage : public virtual CObject {
    ZR_DECLARE_CLASS()
public:
    ~CImage() override = default;

    // Draws the part of the current frame from (sourceX, sourceY) within the frame, width x
    // height, at (x, y).
    virtual void Draw(CDC* /*dc*/, int32_t /*x*/, int32_t /*y*/, int32_t /*width*/, int32_t /*height*/,
                      int32_t /*sourceX*/, int32_t /*sourceY*/) {}
    // Size of one frame.
    virtual int32_t GetWidth() { return 0; }
    virtual int32_t GetHeight() { return 0; }
    virtual ErrName SetSize(int32_t width, int32_t height);
    virtual ErrName SetFrame(int32_t column, int32_t row);
    virtual ErrName SetColumn(int32_t column) { return SetFrame(column, GetRow()); }
    virtual ErrName SetRow(int32_t row) { return SetFrame(GetColumn(), row); }
    virtual int32_t GetColumn() { return 0; }
    virtual int32_t GetRow() { return 0; }
    virtual ErrName SetGrid(int32_t columns, int32_t rows);
    virtual int32_t GetColumns() { return 1; }
    virtual int32_t GetRows() { return 1; }
    virtual ErrName SetProperty(uint32_t id, uintptr_t value);
    virtual uintptr_t GetProperty(uint32_t /*id*/) { return 0; }
    virtual bool HasKey() { return false; }
};

enum : uint32_t {
    IMAGE_PROP_SIZE = 1,
    IMAGE_PROP_KEY = 2,
    IMAGE_PROP_REMAP = 3,
    IMAGE_PROP_PALETTE = 4,
    IMAGE_PROP_PIXEL_TYPE = 5,
    IMAGE_PROP_PIXELS = 6,
};

class CBitmapImage : public CImage {
    ZR_DECLARE_CLASS()
public:
    CBitmapImage() = default;
    CBitmapImage(const CBitmapImage&) = delete;
    CBitmapImage& operator=(const CBitmapImage&) = delete;
    // Deletes the bitmap when it owns it.
    ~CBitmapImage() override;

    void Draw(CDC* dc, int32_t x, int32_t y, int32_t width, int32_t height, int32_t sourceX, int32_t sourceY) override;
    int32_t GetWidth() override { return m_FrameWidth; }
    int32_t GetHeight() override { return m_FrameHeight; }
    // Stores the frame without checks.
    ErrName SetFrame(int32_t column, int32_t row) override;
    int32_t GetColumn() override { return m_Column; }
    int32_t GetRow() override { return m_Row; }
    // Recomputes the frame size and brings the current frame into the new grid (modulo).
    ErrName SetGrid(int32_t columns, int32_t rows) override;
    int32_t GetColumns() override { return m_Columns; }
    int32_t GetRows() override { return m_Rows; }
    ErrName SetProperty(uint32_t id, uintptr_t value) override;
    uintptr_t GetProperty(uint32_t id) override;
    bool HasKey() override { return m_KeyColor != 0xFFFFFFFF; }

    // Takes the bitmap (deleting the old one when owned); the frame becomes column 1, row 1.
    virtual ErrName SetBitmap(CBitmap* bitmap, int32_t columns, int32_t rows, bool owns);
    // Reads a BMP file (mounted path) and takes it; the reader's error name on failure.
    virtual ErrName LoadBitmap(const char* path, int32_t columns, int32_t rows);

    CBitmap* Bitmap() const { return m_Bitmap; }

private:
    CBitmap* m_Bitmap = nullptr;
    uint32_t m_KeyColor = 0xFFFFFFFF;
    bool m_OwnsBitmap = true;
    int32_t m_Column = 0;
    int32_t m_Row = 0;
    int32_t m_Columns = 1;
    int32_t m_Rows = 1;
    int16_t m_FrameWidth = 0;
    int16_t m_FrameHeight = 0;
    const uint8_t* m_Remap = nullptr;
};
