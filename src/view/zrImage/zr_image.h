// zr_image.h -- game images: a grid of frames (columns x rows) cut from one picture, drawn in one
// of six drawing modes.
//
// Modes (stored in the image and in its file):
//   0  15-bit runs, copied                      3  nothing kept, nothing drawn
//   1  8-bit indices and a palette of up to     4  1-bit masks: the destination is halved
//      256 colours, shaded and alpha-blended    5  15-bit runs that lighten or darken the
//   2  as 1, entries 0-63 the owner's shades       destination through a cloud table
//
// CZRBmpImage keeps one 15-bit bitmap and blits its frames with the colour key of its top-left
// pixel. CZRRLEImage keeps one run-length record per frame: frame (column, row) is entry
// column + row x columns, with the rectangle of its visible pixels relative to the frame cell's
// top-left corner (right < left: an empty frame, which has no record).
//
// Frame cutting: the key is the picture's pixel at (0, 0); the frame size is the picture's size
// divided by the grid (the remainder at the right and bottom is ignored); every cell's rectangle
// is the smallest one that holds all its pixels that differ from the key.
//
// Files (little-endian, read and written field by field):
//   "IMGRLE", mode, current column, current row, columns, rows (u32 each); per frame its
//   rectangle (4 x i32) and, when not empty, an "RLE2" record (inline, or in container form:
//   "pamm" and the token of its data in "rle.mmp"); the palette count n (u32), n 4-byte entries,
//   and in mode 2 the n 15-bit colours of its 5-5-5 table.
//   "IMGBMP", a complete BMP file, then the key (u32, 0xFFFFFFFF none), columns, rows and the
//   owns-bitmap flag (u32 each). There is no container form of it.
// Files come from outside: mode at most 5, 1 to kZRImageMaxFrames frames (the product taken in
// 64 bits), the current column and row inside the grid, at most 256 palette entries and every
// frame rectangle the size of its record, else "INVALIDFORMAT".
//
// Images read in container form keep the mapping they point into alive (image_container.h).
#pragma once

#include "engine/core/errors.h"
#include "engine/core/geometry.h"
#include "engine/graphics/drawable_image.h"

#include <cstdint>
#include <memory>
#include <vector>

class CBitmap;
class CDC;
class CFile;
class CPalette;
class CRLEImage;
class CZRMappedBlobFile;
struct CZRPaletteShader;

enum : int32_t {
    ZRIMAGE_HICOLOR = 0,
    ZRIMAGE_INDEX = 1,
    ZRIMAGE_PLAYER_COLOR = 2,
    ZRIMAGE_NONE = 3,
    ZRIMAGE_SHADOW = 4,
    ZRIMAGE_CLOUDS = 5,
};

// Most frames a file may hold.
constexpr uint64_t kZRImageMaxFrames = 4096;

class CZRImage : public CImage {
    ZR_DECLARE_CLASS()
public:
    // Builds the image from the BMP picture `name` (mounted path) with the frame grid.
    virtual ErrName Create(const char* name, int32_t columns, int32_t rows, int32_t mode) = 0;
    // The current frame's rectangle; answers `out`.
    virtual TRect* GetFrameRect(TRect* out) = 0;
    // The union of every frame's rectangle.
    virtual TRect* GetBounds(TRect* out) = 0;
    // Draws the current frame with its cell's top-left corner at (x, y): straight into a bitmap
    // (clipped to it), or through the context's origin and clip rectangle. Null shader: no
    // operations, full opacity, clouds 100.
    virtual void DrawToBitmap(CBitmap* bitmap, int32_t x, int32_t y, const CZRPaletteShader* shader) = 0;
    virtual void DrawToDC(CDC* dc, int32_t x, int32_t y, const CZRPaletteShader* shader) = 0;
    virtual ErrName Save(CFile* file, bool useContainer) = 0;
    virtual ErrName Load(CFile* file, bool useContainer) = 0;
    // A point of the current frame (relative to its cell) that shows nothing.
    virtual bool IsTransparentAt(int32_t /*x*/, int32_t /*y*/) { return false; }

    int32_t GetMode() const { return m_Mode; }

protected:
    int32_t m_Mode = ZRIMAGE_INDEX;
};

class CZRBmpImage : public CZRImage {
    ZR_DECLARE_CLASS()
public:
    void Draw(CDC*, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) override {}
    int32_t GetWidth() override { return 0; }
    int32_t GetHeight() override { return 0; }
    ErrName SetFrame(int32_t column, int32_t row) override { return m_Image.SetFrame(column, row); }
    int32_t GetColumn() override { return m_Image.GetColumn(); }
    int32_t GetRow() override { return m_Image.GetRow(); }
    ErrName SetGrid(int32_t columns, int32_t rows) override { return m_Image.SetGrid(columns, rows); }
    int32_t GetColumns() override { return m_Image.GetColumns(); }
    int32_t GetRows() override { return m_Image.GetRows(); }
    ErrName SetProperty(uint32_t id, uintptr_t value) override { return m_Image.SetProperty(id, value); }
    uintptr_t GetProperty(uint32_t id) override { return m_Image.GetProperty(id); }
    bool HasKey() override { return m_Image.HasKey(); }

