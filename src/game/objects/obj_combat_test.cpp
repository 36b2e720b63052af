/*
 * Checks the combat rules on small hand-built worlds: splash damage by distance, a single blow,
 * and the choice of points a shot flies between. Each test spawns its objects in a World of its
 * own and compares exact numbers. Settings changed along the way, such as the maximum-damage spell
 * and the shared entity points, are put back at the end of the test.
 */
#include "game/objects/obj_combat.h"

#include "game/entity/entity.h"
#include "game/objects/combat_rules.h"
#include "game/objects/script_obj.h"
#include "game/objects/script_obj_world_test.h"

#include <gtest/gtest.h>

using objtest::World;

TEST(ObjCombat, SplashHitsByEdgeDistance) {
    World w;
    CZRScriptObj* centre = w.Spawn("Base", TPoint{2000, 2000}, 0);
    CZRScriptObj* edge = w.Spawn("Base", TPoint{2210, 2000}, 0);   // 210 away, radius 10: e = 200
    CZRScriptObj* half = w.Spawn("Base", TPoint{2110, 2000}, 0);   // e = 100
    CZRScriptObj* decor = w.Spawn("Base", TPoint{2000, 2050}, 0);  // neither unit nor building
    centre->SetMapFlags(kMapObjBuilding);
    edge->SetMapFlags(kMapObjUnit);
    half->SetMapFlags(kMapObjUnit);
    // The expected values fit a square falloff: at e = 100 of 200 the damage is 80 * (1/2)^2 = 20,
    // so 100 health drops to 80.
    ApplySplashDamage(nullptr, 200, 80, 2000, 2000);
    EXPECT_EQ(centre->GetHealth(), 20);  // the full damage at the centre
    EXPECT_EQ(edge->GetHealth(), 100);   // none at e = r
    EXPECT_EQ(half->GetHealth(), 80);    // a quarter halfway
    EXPECT_EQ(decor->GetHealth(), 100);
}

TEST(ObjCombat, BlowsBetweenObjectsUseTheirStatistics) {
    World w;
    SetCombatConstants(TCombatConstants{});
    CZRScriptObj* a = w.Spawn("Base", TPoint{2000, 2000}, 0);
    CZRScriptObj* t = w.Spawn("Base", TPoint{2030, 2000}, 1);
    a->SetMapFlags(kMapObjUnit);
    t->SetMapFlags(kMapObjUnit);
    int32_t h = 0, d = 0;
    CalcDamage(a, t, &h, &d);
    EXPECT_EQ(d, -9);  // equal levels: maxattack 9
    EXPECT_TRUE(a->IsValidTarget(t));
    EXPECT_FALSE(a->IsValidTarget(nullptr));
    SetMaxDamageSpell(true);
    // Well above the default 9, so the result shows that the changed value is used.
    a->maxattack = 30;
    CalcDamage(a, t, &h, &d);
    EXPECT_EQ(d, -30);
    SetMaxDamageSpell(false);
    ResetCombatConstants();
}

TEST(ObjCombat, ShotsFlyBetweenTheClosestPoints) {
    World w;
    CZRScriptObj* a = w.Spawn("Base", TPoint{1000, 1000}, 0);
    CZRScriptObj* b = w.Spawn("Soldier", TPoint{1500, 1000}, 1);
    TPoint pa, pb;
    FindClosestEntityPoints(a, b, &pa, &pb);  // no points: the positions
    EXPECT_EQ(pa, (TPoint{1000, 1000}));
    EXPECT_EQ(pb, (TPoint{1500, 1000}));
    World::s_BaseEntity.points[0] = TEntityPoint{-20, 0, 3};
    World::s_BaseEntity.points[1] = TEntityPoint{20, 0, 3};
    World::s_SoldierEntity.points[0] = TEntityPoint{-10, 0, 4};
    World::s_SoldierEntity.points[1] = TEntityPoint{10, 0, 4};
    FindClosestEntityPoints(a, b, &pa, &pb);
    // a's points lie at 980 and 1020, b's at 1490 and 1510; 1020 to 1490 is the shortest pair at
    // 470.
    EXPECT_EQ(pa, (TPoint{1020, 1000}));
    EXPECT_EQ(pb, (TPoint{1490, 1000}));
    for (auto& p : World::s_BaseEntity.points) p = TEntityPoint{};
    for (auto& p : World::s_SoldierEntity.points) p = TEntityPoint{};
}
