// Fire and smoke: adding fire, the burning timeline, the limits of intact and damaged buildings,
// smoke visibility and the end of a point.
#include "game/buildings/fire_smoke.h"

#include "game/buildings/building_world_test.h"
#include "game/objects/cmd.h"
#include "game/world/world.h"
#include "object/thread_manager.h"

#include <gtest/gtest.h>

#include <string>

using buildingtest::World;

namespace fire_smoke_test_detail {

// A tower at (1000, 1000) brought to the health percentage, its state following.
CZRBuilding* DamagedTower(World& w, int32_t percent) {
    CZRBuilding* b = w.Spawn("Tower", {1000, 1000}, 0);
    w.Run(5);
    b->SetHealth(percent);
    b->UpdateDamageState();
    return b;
}

}  // namespace fire_smoke_test_detail

using fire_smoke_test_detail::DamagedTower;

TEST(CZRFireSmoke, AddFireAtTheSamePointRaisesThatPointAndBuildingsNeverShare) {
    World w;
    CZRBuilding* a = DamagedTower(w, 60);
    CZRBuilding* b = w.Spawn("Tower", {1200, 1000}, 0);
    a->AddFire({900, 900}, 5);
    a->AddFire({900, 900}, 7);
    a->AddFire({901, 900}, 1);
    b->AddFire({900, 900}, 3);
    ASSERT_EQ(a->GetFireSmokes().size(), 2u);
    ASSERT_EQ(b->GetFireSmokes().size(), 1u);
    CZRFireSmokePoint* p = a->GetFireSmokes()[0];
    EXPECT_EQ(p->GetFirePoint(), (TPoint{900, 900}));
    EXPECT_EQ(p->GetFire()->GetAmount(), 13);
    EXPECT_EQ(p->GetFire()->GetPos(), (TPoint{900, 900}));
    EXPECT_NE(b->GetFireSmokes()[0], p);
    EXPECT_EQ(b->GetFireSmokes()[0]->GetFire()->GetAmount(), 4);
    EXPECT_EQ(p->GetFire()->GetScriptClass(), w.Class("Fire"));
}

TEST(CZRFireSmoke, FireBurnsIntoSmokeThatOutlastsTheDamage) {
    World w;
    CZRBuilding* b = DamagedTower(w, 70);
    ASSERT_EQ(b->GetDamageState(), kBuildingLight);
    b->AddFire({900, 900}, 0);
    CZRFireSmokePoint* p = b->GetFireSmokes().at(0);
    ASSERT_NE(p->GetFire(), nullptr);
    EXPECT_EQ(p->GetFire()->GetAmount(), 1);  // a fresh fire is at least 1
    EXPECT_EQ(p->GetSmoke(), nullptr);
    // The first burning step runs at once: the fire drops to 0 and the new smoke goes straight
    // to the floor of a damaged building.
    w.Run(5);
    ASSERT_NE(p->GetFire(), nullptr);
    EXPECT_EQ(p->GetFire()->GetAmount(), 0);
    ASSERT_NE(p->GetSmoke(), nullptr);
    EXPECT_EQ(p->GetSmoke()->GetAmount(), kSmokeDamagedFloor);
    EXPECT_EQ(p->GetSmoke()->GetScriptClass(), w.Class("FireSmoke"));
    // The spent fire goes at the end of its animation (at most 1.5 x 1000 ms); the smoke stays.
    w.Run(1600);
    EXPECT_EQ(p->GetFire(), nullptr);
    w.Run(20000);
    ASSERT_EQ(b->GetFireSmokes().size(), 1u);
    ASSERT_NE(p->GetSmoke(), nullptr);
    EXPECT_EQ(p->GetSmoke()->GetAmount(), kSmokeDamagedFloor);
    // Whole again: the smoke thins, one step per 200 ms and at most 5 per animation cycle, then
    // the point deletes itself and leaves the building's list.
    b->Repair(100);
    ASSERT_EQ(b->GetDamageState(), kBuildingIntact);
    w.Run(20000 + 40 * 200 - 1);
    ASSERT_EQ(b->GetFireSmokes().size(), 1u);
    EXPECT_GT(p->GetSmoke()->GetAmount(), 0);
    w.Run(40000);
    EXPECT_TRUE(b->GetFireSmokes().empty());
}

