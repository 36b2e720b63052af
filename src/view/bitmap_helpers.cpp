#include "view/bitmap_helpers.h"

#include "engine/graphics/bitmap.h"

#include <cstring>

void CopyBitmapBlock(CBitmap* bitmap, int32_t sourceX, int32_t sourceY, int32_t destX, int32_t destY, int32_t width,
                     int32_t height) {
    if (!bitmap || width <= 0 || height <= 0) return;
    uint8_t* base = bitmap->Lock();
    if (!base) return;
    const size_t rowBytes = static_cast<size_t>(width) * 2;
    const bool backwards = sourceY < destY || (sourceY == destY && sourceX < destX);
    for (int32_t n = 0; n < height; ++n) {
        const int32_t i = backwards ? height - 1 - n : n;
        std::memmove(bitmap->AddressIn(base, destX, destY + i), bitmap->AddressIn(base, sourceX, sourceY + i), rowBytes);
    }
    bitmap->Unlock();
}
