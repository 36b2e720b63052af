// Dispatch of orders to objects (obj_dispatch.h), over the units' test world of
// obj_dispatch_test_util.h.
#include "game/orders/obj_dispatch.h"

#include "engine/core/isqrt.h"
#include "game/map/terrain.h"
#include "game/objects/cmd_dispatch.h"
#include "game/orders/obj_dispatch_test_util.h"
#include "game/world/world.h"
#include "script/script_compile.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace obj_dispatch_test {

// The engine's documented generator step, kept apart from the code under test: a draw in
// [lo, hi] with lo < hi moves the state; an empty range leaves it.
struct TRefRandom {
    uint32_t state;
    int32_t Draw(int32_t lo, int32_t hi) {
        if (lo == hi) return lo;
        const uint32_t c = 16807u * state + 0x7FFFFFFFu;
        state = c % 0x3E345911u;
        return static_cast<int32_t>(static_cast<uint32_t>(lo) + c % (static_cast<uint32_t>(hi - lo) + 1));
    }
};

TEST_F(Dispatch, SplittingGroupsNeighboursByRadiusHolderAndKind) {
    SetSubdivDelta(64);
    struct TCase {
        const char* what;
        std::vector<TPoint> units;  // Trooper positions, in list order
        int32_t delta;
        std::vector<std::vector<int>> groups;  // indices into `units`
    };
    const TCase cases[] = {
        {"one object", {{1000, 1000}}, 64, {{0}}},
        // Three objects: the radius is max(64, 45 x ISqrt(2)) = 64, so 100 apart is too far.
        {"100 apart, three objects", {{1000, 1000}, {1100, 1000}, {1000, 1030}}, 64, {{0, 2}, {1}}},
        // Seven objects: 45 x ISqrt(6) = 90 passes the delta; 100 is still too far, 90 is not.
        {"radius grows with the list", {{0, 0}, {90, 0}, {100, 100}, {0, 90}, {3000, 0}, {3000, 90}, {3100, 0}},
         64, {{0, 1, 3}, {2}, {4, 5}, {6}}},
        // Joining is measured from the leader only, never from a member.
        {"chains do not join", {{0, 0}, {60, 0}, {120, 0}}, 64, {{0, 1}, {2}}},
        {"exactly at the radius", {{0, 0}, {64, 0}}, 64, {{0, 1}}},
        {"a larger delta from the constants", {{0, 0}, {200, 0}}, 256, {{0, 1}}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.what);
        SetSubdivDelta(c.delta);
        std::vector<CZRUnit*> units;
        TDispatchList list;
        for (TPoint p : c.units) {
            units.push_back(Unit("Trooper", TPoint{p.x + 2000, p.y + 2000}));
            list.push_back(H(units.back()));
        }
        TDispatchGroups groups;
        groups.push_back({1, 2, 3});  // emptied first
        SplitIntoGroups(list, groups);
        TDispatchGroups expected;
        for (const auto& g : c.groups) {
            expected.emplace_back();
            for (int i : g) expected.back().push_back(H(units[static_cast<size_t>(i)]));
        }
        EXPECT_EQ(groups, expected);
        w.ClearObjects();
    }
}

TEST_F(Dispatch, ShipsLandUnitsAndNonUnitsKeepToTheirOwnGroups) {
    SetSubdivDelta(100000);  // everything is near
    CZRShip* ship = Barge({3000, 3000});
    std::vector<CZRUnit*> aboard = Board(ship, 2);
    CZRUnit* land = Unit("Trooper", {3000, 3000});
    CZRScriptObj* hall = Hall({3010, 3000});
    CZRUnit* land2 = Unit("Trooper", {3020, 3000});
    TDispatchGroups groups;
    SplitIntoGroups({H(aboard[0]), H(land), H(hall), H(aboard[1]), H(land2), H(ship)}, groups);
    // The passengers share their holder; the ship itself is a unit on the water like any other.
    EXPECT_EQ(groups, (TDispatchGroups{{H(aboard[0]), H(aboard[1])}, {H(land), H(land2), H(ship)}, {H(hall)}}));
    // A building leads a group of its own units may join, but never joins one.
    SplitIntoGroups({H(hall), H(land)}, groups);
    EXPECT_EQ(groups, (TDispatchGroups{{H(hall), H(land)}}));
    // Gone handles take no part.
    SplitIntoGroups({0x1234, H(land)}, groups);
    EXPECT_EQ(groups, (TDispatchGroups{{H(land)}}));
    SplitIntoGroups({}, groups);
    EXPECT_TRUE(groups.empty());
}

