// palette_shader.h -- the drawing parameters every drawable hands to a game image.
//
// Indexed images (modes 1 and 2) are recoloured through their palette by up to four operations;
// cloud images (mode 5) read the clouds byte, indexed images the opacity. Creators keep the
// defaults (no operations, clouds 0, opacity 100) and append operations with AddOp.
//
// Shaded palettes come from the map's shader cache while one exists: it installs itself as the
// shade source, and images then draw the colours it answers; without it they draw the palette's
// own colours.
#pragma once

#include <cstdint>

class CPalette;

struct CZRPaletteShader {
    static constexpr int kMaxOps = 4;

    uint32_t opKinds = 0;          // operation i in bits 8i..8i+7
    int32_t values[kMaxOps] = {};  // value of operation i
    int32_t opCount = 0;
    uint8_t clouds = 0;   // mode 5: bit 7 set = darken by bits 0-6 percent; clear = lighten by the value
    uint8_t opacity = 100;  // modes 1 and 2: percent, 100 and above opaque
    uint32_t reserved = 0;

    // Appends an operation; a fifth one is dropped.
    void AddOp(int32_t kind, int32_t value) {
        if (opCount < 0 || opCount >= kMaxOps) return;
        opKinds |= static_cast<uint32_t>(kind & 0xFF) << (8 * opCount);
        values[opCount] = value;
        ++opCount;
    }
};

// The 256 shaded 15-bit colours of a palette under a shader (valid until the source's next
// call), or null to draw the palette's own colours.
using TZRShadePalette = const uint16_t* (*)(const CZRPaletteShader& shader, CPalette* palette, bool playerColour);
// Installs the source (null: none) and answers the one it replaces.
TZRShadePalette SetPaletteShadeSource(TZRShadePalette source);
TZRShadePalette GetPaletteShadeSource();
