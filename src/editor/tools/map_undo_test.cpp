/*
 * The tests run the undo stack and single snapshots against a real map made afresh for each test.
 * A typical test relights the map, hashes its grids, paints dabs that push a snapshot and then
 * overwrite the cells, and compares the hash after Undo and Redo with the earlier states. The
 * other tests pin down how rectangles are cut, how sizes are counted and how the budget evicts,
 * with figures that can be worked out by hand.
 */
#include "editor/tools/map_undo.h"

#include "game/map/heights.h"
#include "game/map/map.h"
#include "game/map/terrain.h"
#include "game/world/world.h"
#include "object/handle_table.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

class MapUndoTest : public ::testing::Test {
protected:
    void SetUp() override { MakeMap(1023, 1023); }
    void TearDown() override {
        SetCurrentMap(nullptr);
        map.reset();
        ResetHandleTable();
    }
    // The current map is a plain pointer to the map this fixture owns, so it is set to null before
    // the map is destroyed. The handle table and the world are reset between the old map and the
    // new one, so that nothing of the old one carries over.
    void MakeMap(int32_t right, int32_t bottom) {
        SetCurrentMap(nullptr);
        map.reset();
        ResetHandleTable();
        GetWorld().ResetState();
        ResetWorld();
        map = std::make_unique<CZRMap>(TRect{0, 0, right, bottom});
        SetCurrentMap(map.get());
    }
    CZRTerrain& Terrain() { return *map->GetTerrain(); }
    // Restore computes the light from the heights and snapshots do not hold it. A test that
    // compares hashes therefore relights before it takes the first one; otherwise undo could bring
    // back light that differs from the starting state.
    void Relight() {
        ComputeLightGrid(Terrain().GetHeightGrid(), Terrain().GetLightGrid(), 0, 0, static_cast<int32_t>(map->GetWidth()) - 1,
                         static_cast<int32_t>(map->GetHeight()) - 1);
    }
    // FNV-1a over the grid's raw bytes. The running value h is passed from grid to grid, so one
    // number covers them all and a change to a single byte shows.
    static uint64_t Hash(const ZRGridBase& g, uint64_t h) {
        const auto* p = reinterpret_cast<const uint8_t*>(g.GetData());
        for (uint32_t i = 0; i < g.GetCellBytes(); ++i) h = (h ^ p[i]) * 1099511628211ull;
        return h;
    }
    // Every grid the undo writes, the light included.
    uint64_t MapHash() {
        uint64_t h = 14695981039346656037ull;
        h = Hash(Terrain().GetTerrainGrid(), h);
        h = Hash(Terrain().GetHeightGrid(), h);
        h = Hash(Terrain().GetLightGrid(), h);
        h = Hash(map->GetDecorGrid(), h);
        return Hash(map->GetPassGrid(), h);
    }
    // A brush dab: snapshot, then change every grid somewhere inside the rectangle.
    void Dab(CZRMapUndo& undo, int32_t x, int32_t y, bool newStroke, uint32_t value) {
        undo.PushSquare(x, y, 40, newStroke, kUndoTerrain | kUndoHeights | kUndoDecors | kUndoPass);
        // Steps of 8 are finer than the smallest cell (16), so no pass cell between the outermost
        // points is skipped. An even value writes 0 to the pass cells, an odd one 1.
        for (int32_t dy = -40; dy <= 40; dy += 8)
            for (int32_t dx = -40; dx <= 40; dx += 8) {
                const uint32_t px = static_cast<uint32_t>(x + dx), py = static_cast<uint32_t>(y + dy);
                Terrain().GetTerrainGrid().Set(px, py, value);
                Terrain().GetHeightGrid().Set(px, py, value * 10);
                map->GetDecorGrid().Set(px, py, value * 1000);
                map->GetPassGrid().Set(px, py, value & 1);
            }
        Relight();
    }
    std::unique_ptr<CZRMap> map;
};

}  // namespace

TEST_F(MapUndoTest, NothingToUndoOrRedoAnswersFalseAndChangesNothing) {
    Relight();
    CZRMapUndo undo(kMapUndoBudget);
    const uint64_t before = MapHash();
    EXPECT_FALSE(undo.Undo(true));
    EXPECT_FALSE(undo.Redo(true));
    Dab(undo, 200, 200, true, 3);
    EXPECT_FALSE(undo.Redo(true));  // pushed but nothing undone
    EXPECT_TRUE(undo.Undo(true));
    EXPECT_EQ(MapHash(), before);
    EXPECT_FALSE(undo.Undo(true));  // everything undone
    EXPECT_EQ(MapHash(), before);

    SetCurrentMap(nullptr);
    EXPECT_FALSE(undo.Redo(true));  // no map: nothing happens
    // Without a map Push returns before it discards anything, so the one undone snapshot of the
    // dab above is still counted.
    undo.Push(0, 0, 10, 10, true, kUndoPass);
    EXPECT_EQ(undo.GetUndoCount(), 1u);
}