    // The picture must be 15-bit ("BADPARAMS"); the loader's error for a missing or bad file.
    ErrName Create(const char* name, int32_t columns, int32_t rows, int32_t mode) override;
    TRect* GetFrameRect(TRect* out) override;
    TRect* GetBounds(TRect* out) override { return GetFrameRect(out); }
    // Does nothing: a bitmap image draws through a context only.
    void DrawToBitmap(CBitmap*, int32_t, int32_t, const CZRPaletteShader*) override {}
    // The keyed blit of the current frame; the shader plays no part.
    void DrawToDC(CDC* dc, int32_t x, int32_t y, const CZRPaletteShader* shader) override;
    // With useContainer "INVALIDFORMAT": bitmap images have no container form.
    ErrName Save(CFile* file, bool useContainer) override;
    // Reads what Save wrote after the tag (the caller has read "IMGBMP").
    ErrName Load(CFile* file, bool useContainer) override;
    // With a key: the frame's pixel there equals it (points outside the frame are transparent).
    bool IsTransparentAt(int32_t x, int32_t y) override;

    CBitmap* Bitmap() const { return m_Image.Bitmap(); }

private:
    CBitmapImage m_Image;
};

// One frame of a run-length image.
struct TZRFrame {
    std::unique_ptr<CRLEImage> record;  // null for an empty frame
    TRect rect{0, 0, -1, -1};           // relative to the cell's top-left corner, inclusive
};

class CZRRLEImage : public CZRImage {
    ZR_DECLARE_CLASS()
public:
    CZRRLEImage();
    ~CZRRLEImage() override;

    void Draw(CDC*, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) override {}
    int32_t GetWidth() override { return 0; }
    int32_t GetHeight() override { return 0; }
    ErrName SetFrame(int32_t column, int32_t row) override;
    // Stored without a range check; a frame outside the grid draws nothing.
    ErrName SetColumn(int32_t column) override {
        m_Column = column;
        return nullptr;
    }
    ErrName SetRow(int32_t row) override {
        m_Row = row;
        return nullptr;
    }
    int32_t GetColumn() override { return m_Column; }
    int32_t GetRow() override { return m_Row; }
    int32_t GetColumns() override { return m_Columns; }
    int32_t GetRows() override { return m_Rows; }

    // Mode 0 and 5 from a 15-bit picture, 1 from a 15- or 24-bit one (quantised to 256 colours),
    // 2 from the picture's three player-colour renders, 4 from any picture. "NOTFOUND" for a
    // picture that cannot be read, "BADPARAMS" for a depth the mode cannot use or a grid below
    // 1 x 1 or above kZRImageMaxFrames, "WHATAMESS" for mode 3 or a mode above 5.
    ErrName Create(const char* name, int32_t columns, int32_t rows, int32_t mode) override;
    // The same from a picture in memory (modes 0, 1, 4 and 5); the bitmap stays the caller's.
    ErrName CreateFromBitmap(CBitmap* picture, int32_t columns, int32_t rows, int32_t mode);
    // Mode 2 from the renders "<name>.red.<ext>", ".blue." and ".green." (the last "." of the
    // name replaced; "NOTFOUND" without one, or when a render cannot be read).
    ErrName CreatePlayerCol(const char* name, int32_t columns, int32_t rows);
    // The same from renders in memory (they stay the caller's): all three 24-bit and of one size,
    // else "BADPARAMS". Pixels where the renders agree (or all show their key, the pixel at
    // (0, 0)) keep their colour, quantised to at most 192 palette entries from 64 on; the others
    // get the player shade index of the renders' mean saturation and value.
    ErrName CreatePlayerColFromRenders(CBitmap* red, CBitmap* blue, CBitmap* green, int32_t columns, int32_t rows);
    TRect* GetFrameRect(TRect* out) override;
    TRect* GetBounds(TRect* out) override {
        *out = m_Bounds;
        return out;
    }
    void DrawToBitmap(CBitmap* bitmap, int32_t x, int32_t y, const CZRPaletteShader* shader) override;
    void DrawToDC(CDC* dc, int32_t x, int32_t y, const CZRPaletteShader* shader) override;
    // Container form sends every record's data to the running conversion's container writer.
    ErrName Save(CFile* file, bool useContainer) override;
    // Reads what Save wrote after the tag (the caller has read "IMGRLE"); container form resolves
    // every record's token in the mapped container. On failure the image is left empty.
    ErrName Load(CFile* file, bool useContainer) override;
    bool IsTransparentAt(int32_t x, int32_t y) override;

    // The current frame, or null outside the grid.
    const TZRFrame* GetFrameRLE() const;
    const std::vector<TZRFrame>& Frames() const { return m_Frames; }
    CPalette* Palette() const { return m_Palette.get(); }

private:
    void Clear();
    // Cuts the frames from the picture (its pixel at (0, 0) is the key); shadow: 1-bit records.
    ErrName CutFrames(CBitmap* picture, int32_t columns, int32_t rows, bool shadow);
    ErrName BuildIndexed(CBitmap* picture, int32_t columns, int32_t rows);
    template <class Fn> void DrawFrame(int32_t x, int32_t y, const CZRPaletteShader* shader, Fn draw);

    std::vector<TZRFrame> m_Frames;
    int32_t m_Column = 0;
    int32_t m_Row = 0;
    int32_t m_Columns = 0;
    int32_t m_Rows = 0;
    TRect m_Bounds{0, 0, -1, -1};
    std::unique_ptr<CPalette> m_Palette;
    // The container the records point into, kept while they do.
    std::shared_ptr<const CZRMappedBlobFile> m_Container;
};
