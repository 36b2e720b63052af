// view_test_pictures.h -- small pictures for the view's tests: bitmaps filled by rectangles,
// run-length images made from them, and a hash of a drawn picture. Test code only.
#pragma once

#include "engine/graphics/bitmap.h"
#include "rle/rle_image.h"
#include "view/zrImage/zr_image.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

namespace view_test {

constexpr uint32_t kKey = 0x7C1F;

inline std::unique_ptr<CBitmap> Picture(int w, int h, int type, uint32_t fill) {
    auto b = std::make_unique<CBitmap>();
    EXPECT_EQ(b->Create(w, h, type, nullptr, 1), nullptr);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) b->SetPixel(x, y, fill);
    return b;
}

inline void Fill(CBitmap* b, int x0, int y0, int x1, int y1, uint32_t v) {
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) b->SetPixel(x, y, v);
}

inline std::unique_ptr<CZRImage> Rle(CBitmap* picture, int columns, int rows, int mode) {
    auto image = std::make_unique<CZRRLEImage>();
    EXPECT_EQ(image->CreateFromBitmap(picture, columns, rows, mode), nullptr);
    return image;
}

// FNV-1a over the pixels, row by row.
inline uint64_t Fnv(CBitmap* b) {
    uint64_t h = 14695981039346656037ull;
    for (int y = 0; y < b->Height(); ++y)
        for (int x = 0; x < b->Width(); ++x) {
            h ^= b->GetPixel(x, y);
            h *= 1099511628211ull;
        }
    return h;
}

}  // namespace view_test
