// Units fighting: the attack natives in the real script engine, strokes, the choosers' scoring,
// projectiles and a fight saved in the middle of a stroke.
#include "game/buildings/building.h"
#include "game/buildings/building_links.h"
#include "game/objects/obj_native_helpers.h"
#include "game/objects/report_script_error.h"
#include "game/objects/sc_registry.h"
#include "game/objects/script_class.h"
#include "game/units/experience.h"
#include "game/units/projectile.h"
#include "game/units/unit.h"
#include "game/units/unit_combat.h"
#include "game/units/unit_world_test.h"
#include "game/world/world.h"
#include "object/handle_table.h"
#include "object/persist_stream.h"
#include "object/persist_stream_bin.h"
#include "script/script_errors.h"
#include "script/script_library.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

using unittest::World;

namespace unit_combat_test_detail {

// Fighting classes beside the test world's walkers (radius 10, range 50, sight 600).
const std::vector<std::pair<std::string, std::string>> kFightFiles = {
    {"classes/Ranged.sc.xml",
     "<class id=\"Ranged\" parent=\"Military\" cpp_class=\"CZRUnit\">"
     "<properties damage_type=\"pierce\" range=\"400\" minattack=\"60\" maxattack=\"60\" projectile_class=\"Arrow\"/></class>"},
    {"classes/Bowman.sc.xml", "<class id=\"Bowman\" parent=\"Ranged\" cpp_class=\"CZRUnit\"/>"},
    {"classes/Arrow.sc.xml", "<class id=\"Arrow\" cpp_class=\"CZRMapObj\" entity=\"walker\"><method sig=\"idle\" zs=\"s/idle.zs\"/></class>"},
    {"classes/Ram.sc.xml", "<class id=\"Ram\" parent=\"Military\" cpp_class=\"CZRUnit\"><properties damage_type=\"siege\"/></class>"},
    {"classes/Boat.sc.xml", "<class id=\"Boat\" parent=\"Walker\" cpp_class=\"CZRUnit\"><properties water_unit=\"1\"/></class>"},
    {"classes/Decoy.sc.xml", "<class id=\"Decoy\" parent=\"Walker\" cpp_class=\"CZRUnit\"><properties target_factor=\"-1\"/></class>"},
    {"classes/Hut.sc.xml", "<class id=\"Hut\" cpp_class=\"CZRBuilding\"><method sig=\"idle\" zs=\"s/idle.zs\"/><properties maxhealth=\"500\" radius=\"40\"/></class>"},
    {"classes/Thrower.sc.xml",
     "<class id=\"Thrower\" cpp_class=\"CZRScriptObj\"><method sig=\"idle\" zs=\"s/idle.zs\"/><properties splash_radius=\"100\" maxattack=\"30\"/></class>"},
};

// Players 0 and 1 are enemies; each is allied with itself.
void MakeEnemies() {
    TGameState& g = GetWorld().State();
    for (int p = 0; p < 2; ++p) {
        // For player 0 this gives alliedMask 1, enemyMask 2 and sightMask 1. The choosers copy
        // masks into their filters when they are built, so a test has to call this before it
        // creates one.
        g.players[p].alliedMask = 1u << p;
        g.players[p].enemyMask = 1u << (1 - p);
        g.players[p].sightMask = 1u << p;
    }
}

// Returns the time stored with the first matching mark, or 0 if none is found. Old marks are not
// cleared, so a number that the same object has already used would be found at once; tests take a
// fresh number for each wait.
uint32_t RunUntilMark(World& w, const CZRMapObj* o, int32_t mark, uint32_t limit) {
    while (w.Now() < limit) {
        for (const auto& m : unittest::g_Marks)
            if (std::get<1>(m) == o->GetHandle() && std::get<2>(m) == mark) return std::get<0>(m);
        // Run takes an absolute time, not a duration, so the step is added to the current time.
        w.Run(w.Now() + 10);
    }
    return 0;
}

// A settlement whose "can be attacked" switch the test sets.
class CTestSettlement : public IZRBuildingSettlement {
public:
    // The stubs do nothing and the getters return 0 or null, which leaves CanBeAttacked as the one
    // answer a test can vary.
    void AddBuilding(CZRBuilding*) override {}
    void RemoveBuilding(CZRBuilding*) override {}
    void DamageRandomUnit(int32_t) override {}
    int32_t GetPopulation() override { return 0; }
    void SetPopulation(int32_t) override {}
    void AddPopDied(int32_t) override {}
    int32_t GetMinPopulation() override { return 0; }
    int32_t GetResource(int32_t) override { return 0; }
    void TakeResource(int32_t, int32_t) override {}
    void AddResource(int32_t, int32_t) override {}
    void SetPlayer(int32_t) override {}
    CObject* GetHolder() override { return nullptr; }
    bool CanBeAttacked() override { return canBeAttacked; }
    bool canBeAttacked = true;
};

// Shared by the whole test program, so a test sets canBeAttacked itself before relying on it.
CTestSettlement g_Settlement;
std::vector<std::string> g_ErrorLines;
constexpr uint16_t kSettlementHandle = 49998;
// Just the one handle resolves; any other, such as 0xFFFF, gives null and so stands for a building
// without a settlement.
IZRBuildingSettlement* ResolveSettlement(uint16_t h) { return h == kSettlementHandle ? &g_Settlement : nullptr; }

}  // namespace unit_combat_test_detail

