// The unit tactics on the squads' fake world: the strength round a point and whether a player's
// soldiers lag behind its enemies' in level.
#include "ai/ai_game.h"
#include "ai/ai_hooks.h"
#include "ai/ai_map_test_util.h"
#include "ai/global_ai.h"
#include "ai/computer_player.h"
#include "ai/global_ai_game.h"
#include "ai/squad_fake_world_test_util.h"
#include "ai/squads.h"
#include "ai/warfare_natives.h"
#include "game/objects/map_obj.h"
#include "game/objects/script_obj.h"
#include "game/world/world.h"
#include "game/objects/item.h"
#include "game/objects/item_use.h"
#include "support/test_world.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using namespace squadtest;

struct Warfare : ::testing::Test {
    Warfare() {
        w.StartScheduler();
        SetSquadWorld(&fake);
        SetAIEnabled(true);
        w.NewWorldMap(2048, 1024);
        AIInitGame(TZRAIGameStart{}, false);
        // Players 1 and 2 (indices 0, 1) are enemies, 0 and 2 allies.
        fake.relations[0][2] = fake.relations[2][0] = kRelationAllied;
    }
    ~Warfare() override {
        AIDoneGame();
        SetAIEnabled(false);
        SetSquadWorld(nullptr);
    }
    uint16_t Add(TPoint p, int32_t owner, int32_t level = 2, bool hero = false) {
        const uint16_t h = next++;
        TZRSquadUnit u = Soldier(p, owner);
        u.level = level;
        if (hero) u.objFlags |= 0x1000000;
        fake.units[h].u = u;
        return h;
    }
    // A squad of n members of player index p at the levels given (the last level repeats).
    TZRSquad* Squad(int32_t p, size_t n, std::vector<int32_t> levels, bool heroFirst = false) {
        TZRSquad* sq = GetArmy(p)->NewSquad();
        for (size_t i = 0; i < n; ++i)
            sq->Units.push_back(Add({100, 100}, p, levels[std::min(i, levels.size() - 1)], heroFirst && i == 0));
        sq->eval = 1;
        return sq;
    }

    zrtest::CTestWorld w;
    CFakeWorld fake;
    uint16_t next = 100;
};

TEST_F(Warfare, StrengthRoundAPointByRelation) {
    const int32_t v = EvalUnit(Soldier({0, 0})) & 0xFFFF;
    Add({500, 500}, 0);
    Add({500, 500}, 2);
    Add({600, 500}, 1);
    Add({500, 700}, 1);   // 200 away
    Add({1900, 900}, 1);  // far off, another cell row and column
    struct Case {
        TPoint pt;
        int32_t range;
        TZRStrength want;
    } cases[] = {
        {{500, 500}, 0, {v, v, 0}},        // range 0: only the units on the point
        {{500, 500}, 100, {v, v, v}},      // on the circle counts
        {{500, 500}, 199, {v, v, v}},
        {{500, 500}, 200, {v, v, 2 * v}},  // across a cell border
        {{500, 500}, 5000, {v, v, 3 * v}}, // clipped to the map
        {{500, 500}, -1, {0, 0, 0}},
        {{-3000, -3000}, 100, {0, 0, 0}},  // off the map
    };
    for (const Case& c : cases) {
        const TZRStrength s = EvalStrength(0, c.pt, c.range);
        EXPECT_EQ(s.own, c.want.own) << c.range;
        EXPECT_EQ(s.ally, c.want.ally) << c.range;
        EXPECT_EQ(s.enemy, c.want.enemy) << c.range;
    }
    // Player 2 sees the same units the other way round; a player index outside 0..15 sees nothing.
    const TZRStrength s = EvalStrength(1, {500, 500}, 5000);
    EXPECT_EQ(s.own, 3 * v);
    EXPECT_EQ(s.enemy, 2 * v);
    const TZRStrength none = EvalStrength(16, {500, 500}, 5000);
    EXPECT_EQ(none.own + none.ally + none.enemy, 0);
}

