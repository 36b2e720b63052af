// Holders: capacity and forced entries, what the settlement hears, the repair amount, the list of
// all holders and what a destroyed holder does with its units.
#include "game/buildings/holder.h"

#include "game/buildings/settlement_test_util.h"
#include "game/units/unit.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

using settlement_test_detail::TTown;

namespace holder_test_detail {

// A building that counts the units entering and leaving its settlement's garrison.
class CCountingBuilding : public CZRBuilding {
public:
    using CZRBuilding::CZRBuilding;
    void OnUnitEntered(CZRMapObj*) override { ++entered; }
    void OnUnitLeft(CZRMapObj*) override { ++left; }
    int entered = 0, left = 0;
};

}  // namespace holder_test_detail

TEST(CZRHolder, CapacityTwoRefusesAThirdUnlessForced) {
    TTown t;
    CZRSettlement* s = t.Make(0, 1, 1, 20, 20);
    auto* b = new holder_test_detail::CCountingBuilding(t.w.Class("Tower"), 1);
    b->StartScripts();
    s->AddBuilding(b);
    CZRHolder* h = s->GetHolderObject();
    ASSERT_EQ(h->GetMaxUnits(), 2);
    CZRUnit* u[3];
    for (int i = 0; i < 3; ++i) u[i] = t.Unit("Soldier", {500 + 50 * i, 500}, 1);
    EXPECT_TRUE(PutUnitInHolder(u[0], h->GetHandle(), false));
    EXPECT_TRUE(PutUnitInHolder(u[1], h->GetHandle(), false));
    EXPECT_FALSE(PutUnitInHolder(u[2], h->GetHandle(), false));
    EXPECT_EQ(h->GetUnitCount(), 2);
    EXPECT_EQ(u[2]->GetPos(), (TPoint{600, 500}));  // a refused unit stays where it is
    EXPECT_TRUE(PutUnitInHolder(u[2], h->GetHandle(), true));
    EXPECT_EQ(h->GetUnitCount(), 3);
    EXPECT_EQ(b->entered, 3);
    EXPECT_EQ(u[2]->GetHolderHandle(), h->GetHandle());
    EXPECT_EQ(u[2]->GetPos(), kOffMapPoint);
    // A unit already inside: true, and nobody hears of it again.
    EXPECT_TRUE(h->AddUnit(static_cast<uint16_t>(u[0]->GetHandle()), false));
    EXPECT_EQ(h->GetUnitCount(), 3);
    EXPECT_EQ(b->entered, 3);
    // Leaving: the list shrinks; a unit that is not inside changes nothing but is still told.
    u[1]->LeaveHolder();
    EXPECT_EQ(h->GetUnitCount(), 2);
    EXPECT_EQ(b->left, 1);
    h->RemoveUnit(12345);
    EXPECT_EQ(h->GetUnitCount(), 2);
    EXPECT_EQ(b->left, 2);
    const std::deque<uint16_t> expected{static_cast<uint16_t>(u[0]->GetHandle()), static_cast<uint16_t>(u[2]->GetHandle())};
    EXPECT_EQ(h->GetUnitHandles(), expected);
}

TEST(CZRHolder, RepairAmountIsTheRootOfPopulationCentreAndGarrison) {
    TTown t;
    CZRSettlement* s = t.Make(0, 1, 1, 100, 100);
    t.Hall(s, {2000, 2000});  // repair_rate 0
    CZRHolder* h = s->GetHolderObject();
    EXPECT_EQ(GetPopulationRepairBase(), 4);
    EXPECT_EQ(h->GetRepairAmount(), 20);  // ISqrt(100 x 4)
    PutUnitInHolder(t.Unit("Military", {100, 100}, 1), h->GetHandle(), false);  // repair_rate 300
    PutUnitInHolder(t.Unit("Soldier", {100, 100}, 1), h->GetHandle(), false);   // repair_rate 100
    EXPECT_EQ(h->GetRepairAmount(), 28);  // ISqrt(800)
    // A ship's holder repairs from its passengers only.
    CZRHolder ship(0xFFFF, 10, true);
    ship.ReadConstants();
    ship.SetShip(777);
    EXPECT_EQ(ship.GetShipHandle(), 777);
    EXPECT_EQ(ship.GetHolderSettlement(), nullptr);
    EXPECT_EQ(ship.GetRepairAmount(), 0);
}

