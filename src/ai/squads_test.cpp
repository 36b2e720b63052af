// Squads, armies, the assignment rules, the object hooks and the players' GAIKA views, on a fake
// world: a table of units (position, stats, class, owner, flags) over an empty 2048 x 1024 map.
#include "ai/ai_game.h"
#include "ai/ai_hooks.h"
#include "ai/ai_map_test_util.h"
#include "ai/ai_player_natives.h"
#include "ai/ai_types.h"
#include "ai/ai_world.h"
#include "ai/catapult_spots.h"
#include "ai/computer_player.h"
#include "ai/global_ai_game.h"
#include "ai/lsa_routes.h"
#include "ai/squads.h"
#include "ai/squad_fake_world_test_util.h"
#include "engine/core/crc32.h"

#include "game/world/world.h"
#include "engine/core/errors.h"
#include "object/class_registry.h"
#include "object/persist_stream_bin.h"
#include "script/builtin_types.h"
#include "script/script_string.h"

#include <cstring>
#include "support/test_world.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <vector>

namespace {

using namespace squadtest;

struct Squads : ::testing::Test {
    Squads() {
        w.StartScheduler();
        SetSquadWorld(&fake);
        SetAIEnabled(true);
        w.NewWorldMap(2048, 1024);
        AIInitGame(TZRAIGameStart{}, false);
        EXPECT_TRUE(IsAIInitted());
        // Two settlements on the open land give the map several GAIKAs.
        text.AddSettlement(2, 2);
        text.AddSettlement(13, 6);
        auto ga = std::make_unique<CZRGlobalAI>();
        ga->BuildMap(text.input);
        SetGlobalAI(std::move(ga));
        EXPECT_EQ(GetGlobalAI()->GetGAIKACount(), 3u);
    }
    ~Squads() override {
        AIDoneGame();
        SetAIEnabled(false);
        SetSquadWorld(nullptr);
    }
    // Puts a unit into the table and announces it as a new object.
    uint16_t Add(const TZRSquadUnit& u, bool announce = true) {
        const uint16_t h = next++;
        fake.units[h].u = u;
        if (announce) AIOnObjectAdded(h);
        return h;
    }
    uint16_t SquadOf(uint16_t h) { return fake.units[h].squad; }
    TZRSquad* Sq(uint16_t h) { return GetSquadById(SquadOf(h)); }
    CZRArmy& Army(int32_t p = 0) { return *GetArmy(p); }
    uint16_t G(TPoint p) { return GetGlobalAI()->GetGAIKAAt(p.x, p.y); }
    CZRAI* Computer(int32_t p, uint16_t difficulty) {
        auto* ai = new CZRAI(w.scheduler.get(), p, static_cast<uint16_t>(GetGlobalAI()->GetGAIKACount()), "x", difficulty);
        GetWorld().State().players[p].ai = ai;
        return ai;
    }

    zrtest::CTestWorld w;
    CFakeWorld fake;
    aitest::TTextMap text{aitest::TTextMap::Fill(32, 16, '.')};
    uint16_t next = 100;
};

TEST(SquadValues, ExampleUnitAndExtremes) {
    EXPECT_EQ(EvalUnit(Soldier({0, 0})), 151);
    TZRSquadUnit fast = Soldier({0, 0});
    fast.unitFlags = kAIUnitFast;
    EXPECT_EQ(EvalUnit(fast), 40 * 18 * 250 / 1000 + 1);
    // Large stats overflow 32 bits on the way; the result is the 64-bit value kept to 32 bits.
    TZRSquadUnit big = Soldier({0, 0});
    big.minattack = big.maxattack = big.defensemelee = big.defenserange = 100000;
    big.health = big.maxhealth = 100000;
    const int64_t v = int64_t{400000} * 15 * 125000 / 1000 + 1;
    EXPECT_EQ(EvalUnit(big), static_cast<int32_t>(static_cast<uint32_t>(v)));
}

TEST(SquadListPool, The1025thListIsNone) {
    ResetSquadLists();
    for (int32_t i = 0; i < kSquadListPoolSize; ++i) ASSERT_GE(AllocSquadList(), 0) << i;
    EXPECT_EQ(AllocSquadList(), -1);
    ResetSquadLists();
    EXPECT_GE(AllocSquadList(), 0);
    ResetSquadLists();
}

// The computer players' state of a game is a part of its world: a second world starts with none
// of the running game's, and what it holds is neither seen nor ended by the game's own calls.
TEST_F(Squads, ASecondWorldKeepsItsOwnComputerPlayersState) {
    const uint16_t h = Add(Soldier({500, 500}));
    ASSERT_NE(Sq(h), nullptr);
    const int32_t list = AllocSquadList();
    ASSERT_TRUE(SquadListAdd(list, Sq(h)->id));
    SetSquadLookIvl(250);
    AIResetCatapultSpots(2);
    CZRWorld second;
    TZRAIWorld& mine = AIWorld();
    TZRAIWorld& theirs = AIWorldOf(second);
    ASSERT_NE(&mine, &theirs);
    EXPECT_TRUE(mine.initted);
    EXPECT_FALSE(theirs.enabled || theirs.initted);
    EXPECT_EQ(theirs.global, nullptr);
    EXPECT_EQ(theirs.squadWorld, nullptr);
    EXPECT_EQ(theirs.squadLookIvl, kDefaultSquadLookIvl);
    EXPECT_TRUE(theirs.catapultSpots.empty());
    for (const TZRSquadListSlotImage& slot : theirs.squadLists) ASSERT_FALSE(slot.used);

    // The second world's own state: an analysis, a list in the first slot, an object waiting.
    theirs.global = std::make_unique<CZRGlobalAI>();
    theirs.squadLists[0].used = true;
    theirs.squadLists[0].squads = {7};
    theirs.pending = {42};
    EXPECT_NE(GetGlobalAI(), theirs.global.get());
    EXPECT_TRUE(GetAIPendingObjects().empty());
    ASSERT_NE(GetSquadList(list), nullptr);
    EXPECT_EQ(*GetSquadList(list), std::vector<uint32_t>{Sq(h)->id});
    EXPECT_EQ(GetSquadLookIvl(), 250u);

    // The running game ends: its state goes, the second world's stays.
    AIDoneGame();
    AIResetCatapultSpots(0);
    SetSquadLookIvl(0);
    EXPECT_EQ(GetGlobalAI(), nullptr);
    EXPECT_EQ(CountSquadLists(), 0);
    ASSERT_NE(theirs.global, nullptr);
    EXPECT_TRUE(theirs.squadLists[0].used);
    EXPECT_EQ(theirs.squadLists[0].squads, std::vector<uint32_t>{7});
    EXPECT_EQ(theirs.pending, std::vector<uint16_t>{42});
}

TEST_F(Squads, ElevenAtOneSpotMakeSquadsOfTenAndOne) {
    std::vector<uint16_t> hs;
    for (int i = 0; i < 11; ++i) hs.push_back(Add(Soldier({500, 500})));
    TZRSquad* first = Sq(hs[0]);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->Size(), 10u);
    EXPECT_EQ(first->eval, 1510);
    EXPECT_EQ(Sq(hs[10])->Size(), 1u);
    EXPECT_NE(SquadOf(hs[10]), SquadOf(hs[0]));
    EXPECT_EQ(Army().MilUnits, 11);
    EXPECT_EQ(Army().MilEval, 11 * 151);
    EXPECT_EQ(Army().GetClassCount("Soldier"), 11);
    // Ids carry the player and the index; index 0 is the placeholder.
    EXPECT_EQ(SquadOf(hs[0]), (1 << 4) | 0);
    EXPECT_EQ(SquadOf(hs[10]), (2 << 4) | 0);
}

