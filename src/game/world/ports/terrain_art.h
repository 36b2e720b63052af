// terrain_art.h -- the terrain textures as the simulation reaches them: a terrain type read from
// "assets/terrain/terrains.xml" asks the layer that draws to load its picture.
//
// The null implementation loads nothing and answers success: a game without a view keeps the
// types' names, frames and passability and has no pictures (tests). A game reads its types with
// the textures pending, and only a view asks for them (LoadTerrainTextures), so a game that
// never draws ("zrdev game run") never reads a picture even with the program's port installed.
#pragma once

#include "engine/core/errors.h"

class CZRTerrainType;

class IZRTerrainArt {
public:
    virtual ~IZRTerrainArt() = default;
    // Loads the texture file `name` (a mounted path, already translated for the season) as the
    // type's kind says, and sets its picture, average colour and rows per frame; the loader's
    // error name when the picture cannot be loaded (the type keeps no picture then).
    virtual ErrName LoadTexture(CZRTerrainType& type, const char* name) {
        (void)type, (void)name;
        return nullptr;
    }
};
