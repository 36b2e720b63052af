// The map analysis on maps drawn as text: land and sea areas, their neighbours and distances, and
// the GAIKAs grown from settlement and free seeds. The expected slot pictures are worked out by
// hand from the rules in lsa_map.h and global_ai.cpp.
#include "ai/ai_map_test_util.h"
#include "ai/global_ai.h"

#include <gtest/gtest.h>

#include <numeric>

using aitest::SlotPicture;
using aitest::TTextMap;

namespace {

std::vector<std::string> LSAPicture(const CZRLSAMap& m) {
    return SlotPicture(m.GetSlots(), m.GetSlotResX(), m.GetSlotResY());
}

// A 16 x 16-cell map of land with a walled lake of 2 x 2 terrain cells whose walls leave land
// diagonally next to it in three of the lake's four slots. The wall also covers the cell up and
// left of the lake, whose pass cells would look at the lake's terrain (a fill starts by the
// terrain 32 units right of and below a cell's corner) and start the land's fill in the water
// pass.
std::vector<std::string> LakeMap() {
    auto rows = TTextMap::Fill(16, 16, '.');
    rows[2] = "..###...........";
    rows[3] = "..#~~#..........";
    rows[4] = "..#~~#..........";
    rows[5] = "...##...........";
    return rows;
}

// Two walled islands in one sea, and a land strip cut off from the sea by two blocked slot rows.
std::vector<std::string> IslandsMap() {
    auto rows = TTextMap::Fill(32, 24, '~');
    const std::string ring = "~########~~~~~~~~########~~~~~~~";
    const std::string mid = "~#......#~~~~~~~~#......#~~~~~~~";
    rows[1] = rows[8] = ring;
    for (int y = 2; y <= 7; ++y) rows[y] = mid;
    for (int y = 16; y <= 19; ++y) rows[y] = std::string(32, '#');
    for (int y = 20; y <= 23; ++y) rows[y] = std::string(32, '.');
    return rows;
}

}  // namespace

TEST(CZRLSAMap, ALakeUnder256CellsIsNoAreaAndKeepsTheSlotsItEnteredFirst) {
    TTextMap t(LakeMap());
    CZRLSAMap m;
    std::vector<TZRLSA> lsas;
    m.Build(t.input.grids, &lsas);
    ASSERT_TRUE(m.IsBuilt());
    ASSERT_EQ(lsas.size(), 2u);
    EXPECT_EQ(lsas[0].type, TZRLSA::kNone);
    EXPECT_TRUE(lsas[0].dists.empty());
    EXPECT_EQ(lsas[1].type, TZRLSA::kLand);
    // 243 open terrain cells of 16 pass cells, less the first cell in each of the 63 slots the
    // land enters.
    EXPECT_EQ(lsas[1].coverage, 243u * 16 - 63);
    // The lake's fill ran first (water pass) and owns its four slots, though land reaches them.
    const std::vector<std::string> want = {"aaaaaaaa", "a..aaaaa", "a..aaaaa", "aaaaaaaa",
                                           "aaaaaaaa", "aaaaaaaa", "aaaaaaaa", "aaaaaaaa"};
    EXPECT_EQ(LSAPicture(m), want);
}

TEST(CZRLSAMap, AnAreaOfLandAndWaterTakesTheTypeOfMostSlotCentresAndHalfIsLand) {
    struct TCase {
        const char* what;
        bool oneMoreWaterSlot;
        int32_t type;
    };
    for (const TCase& c : {TCase{"half water", false, TZRLSA::kLand}, TCase{"one slot more", true, TZRLSA::kWater}}) {
        auto rows = TTextMap::Fill(16, 16, '.');
        for (auto& r : rows) r.replace(0, 8, 8, '~');
        if (c.oneMoreWaterSlot) rows[1][9] = '~';  // the centre of slot (4, 0)
        TTextMap t(rows);
        CZRLSAMap m;
        std::vector<TZRLSA> lsas;
        m.Build(t.input.grids, &lsas);
        ASSERT_EQ(lsas.size(), 2u) << c.what;
        EXPECT_EQ(lsas[1].type, c.type) << c.what;
    }
}