TEST_F(Squads, CloseByIs256) {
    const uint16_t a = Add(Soldier({500, 500}));
    struct {
        int32_t dx;
        bool joins;
    } cases[] = {{256, true}, {257, false}};
    for (auto c : cases) {
        const uint16_t b = Add(Soldier({500 + c.dx, 500}));
        // Both in one GAIKA or the test says nothing.
        ASSERT_EQ(G({500, 500}), G({500 + c.dx, 500}));
        EXPECT_EQ(SquadOf(b) == SquadOf(a), c.joins) << c.dx;
        Army().RemoveUnit(b);
    }
}

TEST_F(Squads, ShipsAndDruids) {
    TZRSquadUnit ship = Soldier({500, 500});
    ship.ship = true;
    const uint16_t s = Add(ship);
    const uint16_t s2 = Add(ship);
    EXPECT_NE(SquadOf(s), SquadOf(s2));  // a ship never joins
    const uint16_t foot = Add(Soldier({500, 500}));
    EXPECT_NE(SquadOf(foot), SquadOf(s));  // nor leads a joined squad
    TZRSquadUnit druid = Soldier({500, 500});
    druid.druid = true;
    const uint16_t d = Add(druid);
    EXPECT_NE(SquadOf(d), SquadOf(foot));  // a druid joins only a druid-led squad
    const uint16_t d2 = Add(druid);
    EXPECT_EQ(SquadOf(d2), SquadOf(d));
    EXPECT_NE(SquadOf(Add(Soldier({500, 500}))), SquadOf(d));
}

TEST_F(Squads, HeroesAndAttachedUnits) {
    // An attached unit of a hero without a squad stays without one.
    TZRSquadUnit hero = Soldier({500, 500});
    hero.objFlags = kAIObjHero;
    hero.unitFlags = kAIUnitOwnSquad;
    const uint16_t h = Add(hero, false);
    TZRSquadUnit att = Soldier({600, 500});
    att.hero = h;
    const uint16_t a1 = Add(att);
    EXPECT_EQ(SquadOf(a1), 0);
    EXPECT_EQ(Army().MilUnits, 1);
    // Moving it again does not count it again.
    AIOnObjectMoved(a1, 600, 500, 700, 500);
    fake.units[a1].u.pos = {700, 500};
    AIOnObjectMoved(a1, 700, 500, 900, 500);
    EXPECT_EQ(Army().MilUnits, 1);
    EXPECT_EQ(Army().MilEval, 151);
    // The hero makes its squad (flag 0x0001 from unit flag 0x40000) and takes its army.
    fake.units[h].army = {a1};
    AIOnObjectAdded(h);
    TZRSquad* sq = Sq(h);
    ASSERT_NE(sq, nullptr);
    EXPECT_EQ(sq->flags, kSquadNoOrders);
    EXPECT_EQ(sq->Units, (std::vector<uint16_t>{h, a1}));
    EXPECT_EQ(SquadOf(a1), sq->id);
    // Counted out once, squad or not.
    AIOnObjectRemoved(a1);
    AIOnObjectRemoved(a1);
    EXPECT_EQ(Army().MilUnits, 1);
    EXPECT_EQ(sq->Units, std::vector<uint16_t>{h});
}

