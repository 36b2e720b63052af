// font_blend.h -- the cache of colour tables that glyph drawing blends through.
//
// A table turns (target pixel part, coverage level 0..7) into the pixel part with the text
// colour laid over it at weight level / 7, so drawing a glyph needs no division per pixel.
// Tables by target pixel type (c: text colour channel, v: background channel, L: level):
//   1     2048 bytes: for each palette entry (at most 256) and level, at entry * 8 + L, the
//         palette's inverse-table index of the blended colour;
//   3     16896 bytes: 256 16-bit red parts at r5 * 8 + L, then 1024 x 8 green-blue parts at
//         256 + ((g5 << 5) | b5) * 8 + L; a pixel is red part | green-blue part;
//   6     33280 bytes: the same with red shifted by 11 and a 6-bit green (2048 x 8 parts);
//   4, 5  6144 bytes: three byte tables (red, green, blue) of 256 values x 8 levels at v * 8 + L.
// The cache holds 16 tables keyed by colour (fourth byte 0) and pixel type. A hit stamps the
// entry with the next use count; a miss rebuilds the entry with the smallest stamp (the first
// of equal ones). The last key found is remembered, so repeated draws in one colour cost one
// comparison and leave the stamps alone. The key leaves the palette out: an 8-bit table is
// built from the palette of the bitmap that first asked for the colour.
#pragma once

#include "engine/graphics/palette.h"

#include <cstdint>
#include <vector>

class CPalette;

constexpr int kBlendCacheEntries = 16;

class CBlendCache {
public:
    struct TEntry {
        uint32_t stamp = 0;
        TColor color;
        int16_t type = 0;
        std::vector<uint8_t> table;  // empty: never built
    };

    // The table for the colour on a target of the pixel type, or null for a type without
    // tables (or an 8-bit target whose palette has no inverse table and cannot build one).
    const uint8_t* Find(const TColor& color, int type, CPalette* palette);

    const TEntry& Entry(int i) const { return m_Entries[i]; }
    uint32_t UseCounter() const { return m_Counter; }

private:
    static bool Build(TEntry* e, CPalette* palette);

    TEntry m_Entries[kBlendCacheEntries];
    uint32_t m_Counter = 0;
    int m_Last = -1;  // the entry found last
};

// Makes the global cache (nothing when it exists) and frees it; drawing makes it on first use.
void CreateBlendCache();
void DestroyBlendCache();
CBlendCache* GetBlendCache();