using namespace unit_combat_test_detail;

TEST(UnitCombat, NativesKeepTheirOrderBeforeTheMovementNatives) {
    const std::vector<const char*> names = UnitCombatNativeNames();
    // The count and three positions are pinned: first, sixth and last. Adding or moving a native
    // in the list shows up here.
    ASSERT_EQ(names.size(), 18u);
    EXPECT_STREQ(names.front(), "Unit::TrainAttack");
    EXPECT_STREQ(names[5], "Unit::Attack");
    EXPECT_STREQ(names.back(), "max_train_1_level");
}

TEST(UnitCombat, AScriptedDuelEndsInAKillWithStatisticsAndExperience) {
    World w(kFightFiles);
    MakeEnemies();
    CZRUnit* u = w.Spawn("Footman", {1000, 1000}, 0);
    CZRUnit* v = w.Spawn("Footman", {1040, 1000}, 1);
    // The handle is taken before the fight because the victim may be deleted after its death; from
    // then on it is looked up by handle and the pointer v is left alone.
    const uint16_t vh = static_cast<uint16_t>(v->GetHandle());
    w.Run(10);
    // The script loops while Attack answers true, so mark 101 stands for a stroke that left the
    // target alive and mark 102 for the end of the fight.
    ASSERT_EQ(w.RunUnitScript(u, "t/duel", "while (u.Attack(v)) Mark(u, 101);\nMark(u, 102);\n", v), nullptr);
    const uint32_t end = RunUntilMark(w, u, 102, 60000);
    ASSERT_GT(end, 0u);
    CZRMapObj* left = ResolveObjRef({vh, 0});
    EXPECT_TRUE(left == nullptr || IsScriptObjDead(left));
    // One stroke per 300 ms animation; the killing stroke answers false (the target is dead).
    const std::vector<int32_t> marks = w.MarksOf(u);
    // The killing stroke leaves the loop without a mark 101, so one is added. Three marks mean
    // four strokes and at least 1200 ms.
    const auto strokes = std::count(marks.begin(), marks.end(), 101) + 1;
    EXPECT_EQ(u->Attacks, strokes);
    // The attacker still remembers its last target by handle after the kill, although its action
    // is back to none.
    EXPECT_EQ(u->Target, vh);
    EXPECT_EQ(u->GetAction(), kActionNone);
    EXPECT_GE(end, static_cast<uint32_t>(strokes) * 300);
    auto& stats = w.services.stats;
    EXPECT_EQ(stats[0].units_killed, 1);
    EXPECT_EQ(stats[0].kill_healths, 100);
    EXPECT_EQ(stats[1].die_healths, 100);
    EXPECT_GE(stats[0].damage_inflicted, 100);
    // What player 0 inflicted must equal what player 1 took, whatever the exact damage of the
    // strokes.
    EXPECT_EQ(stats[0].damage_inflicted, stats[1].damage_taken);
    // A level-1 target is worth its level / 8 + 1 = 1.
    EXPECT_EQ(u->GetExperience(), 1);
    // The last stroke fell at the variant's action point (its start); the script went on at its end.
    EXPECT_EQ(static_cast<uint32_t>(u->LastAttack) + 300, end);

    // A new target starts the count again.
    CZRUnit* x = w.Spawn("Footman", {1000, 1040}, 1);
    // The script's v is now x, and the stroke does not kill, so Attack answers true and mark 103
    // appears.
    ASSERT_EQ(w.RunUnitScript(u, "t/one", "if (u.Attack(v)) Mark(u, 103); else Mark(u, 104);\n", x), nullptr);
    EXPECT_GT(RunUntilMark(w, u, 103, w.Now() + 2000), 0u);
    EXPECT_EQ(u->Attacks, 1);
}

TEST(UnitCombat, TheSpeedFactorScalesTheStroke) {
    struct Row {
        int32_t speedFactor;
        uint32_t duration;
    };
    // The duration is 1000 * 100 / speedFactor: factor 200 gives 500 ms and factor 50 gives 2000
    // ms.
    for (const Row& r : {Row{100, 1000}, Row{200, 500}, Row{50, 2000}}) {
        World w(kFightFiles);
        World::s_WalkerEntity.MakeAnim(4).duration = 1000;
        MakeEnemies();
        CZRUnit* u = w.Spawn("Footman", {1000, 1000}, 0);
        CZRUnit* v = w.Spawn("Footman", {1040, 1000}, 1);
        u->SetSpeedFactor(r.speedFactor);
        w.Run(10);
        ASSERT_EQ(w.RunUnitScript(u, "t/hit", "u.Attack(v);\nMark(u, 101);\n", v), nullptr);
        w.Run(30);
        uint32_t t[4];
        u->GetAnimTiming(t);
        // At this moment the attack animation is either playing already or has its start still
        // ahead; both are accepted.
        EXPECT_EQ(u->GetPlayingAnim() == kAnimAttack || t[0] > w.Now(), true) << r.speedFactor;
        // The first entry is the start of the animation and the last its end, so their difference
        // is the scaled length of the stroke.
        EXPECT_EQ(t[3] - t[0], r.duration) << r.speedFactor;
        const uint32_t done = RunUntilMark(w, u, 101, 10000);
        EXPECT_EQ(done, t[3]) << r.speedFactor;  // the script goes on when the stroke ends
    }
}