TEST_F(Squads, LeaderSentElsewhereTakesTheSquadAndTheOthersRegroup) {
    const TPoint here{300, 300}, there{1800, 900};
    ASSERT_NE(G(here), G(there));
    std::vector<uint16_t> hs;
    for (int i = 0; i < 3; ++i) hs.push_back(Add(Soldier(here)));
    TZRSquad* sq = Sq(hs[0]);
    ASSERT_EQ(sq->Size(), 3u);
    AIAssignUnit(hs[0], G(there));
    EXPECT_EQ(sq->DestGAIKA, G(there));
    EXPECT_EQ(sq->Units, std::vector<uint16_t>{hs[0]});
    // The others regroup towards the old destination, together.
    EXPECT_EQ(SquadOf(hs[1]), SquadOf(hs[2]));
    EXPECT_NE(SquadOf(hs[1]), sq->id);
    EXPECT_EQ(Sq(hs[1])->DestGAIKA, G(here));
    // Under 0x0008 the members stay.
    const uint16_t l2 = hs[1];
    TZRSquad* sq2 = Sq(l2);
    sq2->flags |= kSquadLocked;
    AIAssignUnit(l2, G(there));
    EXPECT_EQ(sq2->Size(), 2u);
    EXPECT_EQ(sq2->DestGAIKA, G(there));
}

TEST_F(Squads, SquadizeFormsOneGroupPerCluster) {
    const std::vector<uint16_t> hs = {Add(Soldier({300, 300})), Add(Soldier({320, 300})), Add(Soldier({340, 300})),
                                      Add(Soldier({300, 900})), Add(Soldier({1000, 300}))};
    std::vector<uint32_t> out;
    SquadizeUnits(hs, &out, 7);
    ASSERT_EQ(out.size(), 3u);
    std::vector<size_t> sizes;
    for (uint32_t id : out) {
        TZRSquad* sq = GetSquadById(static_cast<uint16_t>(id));
        EXPECT_EQ(sq->state, 7);
        sizes.push_back(sq->Size());
    }
    EXPECT_EQ(sizes, (std::vector<size_t>{3, 1, 1}));
}

TEST_F(Squads, MembersComeAndGo) {
    const uint16_t a = Add(Soldier({300, 300})), b = Add(Soldier({310, 300}));
    TZRSquad* sq = Sq(a);
    // Re-adding a member moves it last.
    EXPECT_EQ(sq->AddUnit(a), 1);
    EXPECT_EQ(sq->Units, (std::vector<uint16_t>{b, a}));
    // Removing the leader moves GAIKAIn to the new leader's GAIKA; another member does not.
    fake.units[a].u.pos = {1800, 900};
    sq->RemoveUnit(b);
    EXPECT_EQ(sq->GAIKAIn, G({1800, 900}));
    // The last member: dead, look stopped, DestGAIKA cleared, and handed out again.
    sq->DestGAIKA = 3;
    fake.units[a].squad = 0;
    sq->RemoveUnit(a);
    EXPECT_EQ(sq->eval, 0);
    EXPECT_EQ(sq->FindThread(kSquadLookThread), nullptr);
    EXPECT_EQ(sq->DestGAIKA, 0);
    EXPECT_EQ(Army().NewSquad(), sq);
}

TEST_F(Squads, LookKeepsCoveringLookersAndFindsEnemies) {
    const uint16_t a = Add(Soldier({300, 300}));
    TZRSquad* sq = Sq(a);
    ASSERT_NE(sq->FindThread(kSquadLookThread), nullptr);
    // Member b's circle touches a's from inside (100 + 200 = 300): it is no looker, so an enemy
    // only b could see past a's circle does not exist; one inside a's circle is found.
    TZRSquadUnit inner = Soldier({400, 300});
    inner.sight = 200;
    const uint16_t b = Add(inner);
    ASSERT_EQ(SquadOf(b), sq->id);
    fake.enemy[0] = 1u << 3;
    const uint16_t e = Add(Soldier({550, 300}, 3), false);
    const uint16_t friendOf = Add(Soldier({310, 310}, 0), false);
    (void)friendOf;
    fake.extra.push_back(TZRLookObject{900, {300, 500}, (1u << 3) | 0x800000u, false});   // enemy building
    fake.extra.push_back(TZRLookObject{901, {300, 550}, (1u << 3) | 0x200000u | 0x400000u, false});  // hidden
    sq->Look();
    // Cells in rows, left to right: the building's cell (1, 1) before the enemy's (2, 1).
    EXPECT_EQ(sq->Enemies, (std::vector<uint16_t>{900, e}));
    fake.see[0] = 1u << 3;
    sq->Look();
    EXPECT_EQ(sq->Enemies, (std::vector<uint16_t>{900, e, 901}));
}