TEST(CZRHolder, ANegativeRepairBaseIsLoggedAndLowersTheAmount) {
    TTown t("PopulationRepairBase=-4\r\n");
    CZRSettlement* s = t.Make(0, 1, 1, 100, 100);
    EXPECT_EQ(GetPopulationRepairBase(), -4);
    bool logged = false;
    for (const std::string& l : buildingtest::g_LogLines) logged |= l == "Invalid Parameter Value : PopulationRepairBase";
    EXPECT_TRUE(logged);
    CZRHolder* h = s->GetHolderObject();
    EXPECT_EQ(h->GetRepairAmount(), 0);  // below 0: nothing to repair with
    PutUnitInHolder(t.Unit("Military", {100, 100}, 1), h->GetHandle(), false);
    PutUnitInHolder(t.Unit("Soldier", {100, 100}, 1), h->GetHandle(), false);
    EXPECT_EQ(h->GetRepairAmount(), 0);  // ISqrt(400 - 400)
    PutUnitInHolder(t.Unit("Military", {100, 100}, 1), h->GetHandle(), true);
    EXPECT_EQ(h->GetRepairAmount(), 17);  // ISqrt(700 - 400)
}

TEST(CZRHolder, TheListOfAllHoldersAndADestroyedHolder) {
    TTown t;
    const size_t before = GetAllHolders().size();
    CZRSettlement* a = t.Make(0, 1, 1, 20, 20);
    CZRSettlement* b = t.Make(1, 1, 1, 20, 20);
    ASSERT_EQ(GetAllHolders().size(), before + 2);
    EXPECT_EQ(GetAllHolders()[before], a->GetHolderHandle());
    EXPECT_EQ(GetAllHolders()[before + 1], b->GetHolderHandle());
    auto* loose = new CZRHolder(0xFFFF, 3, true);
    CZRUnit* inside = t.Unit("Soldier", {100, 100}, 1);
    CZRUnit* outside = t.Unit("Soldier", {200, 100}, 1);
    ASSERT_TRUE(PutUnitInHolder(inside, static_cast<uint16_t>(loose->GetHandle()), false));
    const auto in = static_cast<uint16_t>(inside->GetHandle());
    // The units inside are erased with their holder; the others stay.
    delete loose;
    EXPECT_EQ(FindUnit(in), nullptr);
    EXPECT_EQ(FindUnit(static_cast<uint16_t>(outside->GetHandle())), outside);
    EXPECT_EQ(GetAllHolders().size(), before + 2);
    // A unit that moves to a real point leaves its holder.
    CZRUnit* u = t.Unit("Soldier", {300, 100}, 1);
    PutUnitInHolder(u, a->GetHolderHandle(), false);
    u->SetPos({400, 400}, true, true);
    EXPECT_EQ(a->GetHolderObject()->GetUnitCount(), 0);
    EXPECT_FALSE(u->InHolder());
}

TEST(CZRHolder, TheMapCollectsHoldersAndFindsTheUnitsInThem) {
    TTown t;
    CZRSettlement* s = t.Make(0, 1, 1, 20, 20);
    CZRSettlement* far = t.Make(1, 1, 1, 20, 20);
    t.Hall(s, {1000, 1000});
    t.Hall(far, {6000, 6000});
    CZRUnit* in = t.Unit("Soldier", {100, 100}, 1);
    CZRUnit* elsewhere = t.Unit("Soldier", {100, 100}, 1);
    CZRUnit* out = t.Unit("Soldier", {1100, 1000}, 1);
    PutUnitInHolder(in, s->GetHolderHandle(), false);
    PutUnitInHolder(elsewhere, far->GetHolderHandle(), false);
    std::set<CObject*> holders;
    t.w.map->CollectSettlementsInRect(&holders, TRect{0, 0, 2000, 2000}, 0xFFFFFFFFu);
    ASSERT_EQ(holders.size(), 1u);
    EXPECT_EQ(*holders.begin(), static_cast<CObject*>(s->GetHolderObject()));
    EXPECT_TRUE(HeldUnitFilter(holders, in));
    EXPECT_FALSE(HeldUnitFilter(holders, elsewhere));
    EXPECT_FALSE(HeldUnitFilter(holders, out));
}
