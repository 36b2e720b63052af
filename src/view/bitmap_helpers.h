// bitmap_helpers.h -- small bitmap services of the map view.
#pragma once

#include <cstdint>

class CBitmap;

// Copies a block of width x height pixels of a 15-bit bitmap from (sourceX, sourceY) to
// (destX, destY) inside the same bitmap. The rows go from the last to the first when the source
// starts above the destination (or on the same row, to its left), else from the first; each row
// moves with an overlap-safe copy, so overlapping blocks come out whole. Bottom-up bitmaps are
// handled by their row addresses. No clipping: the caller keeps both blocks inside the bitmap.
void CopyBitmapBlock(CBitmap* bitmap, int32_t sourceX, int32_t sourceY, int32_t destX, int32_t destY, int32_t width,
                     int32_t height);
