#include "engine/core/isqrt.h"
#include "game/objects/sc_registry.h"
#include "game/objects/script_obj.h"
#include "randommap/rm_stage_test_util.h"

#include <gtest/gtest.h>

namespace shipyards_test_detail {

using rmstage::StageTest;

class ShipyardsTest : public StageTest {
protected:
    // Terrain cells (64 units) of code 13 in the rectangle of cells.
    void Water(int32_t l, int32_t t, int32_t r, int32_t b) {
        ZRGridNibble& g = map->GetTerrain()->GetTerrainGrid();
        for (int32_t y = t; y <= b; ++y)
            for (int32_t x = l; x <= r; ++x) g.Set(static_cast<uint32_t>(x * 64), static_cast<uint32_t>(y * 64), kRmTerrainWater);
    }
    CZRRandomMapGenerator& Ready(uint32_t side) {
        CZRRandomMapGenerator& g = Make(side);
        EXPECT_EQ(g.GetSettlementTemplates().ImportSettlements("data/random_map.obj.xml", "data/none.grid"), nullptr);
        return g;
    }
};

TEST_F(ShipyardsTest, LandWithoutWaterHasNoShoreAndTakesNoDraw) {
    CZRRandomMapGenerator& g = Ready(4096);
    Sync().SetSeed(3);
    ASSERT_EQ(g.PlaceShipyards(), nullptr);
    EXPECT_TRUE(g.GetShores().empty());
    EXPECT_TRUE(g.GetShipyardsPlaced().empty());
    EXPECT_EQ(Sync().GetSeed(), 3u);
    // A missing constant fails the stage.
    WriteConstants({{"SYMinDistDiffBound", ""}});
    EXPECT_EQ(Ready(4096).PlaceShipyards(), ERR_BADPARAMS);
}

TEST_F(ShipyardsTest, LakesBelowTheMinimumAreaHaveNoShore) {
    // MinLakeIslandArea 20: a lake of 19 cells counts as land, one of 20 has a shore.
    for (int32_t cells : {19, 20}) {
        CZRRandomMapGenerator& g = Ready(4096);
        Water(10, 10, 10 + cells - 1, 10);
        ASSERT_EQ(g.PlaceShipyards(), nullptr);
        EXPECT_EQ(g.GetShores().size(), cells == 20 ? 1u : 0u) << cells;
        if (cells == 20) {
            EXPECT_EQ(g.GetShores()[0].land, 0x8000);
            EXPECT_EQ(g.GetShores()[0].water, 0x4000);
        }
    }
    // A small island in a sea is water of its own series: its coast is no shore either.
    CZRRandomMapGenerator& g = Ready(4096);
    Water(0, 0, 63, 63);
    map->GetTerrain()->GetTerrainGrid().Set(30 * 64, 30 * 64, 0);
    g.LabelRegions(20);
    EXPECT_EQ(g.GetLabels()[30 * 64 + 30], 0x4001);
    EXPECT_EQ(g.GetLabels()[0], 0x4000);
}

TEST_F(ShipyardsTest, LabelSeriesThatRunOutLeaveTheRestUnlabelled) {
    CZRRandomMapGenerator& g = Ready(16384);  // 256 x 256 cells: 32768 land cells in a checkerboard
    ZRGridNibble& t = map->GetTerrain()->GetTerrainGrid();
    for (uint32_t y = 0; y < 256; ++y)
        for (uint32_t x = 0; x < 256; ++x) t.Set(x * 64, y * 64, (x + y) % 2 ? kRmTerrainWater : 0);
    g.LabelRegions(0);
    int32_t unlabelledLand = 0, unlabelledWater = 0, wrapped = 0;
    for (size_t i = 0; i < g.GetLabels().size(); ++i) {
        const uint16_t v = g.GetLabels()[i];
        const bool land = (i % 256 + i / 256) % 2 == 0;
        if (v == 1) ++unlabelledLand;
        else if (v == 0) ++unlabelledWater;
        else if (land != (v >= 0x8000 && v <= 0xBFFF)) ++wrapped;
    }
    EXPECT_EQ(unlabelledLand, 32768 - 16384);
    EXPECT_EQ(unlabelledWater, 32768 - 16384);
    EXPECT_EQ(wrapped, 0);
}

// Land above and below a strip of water six cells deep across the map: two shores of one length.
TEST_F(ShipyardsTest, EqualShoresServeTheSmallerLandLabelFirstAndKeepTheirDistance) {
    CZRRandomMapGenerator& g = Ready(8192);  // 128 x 128
    Water(0, 60, 127, 65);
    Sync().SetSeed(11);
    ASSERT_EQ(g.PlaceShipyards(), nullptr);
    ASSERT_EQ(g.GetShores().size(), 2u);
    EXPECT_EQ(g.GetShores()[0].land, 0x8000);
    EXPECT_EQ(g.GetShores()[1].land, 0x8001);
    EXPECT_EQ(g.GetShores()[0].cells.size(), g.GetShores()[1].cells.size());
    const auto& placed = g.GetShipyardsPlaced();
    ASSERT_GE(placed.size(), 2u);
    // The upper shore's cells are the land row 59, the lower's the water row 65.
    EXPECT_EQ(placed[0].cy, 59);
    EXPECT_EQ(placed[0].className, "RDock");  // land to the north: the Roman one fits
    bool lower = false;
    for (const auto& p : placed) {
        EXPECT_GE(p.cx * 64, 768);
        EXPECT_LE(p.cx * 64, 8191 - 768);
        if (p.cy == 65) {
            lower = true;
            EXPECT_EQ(p.className, "GDock");
        }
    }
    EXPECT_TRUE(lower);
    // On one shore (S = 40) shipyards stand at least 30 cells apart.
    for (size_t i = 0; i < placed.size(); ++i)
        for (size_t j = i + 1; j < placed.size(); ++j)
            if (placed[i].cy == placed[j].cy) {
                EXPECT_GE(std::abs(placed[i].cx - placed[j].cx), 30);
            }
    // Each stamped its harbour for the rescue player.
    EXPECT_EQ(ObjectsOf("RDock").size() + ObjectsOf("GDock").size(), placed.size());
    for (CZRMapObj* o : ObjectsOf("RDock")) EXPECT_EQ(ZrCast<CZRScriptObj>(o)->GetPlayer(), 15);
}

TEST_F(ShipyardsTest, AShipyardFitsWhereItsMarkersFindWaterAndLand) {
    CZRRandomMapGenerator& g = Ready(8192);
    Water(0, 60, 127, 65);
    g.LabelRegions(20);
    CZRScriptClass* roman = GetSCRegistry()->FindClass("RDock");
    // Markers 2 cells up (land) and 2 down (water) of the point.
    EXPECT_TRUE(g.ShipyardFits(roman, 20 * 64, 59 * 64));
    EXPECT_FALSE(g.ShipyardFits(roman, 20 * 64, 66 * 64));
    EXPECT_FALSE(g.ShipyardFits(roman, 20 * 64, 1 * 64));  // a marker off the grid
    // Near the edge no class is looked for.
    g.AddShipyardClass("RDock", roman);
    g.AddShipyardClass("Hut", GetSCRegistry()->FindClass("Hut"));
    EXPECT_EQ(g.FindShipyardClass(20, 59), roman);
    EXPECT_EQ(g.FindShipyardClass(11, 59), nullptr);
    EXPECT_EQ(g.FindShipyardClass(12, 59), roman);
}

}  // namespace shipyards_test_detail