TEST(CZRFireSmoke, LimitsOfIntactAndDamagedBuildings) {
    World w;
    // On an intact building a fire reaches at most 60.
    CZRBuilding* intact = w.Spawn("Tower", {3000, 1000}, 0);
    intact->AddFire({3000, 900}, 90);
    EXPECT_EQ(intact->GetFireSmokes().at(0)->GetFire()->GetAmount(), kFireIntactCap);
    // On a damaged one up to 95.
    CZRBuilding* b = DamagedTower(w, 60);
    b->AddFire({900, 900}, 200);
    CZRFireSmokePoint* p = b->GetFireSmokes().at(0);
    EXPECT_EQ(p->GetFire()->GetAmount(), kFireSmokeMaxAmount);
    w.Run(10);
    ASSERT_NE(p->GetSmoke(), nullptr);
    // Smoke at 50: fire added thins it by as much, but not below 40.
    ASSERT_EQ(p->GetSmoke()->ChangeAmount(10), 1);
    ASSERT_EQ(p->GetSmoke()->GetAmount(), 50);
    p->GetFire()->ChangeAmount(-50);  // 94 - 50
    p->AddAmount(10);
    EXPECT_EQ(p->GetFire()->GetAmount(), 54);
    EXPECT_EQ(p->GetSmoke()->GetAmount(), 40);
    // Below 46 the smoke is left alone.
    p->AddAmount(1);
    EXPECT_EQ(p->GetFire()->GetAmount(), 55);
    EXPECT_EQ(p->GetSmoke()->GetAmount(), 40);
}

TEST(CZRFireSmoke, AnAmountChangesAtMostFiveTimesPerAnimationCycle) {
    World w;
    CZRBuilding* b = DamagedTower(w, 60);
    b->AddFire({900, 900}, 10);
    CZRFireSmoke* fire = b->GetFireSmokes().at(0)->GetFire();
    // One change went to the AddFire.
    EXPECT_EQ(fire->GetUpdates(), 4);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(fire->ChangeAmount(1), 1);
    EXPECT_EQ(fire->ChangeAmount(1), 0);
    EXPECT_EQ(fire->GetAmount(), 15);
}

TEST(CZRFireSmoke, WeakSmokeIsNotShown) {
    World w;
    CZRBuilding* b = w.Spawn("Tower", {1000, 1000}, 0);  // intact: no floor for the smoke
    b->AddFire({900, 900}, 5);
    w.Run(1);
    CZRFireSmokePoint* p = b->GetFireSmokes().at(0);
    ASSERT_NE(p->GetSmoke(), nullptr);
    CZRFireSmoke* smoke = p->GetSmoke();
    EXPECT_EQ(smoke->GetAmount(), 2);
    EXPECT_FALSE(smoke->IsShown());
    smoke->ChangeAmount(4);
    EXPECT_EQ(smoke->GetAmount(), 6);
    EXPECT_FALSE(smoke->IsShown());
    smoke->ChangeAmount(1);
    EXPECT_TRUE(smoke->IsShown());
    // Fire is shown at any amount.
    EXPECT_TRUE(p->GetFire()->IsShown());
}

