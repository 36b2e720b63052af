// Ships: the boarding protocol, landing, repair, volleys, the water test and the saved form.
#include "game/units/ship.h"

#include "game/buildings/holder.h"
#include "game/map/footprints.h"
#include "game/map/terrain.h"
#include "game/objects/cmd.h"
#include "game/units/hero.h"
#include "game/units/unit_bonuses.h"
#include "game/units/unit_world_test.h"
#include "game/world/ports/computer_player.h"
#include "game/world/world.h"
#include "object/handle_table.h"
#include "object/persist_stream_bin.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace ship_test {

using unittest::World;

// Boat has 10 places and a "boardunit" method, while Raft has neither. Attack times of 3000 empty
// and 1000 full give round intervals: with 5 of 10 aboard, 3000 - 2000 * 5 / 10 = 2000. The 10000
// ms sleep in land.zs keeps "land" the running command while a test looks at it.
const std::vector<std::pair<std::string, std::string>> kShipFiles = {
    {"classes/Boat.sc.xml",
     "<class id=\"Boat\" parent=\"Walker\" cpp_class=\"CZRShip\"><method sig=\"boardunit\" zs=\"s/capture.zs\"/>"
     "<properties max_units_to_board=\"10\" water_unit=\"1\" radius=\"30\" repair_rate=\"0\"/></class>"},
    {"classes/Raft.sc.xml", "<class id=\"Raft\" parent=\"Walker\" cpp_class=\"CZRShip\"><properties water_unit=\"1\"/></class>"},
    {"classes/Sailor.sc.xml",
     "<class id=\"Sailor\" parent=\"Walker\" cpp_class=\"CZRUnit\"><method sig=\"land\" zs=\"s/land.zs\"/></class>"},
    {"s/land.zs", "// void, Obj this, point pt\nMark(this, 9);\nSleep(10000);\n"},
    {"classes/Captain.sc.xml",
     "<class id=\"Captain\" parent=\"Walker\" cpp_class=\"CZRHero\"><properties max_army=\"5\"/></class>"},
    {"data/zrConst.ini",
     "[GamePlay]\nPopulationRepairBase=0\nShipRepairInterval=500\nShipEmptyAttackTime=3000\nShipFullAttackTime=1000\nShipBuildAnimTime=400\n"},
};

// A world whose holders are the real ones.
struct TShipWorld {
    World w;
    TShipWorld() : w(kShipFiles) {
        ResetHolderConstants();
        InstallHolderResolver();
    }
    // The objects go in the destructor body, while the world member w is still whole; members are
    // destroyed only after the body ends.
    ~TShipWorld() { w.ClearObjects(); }
    // The check here is not fatal, so a class that makes no CZRShip still returns null. Tests that
    // depend on the kind guard the result with ASSERT_NE.
    CZRShip* Ship(TPoint p, const char* cls = "Boat") {
        auto* s = ZrCast<CZRShip>(w.Spawn(cls, p, 0));
        EXPECT_NE(s, nullptr);
        return s;
    }
    // Units aboard the ship.
    std::vector<CZRUnit*> Board(CZRShip* s, int n, const char* cls = "Walker") {
        std::vector<CZRUnit*> out;
        // Each unit is spawned on the ship's own position, distance 0, so reach cannot refuse it
        // and only a full holder can. A refused unit fails the check but is still returned, which
        // keeps the indexes equal to the boarding order.
        for (int i = 0; i < n; ++i) {
            CZRUnit* u = w.Spawn(cls, s->GetPos(), 0);
            EXPECT_TRUE(s->BoardUnit(u));
            out.push_back(u);
        }
        return out;
    }
    // Opens one pass cell for walking. The coordinates are cast to unsigned, so p must not be
    // negative.
    void Free(TPoint p) { w.map->GetPassGrid().Set(static_cast<uint32_t>(p.x), static_cast<uint32_t>(p.y), 0); }
};