TEST(CZRLSAMap, IslandsOnOneSeaAreTwoApartAndLandNeverNeighboursLand) {
    TTextMap t(IslandsMap());
    CZRLSAMap m;
    std::vector<TZRLSA> lsas;
    m.Build(t.input.grids, &lsas);
    // The sea is filled first; then land row by row: the left island, the right one, the strip.
    const std::vector<std::string> want = {
        "aaaaaaaaaaaaaaaa", "abbbaaaaacccaaaa", "abbbaaaaacccaaaa", "abbbaaaaacccaaaa",
        "aaaaaaaaaaaaaaaa", "aaaaaaaaaaaaaaaa", "aaaaaaaaaaaaaaaa", "aaaaaaaaaaaaaaaa",
        "................", "................", "dddddddddddddddd", "dddddddddddddddd"};
    EXPECT_EQ(LSAPicture(m), want);
    ASSERT_EQ(lsas.size(), 5u);
    EXPECT_EQ(lsas[1].type, TZRLSA::kWater);
    for (int i : {2, 3, 4}) EXPECT_EQ(lsas[i].type, TZRLSA::kLand) << i;
    EXPECT_EQ(lsas[2].coverage, 36u * 16 - 9);
    EXPECT_EQ(lsas[1].adj, (std::vector<uint16_t>{2, 3}));
    EXPECT_EQ(lsas[2].adj, (std::vector<uint16_t>{1}));
    EXPECT_EQ(lsas[3].adj, (std::vector<uint16_t>{1}));
    EXPECT_TRUE(lsas[4].adj.empty());
    const uint16_t X = CZRLSAMap::kUnreachable;
    EXPECT_EQ(lsas[2].dists, (std::vector<uint16_t>{X, 1, 0, 2, X}));
    EXPECT_EQ(lsas[1].dists, (std::vector<uint16_t>{X, 0, 1, 1, X}));
    EXPECT_EQ(lsas[4].dists, (std::vector<uint16_t>{X, X, X, X, 0}));
}

TEST(CZRGlobalAI, AFullyBlockedMapHasOnlyTheEmptyAreaAndTheEmptyGAIKA) {
    TTextMap t(TTextMap::Fill(8, 8, '#'));
    CZRGlobalAI ai;
    ai.BuildMap(t.input);
    EXPECT_EQ(ai.GetLSAs().size(), 1u);
    ASSERT_EQ(ai.GetGAIKACount(), 1u);
    EXPECT_EQ(ai.GetGAIKA(0).centre.x, -1);
    EXPECT_EQ(ai.GetGAIKA(0).right, -1);
    EXPECT_EQ(std::accumulate(ai.GetSlots().begin(), ai.GetSlots().end(), 0), 0);
}

TEST(CZRGlobalAI, FreeGAIKAsCoverEveryAreaOfAMapWithoutSettlements) {
    TTextMap t(IslandsMap());
    CZRGlobalAI ai;
    ai.BuildMap(t.input);
    CZRLSAMap m;
    std::vector<TZRLSA> lsas;
    m.Build(t.input.grids, &lsas);
    size_t covered = 0, total = 0;
    for (int32_t y = 0; y < ai.GetSlotResY(); ++y)
        for (int32_t x = 0; x < ai.GetSlotResX(); ++x) {
            const uint16_t g = ai.GetSlotGAIKA(x, y), l = m.GetSlotLSA(x, y);
            EXPECT_EQ(g != 0, l != 0) << x << "," << y;
            if (g) {
                EXPECT_EQ(ai.GetGAIKA(g).lsa, l) << x << "," << y;
            }
            covered += g != 0;
        }
    for (size_t g = 1; g < ai.GetGAIKACount(); ++g) {
        const TZRGAIKA& r = ai.GetGAIKA(static_cast<uint16_t>(g));
        total += r.coverage;
        EXPECT_TRUE(std::is_sorted(r.adj.begin(), r.adj.end()));
        for (uint16_t h : r.adj) {
            const auto& back = ai.GetGAIKA(h).adj;
            EXPECT_NE(std::find(back.begin(), back.end(), g), back.end()) << g << " - " << h;
        }
    }
    EXPECT_EQ(total, covered);
    // An island of 3 x 3 slots is one small GAIKA that stays: it has no neighbour in its area.
    const uint16_t island = ai.GetGAIKAAt(2 * 128, 2 * 128);
    ASSERT_NE(island, 0);
    EXPECT_EQ(ai.GetGAIKA(island).coverage, 9);
    EXPECT_EQ(ai.GetGAIKA(island).lsa, 2);
    // Off the map: nothing.
    EXPECT_EQ(ai.GetGAIKAAt(-1, 100), 0);
    EXPECT_EQ(ai.GetGAIKAAt(100, -1), 0);
    EXPECT_EQ(ai.GetGAIKAAt(32 * 64, 0), 0);
    EXPECT_EQ(ai.GetLSAAt(-5, -5), 0);
}