TEST(UnitCombat, InvalidArgumentsGiveTheFixedResults) {
    World w(kFightFiles);
    MakeEnemies();
    CZRUnit* u = w.Spawn("Footman", {1000, 1000}, 0);
    // The edge distance is 2000 - 20 = 1980, far beyond what a range of 50 can reach.
    CZRUnit* far = w.Spawn("Footman", {3000, 1000}, 1);
    w.Run(10);
    // The variable n is never assigned, so calls on it have no object. Each result has its own
    // mark, which lets a failure name the call; 107 shows that the script goes on after Idle on
    // such a variable.
    const char* text =
        "Unit n;\n"
        "if (!n.Attack(v)) Mark(u, 101);\n"
        "if (!u.Attack(v)) Mark(u, 102);\n"           // out of range: false at once
        "if (!u.AttackEveryone(n)) Mark(u, 103);\n"
        "if (n.TimeWithoutAttack == 0) Mark(u, 104);\n"
        "if (!n.InRange(v)) Mark(u, 106);\n"
        "n.Idle(100);\n"
        "Mark(u, 107);\n"
        "if (!u.TrainAttack(n)) Mark(u, 108);\n";
    ASSERT_EQ(w.RunUnitScript(u, "t/bad", text, far), nullptr);
    w.Run(200);
    const std::vector<int32_t> marks = w.MarksOf(u);
    for (int32_t m : {101, 102, 103, 104, 106, 107, 108}) EXPECT_NE(std::find(marks.begin(), marks.end(), m), marks.end()) << m;
    // None of these calls may leave the real unit u busy with an action or with a combat call
    // still open.
    EXPECT_EQ(u->GetAction(), kActionNone);
    EXPECT_EQ(u->GetCombatCall(), 0u);
}

TEST(UnitCombat, AStrokeReachesItsRangeAndAHundredAndFiftyMore) {
    World w(kFightFiles);
    MakeEnemies();
    CZRUnit* u = w.Spawn("Footman", {1000, 1000}, 0);
    // Edge distance = centre distance - 20 (two radii of 10); range 50.
    struct Row {
        int32_t edge;
        bool lands;
    };
    // The last distance that lands is 50 + 150 = 200, with the target's centre at 1220. One unit
    // more must fail and leave the health untouched.
    for (const Row& r : {Row{50, true}, Row{200, true}, Row{201, false}}) {
        CZRUnit* v = w.Spawn("Footman", {1000 + r.edge + 20, 1000}, 1);
        const int32_t before = v->health;
        // Hit is called directly, so neither a script nor an animation has to run for the stroke
        // to count.
        EXPECT_EQ(u->Hit(v), r.lands) << r.edge;
        EXPECT_EQ(v->health < before, r.lands) << r.edge;
        delete v;
    }
}

TEST(UnitCombat, TheKillRewardFollowsTheLevelGapAndTheExperienceModifier) {
    struct Row {
        bool adventure;
        int32_t attackerLevel;
        int32_t modifier;
        int32_t reward;
        bool draws;
    };
    // The target stands at level 1; its level factor is 1. With the fixed seed the draws of
    // 0..100 fall under 100.
    const Row rows[] = {
        {false, 1, 0, 1, false},  {true, 21, 0, 0, false},  {true, 20, 0, 1, false},
        {false, 21, 0, 1, false}, {false, 1, 100, 2, true}, {false, 1, -100, 0, true},
    };
    for (const Row& r : rows) {
        World w(kFightFiles);
        MakeEnemies();
        GetWorld().State().adventure = r.adventure;
        GetWorld().State().players[0].expModifier = r.modifier;
        CZRUnit* u = w.Spawn("Footman", {1000, 1000}, 0);
        CZRUnit* v = w.Spawn("Footman", {1040, 1000}, 1);
        u->SetExperience(ExperienceForLevel(r.attackerLevel), true);
        // Read after the level has been set, so the difference below holds the reward of the kill
        // alone.
        const int32_t before = u->GetExperience();
        // With one point of health left a single stroke is sure to kill.
        v->SetHealth(1);
        // A changed seed betrays a draw from the synchronised random numbers. A draw is expected
        // just when the modifier is not 0; an extra one would shift every later result taken from
        // the same generator.
        const uint32_t seed = GetWorld().State().syncRandom.GetSeed();
        ASSERT_TRUE(u->Hit(v));
        EXPECT_TRUE(v->IsDead());
        EXPECT_EQ(u->GetExperience() - before, r.reward) << r.attackerLevel << " " << r.modifier;
        EXPECT_EQ(GetWorld().State().syncRandom.GetSeed() != seed, r.draws) << r.modifier;
    }
}