TEST(CZRShip, IsMadeByItsClassWithItsOwnHolder) {
    TShipWorld t;
    CZRShip* s = t.Ship({2000, 2000});
    ASSERT_NE(s, nullptr);
    CZRHolder* h = s->GetBoardHolder();
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->GetMaxUnits(), 10);
    // The holder names its ship by handle and has 0xFFFF, no object, in the settlement's place.
    EXPECT_EQ(h->GetShipHandle(), s->GetHandle());
    EXPECT_EQ(h->GetSettlementHandle(), 0xFFFF);
    EXPECT_EQ(GetShipSettings().RepairInterval, 500);
    // Boarded units stand off the map and answer the ship as their place.
    std::vector<CZRUnit*> p = t.Board(s, 2);
    EXPECT_FALSE(p[0]->IsOnMap());
    EXPECT_EQ(p[0]->GetHolderShip(), s->GetHandle());
    EXPECT_EQ(p[1]->GetPlace(), s->GetPos());
    // The ship's end erases its passengers.
    const uint16_t a = static_cast<uint16_t>(p[0]->GetHandle());
    delete s;
    EXPECT_EQ(FindUnit(a), nullptr);
}

TEST(CZRShip, AUnitAnnouncingItselfTwiceIsQueuedOnceAndTheShipStartsBoarding) {
    TShipWorld t;
    CZRShip* s = t.Ship({2000, 2000});
    CZRUnit* u = t.w.Spawn("Walker", {2400, 2000}, 0);
    CZRUnit* v = t.w.Spawn("Walker", {2300, 2000}, 0);
    t.w.Run(50);
    s->AddToBoardingQueue(u);
    // The second announcement must change nothing: the queue holds handles without duplicates.
    s->AddToBoardingQueue(u);
    EXPECT_EQ(s->GetBoardingQueue().Handles().size(), 1u);
    EXPECT_EQ(u->ShipToBoard, s->GetHandle());
    ASSERT_GT(s->GetCmdCount(), 0);
    EXPECT_EQ(s->GetCommand(0)->GetMethod(), "boardunit");
    // The id tells the running command from a fresh one of the same name. Comparing the method
    // alone would miss a "boardunit" that had been stopped and issued again.
    const uint32_t id = s->GetCommand(0)->GetId();
    // While "boardunit" runs, a newcomer only joins the queue.
    s->AddToBoardingQueue(v);
    EXPECT_EQ(s->GetCommand(0)->GetId(), id);
    EXPECT_EQ(v->ShipToBoard, s->GetHandle());
    // The nearer unit is the better candidate; a dead one leaves the queue.
    EXPECT_EQ(s->BestCandidateToBoard(), v);
    // v is 300 from the ship and u is 400, so v wins while it lives. Asking for the candidate is
    // also what drops the dead v, hence the size of 1 checked after it.
    v->SetHealth(0);
    EXPECT_EQ(s->BestCandidateToBoard(), u);
    EXPECT_EQ(s->GetBoardingQueue().Handles().size(), 1u);
    // A unit's own cancellation leaves the queue; one not queued keeps its ship.
    s->CancelUnitBoarding(u);
    EXPECT_TRUE(s->GetBoardingQueue().Handles().empty());
    EXPECT_EQ(u->ShipToBoard, 0xFFFF);
    // v left the queue by dying and not by cancelling, so its ShipToBoard still names the ship,
    // and a cancellation for a unit outside the queue leaves that as it is.
    s->CancelUnitBoarding(v);
    EXPECT_EQ(v->ShipToBoard, s->GetHandle());
}

TEST(CZRShip, AShipWithoutABoardingBehaviourStillQueues) {
    TShipWorld t;
    CZRShip* s = t.Ship({2000, 2000}, "Raft");
    CZRUnit* u = t.w.Spawn("Walker", {2100, 2000}, 0);
    // Raft has no "boardunit" method to start, yet the unit is queued and given its ship just as
    // with a Boat.
    s->AddToBoardingQueue(u);
    EXPECT_EQ(s->GetBoardingQueue().Handles().size(), 1u);
    EXPECT_EQ(u->ShipToBoard, s->GetHandle());
    // Its class leaves "max_units_to_board" unset: a holder of 0 and volleys as for 1 place.
    EXPECT_EQ(s->GetBoardHolder()->GetMaxUnits(), 0);
    // The capacity used for volleys is at least 1 here although the holder reports 0 places. With
    // nobody aboard the volley is the empty ship's 3.
    EXPECT_EQ(s->GetBoardCapacity(), 1);
    s->UpdateVolley();
    EXPECT_EQ(s->VolleySize, 3);
}

