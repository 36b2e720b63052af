/*
 * Checks outlines by drawing into a small 5-5-5 bitmap and reading its pixels back, either as a
 * text picture or one by one. SetViewTerrain(nullptr) runs before the projected shapes are drawn,
 * so terrain set elsewhere cannot shift them.
 */
#include "engine/graphics/area_outline.h"

#include "engine/core/view_projection.h"
#include "engine/graphics/bitmap.h"
#include "engine/graphics/memory_dc.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

struct Surface {
    Surface(int w, int h) : bitmap(Make(w, h)), dc(bitmap.get()) {}
    static std::unique_ptr<CBitmap> Make(int w, int h) {
        auto b = std::make_unique<CBitmap>();
        EXPECT_EQ(b->Create(w, h, PIXEL_555, nullptr, 1), nullptr);
        // Create leaves the pixels undefined, so they are cleared before Text can be compared.
        CMemoryDC(b.get()).FillRect(b->GetBounds(), 0);
        return b;
    }
    std::string Text() {
        std::string s;
        for (int y = 0; y < bitmap->Height(); ++y) {
            for (int x = 0; x < bitmap->Width(); ++x) s += dc.GetPixel(x, y) ? '#' : '.';
            s += '\n';
        }
        return s;
    }
    // Must stay declared before dc, because members are built in this order and dc takes
    // bitmap.get().
    std::unique_ptr<CBitmap> bitmap;
    CMemoryDC dc;
};

}  // namespace

TEST(AreaOutline, DrawsClosedOutlines) {
    SetViewTerrain(nullptr);
    Surface s(12, 8);
    DrawRectOutline(&s.dc, TRect{1, 1, 10, 9}, 1);  // map rows 1 and 9 are view rows 0 and 6
    EXPECT_EQ(s.Text(),
              ".##########.\n"
              ".#........#.\n"
              ".#........#.\n"
              ".#........#.\n"
              ".#........#.\n"
              ".#........#.\n"
              ".##########.\n"
              "............\n");

    Surface p(6, 4);
    // These points are not shortened: (5, 3) lands on row 3, where 3 * 181 / 256 would give row 2.
    DrawAreaPolyline(&p.dc, {TPoint{0, 0}, TPoint{5, 0}, TPoint{5, 3}}, 1);
    EXPECT_EQ(p.Text(),
              "######\n"
              ".##..#\n"
              "...###\n"
              ".....#\n");
}

TEST(AreaOutline, CirclesDrawTheirSegmentCount) {
    SetViewTerrain(nullptr);
    Surface s(64, 64);
    EXPECT_EQ(DrawFlatCircle(&s.dc, 32, 32, 20, 1), 16);
    EXPECT_EQ(s.dc.GetPixel(52, 32), 1u);  // the start (x + r, y)
    EXPECT_EQ(s.dc.GetPixel(32, 32), 0u);
    // A quarter turn is 4 x 6.28 / 16 = 1.57: r sin a = 19.99999 truncates to 19, shortened to 13.
    EXPECT_EQ(s.dc.GetPixel(32, 32 + 13), 1u);
    Surface c(64, 64);
    DrawCircleOutline(&c.dc, TCircleArea{32, 40, 20, 400}, 1);
    // The centre row is 40 * 181 = 7240, shifted right by 8 to 28.
    EXPECT_EQ(c.dc.GetPixel(52, (40 * 181) >> 8), 1u);
    EXPECT_EQ(DrawFlatCircle(nullptr, 0, 0, 200, 1), 64);
}