TEST(UnitCombat, AttackEveryoneFollowsTheClassRules) {
    World w(kFightFiles);
    MakeEnemies();
    // The hook turns the hut's settlement handle into the test's settlement. The previous hook is
    // kept and put back at the end of the test.
    auto old = std::exchange(GetWorld().Hooks().buildingSettlement, ResolveSettlement);
    g_Settlement.canBeAttacked = true;
    CZRUnit* melee = w.Spawn("Footman", {1000, 1000}, 0);
    CZRUnit* siege = w.Spawn("Ram", {1000, 1100}, 0);
    CZRUnit* archer = w.Spawn("Bowman", {1000, 1200}, 0);
    CZRUnit* peasant = w.Spawn("Peasant", {1000, 1300}, 0);
    CZRUnit* foe = w.Spawn("Footman", {1100, 1000}, 1);
    CZRUnit* boat = w.Spawn("Boat", {1100, 1100}, 1);
    CZRMapObj* hutObj = nullptr;
    // CreateInstance returns an error name, so null means success and the object arrives through
    // the pointer.
    ASSERT_EQ(GetSCRegistry()->CreateInstance("Hut", &hutObj), nullptr);
    auto* hut = ZrCast<CZRBuilding>(hutObj);
    ASSERT_NE(hut, nullptr);
    hut->SetPos({1200, 1200}, true, true);
    hut->SetPlayer(1);
    // Has to be the handle that ResolveSettlement knows, otherwise the hut would count as having
    // no settlement.
    hut->SetSettlementHandle(kSettlementHandle);

    struct Row {
        CZRUnit* attacker;
        CZRScriptObj* target;
        bool expected;
    };
    // A Footman strikes units but neither buildings nor boats, a Ram also strikes buildings, a
    // Bowman reaches buildings and boats, and a Peasant does not strike even an enemy Footman.
    const Row rows[] = {
        {melee, foe, true},     {melee, hut, false},   {melee, boat, false},  {siege, foe, true},
        {siege, hut, true},     {archer, hut, true},   {archer, boat, true},  {peasant, foe, false},
    };
    for (const Row& r : rows)
        EXPECT_EQ(IsAttackEveryoneTarget(r.attacker, r.target), r.expected)
            << r.attacker->GetScriptClass()->GetName() << " -> " << r.target->GetScriptClass()->GetName();
    // The same pair of Ram and hut was accepted in the rows above, so the refusal can come from
    // the settlement's switch alone.
    g_Settlement.canBeAttacked = false;
    EXPECT_FALSE(IsAttackEveryoneTarget(siege, hut));
    hut->SetSettlementHandle(0xFFFF);  // no settlement: not struck in passing
    g_Settlement.canBeAttacked = true;
    EXPECT_FALSE(IsAttackEveryoneTarget(siege, hut));
    // The Footman was a valid target before; the invulnerable flag by itself must rule it out.
    foe->SetMapFlags(kMapObjInvulnerable);
    EXPECT_FALSE(IsAttackEveryoneTarget(melee, foe));
    GetWorld().Hooks().buildingSettlement = old;
}