TEST(CZRShip, BoardsWithinReachWhileThereIsRoom) {
    struct Case {
        int32_t dx, dy;
        int fill;  // passengers already aboard
        bool boards;
    } cases[] = {
        {149, 0, 0, true}, {150, 0, 0, false}, {0, -149, 0, true}, {106, 106, 0, true},  // 149.9 counts as 149
        {106, 107, 0, false}, {10, 0, 9, true}, {10, 0, 10, false},
    };
    // The reach is a whole-number distance below 150. For (106, 106) the squares sum to 22472,
    // whose root of 149.9 is cut to 149 and boards; for (106, 107) they sum to 22685, which gives
    // 150 and is refused. The last two cases sit close by and differ only in room: the tenth place
    // is free, the eleventh does not exist.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.dx << "," << c.dy << " fill " << c.fill);
        TShipWorld t;
        CZRShip* s = t.Ship({2000, 2000});
        t.Board(s, c.fill);
        CZRUnit* u = t.w.Spawn("Walker", {2000 + c.dx, 2000 + c.dy}, 0);
        // The path is there to show what boarding does to a walk: success drops it, refusal leaves
        // the unit walking. The unit owns the path, so the test does not delete it.
        u->SetPath(new unittest::CTestPath({{2500, 2500}}));
        // Queued first, so that the checks can tell a boarding that takes the unit out of the
        // queue from a refusal that leaves it waiting.
        s->AddToBoardingQueue(u);
        EXPECT_EQ(s->BoardUnit(u), c.boards);
        EXPECT_EQ(u->GetHolderShip() == s->GetHandle(), c.boards);
        EXPECT_EQ(s->GetBoardingQueue().Contains(static_cast<uint16_t>(u->GetHandle())), !c.boards);
        EXPECT_EQ(u->GetPath() == nullptr, c.boards);
        EXPECT_EQ(s->GetPassengerCount(), c.fill + (c.boards ? 1 : 0));
    }
}

TEST(CZRShip, AFullHolderEmptiesTheQueue) {
    TShipWorld t;
    CZRShip* s = t.Ship({2000, 2000});
    CZRUnit* u = t.w.Spawn("Walker", {2400, 2000}, 0);
    CZRUnit* gone = t.w.Spawn("Walker", {2500, 2000}, 0);
    s->AddToBoardingQueue(u);
    s->AddToBoardingQueue(gone);
    // Deleting the unit leaves its handle behind in the queue. AreUnitsToBoard has to find that
    // the handle no longer leads to a unit and drop it.
    delete gone;
    // Not full: only the gone unit leaves.
    t.Board(s, 9);
    EXPECT_TRUE(s->AreUnitsToBoard());
    EXPECT_EQ(s->GetBoardingQueue().Handles().size(), 1u);
    // The tenth passenger fills the ship. The living u still waits, but with no place left the
    // whole queue is emptied and not just the units that are gone.
    t.Board(s, 1);
    EXPECT_FALSE(s->AreUnitsToBoard());
    EXPECT_TRUE(s->GetBoardingQueue().Handles().empty());
}

TEST(CZRShip, CancellingTheBoardingEndsTheUnitsBoardingCommands) {
    TShipWorld t;
    CZRShip* s = t.Ship({2000, 2000});
    CZRUnit* u = t.w.Spawn("Walker", {2400, 2000}, 0);
    t.w.Run(50);
    s->AddToBoardingQueue(u);
    // CancelBoarding clears the queue as a whole. CancelUnitBoarding, in contrast, also resets the
    // ShipToBoard of the unit it takes out.
    s->CancelBoarding();
    EXPECT_TRUE(s->GetBoardingQueue().Handles().empty());
    // The unit is not told by the ship itself: its "shiptoboard" stays.
    EXPECT_EQ(u->ShipToBoard, s->GetHandle());
}