TEST(CZRFireSmoke, ABuildingPlacedDamagedStartsBurningUnlessItHasNoFirePoints) {
    World w;
    CZRBuilding* b = w.Spawn("Tower", {1000, 1000}, 0);
    CZRBuilding* house = w.Spawn("House", {2000, 1000}, 0);
    b->SetHealth(40);
    house->SetHealth(40);
    w.Run(0);
    // 60 missing over three fire points: 20 each, on a fresh fire of 1; each point's first
    // burning step has run at the same time.
    ASSERT_EQ(b->GetFireSmokes().size(), 3u);
    for (CZRFireSmokePoint* p : b->GetFireSmokes()) {
        EXPECT_EQ(p->GetFire()->GetAmount(), 20);
        ASSERT_NE(p->GetSmoke(), nullptr);
    }
    EXPECT_TRUE(house->GetFireSmokes().empty());
    house->Damage(40);
    ASSERT_EQ(house->GetDamageState(), kBuildingBroken);
    EXPECT_TRUE(house->GetFireSmokes().empty());
    // Spread damage: max(1, d / n) per point; nothing for 0.
    CZRBuilding* c = w.Spawn("Tower", {3000, 1000}, 0);
    w.Run(1);
    EXPECT_TRUE(c->GetFireSmokes().empty());
    c->SpreadFire(0);
    EXPECT_TRUE(c->GetFireSmokes().empty());
    c->SpreadFire(2);
    ASSERT_EQ(c->GetFireSmokes().size(), 3u);
    for (CZRFireSmokePoint* p : c->GetFireSmokes()) EXPECT_EQ(p->GetFire()->GetAmount(), 2);
}

TEST(CZRFireSmoke, InEditModeAPlacedBuildingDoesNotStartBurning) {
    World w;
    GetWorld().State().editor = true;
    CZRBuilding* b = w.Spawn("Tower", {1000, 1000}, 0);
    b->SetHealth(40);
    w.Run(100);
    EXPECT_TRUE(b->GetFireSmokes().empty());
}

TEST(CZRFireSmoke, DeletingTheBuildingOrTheObjectsKeepsTheLinksSound) {
    World w;
    CZRBuilding* b = DamagedTower(w, 60);
    b->AddFire({900, 900}, 10);
    w.Run(10);
    CZRFireSmokePoint* p = b->GetFireSmokes().at(0);
    // The map deleting a smoke object first: the point forgets it and burns on.
    delete p->GetSmoke();
    EXPECT_EQ(p->GetSmoke(), nullptr);
    w.Run(500);
    EXPECT_NE(p->GetSmoke(), nullptr);
    // An unknown thread id is logged.
    ThreadEntry entry{};
    entry.id = 0x12345678;
    p->OnThread(&entry);
    EXPECT_EQ(buildingtest::g_LogLines.back(), "Invalid thread ID: 305419896");
    // The building deletes its points with their fire and smoke.
    delete b;
    w.Run(3000);
}

TEST(CZRFireSmoke, ScriptDamageSpreadsFireBeforeItHurts) {
    World w;
    CZRBuilding* b = w.Spawn("Tower", {1000, 1000}, 0);
    w.Run(5);
    ASSERT_EQ(b->AddCommand(CZRCmd::Create(b, "hurt", 0), true), 1);
    w.Run(10);
    EXPECT_EQ(b->health, 70);
    EXPECT_EQ(b->GetDamageState(), kBuildingLight);
    // 30 over three fire points, spread while the building was still intact.
    ASSERT_EQ(b->GetFireSmokes().size(), 3u);
    for (CZRFireSmokePoint* p : b->GetFireSmokes()) EXPECT_EQ(p->GetFire()->GetAmount() + p->GetSmoke()->GetAmount(), 11 + 40 - 1);
}

TEST(CZRFireSmoke, AScriptThatBreaksItsOwnBuildingHandsOverToTheBrokenCommand) {
    World w;
    CZRBuilding* b = w.Spawn("Tower", {1000, 1000}, 0);
    w.Run(5);
    b->SetHealth(40);
    b->UpdateDamageState();
    ASSERT_EQ(b->AddCommand(CZRCmd::Create(b, "hurt", 0), true), 1);
    w.Run(20);
    EXPECT_EQ(b->health, 10);
    EXPECT_EQ(b->GetDamageState(), kBuildingBroken);
    EXPECT_EQ(b->GetMethod(), "broken");
    EXPECT_EQ(b->GetFireSmokes().size(), 3u);
    w.Run(3000);
    EXPECT_EQ(b->GetMethod(), "broken");
}