TEST(UnitCombat, TheChooserScoresCandidates) {
    World w(kFightFiles);
    MakeEnemies();
    CZRUnit* u = w.Spawn("Footman", {1000, 1000}, 0);
    // Gives the edge distance a lower bound, so that the row at 5 counts as too close.
    u->minrange = 20;
    // Edge distance d = centre distance - 20; range 50; in range a score under 50 is taken at
    // once, otherwise it counts 100 less.
    struct Row {
        const char* what;
        int32_t edge;
        bool moving;
        int32_t danger;
        const char* preferred;
        bool goesOn;
        int32_t score;
    };
    // Worked scores, with a target factor of 0: too close is 5 + 40 = 45, under 50, so it stops.
    // Moving is 30 + 80 = 110, less 100 in range, so 10. Danger 3 is 300 + 3 * 40 = 420. Another
    // class is 30 + 200 = 230 and gets no bonus for being in range.
    const Row rows[] = {
        {"49 in range stops", 49, false, 0, nullptr, false, 49},
        {"50 in range goes on", 50, false, 0, nullptr, true, -50},
        {"too close", 5, false, 0, nullptr, false, 45},
        {"moving", 30, true, 0, nullptr, true, 10},
        {"out of range", 300, false, 0, nullptr, true, 300},
        {"danger 3", 300, false, 3, nullptr, true, 420},
        {"other class", 30, false, 0, "Ram", true, 230},
        {"preferred class", 30, false, 0, "Footman", false, 30},
    };
    for (const Row& r : rows) {
        CZRUnit* c = w.Spawn("Footman", {1000 + r.edge + 20, 1000}, 1);
        if (r.moving) c->SetMapFlags(kMapObjMoving);
        for (int32_t i = 0; i < r.danger; ++i) c->AddDanger(1);
        // A fresh chooser for each row keeps the best of one row from competing with the next.
        TargetChooser chooser(u, false, r.preferred);
        EXPECT_EQ(chooser.Visit(c), r.goesOn) << r.what;
        EXPECT_EQ(chooser.Best(), c) << r.what;
        EXPECT_EQ(chooser.BestScore(), r.score) << r.what;
        // The candidate has to leave the map, or the searches by circle at the end of the test
        // would meet it.
        delete c;
    }
    // Equal scores: the later candidate wins; a higher one does not replace the best.
    CZRUnit* a = w.Spawn("Footman", {1320, 1000}, 1);
    // Both a and b have an edge distance of 300 and score 300, so b wins by being visited later;
    // far scores 480 and loses.
    CZRUnit* b = w.Spawn("Footman", {1000, 1320}, 1);
    CZRUnit* far = w.Spawn("Footman", {1000, 1500}, 1);
    // At edge distance 10 it would score 10 + 40 - 100 = -50 by place alone and beat b, so it
    // loses just because of its factor.
    CZRUnit* decoy = w.Spawn("Decoy", {1030, 1000}, 1);
    TargetChooser chooser(u, false, nullptr);
    EXPECT_TRUE(chooser.Visit(a));
    EXPECT_TRUE(chooser.Visit(b));
    EXPECT_TRUE(chooser.Visit(far));
    EXPECT_TRUE(chooser.Visit(decoy));  // a negative target factor is never a target
    EXPECT_EQ(chooser.Best(), b);
    // The walk sees only enemies and stops at the first candidate under 50 in range.
    CZRUnit* close = w.Spawn("Footman", {1060, 1000}, 1);
    // An x of -1 and a radius of 0 mean the unit's own place and sight. The target stands at edge
    // distance 40, scores 40 and ends the walk; the others in the circle cannot, as they are out
    // of range or are the decoy.
    EXPECT_EQ(FindTargetAround(u, -1, -1, 0, false), close);
    EXPECT_EQ(FindTargetAround(u, -1, -1, 0, true), close);  // range check: only 20..50 counts
}

TEST(UnitCombat, DangerDrawsOnChoiceAndDecaysEverySecond) {
    World w(kFightFiles);
    MakeEnemies();
    CZRUnit* u = w.Spawn("Footman", {1000, 1000}, 0);
    CZRUnit* c = w.Spawn("Footman", {1320, 1000}, 1);
    w.Run(100);
    // Each search that picks c adds 1 to its danger, which makes 3 after the loop. With no rival
    // in sight c is still chosen while its score climbs.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(FindTargetAround(u, -1, -1, 0, false), c);
    TargetChooser chooser(u, false, nullptr);
    // Visit scores without adding danger, so the three earlier searches alone show in the 120.
    chooser.Visit(c);
    EXPECT_EQ(chooser.BestScore(), 300 + 120);
    // All three points must be gone after this wait, without any call that lowers them from the
    // test.
    w.Run(100 + 3072);
    EXPECT_EQ(c->GetDanger(), 0);
}

TEST(UnitCombat, TrainingLooksForPartnersButAnArmedEnemyEndsIt) {
    World w(kFightFiles);
    MakeEnemies();
    CZRUnit* u = w.Spawn("Footman", {1000, 1000}, 0);
    // Its edge distance is 100, beyond the range of 50, so it can be the best partner but cannot
    // end the walk. That lets the later search reach the enemy in any order of visits.
    CZRUnit* partner = w.Spawn("Footman", {1120, 1000}, 0);
    CZRUnit* idle = w.Spawn("Footman", {1050, 1000}, 0);  // not training: never a partner
    u->SetMapFlags(kObjTraining);
    partner->SetMapFlags(kObjTraining);
    (void)idle;
    EXPECT_EQ(FindTrainingTarget(u), partner);
    // Choosing a partner raises its danger just as choosing an enemy does.
    EXPECT_EQ(partner->GetDanger(), 1);
    // The edge distance is 380, much farther than the partner, yet an armed enemy in sight wins
    // without any scoring.
    CZRUnit* enemy = w.Spawn("Footman", {1400, 1000}, 1);
    EXPECT_EQ(FindTrainingTarget(u), enemy);
    EXPECT_TRUE(EnemiesInSight(u));
    // Moved out of the sight of 600, the enemy is no longer met by the walk, and the units of
    // player 0 that remain nearby do not count.
    enemy->SetPos({3000, 3000}, true, true);
    EXPECT_FALSE(EnemiesInSight(u));
}

TEST(UnitCombat, IdleWaitsOutItsTimeAndTauntPlaysItsAnimation) {
    World w(kFightFiles);
    MakeEnemies();
    TEntityAnim& a = World::s_WalkerEntity.MakeAnim(kAnimTaunt);
    // The taunt animation is shorter than the 1000 ms that the script asks for, so a single play
    // cannot fill the time.
    a.duration = 250;
    CZRUnit* u = w.Spawn("Footman", {1000, 1000}, 0);
    w.Run(10);
    ASSERT_EQ(w.RunUnitScript(u, "t/idle", "u.Idle(700);\nMark(u, 101);\nu.Taunt(1000);\nMark(u, 102);\n"), nullptr);
    // Without idle animations the unit only waits: the script goes on after 700 ms.
    const uint32_t idled = RunUntilMark(w, u, 101, 5000);
    // The script starts at 10, so a wait of 700 ms ends at 710 at the earliest.
    EXPECT_GE(idled, 710u);
    EXPECT_LE(idled, 720u);
    const uint32_t taunted = RunUntilMark(w, u, 102, 10000);
    EXPECT_GE(taunted, idled + 1000);
    // Leaves room for a last play of 250 ms that begins before the 1000 ms are up, and for the
    // steps of the script.
    EXPECT_LE(taunted, idled + 1300);
    EXPECT_EQ(u->GetAction(), kActionNone);
}