TEST(CZRShip, PassengersLandOnFreeShorePointsAndTheRestStayAboard) {
    TShipWorld t;
    const TPoint at{2000, 2000};
    // Deep water all round, one 64-unit cell of land whose pass cells are blocked but three.
    t.w.SetTerrain({1600, 1600, 2400, 2400}, kTerrainDeepWater);
    // The land must be painted after the water, which covers the same square and would otherwise
    // hide it. The same holds for Block and Free below: everything is closed first, then three
    // cells are opened.
    t.w.SetTerrain({2048, 2048, 2111, 2111}, 0);
    t.w.Block({1600, 1600, 2400, 2400});
    const std::vector<TPoint> shore = {{2016, 2016}, {2048, 2032}, {2064, 2064}};
    for (TPoint p : shore) t.Free(p);
    CZRShip* s = t.Ship(at);
    // Water is looked up at (x + 32, y + 32), so (2016, 2016) is judged by the terrain at (2048,
    // 2048), the corner of the land cell, and counts as shore though the water was painted over
    // the point itself.
    EXPECT_EQ(s->GetLandingPoints(), shore);
    // Five passengers for three points: the first three aboard land, one on each point, and the
    // last two keep their places.
    std::vector<CZRUnit*> p = t.Board(s, 5);
    s->UnboardAll();
    EXPECT_EQ(s->GetPassengerCount(), 2);
    std::vector<TPoint> landed;
    for (int i = 0; i < 3; ++i) {
        EXPECT_FALSE(p[i]->InHolder());
        landed.push_back(p[i]->GetPos());
    }
    EXPECT_TRUE(p[3]->InHolder() && p[4]->InHolder());
    // Which passenger gets which point is left open, so the places are sorted before the
    // comparison. The three x values differ, which makes x enough as the key.
    std::sort(landed.begin(), landed.end(), [](TPoint a, TPoint b) { return a.x < b.x; });
    EXPECT_EQ(landed, shore);
    // The listed passengers leave in the list's order; a unit not aboard is skipped.
    for (TPoint q : shore) t.w.Spawn("Walker", q, 0)->SetPos(kOffMapPoint, true, true);
    CZRUnit* ashore = t.w.Spawn("Walker", {2500, 2500}, 0);
    // The list decides who leaves, not the order of boarding: p[4] lands while p[3], aboard just
    // as long, stays. The first handle belongs to a unit that never boarded, and it must neither
    // move nor stop the rest of the list.
    s->UnboardUnits({static_cast<uint16_t>(ashore->GetHandle()), static_cast<uint16_t>(p[4]->GetHandle())});
    EXPECT_FALSE(p[4]->InHolder());
    EXPECT_TRUE(p[3]->InHolder());
    EXPECT_EQ(ashore->GetPos(), (TPoint{2500, 2500}));
}

TEST(CZRShip, VolleysGrowWithThePassengers) {
    struct Case {
        int passengers;
        int32_t volley;
        int32_t interval;  // AttackEveryone's, between 3000 empty and 1000 full
    } cases[] = {{0, 3, 3000}, {5, 13, 2000}, {10, 23, 1000}};
    TShipWorld t;
    CZRShip* s = t.Ship({2000, 2000});
    int aboard = 0;
    // The expected numbers grow evenly: 3 shots and 2 more for each passenger, so 5 aboard give
    // 13, and an interval of 3000 less 200 for each, so 5 give 2000.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.passengers);
        // One ship serves all the cases, so only the difference to the case before is boarded: 0,
        // then 5, then 5 more.
        t.Board(s, c.passengers - aboard);
        aboard = c.passengers;
        t.w.Run(t.w.Now() + 100);
        // A count left over from an earlier volley, set by hand so that the reset to 0 becomes
        // visible.
        s->VolleyShots = 2;
        EXPECT_TRUE(s->UpdateVolley());
        EXPECT_EQ(s->VolleySize, c.volley);
        EXPECT_EQ(s->VolleyStart, t.w.Now());
        EXPECT_EQ(s->VolleyShots, 0);
        // A second call at the same time with the same passengers finds nothing to renew and
        // answers false.
        EXPECT_FALSE(s->UpdateVolley());
        EXPECT_EQ(s->GetAttackInterval(), c.interval);
    }
}

TEST(CZRShip, RepairsFromItsPassengersOnly) {
    TShipWorld t;
    CZRShip* empty = t.Ship({2000, 2000});
    CZRShip* manned = t.Ship({3000, 2000});
    for (CZRShip* s : {empty, manned}) s->SetHealth(50);
    t.Board(manned, 2);  // repair rates 7 + 7: isqrt(14) = 3 each step
    // Eating is switched on so that NeedsFood has to answer false for a unit that otherwise eats.
    empty->SetEats(true);
    t.w.Run(t.w.Now() + 1);
    EXPECT_EQ(empty->GetHealth(), 50);
    EXPECT_FALSE(empty->NeedsFood());
    // Taken after the first millisecond, so that whatever the start of the run repaired is not
    // counted. The next 1000 ms hold two intervals of 500, each worth 3 points, hence 6.
    const int32_t before = manned->GetHealth();
    t.w.Run(t.w.Now() + 1000);
    EXPECT_EQ(manned->GetHealth(), before + 6);
    EXPECT_EQ(empty->GetHealth(), 50);
    // Never beyond the maximum.
    manned->SetHealth(manned->maxhealth - 1);
    t.w.Run(t.w.Now() + 500);
    EXPECT_EQ(manned->GetHealth(), manned->maxhealth);
}

