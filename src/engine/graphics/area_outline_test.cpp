#include "engine/graphics/area_outline.h"

#include "engine/core/view_projection.h"
#include "engine/graphics/dc.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Surface {
    Surface(int w, int h) : pixels(static_cast<size_t>(w * h), 0), dc(pixels.data(), w, h, w) {}
    std::string Text() const {
        std::string s;
        for (int y = 0; y < dc.Height(); ++y) {
            for (int x = 0; x < dc.Width(); ++x) s += dc.GetPixel(x, y) ? '#' : '.';
            s += '\n';
        }
        return s;
    }
    std::vector<uint16_t> pixels;
    CDC dc;
};

}  // namespace

TEST(CDC, LinesIncludeBothEndsAndClipToTheSurface) {
    Surface s(8, 5);
    s.dc.Line(0, 0, 7, 3, 1, 0xFFFF);
    s.dc.Line(-20, 4, 20, 4, 1, 0xFFFF);  // far beyond both sides
    s.dc.Line(6, -3, 6, 0, 1, 0xFFFF);
    EXPECT_EQ(s.Text(),
              "##....#.\n"
              "..##....\n"
              "....##..\n"
              "......##\n"
              "########\n");
    EXPECT_EQ(s.dc.GetPixel(-1, 0), 0);
    EXPECT_EQ(s.dc.GetClassName(), CDC::s_ClassName);
}

TEST(CDC, PatternIsADashMaskAlongTheLine) {
    Surface s(16, 1);
    s.dc.Line(0, 0, 15, 0, 7, 0x3333);  // two on, two off
    EXPECT_EQ(s.Text(), "##..##..##..##..\n");
    EXPECT_EQ(s.dc.GetPixel(1, 0), 7);
}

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
    EXPECT_EQ(s.dc.GetPixel(52, 32), 1);  // the start (x + r, y)
    EXPECT_EQ(s.dc.GetPixel(32, 32), 0);
    // A quarter turn is 4 x 6.28 / 16 = 1.57: r sin a = 19.99999 truncates to 19, shortened to 13.
    EXPECT_EQ(s.dc.GetPixel(32, 32 + 13), 1);
    Surface c(64, 64);
    DrawCircleOutline(&c.dc, TCircleArea{32, 40, 20, 400}, 1);
    EXPECT_EQ(c.dc.GetPixel(52, (40 * 181) >> 8), 1);
    EXPECT_EQ(DrawFlatCircle(nullptr, 0, 0, 200, 1), 64);
}
