// converters.h -- row converters between pixel types.
//
// Copying between bitmaps of different pixel types goes through a table of 64 converters
// indexed sourceType * 8 + targetType; an empty entry means the pair cannot be drawn (32-bit
// sources to types 1, 3, 4 and 6; 5-6-5 sources to types 1, 4 and 5). Every converter copies a
// block of rows, leaves out the pixels equal to the key (kNoPixel: no key), and for 8-bit
// sources may send indices through a 256-entry remap table. The table is built once and shared.
//
// Palette lookups go through the palettes' derived tables (built on first use), never a colour
// search per pixel. Converters that need a table they cannot get answer its error (the generic
// failure for the 16-bit tables of an 8-bit source, the inverse table's error for 8-bit targets)
// and draw nothing; callers may ignore it.
#pragma once

#include "engine/core/errors.h"

#include <cstdint>

class CPalette;

// Asks an 8-bit to 8-bit converter to derive the remap from the two palettes (each source entry
// to the nearest target entry). Meaningless for the other pairs, which then use no remap.
extern const uint8_t* const kRemapFromPalettes;

// src, dst: the first pixel of the first row; pitches in bytes, negative for bottom-up.
using TConverter = ErrName (*)(const uint8_t* src, uint8_t* dst, int32_t srcPitch, int32_t dstPitch, int32_t width,
                               int32_t height, uint32_t key, const uint8_t* remap, CPalette* srcPalette,
                               CPalette* dstPalette);

constexpr int kConverterCount = 64;
inline int ConverterIndex(int sourceType, int targetType) { return sourceType * 8 + targetType; }

// The shared table, built on the first call.
const TConverter* GetConverterTable();