TEST(CZRShip, PointInWaterNeedsTheCellInsideTheMap) {
    TShipWorld t;
    const TRect b = t.w.map->GetBounds();
    t.w.SetTerrain({b.right - 200, b.bottom - 200, b.right, b.bottom}, kTerrainDeepWater);
    // Looked up at 68 units inside the corner, well within the painted 200-unit square.
    EXPECT_TRUE(IsPointInWater({b.right - 100, b.bottom - 100}));
    // (x + 32, y + 32) beyond the lower-right corner.
    EXPECT_FALSE(IsPointInWater({b.right - 20, b.bottom - 20}));
    EXPECT_FALSE(IsPointInWater({b.right, b.bottom}));
    // Adding 32 gives (-8, -8), still outside the map, so the offset does not bring this point in.
    EXPECT_FALSE(IsPointInWater({-40, -40}));
    EXPECT_FALSE(IsPointInWater({1000, 1000}));  // land
}

// Computer-player squads: every passenger alone, a hero ending its squad's order.
struct TSquadHooks : IZRComputerPlayer {
    // Handed back whatever handles the caller passes in, so the test alone decides who forms a
    // squad.
    std::vector<std::vector<uint16_t>> squads;
    std::vector<std::vector<uint16_t>> CollectUnitSquads(const std::vector<uint16_t>&) override { return squads; }
};

TEST(CZRShip, TheTransportOrderLandsThePassengersAndCommandsTheirSquads) {
    TShipWorld t;
    // Land all round the ship gives every passenger somewhere to stand; none should stay aboard in
    // this test.
    t.w.SetTerrain({1600, 1600, 2400, 2400}, 0);
    CZRShip* s = t.Ship({2000, 2000});
    // This hero is built directly and not through Spawn, so its scripts, place and player are set
    // by hand before it boards. Its class is Sailor because only that class has the "land" method.
    auto* hero = new unittest::CFakeHero(t.w.Class("Sailor"), 5);
    hero->StartScripts();
    hero->SetPos({2000, 2000}, true, true);
    hero->SetPlayer(0);
    ASSERT_TRUE(s->BoardUnit(hero));
    std::vector<CZRUnit*> p = t.Board(s, 2, "Sailor");
    TSquadHooks hooks;
    // The hero stands in the middle on purpose: p[0] and the hero get the order, and p[1], listed
    // after the hero, does not.
    hooks.squads = {{static_cast<uint16_t>(p[0]->GetHandle()), static_cast<uint16_t>(hero->GetHandle()),
                     static_cast<uint16_t>(p[1]->GetHandle())}};
    TZRPortScope<IZRComputerPlayer> installed(GetWorld().Ports().ai, &hooks);
    s->SetAiTransport("land", {3000, 3000});
    EXPECT_EQ(s->GetAiTransportSig(), "land");
    s->ApplyAiTransport();
    // The port must not keep pointing at hooks, which is a local. Taking it out here also leaves
    // the 10 ms below to run without it.
    GetWorld().Ports().ai.Remove(&hooks);
    // Enough time for the "land" scripts to start and make their mark 9; they then sleep, so the
    // command is still the first one when it is checked.
    t.w.Run(t.w.Now() + 10);
    EXPECT_EQ(s->GetPassengerCount(), 0);
    // The order is used up by carrying it out: the method name is emptied and the target goes back
    // to (-1, -1).
    EXPECT_TRUE(s->GetAiTransportSig().empty());
    EXPECT_EQ(s->GetTransPt(), (TPoint{-1, -1}));
    // The squad's order up to and including its hero.
    ASSERT_GT(p[0]->GetCmdCount(), 0);
    EXPECT_EQ(p[0]->GetCommand(0)->GetMethod(), "land");
    ASSERT_GT(hero->GetCmdCount(), 0);
    EXPECT_EQ(hero->GetCommand(0)->GetMethod(), "land");
    EXPECT_EQ(t.w.MarksOf(hero), (std::vector<int32_t>{5, 9}));
    EXPECT_TRUE(p[1]->GetCmdCount() == 0 || p[1]->GetCommand(0)->GetMethod() != "land");
}