TEST(UnitCombat, ATrainingArrowIsCutAtATenthOfTheTargetsHealth) {
    struct Row {
        int32_t healthAtArrival;
        int32_t healthAfter;
    };
    // A tenth of the maximum health of 100 is 10. From 30 the arrow cuts down to 10; at 8 the
    // target is already below and loses nothing. For 100 the result depends on the damage, so it
    // is worked out further down and the row's second value is not read.
    for (const Row& r : {Row{30, 10}, Row{8, 8}, Row{100, 100 - 0}}) {
        World w(kFightFiles);
        MakeEnemies();
        CZRUnit* archer = w.Spawn("Bowman", {1000, 1000}, 0);
        // The target belongs to the archer's own player; the training flag on both makes this a
        // practice shot.
        CZRUnit* v = w.Spawn("Footman", {1200, 1000}, 0);
        archer->SetMapFlags(kObjTraining);
        v->SetMapFlags(kObjTraining);
        w.Run(10);
        ASSERT_TRUE(archer->Hit(v));  // a shooter looses an arrow
        CZRArrowShot* arrow = nullptr;
        // Hit does not hand out the arrow, so the handles are searched from 0 up to the first
        // arrow shot.
        for (uint32_t h = 0; h < kSyncHandleLimit && !arrow; ++h) arrow = ZrCast<CZRArrowShot>(ResolveObjRef({static_cast<uint16_t>(h), 0}));
        ASSERT_NE(arrow, nullptr);
        EXPECT_TRUE(arrow->IsTraining());
        EXPECT_EQ(arrow->GetShooterPlayer(), 0);
        const int32_t damage = arrow->GetDamage();
        // The row with 30 health needs more than 20 damage, or the target would stay above 10 and
        // the limit would not show.
        ASSERT_GT(damage, 20);
        // Set while the arrow is already in the air, so the limit has to be applied to the health
        // at arrival and not at launch.
        v->SetHealth(r.healthAtArrival);
        w.Run(1000);
        // From full health the loss is the damage, but at most 90, so that 10 is left.
        const int32_t expected = r.healthAtArrival == 100 ? 100 - std::min(damage, 90) : r.healthAfter;
        EXPECT_EQ(v->health, expected) << r.healthAtArrival;
        EXPECT_EQ(w.services.stats[0].damage_inflicted, 0);  // training counts no damage
    }
}

TEST(UnitCombat, AKillByATowerCountsInTheCommonRecordAndGivesNoExperience) {
    World w(kFightFiles);
    MakeEnemies();
    CZRMapObj* towerObj = nullptr;
    ASSERT_EQ(GetSCRegistry()->CreateInstance("Barn", &towerObj), nullptr);
    auto* tower = ZrCast<CZRScriptObj>(towerObj);
    tower->SetPos({1000, 1000}, true, true);
    tower->SetPlayer(0);
    // A building is given attack values here so that it can serve as the shooter.
    tower->maxattack = tower->minattack = 50;
    CZRUnit* v = w.Spawn("Footman", {1200, 1000}, 1);
    v->SetHealth(1);
    auto* arrow = new CZRArrowShot(w.Class("Arrow"), tower, v, 1000, 1000, 1200, 1000);
    // The tower belongs to player 0, but it is not a unit, so the arrow carries no player and the
    // kill goes to the record at -1.
    EXPECT_EQ(arrow->GetShooterPlayer(), -1);
    // A shot built by hand has to be set going; the handles are taken before the run because the
    // arrow and the victim may both be gone afterwards.
    arrow->StartScripts();
    const uint16_t ah = static_cast<uint16_t>(arrow->GetHandle());
    const uint16_t vh = static_cast<uint16_t>(v->GetHandle());
    w.Run(600);
    EXPECT_EQ(ResolveObjRef({ah, 0}), nullptr);  // the arrow is gone after its flight
    EXPECT_TRUE(IsScriptObjDead(ResolveObjRef({vh, 0})));
    EXPECT_EQ(w.services.stats[-1].units_killed, 1);
    EXPECT_EQ(w.services.stats[-1].kill_healths, 100);
    EXPECT_EQ(w.services.stats[1].die_healths, 100);
    // The tower's owner must not be credited as well, or the kill would be counted twice.
    EXPECT_EQ(w.services.stats[0].units_killed, 0);
}

