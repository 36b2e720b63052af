// The tile path finder: ties, node memory, the budget and the fallbacks of an unreached goal.
#include "game/movement/tile_pathfinder.h"

#include "game/movement/movement_world_test.h"
#include "game/movement/path.h"
#include "game/movement/path_goals.h"
#include "game/movement/step_path.h"
#include "game/world/world.h"
#include "object/persist_stream_bin.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

using movetest::World;

namespace {

int32_t Search(CZRTilePathfinder& f, TPoint from, TPoint goal, CZRMapObj* unit, std::vector<TPoint>* tiles, TPoint* end) {
    GetPathGoals().Begin(goal.x, goal.y, 0, unit);
    GetPathGoals().AddRing(goal.x, goal.y, 0);
    return f.TileSearch(from.x, from.y, unit, tiles, end);
}

}  // namespace

TEST(TilePathfinder, StartOnTheGoalTileEndsAtTheGoalPoint) {
    World w;
    CZRTilePathfinder f;
    std::vector<TPoint> tiles;
    TPoint end{};
    EXPECT_EQ(Search(f, {100, 100}, {110, 98}, nullptr, &tiles, &end), kPathReached);
    EXPECT_EQ(tiles, (std::vector<TPoint>{{6, 6}}));
    EXPECT_EQ(end, (TPoint{110, 98}));
    EXPECT_EQ(f.GetLastExpansions(), 1);
}

TEST(TilePathfinder, EqualCostTiesGiveAStaircaseWhoseCornersAreSkipped) {
    World w;
    CZRTilePathfinder f;
    std::vector<TPoint> tiles;
    TPoint end{};
    // Four tiles right and four down through open ground: of the equally long 4-neighbour routes
    // the tie rule (re-parent on odd x XOR y) and the heap order pick one, and every L-shaped step
    // between diagonal neighbours loses its corner.
    ASSERT_EQ(Search(f, {10 * 16 + 8, 10 * 16 + 8}, {14 * 16 + 8, 14 * 16 + 8}, nullptr, &tiles, &end), kPathReached);
    EXPECT_EQ(tiles, (std::vector<TPoint>{{10, 10}, {11, 10}, {12, 11}, {13, 12}, {14, 13}, {14, 14}}));
    // A route with a straight part keeps its tiles there.
    ASSERT_EQ(Search(f, {10 * 16 + 8, 10 * 16 + 8}, {16 * 16 + 8, 12 * 16 + 8}, nullptr, &tiles, &end), kPathReached);
    EXPECT_EQ(tiles.front(), (TPoint{10, 10}));
    EXPECT_EQ(tiles.back(), (TPoint{16, 12}));
    for (size_t i = 1; i < tiles.size(); ++i) {
        EXPECT_LE(std::abs(tiles[i].x - tiles[i - 1].x), 1);
        EXPECT_LE(std::abs(tiles[i].y - tiles[i - 1].y), 1);
    }
    EXPECT_EQ(tiles.size(), 7u);  // 6 steps along x, 2 of them diagonal
}

TEST(TilePathfinder, EverySixteenthSearchStartsWithoutNodeBlocks) {
    World w;
    CZRTilePathfinder f;
    std::vector<TPoint> tiles;
    TPoint end{};
    w.Block(TRect{800, 0, 815, 3000});
    Search(f, {100, 1000}, {1500, 1000}, nullptr, &tiles, &end);  // search 1: a wide one
    const size_t wide = f.GetAllocatedBlocks();
    EXPECT_GT(wide, 10u);
    for (int i = 2; i <= 15; ++i) Search(f, {100, 100}, {100, 100}, nullptr, &tiles, &end);
    EXPECT_EQ(f.GetAllocatedBlocks(), wide);  // reused, reset, kept
    Search(f, {100, 100}, {100, 100}, nullptr, &tiles, &end);  // search 16: everything freed first
    EXPECT_EQ(f.GetSearchCount(), 16u);
    EXPECT_EQ(f.GetAllocatedBlocks(), 1u);
}

TEST(TilePathfinder, NodeMemoryFollowsTheLastSixteenSearches) {
    World w;
    CZRTilePathfinder f;
    std::vector<TPoint> tiles;
    TPoint end{};
    w.Block(TRect{800, 0, 815, 3000});
    Search(f, {100, 1000}, {1500, 1000}, nullptr, &tiles, &end);  // search 1: a wide one
    const size_t wide = f.GetAllocatedBlocks();
    for (int i = 2; i <= 16; ++i) Search(f, {100, 100}, {100, 100}, nullptr, &tiles, &end);
    // Search 16 emptied the table; the blocks wait for reuse, as many as searches 1 to 15 used.
    EXPECT_EQ(f.GetAllocatedBlocks(), 1u);
    EXPECT_EQ(f.GetAllocatedBlocks() + f.GetSpareBlocks(), wide);
    for (int i = 17; i <= 32; ++i) Search(f, {100, 100}, {100, 100}, nullptr, &tiles, &end);
    // Searches 16 to 31 needed one block: search 32 gives back all but that one.
    EXPECT_EQ(f.GetAllocatedBlocks(), 1u);
    EXPECT_EQ(f.GetSpareBlocks(), 0u);
    // A wide search again takes what it needs, from the system once more.
    Search(f, {100, 1000}, {1500, 1000}, nullptr, &tiles, &end);
    EXPECT_EQ(f.GetAllocatedBlocks(), wide);
}