TEST_F(MapUndoTest, WholeStrokesUndoAndRedoAsOneAndRestoreTheBytesExactly) {
    Relight();
    CZRMapUndo undo(kMapUndoBudget);
    const uint64_t start = MapHash();
    Dab(undo, 100, 100, true, 1);
    Dab(undo, 130, 100, false, 2);
    const uint64_t afterFirst = MapHash();
    // Five dabs, overlapping and on unaligned rectangles, make the second stroke.
    for (int32_t i = 0; i < 5; ++i) Dab(undo, 300 + 37 * i, 250 + 11 * i, i == 0, 4 + i);
    const uint64_t afterSecond = MapHash();
    ASSERT_NE(afterFirst, afterSecond);

    ASSERT_TRUE(undo.Undo(true));
    EXPECT_EQ(MapHash(), afterFirst);
    EXPECT_EQ(undo.GetUndoneCount(), 5u);
    // The first dab of the stroke is centred on (300, 250) and reaches from (260, 210); the fifth
    // is centred on (448, 294) and reaches to (488, 334). The restored area is the union of all
    // five.
    EXPECT_EQ(undo.GetRestoredArea(), (TRect{260, 210, 488, 334}));
    ASSERT_TRUE(undo.Undo(true));
    EXPECT_EQ(MapHash(), start);

    ASSERT_TRUE(undo.Redo(true));
    EXPECT_EQ(MapHash(), afterFirst);
    EXPECT_EQ(undo.GetRestoredArea(), (TRect{60, 60, 170, 140}));
    ASSERT_TRUE(undo.Redo(true));
    EXPECT_EQ(MapHash(), afterSecond);
    EXPECT_FALSE(undo.Redo(true));

    // One snapshot at a time walks the same states.
    for (int32_t i = 0; i < 5; ++i) ASSERT_TRUE(undo.Undo(false));
    EXPECT_EQ(MapHash(), afterFirst);
    ASSERT_TRUE(undo.Redo(false));
    EXPECT_EQ(undo.GetUndoneCount(), 4u);
}

TEST_F(MapUndoTest, APushAfterAnUndoDropsTheRedoHistoryAndTheUndoneSnapshots) {
    Relight();
    CZRMapUndo undo(kMapUndoBudget);
    const uint64_t start = MapHash();
    Dab(undo, 100, 100, true, 1);
    Dab(undo, 300, 300, true, 2);
    Dab(undo, 340, 300, false, 3);
    // The three dabs have the same extent and lie inside the map, so their snapshots have equal
    // sizes and a third of the total is one snapshot.
    const uint64_t oneSnapshot = undo.GetBytes() / 3;
    ASSERT_TRUE(undo.Undo(true));
    EXPECT_EQ(undo.GetRedoCount(), 2u);
    EXPECT_EQ(undo.GetBytes(), 5 * oneSnapshot);  // the redo snapshots count too

    // The push frees two redo snapshots and the two undone ones. What remains is the first dab and
    // this new one, hence two snapshots' worth of bytes.
    Dab(undo, 500, 500, false, 5);
    EXPECT_EQ(undo.GetRedoCount(), 0u);
    EXPECT_EQ(undo.GetUndoCount(), 2u);
    EXPECT_EQ(undo.GetUndoneCount(), 0u);
    EXPECT_EQ(undo.GetBytes(), 2 * oneSnapshot);
    EXPECT_FALSE(undo.Redo(true));
    // The new push joined the first stroke (no new stroke asked for).
    ASSERT_TRUE(undo.Undo(true));
    EXPECT_FALSE(undo.Undo(true));
    EXPECT_EQ(MapHash(), start);
}