TEST_F(Squads, SquadsFormedTogetherLookOnTicksSpreadOverTheInterval) {
    // Twelve squads formed at one moment (each soldier too far from the others to join them), as
    // a round of the computer player forms them: their first looks spread over the next
    // interval, at most two in any 150 ms tick, and each looks again a whole interval later.
    constexpr uint32_t kTick = 150;
    w.Run(12345);
    const uint32_t now = w.Now(), ivl = GetSquadLookIvl();
    std::vector<uint16_t> units;
    for (int32_t i = 0; i < 12; ++i)
        units.push_back(Add(Soldier({200 + 300 * (i % 6), 200 + 500 * (i / 6)})));
    std::map<uint32_t, int> perTick;
    std::vector<uint32_t> firstLooks;
    for (uint16_t h : units) {
        ASSERT_NE(Sq(h), nullptr);
        ASSERT_EQ(Sq(h)->Size(), 1u);
        const ThreadEntry* look = Sq(h)->FindThread(kSquadLookThread);
        ASSERT_NE(look, nullptr);
        const uint32_t at = static_cast<uint32_t>(look->time);
        EXPECT_GE(at, now);
        EXPECT_LT(at, now + ivl);
        EXPECT_EQ(at % ivl, Sq(h)->LookPhase());
        EXPECT_LE(++perTick[at / kTick], 2) << "tick " << at / kTick;
        firstLooks.push_back(at);
    }
    w.Run(now + ivl);
    for (size_t i = 0; i < units.size(); ++i)
        EXPECT_EQ(static_cast<uint32_t>(Sq(units[i])->FindThread(kSquadLookThread)->time), firstLooks[i] + ivl);
    // A squad that forms again later keeps its phase: its looks come at the same point of the
    // interval.
    const uint16_t again = Add(Soldier({1900, 900}));
    EXPECT_EQ(static_cast<uint32_t>(Sq(again)->FindThread(kSquadLookThread)->time) % ivl, Sq(again)->LookPhase());
}

TEST_F(Squads, SetCmdPoint) {
    TZRSquadUnit hero = Soldier({300, 300});
    hero.objFlags = kAIObjHero;
    const uint16_t h = Add(hero, false);
    const uint16_t a = Add(Soldier({310, 300}));
    TZRSquad* sq = Sq(a);
    sq->AddUnit(h);
    const uint16_t c = Add(Soldier({320, 300}), false);
    sq->AddUnit(c);
    sq->SetCmdPoint(5, 0x10, 0, "walk", {0, 0});
    EXPECT_EQ(fake.commanded, (std::vector<uint16_t>{a, h}));  // none after the hero
    EXPECT_EQ(sq->state, 5);
    EXPECT_EQ(sq->flags, 0x10);
    sq->flags = kSquadNoOrders;
    sq->SetCmdPoint(9, 0x20, 0, "walk", {0, 0});
    EXPECT_EQ(sq->state, 5);
    EXPECT_EQ(sq->flags, kSquadNoOrders);
}

TEST_F(Squads, NoSquadIndexPast4095) {
    CZRArmy& army = Army(2);
    while (army.Squads.size() <= kMaxSquadIndex) army.NewSquad()->eval = 1;
    EXPECT_EQ(army.Squads.back()->id, (4095 << 4) | 2);
    EXPECT_EQ(army.NewSquad(), nullptr);
}

TEST_F(Squads, HooksLeaveNoTraceForIgnoredUnits) {
    TZRSquadUnit tmpl = Soldier({300, 300});
    tmpl.objFlags = kAIObjTemplate;
    TZRSquadUnit ignored = Soldier({300, 300});
    ignored.unitFlags = kAIUnitIgnored;
    for (const TZRSquadUnit& u : {tmpl, ignored}) {
        const uint16_t h = Add(u);
        AIOnObjectMoved(h, 300, 300, 900, 300);
        AINoteSquadFight(h);
        EXPECT_EQ(SquadOf(h), 0);
    }
    SetAIEnabled(false);
    EXPECT_EQ(SquadOf(Add(Soldier({300, 300}))), 0);
    SetAIEnabled(true);
    EXPECT_EQ(Army().MilUnits, 0);
    // Hooks for units that are gone do nothing.
    AIOnObjectRemoved(9999);
    AIOnObjectMoved(9999, 0, 0, 900, 900);
    AIReassignUnit(9999);
}

TEST_F(Squads, AUnitHandedOverBeforeItIsPlacedEntersWhereItIsPlaced) {
    const uint16_t h = Add(Soldier({-1, -1}));
    EXPECT_EQ(SquadOf(h), 0);
    EXPECT_EQ(Army().MilUnits, 0);
    fake.units[h].u.pos = {1800, 900};
    AIOnObjectMoved(h, -1, -1, 1800, 900);
    ASSERT_NE(Sq(h), nullptr);
    EXPECT_EQ(Sq(h)->DestGAIKA, G({1800, 900}));
    EXPECT_EQ(Army().MilUnits, 1);
}

TEST_F(Squads, MovesWithinASlotChangeNothingAndLeadersReportGAIKAMoves) {
    const TPoint a{300, 300}, b{1800, 900};
    const uint16_t h = Add(Soldier(a));
    TZRSquad* sq = Sq(h);
    const uint16_t before = sq->GAIKAIn;
    EXPECT_EQ(before, G(a));
    const auto list = GetGlobalAI()->GetGAIKA(G(a)).squads;
    AIOnObjectMoved(h, 300, 300, 383, 383);  // same 128-unit slot
    EXPECT_EQ(GetGlobalAI()->GetGAIKA(G(a)).squads, list);
    // A squad inside the GAIKA it is heading for is listed once.
    EXPECT_EQ(list, std::vector<uint16_t>{sq->id});
    fake.units[h].u.pos = b;
    AIOnObjectMoved(h, 300, 300, b.x, b.y);
    EXPECT_EQ(sq->GAIKAIn, G(b));
    EXPECT_EQ(sq->DestGAIKA, G(a));  // it still heads home
    EXPECT_EQ(GetGlobalAI()->GetGAIKA(G(a)).squads, std::vector<uint16_t>{sq->id});
    EXPECT_EQ(GetGlobalAI()->GetGAIKA(G(b)).squads, std::vector<uint16_t>{sq->id});
}