TEST_F(Warfare, NeedTrainingComparesLevels) {
    // No enemy non-hero above level 5: false, however weak player 1 is.
    Squad(0, 8, {1});
    Squad(1, 8, {30}, true);
    fake.units[GetArmy(1)->Squads.back()->Units[1]].u.objFlags |= 0x1000000;
    for (size_t i = 2; i < 8; ++i) fake.units[GetArmy(1)->Squads.back()->Units[i]].u.level = 5;
    EXPECT_FALSE(NeedTraining(1));
    // Enemy squads under 8 members are not counted.
    Squad(1, 7, {20});
    EXPECT_FALSE(NeedTraining(1));
    // A counted enemy squad at level 9: top = min(9, mean + 4); player 1 at level 1 lags.
    Squad(1, 8, {9});
    EXPECT_TRUE(NeedTraining(1));
    // An ally's soldiers are no enemies; player 3 (index 2) has no counted soldiers: false.
    EXPECT_FALSE(NeedTraining(3));
    // Player 2 has nothing to fear from player 1's level-1 soldiers.
    EXPECT_FALSE(NeedTraining(2));
    // Outside 1..16.
    EXPECT_FALSE(NeedTraining(0));
    EXPECT_FALSE(NeedTraining(17));
}

TEST_F(Warfare, NeedTrainingSkipsDeadAndCivilAndStopsAtTheMargin) {
    TZRSquad* own = Squad(0, 8, {4});
    TZRSquad* foe = Squad(1, 10, {10});
    // Members past the first 8 are not looked at: level 50 there would raise the top to 22.
    fake.units[foe->Units[8]].u.level = 50;
    fake.units[foe->Units[9]].u.level = 50;
    // Top 10, enemies' mean 10: 4 + 5 < 10.
    EXPECT_TRUE(NeedTraining(1));
    // A civil or eval-0 enemy squad counts as none.
    foe->flags |= kSquadCivil;
    EXPECT_FALSE(NeedTraining(1));
    foe->flags = 0;
    foe->eval = 0;
    EXPECT_FALSE(NeedTraining(1));
    foe->eval = 1;
    EXPECT_TRUE(NeedTraining(1));
    // Gone or dead own members are skipped: none left, false.
    for (size_t i = 0; i < 4; ++i) fake.units.erase(own->Units[i]);
    for (size_t i = 4; i < 8; ++i) fake.units[own->Units[i]].u.dead = true;
    EXPECT_FALSE(NeedTraining(1));
    // At level 5 the own soldiers no longer lag: 5 + 5 is not under 10.
    own->Units.clear();
    for (int i = 0; i < 8; ++i) own->Units.push_back(Add({100, 100}, 0, 5));
    EXPECT_FALSE(NeedTraining(1));
}

TEST_F(Warfare, UnitRunByAIWantsAComputerPlayerAndOrders) {
    const uint16_t h = Add({100, 100}, 1);
    EXPECT_FALSE(UnitRunByAI(h));  // no computer player
    auto* ai = new CZRAI(w.scheduler.get(), 1, 1, "x", 2);
    GetWorld().State().players[1].ai = ai;
    EXPECT_TRUE(UnitRunByAI(h));
    TZRSquad* sq = GetArmy(1)->NewSquad();
    sq->Units.push_back(h);
    fake.units[h].squad = sq->id;
    sq->flags |= kSquadNoOrders;
    EXPECT_FALSE(UnitRunByAI(h));
    EXPECT_FALSE(UnitRunByAI(9999));
}

// Item rules that count their uses: kind is what every item aims at, answer what a use returns.
struct TCountingRules : IZRItemRules {
    int32_t uses = 0;
    int32_t kind = kItemTargetOwner;
    ErrName answer = nullptr;
    ErrName Use(CZRItem*, uint16_t target, TPoint pt) override {
        EXPECT_EQ(target, 0xFFFF);
        EXPECT_EQ(pt, (TPoint{-1, -1}));
        ++uses;
        return answer;
    }
    int32_t GetTargetKind(const CZRItem*) override { return kind; }
};

