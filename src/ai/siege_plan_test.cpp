// Sieges: whether a target calls for catapults, where the attackers wait, and the plan that
// hands the nearest free builders to each catapult and makes each catapult's builders a squad.
#include "ai/ai_game.h"
#include "ai/ai_hooks.h"
#include "ai/ai_map_test_util.h"
#include "ai/global_ai_game.h"
#include "ai/siege_plan.h"
#include "ai/squad_fake_world_test_util.h"
#include "ai/squads.h"
#include "game/world/world.h"
#include "support/test_world.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace squadtest;

TEST(SiegeDecision, TargetsThatAreNeverBesieged) {
    TSiegeTarget wall;
    wall.settlement = true;
    wall.owner = 1;
    wall.health = 5000;
    EXPECT_TRUE(SiegeAllowed(wall));
    TSiegeTarget loose = wall;  // no building of a settlement: everyone attacks
    loose.settlement = false;
    EXPECT_FALSE(SiegeAllowed(loose));
    TSiegeTarget neutral = wall;  // player 16's settlements
    neutral.owner = 15;
    EXPECT_FALSE(SiegeAllowed(neutral));
    TSiegeTarget hall = wall;  // a central building with an empty holder...
    hall.central = true;
    EXPECT_FALSE(SiegeAllowed(hall));
    hall.garrisonUnits = 1;  // ...or a garrison
    EXPECT_TRUE(SiegeAllowed(hall));
    TSiegeTarget gate = wall;  // a central gate is besieged even empty
    gate.central = gate.gate = true;
    EXPECT_TRUE(SiegeAllowed(gate));
}

TEST(SiegeDecision, StrengthAgainstHealthAndGarrison) {
    TSiegeTarget tower;
    tower.settlement = true;
    tower.owner = 1;
    struct Case {
        int64_t health, attack;
        bool siege;
    } towers[] = {{600, 100, true}, {400, 100, false}, {500, 100, false}, {501, 100, true}, {1, 0, true}};
    for (const Case& c : towers) {
        tower.health = c.health;
        EXPECT_EQ(SiegeNeeded(tower, c.attack), c.siege) << c.health << " against " << c.attack;
    }
    // A central building: five rounds against its garrison.
    TSiegeTarget hall = tower;
    hall.central = true;
    hall.health = hall.maxhealth = 1000;
    hall.garrison = 500;  // at least 5P: siege at once
    EXPECT_TRUE(SiegeNeeded(hall, 100));
    // P = 100, health full: d = 100, the garrison loses 0 per round while the walls stand...
    hall.garrison = 499;
    EXPECT_TRUE(SiegeNeeded(hall, 100));
    // ...but a broken hall lets the attack through: d = 10, the garrison loses 90 a round.
    hall.health = 100;
    hall.garrison = 300;
    EXPECT_FALSE(SiegeNeeded(hall, 100));
    hall.garrison = 470;
    EXPECT_TRUE(SiegeNeeded(hall, 100));
}

TEST(SiegeDecision, WhereTheAttackersGo) {
    // Ten or more builders: everyone waits, even when most are ranged.
    EXPECT_TRUE(AttackersWait(10, true, 9, 10));
    EXPECT_TRUE(AttackersWait(10, false, 0, 4));
    EXPECT_FALSE(AttackersWait(9, false, 0, 4));
    // A siege with few builders: wait unless more than half are ranged.
    EXPECT_TRUE(AttackersWait(3, true, 2, 4));
    EXPECT_FALSE(AttackersWait(3, true, 3, 4));
    EXPECT_TRUE(AttackersWait(3, true, 0, 0));
    // 200 beyond the spot, away from the target; the spot itself on the target.
    EXPECT_EQ(WaitingPoint({1000, 1000}, {1000, 1300}), (TPoint{1000, 1500}));
    EXPECT_EQ(WaitingPoint({1000, 1000}, {700, 600}), (TPoint{580, 440}));
    EXPECT_EQ(WaitingPoint({1000, 1000}, {1000, 1000}), (TPoint{1000, 1000}));
}

// The fake world that takes commands: each unit's queue, the running command first.
class CSiegeWorld : public CFakeWorld {
public:
    std::map<uint16_t, std::vector<std::string>> queue;
    std::map<uint16_t, uint16_t> targetOf;
    std::vector<uint16_t> detached;
    std::set<uint16_t> noCatapults;  // units whose class cannot build

    void ClearCommands(uint16_t h, bool all) override {
        auto& q = queue[h];
        q.erase(q.begin() + (all || q.empty() ? 0 : 1), q.end());
    }
    bool PushCommand(uint16_t h, const std::string& cmd, uint16_t target, const TPoint*) override {
        if (cmd == "build_catapult" && noCatapults.count(h)) return false;
        queue[h].push_back(cmd);
        targetOf[h] = target;
        return true;
    }
    void KillRunning(uint16_t h) override {
        auto& q = queue[h];
        if (!q.empty()) q.erase(q.begin());
    }
    void DetachHero(uint16_t h) override { detached.push_back(h); }
};

