#include "game/map/heights.h"

#include "game/map/map.h"
#include "game/world/world.h"
#include "object/handle_table.h"
#include "session/game_state.h"
#include "view/terrain/terrain.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace {

class HeightsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetHandleTable();
        ResetGameState();
        ResetWorld();
        map = std::make_unique<CZRMap>(TRect{0, 0, 1023, 1023});
        ws = AcquireEditWorkspace();
        CopyHeightsToEditBuffer(*map);
    }
    void TearDown() override {
        ReleaseEditWorkspace();
        map.reset();
        ResetHandleTable();
    }
    static size_t P(int32_t cx, int32_t cy) { return static_cast<size_t>(cx) + static_cast<size_t>(kEditPlaneSide) * cy; }
    // No two 4-neighbours inside the 32 x 32-cell map differ by more than the step.
    bool Relaxed() const {
        for (int32_t cy = 0; cy < 32; ++cy)
            for (int32_t cx = 0; cx < 32; ++cx) {
                const int32_t c = ws->height[P(cx, cy)];
                if (cx + 1 < 32 && std::abs(c - ws->height[P(cx + 1, cy)]) > kMaxHeightStep) return false;
                if (cy + 1 < 32 && std::abs(c - ws->height[P(cx, cy + 1)]) > kMaxHeightStep) return false;
            }
        return true;
    }
    std::unique_ptr<CZRMap> map;
    TEditWorkspace* ws = nullptr;
};

}  // namespace

TEST_F(HeightsTest, ARaisedFixedCellMakesAConeSteppingDownByTwenty) {
    ws->height[P(10, 10)] = 100;
    ws->lock[P(10, 10)] = kLockFixed;
    TRect r{320, 320, 320, 320};
    AdjustHeights(*map, &r);
    EXPECT_EQ(ws->height[P(10, 10)], 100);
    for (int32_t d = 1; d <= 5; ++d) {
        EXPECT_EQ(ws->height[P(10 + d, 10)], 100 - 20 * d) << d;
        EXPECT_EQ(ws->height[P(10 - d, 10)], 100 - 20 * d) << d;
        EXPECT_EQ(ws->height[P(10, 10 + d)], 100 - 20 * d) << d;
    }
    EXPECT_EQ(ws->height[P(11, 11)], 60);  // four-neighbour steps: a diamond
    EXPECT_EQ(ws->height[P(16, 10)], 0);
    EXPECT_EQ(ws->lock[P(11, 10)], kLockMoved);
    EXPECT_TRUE(Relaxed());
    // The rectangle covers every changed cell, the visit plane is clear again.
    EXPECT_LE(r.left, 6 * 32);
    EXPECT_GE(r.right, 14 * 32);
    for (uint8_t v : ws->visit) ASSERT_EQ(v, 0);
}

TEST_F(HeightsTest, FixedCellsThatCannotBothHoldLoseTheirLockAndTheWorkEnds) {
    // Two fixed cells two apart with 100 between them: the cell in the middle is pulled both
    // ways until one of them has been visited its 33 times and gives way.
    ws->height[P(5, 5)] = 0;
    ws->lock[P(5, 5)] = kLockFixed;
    ws->height[P(5, 7)] = 100;
    ws->lock[P(5, 7)] = kLockFixed;
    TRect r{160, 160, 160, 224};
    AdjustHeights(*map, &r);
    EXPECT_TRUE(ws->lock[P(5, 5)] == kLockMoved || ws->lock[P(5, 7)] == kLockMoved);
    EXPECT_TRUE(Relaxed());
    EXPECT_TRUE(ws->queue.empty());
}

TEST_F(HeightsTest, AFixedRightNeighbourIsLeftAlone) {
    ws->height[P(3, 3)] = 0;
    ws->height[P(4, 3)] = 200;
    ws->lock[P(4, 3)] = kLockFixed;
    ws->queue.push_front(static_cast<int32_t>(P(3, 3)));
    TRect r{96, 96, 96, 96};
    ProcessQueue(*map, &r);
    EXPECT_EQ(ws->height[P(4, 3)], 200);
    EXPECT_EQ(ws->lock[P(4, 3)], kLockFixed);
}

TEST_F(HeightsTest, LightFollowsTheSlopeAndTheLastRowIsFlat) {
    ZRGridHeight& h = map->GetTerrain()->GetHeightGrid();
    ZRGridHeight& l = map->GetTerrain()->GetLightGrid();
    h.Set(64, 64, 3);    // a little above its right and lower neighbours: 3 + 16
    h.Set(128, 64, 40);  // the cell left of it lies 20 below the mean: 0 - (40 + 0) / 2 + 16
    h.Set(256, 256, 100);
    ComputeLightGrid(h, l, 0, 0, 1023, 1023);
    EXPECT_EQ(l.Get(64, 64), 19u);
    EXPECT_EQ(l.Get(96, 64), 0u);   // 0 - 20 + 16 = -4, clamped
    EXPECT_EQ(l.Get(256, 256), 21u);
    EXPECT_EQ(l.Get(0, 0), 16u);
    h.Set(992, 500, 200);
    ComputeLightGrid(h, l, 0, 0, 1023, 1023);
    EXPECT_EQ(l.Get(992, 500), 16u);  // last column
    EXPECT_EQ(l.Get(500, 992), 16u);  // last row
}

TEST_F(HeightsTest, TheWorkspaceLivesWhileItIsHeld) {
    EXPECT_EQ(GetEditWorkspace(), ws);
    EXPECT_EQ(AcquireEditWorkspace(), ws);
    ReleaseEditWorkspace();
    EXPECT_EQ(GetEditWorkspace(), ws);
    EXPECT_EQ(ws->height.size(), static_cast<size_t>(kEditPlaneSide) * kEditPlaneSide);
}