TEST(TilePathfinder, WallLongerThanTheBudgetEndsAtTheClosestTile) {
    World w;
    CZRTilePathfinder f;
    w.Block(TRect{1000, 0, 1015, 4095});  // tile column 62, the whole map high
    std::vector<TPoint> tiles;
    TPoint end{};
    EXPECT_EQ(Search(f, {100, 2008}, {3000, 2008}, nullptr, &tiles, &end), kPathNotReached);
    EXPECT_EQ(f.GetLastExpansions(), CZRTilePathfinder::kBudget);
    EXPECT_EQ(end, (TPoint{61 * 16 + 8, 125 * 16 + 8}));
    EXPECT_EQ(tiles.back(), (TPoint{61, 125}));
    EXPECT_EQ(tiles.front(), (TPoint{6, 125}));
}

TEST(TilePathfinder, UnitWithNothingFreeOnTheWayBackStays) {
    World w;
    CZRTilePathfinder* f = new CZRTilePathfinder;
    GetWorld().SetPathfinder(f);
    // A one-tile room at tile (20, 20) with a standing enemy in it beside the unit.
    w.Block(TRect{19 * 16, 19 * 16, 21 * 16 + 15, 19 * 16 + 15});
    w.Block(TRect{19 * 16, 21 * 16, 21 * 16 + 15, 21 * 16 + 15});
    w.Block(TRect{19 * 16, 20 * 16, 19 * 16 + 15, 20 * 16 + 15});
    w.Block(TRect{21 * 16, 20 * 16, 21 * 16 + 15, 20 * 16 + 15});
    CZRUnit* me = w.Spawn("Walker", {20 * 16 + 4, 20 * 16 + 4});
    w.Spawn("Enemy", {20 * 16 + 12, 20 * 16 + 12}, 1);
    std::vector<TPoint> tiles;
    TPoint end{};
    EXPECT_EQ(Search(*f, me->GetPos(), {2000, 2000}, me, &tiles, &end), kPathNotReached);
    EXPECT_EQ(end, me->GetPos());
    EXPECT_EQ(tiles, (std::vector<TPoint>{{20, 20}}));
    // Through FindPath: a path of no length, status 2, answered false.
    CZRSPath path(40);
    GetPathGoals().Begin(2000, 2000, 50, me);
    GetPathGoals().AddRing(2000, 2000, 0);
    EXPECT_FALSE(f->FindPath(me->x, me->y, 16, 16, me, &path));
    EXPECT_EQ(path.Points(), (std::vector<TPoint>{me->GetPos(), me->GetPos()}));
    EXPECT_EQ(path.GetStatus(), kPathNotReached);
}

TEST(TilePathfinder, FindPathSmoothsTheRouteAndRestoresABlockedStart) {
    World w;
    CZRTilePathfinder f;
    w.Block(TRect{1000, 1600, 1015, 2400});
    w.Block(TRect{592, 2000, 607, 2015});  // the start's own tile
    CZRSPath path(40);
    GetPathGoals().Begin(2000, 2000, 50, nullptr);
    GetPathGoals().AddRing(2000, 2000, 0);
    ASSERT_TRUE(f.FindPath(600, 2000, 16, 16, nullptr, &path));
    EXPECT_EQ(path.GetStatus(), kPathReached);
    EXPECT_EQ(path.Points().front(), (TPoint{600, 2000}));
    EXPECT_EQ(path.Points().back(), (TPoint{2000, 2000}));
    EXPECT_LE(path.Points().size(), 5u);
    EXPECT_EQ(w.map->GetPassGrid().Get(600, 2000), 1u);
    // An empty goal vector gives status 1 (the search aims at the nearest point).
    GetPathGoals().Begin(1008, 2000, 0, nullptr);
    GetPathGoals().AddRing(1008, 2000, 0);  // on the wall: not added
    f.FindPath(600, 2000, 16, 16, nullptr, &path);
    EXPECT_EQ(path.GetStatus(), kPathNoFreeGoal);
}

TEST(TilePathfinder, SavedFormIsTheSafeLinearizeSetting) {
    World w;
    CZRTilePathfinder f;
    f.SetSafeLinearize(1);
    CZRPersistStreamSave s;
    s.AttachPort(std::make_unique<CZRMemPersistPort>());
    ASSERT_EQ(PersistCatch([&] { s.PersistObject(&f, "pf", 0); }), nullptr);
    EXPECT_EQ(static_cast<CZRMemPersistPort*>(s.GetPort())->Bytes(), std::string("\x44\x00\x01\x00\x00\x00", 6));
}
