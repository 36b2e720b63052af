// image_draw.h -- the blending side of game image drawing.
//
// A blended draw passes the game's run drawer table to the record's draw call (never through a
// global): entry 11 (8-bit indices into a 15-bit target) blends the colour table's pixel through
// an alpha table, entry 27 (15-bit runs into a 15-bit target) blends the record's pixel through a
// cloud table. Every other draw uses the engine's table.
//
// Blend tables: 32 x 32 bytes, entry s x 32 + d giving the 5-bit result channel for source
// channel s over destination channel d; built on first use per value, kept until
// FreeBlendTables:
//   alpha   A(m)[s, d] = floor((d x (100 - m) + s x m) / 100)      opacity m = 0..100
//   lighten L(b)[s, d] = trunc(d + (31 - d) x s x b / 3100)          b = 0..100
//   darken  D(t)[s, d] = trunc(d - d x t x (31 - s) / 3100)          t = 0..100
// Values above 100 are taken as 100.
#pragma once

#include "rle/rle_image.h"

#include <cstdint>

// The game's drawer table (64 entries).
const TRLEDrawer* GetBlendDrawerTable();
const uint8_t* AlphaTable(uint32_t opacity);
const uint8_t* LightenTable(uint32_t percent);
const uint8_t* DarkenTable(uint32_t percent);
// Frees every table built so far (they are built again on the next use).
void FreeBlendTables();
