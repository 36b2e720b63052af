#include "randommap/height_smoothing.h"

#include "game/map/heights.h"
#include "randommap/rm_stage_test_util.h"

#include <gtest/gtest.h>

namespace height_smoothing_test_detail {

using rmstage::StageTest;

class HeightSmoothingTest : public StageTest {
protected:
    ZRGridHeight& Heights() { return map->GetTerrain()->GetHeightGrid(); }
    void SetAll(uint32_t h) {
        for (uint32_t y = 0; y < map->GetHeight(); y += 32)
            for (uint32_t x = 0; x < map->GetWidth(); x += 32) Heights().Set(x, y, h);
    }
    std::string Codes() { return rmtest::RandomMapTest::Codes(*map); }
};

TEST_F(HeightSmoothingTest, ConstantGroundIsFlatEverywhereAndStaysUnchangedByBlurring) {
    Make(1024, 5);
    SetAll(77);
    BlurHeights(*map, 3);
    for (uint32_t y = 0; y < 1024; y += 32)
        for (uint32_t x = 0; x < 1024; x += 32) ASSERT_EQ(Heights().Get(x, y), 77u);
    MarkFlatGround(*map);
    const std::string codes = Codes();
    EXPECT_EQ(codes.find_first_not_of("b\n"), std::string::npos);
}

TEST_F(HeightSmoothingTest, BlurTakesTheMeanOfTheNeighboursInPlace) {
    Make(1024);
    SetAll(0);
    Heights().Set(10 * 32, 10 * 32, 90);
    const std::string before = RandomMapTest::Bytes(Heights());
    BlurHeights(*map, 0);
    EXPECT_EQ(RandomMapTest::Bytes(Heights()), before);
    // Radius 1 inside a rectangle that leaves the spike's row: only the row above it changes.
    BlurHeightsInRect(*map, 0, 9, 31, 9, 1);
    EXPECT_EQ(Heights().Get(9 * 32, 9 * 32), 11u);   // 90 / 8
    EXPECT_EQ(Heights().Get(10 * 32, 9 * 32), 12u);  // (11 + 90) / 8: the left one is smoothed already
    EXPECT_EQ(Heights().Get(11 * 32, 9 * 32), 12u);  // (12 + 90) / 8
    EXPECT_EQ(Heights().Get(10 * 32, 10 * 32), 90u);
    // The cell itself does not count: a spike alone sinks to its neighbours' mean.
    BlurHeightsInRect(*map, 10, 10, 10, 10, 1);
    EXPECT_EQ(Heights().Get(10 * 32, 10 * 32), (11u + 12u + 12u) / 8u);
    // A corner cell has three neighbours; rectangles beyond the grid are clamped.
    Heights().Set(0, 0, 200);
    Heights().Set(32, 0, 30);
    Heights().Set(0, 32, 60);
    Heights().Set(32, 32, 0);
    BlurHeightsInRect(*map, -5, -5, 0, 0, 1);
    EXPECT_EQ(Heights().Get(0, 0), 30u);
}

TEST_F(HeightSmoothingTest, FlatGroundComparesLeftAboveAndUpperLeft) {
    Make(512);  // 16 x 16 height cells, 8 x 8 terrain cells
    SetAll(40);
    Heights().Set(5 * 32, 5 * 32, 41);
    MarkFlatGround(*map);
    // (5, 5) differs from its neighbours; (6, 5), (5, 6) and (6, 6) see it above or to the left.
    // Terrain cell (2, 2) holds height cells 4..5: its last walked cell, (5, 5), is not flat.
    // Terrain cell (3, 2) holds (6..7, 4..5): its last, (7, 5), is flat again.
    ZRGridNibble& t = map->GetTerrain()->GetTerrainGrid();
    EXPECT_EQ(t.Get(2 * 64, 2 * 64), 0u);
    EXPECT_EQ(t.Get(3 * 64, 3 * 64), 11u);  // (7, 7) is flat
    EXPECT_EQ(t.Get(3 * 64, 2 * 64), 11u);
    EXPECT_EQ(t.Get(2 * 64, 3 * 64), 11u);
    EXPECT_EQ(t.Get(0, 0), 11u);
}

}  // namespace height_smoothing_test_detail
