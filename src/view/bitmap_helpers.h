// bitmap_helpers.h -- small bitmap services of the map view: the block copy that scrolling uses,
// pictures turned into 15-bit bitmaps, and the area-averaging stretch of the minimap, zoom map,
// editor and menus.
#pragma once

#include "engine/core/errors.h"
#include "engine/core/geometry.h"

#include <cstdint>

class CBitmap;

// Copies `height` rows of `width` pixels from (sx, sy + i) to (dx, dy + i) inside the bitmap, each
// row with an overlap-safe move; rows go last to first when the source starts above the
// destination (or on the same row to its left), so overlapping blocks copy correctly both ways.
// A block that does not lie wholly inside the bitmap copies nothing.
void CopyBitmapBlock(CBitmap* bitmap, int32_t sx, int32_t sy, int32_t dx, int32_t dy, int32_t width, int32_t height);
// A new 15-bit bitmap (the caller's) with the 24-bit picture's pixels: through the engine's 8 x 8
// ordered dither, or each channel's top five bits. "BADPARAMS" for a picture that is not 24-bit.
ErrName ConvertBitmapTo16(CBitmap* picture, CBitmap** out, bool dither);
// A BMP file (mounted path) as a 15-bit bitmap: 15-bit files as they are, 24-bit ones converted
// with dither. Null with the loader's error, or "BADPARAMS" for other depths, in *err.
CBitmap* LoadBitmap16(const char* name, ErrName* err);
// Resamples the source rectangle into the destination rectangle (both inclusive) by area
// averaging: every destination pixel is the mean of the source area it covers, partly covered
// pixels weighted by their covered part. Only the part inside the clip rectangle (and the
// destination bitmap) is drawn. Both bitmaps must be 15-bit and both rectangles non-empty, else
// nothing happens. Display only: floating point.
void StretchBlit16(CBitmap* dest, const TRect16& destRect, CBitmap* source, const TRect16& sourceRect,
                   const TRect16& clip);
