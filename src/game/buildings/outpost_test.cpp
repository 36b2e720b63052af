// Outposts raise fake towers at the places of kind 7 of their picture, once, and only where the
// place lies on the map.
#include "game/buildings/outpost.h"

#include "game/buildings/town_hall_test_util.h"
#include "game/entity/entity.h"
#include "game/world/world.h"

#include <gtest/gtest.h>

#include <vector>

using halltest::THallTown;

namespace outpost_test_detail {

// Gives the outposts' picture ("plain") places of kind 7 at these view offsets.
void SetPlaces(const std::vector<TPoint>& places) {
    Entity& e = buildingtest::World::s_Plain;
    for (TPoint p : places) {
        e.points[e.pointCount++] = TEntityPoint{p.x, p.y, kPointFakeTower};
        e.pointTypeMask |= 1u << kPointFakeTower;
    }
}

std::vector<CZRBuilding*> Towers(CZRSettlement* s) {
    std::vector<CZRBuilding*> out;
    for (uint16_t h : s->GetBuildings())
        if (CZRBuilding* b = FindBuilding(h); b && b->IsFakeTower()) out.push_back(b);
    return out;
}

}  // namespace outpost_test_detail

using outpost_test_detail::SetPlaces;
using outpost_test_detail::Towers;

TEST(CZROutpost, FakeTowersStandOnlyAtPlacesInsideTheMap) {
    struct TCase {
        TPoint at;
        std::vector<TPoint> places;
        std::vector<int32_t> towerXs;  // in place order
    };
    const TCase cases[] = {
        {{4000, 4000}, {}, {}},                                       // no places: no towers
        {{4000, 4000}, {{0, -60}, {-40, 30}}, {4000, 3960}},
        {{8150, 4000}, {{0, -60}, {200, 0}, {-40, 30}}, {8150, 8110}},  // one beyond the right edge
        {{4000, 8180}, {{0, 100}, {30, -40}}, {4030}},                 // one beyond the bottom edge
        {{100, 4000}, {{-500, 0}}, {0}},                               // clamped onto the left edge
    };
    for (const TCase& c : cases) {
        THallTown t;
        SetPlaces(c.places);
        CZRSettlement* s = t.town.Make(0, 2, 0, 10, 20);
        CZRBuilding* outpost = t.Place<CZROutpost>("Outpost", s, c.at);
        EXPECT_TRUE(Towers(s).empty());  // thread 61 has not run yet
        t.town.w.Run(10);
        const std::vector<CZRBuilding*> towers = Towers(s);
        ASSERT_EQ(towers.size(), c.towerXs.size()) << c.at.x << "," << c.at.y;
        for (size_t i = 0; i < towers.size(); ++i) {
            EXPECT_EQ(towers[i]->GetPos().x, c.towerXs[i]);
            EXPECT_EQ(towers[i]->GetPlayer(), 2);
            EXPECT_EQ(towers[i]->GetScriptClass(), t.town.w.Class("FakeTower"));
            EXPECT_EQ(towers[i]->GetSettlementHandle(), s->GetHandle());
            const TRect r = t.town.w.map->GetBounds();
            const TPoint p = towers[i]->GetPos();
            EXPECT_TRUE(p.x >= r.left && p.x <= r.right && p.y >= r.top && p.y <= r.bottom);
        }
        // Once only.
        t.town.w.Run(5000);
        EXPECT_EQ(Towers(s).size(), c.towerXs.size());
        EXPECT_NE(outpost, nullptr);
    }
}

TEST(CZROutpost, TheEditorRaisesNoFakeTowers) {
    THallTown t;
    SetPlaces({{0, -60}});
    GetWorld().State().editor = true;
    CZRSettlement* s = t.town.Make(0, 2, 0, 10, 20);
    t.Place<CZROutpost>("Outpost", s, {4000, 4000});
    t.town.w.Run(100);
    EXPECT_TRUE(Towers(s).empty());
    GetWorld().State().editor = false;
}