struct SiegePlan : ::testing::Test {
    SiegePlan() {
        w.StartScheduler();
        SetSquadWorld(&fake);
        SetAIEnabled(true);
        w.NewWorldMap(2048, 1024);
        AIInitGame(TZRAIGameStart{}, false);
        text.AddSettlement(2, 2);
        auto ga = std::make_unique<CZRGlobalAI>();
        ga->BuildMap(text.input);
        SetGlobalAI(std::move(ga));
    }
    ~SiegePlan() override {
        AIDoneGame();
        SetAIEnabled(false);
        SetSquadWorld(nullptr);
    }
    uint16_t Add(TPoint p) {
        const uint16_t h = next++;
        fake.units[h].u = Soldier(p, 0);
        fake.queue[h] = {"idle"};
        return h;
    }

    zrtest::CTestWorld w;
    CSiegeWorld fake;
    aitest::TTextMap text{aitest::TTextMap::Fill(32, 16, '.')};
    uint16_t next = 100;
};

TEST_F(SiegePlan, NearestFreeBuildersPerCatapultEachCatapultItsOwnSquads) {
    // Six builders along a line; catapult 900 at x = 0, catapult 800 at x = 1000.
    std::vector<uint16_t> u;
    for (int32_t x : {100, 900, 200, 800, 500, 520}) u.push_back(Add({x, 300}));
    CSiegePlan plan;
    for (uint16_t h : u) plan.AddBuilder(h);
    EXPECT_TRUE(plan.AssignBuilders(900, {0, 300}, 2));      // 100 and 200
    EXPECT_TRUE(plan.AssignBuilders(800, {1000, 300}, 2));   // 900 and 800
    EXPECT_EQ(plan.Free(), 2u);
    // Asking for more than are free takes what is left and answers false.
    CSiegePlan copy = plan;
    EXPECT_FALSE(copy.AssignBuilders(700, {0, 0}, 5));
    EXPECT_EQ(copy.Free(), 0u);

    fake.noCatapults.insert(u[3]);  // its class cannot build: no command, still a builder
    std::vector<uint16_t> attackers;
    const int32_t given = plan.Execute(4, &attackers);
    EXPECT_EQ(given, 3);
    // The builders left over join the attackers, nearest to the last catapult first.
    EXPECT_EQ(attackers, (std::vector<uint16_t>{u[5], u[4]}));
    for (uint16_t h : {u[0], u[2]}) {
        EXPECT_EQ(fake.queue[h], (std::vector<std::string>{"build_catapult"}));
        EXPECT_EQ(fake.targetOf[h], 900);
    }
    EXPECT_EQ(fake.targetOf[u[1]], 800);
    EXPECT_EQ(fake.queue[u[3]], (std::vector<std::string>{"idle"}));
    EXPECT_EQ(fake.queue[u[4]], (std::vector<std::string>{"idle"}));  // attackers get orders later
    EXPECT_EQ(fake.detached.size(), 4u);
    // The builders of one catapult are one squad, never shared with the other's, in the state.
    const uint16_t a = fake.units[u[0]].squad, b = fake.units[u[1]].squad;
    ASSERT_NE(a, 0);
    ASSERT_NE(b, 0);
    EXPECT_NE(a, b);
    EXPECT_EQ(fake.units[u[2]].squad, a);
    EXPECT_EQ(fake.units[u[3]].squad, b);
    EXPECT_EQ(GetSquadById(a)->state, 4);
}

TEST_F(SiegePlan, EqualDistancesGoByHandleAndGoneUnitsAreSkipped) {
    // Three units 600 from the catapult: the lowest handle is taken, on every computer alike.
    const uint16_t low = Add({0, 600});
    const uint16_t mid = Add({600, 0});
    const uint16_t high = Add({0, 600});
    CSiegePlan plan;
    for (uint16_t h : {high, mid, low}) plan.AddBuilder(h);
    plan.AssignBuilders(900, {0, 0}, 1);
    std::vector<uint16_t> attackers;
    fake.units.erase(mid);  // gone before the orders: neither builder nor attacker
    EXPECT_EQ(plan.Execute(1, &attackers), 1);
    EXPECT_EQ(fake.targetOf.count(low), 1u);
    EXPECT_EQ(attackers, (std::vector<uint16_t>{high}));
    // An empty plan gives nothing.
    CSiegePlan none;
    EXPECT_EQ(none.Execute(1, &attackers), 0);
}

}  // namespace
