/*
 * Checks the pass grid, where a set bit means a blocked cell: how footprints are stamped into it
 * and cleared, how it is rebuilt from terrain types, how the map border is blocked, and when a
 * footprint may be placed. The map tests share a fixture that builds a fresh map over reset global
 * state and walks the grid in steps of 16 units. Expected values are mostly coordinates worked out
 * from the square footprint that the fixture draws. The last test swaps the random map port for a
 * recorder, so that it sees the settlement stamps a rectangle causes.
 */
#include "game/map/footprints.h"

#include "engine/core/view_projection.h"
#include "game/entity/entity.h"
#include "game/map/map.h"
#include "game/map/screen_to_map.h"
#include "game/map/settlement_templates.h"
#include "game/map/terrain.h"
#include "game/objects/map_obj.h"
#include "game/objects/script_class.h"
#include "game/world/ports/random_map.h"
#include "game/world/world.h"
#include "object/handle_table.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

class FootprintTest : public ::testing::Test {
protected:
    // The resets come first because handles, world state and terrain pass info live outside the
    // map and would carry over from the test before. Bounds are inclusive, so 2047 gives 2048
    // units, or 128 pass cells of 16, along a side.
    void SetUp() override {
        ResetHandleTable();
        GetWorld().ResetState();
        ResetWorld();
        ResetTerrainPassInfo();
        map = std::make_unique<CZRMap>(TRect{0, 0, 2047, 2047});
        SetCurrentMap(map.get());
    }
    void TearDown() override {
        // Objects leave while their map still exists and is current. The current map pointer is
        // cleared before the map is destroyed, so it never dangles.
        for (CZRMapObj* o : objs) {
            o->RemoveFromMap();
            delete o;
        }
        SetCurrentMap(nullptr);
        map.reset();
        ResetTerrainPassInfo();
        ResetHandleTable();
    }
    // An entity whose footprint is the square of n x n cells round the cell (1008, 1024), the
    // one whose offset from the anchor is (-8, 8).
    static std::unique_ptr<Entity> Square(int n) {
        auto e = std::make_unique<Entity>();
        e->footprint = std::make_shared<ZRGrid<16, 1>>(2048, 2048);
        // Whole cells on either side of the centre, so n has to be odd: 3 gives half = 16 and sets
        // x 992..1024, y 1008..1040, nine cells.
        const int32_t half = (n / 2) * 16;
        for (int32_t fx = 1008 - half; fx <= 1008 + half; fx += 16)
            for (int32_t fy = 1024 - half; fy <= 1024 + half; fy += 16) e->footprint->Set(fx, fy, 1);
        return e;
    }
    // The fixture keeps ownership through objs. A test may move the returned object but must not
    // delete it without also taking it out of objs.
    CZRMapObj* Unit(int32_t x, int32_t y) {
        auto* o = new CZRMapObj(nullptr, 1);
        o->dwFlags = kObjFlagUnit | 1;
        o->SetPos(TPoint{x, y}, false, false);
        objs.push_back(o);
        return o;
    }
    bool Pass(int32_t x, int32_t y) { return map->GetPassGrid().Get(x, y) != 0; }
    // Samples one point per cell with both ends included: 448..576 gives 9 x 9 = 81 samples.
    int CountSet(const TRect& r) {
        int n = 0;
        for (int32_t x = r.left; x <= r.right; x += 16)
            for (int32_t y = r.top; y <= r.bottom; y += 16) n += Pass(x, y);
        return n;
    }
    std::unique_ptr<CZRMap> map;
    std::vector<CZRMapObj*> objs;
};