// Area attacks: squads placed by the assignment rules on a map with two settlements' GAIKAs.
struct WarfareArea : Warfare {
    WarfareArea() {
        text.AddSettlement(2, 2);
        text.AddSettlement(13, 6);
        auto ga = std::make_unique<CZRGlobalAI>();
        ga->BuildMap(text.input);
        SetGlobalAI(std::move(ga));
    }
    uint16_t Spawn(TPoint p, int32_t owner) {
        const uint16_t h = Add(p, owner);
        AIOnObjectAdded(h);
        return h;
    }
    aitest::TTextMap text{aitest::TTextMap::Fill(32, 16, '.')};
};

TEST_F(WarfareArea, BestMDPosNeedsAScoreAbove600) {
    const uint16_t me = Spawn({300, 300}, 0);
    ASSERT_NE(fake.units[me].squad, 0);
    const int32_t v = EvalUnit(Soldier({0, 0})) & 0xFFFF;  // 151
    // Three enemies 100 away: 3v + (200 - 100) = 553, never enough, whatever the least asked.
    std::vector<uint16_t> foes;
    for (int i = 0; i < 3; ++i) foes.push_back(Spawn({400, 300}, 1));
    ASSERT_EQ(GetSquadById(fake.units[foes[0]].squad)->GAIKAIn, GetSquadById(fake.units[me].squad)->GAIKAIn);
    EXPECT_EQ(BestMDPos(me, 50, 0, 200, 0, false), (TPoint{-1, -1}));
    // A fourth: 4v + 100 = 704 > 600.
    foes.push_back(Spawn({400, 300}, 1));
    EXPECT_EQ(BestMDPos(me, 50, 0, 200, 0, false), (TPoint{400, 300}));
    EXPECT_EQ(BestMDPos(me, 50, 0, 200, 4 * v + 1, false), (TPoint{-1, -1}));  // below the least
    EXPECT_EQ(BestMDPos(me, 50, 150, 200, 0, false), (TPoint{-1, -1}));        // too near
    EXPECT_EQ(BestMDPos(me, 50, 0, 99, 0, false), (TPoint{-1, -1}));           // too far
    // Own units beside them weigh against the strike when friends are protected.
    for (int i = 0; i < 2; ++i) Spawn({420, 300}, 0);
    EXPECT_EQ(BestMDPos(me, 50, 0, 200, 0, false), (TPoint{400, 300}));
    EXPECT_EQ(BestMDPos(me, 50, 0, 200, 0, true), (TPoint{-1, -1}));
    // A unit without squad or gone.
    EXPECT_EQ(BestMDPos(9999, 50, 0, 200, 0, false), (TPoint{-1, -1}));
}

// An object with room for items without a script class.
struct TBag : CZRScriptObj {
    int32_t GetMaxItems() override { return 2; }
};

TEST(WarfareItems, UseOwnItemOnlyForItemsAimedAtTheOwner) {
    zrtest::CTestWorld w;
    TCountingRules rules;
    TZRPortScope<IZRItemRules> scope(GetWorld().Hooks().items, &rules);
    TBag obj;
    ASSERT_TRUE(obj.AddItem(new CZRItem("potion")));
    EXPECT_FALSE(UseOwnItem(nullptr, "potion"));
    EXPECT_FALSE(UseOwnItem(&obj, "scroll"));
    EXPECT_EQ(rules.uses, 0);
    // A type that needs a point or an object is not used at all.
    rules.kind = kItemTargetPointOrObject;
    EXPECT_FALSE(UseOwnItem(&obj, "potion"));
    EXPECT_EQ(rules.uses, 0);
    // A use that fails answers false.
    rules.kind = kItemTargetOwner;
    rules.answer = ERR_NOTIMPL;
    EXPECT_FALSE(UseOwnItem(&obj, "potion"));
    EXPECT_EQ(rules.uses, 1);
    // A use that succeeds shows a hidden owner again.
    rules.answer = nullptr;
    obj.SetVisible(false);
    ASSERT_TRUE(obj.dwFlags & kMapObjHidden);
    EXPECT_TRUE(UseOwnItem(&obj, "potion"));
    EXPECT_EQ(rules.uses, 2);
    EXPECT_FALSE(obj.dwFlags & kMapObjHidden);
}

}  // namespace