TEST_F(Squads, ShipPassengersKeepTheirSquads) {
    TZRSquadUnit ship = Soldier({300, 300});
    ship.ship = true;
    const uint16_t s = Add(ship);
    std::vector<uint16_t> pass;
    for (int i = 0; i < 3; ++i) {
        TZRSquadUnit p = Soldier({300, 300});
        p.holder = s;
        pass.push_back(Add(p));
    }
    const uint16_t squad = SquadOf(pass[0]);
    ASSERT_EQ(SquadOf(pass[2]), squad);
    fake.units[s].passengers = pass;
    for (uint16_t h : {s, pass[0], pass[1], pass[2]}) fake.units[h].u.pos = {1800, 900};
    AIOnObjectMoved(s, 300, 300, 1800, 900);
    for (uint16_t p : pass) EXPECT_EQ(SquadOf(p), squad);
    EXPECT_EQ(GetSquadById(squad)->flags & kSquadLocked, 0);
}

TEST_F(Squads, FightsRecordOneMAIKAPerGameTime) {
    const uint16_t h = Add(Soldier({300, 300}));
    TZRSquad* sq = Sq(h);
    sq->SrcGAIKA = 1;
    sq->GAIKAIn = 2;
    sq->DestGAIKA = 3;
    fake.time = 500;
    AINoteSquadFight(h);
    AINoteSquadFight(h);
    ASSERT_EQ(GetGlobalAI()->GetMAIKAs().size(), 1u);
    EXPECT_EQ(GetGlobalAI()->GetMAIKAs().front(), (TZRMAIKA{1, 3, 2}));
    // Heading for where it stands: none.
    sq->DestGAIKA = 2;
    fake.time = 600;
    AINoteSquadFight(h);
    EXPECT_EQ(GetGlobalAI()->GetMAIKAs().size(), 1u);
}

TEST_F(Squads, ShipCountsNeverBelowZero) {
    TZRSquadUnit ship = Soldier({300, 300});
    ship.ship = true;
    const uint16_t s = Add(ship);
    const uint16_t lsa = GetGlobalAI()->GetLSAAt(300, 300);
    EXPECT_EQ(GetGlobalAI()->GetShipCount(0, lsa), 1);
    GetGlobalAI()->SetShipCount(0, lsa, 0);  // counted out elsewhere already
    AIOnObjectRemoved(s);
    EXPECT_EQ(GetGlobalAI()->GetShipCount(0, lsa), 0);
    EXPECT_TRUE(GetGlobalAI()->GetShips(lsa)->empty());
    // Out of range: nothing written, 0 read.
    GetGlobalAI()->SetShipCount(16, lsa, 5);
    GetGlobalAI()->SetShipCount(0, 60000, 5);
    EXPECT_EQ(GetGlobalAI()->GetShipCount(0, 60000), 0);
}

TEST_F(Squads, MAIKAListKeepsTheNewest512) {
    CZRGlobalAI& ga = *GetGlobalAI();
    for (uint16_t i = 0; i < 513; ++i) ga.AddMAIKA(1, 2, static_cast<uint16_t>(i + 1));
    EXPECT_EQ(ga.GetMAIKAs().size(), 512u);
    EXPECT_EQ(ga.GetMAIKAs().back(), (TZRMAIKA{1, 2, 2}));
    ga.AddMAIKA(1, 2, 100);
    EXPECT_EQ(ga.GetMAIKAs().front(), (TZRMAIKA{1, 2, 100}));
    EXPECT_EQ(ga.GetMAIKAs().size(), 512u);
    EXPECT_EQ(ga.GetMAIKAs().back(), (TZRMAIKA{1, 2, 2}));
}

TEST_F(Squads, ViewsPresenceSharedViewAndEnemyStrength) {
    const TPoint home{300, 300};
    const uint16_t g = G(home);
    CZRAI* ai = Computer(0, 1);
    const TZRLAIKA& l = ai->LAIKAs()[ai->GAIKAMap()[g]];
    // An ally's squad with shared view keeps the GAIKA present.
    fake.relations[0][1] = kRelationAllied | kRelationSharedView;
    const uint16_t ally = Add(Soldier(home, 1));
    EXPECT_EQ(l.flags & 6, 6);
    // Without it, presence goes, LastSeen takes the game time and the enemies are summed.
    fake.relations[0][1] = 0;
    fake.time = 4321;
    UpdateLAIKAs(g);
    EXPECT_EQ(l.flags & 4, 0);
    EXPECT_EQ(l.LastSeen, 4321u);
    EXPECT_EQ(l.enemies, 151u);
    (void)ally;
}