// Scripts through the module: the invalid-object answers and the boarding natives.
TEST(CZRShip, ScriptFunctions) {
    TShipWorld t;
    CZRShip* s = t.Ship({2000, 2000});
    CZRUnit* u = t.w.Spawn("Walker", {2100, 2000}, 0);
    t.w.Run(50);
    // The script runs as the walker's command, the ship being v; marks of 100 and more are its.
    auto b = [](const char* cond) { return std::string("if (") + cond + ") Mark(u, 101); else Mark(u, 100);\n"; };
    // Each call leaves one mark of 100 plus its result, so the sequence of marks is the sequence
    // of answers. The unset "none" stands for an invalid object, whose answers are 0 or false.
    const std::string script =
        "Ship s; Ship none; ObjList l;\ns = v.AsShip();\n"
        "s.NotifyBoardUnit(u); s.NotifyBoardUnit(u);\n"
        "Mark(u, 100 + s.NumUnitsToBoard());\n" + b("s.AreUnitsToBoard()") + b("s.BestCandidateToBoard() == u") +
        b("s.BoardUnit(u)") + "Mark(u, 100 + s.UnitsCount()); Mark(u, 100 + s.UnitsMax());\n"
        "l = s.GetUnitsOnBoard(); Mark(u, 100 + l.count);\n" +
        b("s.IsBuilding()") + b("s.HasAiTransport()") + "Mark(u, 100 + none.UnitsCount());\n" + b("none.AreUnitsToBoard()") +
        b("IsPointInWater(Point(8190, 8190))") + b("s.BoardUnit(none)");
    ErrName err = t.w.RunUnitScript(u, "t/ship", script.c_str(), s);
    ASSERT_EQ(err, nullptr) << static_cast<const char*>(err);
    t.w.Run(100);
    std::vector<int32_t> marks;
    // The walker's own scripts may mark it too, with values below 100; these are left out and the
    // rest brought back to plain results.
    for (int32_t m : t.w.MarksOf(u))
        if (m >= 100) marks.push_back(m - 100);
    // In the order of the script: one unit queued after two notices, units waiting, u the best
    // candidate, boarded, 1 aboard, 10 places, a list of 1, then six answers of 0, from IsBuilding
    // to boarding an invalid unit.
    EXPECT_EQ(marks, (std::vector<int32_t>{1, 1, 1, 1, 1, 10, 1, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(u->GetHolderShip(), s->GetHandle());
}

}  // namespace ship_test

namespace ship_test {

// Times of the marks of value v on the object.
std::vector<uint32_t> MarkTimes(const CZRMapObj* o, int32_t v) {
    // A mark is a tuple of time, object handle and value, in that order.
    std::vector<uint32_t> out;
    for (const unittest::Marked& m : unittest::g_Marks)
        if (std::get<1>(m) == o->GetHandle() && std::get<2>(m) == v) out.push_back(std::get<0>(m));
    return out;
}

TEST(CZRShip, AttackEveryoneShootsAtTheIntervalOfItsPassengers) {
    for (int passengers : {0, 5}) {
        SCOPED_TRACE(passengers);
        TShipWorld t;
        CZRShip* s = t.Ship({2000, 2000});
        t.Board(s, passengers);
        CZRUnit* foe = t.w.Spawn("Walker", {2050, 2000}, 1);
        // Far more health than the shots can take away in the time run, so the loop does not end
        // early because the target died.
        foe->maxhealth = foe->health = 100000;
        t.w.Run(100);
        ASSERT_EQ(t.w.RunUnitScript(s, "t/shoot", "while (u.AttackEveryone(v)) Mark(u, 7);", foe), nullptr);
        t.w.Run(7000);
        const std::vector<uint32_t> times = MarkTimes(s, 7);
        ASSERT_GE(times.size(), 2u);
        const uint32_t interval = passengers ? 2000 : 3000;
        // Only the gaps between shots are compared. The time of the first mark depends on when the
        // script started and is not fixed here.
        for (size_t i = 1; i < times.size(); ++i) EXPECT_EQ(times[i] - times[i - 1], interval);
        EXPECT_LT(foe->GetHealth(), 100000);
    }
}

TEST(CZRShip, AttackShootsTheVolleyAtItsPace) {
    TShipWorld t;
    CZRShip* s = t.Ship({2000, 2000});
    CZRUnit* foe = t.w.Spawn("Walker", {2050, 2000}, 1);
    foe->maxhealth = foe->health = 100000;
    t.w.Run(100);
    // Mark 7 is made after each call that ends with true, and mark 8 once, when a call answers
    // false and the loop is over.
    ASSERT_EQ(t.w.RunUnitScript(s, "t/shoot", "while (u.Attack(v)) Mark(u, 7);\nMark(u, 8);", foe), nullptr);
    const uint32_t start = t.w.Now();
    t.w.Run(start + 1);
    // The first shot goes at once; the call ends after a delay of a third to a whole interval
    // (10000 / 3 ms for an empty ship's volley of 3).
    EXPECT_LT(foe->GetHealth(), 100000);
    EXPECT_EQ(s->VolleySize, 3);
    EXPECT_EQ(s->VolleyShots, 1);
    // One third of 10000 is 3333 ms, the longest the first call may take, so at 3400 it must have
    // ended. The shortest is a third of that again, 1111 ms.
    t.w.Run(start + 3400);
    const std::vector<uint32_t> times = MarkTimes(s, 7);
    ASSERT_EQ(times.size(), 1u);
    EXPECT_GE(times[0] - start, 10000u / 3 / 3);
    EXPECT_LE(times[0] - start, 10000u / 3);
    // The next call waits for the second shot's time and then keeps shooting while it may.
    const int32_t before = foe->GetHealth();
    t.w.Run(start + 20000);
    EXPECT_LT(foe->GetHealth(), before);
    // Still one mark after 20000 ms, while the target has lost more health: the second call goes
    // on shooting without returning to the script.
    EXPECT_EQ(MarkTimes(s, 7).size(), 1u);
    // A target out of reach ends the call with false.
    foe->SetPos({6000, 6000}, true, true);
    // Checked before the clock moves on, so the mark 8 that follows can only come from the target
    // having gone out of reach.
    EXPECT_TRUE(MarkTimes(s, 8).empty());
    t.w.Run(start + 30000);
    EXPECT_EQ(MarkTimes(s, 8).size(), 1u);
}

}  // namespace ship_test

namespace ship_test {

TEST(CZRShip, AHeroAshoreGivesUpItsShipAndItsArmyAboard) {
    TShipWorld t;
    CZRShip* s = t.Ship({2000, 2000});
    auto* hero = ZrCast<CZRHero>(t.w.Spawn("Captain", {2400, 2000}, 0));
    ASSERT_NE(hero, nullptr);
    CZRUnit* ashore = t.w.Spawn("Walker", {2450, 2000}, 0);
    // 50 from the ship and so within its reach, unlike the hero at 400 and the other unit at 450.
    std::vector<CZRUnit*> aboard = {t.w.Spawn("Walker", {2050, 2000}, 0)};
    ASSERT_EQ(ashore->AttachHero(hero), 1);
    ASSERT_EQ(aboard[0]->AttachHero(hero), 1);
    ASSERT_TRUE(s->BoardUnit(aboard[0]));
    // Boarding alone does not take a unit out of its hero's army; the cancellation below does.
    ASSERT_EQ(aboard[0]->GetHeroHandle(), hero->GetHandle());
    s->AddToBoardingQueue(hero);
    CancelHeroArmyBoard(hero);
    // With the hero ashore, the members aboard lose their hero while those ashore keep him.
    EXPECT_EQ(aboard[0]->GetHeroHandle(), 0xFFFF);
    EXPECT_EQ(ashore->GetHeroHandle(), hero->GetHandle());
    EXPECT_TRUE(s->GetBoardingQueue().Handles().empty());
    EXPECT_EQ(hero->ShipToBoard, 0xFFFF);
    // Aboard, the hero keeps the army that sails with it and the ship cancels through it.
    CZRUnit* sailor = t.w.Spawn("Walker", {2050, 2000}, 0);
    ASSERT_EQ(sailor->AttachHero(hero), 1);
    ASSERT_TRUE(s->BoardUnit(sailor));
    // The hero is still 400 away, beyond the boarding reach of 150, so he is put beside the ship
    // first.
    hero->SetPos({2050, 2000}, true, true);
    ASSERT_TRUE(s->BoardUnit(hero));
    s->AddToBoardingQueue(ashore);
    s->CancelBoarding();
    EXPECT_EQ(sailor->GetHeroHandle(), hero->GetHandle());
    // The opposite of the first half: now the hero sails, so the sailor aboard keeps him and the
    // unit left ashore loses him.
    EXPECT_EQ(ashore->GetHeroHandle(), 0xFFFF);
    EXPECT_TRUE(s->GetBoardingQueue().Handles().empty());
}

}  // namespace ship_test

namespace ship_test {

struct TLaunchHooks : IZRComputerPlayer {
    // A list and not a flag, so that a second report of the same ship would show.
    std::vector<uint16_t> added;
    void OnShipLaunched(CZRMapObj* o) override { added.push_back(static_cast<uint16_t>(o->GetHandle())); }
};

// A ship launched where it stands (no shipyard holds it): it slides toward p0 + v over
// "ShipBuildAnimTime" (400 ms here), refusing commands, and the computer player hears of it once.
TEST(CZRShip, TheLaunchSlidesTheShipAndEndsBuilt) {
    TShipWorld t;
    CZRShip* s = t.Ship({2000, 2000});
    CZRUnit* watcher = t.w.Spawn("Walker", {3000, 3000}, 0);
    t.w.Run(10);
    TLaunchHooks hooks;
    TZRPortScope<IZRComputerPlayer> installed(GetWorld().Ports().ai, &hooks);
    // The script belongs to the watcher, since the ship refuses commands while it slides. The
    // watcher's marks then show when the launch call returned.
    ASSERT_EQ(t.w.RunUnitScript(watcher, "t/launch",
                                "Ship s; s = v.AsShip();\ns.ShowBuildAnimation(Point(200, 0));\nMark(u, 50);\n"
                                "if (s.IsBuilding()) Mark(u, 51); else Mark(u, 52);\n",
                                s),
              nullptr);
    const uint32_t start = t.w.Now();
    // Half of the 400 ms: the ship is between its start at 2000 and its goal at 2200, and its
    // visual updates are held back by the flag.
    t.w.Run(start + 200);
    EXPECT_TRUE(s->IsBuildAnimation());
    EXPECT_EQ(s->GetBuildFrame(), 1);
    EXPECT_FALSE(s->IsCmdEnabled(1));
    EXPECT_NE(s->dwFlags & kMapObjNoVisualUpdate, 0u);
    EXPECT_GT(s->GetPos().x, 2000);
    EXPECT_LT(s->GetPos().x, 2200);
    t.w.Run(start + 600);
    EXPECT_FALSE(s->IsBuildAnimation());
    EXPECT_EQ(s->GetBuildFrame(), 0);
    EXPECT_EQ(s->dwFlags & kMapObjNoVisualUpdate, 0u);
    EXPECT_GT(s->GetPos().x, 2150);
    EXPECT_EQ(s->GetPos().y, 2000);
    EXPECT_EQ(s->GetDir(), (TPoint{200, 0}));
    EXPECT_EQ(hooks.added, (std::vector<uint16_t>{static_cast<uint16_t>(s->GetHandle())}));
    GetWorld().Ports().ai.Remove(&hooks);
    std::vector<int32_t> marks;
    for (int32_t m : t.w.MarksOf(watcher))
        if (m >= 50) marks.push_back(m);
    // Mark 52 and not 51: when ShowBuildAnimation returns to the script, the ship no longer counts
    // as being built.
    EXPECT_EQ(marks, (std::vector<int32_t>{50, 52}));
    // The ship's own idle cycle takes 1500 ms.
    ASSERT_EQ(t.w.RunUnitScript(s, "t/idle", "Ship s; s = u.AsShip();\ns.Idle();\nMark(u, 53);\n"), nullptr);
    const uint32_t idle = t.w.Now();
    // 1400 and 1600 lie on either side of the 1500 ms cycle, so the call must be still running at
    // the first and finished at the second.
    t.w.Run(idle + 1400);
    EXPECT_EQ(s->GetAction(), kActionIdleAnim);
    EXPECT_TRUE(MarkTimes(s, 53).empty());
    t.w.Run(idle + 1600);
    EXPECT_EQ(MarkTimes(s, 53).size(), 1u);
}

}  // namespace ship_test
