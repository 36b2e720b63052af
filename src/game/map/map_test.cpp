#include "game/map/map.h"

#include "engine/core/view_projection.h"

#include <gtest/gtest.h>

namespace {

class MapTest : public ::testing::Test {
protected:
    void TearDown() override {
        SetCurrentMap(nullptr);
        SetViewTerrain(nullptr);
    }
};

}  // namespace

TEST_F(MapTest, HeightsComeFromTheTileGrid) {
    CZRMap map(TRect{0, 0, 127, 127});
    EXPECT_EQ(map.GetHeight(50, 50), 0);  // no grid: flat
    map.SetHeights(2, 2, {1, 2, 3, 4});
    EXPECT_EQ(map.GetHeight(0, 0), 1);
    EXPECT_EQ(map.GetHeight(64, 0), 2);
    EXPECT_EQ(map.GetHeight(63, 64), 3);
    EXPECT_EQ(map.GetHeight(127, 127), 4);
    EXPECT_EQ(map.GetHeight(-1, 500), 3);  // nearest tile
    map.SetHeights(2, 2, {1, 2, 3});       // wrong count: flat again
    EXPECT_EQ(map.GetHeight(127, 127), 0);
}

TEST_F(MapTest, TheViewProjectionFollowsTheCurrentMap) {
    InstallMapViewTerrain();
    EXPECT_EQ(MapToViewPoint(100, 256), (TPoint{100, 181}));  // no map: flat and unclamped
    EXPECT_EQ(ViewBoundsOfCircle(5000, 0, 0), (TRect{5000, 0, 5000, 0}));

    CZRMap map(TRect{0, 0, 255, 255});
    map.SetHeights(4, 4, std::vector<int16_t>(16, 10));
    SetCurrentMap(&map);
    EXPECT_EQ(GetCurrentMap(), &map);
    EXPECT_EQ(MapToViewPoint(100, 256), (TPoint{100, 171}));
    EXPECT_EQ(ViewBoundsOfCircle(5000, 0, 0), (TRect{255, -10, 255, -10}));  // clamped to the map

    SetCurrentMap(nullptr);
    EXPECT_EQ(MapToViewPoint(100, 256), (TPoint{100, 181}));
}
