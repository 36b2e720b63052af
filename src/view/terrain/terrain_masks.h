// terrain_masks.h -- the transition masks through which a terrain type's texture is drawn along
// its borders.
//
// 32 sets of 16 masks. Mask m (1 to 14) of a set is the opacity pattern of a tile whose corners
// named by m's bits (top left 8, top right 4, bottom right 2, bottom left 1) do NOT carry the type
// being drawn; masks 0 and 15 are never used. Sets 0 to 3 come from the files
// "assets/terrain/transitions/" + "a".."d" + m as four binary digits + ".bmp" (8-bit pictures at
// least 64 x 45); sets 4 to 31 are blended from them: 14 animation steps, sets 4, 6, .. 30 from
// "a" and "c", sets 5, 7, .. 31 from "b" and "d".
//
// Prepared masks: every row is either the marker 128 in every byte (fully transparent), the
// marker 192 in every byte (fully opaque) or opacities 0 to 31.
#pragma once

#include "engine/core/errors.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

struct TZRTransitionMask {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> pixels;  // width x height, top row first

    uint8_t* Row(int32_t y) { return pixels.data() + static_cast<size_t>(y) * width; }
    const uint8_t* Row(int32_t y) const { return pixels.data() + static_cast<size_t>(y) * width; }
};

constexpr int32_t kMaskSets = 32;
constexpr int32_t kMasksPerSet = 16;
constexpr int32_t kMaskMinWidth = 64;
constexpr int32_t kMaskMinHeight = 45;
constexpr uint8_t kMaskRowClear = 128;
constexpr uint8_t kMaskRowSolid = 192;

using TZRMaskTable = std::array<std::array<std::unique_ptr<TZRTransitionMask>, kMasksPerSet>, kMaskSets>;

// "assets/terrain/transitions/a0001.bmp" for set 0, mask 1; sets 0 to 3, masks 1 to 14.
void TransitionMaskName(int32_t set, int32_t mask, char out[64]);

// Frees every mask, loads sets 0 to 3 (a file that is missing, not 8-bit or smaller than 64 x 45
// leaves its mask out: drawing skips a part without a mask), blends sets 4 to 31 and prepares
// every mask present. Answers the number of files that could not be used.
int32_t LoadTransitionMasks(TZRMaskTable& masks);

// For each mask i from 1 to 14 and step j from 0 to `steps` - 1: mask i of set target + 2j is a new
// picture of mask i of set `a`'s size, each pixel blended from the two sets' pixels g (set a) and
// f (set b). Mode 1 is the only mode (any other makes nothing). A mask i missing from either set,
// or of a different size in set b, makes no masks i. "ALLOCFAIL" when memory runs out; the masks
// made so far remain.
ErrName BlendTransitionMasks(TZRMaskTable& masks, int32_t a, int32_t b, int32_t target, int32_t steps, int32_t mode);
// The blend of one pixel at step j of `steps`.
uint8_t BlendMaskPixel(uint8_t g, uint8_t f, int32_t j, int32_t steps);

// Per row: every byte v becomes v >> 3; a row whose bytes were all below 8 is filled with 128, one
// whose bytes were all above 247 with 192.
void QuantizeTransitionMask(TZRTransitionMask& mask);