TEST(FootprintTables, CellOffsetsAndDistanceMask) {
    BuildCellOffsetTable();
    EXPECT_EQ(GetCellOffset(0).x, 0);
    // Index 17 is 16 + 1 and 255 is 15 * 16 + 15, so row and column are equal in both and each
    // step is worth 4 units.
    EXPECT_EQ(GetCellOffset(17).x, 4);
    EXPECT_EQ(GetCellOffset(17).y, 4);
    EXPECT_EQ(GetCellOffset(255).x, 60);
    EXPECT_EQ(GetCellOffset(255).y, 60);
    BuildDistanceMask();
    EXPECT_EQ(GetDistanceMask(0, 0), 0);
    EXPECT_EQ(GetDistanceMask(3, 4), 5);
    EXPECT_EQ(GetDistanceMask(1, 1), 2);  // rounded up: 2 x 2 >= 2
    // The square root of 200 is about 14.1, which rounds up to 15.
    EXPECT_EQ(GetDistanceMask(-10, 10), 15);
    EXPECT_EQ(GetDistanceMask(11, 0), 255);  // outside the mask
}

TEST_F(FootprintTest, BoundsAreTheSetCellsWidenedBy16) {
    auto e = Square(3);
    ComputeFootprintBounds(e.get());
    EXPECT_EQ(e->footprintBounds[0], 992 - 16);
    EXPECT_EQ(e->footprintBounds[1], 1008 - 16);
    EXPECT_EQ(e->footprintBounds[2], 1024 + 16);
    EXPECT_EQ(e->footprintBounds[3], 1040 + 16);
    // With no cell set, the minimum stays at 2047 and the maximum at 0. The bounds remain inverted
    // and are not widened, which marks them as empty.
    auto empty = std::make_unique<Entity>();
    empty->footprint = std::make_shared<ZRGrid<16, 1>>(2048, 2048);
    ComputeFootprintBounds(empty.get());
    EXPECT_EQ(empty->footprintBounds[0], 2047);
    EXPECT_EQ(empty->footprintBounds[2], 0);
}

TEST_F(FootprintTest, StampIsClippedAndClearRestoresTheTerrain) {
    auto e = Square(5);
    const TRect around{448, 448, 576, 576};
    SetFootprintPassBits(*map, e.get(), 512, 512, map->GetBounds());
    const int whole = CountSet(around);
    // Square(5) sets 25 footprint cells, but the test asks only for a lower bound and does not pin
    // the exact number of pass cells they project to.
    EXPECT_GE(whole, 20);
    EXPECT_TRUE(Pass(512, 512));

    map->GetPassGrid().Clear();
    const TRect clip{512, 512, 2047, 2047};
    SetFootprintPassBits(*map, e.get(), 512, 512, clip);
    const int clipped = CountSet(around);
    EXPECT_GT(clipped, 0);
    EXPECT_LT(clipped, whole);
    // One pair of loops covers two strips: x below 512 and, with the arguments swapped, y below
    // 512.
    for (int32_t x = 448; x < 512; x += 16)
        for (int32_t y = 448; y <= 576; y += 16) EXPECT_FALSE(Pass(x, y) || Pass(y, x)) << x << "," << y;

    // A null entity writes nothing.
    map->GetPassGrid().Clear();
    SetFootprintPassBits(*map, nullptr, 512, 512, map->GetBounds());
    EXPECT_EQ(CountSet(map->GetBounds()), 0);

    SetFootprintPassBits(*map, e.get(), 512, 512, map->GetBounds());
    ClearFootprintPassBits(*map, e.get(), 512, 512);
    EXPECT_EQ(CountSet(around), 0);
}

TEST_F(FootprintTest, TerrainRebuildLeavesTheLastTwoRowsAndColumnsAlone) {
    ZRGridPass& pass = map->GetPassGrid();
    // Starting with each bit set tells the cells apart: those the rebuild writes come out clear,
    // those it leaves alone stay set.
    for (int32_t x = 0; x < 2048; x += 16)
        for (int32_t y = 0; y < 2048; y += 16) pass.Set(x, y, 1);
    RebuildPassFromTerrain(*map, -5000, -5000, 1 << 30, 1 << 30);  // clamped to the map
    EXPECT_FALSE(Pass(0, 0));
    EXPECT_FALSE(Pass(2000, 2000));
    EXPECT_FALSE(Pass(2048 - 48, 100));
    for (int32_t i = 0; i < 2048; i += 16) {
        EXPECT_TRUE(Pass(2048 - 32, i));
        EXPECT_TRUE(Pass(2048 - 16, i));
        EXPECT_TRUE(Pass(i, 2048 - 32));
        EXPECT_TRUE(Pass(i, 2048 - 16));
    }
}