TEST_F(Squads, EnemyDistanceByDifficulty) {
    const uint16_t g = G({300, 300});
    const TPoint c = GetGlobalAI()->GetGAIKA(g).centre;
    const uint16_t h = Add(Soldier({300, 300}, 1));
    TZRSquad* sq = Sq(h);
    sq->DestGAIKA = g;
    sq->GAIKAIn = 9999;  // heading there, not in it
    struct {
        uint16_t difficulty;
        int32_t distance;
        int32_t v;
    } cases[] = {{1, 1000, 1}, {1, 1001, 0}, {3, 32000, 1}, {3, 32001, 0}};
    for (auto k : cases) {
        Computer(2, k.difficulty);
        fake.units[h].u.pos = {c.x + k.distance, c.y};
        EXPECT_EQ(FilterEnemySquad(1, sq, g, 2), k.v) << k.difficulty << " " << k.distance;
        delete ZrCast<CZRAI>(PersistentAsObject(GetWorld().State().players[2].ai));
        GetWorld().State().players[2].ai = nullptr;
    }
    EXPECT_EQ(PlayerRelation(0, 16), 0);
    EXPECT_EQ(PlayerRelation(3, 3), 1);
    EXPECT_EQ(SquadGAIKARelation(nullptr, g, true), 0);
}

// The army's saved form: it comes back with its squads, counts and marks, and a squad saved
// under another player's id fails the load.
TEST_F(Squads, ArmyRoundTripAndBadIds) {
    const bool made = !GetClassRegistry();
    if (made) CreateEmptyClassRegistry();
    RegisterSquadClasses();
    const uint16_t a = Add(Soldier({300, 300})), b = Add(Soldier({310, 300}));
    TZRSquadUnit civ = Soldier({1800, 900});
    civ.civil = true;
    civ.className = "Worker";
    Add(civ);
    auto save = [&] {
        CZRPersistStreamSave s;
        s.AttachPort(std::make_unique<CZRMemPersistPort>());
        CZRPersistent* army = &Army();
        EXPECT_EQ(PersistCatch([&] { s.PersistObject(army, "army", 0); }), nullptr);
        return static_cast<CZRMemPersistPort*>(s.GetPort())->Bytes();
    };
    auto load = [&](const std::string& bytes, CZRPersistent** out) {
        // The saved squads take their handles back: the live ones go first.
        GetWorld().State().players[0].army.reset();
        CZRPersistStreamLoad s;
        s.AttachPort(std::make_unique<CZRMemPersistPort>(bytes));
        ErrName err = PersistCatch([&] { *out = s.PersistObject(nullptr, "army", 0); });
        if (err)
            for (CZRPersistent* o : s.UnheldObjects()) delete o;
        return err;
    };
    const TZRSquad& sq = *Sq(a);
    const std::vector<uint16_t> members = sq.Units;
    const uint16_t id = sq.id, dest = sq.DestGAIKA;
    const uint32_t lookAt = Sq(a)->FindThread(kSquadLookThread)->time;
    const std::string bytes = save();
    // The layout is pinned whole: a round trip through the same code cannot see a drift.
    EXPECT_EQ(bytes.size(), 228u);
    EXPECT_EQ(Crc32(bytes.data(), bytes.size()), 0xDE23A8A7u);
    CZRPersistent* loaded = nullptr;
    ASSERT_EQ(load(bytes, &loaded), nullptr);
    GetWorld().State().players[0].army.reset(loaded);
    CZRArmy& back = Army();
    EXPECT_EQ(back.MilUnits, 2);
    EXPECT_EQ(back.CivUnits, 1);
    EXPECT_EQ(back.GetClassCount("Worker"), 1);
    EXPECT_TRUE(back.IsCounted(b));
    EXPECT_TRUE(CheckArmiesAfterLoad());
    TZRSquad* again = GetSquadById(id);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->Units, members);
    EXPECT_EQ(again->DestGAIKA, dest);
    ASSERT_NE(again->FindThread(kSquadLookThread), nullptr);  // still looking, at its own phase
    EXPECT_EQ(again->FindThread(kSquadLookThread)->time, lookAt);
    // A member handle that names no unit fails the check after the load.
    again->Units.push_back(60000);
    EXPECT_FALSE(CheckArmiesAfterLoad());
    again->Units.pop_back();
    // A squad under another player's id.
    again->id = static_cast<uint16_t>(again->id + 1);
    const std::string bad = save();
    again->id = static_cast<uint16_t>(again->id - 1);
    EXPECT_EQ(load(bad, &loaded), ERR_INVALIDFORMAT);
    if (made) DestroyPersistentClasses();
}

// Routes across a sea between two walled islands.
struct Routes : Squads {
    Routes() {
        auto rows = aitest::TTextMap::Fill(32, 16, '~');
        rows[1] = rows[8] = "~########~~~~~~~~########~~~~~~~";
        for (int y = 2; y <= 7; ++y) rows[static_cast<size_t>(y)] = "~#......#~~~~~~~~#......#~~~~~~~";
        lake = std::make_unique<aitest::TTextMap>(rows);
        auto ga = std::make_unique<CZRGlobalAI>();
        ga->BuildMap(lake->input);
        SetGlobalAI(std::move(ga));
        north = GetLSAAtPoint(300, 300);
        water = GetLSAAtPoint(1000, 500);
        south = GetLSAAtPoint(1300, 300);
    }
    uint16_t Ship(int32_t owner, const char* command) {
        TZRSquadUnit s = Soldier({1000, 500}, owner);
        s.ship = true;
        const uint16_t h = Add(s);
        fake.commands[h] = command;
        return h;
    }
    std::unique_ptr<aitest::TTextMap> lake;
    uint16_t north = 0, water = 0, south = 0;
};