TEST(CZRGlobalAI, TwoSettlementSeedsOfEqualPriorityGiveTheSlotToTheLaterOne) {
    TTextMap t(TTextMap::Fill(32, 32, '.'));
    t.AddSettlement(5, 5);
    t.AddSettlement(9, 5);
    CZRGlobalAI ai;
    ai.BuildMap(t.input);
    ASSERT_EQ(ai.GetGAIKACount(), 3u);
    EXPECT_EQ(ai.GetSettlementGAIKA(0), 1);
    EXPECT_EQ(ai.GetSettlementGAIKA(1), 2);
    // Slot 7 is two slots from both seeds: the later seed takes it.
    EXPECT_EQ(ai.GetSlotGAIKA(6, 5), 1);
    EXPECT_EQ(ai.GetSlotGAIKA(7, 5), 2);
    const TZRGAIKA& g = ai.GetGAIKA(2);
    EXPECT_EQ(std::vector<int>({g.left, g.top, g.right, g.bottom}), std::vector<int>({7, 0, 15, 15}));
    EXPECT_EQ(g.settlement, 1);
    EXPECT_EQ(g.centre.x, 9 * 128 + 64);
    EXPECT_EQ(g.coverage, 9 * 16);
    EXPECT_EQ(ai.GetGAIKA(1).adj, (std::vector<uint16_t>{2}));
}

TEST(CZRGlobalAI, AShipyardsGAIKAHoldsItsCentralBuildingsSlotOnTheWater) {
    auto rows = TTextMap::Fill(32, 16, '.');
    for (auto& r : rows) r.replace(14, 18, "##~~~~~~~~~~~~~~~~");
    TTextMap t(rows);
    // The shipyard stands on the water; its ground access point is on the land.
    TZRAISettlementSeeds& s = t.AddSettlement(9, 3);
    s.buildings[0].origin = TPoint{5 * 128 + 64, 3 * 128 + 64};
    CZRGlobalAI ai;
    ai.BuildMap(t.input);
    const uint16_t g = ai.GetSettlementGAIKA(0);
    ASSERT_EQ(g, 1);
    EXPECT_EQ(ai.GetGAIKAAt(9 * 128 + 64, 3 * 128 + 64), g);
    EXPECT_EQ(ai.GetLSAs()[ai.GetGAIKA(g).lsa].type, TZRLSA::kLand);
    EXPECT_EQ(ai.GetGAIKA(g).centre.x, 5 * 128 + 64);
    // The nearest water GAIKA from the shipyard, the land area excluded.
    const uint16_t w = ai.FindGAIKANear(9 * 128 + 64, 3 * 128 + 64, true, ai.GetGAIKA(g).lsa);
    ASSERT_NE(w, 0);
    EXPECT_EQ(ai.GetLSAs()[ai.GetGAIKA(w).lsa].type, TZRLSA::kWater);
}

TEST(CZRGlobalAI, ASmallFreeGAIKAMergesIntoItsNeighbourAndTheLastTakesItsIndex) {
    // One row of 40 open slots: free seeds at slots 0, 16 and 32 grow into GAIKAs over slots
    // 0-7, 8-23 and 24-39. The first covers a box of 8 slots: it goes to its neighbour, and the
    // last GAIKA moves into its index.
    auto rows = TTextMap::Fill(80, 8, '#');
    rows[0] = rows[1] = std::string(80, '.');
    TTextMap t(rows);
    CZRGlobalAI ai;
    ai.BuildMap(t.input);
    ASSERT_EQ(ai.GetGAIKACount(), 3u);
    for (int x : {0, 7, 8, 23}) EXPECT_EQ(ai.GetSlotGAIKA(x, 0), 2) << x;
    for (int x : {24, 39}) EXPECT_EQ(ai.GetSlotGAIKA(x, 0), 1) << x;
    const TZRGAIKA& moved = ai.GetGAIKA(1);
    const TZRGAIKA& grown = ai.GetGAIKA(2);
    EXPECT_EQ(std::vector<int>({moved.left, moved.right, grown.left, grown.right}), std::vector<int>({24, 39, 0, 23}));
    EXPECT_EQ(moved.coverage, 16);
    EXPECT_EQ(grown.coverage, 24);
    // Centres: the middle slot of the box, passable.
    EXPECT_EQ(moved.centre.x, 31 * 128);
    EXPECT_EQ(grown.centre.x, 11 * 128);
    EXPECT_EQ(moved.adj, (std::vector<uint16_t>{2}));
}
