// font_writer.h -- builds glyph-font (".apf") and bitmap-font files from plain descriptions.
//
// For the font tool of zrdev, the tests and the fuzz seeds: the descriptions hold coverage
// levels per pixel (0 to 7) or filled pixels, and the writers lay them out in the stored
// formats (font_glyph.h, font_bitmap.h), encoding the runs themselves.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class CBitmap;

struct TApfGlyphDesc {
    int32_t a = 0, b = 0, c = 0;
    // Inclusive box relative to the pen; levels holds (right - left + 1) x (bottom - top + 1)
    // coverage levels, row by row. An empty box (right < left) has no bits.
    int32_t left = 0, top = 0, right = -1, bottom = -1;
    std::vector<uint8_t> levels;
};

struct TApfKernPair {
    uint32_t first = 0, second = 0;
    int32_t amount = 0;
};

struct TApfRangeDesc {
    uint32_t first = 0;
    std::vector<TApfGlyphDesc> glyphs;  // characters first, first + 1, ...
    std::vector<TApfKernPair> kerning;  // pairs whose first character lies in this range
};

struct TApfFaceDesc {
    int32_t firstKey = 0, secondKey = 0, thirdKey = 0;
    int32_t metrics[14] = {};
    std::vector<TApfRangeDesc> ranges;  // sorted by first character
};

struct TApfFontDesc {
    uint32_t defaultChar = '?';
    uint32_t flags = 0;
    std::string info1, info2;  // stored in the header block when not empty
    std::vector<TApfFaceDesc> faces;
};

// Runs of (level << 5) | (count - 1) over the levels.
std::vector<uint8_t> EncodeGlyphRuns(const std::vector<uint8_t>& levels);
std::vector<uint8_t> BuildApfFont(const TApfFontDesc& desc);

struct TBitmapFontDesc {
    uint16_t height = 0, boxWidth = 0, lineGap = 0, spacing = 0, cellCount = 0;
    uint8_t widths[256] = {};
    uint8_t cells[256] = {};
};

// The 562-byte header.
std::vector<uint8_t> BuildBitmapFontHeader(const TBitmapFontDesc& desc);
// "SFNT" file: masks[ch] holds widths[ch] x height bytes (non-zero = filled), row by row; an
// empty mask gives a glyph of empty rows.
std::vector<uint8_t> BuildSFont(const TBitmapFontDesc& desc, const std::vector<std::vector<uint8_t>>& masks);
// Bitmap font file: the header and the sheet as a BMP file (written bottom-up).
std::vector<uint8_t> BuildBmpFont(const TBitmapFontDesc& desc, CBitmap* sheet);