TEST_F(MapUndoTest, RectanglesAreCutAtTheMapEdges) {
    const int32_t w = static_cast<int32_t>(map->GetWidth()), h = static_cast<int32_t>(map->GetHeight());
    struct Case {
        TRect in, want;
    } cases[] = {
        {{-50, -20, 100, 100}, {0, 0, 100, 100}},
        {{w - 100, h - 100, w + 30, h + 500}, {w - 100, h - 100, w - 1, h - 1}},
        {{-10, -10, w, h}, {0, 0, w - 1, h - 1}},
        {{w + 10, 0, w + 60, 40}, {w + 10, 0, w - 1, 40}},  // wholly off: empty
    };
    for (const Case& c : cases) {
        CZRMapSnapshot s(*map, c.in.left, c.in.top, c.in.right, c.in.bottom, 1, kUndoPass);
        EXPECT_EQ(s.GetRect(), c.want) << c.in.left << "," << c.in.top;
    }
    CZRMapSnapshot off(*map, w + 10, 0, w + 60, 40, 1, kUndoPass | kUndoDecors);
    EXPECT_TRUE(off.IsEmpty());
    EXPECT_EQ(off.GetSize(), 0u);

    // The cell past a row's last one is the next row's first: undo at the right edge must not
    // write it.
    CZRMapUndo undo(kMapUndoBudget);
    undo.Push(w - 40, 0, w + 40, 20, true, kUndoPass | kUndoDecors);
    // This cell is the last column of the pass grid, inside the cut rectangle, so undo must set it
    // back to 0. The two cells written next start the second row of their grids and lie outside,
    // so they must keep their new values.
    map->GetPassGrid().Set(static_cast<uint32_t>(w - 16), 0, 1);
    map->GetPassGrid().Set(0, 16, 1);
    map->GetDecorGrid().Set(0, 64, 77);
    ASSERT_TRUE(undo.Undo(true));
    EXPECT_EQ(map->GetPassGrid().Get(static_cast<uint32_t>(w - 16), 0), 0u);
    EXPECT_EQ(map->GetPassGrid().Get(0, 16), 1u);
    EXPECT_EQ(map->GetDecorGrid().Get(0, 64), 77u);
}

// For the pass grid the rectangle of 100 by 64 units gives 64 / 16 + 1 = 5 rows and 100 / 16 + 1 =
// 7 columns, 35 bytes. Decorations give 2 x 2 entries of two bytes, 8 in all.
TEST_F(MapUndoTest, SnapshotSizeCountsEntriesPerGrid) {
    // 0..99 x 0..63: ((64 / cell) + 1) x ((100 / cell) + 1) entries per grid.
    struct Case {
        uint32_t flags, size;
    } cases[] = {
        {kUndoTerrain, 2 * 2}, {kUndoHeights, 3 * 4}, {kUndoDecors, 2 * 2 * 2}, {kUndoPass, 5 * 7},
        {kUndoTerrain | kUndoHeights | kUndoDecors | kUndoPass, 4 + 12 + 8 + 35},
    };
    for (const Case& c : cases) EXPECT_EQ(CZRMapSnapshot(*map, 0, 0, 99, 63, 1, c.flags).GetSize(), c.size) << c.flags;
}

TEST_F(MapUndoTest, TheBudgetDropsTheOldestButKeepsTheNewest) {
    MakeMap(16383, 16383);
    // Pass cells over 0..15983: (15984 / 16 + 1)^2 = 1,000,000 bytes.
    CZRMapUndo undo(kMapUndoBudget);
    for (int32_t i = 0; i < 6; ++i) {
        undo.Push(0, 0, 15983, 15983, true, kUndoPass);
        // Four snapshots of 1,000,000 bytes fit into the budget of 4,194,304 and a fifth does not,
        // so from the fifth push on each one evicts the oldest.
        ASSERT_EQ(undo.GetUndoCount(), static_cast<size_t>(std::min(i + 1, 4)));
    }
    EXPECT_EQ(undo.GetBytes(), 4000000u);
    for (int32_t i = 0; i < 4; ++i) EXPECT_TRUE(undo.Undo(true));
    EXPECT_FALSE(undo.Undo(true));
    // Undo's redo snapshots exceed the budget without evicting anything.
    EXPECT_EQ(undo.GetBytes(), 8000000u);
    EXPECT_EQ(undo.GetUndoCount(), 4u);

    CZRMapUndo small(1000);
    // This one holds 7 x 7 = 49 bytes and fits the budget of 1000. The next push needs 1,000,000,
    // so it evicts this one and stays as the only entry.
    small.Push(0, 0, 100, 100, true, kUndoPass);
    small.Push(0, 0, 15983, 15983, true, kUndoPass);
    EXPECT_EQ(small.GetUndoCount(), 1u);  // alone over the budget, still kept
    EXPECT_EQ(small.GetBytes(), 1000000u);
    small.Clear();
    EXPECT_EQ(small.GetBytes(), 0u);
    EXPECT_FALSE(small.Undo(true));
}
