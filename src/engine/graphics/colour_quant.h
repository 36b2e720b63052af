// colour_quant.h -- colour conversion, palette reduction by median cut and ordered dither.
//
// Plain functions for the code that builds player-coloured and palettised pictures:
// - RGB <-> HSV in fixed point: hue 0..4095 in six sectors of 682 (red 0, yellow 682, green
//   1364, cyan 2046, blue 2728, magenta 3410), kHueUndefined for greys; saturation 0..4096;
//   value = largest channel x 16 (0..4080). All arithmetic is integer, so results are the same
//   on every computer.
// - Median cut: a histogram of the picture's colours is split into boxes along the longest
//   weighted axis at the middle of its range, and each box becomes its count-weighted average.
//   Channels are weighted red x 2, green x 3, blue x 1 (the histogram stores them weighted), so
//   the extents that choose each cut favour green, then red, then blue.
// - Ordered dither: 24-bit rows to 5-5-5 pixels with an 8 x 8 matrix whose phase follows the
//   block's own size, not the target's coordinates.
#pragma once

#include "engine/core/errors.h"
#include "engine/core/geometry.h"
#include "engine/graphics/palette.h"

#include <cstdint>
#include <vector>

class CBitmap;

constexpr uint16_t kHueUndefined = 0xFFFF;
constexpr uint16_t kHueSector = 682;
constexpr uint16_t kHsvFull = 4096;

struct THsv {
    uint16_t hue = 0;
    uint16_t saturation = 0;
    uint16_t value = 0;
};

// A histogram entry, and the layout of median cut's resulting colours.
struct THistEntry {
    uint16_t red2 = 0;    // red x 2
    uint16_t green3 = 0;  // green x 3
    uint16_t blue = 0;
    uint32_t count = 0;
};

// Median cut's working box: weighted extents, squared diagonal and the entries it holds
// (`first` .. `first + count - 1` of the entry array).
struct TCutBox {
    uint16_t minRed = 0, maxRed = 0;
    uint16_t minGreen = 0, maxGreen = 0;
    uint16_t minBlue = 0, maxBlue = 0;
    uint32_t diagonal = 0;
    uint32_t count = 0;
    uint32_t first = 0;
};

// Picks the index of the next box to split; a negative answer (or one past the boxes) stops
// the splitting early.
using TChooseBox = int32_t (*)(const TCutBox* boxes, int32_t boxCount, int32_t wanted);

void RgbToHsv(THsv* out, const TColor& colour);
// The fourth byte is 0. Hues 4092..4095 convert as sector 0.
void HSVToRGB(TColor* out, const THsv& hsv);

// The 64 shades of a 15-bit colour that player-coloured pictures draw with: shade v x 8 + s
// (v, s = 0..7) keeps the hue and scales saturation and value by (256 + floor(3744 k / 7)) / 4096
// with k = s and v, so shade 63 is the colour at 4000/4096 and shade 0 nearly black and grey.
constexpr int kColorShadeCount = 64;
void BuildColorShades(uint16_t colour, uint16_t out[kColorShadeCount]);

// The distinct colours of a 16-bit 5-5-5 bitmap (or of the rectangle of it; null = whole
// bitmap, a rectangle is clipped to the bitmap) with their counts, in ascending 15-bit order.
// "Unknown error" without pixels, "Not implemented yet" for a bitmap that is not 16-bit,
// "ALLOCFAIL", "LOCKFAIL".
ErrName BuildHistogram16(std::vector<THistEntry>* out, CBitmap* bitmap, const TRect16* rect);
// The same for 24-bit and 32-bit bitmaps, exact colours, listed from the last one first seen
// to the first one. "Not implemented yet" for other types, "Unknown error" without pixels or
// colours, "ALLOCFAIL", "LOCKFAIL".
ErrName BuildHistogram24(std::vector<THistEntry>* out, CBitmap* bitmap, const TRect16* rect);

// Reduces the entries (reordered in place) to at most `wanted` colours. No entries or a wanted
// count below 1 give no colours. "ALLOCFAIL".
ErrName MedianCut(std::vector<THistEntry>* colours, THistEntry* entries, uint32_t entryCount, int32_t wanted,
                  TChooseBox chooseBox);
// While wanted >= 2 x boxCount, the box with the most entries among those that can be split;
// afterwards the one with the largest squared diagonal. The first box wins ties; -1 when no
// box can be split.
int32_t ChooseBoxToSplit(const TCutBox* boxes, int32_t boxCount, int32_t wanted);

// A new palette (owned by the caller) with the colours unweighted. "ALLOCFAIL" or the
// palette's own error.
ErrName ColorsToPalette(CPalette** out, const THistEntry* colours, uint32_t count);

constexpr int kDitherSize = 8;
extern const uint8_t kOrderedDither[kDitherSize * kDitherSize];
// Every table value m becomes (strength x (m - 32) + 32) >> 6, held within a signed byte.
void BuildDitherMatrix(int8_t matrix[kDitherSize * kDitherSize], int32_t strength);

// A row converter (converters.h) from 24-bit to 5-5-5 with ordered dither; the matrix travels
// in the remap argument (64 signed bytes), the palettes are ignored. Pixels equal to the key
// are left alone. "Unknown error" when width or height is not positive or there is no matrix.
ErrName DitherBlit24To555(const uint8_t* src, uint8_t* dst, int32_t srcPitch, int32_t dstPitch, int32_t width,
                          int32_t height, uint32_t key, const uint8_t* matrix, CPalette* srcPalette,
                          CPalette* dstPalette);
