// vq_image.h -- vector-quantised pictures (files "*.vq"), the terrain's textures.
//
// A picture is a codebook of small blocks of 15-bit pixels and a map of indices into it, one per
// block: the index at (x / 4, y) names the block that gives pixels x..x+3 of row y.
//
// File (little-endian): "mbqv", then u32 each: version (0: 8-bit indices, 1: 16-bit), codebook
// entries, bytes per index, one unread word, block width, block height, picture width, picture
// height, index columns, index rows; the codebook (entries x block width x block height 15-bit
// pixels, block by block, row by row); the index map (row by row).
//
// Files come from outside: everything is checked before it is used, and "INVALIDFORMAT" answers a
// wrong magic, a version other than 0 and 1, bytes per index other than version + 1, blocks other
// than 4 x 1, sizes outside 1..32767 (entries outside 1..256 or 1..65536 by the index width), an
// index map that does not cover the picture, and any index past the codebook. A short read
// answers the file's error.
#pragma once

#include "engine/core/errors.h"

#include <cstdint>
#include <vector>

class CFile;

struct TZRVQImage {
    std::vector<uint8_t> indices;    // the index map, followed by 16 zero bytes
    std::vector<uint16_t> codebook;  // entries x block width x block height pixels
    int32_t version = 0;
    int32_t entries = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t indexColumns = 0;
    int32_t indexRows = 0;
    int32_t blockWidth = 0;
    int32_t blockHeight = 0;
    int32_t bytesPerIndex = 0;

    // The codebook entry that the index map names at index column `column`, row `row`.
    uint32_t IndexAt(int32_t column, int32_t row) const;
};

constexpr int32_t kVQBlockWidth = 4;
constexpr int32_t kVQBlockHeight = 1;
constexpr int32_t kVQMaxSide = 32767;

// Reads a picture from an open file; on failure *out is left empty.
ErrName ReadVQImage(CFile* file, TZRVQImage* out);
// Opens the file (mounted path), reads it and closes it: the open error or the reader's.
ErrName LoadVQImage(const char* name, TZRVQImage* out);
// Frees the index map and the codebook.
void FreeVQImage(TZRVQImage* picture);
