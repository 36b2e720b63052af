#include "engine/core/isqrt.h"
#include "game/buildings/settlement.h"
#include "game/buildings/teleport.h"
#include "game/objects/script_obj.h"
#include "game/units/experience.h"
#include "game/units/unit.h"
#include "randommap/random_map_script.h"
#include "randommap/rm_stage_test_util.h"

#include <gtest/gtest.h>

#include <cmath>

namespace objects_test_detail {

using rmstage::StageTest;

uint32_t Dist(TPoint a, TPoint b) {
    const int64_t dx = a.x - b.x, dy = a.y - b.y;
    return ISqrt(static_cast<uint32_t>(dx * dx + dy * dy));
}

class ObjectsTest : public StageTest {
protected:
    // A generator on a quiet map with the templates read and a relief grid.
    CZRRandomMapGenerator& Ready(uint32_t side) {
        CZRRandomMapGenerator& g = Make(side);
        EXPECT_EQ(g.GetSettlementTemplates().ImportSettlements("data/random_map.obj.xml", "data/none.grid"), nullptr);
        g.ResetInfluence();
        g.SetRelief(Relief(0.5f));
        return g;
    }
    // The entries of a PlaceGameObjects block given as GameObj elements, read by the script.
    std::vector<TGameObjEntry> Entries(const std::string& objs) {
        CZRRmScript s(*gen, placements);
        EXPECT_EQ(s.RunText("<s><PlaceGameObjects>" + objs + "</PlaceGameObjects></s>"), nullptr);
        std::vector<TGameObjEntry> out;
        for (int32_t i = 0; i < s.GetEntryCount(); ++i) out.push_back(s.GetEntry(i));
        return out;
    }
    void SetUp() override {
        StageTest::SetUp();
        placements.placeGameObjects = [](CZRRmScript&) { return static_cast<ErrName>(nullptr); };
    }
    TRmScriptPlacements placements;
};

TEST_F(ObjectsTest, TheMinimumPassSharesTriesOutEvenlyAndTheMaximumPassGoesOn) {
    Ready(8192);
    // A holds one minimum try, B three: B, B, A, B.
    std::vector<TGameObjEntry> e =
        Entries("<GameObj class='Stone' min='1' max='1' mindist='0'/><GameObj class='Hut' min='3' max='3' mindist='0'/>");
    gen->PlaceGameObjects(e.data(), 2);
    std::vector<std::string> order;
    for (CZRMapObj* o : Objects()) order.push_back(o->GetScriptClass()->GetName());
    EXPECT_EQ(order, (std::vector<std::string>{"Hut", "Hut", "Stone", "Hut"}));
    EXPECT_EQ(e[0].placed, 1);
    EXPECT_EQ(e[1].placed, 3);

    // C (min 2, max 2) gets no try of the maximum pass, D (max 2) both of it.
    Ready(8192);
    e = Entries("<GameObj class='Stone' min='2' max='2' mindist='0'/><GameObj class='Hut' min='0' max='2' mindist='0'/>");
    gen->PlaceGameObjects(e.data(), 2);
    EXPECT_EQ(e[0].tries, 2);
    EXPECT_EQ(e[1].tries, 2);
    EXPECT_EQ(ObjectsOf("Stone").size(), 2u);
    EXPECT_EQ(ObjectsOf("Hut").size(), 2u);
}

TEST_F(ObjectsTest, GroupsOfWolvesBelongToTheWildAndCountAsNotPlaced) {
    Ready(8192);
    std::vector<TGameObjEntry> e = Entries("<GameObj class='Wolf' min='6' mingroup='2' maxgroup='4' groupdist='80' mindist='0'/>");
    ASSERT_EQ(e.size(), 1u);
    for (int32_t k = 0; k < 6; ++k) {
        const size_t before = ObjectsOf("Wolf").size();
        ASSERT_TRUE(gen->PlaceGroup(e[0], TPoint{1000 + 1000 * (k % 3), 2000 + 2500 * (k / 3)}));
        const size_t made = ObjectsOf("Wolf").size() - before;
        EXPECT_TRUE(made == 2 || made == 3) << made;
    }
    for (CZRMapObj* o : ObjectsOf("Wolf")) {
        auto* u = ZrCast<CZRUnit>(o);
        ASSERT_NE(u, nullptr);
        EXPECT_EQ(u->GetPlayer(), 14);
        EXPECT_EQ(u->GetExperience(), ExperienceForLevel(13));
    }
    // Members keep the group distance from each other.
    const std::vector<CZRMapObj*> wolves = ObjectsOf("Wolf");
    for (size_t i = 0; i < wolves.size(); ++i)
        for (size_t j = i + 1; j < wolves.size(); ++j)
            EXPECT_GE(Dist(TPoint{wolves[i]->x, wolves[i]->y}, TPoint{wolves[j]->x, wolves[j]->y}), 80u);

    // Through the whole step no group counts as placed.
    Ready(8192);
    e = Entries("<GameObj class='Wolf' min='3' mingroup='2' maxgroup='4' mindist='0'/>");
    gen->PlaceGameObjects(e.data(), 1);
    EXPECT_EQ(e[0].placed, 0);
    EXPECT_EQ(e[0].tries, 3);
    EXPECT_GE(ObjectsOf("Wolf").size(), 6u);
    EXPECT_EQ(e[0].placedPoints.size(), 3u);
}

TEST_F(ObjectsTest, TeleportsComeInLinkedPairsFarApart) {
    WriteConstants({{"TeleportMinDist", "50"}});
    Ready(16384);
    std::vector<TGameObjEntry> e = Entries("<GameObj class='Cave' min='3' mindist='0'/>");
    gen->PlaceGameObjects(e.data(), 1);
    const std::vector<CZRMapObj*> caves = ObjectsOf("Cave");
    ASSERT_EQ(caves.size(), 6u);
    EXPECT_EQ(e[0].placed, 3);
    for (size_t i = 0; i < caves.size(); i += 2) {
        auto* a = ZrCast<CZRTeleport>(caves[i]);
        auto* b = ZrCast<CZRTeleport>(caves[i + 1]);
        ASSERT_TRUE(a && b);
        EXPECT_EQ(a->GetDestination(), b->GetHandle());
        EXPECT_EQ(b->GetDestination(), a->GetHandle());
        EXPECT_GE(Dist(TPoint{a->x, a->y}, TPoint{b->x, b->y}), 8192u);
    }
    // A pair whose second cave cannot be stamped takes the first back with its settlement.
    Ready(16384);
    e = Entries("<GameObj class='Portal' min='12' mindist='0'/>");
    gen->PlaceGameObjects(e.data(), 1);
    const std::vector<CZRMapObj*> portals = ObjectsOf("Portal");
    EXPECT_EQ(portals.size(), static_cast<size_t>(2 * e[0].placed));
    for (CZRMapObj* p : portals) EXPECT_NE(ZrCast<CZRTeleport>(p)->GetDestination(), 0xFFFF);
    int32_t settlements = 0;
    for (int32_t i = 0; i < map->GetSettlementCount(); ++i) settlements += map->GetSettlement(i) != nullptr;
    EXPECT_EQ(settlements, static_cast<int32_t>(portals.size()));

    // Without the constant no teleport is placed.
    WriteConstants({{"TeleportMinDist", ""}});
    Ready(16384);
    e = Entries("<GameObj class='Cave' min='2' mindist='0'/>");
    gen->PlaceGameObjects(e.data(), 1);
    EXPECT_TRUE(ObjectsOf("Cave").empty());
}

TEST_F(ObjectsTest, VillagesKeepTheirDistanceFromThePlayersOwn) {
    CZRRandomMapGenerator& g = Ready(16384);
    g.GetTemplateSlots() = {TRmTemplateSlot{1, TPoint{3000, 3000}}, TRmTemplateSlot{2, TPoint{12000, 12000}}};
    g.GetRaceEntry(0) = TRmRaceEntry{0, 0, 2, 3000, 3000, 4000, 3000};
    g.GetRaceEntry(1) = TRmRaceEntry{1, 0, 2, 12000, 12000, 11000, 12000};
    std::vector<TGameObjEntry> e = Entries("<GameObj SetName='Village' min='12' mindist='3000'/>");
    gen->PlaceGameObjects(e.data(), 1);
    ASSERT_GE(e[0].placedPoints.size(), 2u + 4u);
    EXPECT_EQ(e[0].placedPoints[0], (TPoint{4000, 3000}));
    EXPECT_EQ(e[0].placedPoints[1], (TPoint{11000, 12000}));
    for (size_t i = 2; i < e[0].placedPoints.size(); ++i)
        for (size_t j = 0; j < i; ++j) EXPECT_GE(Dist(e[0].placedPoints[i], e[0].placedPoints[j]), 3000u);
    EXPECT_EQ(static_cast<size_t>(e[0].placed) + 2, e[0].placedPoints.size());
    // Each village made is a settlement of the wild player with the villages' starting population.
    int32_t villages = 0;
    for (int32_t i = 0; i < map->GetSettlementCount(); ++i)
        if (auto* s = ZrCast<CZRSettlement>(map->GetSettlement(i))) {
            ++villages;
            EXPECT_EQ(s->GetPlayer(), 14);
            EXPECT_EQ(s->population, 10);
        }
    EXPECT_EQ(villages, e[0].placed);
}

TEST_F(ObjectsTest, OnlyASettlementThePlacementMadeGetsAStartingPopulation) {
    Ready(8192);
    // Settlement 0 is a player's village of population 3.
    std::unique_ptr<CFractalNoise> relief = Relief(0.5f);
    int32_t first = -1;
    RndMap& store = gen->GetSettlementTemplates();
    ASSERT_EQ(store.ImportMapObjects(*relief, 0.1f, store.FindTemplate("Gaul Village 1"), 2000, 2000, 1, nullptr, nullptr, &first),
              nullptr);
    ASSERT_EQ(first, 0);
    // What a hut's own settlement holds without the bonus.
    int32_t bare = -1;
    ASSERT_EQ(store.ImportMapObjects(*relief, 0.1f, -1, 6000, 6000, 1, nullptr, "Hut", &bare), nullptr);
    const int32_t bareMax = ZrCast<CZRSettlement>(map->GetSettlement(bare))->maxpop;
    auto* village = ZrCast<CZRSettlement>(map->GetSettlement(0));
    village->population = 3;
    // A plain object makes no settlement; a hut has one of its own and brings its house bonus.
    std::vector<TGameObjEntry> e =
        Entries("<GameObj class='Stone' min='2' mindist='0'/><GameObj class='Hut' min='1' mindist='0' rescue='1'/>");
    ASSERT_EQ(e.size(), 2u);
    gen->PlaceGameObjects(e.data(), 2);
    EXPECT_EQ(ObjectsOf("Stone").size(), 2u);
    EXPECT_EQ(village->population, 3);
    const std::vector<CZRMapObj*> huts = ObjectsOf("Hut");
    ASSERT_EQ(huts.size(), 2u);
    EXPECT_EQ(ZrCast<CZRScriptObj>(huts[1])->GetPlayer(), 15);
    CZRSettlement* own = nullptr;
    for (int32_t i = 0; i < map->GetSettlementCount(); ++i)
        if (auto* s = ZrCast<CZRSettlement>(map->GetSettlement(i)); s && s->GetPlayer() == 15) own = s;
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(own->maxpop, bareMax + 3);
}

TEST_F(ObjectsTest, CandidatesSlideToQuietCellsAndKeepClearOfEachOther) {
    Ready(4096);  // 32 x 32 influence cells
    for (int32_t y = 0; y < 32; ++y)
        for (int32_t x = 0; x < 32; ++x) gen->SetInfluenceCell(x, y, std::abs(x - 20) + std::abs(y - 9), 0);
    std::vector<TGameObjEntry> e = Entries("<GameObj class='Stone' inf-max='0'/><GameObj class='Ghost'/><GameObj/>");
    TPoint p{};
    ASSERT_TRUE(gen->FindCandidatePoint(e[0], &p));
    EXPECT_EQ(p, (TPoint{20 * 128, 9 * 128}));
    // Another point must keep mindist (1500) from it: there is no other quiet cell.
    e[0].placedPoints.push_back(p);
    EXPECT_FALSE(gen->FindCandidatePoint(e[0], &p));
    // A class that does not exist cannot be placed and takes no draw.
    const uint32_t seed = Sync().GetSeed();
    EXPECT_FALSE(gen->FindCandidatePoint(e[1], &p));
    EXPECT_EQ(Sync().GetSeed(), seed);
    // An entry without a class keeps 10 cells from the border.
    for (int32_t y = 0; y < 32; ++y)
        for (int32_t x = 0; x < 32; ++x) gen->SetInfluenceCell(x, y, 0, 0);
    for (int32_t i = 0; i < 200; ++i) {
        ASSERT_TRUE(gen->FindCandidatePoint(e[2], &p));
        EXPECT_GE(p.x, 320);
        EXPECT_LE(p.x, 4096 - 11 * 32);
    }
}

TEST_F(ObjectsTest, BenefitGoesWhereItEvensOutThePlayers) {
    CZRRandomMapGenerator& g = Ready(8192);
    g.GetTemplateSlots() = {TRmTemplateSlot{1, TPoint{1000, 1000}}, TRmTemplateSlot{2, TPoint{7000, 7000}}};
    g.GetRaceEntry(0) = TRmRaceEntry{0, 0, 2, 1000, 1000, 2000, 1000};
    g.GetRaceEntry(1) = TRmRaceEntry{1, 0, 2, 7000, 7000, 6000, 7000};
    const float even[8] = {5, 5, -1, -1, -1, -1, -1, -1};
    const float uneven[8] = {1, 3, -1, -1, -1, -1, -1, -1};
    const float none[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
    EXPECT_FLOAT_EQ(CZRRandomMapGenerator::BenefitSpread(even), 0.0f);
    EXPECT_FLOAT_EQ(CZRRandomMapGenerator::BenefitSpread(uneven), 0.5f);
    EXPECT_FLOAT_EQ(CZRRandomMapGenerator::BenefitSpread(none), 0.0f);

    float totals[8] = {0, 0, -1, -1, -1, -1, -1, -1};
    g.AddBenefit(totals, TPoint{1000, 1100}, 4);
    EXPECT_FLOAT_EQ(totals[0], 4.0f * 8192.0f / 100.0f);
    EXPECT_FLOAT_EQ(totals[1], static_cast<float>(4.0 * 8192.0 / std::sqrt(6000.0 * 6000.0 + 5900.0 * 5900.0)));
    EXPECT_EQ(totals[2], -1.0f);

    // The step starts the players' totals at 0 and the others' at -1.
    g.PlaceGameObjects(nullptr, 0);
    const float* t = g.GetBenefitTotals();
    EXPECT_EQ(t[0], 0.0f);
    EXPECT_EQ(t[1], 0.0f);
    EXPECT_EQ(t[2], -1.0f);
    // Once the first player has received much, the point that evens out is the one near the
    // second player, though not on his town.
    EXPECT_EQ(g.ChooseBalancedPoint({TPoint{1000, 1200}}, 10), 0);
    EXPECT_FLOAT_EQ(t[0], 10.0f * 8192.0f / 200.0f);
    EXPECT_EQ(g.ChooseBalancedPoint({TPoint{1500, 1500}, TPoint{4000, 4000}, TPoint{6900, 6900}, TPoint{7000, 7000}}, 10), 2);
    EXPECT_GT(t[1], 500.0f);
}

}  // namespace objects_test_detail