TEST_F(FootprintTest, TerrainTypesBlockImpassableGroundAndLandBesideDeepWater) {
    ZRGridNibble& terrain = map->GetTerrain()->GetTerrainGrid();
    terrain.Set(512, 512, kTerrainDeepWater);  // one deep cell: 512..575 each way
    terrain.Set(1024, 1024, 3);                // one cell of an impassable type
    SetTerrainPassInfo(kTerrainDeepWater, TTerrainPassInfo{false, false});
    SetTerrainPassInfo(3, TTerrainPassInfo{false, false});
    RebuildPassFromTerrain(*map, 0, 0, 2047, 2047);
    // A pass cell takes its terrain 32 units further right and down. So 480 reads 512, the first
    // deep point, while 464 reads 496, still land, but its right neighbour reads 512.
    const struct {
        int32_t x, y;
        bool blocked;
    } cases[] = {
        {480, 480, true},    // (x + 32, y + 32) lies in the deep cell
        {464, 480, true},    // free land whose right neighbour is deep
        {448, 480, false},   // two cells away
        {992, 992, true},    // the impassable cell
        {976, 960, false},   // impassable is not deep: its neighbours stay free
    };
    for (const auto& c : cases) EXPECT_EQ(Pass(c.x, c.y), c.blocked) << c.x << "," << c.y;

    // Water that ships cross is blocked only on the band next to other terrain.
    SetTerrainPassInfo(kTerrainDeepWater, TTerrainPassInfo{true, true});
    EXPECT_EQ(IsTerrainEdgeCell(*map, 480, 480, kTerrainDeepWater), 1);  // band next to land
    EXPECT_EQ(IsTerrainEdgeCell(*map, 496, 496, kTerrainDeepWater), 0);  // the middle of the cell
    RebuildPassFromTerrain(*map, 0, 0, 2047, 2047);
    EXPECT_TRUE(Pass(480, 480));
    EXPECT_FALSE(Pass(496, 496));
}

TEST_F(FootprintTest, BorderBlocksTheEdgesOnly) {
    // The rebuild clears cells at the top left, so the border has to be stamped again after one.
    SetMapBorderPassBits(*map);
    EXPECT_TRUE(Pass(0, 1000));
    EXPECT_TRUE(Pass(16, 1000));
    EXPECT_TRUE(Pass(2032, 1000));
    EXPECT_TRUE(Pass(2016, 1000));
    EXPECT_TRUE(Pass(1000, 0));
    EXPECT_TRUE(Pass(1000, 2032));
    EXPECT_FALSE(Pass(32, 1000));
    EXPECT_FALSE(Pass(1000, 1000));
}

