#include "game/map/heights.h"

#include "game/map/footprints.h"
#include "game/map/map.h"
#include "game/map/terrain.h"
#include "game/objects/map_obj.h"
#include "game/objects/script_class.h"
#include "game/world/ports/editor.h"
#include "game/world/world.h"
#include "object/handle_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>
#include <memory>

namespace {

class HeightsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetHandleTable();
        GetWorld().ResetState();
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

TEST_F(HeightsTest, AFixedCellLosesItsLockOnIts33rdVisit) {
    // A fixed cell that needs nothing done is simply counted: 32 visits keep the lock.
    ws->lock[P(8, 8)] = kLockFixed;
    for (int i = 0; i < 32; ++i) ws->queue.push_front(static_cast<int32_t>(P(8, 8)));
    TRect r{256, 256, 256, 256};
    ProcessQueue(*map, &r);
    EXPECT_EQ(ws->lock[P(8, 8)], kLockFixed);
    EXPECT_EQ(ws->visit[P(8, 8)], 0);  // the counts are cleared after every run
    for (int i = 0; i < 33; ++i) ws->queue.push_front(static_cast<int32_t>(P(8, 8)));
    ProcessQueue(*map, &r);
    EXPECT_EQ(ws->lock[P(8, 8)], kLockMoved);
}

TEST_F(HeightsTest, GetHeightIsExactOnCellsAndInterpolatesBetween) {
    ZRGridHeight& h = map->GetTerrain()->GetHeightGrid();
    h.Set(64, 64, 0);
    h.Set(96, 64, 31);
    h.Set(64, 96, 200);
    h.Set(992, 992, 77);
    EXPECT_EQ(map->GetHeight(96, 64), 31);
    EXPECT_EQ(map->GetHeight(64, 96), 200);
    EXPECT_EQ(map->GetHeight(80, 64), 15);     // halfway between 0 and 31
    EXPECT_EQ(map->GetHeight(64, 80), 100);    // halfway down to 200
    EXPECT_EQ(map->GetHeight(992, 992), 77);   // the last cell
    EXPECT_EQ(map->GetHeight(1008, 1008), 77); // past it: the cell on this side
    EXPECT_EQ(map->GetHeight(-50, 5000), map->GetHeight(0, 1023));  // off the grid: the edge
}

namespace {

// The editor's deletion as the write-back sees it: recorded, and the object taken off the map.
class CRecordingDeletion : public IZREditor {
public:
    bool DeleteMapObject(CZRMapObj* o) override {
        deleted.push_back(o);
        o->RemoveFromMap();
        return true;
    }
    std::vector<CZRMapObj*> deleted;
};

class WaterTest : public HeightsTest {
protected:
    void SetUp() override {
        HeightsTest::SetUp();
        SetCurrentMap(map.get());
        land.m_water_unit = 0;
        ship.m_water_unit = 1;
        settler.m_water_unit = 0;
        settler.m_importsettlement = "Village";
        editorDeletion = std::make_unique<TZRPortScope<IZREditor>>(GetWorld().Ports().editor, &deletion);
    }
    void TearDown() override {
        editorDeletion.reset();
        for (CZRMapObj* o : objs) delete o;
        SetCurrentMap(nullptr);
        HeightsTest::TearDown();
    }
    CZRMapObj* Put(CZRScriptClass* cls, int32_t x, int32_t y) {
        auto* o = new CZRMapObj(cls, 1);
        o->dwFlags = 1;
        o->SetPos(TPoint{x, y}, false, false);
        objs.push_back(o);
        return o;
    }
    void FillTerrain(uint32_t type) {
        for (int32_t x = 0; x < 1024; x += 64)
            for (int32_t y = 0; y < 1024; y += 64) Types().Set(x, y, type);
    }
    ZRGridNibble& Types() { return map->GetTerrain()->GetTerrainGrid(); }
    CZRScriptClass land, ship, settler, plain;
    std::vector<CZRMapObj*> objs;
    CRecordingDeletion deletion;
    std::unique_ptr<TZRPortScope<IZREditor>> editorDeletion;
};

}  // namespace

TEST_F(WaterTest, RaisedGroundInADeepLakeTurnsWaterTo11AndNearbyDeepTo12) {
    FillTerrain(kTerrainDeepWater);
    CopyHeightsToEditBuffer(*map);
    ws->height[P(16, 16)] = 30;  // the cell at (512, 512): even, so one terrain cell
    TRect r{512, 512, 512, 512};
    StoreHeightsFromEditBuffer(*map, &r, 1);
    EXPECT_EQ(map->GetTerrain()->GetHeightGrid().Get(512, 512), 30u);
    EXPECT_EQ(Types().Get(512, 512), kTerrainRaisedWater);
    const struct {
        int32_t x, y;
        uint32_t type;
    } cases[] = {
        {576, 512, kTerrainShallowWater},  // next to the raised cell
        {768, 512, kTerrainShallowWater},  // 4 cells away: still within distance 4
        {704, 704, kTerrainDeepWater},     // (3, 3) away: distance 5 rounded up, so no land near
        {832, 512, kTerrainDeepWater},     // 5 cells away: outside the 9 x 9 block
        {0, 0, kTerrainDeepWater},
    };
    for (const auto& c : cases) EXPECT_EQ(Types().Get(c.x, c.y), c.type) << c.x << "," << c.y;
    EXPECT_LE(r.left, 512 - 64);
    EXPECT_GE(r.right, 512 + 64);

    // Without the water flag, and for height 0, the terrain types stay.
    FillTerrain(kTerrainDeepWater);
    TRect q{512, 512, 512, 512};
    StoreHeightsFromEditBuffer(*map, &q, 0);
    EXPECT_EQ(Types().Get(512, 512), kTerrainDeepWater);
}

TEST_F(WaterTest, WriteBackDeletesLandUnitsOnDeepWaterAndShipsOnLand) {
    FillTerrain(0);
    Types().Set(320, 320, kTerrainDeepWater);
    CZRMapObj* drowned = Put(&land, 330, 330);
    CZRMapObj* dry = Put(&land, 200, 200);
    CZRMapObj* beached = Put(&ship, 210, 210);
    CZRMapObj* afloat = Put(&ship, 340, 340);
    CZRMapObj* village = Put(&settler, 350, 350);
    // A class that leaves "water_unit" unset is no ship.
    plain.m_water_unit = kUnsetInt;
    CZRMapObj* house = Put(&plain, 220, 220);
    CopyHeightsToEditBuffer(*map);
    TRect r{256, 256, 300, 300};  // grown by 64 before the objects are checked
    StoreHeightsFromEditBuffer(*map, &r, 1);
    EXPECT_EQ(deletion.deleted, (std::vector<CZRMapObj*>{beached, drowned}));
    EXPECT_NE(house->Cell, nullptr);
    EXPECT_NE(dry->Cell, nullptr);
    EXPECT_NE(afloat->Cell, nullptr);
    EXPECT_NE(village->Cell, nullptr);
}

TEST_F(WaterTest, WaterAroundAndNearTheEdge) {
    FillTerrain(kTerrainDeepWater);
    EXPECT_EQ(IsAllWaterAround(*map, 512, 512), 1);
    EXPECT_EQ(IsNearWaterEdge(*map, 512, 512), 0);
    Types().Set(512 + 4 * 64, 512, 0);  // land at distance 4
    EXPECT_EQ(IsAllWaterAround(*map, 512, 512), 0);
    EXPECT_EQ(IsNearWaterEdge(*map, 512, 512), 1);
    EXPECT_EQ(IsNearWaterEdge(*map, 512 + 4 * 64, 512), 1);  // land with deep water near
    Types().Set(512 + 4 * 64, 512, kTerrainShallowWater);
    Types().Set(512 + 3 * 64, 512 + 3 * 64, 0);  // distance 5 (rounded up): ignored
    EXPECT_EQ(IsAllWaterAround(*map, 512, 512), 1);
    EXPECT_EQ(IsAllWaterAround(*map, 0, 0), 1);  // off-map cells are skipped
}

TEST_F(WaterTest, FlattenSetsTheRectangleAndSmoothsAround) {
    FillTerrain(0);
    TRect out{};
    FlattenTerrain(*map, 320, 320, 447, 447, 120, &out);
    ZRGridHeight& h = map->GetTerrain()->GetHeightGrid();
    for (int32_t x = 320; x <= 447; x += 32)
        for (int32_t y = 320; y <= 447; y += 32) EXPECT_EQ(h.Get(x, y), 120u);
    EXPECT_EQ(h.Get(288, 320), 100u);  // one cell out: one step down
    EXPECT_EQ(h.Get(128, 128), 0u);
    EXPECT_LE(out.left, 320 - 6 * 32);
    EXPECT_GE(out.right, 447 + 5 * 32);
    EXPECT_GE(out.left, 0);
    EXPECT_LE(out.right, 1023);
    // The light follows: the top edge of the plateau stands above its neighbours.
    EXPECT_EQ(map->GetTerrain()->GetLightGrid().Get(448 - 32, 448 - 32), static_cast<uint32_t>(std::min(120 - 100 + 16, 21)));
}

TEST_F(HeightsTest, DebugLightingCommands) {
    ZRGridHeight& light = map->GetTerrain()->GetLightGrid();
    // Flat ground under a light from (2, 2, 3): the light is 16 x Lz (11), at least the ambient.
    EXPECT_STREQ(DebugRayOfLight(*map, 2, 2, 3, 10), "BuildLight() executed!");
    EXPECT_EQ(light.Get(320, 320), 11u);
    EXPECT_STREQ(DebugRayOfLight(*map, 0, 0, 1, 16), "BuildLight() executed!");
    EXPECT_EQ(light.Get(320, 320), 16u);
    // An ambient above 16 lights every cell at least that much (levels end at 31).
    EXPECT_STREQ(DebugRayOfLight(*map, 2, 2, 3, 20), "BuildLight() executed!");
    EXPECT_EQ(light.Get(320, 320), 20u);
    EXPECT_STREQ(DebugRayOfLight(*map, 2, 2, 3, 40), "BuildLight() executed!");
    EXPECT_EQ(light.Get(320, 320), 31u);
    EXPECT_STREQ(DebugRayOfLight(*map, 0, 0, 1, 16), "BuildLight() executed!");
    // Refused: a light X above 16, no direction, a light from straight below. Nothing changes.
    EXPECT_STRNE(DebugRayOfLight(*map, 17, 2, 3, 10), "BuildLight() executed!");
    EXPECT_STRNE(DebugRayOfLight(*map, 0, 0, 0, 10), "BuildLight() executed!");
    EXPECT_STRNE(DebugRayOfLight(*map, 0, 0, -5, 10), "BuildLight() executed!");
    EXPECT_EQ(light.Get(320, 320), 16u);

    // A ridge: the side facing the light is brighter than flat ground, the far side shadowed.
    ZRGridHeight& h = map->GetTerrain()->GetHeightGrid();
    for (int32_t y = 0; y < 1024; y += 32) h.Set(512, y, 2);  // a gentle slope each side
    EXPECT_STREQ(DebugPreLit(*map), "BuildLight()");
    EXPECT_GT(light.Get(544, 320), 16u);
    EXPECT_EQ(light.Get(800, 320), 16u);
    EXPECT_EQ(light.Get(0, 0), 16u);
    EXPECT_STREQ(DebugFlatTerrain(*map), "");
    EXPECT_EQ(h.Get(512, 320), 0u);
    EXPECT_EQ(light.Get(544, 320), 16u);
}

TEST_F(WaterTest, WithoutTheEditorsDeletionAMisplacedObjectIsTakenOffTheMap) {
    editorDeletion.reset();
    FillTerrain(kTerrainDeepWater);
    CZRMapObj* drowned = Put(&land, 330, 330);
    CZRMapObj* afloat = Put(&ship, 340, 340);
    TRect dirty{};
    RemoveMisplacedObjectsInRect(*map, 0, 0, 1023, 1023, &dirty);
    EXPECT_EQ(drowned->Cell, nullptr);  // the bare map does not own it: the test still does
    EXPECT_NE(afloat->Cell, nullptr);
    EXPECT_GT(dirty.left, dirty.right);  // no drawable entity: nothing to redraw
}

TEST_F(HeightsTest, TheRowCopyGivesTheCellCopysPlanes) {
    for (const TRect bounds : {TRect{0, 0, 2047, 1023}, TRect{0, 0, 1023, 1023}, TRect{0, 0, 4095, 511}}) {
        map = std::make_unique<CZRMap>(bounds);
        ZRGridHeight& g = map->GetTerrain()->GetHeightGrid();
        uint32_t seed = 12345;
        for (uint32_t y = 0; y < g.GetHeight(); y += 32)
            for (uint32_t x = 0; x < g.GetWidth(); x += 32) {
                seed = seed * 1103515245u + 12345u;
                g.Set(x, y, seed >> 24);
            }
        std::fill(ws->lock.begin(), ws->lock.end(), uint8_t{7});
        std::fill(ws->height.begin(), ws->height.end(), uint8_t{3});
        CopyHeightsToEditBuffer(*map);
        const std::vector<uint8_t> height = ws->height, lock = ws->lock;
        std::fill(ws->lock.begin(), ws->lock.end(), uint8_t{7});
        std::fill(ws->height.begin(), ws->height.end(), uint8_t{3});
        CopyHeightRowsToEditBuffer(*map);
        EXPECT_EQ(ws->height, height) << bounds.right;
        EXPECT_EQ(ws->lock, lock) << bounds.right;
        EXPECT_EQ(ws->lock[P(0, 0)], 0);
        EXPECT_EQ(ws->lock[P(static_cast<int32_t>(g.GetWidth() / 32), 0)], 7);  // past the map: untouched
    }
}
