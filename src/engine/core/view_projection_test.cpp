/*
 * Checks the view projection against values worked out by hand, both on flat ground and on a
 * slope. Each test that needs a map puts a fake terrain on its own stack and installs it through
 * the global setter. The fixture removes that pointer again after each test. Because the shift,
 * the edge steps and the circle offsets round in different ways, exact integers are expected
 * throughout, not tolerances.
 */
#include "engine/core/view_projection.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// A map of the given bounds whose terrain rises by one view unit every 100 map units of x.
class CFakeTerrain : public IViewTerrain {
public:
    explicit CFakeTerrain(TRect bounds, bool sloped) : m_Bounds(bounds), m_Sloped(sloped) {}
    bool GetMapBounds(TRect* bounds) const override {
        *bounds = m_Bounds;
        return true;
    }
    // Division truncates toward zero, so x = 250 gives height 2 and x = -5000 gives -50.
    int32_t GetHeight(int32_t x, int32_t) const override { return m_Sloped ? x / 100 : 0; }

private:
    TRect m_Bounds;
    bool m_Sloped;
};

class ViewProjectionTest : public ::testing::Test {
protected:
    // The terrain lives in the test body and is gone by now, so the pointer must be cleared before
    // another test projects a point.
    void TearDown() override { SetViewTerrain(nullptr); }
};

}  // namespace

TEST_F(ViewProjectionTest, MapToViewPointShortensAndRaises) {
    EXPECT_EQ(MapToViewPoint(10, 256), (TPoint{10, 181}));
    // 255 x 181 = 46155, and shifting right by 8 drops the fraction of 180.29.
    EXPECT_EQ(MapToViewPoint(0, 255), (TPoint{0, 180}));
    EXPECT_EQ(MapToViewPoint(0, -1), (TPoint{0, -1}));  // the shift rounds toward minus infinity
    EXPECT_EQ(MapToViewPoint(0, -256), (TPoint{0, -181}));
    CFakeTerrain terrain(TRect{0, 0, 4095, 4095}, true);
    SetViewTerrain(&terrain);
    EXPECT_EQ(GetViewTerrain(), &terrain);
    // 181 from the shortened y, less the height 250 / 100 = 2.
    EXPECT_EQ(MapToViewPoint(250, 256), (TPoint{250, 179}));
    EXPECT_EQ(MapToViewPoint(-5000, 0), (TPoint{-5000, 50}));  // no clamping here
}

TEST_F(ViewProjectionTest, RectOutlineWalksEdgesInSixteenRoundedSteps) {
    CFakeTerrain terrain(TRect{0, 0, 1023, 1023}, false);
    SetViewTerrain(&terrain);
    std::vector<TPoint> points;
    ProjectRectOutline(TRect{0, 0, 159, 99}, &points);
    ASSERT_EQ(points.size(), 36u);
    // The bottom edge 99 gives 99 x 181 = 17919, which shifts down to 69.
    EXPECT_EQ(points[0], (TPoint{0, 69}));  // (left, bottom)
    EXPECT_EQ(points[1], (TPoint{0, 0}));   // (left, top)
    for (int i = 0; i < 16; ++i) EXPECT_EQ(points[2 + i], (TPoint{10 * i, 0}));
    EXPECT_EQ(points[18], (TPoint{159, 0}));
    EXPECT_EQ(points[19], (TPoint{159, 69}));
    for (int i = 0; i < 16; ++i) EXPECT_EQ(points[20 + i], (TPoint{159 - 10 * i, 69}));

    // Width 7: round(i x 7 / 16) by adding one half and truncating.
    ProjectRectOutline(TRect{100, 0, 106, 0}, &points);
    const int steps[16] = {0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 4, 5, 5, 6, 6, 7};
    // Step 8 is the tie: 3.5 rounds up to 4. Step 15 gives 7, so x = 107 lies one past the right
    // edge 106 but still inside the map.
    for (int i = 0; i < 16; ++i) EXPECT_EQ(points[2 + i].x, 100 + steps[i]) << i;
}

TEST_F(ViewProjectionTest, OutlinesAreClampedToTheMap) {
    CFakeTerrain terrain(TRect{0, 0, 999, 999}, false);
    SetViewTerrain(&terrain);
    std::vector<TPoint> points;
    ProjectRectOutline(TRect{-500, -500, 2000, 100}, &points);
    for (const TPoint& p : points) {
        EXPECT_GE(p.x, 0);
        EXPECT_LE(p.x, 999);
        EXPECT_GE(p.y, 0);
    }
    EXPECT_EQ(points[1], (TPoint{0, 0}));
    // The right edge 2000 was clipped to 999 before the walk, so the corner lies on the map edge.
    EXPECT_EQ(points[18], (TPoint{999, 0}));

    ProjectCircleOutline(990, 500, 100, &points);
    // The circle starts at x = 990 + 100 = 1090, which is clamped to 999 before projecting.
    EXPECT_EQ(points[0], MapToViewPoint(999, 500));
    for (const TPoint& p : points) EXPECT_LE(p.x, 999);
}