TEST_F(Dispatch, TheGeneratorIsDrawnOncePerGroupAndTwicePerSpreadPassenger) {
    SetSubdivDelta(64);
    // Four groups: {a, b}, {c}, {d}, {e}; the draws are [0, 4], [0, 2], [0, 1], then [0, 0],
    // which moves nothing.
    CZRUnit* a = Unit("Trooper", {1000, 1000});
    CZRUnit* b = Unit("Trooper", {1010, 1000});
    CZRUnit* c = Unit("Trooper", {2000, 1000});
    CZRUnit* d = Unit("Trooper", {3000, 1000});
    CZRUnit* e = Unit("Trooper", {4000, 1000});
    TRefRandom ref{kSeed};
    GetWorld().State().syncRandom.SetSeed(kSeed);
    TDispatchGroups groups;
    SplitIntoGroups({H(a), H(c), H(b), H(d), H(e)}, groups);
    ASSERT_EQ(groups.size(), 4u);
    ref.Draw(0, 4);
    ref.Draw(0, 2);
    ref.Draw(0, 1);
    ref.Draw(0, 0);
    EXPECT_EQ(GetWorld().State().syncRandom.GetSeed(), ref.state);

    // Spreading: a unit aboard draws x then y in [-radius, radius]; one on land draws nothing
    // and keeps its offset from the group centre.
    CZRShip* ship = Barge({5000, 5000});
    std::vector<CZRUnit*> aboard = Board(ship, 1);
    ref.state = GetWorld().State().syncRandom.GetSeed();
    TPoint p{2000, 2000};
    SpreadDestination(aboard[0], p, 45);
    const int32_t dx = ref.Draw(-45, 45), dy = ref.Draw(-45, 45);
    EXPECT_EQ(p, (TPoint{2000 + dx, 2000 + dy}));
    EXPECT_EQ(GetWorld().State().syncRandom.GetSeed(), ref.state);
    DispatchCentre() = TPoint{1000, 1000};
    p = TPoint{2000, 2000};
    SpreadDestination(c, p, 45);
    EXPECT_EQ(p, (TPoint{3000, 2000}));
    EXPECT_EQ(GetWorld().State().syncRandom.GetSeed(), ref.state);
    // Clamped into the map (0 .. 8191).
    p = TPoint{8000, 10};
    SpreadDestination(e, p, 45);
    EXPECT_EQ(p, (TPoint{8191, 10}));
}

TEST_F(Dispatch, AMoveToPassengersDrawsInOrderAndTheShipPutsThemAshore) {
    SetSubdivDelta(64);
    CZRShip* ship = Barge({3000, 3000});
    std::vector<CZRUnit*> aboard = Board(ship, 2);
    w.Run(10);
    TRefRandom ref{kSeed};
    GetWorld().State().syncRandom.SetSeed(kSeed);
    const TPoint target{1500, 1500};  // land (terrain 0)
    DispatchCmdToGroups({H(aboard[0]), H(aboard[1])}, Desc("move"), target, kNoDispatchTarget, false, false, 0);
    // One group of two: one draw for the group, then x and y for each passenger in list order.
    ref.Draw(0, 1);
    const int32_t r = 45 * static_cast<int32_t>(ISqrt(1));
    const int32_t x0 = ref.Draw(-r, r), y0 = ref.Draw(-r, r);
    const int32_t x1 = ref.Draw(-r, r), y1 = ref.Draw(-r, r);
    EXPECT_EQ(GetWorld().State().syncRandom.GetSeed(), ref.state);
    EXPECT_EQ(QueuedPoint(aboard[0], "move"), (TPoint{target.x + x0, target.y + y0}));
    EXPECT_EQ(QueuedPoint(aboard[1], "move"), (TPoint{target.x + x1, target.y + y1}));
    ASSERT_TRUE(Queued(ship, "unboard"));
    // The ship's command holds both passengers and the order's own point.
    for (int32_t i = 0; i < ship->GetCmdCount(); ++i)
        if (auto* u = ZrCast<CZRCmdObjListPoint>(ship->GetCommand(i))) {
            ASSERT_NE(u->list, nullptr);
            EXPECT_EQ(std::vector<uint16_t>(u->list->Handles().begin(), u->list->Handles().end()),
                      (std::vector<uint16_t>{H(aboard[0]), H(aboard[1])}));
            EXPECT_EQ(u->pt, target);
        }
    EXPECT_TRUE(aboard[0]->TestUnitFlags(kUnitCommanded));
}

