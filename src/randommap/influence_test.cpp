#include "randommap/rm_stage_test_util.h"

#include <gtest/gtest.h>

namespace influence_test_detail {

using rmstage::StageTest;

class InfluenceTest : public StageTest {
protected:
    // The values of the influence grid, a row per line.
    std::vector<std::vector<int32_t>> Values() const {
        std::vector<std::vector<int32_t>> out(static_cast<size_t>(gen->GetInfluenceHeight()));
        for (int32_t y = 0; y < gen->GetInfluenceHeight(); ++y)
            for (int32_t x = 0; x < gen->GetInfluenceWidth(); ++x) out[static_cast<size_t>(y)].push_back(gen->InfluenceValue(x, y));
        return out;
    }
};

TEST_F(InfluenceTest, SeedsSpreadLosingTheirOwnFadeAndTheLargestWins) {
    CZRRandomMapGenerator& g = Make(1024);  // 8 x 8 cells
    g.ResetInfluence();
    g.SetInfluenceCell(6, 6, 10, 3);
    g.SetInfluenceCell(1, 1, 6, 1);
    g.SpreadInfluence();
    for (int32_t y = 0; y < 8; ++y)
        for (int32_t x = 0; x < 8; ++x) {
            const int32_t a = 10 - 3 * (std::abs(x - 6) + std::abs(y - 6));
            const int32_t b = 6 - (std::abs(x - 1) + std::abs(y - 1));
            EXPECT_EQ(g.InfluenceValue(x, y), std::max({a, b, 0})) << x << "," << y;
        }
    EXPECT_EQ(g.InfluenceFade(6, 5), 3);
    EXPECT_EQ(g.InfluenceFade(1, 2), 1);

    // A fade of 0 floods every cell with the seed's value.
    g.ResetInfluence();
    g.SetInfluenceCell(7, 0, 300, 0);
    g.SpreadInfluence();
    for (const auto& row : Values())
        for (int32_t v : row) EXPECT_EQ(v, 300);
}

TEST_F(InfluenceTest, CellsKeepTheirFieldsApartAndSignExtend) {
    CZRRandomMapGenerator& g = Make(1024);
    g.ResetInfluence();
    const struct {
        int32_t value, fade;
    } cases[] = {{1023, 7}, {-1024, -8}, {-1, 0}, {0, -1}, {517, 2}};
    for (const auto& c : cases) {
        g.SetInfluenceCell(2, 3, c.value, c.fade);
        EXPECT_EQ(g.InfluenceValue(2, 3), c.value);
        EXPECT_EQ(g.InfluenceFade(2, 3), c.fade);
    }
    // Values past the field stop at its ends instead of wrapping to the other sign.
    g.SetInfluenceCell(2, 3, 1100, 1);
    EXPECT_EQ(g.InfluenceValue(2, 3), 1023);
    // Outside the grid there is nothing.
    g.SetInfluenceCell(8, 0, 5, 1);
    EXPECT_EQ(g.InfluenceValue(8, 0), 0);
}

TEST_F(InfluenceTest, BuildSeedsBorderSettlementsWaterAndRidgeEnds) {
    WriteConstants({{"BorderInfSeed", "9"}, {"BorderInfFade", "7"}, {"BuildingInfSeed", "50"}, {"BuildingInfFade", "7"},
                    {"WaterInfSeed", "30"}, {"WaterInfFade", "7"}, {"MountainInfSeed", "40"}, {"MountainInfFade", "7"}});
    CZRRandomMapGenerator& g = Make(4096);  // 32 x 32 cells
    ASSERT_EQ(g.GetSettlementTemplates().ImportSettlements("data/random_map.obj.xml", "data/none.grid"), nullptr);
    const int32_t town = g.GetSettlementTemplates().FindTemplate("Gaul Town 1");
    g.GetRaceEntry(0) = TRmRaceEntry{0, town, -1, 2000, 2000, -1, -1};
    // A short ridge seeds its ends; a long one its middle too.
    g.GetRidges() = {TRmRidge{3000, 300, 3100, 300}, TRmRidge{500, 3500, 1500, 3500}};
    std::unique_ptr<CFractalNoise> relief = Relief(0.5f);
    for (int32_t y = 96; y < 128; ++y) *relief->At(0, y) = 0.0f;  // sea in the lower-left column
    ASSERT_EQ(g.BuildInfluenceMap(*relief), nullptr);
    // Every object of the town seeds its cell.
    const TRmSettlementTemplate& t = g.GetSettlementTemplates().GetTemplates()[static_cast<size_t>(town)];
    ASSERT_EQ(t.objectCount, 2);
    for (int32_t i = t.firstObject; i < t.firstObject + 2; ++i) {
        const TRmTemplateObject& o = g.GetSettlementTemplates().GetObjects()[static_cast<size_t>(i)];
        EXPECT_EQ(g.InfluenceValue((2000 + o.x) / 128, (2000 + o.y) / 128), 50) << o.className;
        EXPECT_EQ(g.InfluenceValue((2000 + o.x) / 128, (2000 + o.y) / 128 + 1), 43) << o.className;
    }
    EXPECT_EQ(g.InfluenceValue(10, 0), 23);   // top row: seed + 2 x fade
    EXPECT_EQ(g.InfluenceValue(0, 10), 9);    // left column
    EXPECT_EQ(g.InfluenceValue(0, 30), 30);   // sea wins over the border
    EXPECT_EQ(g.InfluenceValue(23, 2), 40);
    EXPECT_EQ(g.InfluenceValue(24, 2), 40);
    EXPECT_EQ(g.InfluenceValue(7, 27), 40);   // the long ridge's middle
    EXPECT_EQ(g.InfluenceValue(8, 27), 33);
    EXPECT_EQ(g.IsSeaCell(0, 24 * 128), 1);
    EXPECT_EQ(g.IsSeaCell(40, 24 * 128), 0);
    EXPECT_EQ(g.IsSeaCell(0, 100), 0);
}

TEST_F(InfluenceTest, AllWaterSeedsEveryCellAsWater) {
    CZRRandomMapGenerator& g = Make(2048);
    g.GetRaceEntry(0) = TRmRaceEntry{0, 0, 0, 1000, 1000, 1200, 1000};
    ASSERT_EQ(g.GetSettlementTemplates().ImportSettlements("data/random_map.obj.xml", "data/none.grid"), nullptr);
    std::unique_ptr<CFractalNoise> relief = Relief(0.05f);
    ASSERT_EQ(g.BuildInfluenceMap(*relief), nullptr);
    for (int32_t y = 0; y < 16; ++y)
        for (int32_t x = 0; x < 16; ++x) {
            EXPECT_EQ(g.InfluenceValue(x, y), 30) << x << "," << y;
            EXPECT_EQ(g.InfluenceFade(x, y), 5);
        }
}

TEST_F(InfluenceTest, BadOrMissingConstantsFailTheBuild) {
    const std::map<std::string, std::string> bad[] = {
        {{"WaterInfFade", "8"}}, {{"BorderInfFade", "-1"}}, {{"BuildingInfSeed", "1024"}}, {{"MountainInfSeed", "-3"}},
        {{"MountainInfFade", ""}}};
    for (const auto& b : bad) {
        WriteConstants(b);
        CZRRandomMapGenerator& g = Make(2048);
        std::unique_ptr<CFractalNoise> relief = Relief(0.5f);
        EXPECT_EQ(g.BuildInfluenceMap(*relief), ERR_BADPARAMS) << b.begin()->first;
    }
}

TEST_F(InfluenceTest, StampsRaiseDiamondsAndDownhillFindsQuietCells) {
    CZRRandomMapGenerator& g = Make(2048);  // 16 x 16
    // Without an influence grid a stamp changes nothing and every point is quiet.
    EXPECT_EQ(g.StampInfluence(500, 500, 10, 3), 3);
    int32_t x = 700, y = 900;
    EXPECT_TRUE(g.FollowInfluenceDownhill(x, y, 0));
    g.ResetInfluence();
    g.SetInfluenceCell(5, 5, 20, 1);
    EXPECT_EQ(g.StampInfluence(9 * 128 + 60, 9 * 128 + 3, 10, 3), 3);
    EXPECT_EQ(g.InfluenceValue(9, 9), 10);
    EXPECT_EQ(g.InfluenceValue(10, 9), 7);
    EXPECT_EQ(g.InfluenceValue(10, 10), 4);
    EXPECT_EQ(g.InfluenceValue(9, 12), 1);
    EXPECT_EQ(g.InfluenceValue(9, 13), 0);
    EXPECT_EQ(g.InfluenceFade(10, 10), 3);
    // A centre that is higher already changes nothing, and the stamp ends there.
    g.StampInfluence(5 * 128, 5 * 128, 10, 3);
    EXPECT_EQ(g.InfluenceValue(5, 5), 20);
    EXPECT_EQ(g.InfluenceValue(6, 5), 0);

    // Downhill: from (5, 5) the first lowest neighbour (left, up, right, down) is quiet enough.
    x = 5 * 128 + 10;
    y = 5 * 128 + 20;
    EXPECT_TRUE(g.FollowInfluenceDownhill(x, y, 4));
    EXPECT_EQ(x, 4 * 128);
    EXPECT_EQ(y, 5 * 128);
    // A point already quiet enough stays.
    x = 1500, y = 1700;
    EXPECT_TRUE(g.FollowInfluenceDownhill(x, y, 0));
    EXPECT_EQ(x, 1500);
    // A local minimum above the limit: no way down.
    g.ResetInfluence();
    for (int32_t cy = 0; cy < 16; ++cy)
        for (int32_t cx = 0; cx < 16; ++cx) g.SetInfluenceCell(cx, cy, 50, 0);
    g.SetInfluenceCell(3, 3, 20, 0);
    x = 3 * 128 + 5, y = 3 * 128 + 5;
    EXPECT_FALSE(g.FollowInfluenceDownhill(x, y, 10));
    EXPECT_EQ(x, 3 * 128 + 5);
    EXPECT_EQ(y, 3 * 128 + 5);
}

}  // namespace influence_test_detail