TEST_F(Routes, AcrossTheLake) {
    ASSERT_NE(north, south);
    ASSERT_EQ(GetGlobalAI()->GetLSAs()[water].type, TZRLSA::kWater);
    std::vector<uint16_t> route;
    EXPECT_EQ(FindLSARoute(north, north, 0, "t", 1, 2, &route), 1);
    EXPECT_EQ(route, std::vector<uint16_t>{north});
    EXPECT_EQ(FindLSARoute(north, water, 0, "t", 1, 2, &route), 0);
    EXPECT_TRUE(route.empty());
    // No ship: no route, and the player needs one in the lake (once per search).
    EXPECT_EQ(FindLSARoute(north, south, 0, "t", 1, 2, &route), 0);
    EXPECT_EQ(GetShipNeed(0, water), 1);
    // A ship of another player does not help; an idle ship of the player does.
    Ship(1, "idle");
    EXPECT_EQ(FindLSARoute(north, south, 0, "t", 1, 2, &route), 0);
    EXPECT_EQ(GetShipNeed(0, water), 2);
    const uint16_t mine = Ship(0, "idle");
    EXPECT_EQ(FindLSARoute(north, south, 0, "t", 1, 2, &route), 3);
    EXPECT_EQ(route, (std::vector<uint16_t>{north, water, south}));
    EXPECT_EQ(FindLSARoute(north, south, 0, "t", 1, 2), 3);
    EXPECT_EQ(GetShipsOf(0, water), 1);
    EXPECT_EQ(GetEnemyShips(0, water), 1);
    EXPECT_EQ(GetAllyShips(0, water), 0);  // not its own ships: the player is no ally of itself
    // A dead ship leaves the list when searched.
    fake.units[mine].u.dead = true;
    EXPECT_EQ(FindTransportShip(water, "t", 1, 2, 0), 0xFFFF);
    EXPECT_EQ(GetGlobalAI()->GetShips(water)->size(), 1u);
    // Out of range: neutral answers.
    EXPECT_EQ(FindLSARoute(north, 60000, 0, "t", 1, 2), 0);
    EXPECT_EQ(FindLSARoute(north, south, 16, "t", 1, 2), 0);
    EXPECT_EQ(GetShipNeed(0, 60000), 0);
}

TEST_F(Routes, AnAdvancingShipIsUsableOnlyTowardsNoEnemy) {
    const uint16_t ship = Ship(0, "advance");
    TZRSquad* sq = Sq(ship);
    ASSERT_NE(sq, nullptr);
    const uint16_t target = GetGlobalAI()->GetGAIKAAt(1300, 300);
    sq->DestGAIKA = target;
    EXPECT_EQ(FindTransportShip(water, "t", 1, 2, 0), ship);
    const uint16_t enemy = Add(Soldier({1300, 300}, 3));
    ASSERT_NE(std::find(GetGlobalAI()->GetGAIKA(target).squads.begin(), GetGlobalAI()->GetGAIKA(target).squads.end(),
                        SquadOf(enemy)),
              GetGlobalAI()->GetGAIKA(target).squads.end());
    EXPECT_EQ(FindTransportShip(water, "t", 1, 2, 0), 0xFFFF);
    // Boarding for this very transport: usable only with the same record.
    fake.commands[ship] = "boardunit";
    EXPECT_EQ(FindTransportShip(water, "t", 1, 2, 0), 0xFFFF);  // the fake has no transport record
}

TEST_F(Squads, CollectUnitSquadsOncePerSquad) {
    const uint16_t a = Add(Soldier({300, 300})), b = Add(Soldier({310, 300})), c = Add(Soldier({1800, 900}));
    std::vector<uint32_t> out{99};
    AICollectUnitSquads({a, 9999, b, c, a}, &out);
    EXPECT_EQ(out, (std::vector<uint32_t>{SquadOf(a), SquadOf(c)}));
}

// The player-wide natives called directly on a stack of their own.
struct TNativeCall {
    explicit TNativeCall(const char* name, const char* signature = nullptr) {
        st.base = frame;
        st.size = sizeof frame;
        for (const TZRAIPlayerNative& n : GetAIPlayerNatives())
            if (!std::strcmp(n.name, name) && (!signature || !std::strcmp(n.signature, signature))) native = n.native;
        EXPECT_NE(native, nullptr) << name;
    }
    TNativeCall& Int(int32_t v) {
        st.PushI32(v);
        return *this;
    }
    TNativeCall& Bool(bool v) {
        st.PushU8(v ? 1 : 0);
        return *this;
    }
    TNativeCall& Str(const char* text) {
        PushScriptStr(st, NewScriptString(text));
        return *this;
    }
    int32_t RunInt() {
        native(st, ScriptOperand{});
        return st.PopI32();
    }
    bool RunBool() {
        native(st, ScriptOperand{});
        return st.PopU8() != 0;
    }
    std::string RunStr() {
        native(st, ScriptOperand{});
        ScriptStringBlock* b = PopScriptStr(st);
        std::string text = ScriptStringText(b);
        ReleaseScriptString(b);
        return text;
    }
    void Run() { native(st, ScriptOperand{}); }
    uint8_t frame[256] = {};
    CScriptStack st;
    ScriptNative native = nullptr;
};