TEST_F(FootprintTest, PlacementNeedsFreeCellsAndNoUnitWithin8Units) {
    auto e = Square(3);
    EXPECT_EQ(IsFootprintPlaceable(*map, nullptr, 1024, 1024), 1);
    EXPECT_EQ(IsFootprintPlaceable(*map, e.get(), 1024, 1024), 1);

    // The map point of the footprint's one inner cell, on flat ground.
    const TPoint anchor = MapToViewPoint(1024, 1024);
    // View y is map y scaled by 181/256, so the cell's 8 units down become 1448 >> 8 = 5.
    const TPoint p = ScreenToMap(anchor.x - 8, anchor.y + ((8 * 181) >> 8));
    CZRMapObj* far = Unit(p.x + 9, p.y);
    EXPECT_EQ(IsFootprintPlaceable(*map, e.get(), 1024, 1024), 1);
    far->SetPos(TPoint{p.x + 8, p.y}, false, false);
    EXPECT_EQ(IsFootprintPlaceable(*map, e.get(), 1024, 1024), 0);
    far->SetPos(TPoint{p.x, p.y - 9}, false, false);
    EXPECT_EQ(IsFootprintPlaceable(*map, e.get(), 1024, 1024), 1);
    // The limit holds for each axis by itself: 8 and 8 is over 11 units away in a straight line
    // and still blocks.
    far->SetPos(TPoint{p.x - 8, p.y - 8}, false, false);
    EXPECT_EQ(IsFootprintPlaceable(*map, e.get(), 1024, 1024), 0);
    far->SetPos(TPoint{1500, 1500}, false, false);

    // An inner cell needs its whole 3 x 3 block free; here a blocked neighbour cell.
    map->GetPassGrid().Set(p.x + 16, p.y + 16, 1);
    EXPECT_EQ(IsFootprintPlaceable(*map, e.get(), 1024, 1024), 0);
    map->GetPassGrid().Clear();
    // Off the map the footprint's points are ignored, not read.
    EXPECT_EQ(IsFootprintPlaceable(*map, e.get(), -100000, -100000), 1);
}

TEST_F(FootprintTest, ClearPassBitsInRectRestampsObjectsAndTheBorder) {
    map->GetPassGrid().Clear();
    ClearPassBitsInRect(*map, 0, 0, 2047, 2047);
    EXPECT_TRUE(Pass(0, 1000));       // border back
    EXPECT_FALSE(Pass(1000, 1000));   // free land
    ClearPassBitsInRect(*map, 5000, 5000, 6000, 6000);  // off the map: nothing
}

struct TStampCall {
    std::string name;
    int32_t x, y;
};
// Outlives a single test, so the test that reads it clears it first.
std::vector<TStampCall> g_Stamps;

class CStampRecorder : public IZRRandomMap {
public:
    void PlaceSettlement(int32_t index, const char* name, int32_t x, int32_t y, int32_t, int32_t, int32_t) override {
        EXPECT_EQ(index, -1);
        g_Stamps.push_back(TStampCall{name, x, y});
    }
};

TEST_F(FootprintTest, GrowRectForBuildingsRestampsTemplatesOfBuildingsNearby) {
    ResetBuildingMargin();
    g_Stamps.clear();
    CStampRecorder stamper;
    // Declared after the recorder and so destroyed before it: the port scope never holds a pointer
    // to a dead object.
    TZRPortScope<IZRRandomMap> installed(GetWorld().Ports().randomMap, &stamper);
    CZRSettlementTemplates library;  // no shipyards: the margin is 0
    TRect r{100, 100, 300, 300};
    EXPECT_EQ(GrowRectForBuildings(*map, &r, library), nullptr);
    EXPECT_EQ(r.left, 100);
    EXPECT_EQ(GetBuildingMargin(), 0);

    CZRScriptClass village, plain;
    village.m_importsettlement = "Village";
    auto* hall = new CZRMapObj(&village, 1);
    hall->dwFlags = kObjFlagBuilding;
    hall->SetPos(TPoint{200, 200}, false, false);
    objs.push_back(hall);
    auto* shed = new CZRMapObj(&plain, 1);  // a building without a template
    shed->dwFlags = kObjFlagBuilding;
    shed->SetPos(TPoint{250, 250}, false, false);
    objs.push_back(shed);
    // Two buildings lie in the rectangle but one stamp is expected, since a class with an empty
    // template name is passed over.
    ASSERT_EQ(GrowRectForBuildings(*map, &r, library), &r);
    ASSERT_EQ(g_Stamps.size(), 1u);
    EXPECT_EQ(g_Stamps[0].name, "Village");
    EXPECT_EQ(g_Stamps[0].x, 200);
    EXPECT_EQ(r.left, 100);  // grown by the margin, 0 here
    ResetBuildingMargin();
    // The objects go before their classes do.
    for (CZRMapObj* o : objs) delete o;
    // TearDown runs after this body and would otherwise delete the objects a second time.
    objs.clear();
}

}  // namespace
