// terrain_texture.h -- the pictures of the terrain types: a 15-bit bitmap or a vector-quantised
// picture (view/vq_image.h), loaded for a type when "assets/terrain/terrains.xml" is read.
//
// A texture holds `frames` animation frames stacked vertically, rows per frame = height / frames.
// Drawing samples it at column x mod width and row frame x rows per frame + (flat row mod rows
// per frame).
#pragma once

#include "engine/core/errors.h"
#include "game/world/ports/terrain_art.h"
#include "view/vq_image.h"

#include <cstdint>
#include <vector>

class CZRTerrainType;

struct TZRTerrainTexture {
    int32_t kind = 0;  // CZRTerrainType::kBitmap or kVQ
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint16_t> pixels;  // kind bitmap: width x height 5-5-5 pixels, top row first
    TZRVQImage vq;                 // kind vq

    // Writes `count` pixels of texture row `row` from column `column` on (wrapping at the width);
    // column is a multiple of 4 for vector-quantised pictures.
    void CopyRow(int32_t row, int32_t column, int32_t count, uint16_t* out) const;
};

// Loads the picture `name` as the type's kind says and sets the type's texture, its average
// colour (per-channel mean, truncating, packed 5-5-5) and rows per frame. The loader's error on
// failure ("INVALIDFORMAT" for a picture narrower than 4 pixels or with fewer rows than frames),
// the type then without a texture.
ErrName LoadTerrainTexture(CZRTerrainType& type, const char* name);

// The terrain art port of the layer that draws: LoadTerrainTexture.
class CZRTerrainArt : public IZRTerrainArt {
public:
    ErrName LoadTexture(CZRTerrainType& type, const char* name) override { return LoadTerrainTexture(type, name); }
};

// Installs the program's terrain art in the world's port, and takes it out.
void InstallTerrainArt();
void RemoveTerrainArt();