TEST_F(Squads, PlayerWideCounts) {
    fake.relations[0][1] = fake.relations[1][0] = kRelationAllied;
    Add(Soldier({300, 300}, 0));
    Add(Soldier({300, 300}, 0));
    Add(Soldier({1800, 900}, 1));
    for (int i = 0; i < 3; ++i) Add(Soldier({1800, 900}, 3));
    EXPECT_EQ(TNativeCall("MilUnits").Int(1).RunInt(), 2);
    EXPECT_EQ(TNativeCall("AllyMilUnits").Int(1).RunInt(), 3);  // its own units too
    EXPECT_EQ(TNativeCall("EnemyMilUnits").Int(1).RunInt(), 3);
    EXPECT_EQ(TNativeCall("MilEval").Int(1).RunInt(), 2 * 151);
    EXPECT_EQ(TNativeCall("EnemyMilEval").Int(1).RunInt(), 3 * 151);
    EXPECT_EQ(TNativeCall("Count").Int(1).Str("Soldier").RunInt(), 2);
    EXPECT_EQ(TNativeCall("AllyCount").Int(1).Str("Soldier").RunInt(), 3);
    EXPECT_EQ(TNativeCall("EnemyCount").Int(4).Str("Soldier").RunInt(), 3);
    for (int32_t bad : {0, 17, -1}) {
        EXPECT_EQ(TNativeCall("AllyMilUnits").Int(bad).RunInt(), 0) << bad;
        EXPECT_EQ(TNativeCall("Strongholds").Int(bad).RunInt(), 0) << bad;
    }
}

TEST_F(Squads, UnitTypes) {
    EXPECT_EQ(TNativeCall("UType").Int(3).Bool(true).RunStr(), "RPrinciple");
    EXPECT_EQ(TNativeCall("UTrainCmd").Int(3).Bool(true).RunStr(), "trainRSpearman");
    EXPECT_EQ(TNativeCall("UTech").Int(5).Bool(false).RunStr(), "Gaul Woman Warrior");
    EXPECT_EQ(TNativeCall("UType").Int(6).Bool(false).RunStr(), "");
    EXPECT_EQ(TNativeCall("UType").Int(-1).Bool(true).RunStr(), "");
    EXPECT_TRUE(TNativeCall("UEnabled").Int(0x21).Int(37).RunBool());  // bit 37 & 31 = 5
    EXPECT_FALSE(TNativeCall("UEnabled").Int(0x21).Int(1).RunBool());
    // CheckUEnabled: max -1 sets the bit whatever the army holds, 0 clears it, else the count.
    TZRSquadUnit p = Soldier({300, 300});
    p.className = "RPrinciple";
    Add(p);
    Add(p);
    int32_t mask = 0;
    EXPECT_TRUE(CheckUEnabled(&mask, 1, -1, 3, true));
    EXPECT_EQ(mask, 8);
    EXPECT_FALSE(CheckUEnabled(&mask, 1, 0, 3, true));
    EXPECT_EQ(mask, 0);
    EXPECT_TRUE(CheckUEnabled(&mask, 1, 3, 3, true));
    EXPECT_EQ(mask, 8);
    EXPECT_FALSE(CheckUEnabled(&mask, 1, 2, 3, true));
    EXPECT_EQ(mask, 0);
    mask = 5;
    EXPECT_FALSE(CheckUEnabled(&mask, 17, -1, 3, true));
    EXPECT_FALSE(CheckUEnabled(&mask, 1, -1, 6, true));
    EXPECT_EQ(mask, 5);
}

TEST_F(Routes, LSANativesCheckTheirIndexes) {
    Ship(0, "idle");
    EXPECT_EQ(TNativeCall("CheckLsaPath").Int(north).Int(south).Int(1).RunInt(), 3);
    EXPECT_EQ(TNativeCall("CheckLsaPath").Int(north).Int(south).Int(2).RunInt(), 0);
    EXPECT_EQ(TNativeCall("LSA", "int, int x, int y").Int(1000).Int(500).RunInt(), water);
    EXPECT_TRUE(TNativeCall("IsWaterLsa").Int(water).RunBool());
    EXPECT_FALSE(TNativeCall("IsWaterLsa").Int(north).RunBool());
    EXPECT_EQ(TNativeCall("Ships").Int(1).Int(water).RunInt(), 1);
    EXPECT_EQ(TNativeCall("GAIKA::LSA").Int(GetGlobalAI()->GetGAIKAAt(300, 300)).RunInt(), north);
    TNativeCall("IncShipNeeds").Int(3).Int(water).Run();
    TNativeCall("IncShipNeeds").Int(3).Int(water).Run();
    EXPECT_EQ(TNativeCall("ShipNeeds").Int(3).Int(water).RunInt(), 2);
    TNativeCall("ClrShipNeeds").Int(3).Int(water).Run();
    EXPECT_EQ(TNativeCall("ShipNeeds").Int(3).Int(water).RunInt(), 0);
    // Out of range: nothing written, neutral answers.
    const auto before = GetGlobalAI()->GetLSAs();
    for (int32_t lsa : {-1, 60000, 0x10000})
        for (int32_t player : {0, 17}) {
            TNativeCall("IncShipNeeds").Int(player).Int(lsa).Run();
            TNativeCall("ClrShipNeeds").Int(player).Int(lsa).Run();
            EXPECT_EQ(TNativeCall("EnemyShips").Int(player).Int(lsa).RunInt(), 0);
            EXPECT_FALSE(TNativeCall("IsWaterLsa").Int(lsa).RunBool());
            EXPECT_EQ(TNativeCall("CheckLsaPath").Int(lsa).Int(north).Int(player).RunInt(), 0);
        }
    TNativeCall("IncShipNeeds").Int(17).Int(water).Run();
    EXPECT_EQ(GetGlobalAI()->GetLSAs(), before);
}

}  // namespace