TEST(UnitCombat, ABallOfNinetyFiveUnitsLandsAfter901Milliseconds) {
    World w(kFightFiles);
    MakeEnemies();
    CZRUnit* victim = w.Spawn("Footman", {1095, 1000}, 0);
    // Brings the clock to 100, the launch time from which the times below are counted.
    w.Run(100);
    // Launched at height 150 from y 850: the flight starts at (1000, 1000), 95 units from the end.
    auto* ball = new CZRCatapultShot(1000, 850, 150, 1095, 1000, w.Class("Thrower"));
    EXPECT_EQ(ball->GetSrc(), (TPoint{1000, 1000}));
    EXPECT_FLOAT_EQ(ball->GetD(), 95.0f);
    EXPECT_EQ(ball->HeightAt(0.0f), 150);
    EXPECT_EQ(ball->HeightAt(ball->GetD()), 0);  // meets the ground at the end point
    ball->StartScripts();
    const uint16_t h = static_cast<uint16_t>(ball->GetHandle());
    std::vector<int32_t> xs;
    // Looks at the ball at 102, 202 and so on up to 902, each time 1 ms after a step, which gives
    // nine positions.
    for (uint32_t t = 101; t <= 100 + 900; t += 100) {
        w.Run(t + 1);
        ASSERT_NE(ResolveObjRef({h, 0}), nullptr) << t;
        xs.push_back(ZrCast<CZRMapObj>(ResolveObjRef({h, 0}))->x);
    }
    // 10 units of ground every 100 ms, placed by a float lerp truncated (20/95 of the way is
    // 1019.99..., so 1019).
    EXPECT_EQ(xs, (std::vector<int32_t>{1010, 1019, 1030, 1040, 1050, 1060, 1070, 1080, 1090}));
    w.Run(100 + 900);
    // The steps fall at 101, 201 and so on, 10 units each. After the ninth the ball has covered 90
    // of 95 units, so at 1000 it still flies; the tenth step at 1001 passes the end and lands it.
    EXPECT_NE(ResolveObjRef({h, 0}), nullptr);
    w.Run(100 + 901);
    EXPECT_EQ(ResolveObjRef({h, 0}), nullptr);
    // The splash of the catapult's class (30 within its radius) struck the unit at the end.
    EXPECT_LT(victim->health, 100);
}

TEST(UnitCombat, ABallWhoseStartIsItsEndLandsAtItsFirstStep) {
    World w(kFightFiles);
    w.Run(100);
    // Height 150 is added to y 850, so the flight starts at (1000, 1000), exactly its end. The
    // length is 0, and the checks on the two values below also rule out infinities and NaN.
    auto* ball = new CZRCatapultShot(1000, 850, 150, 1000, 1000, nullptr);
    EXPECT_EQ(ball->GetD(), 0.0f);
    EXPECT_EQ(ball->GetA(), 0.0f);
    ball->StartScripts();
    const uint16_t h = static_cast<uint16_t>(ball->GetHandle());
    // The launch is at 100 and the first step at 101, where a flight without length must already
    // be over.
    w.Run(101);
    EXPECT_EQ(ResolveObjRef({h, 0}), nullptr);
}

TEST(UnitCombat, ASquadsEnemiesAreLookedAtToTheEndOfTheList) {
    World w(kFightFiles);
    MakeEnemies();
    CZRUnit* u = w.Spawn("Footman", {1000, 1000}, 0);
    CZRUnit* far = w.Spawn("Footman", {3000, 1000}, 1);      // out of sight, but on the squad's list
    CZRUnit* close = w.Spawn("Footman", {1060, 1000}, 1);    // in range, 40: taken at once
    CZRUnit* closer = w.Spawn("Footman", {1050, 1000}, 1);   // later and in range, 30: replaces it
    // Any value but 0 makes the unit ask the unit services for its squad; the test's service
    // supplies the list set below.
    u->Squad = 0x12;
    w.services.squad.enemies = {static_cast<uint16_t>(far->GetHandle()), static_cast<uint16_t>(close->GetHandle()),
                                static_cast<uint16_t>(closer->GetHandle()), 0xFFFF};
    // Both near units score under 50, and such a candidate replaces the best without a comparison,
    // so the last of them in the list wins. The closing 0xFFFF is an empty entry and is skipped.
    EXPECT_EQ(u->FindTargetInSquadSight(nullptr), closer);
    // The danger is added once, after the whole list has been looked at, and to the final choice
    // alone.
    EXPECT_EQ(closer->GetDanger(), 1);
    // Only the list counts, whatever stands nearer.
    w.services.squad.enemies = {static_cast<uint16_t>(far->GetHandle())};
    // At edge distance 1980 the target lies far outside the sight of 600, which shows that a
    // squad's list is not limited by the unit's own sight.
    EXPECT_EQ(u->FindTargetInSquadSight(nullptr), far);
    // Inside a holder a squad chooses only while its flag 0x2 is set; without a squad, never.
    u->SetHolderHandle(unittest::kHolderHandle);
    // The squad's list still holds a target, but the flag is missing, so the search neither uses
    // the list nor falls back to a walk.
    EXPECT_EQ(u->FindTargetInSquadSight(nullptr), nullptr);
    w.services.squad.flags = 0x2;
    EXPECT_EQ(u->FindTargetInSquadSight(nullptr), far);
    u->Squad = 0;
    // The flag is still set in the service, but with Squad at 0 the squad is not asked for, and a
    // held unit has no other way to choose.
    EXPECT_EQ(u->FindTargetInSquadSight(nullptr), nullptr);
    u->SetHolderHandle(0xFFFF);
    // The order of the walk does not matter here: closer carries danger 1 from the first search,
    // so it scores 30 + 40 = 70 and cannot stop the walk, while close scores 40 and does.
    EXPECT_EQ(u->FindTargetInSquadSight(nullptr), close);  // the walk stops at the first under 50
}

