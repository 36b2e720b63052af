/*
 * Runs the generator's race-point step and the settlement helpers around it against small fixture
 * maps and template files. The placement tests set the races and two fixed slots, seed the
 * synchronised random generator and call PlaceRacePoints, then read towns and villages back
 * through the race entries and the per-race point lists. The other tests call one helper each: the
 * nearest-race lookup, the template pick by prefix, the starting population and the template
 * import. Seeds are set just before the call under test, because every draw moves the shared
 * generator on.
 */
#include "engine/core/random.h"
#include "game/buildings/settlement.h"
#include "game/units/warehouse.h"
#include "randommap/rm_stage_test_util.h"

#include <gtest/gtest.h>

namespace race_points_test_detail {

using rmstage::StageTest;

class RacePointsTest : public StageTest {
protected:
    // Two slots on an 8192 map: slot 0 at (2000, 2000), slot 1 at (6000, 6000).
    CZRRandomMapGenerator& TwoSlots() {
        CZRRandomMapGenerator& g = Make(8192);
        g.GetTemplateSlots() = {TRmTemplateSlot{1, TPoint{2000, 2000}}, TRmTemplateSlot{2, TPoint{6000, 6000}}};
        return g;
    }
    static TRect Rect(const RndMap& store, int32_t index, int32_t x, int32_t y) {
        const TRmSettlementTemplate& t = store.GetTemplates()[static_cast<size_t>(index)];
        // Half the width is rounded down and the full width added back, so an odd size leans to
        // the right and bottom. A width of 81 centred on x = 2000 gives 1960 to 2041.
        return TRect{x - t.width / 2, y - t.height / 2, x - t.width / 2 + t.width, y - t.height / 2 + t.height};
    }
};

TEST_F(RacePointsTest, TownsByPeopleAndVillagesInsideAndClearOfOtherTowns) {
    settings.race[0] = 1;  // Rome
    settings.race[1] = 0;  // Gaul
    // Several seeds are tried because the village position is drawn; the checks below are rules
    // that hold for any draw, not fixed coordinates.
    for (uint32_t seed : {1u, 2u, 3u, 4u, 5u}) {
        CZRRandomMapGenerator& g = TwoSlots();
        Sync().SetSeed(seed);
        ASSERT_EQ(g.PlaceRacePoints(), nullptr);
        const RndMap& store = g.GetSettlementTemplates();
        const TRmRaceEntry& a = g.GetRaceEntry(0);
        const TRmRaceEntry& b = g.GetRaceEntry(1);
        EXPECT_EQ(a.player, 0);
        EXPECT_EQ(b.player, 1);
        // A slot without a race point keeps player -1, the mark by which the generator skips an
        // entry when it imports settlements.
        EXPECT_EQ(g.GetRaceEntry(2).player, -1);
        EXPECT_EQ(store.GetTemplates()[static_cast<size_t>(a.townTemplate)].name, "Rome Town 1");
        EXPECT_EQ(store.GetTemplates()[static_cast<size_t>(a.villageTemplate)].name, "Rome Village 1");
        EXPECT_EQ(store.GetTemplates()[static_cast<size_t>(b.townTemplate)].name, "Gaul Town 1");
        EXPECT_EQ(a.townX, 2000);
        EXPECT_EQ(a.townY, 2000);
        // The lists are indexed by race, not by slot: slot 0 plays race 1, so its town is in list
        // 1 and the town of slot 1 is in list 0.
        EXPECT_EQ(g.GetRacePoints(1), (std::vector<TPoint>{TPoint{2000, 2000}}));
        EXPECT_EQ(g.GetRacePoints(0), (std::vector<TPoint>{TPoint{6000, 6000}}));
        // The inner rectangle: the map shrunk by 8192 / 16 = 512 on every side.
        const TRect inner{512, 512, 8191 - 512, 8191 - 512};
        for (int32_t s = 0; s < 2; ++s) {
            const TRmRaceEntry& e = g.GetRaceEntry(s);
            const TRmRaceEntry& o = g.GetRaceEntry(1 - s);
            const TRect v = Rect(store, e.villageTemplate, e.villageX, e.villageY);
            EXPECT_TRUE(v.left >= inner.left && v.top >= inner.top && v.right <= inner.right && v.bottom <= inner.bottom) << seed;
            // A village must keep 256 units clear of the other slot's town, so that town's
            // rectangle is grown by this much on each side before the test.
            TRect town = Rect(store, o.townTemplate, o.townX, o.townY);
            town = TRect{town.left - 256, town.top - 256, town.right + 256, town.bottom + 256};
            // Both rectangles count their edges as inside, so a village that just touches the
            // grown town already counts as overlapping.
            const bool overlap = v.left <= town.right && town.left <= v.right && v.top <= town.bottom && town.top <= v.bottom;
            EXPECT_FALSE(overlap) << seed;
            // The first try lands at the base distance plus at most 199 (the draw) and the tries so far.
            const int64_t dx = e.villageX - e.townX, dy = e.villageY - e.townY;
            EXPECT_GE(dx * dx + dy * dy, int64_t{899} * 899) << seed;
        }
    }
}

TEST_F(RacePointsTest, NoRoomForAVillageEndsTheGenerationAndMissingKeysAreHandled) {
    // A village 100000 units from its town cannot lie on a map 8192 units wide, so every try must
    // fail and the step must end with an error instead of looping on.
    WriteConstants({{"pxBaseVillageDist", "100000"}});
    EXPECT_EQ(TwoSlots().PlaceRacePoints(), ERR_WHATAMESS);

    WriteConstants({{"pxBaseVillageDist", ""}});
    EXPECT_EQ(TwoSlots().PlaceRacePoints(), ERR_BADPARAMS);

    // Without pxVillageDistAdd the extra distance is drawn below 128.
    WriteConstants({{"pxVillageDistAdd", ""}, {"pxBaseVillageDist", "1000"}});
    CZRRandomMapGenerator& g = TwoSlots();
    Sync().SetSeed(9);
    ASSERT_EQ(g.PlaceRacePoints(), nullptr);
    const TRmRaceEntry& e = g.GetRaceEntry(0);
    const int64_t dx = e.villageX - e.townX, dy = e.villageY - e.townY;
    // The limit is the base of 1000, the greatest draw of 127 and 200 units of allowance for
    // further tries, 1327 in all. Squares are compared in 64 bits to avoid taking a root.
    EXPECT_LE(dx * dx + dy * dy, int64_t{1000 + 127 + 200} * (1000 + 127 + 200));
}

TEST_F(RacePointsTest, RaceAtPointTiesAndEmptyListsGiveRome) {
    CZRRandomMapGenerator& g = Make(8192);
    // With both lists empty there is nothing to measure, and the answer falls back to race 1.
    EXPECT_EQ(g.GetRaceAtPoint(100, 100), 1);
    g.GetRacePoints(0).push_back(TPoint{1000, 1000});  // Gaul only
    // Distance does not matter while one race alone has points: even the far corner belongs to
    // race 0.
    EXPECT_EQ(g.GetRaceAtPoint(7000, 7000), 0);
    g.GetRacePoints(1).push_back(TPoint{3000, 1000});
    const struct {
        int32_t x, y, want;
    } cases[] = {{1100, 1000, 0}, {2000, 1000, 1}, {2001, 1000, 1}, {1999, 1000, 0}, {2900, 5000, 1}};
    for (const auto& c : cases) EXPECT_EQ(g.GetRaceAtPoint(c.x, c.y), c.want) << c.x << "," << c.y;
    g.GetRacePoints(0).clear();
    EXPECT_EQ(g.GetRaceAtPoint(0, 0), 1);
}

TEST_F(RacePointsTest, PicksAmongTheFirst64TemplatesOfAPrefixWithOneDraw) {
    std::string text = "<settlements>";
    // Seventy matching templates exceed the limit of 64 candidates. They are the whole file, so a
    // template's index equals its number and the drawn value can be compared with the result
    // directly.
    for (int32_t i = 0; i < 70; ++i)
        text += "<settlement name='Gaul Camp " + std::to_string(i) + "'><scriptobj class='Hut' x='1000' y='1000'/></settlement>";
    ASSERT_TRUE(world.folder.WriteFile("data/random_map.obj.xml", text + "</settlements>"));
    CZRRandomMapGenerator& g = Make(8192);
    ASSERT_EQ(g.GetSettlementTemplates().ImportSettlements("data/random_map.obj.xml", "data/none.grid"), nullptr);
    Sync().SetSeed(44);
    EXPECT_EQ(g.PickTemplateByPrefix("Rome Camp"), -1);
    // A prefix without a match must not draw, or the shared sequence would shift for everything
    // after it.
    EXPECT_EQ(Sync().GetSeed(), 44u);
    for (uint32_t seed = 1; seed < 40; ++seed) {
        Sync().SetSeed(seed);
        // A second generator with the same seed predicts the pick. Equal seeds afterwards show
        // that the call made exactly one draw.
        CLcgRandom copy(seed);
        const int32_t want = copy.Random(0, 63);
        EXPECT_EQ(g.PickTemplateByPrefix("Gaul Camp"), want);
        EXPECT_EQ(Sync().GetSeed(), copy.GetSeed());
    }
    // The prefix compares case and all its letters.
    EXPECT_EQ(g.PickTemplateByPrefix("gaul Camp"), -1);
    // The trailing space makes the prefix longer than the name "Gaul Camp 69", so it cannot match.
    EXPECT_EQ(g.PickTemplateByPrefix("Gaul Camp 69 "), -1);
}

TEST_F(RacePointsTest, StartingPopulationOfTownsAndVillagesOnly) {
    CZRRandomMapGenerator& g = Make(8192);
    RndMap& store = g.GetSettlementTemplates();
    ASSERT_EQ(store.ImportSettlements("data/random_map.obj.xml", "data/none.grid"), nullptr);
    std::unique_ptr<CFractalNoise> relief = Relief(0.5f);
    int32_t town = -1, village = -1, ruin = -1;
    ASSERT_EQ(store.ImportMapObjects(*relief, 0.1f, store.FindTemplate("Gaul Town 1"), 2000, 2000, 1, nullptr, nullptr, &town),
              nullptr);
    ASSERT_EQ(store.ImportMapObjects(*relief, 0.1f, store.FindTemplate("Gaul Village 1"), 5000, 2000, 1, nullptr, nullptr,
                                     &village),
              nullptr);
    ASSERT_EQ(store.ImportMapObjects(*relief, 0.1f, store.FindTemplate("Gaul Ruin"), 5000, 5000, 1, nullptr, nullptr, &ruin),
              nullptr);
    auto* t = ZrCast<CZRSettlement>(map->GetSettlement(town));
    auto* v = ZrCast<CZRSettlement>(map->GetSettlement(village));
    auto* r = ZrCast<CZRSettlement>(map->GetSettlement(ruin));
    ASSERT_TRUE(t && v && r);
    // The figures are read before the calls below change them; the ruin's serve to show that it is
    // left alone.
    const int32_t max = t->maxpop, ruinPop = r->population, ruinMax = r->maxpop;
    // The town must start with gold, otherwise the zero expected later would prove nothing.
    ASSERT_GT(t->GetWarehouse()->GetResource(kResourceGold), 0);
    g.SetStartingPopulation(town);
    g.SetStartingPopulation(village);
    g.SetStartingPopulation(ruin);
    // An index of -1 stands for no settlement and has to be accepted without effect.
    g.SetStartingPopulation(-1);
    EXPECT_EQ(t->maxpop, max / 2);
    EXPECT_EQ(t->population, 5);
    EXPECT_EQ(t->GetWarehouse()->GetResource(kResourceGold), 0);
    EXPECT_EQ(t->GetWarehouse()->GetResource(kResourceFood), 0);
    EXPECT_EQ(v->population, 10);
    EXPECT_EQ(r->population, ruinPop);
    EXPECT_EQ(r->maxpop, ruinMax);
}

TEST_F(RacePointsTest, TemplatesWithoutPictureBoundsTakeTheirExtentFromTheClassRadius) {
    // A right edge left of the left edge makes the rectangle empty, which forces the fallback to
    // the class radius.
    rmstage::g_Hut.bounds = TRect{0, 0, -1, -1};  // a game's entities: no pictures read
    CZRRandomMapGenerator& g = Make(8192);
    RndMap& store = g.GetSettlementTemplates();
    ASSERT_EQ(store.ImportSettlements("data/random_map.obj.xml", "data/none.grid"), nullptr);
    const TRmSettlementTemplate& ruin = store.GetTemplates()[static_cast<size_t>(store.FindTemplate("Gaul Ruin"))];
    EXPECT_EQ(ruin.width, 81);  // the hut's radius 40 on both sides
    EXPECT_EQ(ruin.originX, 5000);
    // Object positions are stored relative to the template's origin, so the hut at the origin
    // itself has x = 0.
    EXPECT_EQ(store.GetObjects()[static_cast<size_t>(ruin.firstObject)].x, 0);
    // The town: the hall keeps its entity's rectangle, the hut its radius square.
    const TRmSettlementTemplate& town = store.GetTemplates()[static_cast<size_t>(store.FindTemplate("Gaul Town 1"))];
    // Both end columns belong to the extent, hence the added one: 900 to 1340 is 441 wide.
    EXPECT_EQ(town.width, 1340 - 900 + 1);
}

}  // namespace race_points_test_detail
