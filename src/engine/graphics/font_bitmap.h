// font_bitmap.h -- bitmap fonts for 8-bit character codes.
//
// Both kinds start with a 562-byte header:
//   0   32 bytes not read           40  line gap (16-bit)
//   32  character height (16-bit)   42  4 bytes not read
//   34  glyph box width (16-bit)    46  spacing, subtracted from every width as the pen moves
//   36  4 bytes not read            48  number of cells
//   50  256 character widths        306 256 cell indices
// CBMPFont: the header, then the glyph sheet as a BMP file: one column of cells, each `height`
// rows high, the character's glyph at its cell's left edge; the sheet's pixel at (0, 0) is the
// key colour, and its palette indices 1, 2, ... stand for the text colours.
// CSFont: "SFNT", the header, 256 16-bit glyph offsets, the 32-bit data size and the data. A
// glyph is `height` rows; a row is a count byte n and n codes (skip << 4) | fill: move right
// `skip` pixels, then write `fill` pixels of the font's current colour.
//
// SFNT files come from anywhere: at load every drawn glyph (width not 0) must lie wholly within
// the data ("BADFILEFORMAT" otherwise), and drawing bounds every read again.
#pragma once

#include "engine/core/errors.h"
#include "engine/graphics/palette.h"
#include "engine/graphics/resource_hooks.h"

#include <cstdint>
#include <vector>

class CBitmap;
class CDC;
class CFile;

constexpr uint32_t kFontHeaderSize = 562;
// Text colours a bitmap font can take at once: sheet indices 1 to 255.
constexpr int32_t kFontMaxColors = 255;

class CFont : public CFontResource {
    ZR_DECLARE_CLASS()
public:
    CFont();
    ~CFont() override = default;

    // The base answers "Not implemented yet" for Attach, Load and Save.
    virtual ErrName Attach(CBitmap* sheet, const uint8_t* header);
    ErrName Load(CFile* file) override;
    ErrName Save(CFile* file) override;
    // 16-bit sum of (width - spacing) over the characters, plus spacing when that is not 0.
    // length -1: up to the terminator.
    virtual int32_t GetTextWidth(const char* text, int32_t length) const;
    virtual int32_t GetCharWidth(uint8_t ch) const { return m_Header[50 + ch]; }
    virtual int32_t GetHeight() const { return Field16(32); }
    // How many characters fit in maxWidth (the last character's spacing is not counted).
    virtual int32_t CountFitting(int32_t maxWidth, const char* text, int32_t length) const;

    int32_t BoxWidth() const { return Field16(34); }
    int32_t LineGap() const { return Field16(40); }
    int32_t Spacing() const { return Field16(46); }
    int32_t CellCount() const { return Field16(48); }
    int32_t CellIndex(uint8_t ch) const { return m_Header[306 + ch]; }
    const uint8_t* Header() const { return m_Header; }

protected:
    uint16_t Field16(uint32_t offset) const { return static_cast<uint16_t>(m_Header[offset] | m_Header[offset + 1] << 8); }
    // The characters of the text: `length`, or up to the terminator for -1.
    static int32_t TextLength(const char* text, int32_t length);

    uint8_t m_Header[kFontHeaderSize];
};

class CBMPFont : public CFont {
    ZR_DECLARE_CLASS()
public:
    CBMPFont() = default;
    CBMPFont(const CBMPFont&) = delete;
    CBMPFont& operator=(const CBMPFont&) = delete;
    ~CBMPFont() override;

    // Takes the sheet (the old one is deleted) and copies the header; the key stays.
    ErrName Attach(CBitmap* sheet, const uint8_t* header) override;
    // The header, then the sheet; the key becomes the sheet's pixel (0, 0).
    ErrName Load(CFile* file) override;
    // The header, then the sheet written bottom-up. "BADPARAMS" without sheet.
    ErrName Save(CFile* file) override;

    // Blits each glyph cell whose index is below the cell count; other characters are skipped
    // without moving the pen.
    void DrawText(CDC* dc, int32_t x, int32_t y, const char* text, int32_t length, const uint8_t* remap);
    // The colours as the context's pixels, then DrawTextPixels.
    void DrawTextColors(CDC* dc, int32_t x, int32_t y, const char* text, int32_t length, const TColor* colors,
                        int32_t count);
    // Sheet index i + 1 draws in pixels[i] (at most 255 colours): an 8-bit target through a
    // remap, other targets through the sheet's palette and its 16-bit tables.
    void DrawTextPixels(CDC* dc, int32_t x, int32_t y, const char* text, int32_t length, const uint32_t* pixels,
                        int32_t count);

    CBitmap* Sheet() const { return m_Sheet; }
    uint32_t KeyColor() const { return m_KeyColor; }

private:
    CBitmap* m_Sheet = nullptr;
    uint32_t m_KeyColor = 0xFFFFFFFF;
};

class CSFont : public CFont {
    ZR_DECLARE_CLASS()
public:
    // "SFNT", header, offsets, size and data; "BADFILEFORMAT" for another tag or a glyph that
    // leaves the data, "ALLOCFAIL" for a data block that cannot be had, read errors as read.
    ErrName Load(CFile* file) override;
    // "BADPARAMS" without data.
    ErrName Save(CFile* file) override;
    // Takes a new data block and copies the header; offsets and data size stay.
    ErrName AttachData(std::vector<uint8_t> data, const uint8_t* header);

    // Drawing fills the glyphs in the current colour, which stays for later draws: remap[1],
    // the context's pixel for colors[0], or pixels[0] becomes the colour when given.
    void DrawText(CDC* dc, int32_t x, int32_t y, const char* text, int32_t length, const uint8_t* remap);
    void DrawTextColors(CDC* dc, int32_t x, int32_t y, const char* text, int32_t length, const TColor* colors,
                        int32_t count);
    void DrawTextPixels(CDC* dc, int32_t x, int32_t y, const char* text, int32_t length, const uint32_t* pixels,
                        int32_t count);

    uint32_t Color() const { return m_Color; }
    uint32_t GlyphDataSize() const { return m_GlyphDataSize; }

private:
    void Draw(CDC* dc, int32_t x, int32_t y, const char* text, int32_t length);

    std::vector<uint8_t> m_GlyphData;
    uint16_t m_GlyphOffsets[256] = {};
    uint32_t m_GlyphDataSize = 0;
    uint32_t m_Color = 0;
};
