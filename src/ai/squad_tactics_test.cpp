// A squad's ways in: the legs each member gets for a teleport or a gate, on the squads' fake
// world, and when a gate is too broken to go through.
#include "ai/ai_game.h"
#include "ai/ai_map_test_util.h"
#include "ai/global_ai_game.h"
#include "ai/squad_fake_world_test_util.h"
#include "ai/squad_tactics.h"
#include "ai/squads.h"
#include "support/test_world.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace squadtest;

// Each unit's queue as "cmd@x,y" or "cmd#target", the running command first.
class CLegWorld : public CFakeWorld {
public:
    std::map<uint16_t, std::vector<std::string>> queue;
    std::set<std::string> missing;  // commands no class has
    uint16_t flagsSeen = 0;
    TZRSquad* watched = nullptr;

    void ClearCommands(uint16_t h, bool all) override {
        auto& q = queue[h];
        q.erase(q.begin() + (all || q.empty() ? 0 : 1), q.end());
    }
    bool PushCommand(uint16_t h, const std::string& cmd, uint16_t target, const TPoint* pt) override {
        if (watched) flagsSeen = watched->flags;
        if (missing.count(cmd)) return false;
        queue[h].push_back(pt ? cmd + "@" + std::to_string(pt->x) + "," + std::to_string(pt->y)
                              : cmd + "#" + std::to_string(target));
        return true;
    }
    void KillRunning(uint16_t h) override {
        auto& q = queue[h];
        if (!q.empty()) q.erase(q.begin());
    }
};

struct SquadWays : ::testing::Test {
    SquadWays() {
        w.StartScheduler();
        SetSquadWorld(&fake);
        SetAIEnabled(true);
        w.NewWorldMap(2048, 1024);
        AIInitGame(TZRAIGameStart{}, false);
        sq = GetArmy(0)->NewSquad();
        for (int i = 0; i < 3; ++i) {
            const uint16_t h = static_cast<uint16_t>(100 + i);
            fake.units[h].u = Soldier({100 * i, 100}, 0);
            fake.queue[h] = {"idle"};
            sq->Units.push_back(h);
        }
        fake.watched = sq;
    }
    ~SquadWays() override {
        AIDoneGame();
        SetAIEnabled(false);
        SetSquadWorld(nullptr);
    }
    using Q = std::vector<std::string>;

    zrtest::CTestWorld w;
    CLegWorld fake;
    TZRSquad* sq = nullptr;
};

TEST_F(SquadWays, TeleportLegsByCommand) {
    // A walking command goes to the entry point first; any other goes straight through.
    GiveSquadLegs(sq, 7, TeleportLegs(900, {50, 60}, "move", {800, 900}));
    EXPECT_EQ(fake.queue[100], (Q{"move@50,60", "teleport#900", "move@800,900"}));
    EXPECT_EQ(sq->state, 7);
    GiveSquadLegs(sq, 8, TeleportLegs(900, {50, 60}, "attack", {800, 900}));
    EXPECT_EQ(fake.queue[101], (Q{"teleport#900", "attack@800,900"}));
    for (const char* walk : {"advance", "sneak"})
        EXPECT_EQ(TeleportLegs(1, {2, 3}, walk, {4, 5}).size(), 3u) << walk;
}

TEST_F(SquadWays, LegsKeepTheSquadLockedSkipMissingCommandsAndStopAfterTheHero) {
    sq->flags = 0x0002;
    fake.missing.insert("capture");
    fake.units[101].u.objFlags |= 0x1000000;  // the second member is a hero
    fake.units.erase(100);                    // the first is gone
    GiveSquadLegs(sq, 3, {{"advance", 0xFFFF, {10, 20}}, {"capture", 55, {-1, -1}}});
    EXPECT_EQ(fake.flagsSeen, 0x0002 | kSquadLocked);
    EXPECT_EQ(sq->flags, 0x0002);
    EXPECT_EQ(fake.queue[100], (Q{"idle"}));
    EXPECT_EQ(fake.queue[101], (Q{"advance@10,20"}));  // no capture: its class lacks it
    EXPECT_EQ(fake.queue[102], (Q{"idle"}));           // after the hero: untouched
    GiveSquadLegs(nullptr, 3, {{"advance", 0xFFFF, {10, 20}}});
}

TEST(SquadWaysGate, TooBrokenUnderOneTwentieth) {
    struct Case {
        int32_t health, maxhealth;
        bool broken;
    } cases[] = {{4, 100, true}, {5, 100, false}, {0, 100, true}, {0, 0, false}, {49, 1000, true}, {50, 1000, false}};
    for (const Case& c : cases) EXPECT_EQ(GateTooBroken(c.health, c.maxhealth), c.broken) << c.health << "/" << c.maxhealth;
}

TEST_F(SquadWays, GoAroundChoosesANeighbourNeverBackNorTheTarget) {
    aitest::TTextMap text{aitest::TTextMap::Fill(32, 16, '.')};
    for (auto [x, y] : {std::pair{1, 1}, {14, 1}, {1, 6}, {14, 6}, {7, 3}}) text.AddSettlement(x, y);
    auto built = std::make_unique<CZRGlobalAI>();
    built->BuildMap(text.input);
    SetGlobalAI(std::move(built));
    const CZRGlobalAI& ga = *GetGlobalAI();
    int checked = 0;
    for (uint16_t I = 1; I < ga.GetGAIKACount(); ++I)
        for (uint16_t T = 1; T < ga.GetGAIKACount(); ++T) {
            sq->GAIKAIn = I;
            sq->SrcGAIKA = 0;
            const TPoint L = ga.GetGAIKA(I).centre;
            const std::vector<uint16_t>& adj = ga.GetGAIKA(I).adj;
            // Standing on GAIKAIn's centre every neighbour qualifies at measure 0: the last wins
            // (no computer player runs CheckMAIKA.zs, which lets every transit through).
            const uint16_t want = I == T || adj.empty() || adj.back() == T ? 0 : adj.back();
            EXPECT_EQ(ChooseGoAround(ga, *sq, L, T), want) << I << " to " << T;
            if (want == 0) continue;
            ++checked;
            sq->SrcGAIKA = want;  // the way it came: no detour back
            EXPECT_EQ(ChooseGoAround(ga, *sq, L, T), 0) << I << " to " << T;
        }
    EXPECT_GT(checked, 0) << ga.GetGAIKACount() << " " << ga.GetGAIKA(1).adj.size() << " " << ga.GetGAIKA(2).adj.size();
    sq->GAIKAIn = 1;
    EXPECT_EQ(ChooseGoAround(ga, *sq, {0, 0}, 0), 0);  // no target
    EXPECT_FALSE(SquadCalcGoAround(nullptr));
}

}  // namespace