TEST(UnitCombat, QueriesSwitchesAndTheirErrorTexts) {
    World w(kFightFiles);
    MakeEnemies();
    // The sink gathers the error texts in a global list, which is emptied before use; the old sink
    // is put back at the end.
    ScriptErrorSink old = SetScriptErrorSinkForTests([](const char* m) { unit_combat_test_detail::g_ErrorLines.emplace_back(m); });
    g_ErrorLines.clear();
    TUnitConstants k;
    // An unusual value for the constant, so mark 103 shows that the script native reads what was
    // set here. The constants are reset at the end for the tests that follow.
    k.MaxTrain1Level = 7;
    SetUnitConstants(k);
    CZRUnit* u = w.Spawn("Bowman", {1000, 1000}, 0);
    // The Bowman has a range of 400 and the target stands at edge distance 280, so InRange and the
    // searches in sight both succeed.
    CZRUnit* v = w.Spawn("Footman", {1300, 1000}, 1);
    CZRUnit* dead = w.Spawn("Footman", {1000, 3000}, 1);
    // The unit is dead before the clock moves, yet it stays usable as the u of a script, which the
    // second part of the test needs.
    dead->SetHealth(0);
    w.Run(10);
    // Each query sets its own mark. The preferred class Nobody matches no unit, which adds 200 to
    // the score of v, but as the one candidate it is chosen all the same. By time 10 the unit has
    // not attacked, so TimeWithoutAttack gives 10.
    const char* text =
        "if (u.IsRanged) Mark(u, 101);\n"
        "if (!v.IsRanged) Mark(u, 102);\n"
        "if (max_train_1_level() == 7) Mark(u, 103);\n"
        "u.StartTraining();\n"
        "if (u.IsTraining) Mark(u, 104);\n"
        "u.StopTraining();\n"
        "if (!u.IsTraining) Mark(u, 105);\n"
        "if (u.InRange(v)) Mark(u, 106);\n"
        "if (u.EnemiesInSight) Mark(u, 107);\n"
        "if (u.BestTargetInRange(Point(1300, 1000), 100) == v) Mark(u, 108);\n"
        "if (u.BestTargetInSquadSight(\"Nobody\") == v) Mark(u, 109);\n"
        "if (u.TimeWithoutAttack == 10) Mark(u, 110);\n";
    ASSERT_EQ(w.RunUnitScript(u, "t/q", text, v), nullptr);
    w.Run(100);
    const std::vector<int32_t> marks = w.MarksOf(u);
    for (int32_t m = 101; m <= 110; ++m) EXPECT_NE(std::find(marks.begin(), marks.end(), m), marks.end()) << m;

    // The first four calls go to the dead unit u and the last three to n, which is never assigned.
    // The script carries on after each error, so one run collects all seven texts.
    ErrName deadErr = w.RunUnitScript(dead, "t/dead",
                              "Obj o;\nUnit n;\nint t;\no = u.BestTargetForPos;\no = u.BestTargetInSquadSight;\no = u.BestTargetInSquadSight(\"x\");\n"
                              "o = u.BestTargetInRange(Point(0, 0), 5);\no = n.BestTrainingTarget;\nt = n.TimeWithoutAttack;\n"
                              "n.Attack(u);\nMark(u, 120);\n");
    ASSERT_EQ(deadErr, nullptr) << deadErr << " " << (unittest::g_LogLines.empty() ? "" : unittest::g_LogLines.back());
    w.Run(200);
    // The texts are compared letter by letter and in call order. Their names differ from those
    // used in the script, such as TimeWOAttack for TimeWithoutAttack and the spelling
    // GetBestTrainigTarget, so they cannot be derived from the script names.
    const std::vector<std::string> expected = {
        "The function 'Unit::BestTargetForPos' called for a dead object",
        "The function 'Unit::GetBestTargetInSquadSight' called for a dead object",
        "The function 'Unit::GetBestTargetInSquadSight' called for a dead object",
        "The function 'Unit::BestTargetInRange' called for a dead object",
        "The function 'Unit::GetBestTrainigTarget' called for an uninitialized or invalid object.",
        "The function 'Unit::TimeWOAttack' called for an uninitialized or invalid object.",
        "The function 'Unit::Attack' called for an uninitialized or invalid object.",
    };
    EXPECT_EQ(g_ErrorLines, expected);
    SetScriptErrorSinkForTests(old);
    ResetUnitConstants();
}