TEST_F(ViewProjectionTest, CircleOutlinePointCountsAndShape) {
    std::vector<TPoint> points;
    // Radii on both sides of the thresholds 40 and 150, with zero and a large radius as the
    // extremes.
    const struct {
        int r;
        size_t n;
    } counts[] = {{0, 16}, {39, 16}, {40, 32}, {149, 32}, {150, 64}, {5000, 64}};
    for (const auto& c : counts) {
        ProjectCircleOutline(1000, 1000, c.r, &points);
        EXPECT_EQ(points.size(), c.n) << c.r;
    }
    ProjectCircleOutline(1000, 1000, 100, &points);  // 32 points, no terrain
    EXPECT_EQ(points[0], MapToViewPoint(1100, 1000));
    EXPECT_EQ(points[8], MapToViewPoint(1000, 1099));  // a = 8 x 6.28 / 32 = 1.57: cos 0.0008, sin 0.99999968
    EXPECT_EQ(points[16], MapToViewPoint(901, 1000));  // a = 3.14: r cos a = -99.99987, r sin a = 0.159
    std::vector<TLineSegment> segments;
    CircleOutlineSegments(1000, 1000, 100, &segments);
    ASSERT_EQ(segments.size(), 32u);
    EXPECT_EQ(segments[31].from, points[31]);
    // The loop closes by returning to the very first point.
    EXPECT_EQ(segments[31].to, points[0]);
    RectOutlineSegments(TRect{0, 0, 10, 10}, &segments);
    ASSERT_EQ(segments.size(), 36u);
    EXPECT_EQ(segments[0].to, segments[1].from);
    EXPECT_EQ(segments[35].to, segments[0].from);
}

TEST_F(ViewProjectionTest, ViewBounds) {
    // y = 256 projects to 181; the top is 181 - 104 = 77 and the bottom 77 + 208 = 285.
    EXPECT_EQ(ViewBoundsOfCircle(100, 256, 64), (TRect{36, 77, 164, 285}));
    EXPECT_EQ(ViewBoundsOfCircle(100, 256, 10), (TRect{90, 165, 110, 197}));  // 104 x 10 / 64 = 16, / 32 = 32
    CFakeTerrain terrain(TRect{0, 0, 999, 999}, true);
    SetViewTerrain(&terrain);
    // The centre is clamped to (999, 999) first: view (999, 706 - 9).
    EXPECT_EQ(ViewBoundsOfCircle(5000, 5000, 64), (TRect{935, 593, 1063, 801}));
    // The top -9 comes from the right end of the top edge, where the height is 999 / 100 = 9. The
    // bottom 181 comes from x = 0, where the height is 0.
    EXPECT_EQ(ViewBoundsOfMapRect(TRect{0, 0, 999, 256}), (TRect{0, -9, 999, 181}));
}

TEST_F(ViewProjectionTest, FlatCircleIgnoresTerrain) {
    CFakeTerrain terrain(TRect{0, 0, 999, 999}, true);
    SetViewTerrain(&terrain);
    std::vector<TLineSegment> segments;
    EXPECT_EQ(FlatCircleSegments(500, 500, 39, &segments), 16);
    EXPECT_EQ(FlatCircleSegments(500, 500, 40, &segments), 32);
    EXPECT_EQ(FlatCircleSegments(500, 500, 200, &segments), 64);
    ASSERT_EQ(segments.size(), 64u);
    EXPECT_EQ(segments[0].from, (TPoint{700, 500}));
    // 199 x 181 shifts down to 140, so the point is (500, 640), with no height taken off although
    // the slope is installed.
    EXPECT_EQ(segments[16].from, (TPoint{500, 500 + ((199 * 181) >> 8)}));  // a = 1.57: r sin a = 199.99993
    for (size_t i = 1; i < segments.size(); ++i) EXPECT_EQ(segments[i].from, segments[i - 1].to);
    // 6.28 is short of a full turn: the last point stops just before the first.
    EXPECT_EQ(segments[63].to, (TPoint{699, 500}));  // r sin 6.28 = -0.64 truncates to 0
}