TEST_F(Dispatch, ShipTargetsDecideWhetherPassengersMoveAndLeave) {
    CZRShip* ship = Barge({3000, 3000});
    CZRShip* other = Barge({5000, 3000});
    std::vector<CZRUnit*> aboard = Board(ship, 1);
    std::vector<CZRUnit*> elsewhere = Board(other, 1);
    CZRUnit* ashore = Unit("Trooper", {2000, 2000}, 1);
    CZRScriptObj* hall = Hall({2500, 2500});
    w.SetTerrain(TRect{0, 0, 1023, 1023}, 13);
    struct TCase {
        const char* what;
        int32_t kind;
        uint16_t target;
        TPoint pt;
        bool goOn, unboard;
    };
    const TCase cases[] = {
        {"no target or point", 0, kNoDispatchTarget, {2000, 2000}, false, true},
        {"a point on land", 1, kNoDispatchTarget, {2000, 2000}, true, true},
        // (991 + 32) / 64 = 15 is the last water cell, (992 + 32) / 64 = 16 the first land one.
        {"a point on deep water", 1, kNoDispatchTarget, {991, 500}, false, true},
        {"next to deep water", 1, kNoDispatchTarget, {992, 500}, true, true},
        {"a unit ashore", 2, H(ashore), {0, 0}, true, true},
        {"a water unit", 2, H(other), {0, 0}, false, true},
        {"a fellow passenger", 2, H(aboard[0]), {0, 0}, true, false},
        {"a passenger of another ship", 2, H(elsewhere[0]), {0, 0}, false, true},
        {"no unit", 2, H(hall), {0, 0}, true, true},
        {"another kind", 5, kNoDispatchTarget, {0, 0}, true, true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.what);
        bool unboard = false;
        EXPECT_EQ(CheckShipTarget(ship, c.kind, c.target, c.pt, unboard), c.goOn);
        EXPECT_EQ(unboard, c.unboard);
    }

    // Terrain 13 gives no order at all; a land point gives the passengers their order and the
    // ship its "unboard".
    DispatchCmdToObjectList({H(aboard[0])}, Desc("move"), TPoint{500, 500}, kNoDispatchTarget, false, false, 0);
    EXPECT_FALSE(Queued(aboard[0], "move"));
    EXPECT_FALSE(Queued(ship, "unboard"));
    DispatchCmdToObjectList({H(aboard[0])}, Desc("move"), TPoint{2000, 500}, kNoDispatchTarget, false, false, 0);
    EXPECT_TRUE(Queued(aboard[0], "move"));
    EXPECT_TRUE(Queued(ship, "unboard"));
}

TEST_F(Dispatch, UnboardingTakesTheHeroesArmiesAlong) {
    CZRShip* ship = Barge({3000, 3000});
    CZRUnit* chief = Unit("Chief", ship->GetPos());
    CZRUnit* soldier = Unit("Trooper", ship->GetPos());
    CZRUnit* guard = Unit("Trooper", ship->GetPos());
    ASSERT_EQ(soldier->AttachHero(chief), 1);
    ASSERT_EQ(guard->AttachHero(chief), 1);
    ASSERT_TRUE(ship->BoardUnit(chief));
    ASSERT_TRUE(ship->BoardUnit(soldier));
    w.Run(w.Now() + 10);
    ASSERT_EQ(Queue(ship), (std::vector<std::string>{"idle"}));
    // Without replace the command waits behind what the ship does.
    UnboardGroup({H(soldier), H(chief)}, TPoint{100, 200}, false);
    ASSERT_EQ(Queue(ship), (std::vector<std::string>{"idle", "unboard"}));
    auto* u = ZrCast<CZRCmdObjListPoint>(ship->GetCommand(1));
    ASSERT_NE(u, nullptr);
    ASSERT_NE(u->list, nullptr);
    // The list's own units, then the chief's army not yet in it (the guard still ashore).
    EXPECT_EQ(std::vector<uint16_t>(u->list->Handles().begin(), u->list->Handles().end()),
              (std::vector<uint16_t>{H(soldier), H(chief), H(guard)}));
    EXPECT_EQ(u->pt, (TPoint{100, 200}));
    // With replace it replaces the queue and starts at once.
    UnboardGroup({H(chief)}, TPoint{100, 200}, true);
    w.Run(w.Now() + 50);
    EXPECT_EQ(Queue(ship), (std::vector<std::string>{"unboard"}));
    EXPECT_EQ(w.MarksOf(ship), (std::vector<int32_t>{3}));
    // A list whose first unit is ashore asks no ship.
    const int32_t before = ship->GetCmdCount();
    UnboardGroup({H(guard), H(soldier)}, TPoint{100, 200}, false);
    EXPECT_EQ(ship->GetCmdCount(), before);
}

TEST_F(Dispatch, ARightClickResolvesEachClassInByteOrderOfItsName) {
    CZRUnit* bow = Unit("Bowman", {1000, 1000});
    CZRUnit* axe = Unit("Axeman", {1010, 1000});
    CZRUnit* bow2 = Unit("Bowman", {1020, 1000});
    CZRUnit* enemy = Unit("Trooper", {1200, 1000}, 1);
    w.Run(10);
    DispatchDefaultCmdToObjects({H(bow), H(axe), H(bow2)}, TPoint{1200, 1000}, H(enemy), true, false, 0);
    EXPECT_EQ(Queue(axe), (std::vector<std::string>{"halt"}));
    EXPECT_EQ(Queue(bow), (std::vector<std::string>{"attack"}));
    EXPECT_EQ(Queue(bow2), (std::vector<std::string>{"attack"}));
    // "Axeman" < "Bowman": its commands were made first, whatever the selection order.
    EXPECT_LT(axe->GetCommand(0)->GetId(), bow->GetCommand(0)->GetId());
    EXPECT_LT(bow->GetCommand(0)->GetId(), bow2->GetCommand(0)->GetId());
    // Without a target the class's empty-target entry answers.
    DispatchDefaultCmdToObjects({H(axe)}, TPoint{1500, 1500}, kNoDispatchTarget, true, false, 0);
    EXPECT_EQ(Queue(axe), (std::vector<std::string>{"move"}));
    // A list of one: radius 0 and its own position as centre, so the point itself.
    EXPECT_EQ(QueuedPoint(axe, "move"), (TPoint{1500, 1500}));
    // A class without an answer gets nothing, silently.
    CZRUnit* sentry = Unit("Sentry", {1000, 1200});
    DispatchDefaultCmdToObjects({H(sentry)}, TPoint{1500, 1500}, kNoDispatchTarget, true, false, 0);
    EXPECT_FALSE(Queued(sentry, "move"));
    EXPECT_FALSE(Logged("Cmd Not resolved to method"));
}

TEST_F(Dispatch, ResearchTrainingAndImmediateCommandsFollowTheirQueueRules) {
    CZRScriptObj* idle = Hall({1000, 1000});
    CZRScriptObj* busy = Hall({2000, 1000});
    CZRScriptObj* studying = Hall({3000, 1000});
    w.Run(10);
    ASSERT_EQ(Queue(idle), (std::vector<std::string>{"idle"}));
    DispatchCmdToObject(H(busy), Desc("build"), TPoint{0, 0}, kNoDispatchTarget, false, false, 0);
    DispatchCmdToObject(H(studying), Desc("study"), TPoint{0, 0}, kNoDispatchTarget, false, false, 0);
    w.Run(20);
    ASSERT_EQ(Queue(busy), (std::vector<std::string>{"build"}));
    ASSERT_EQ(Queue(studying), (std::vector<std::string>{"study"}));
    const uint32_t buildId = busy->GetCommand(0)->GetId();

    struct TCase {
        const char* what;
        CZRScriptObj* o;
        std::vector<std::string> after;
    };
    const TCase cases[] = {
        {"an idle object queues it normally", idle, {"study"}},
        {"a busy one puts it in front", busy, {"study", "build"}},
        {"one busy with research drops it", studying, {"study"}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.what);
        DispatchCmdToObject(H(c.o), Desc("study"), TPoint{0, 0}, kNoDispatchTarget, false, false, 0);
        EXPECT_EQ(Queue(c.o), c.after);
        EXPECT_FALSE(IsCmdInsertionActive());
    }
    // The interrupted command waits behind the research and is the same command.
    EXPECT_EQ(busy->GetCommand(1)->GetId(), buildId);

    // Training is appended even when the order replaces.
    DispatchCmdToObject(H(busy), Desc("train"), TPoint{0, 0}, kNoDispatchTarget, true, false, 0);
    EXPECT_EQ(Queue(busy), (std::vector<std::string>{"study", "build", "train"}));
    // An ordinary order with replace does replace.
    DispatchCmdToObject(H(busy), Desc("build"), TPoint{0, 0}, kNoDispatchTarget, true, false, 0);
    w.Run(30);
    EXPECT_EQ(Queue(busy), (std::vector<std::string>{"build"}));

    // An immediate command runs at once and never stays in a queue.
    unittest::g_Marks.clear();
    DispatchCmdToObjectList({H(idle), H(busy)}, Desc("flash"), TPoint{0, 0}, kNoDispatchTarget, true, false, 0);
    EXPECT_EQ(unittest::g_Marks.size(), 2u);
    EXPECT_FALSE(Queued(idle, "flash"));
    EXPECT_FALSE(Queued(busy, "flash"));
    EXPECT_EQ(Queue(busy), (std::vector<std::string>{"build"}));
    EXPECT_TRUE(CmdParamText().empty());
}

TEST_F(Dispatch, DisabledObjectsAndMissingMethodsGetNothing) {
    CZRUnit* a = Unit("Trooper", {1000, 1000});
    CZRUnit* sentry = Unit("Sentry", {1010, 1000});
    CZRUnit* off = Unit("Trooper", {1020, 1000});
    off->DisableCmd(static_cast<uint32_t>(Desc("move")->GetIndex()));
    w.Run(10);
    DispatchCmdToObjectList({0x1234, H(sentry), H(off), H(a)}, Desc("move"), TPoint{1500, 1500}, kNoDispatchTarget,
                            false, false, 0);
    EXPECT_TRUE(Queued(a, "move"));
    EXPECT_FALSE(Queued(off, "move"));
    EXPECT_FALSE(Queued(sentry, "move"));
    EXPECT_TRUE(Logged("Cmd Not resolved to method"));
    // A description whose method differs from its name queues the method; an object target
    // falls back to the point when the class has no object-target form.
    DispatchCmdToObject(H(a), Desc("walk"), TPoint{1600, 1600}, H(sentry), true, false, 0);
    w.Run(20);
    EXPECT_EQ(Queue(a), (std::vector<std::string>{"move"}));
    EXPECT_EQ(QueuedPoint(a, "move"), (TPoint{1600, 1600}));
}

TEST_F(Dispatch, AGroupDispatchScriptReplacesTheQueuingAndSeesThePlayerNumber) {
    CZRUnit* a = Unit("Trooper", {1000, 1000});
    CZRUnit* b = Unit("Trooper", {5000, 1000});
    CZRUnit* off = Unit("Trooper", {1000, 5000});
    CCmdDesc* d = Desc("halt");
    off->DisableCmd(static_cast<uint32_t>(d->GetIndex()));
    uint32_t size = 0;
    d->groupDispatchScript = CompileScript("Mark(obj, objs.count * 100 + player);\n",
                                           "void, ObjList objs, point pt, Obj obj, bool bReplace, bool bModifier, int player",
                                           &size);
    ASSERT_NE(d->groupDispatchScript, nullptr);
    w.Run(10);
    unittest::g_Marks.clear();
    const uint32_t seed = GetWorld().State().syncRandom.GetSeed();
    // Far apart, yet one group: the script gets every enabled object at once.
    DispatchCmdToGroups({H(a), H(b), H(off)}, d, TPoint{0, 0}, H(a), false, false, 2);
    EXPECT_EQ(GetWorld().State().syncRandom.GetSeed(), seed);
    ASSERT_EQ(unittest::g_Marks.size(), 1u);
    EXPECT_EQ(std::get<1>(unittest::g_Marks[0]), H(a));
    EXPECT_EQ(std::get<2>(unittest::g_Marks[0]), 203);
    EXPECT_FALSE(Queued(a, "halt"));
    EXPECT_TRUE(off->TestUnitFlags(kUnitCommanded));
}

TEST_F(Dispatch, TheGroupCentreIsTheUnsignedAverageOfTheExistingObjects) {
    CZRUnit* a = Unit("Trooper", {1000, 2000});
    CZRUnit* b = Unit("Trooper", {1003, 2001});
    SetDispatchCentre({H(a), 0x1234, H(b)});
    EXPECT_EQ(DispatchCentre(), (TPoint{1001, 2000}));
    SetDispatchCentre({0x1234});
    EXPECT_EQ(DispatchCentre(), (TPoint{0, 0}));
}

TEST_F(Dispatch, SubdivDeltaComesFromTheGameConstants) {
    EXPECT_EQ(GetSubdivDelta(), 64);
    SetSubdivDelta(7);
    EXPECT_EQ(GetSubdivDelta(), 7);
    ResetSubdivDelta();
    w.folder.WriteFile("data/zrConst.ini", "[GamePlay]\nPopulationRepairBase=0\n");
    EXPECT_EQ(GetSubdivDelta(), kDefaultSubdivDelta);
}

}  // namespace obj_dispatch_test
