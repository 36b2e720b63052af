// The movement natives of units, run as small behaviour scripts in the script engine and the
// game-state scheduler: walking to points and objects, giving up, stopping, path lengths,
// holders, the unexplored-point search, the walk animations, and a walk saved midway.
#include "game/units/unit_movement.h"

#include "game/map/exploration.h"
#include "game/map/footprints.h"
#include "game/map/map.h"
#include "game/map/terrain.h"
#include "game/movement/path_retry.h"
#include "game/movement/pathfinder.h"
#include "game/movement/tile_pathfinder.h"
#include "game/objects/obj_script_types.h"
#include "game/objects/sc_registry.h"
#include "game/units/unit.h"
#include "game/units/unit_bonuses.h"
#include "game/units/unit_world_test.h"
#include "game/world/ports/computer_player.h"
#include "game/world/world.h"
#include "object/handle_table.h"
#include "object/persist_stream_bin.h"
#include "script/script_engine.h"
#include "script/script_errors.h"
#include "script/script_library.h"
#include "script/scriptable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

using unittest::World;

namespace unit_movement_test {

std::vector<std::string> g_Errors;

// "Mover": a walker whose only script is its command (no behaviour script ends and clears the
// unit's walk state on the way); "Raft": the same on water.
const std::vector<std::pair<std::string, std::string>> kMoverFiles = {
    {"classes/Mover.sc.xml",
     "<class id=\"Mover\" cpp_class=\"CZRUnit\" entity=\"walker\"><method sig=\"idle\" zs=\"s/idle.zs\"/>"
     "<properties maxhealth=\"100\" sight=\"600\" radius=\"10\" speed=\"100\" max_food=\"3\" desync_hash=\"1\"/></class>"},
    {"classes/Raft.sc.xml",
     "<class id=\"Raft\" parent=\"Mover\" cpp_class=\"CZRUnit\"><properties water_unit=\"1\"/></class>"},
    {"classes/GWVillagerAmbient.sc.xml", "<class id=\"GWVillagerAmbient\" parent=\"Mover\" cpp_class=\"CZRUnit\"/>"},
    {"classes/GVillagerAmbient.sc.xml", "<class id=\"GVillagerAmbient\" parent=\"Mover\" cpp_class=\"CZRUnit\"/>"},
};

// Collects the script errors the natives report while it lives.
class ErrorLog {
public:
    ErrorLog() {
        g_Errors.clear();
        m_Old = SetScriptErrorSinkForTests([](const char* m) { g_Errors.emplace_back(m); });
    }
    ~ErrorLog() { SetScriptErrorSinkForTests(m_Old); }

private:
    ScriptErrorSink m_Old;
};

// The game time of the unit's first mark with that value, or 0.
uint32_t MarkTime(const CZRMapObj* o, int32_t value) {
    for (const auto& m : unittest::g_Marks)
        if (std::get<1>(m) == o->GetHandle() && std::get<2>(m) == value) return std::get<0>(m);
    return 0;
}

bool HasMark(const CZRMapObj* o, int32_t value) {
    return std::any_of(unittest::g_Marks.begin(), unittest::g_Marks.end(),
                       [&](const unittest::Marked& m) { return std::get<1>(m) == o->GetHandle() && std::get<2>(m) == value; });
}

// Runs the scheduler in steps until the unit has the mark; answers its time (0: never).
uint32_t RunUntilMark(World& w, const CZRMapObj* o, int32_t value, uint32_t until) {
    for (uint32_t t = w.Now() + 50; t <= until; t += 50) {
        w.Run(t);
        if (uint32_t at = MarkTime(o, value)) return at;
    }
    return 0;
}

// The tile finder, counting its searches.
class CCountingTileFinder : public CZRTilePathfinder {
public:
    bool FindPath(int32_t x, int32_t y, int32_t r1, int32_t r2, CZRMapObj* unit, CZRSPath* path) override {
        ++calls;
        return CZRTilePathfinder::FindPath(x, y, r1, r2, unit, path);
    }
    int calls = 0;
};

// Blocks every tile within 64 units of the point except the point's own tile: a unit there
// cannot take a single step.
void BoxIn(World& w, TPoint p) {
    const TPoint t{p.x & ~15, p.y & ~15};
    w.Block(TRect{p.x - 64, p.y - 64, p.x + 64, t.y - 1});
    w.Block(TRect{p.x - 64, t.y + 16, p.x + 64, p.y + 64});
    w.Block(TRect{p.x - 64, t.y, t.x - 1, t.y + 15});
    w.Block(TRect{t.x + 16, t.y, p.x + 64, t.y + 15});
}


TEST(UnitMovement, NativesKeepTheirFixedOrderInTheUnitsModule) {
    const std::vector<std::string> expected = {
        "Unit::Goto", "Unit::GotoEnter", "Unit::Goto", "Unit::GotoAttack", "Unit::Stop", "Unit::HasPath", "Unit::dest",
        "Unit::TimeWithoutWalking", "Unit::InHolder", "Unit::GetHolderSett", "Unit::InShip", "Unit::GetShip",
        "Unit::FormAcceptMove", "Unit::FormKeepMoving", "Unit::PathTo", "Unit::PathTo", "Unit::_OnImpassable",
        "Unit::GetUnexploredPoint", "Unit::PathLeft", "Unit::GetShipToBoard", "Unit::SameHolderAs", "Unit::SetEntering",
        "Unit::GetEntering", "Unit::SetWalkAnim", "Unit::SetWalkAnim", "Unit::SetCarryWaterAnim",
        "Unit::SetCarryGoodsAnim", "Unit::DoCarryNothing", "Unit::PathDestFound"};
    const std::vector<const char*> names = UnitMovementNativeNames();
    EXPECT_EQ(std::vector<std::string>(names.begin(), names.end()), expected);
}

TEST(UnitMovement, GotoAnswersTrueOnArrivalAndTheWalkEndWakesIt) {
    World w(kMoverFiles);
    w.UseTileFinder();
    CZRUnit* u = w.Spawn("Mover", {1000, 1000}, 0);
    w.Run(10);
    // A long interval: the end of the walk calls the native again at once.
    ASSERT_EQ(w.RunUnitScript(u, "t/go", "if (u.Goto(Point(1400, 1000), 0, 60000, false, -1)) Mark(u, 101); else Mark(u, 100);"),
              nullptr);
    const uint32_t at = RunUntilMark(w, u, 101, 20000);
    // 400 units at 40 units per 400 ms.
    EXPECT_GE(at, 4000u);
    EXPECT_LE(at, 4600u);
    EXPECT_FALSE(HasMark(u, 100));
    EXPECT_EQ(u->GetPos(), (TPoint{1400, 1000}));
    EXPECT_EQ(u->GetPath(), nullptr);  // arrival drops the path
    EXPECT_FALSE(u->TestUnitFlags(kUnitWaitsForPath));
    EXPECT_EQ(u->FirstPathFail, -1);
}

// While a search holds the searches' turn, a computer player's unit given a Goto stands and asks
// again once the turn is free, then walks; a unit of a player without one searches at once.
TEST(UnitMovement, AComputerPlayersGotoWaitsForTheSearchesTurn) {
    World w(kMoverFiles);
    w.UseTileFinder();
    struct TComputerPlaysOne : IZRComputerPlayer {
        bool HasPlayerAI(int32_t player) override { return player == 1; }
    } ai;
    TZRPortScope<IZRComputerPlayer> scope(GetWorld().Ports().ai, &ai);
    CZRUnit* human = w.Spawn("Mover", {1000, 1000}, 0);
    CZRUnit* computer = w.Spawn("Mover", {1000, 1400}, 1);
    w.Run(10);
    const uint32_t turnEnd = w.Now() + 1000;
    GetWorld().State().pathSearchTurn = turnEnd;
    ASSERT_EQ(w.RunUnitScript(human, "t/human",
                              "if (u.Goto(Point(1400, 1000), 0, 60000, false, -1)) Mark(u, 101); else Mark(u, 100);"),
              nullptr);
    ASSERT_EQ(w.RunUnitScript(computer, "t/computer",
                              "if (u.Goto(Point(1400, 1400), 0, 60000, false, -1)) Mark(u, 101); else Mark(u, 100);"),
              nullptr);
    w.Run(turnEnd - 100);
    EXPECT_GT(human->GetPos().x, 1000);
    EXPECT_EQ(computer->GetPos(), (TPoint{1000, 1400}));
    EXPECT_TRUE(computer->TestUnitFlags(kUnitWaitsForPath));
    auto* waiting = ZrCast<CZRPathRetry>(computer->GetPath());
    ASSERT_NE(waiting, nullptr);
    EXPECT_TRUE(waiting->WaitsForTurn());
    EXPECT_EQ(waiting->GetDest(), (TPoint{1400, 1400}));
    const uint32_t humanAt = RunUntilMark(w, human, 101, 20000);
    const uint32_t computerAt = RunUntilMark(w, computer, 101, 20000);
    EXPECT_GE(humanAt, 4000u);
    EXPECT_LE(humanAt, 4600u);
    EXPECT_GE(computerAt, turnEnd + 4000);
    EXPECT_LE(computerAt, turnEnd + 4600);
    EXPECT_EQ(computer->GetPos(), (TPoint{1400, 1400}));
    EXPECT_FALSE(HasMark(computer, 100));
}

TEST(UnitMovement, GotoAnswersFalseAfterItsIntervalAndKeepsThePath) {
    World w(kMoverFiles);
    w.UseTileFinder();
    CZRUnit* u = w.Spawn("Mover", {1000, 1000}, 0);
    u->Target = 77;
    u->Attacks = 3;
    w.Run(10);
    ASSERT_EQ(w.RunUnitScript(u, "t/go", "if (u.Goto(Point(2000, 1000), 0, 1000, false, -1)) Mark(u, 101); else Mark(u, 100);"),
              nullptr);
    w.Run(20);
    EXPECT_EQ(u->Target, 0xFFFF);  // a movement order clears the target
    EXPECT_EQ(u->Attacks, 0);
    EXPECT_TRUE(u->TestUnitFlags(kUnitWaitsForPath));
    const uint32_t at = RunUntilMark(w, u, 100, 3000);
    EXPECT_GE(at, 1000u);
    EXPECT_LE(at, 1100u);
    ASSERT_NE(u->GetPath(), nullptr);  // still on its way
    EXPECT_FALSE(u->TestUnitFlags(kUnitWaitsForPath));
    EXPECT_GT(u->GetPos().x, 1050);
}

TEST(UnitMovement, InvalidUnitsAndObjectsGiveTheFixedResults) {
    World w(kMoverFiles);
    w.UseTileFinder();
    ErrorLog errors;
    CZRUnit* u = w.Spawn("Mover", {1000, 1000}, 0);
    w.Run(10);
    const char* text =
        "Unit n;\n"
        "Obj o;\n"
        "point d;\n"
        "if (n.Goto(Point(10, 10), 0, 100, false, -1)) Mark(u, 101);\n"          // arrived, as it were
        "if (n.GotoEnter(Point(10, 10), 0, 100, false, -1)) Mark(u, 102);\n"
        "if (!n.Goto(u, 0, 100, false, -1)) Mark(u, 103);\n"
        "if (!n.GotoAttack(u, 100, false, -1)) Mark(u, 104);\n"
        "if (!n.Stop(100)) Mark(u, 105);\n"
        "if (n.PathTo(Point(10, 10), 0, 0) == -1) Mark(u, 106);\n"
        "if (n.PathLeft == 900000000) Mark(u, 107);\n"
        "d = n.dest;\n"
        "if (d.x == -1 && d.y == -1) Mark(u, 108);\n"
        "if (!n.SameHolderAs(u)) Mark(u, 109);\n"
        "if (u.Goto(u, 0, 100, false, -1)) Mark(u, 110);\n"                       // its own object: at once
        "if (!u.Goto(o, 0, 100, false, -1)) Mark(u, 111);\n"                      // an object that goes
        "if (n._OnImpassable == false) Mark(u, 112);\n";
    ASSERT_EQ(w.RunUnitScript(u, "t/bad", text), nullptr);
    w.Run(1000);
    for (int32_t v = 101; v <= 112; ++v) EXPECT_TRUE(HasMark(u, v)) << v;
    EXPECT_EQ(MarkTime(u, 110), MarkTime(u, 109));  // no wait
    EXPECT_GE(MarkTime(u, 111), MarkTime(u, 110) + 100);  // one interval, then false
    ASSERT_GE(g_Errors.size(), 10u);
    EXPECT_EQ(g_Errors[0], "The function 'Unit::Goto' called for an uninitialized or invalid object.");
    EXPECT_EQ(g_Errors[1], "The function 'Unit::GotoEnter' called for an uninitialized or invalid object.");
    EXPECT_EQ(g_Errors[2], "The function 'Unit::GotoObj' called for an uninitialized or invalid object.");
    EXPECT_EQ(g_Errors[3], "The function 'Unit::GotoAttack' called for an uninitialized or invalid object.");
    EXPECT_EQ(g_Errors[4], "The function 'Unit::Stop' called for an uninitialized or invalid object.");
    EXPECT_EQ(g_Errors[5], "The function 'Unit::PathTo' called for an uninitialized or invalid object.");
    EXPECT_NE(std::find(g_Errors.begin(), g_Errors.end(),
                        "The function 'Unit::OnImpassable' called for an uninitialized or invalid object."),
              g_Errors.end());
    EXPECT_FALSE(u->TestUnitFlags(kUnitWaitsForPath));
}

TEST(UnitMovement, APointOutsideTheMapIsClampedToItsBounds) {
    World w(kMoverFiles);
    w.UseTileFinder();
    CZRUnit* u = w.Spawn("Mover", {200, 8000}, 0);
    w.Run(10);
    ASSERT_EQ(w.RunUnitScript(u, "t/go", "if (u.Goto(Point(-5000, 9000), 0, 1000, false, -1)) Mark(u, 101);"), nullptr);
    w.Run(40);
    auto* path = ZrCast<CZRPathRetry>(u->GetPath());
    ASSERT_NE(path, nullptr);
    EXPECT_EQ(path->GetDest(), (TPoint{0, 8191}));
}

TEST(UnitMovement, TheGiveUpTimeAbortsTheThread) {
    World w(kMoverFiles);
    w.UseTileFinder();
    const TPoint start{1000, 1000};
    BoxIn(w, start);
    CZRUnit* u = w.Spawn("Mover", start, 0);
    w.Run(10);
    unittest::g_Marks.clear();
    // The usual behaviour loop: each call that does not arrive answers false after its interval.
    ASSERT_EQ(w.RunUnitScript(u, "t/go", "while (!u.Goto(Point(3000, 3000), 0, 200, false, 2000)) Mark(u, 100);\nMark(u, 101);\n"),
              nullptr);
    w.Run(1000);
    ASSERT_NE(u->FirstPathFail, -1);  // failing since the first call
    const int32_t failedSince = u->FirstPathFail;
    EXPECT_LE(failedSince, 20);
    EXPECT_EQ(u->GetPos(), start);
    // The thread ends once the failure has lasted 2000 ms; the unit then goes idle (mark 1).
    const uint32_t idle = RunUntilMark(w, u, 1, 5000);
    EXPECT_FALSE(HasMark(u, 101));
    EXPECT_GE(idle, static_cast<uint32_t>(failedSince) + 2000);
    EXPECT_LE(idle, static_cast<uint32_t>(failedSince) + 2300);
    EXPECT_GE(w.MarksOf(u).size(), 9u);  // about one false answer per 200 ms
    EXPECT_EQ(u->FirstPathFail, -1);  // the script end clears it
    EXPECT_FALSE(u->TestUnitFlags(kUnitWaitsForPath));

    // Without a give-up time the unit keeps trying, and tells how long it has been standing.
    unittest::g_Marks.clear();
    ASSERT_EQ(w.RunUnitScript(u, "t/go2",
                              "while (!u.Goto(Point(3000, 3000), 0, 200, false, -1)) { if (u.TimeWithoutWalking >= 5000) break; }\n"
                              "Mark(u, 102);\n"),
              nullptr);
    const uint32_t from = w.Now();
    const uint32_t gaveUp = RunUntilMark(w, u, 102, from + 8000);
    EXPECT_GE(gaveUp, from + 5000);
    EXPECT_LE(gaveUp, from + 5300);
}

TEST(UnitMovement, AfterLongFailuresAboutOneCallInTwentyOneSearchesAgain) {
    World w(kMoverFiles);
    CZRUnit* u = w.Spawn("Mover", {1000, 1000}, 0);
    w.Run(10000);
    const uint32_t now = w.Now();
    auto searches = [&](int32_t failedFor, int calls) {
        u->FirstPathFail = static_cast<int32_t>(now) - failedFor;
        int n = 0;
        for (int i = 0; i < calls; ++i) n += KeepsExhaustedPath(u, now) ? 0 : 1;
        return n;
    };
    u->FirstPathFail = -1;
    EXPECT_FALSE(KeepsExhaustedPath(u, now));  // no failure yet: always search
    EXPECT_EQ(searches(2047, 100), 100);        // k = 0: Random(0, 0) is always 0
    const int k1 = searches(2048, 3000);        // k = 1: one call in 3
    EXPECT_GT(k1, 850);
    EXPECT_LT(k1, 1150);
    const int k10 = searches(20480, 21000);     // k = 10: one call in 21
    EXPECT_GT(k10, 850);
    EXPECT_LT(k10, 1150);
    EXPECT_NEAR(searches(900000, 21000), 1000, 150);  // k stays at 10
}

// A shut-in unit renewing an order it cannot follow: the calls go on every 500 ms, the searches
// thin out as the failure lasts, and once the way is free a later search finds it.
TEST(UnitMovement, AnUnreachableGoalIsSearchedLessAndLessOftenAndFoundOnceFree) {
    World w(kMoverFiles);
    auto* finder = new CCountingTileFinder;
    GetWorld().SetPathfinder(finder);
    const TPoint start{1000, 1000};
    BoxIn(w, start);
    CZRUnit* u = w.Spawn("Mover", start, 0);
    w.Run(10);
    unittest::g_Marks.clear();
    ASSERT_EQ(w.RunUnitScript(u, "t/go", "while (!u.Goto(Point(1400, 1000), 0, 500, false, -1)) Mark(u, 100);\nMark(u, 101);\n"),
              nullptr);
    w.Run(60000);
    const size_t calls = w.MarksOf(u).size();
    EXPECT_GE(calls, 110u);
    EXPECT_EQ(u->GetPos(), start);
    // The first 2 s search at every call, then one call in 2k + 1: about 16 in the minute.
    EXPECT_GE(finder->calls, 5);
    EXPECT_LE(finder->calls, 30) << calls << " calls";
    const int early = finder->calls;
    w.Run(90000);
    EXPECT_LE(finder->calls - early, 8);  // one call in 21 by now

    // The box opens: a retry finds the way and the unit arrives.
    ZRGridPass& pass = GetCurrentMap()->GetPassGrid();
    for (int32_t y = start.y - 64; y <= start.y + 64; y += 16)
        for (int32_t x = start.x - 64; x <= start.x + 64; x += 16)
            pass.Set(static_cast<uint32_t>(x), static_cast<uint32_t>(y), 0);
    EXPECT_NE(RunUntilMark(w, u, 101, w.Now() + 60000), 0u);
    EXPECT_EQ(u->GetPos(), (TPoint{1400, 1000}));
}

// A boxed-in unit following an object it cannot reach: while the object stands, its renewals
// search only as the retry throttle says (as for a point); a move of the object to another cell
// is searched for at the next renewal.
constexpr const char* kFollowScript = "while (!u.Goto(v, 0, 500, false, -1)) Mark(u, 100);\nMark(u, 101);\n";

size_t CountMarks(const CZRMapObj* o, int32_t value) {
    return static_cast<size_t>(std::count_if(unittest::g_Marks.begin(), unittest::g_Marks.end(), [&](const unittest::Marked& m) {
        return std::get<1>(m) == o->GetHandle() && std::get<2>(m) == value;
    }));
}

TEST(UnitMovement, AnUnreachableObjectIsSearchedAgainWhenItMovesOrAsTheThrottleSays) {
    World w(kMoverFiles);
    auto* finder = new CCountingTileFinder;
    GetWorld().SetPathfinder(finder);
    const TPoint start{1000, 1000};
    BoxIn(w, start);
    CZRUnit* u = w.Spawn("Mover", start, 0);
    CZRUnit* v = w.Spawn("Mover", {1400, 1000}, 0);
    w.Run(10);
    unittest::g_Marks.clear();
    ASSERT_EQ(w.RunUnitScript(u, "t/follow", kFollowScript, v), nullptr);
    w.Run(60010);
    const size_t renewals = CountMarks(u, 100);
    EXPECT_GE(renewals, 110u);
    EXPECT_EQ(u->GetPos(), start);
    auto* path = ZrCast<CZRPathRetry>(u->GetPath());
    ASSERT_NE(path, nullptr);
    EXPECT_EQ(path->GetKind(), CZRPathRetry::kKindObject);
    // As for a point: every call in the first 2 s, then one call in 2k + 1.
    std::printf("[ figures  ] boxed-in unit, still object goal: %d searches in the first minute of game time (%zu renewals)\n",
                finder->calls, renewals);
    EXPECT_GE(finder->calls, 5);
    EXPECT_LE(finder->calls, 30);
    // The object steps into the next cell: the next renewal searches, the ones after it do not.
    for (int round = 0; round < 3; ++round) {
        v->SetPos({v->GetPos().x + 16, 1000}, true, true);
        const int before = finder->calls;
        w.Run(w.Now() + 520);
        EXPECT_GE(finder->calls - before, 1) << round;
        EXPECT_EQ(path->GetFailedGoalCell(), (TPoint{v->GetPos().x >> 4, 1000 >> 4})) << round;
    }
    const int still = finder->calls;
    w.Run(w.Now() + 60000);
    std::printf("[ figures  ] boxed-in unit, still object goal: %d searches in a later minute\n", finder->calls - still);
    EXPECT_LE(finder->calls - still, 14);  // 120 renewals, about one in 21 searching
    EXPECT_EQ(u->GetPath(), path);
}

// The same unit saved while it renews without searching plays on after loading exactly as the
// game that went on: the same searches, marks, checksums and generator.
TEST(UnitMovement, AUnitRenewingAnUnreachableObjectPlaysTheSameAfterLoading) {
    struct TRun {
        int searches = 0;
        uint32_t checksum = 0, sync = 0, seed = 0;
        std::vector<unittest::Marked> marks;
    };
    CZRUnit* u = nullptr;
    CZRUnit* v = nullptr;
    auto objects = [&u, &v](CZRPersistStream& s) {
        zrtest::WalkerObjects(u)(s);
        PersistObjPtr(v, s, "v");
    };
    const TPoint start{1000, 1000};
    // The loaded game reads a plain tile finder: the counting one replaces it.
    auto countSearches = [] {
        auto* finder = new CCountingTileFinder;
        GetWorld().SetPathfinder(finder);
        return finder;
    };
    // From the save on: the object steps a cell at 30 s and comes back at 50 s.
    auto playOn = [&](World& w, CCountingTileFinder* finder) {
        TRun r;
        unittest::g_Marks.clear();
        const uint32_t from = w.Now();
        w.Run(from + 10000);
        v->SetPos({1416, 1000}, true, true);
        w.Run(from + 30000);
        v->SetPos({1400, 1000}, true, true);
        w.Run(from + 50000);
        r.searches = finder->calls;
        r.checksum = w.checksum;
        r.sync = GetWorld().State().syncChecksum;
        r.seed = GetWorld().State().syncRandom.GetSeed();
        r.marks = unittest::g_Marks;
        return r;
    };
    std::string bytes;
    TRun straight, loaded;
    {
        World w(kMoverFiles);
        CCountingTileFinder* finder = countSearches();
        BoxIn(w, start);
        u = w.Spawn("Mover", start, 0);
        v = w.Spawn("Mover", {1400, 1000}, 0);
        w.Run(10);
        ASSERT_EQ(w.RunUnitScript(u, "t/follow", kFollowScript, v), nullptr);
        w.Run(20000);
        auto* path = ZrCast<CZRPathRetry>(u->GetPath());
        ASSERT_NE(path, nullptr);
        ASSERT_EQ(path->GetFailedGoalCell(), (TPoint{1400 >> 4, 1000 >> 4}));
        bytes = zrtest::SaveRunningGame(w, objects);
        finder->calls = 0;
        straight = playOn(w, finder);
    }
    {
        World w(kMoverFiles);
        BoxIn(w, start);
        ASSERT_EQ(GetScriptLibrary().CompileAndStore("t/follow", kFollowScript, "void, Unit u, Unit v", true), nullptr);
        u = v = nullptr;
        ASSERT_EQ(zrtest::LoadRunningGame(w, bytes, objects), nullptr);
        CCountingTileFinder* finder = countSearches();
        ASSERT_NE(u, nullptr);
        ASSERT_NE(v, nullptr);
        auto* path = ZrCast<CZRPathRetry>(u->GetPath());
        ASSERT_NE(path, nullptr);
        EXPECT_EQ(path->GetFailedGoalCell(), (TPoint{1400 >> 4, 1000 >> 4}));
        finder->calls = 0;
        loaded = playOn(w, finder);
    }
    EXPECT_GE(straight.searches, 2);  // at least the two moves
    EXPECT_EQ(loaded.searches, straight.searches);
    EXPECT_EQ(loaded.checksum, straight.checksum);
    EXPECT_EQ(loaded.sync, straight.sync);
    EXPECT_EQ(loaded.seed, straight.seed);
    EXPECT_EQ(loaded.marks, straight.marks);
}

TEST(UnitMovement, StopEndsTheWalkAtTheNextFreePlace) {
    World w(kMoverFiles);
    w.UseTileFinder();
    CZRUnit* u = w.Spawn("Mover", {1000, 1000}, 0);
    w.Run(10);
    ASSERT_EQ(w.RunUnitScript(u, "t/go",
                              "u.Goto(Point(3000, 1000), 0, 1000, false, -1);\n"
                              "if (u.Stop(5000)) Mark(u, 101); else Mark(u, 100);\n"
                              "if (u.Stop(100)) Mark(u, 102);\n"),
              nullptr);
    const uint32_t stopped = RunUntilMark(w, u, 101, 10000);
    EXPECT_GT(stopped, 1000u);
    EXPECT_LT(stopped, 2000u);  // long before the 5000 ms interval: the walk ended
    EXPECT_FALSE(HasMark(u, 100));
    EXPECT_EQ(u->GetPath(), nullptr);
    const int32_t x = u->GetPos().x;
    EXPECT_GT(x, 1080);
    EXPECT_LT(x, 1300);
    // A second Stop of a standing unit answers true at once.
    EXPECT_EQ(RunUntilMark(w, u, 102, 12000), stopped);
    w.Run(w.Now() + 2000);
    EXPECT_EQ(u->GetPos().x, x);
}

TEST(UnitMovement, PathToGivesTheLengthOrMinusOne) {
    World w(kMoverFiles);
    w.UseTileFinder();
    w.Block(TRect{1200, 600, 1215, 1400});  // a wall across the straight way
    BoxIn(w, TPoint{3000, 3000});
    CZRUnit* u = w.Spawn("Mover", {1000, 1000}, 0);
    CZRUnit* v = w.Spawn("Mover", {1000, 1600}, 1);
    CZRUnit* boxed = w.Spawn("Mover", {3000, 3000}, 1);
    w.Run(10);
    ASSERT_EQ(w.RunUnitScript(u, "t/len",
                              "Mark(u, u.PathTo(Point(1400, 1000), 0, 0));\n"
                              "Mark(u, u.PathTo(Point(1100, 1000), 0, 0));\n"
                              "Mark(u, u.PathTo(Point(1000, 1000), 0, 0));\n"
                              "Mark(u, u.PathTo(v, 100, 0));\n"
                              "Mark(u, u.PathLeft);\n",
                              v),
              nullptr);
    w.Run(100);
    const std::vector<int32_t> m = w.MarksOf(u);
    ASSERT_GE(m.size(), 5u);
    ASSERT_GE(m.size(), 7u);  // the idle command's marks before and after
    const std::vector<int32_t> got(m.end() - 6, m.end() - 1);
    EXPECT_GT(got[0], 800);   // round the wall's end
    EXPECT_LT(got[0], 1400);
    EXPECT_GE(got[1], 99);    // the straight way
    EXPECT_LE(got[1], 101);
    EXPECT_EQ(got[2], -1);    // already there: no way to go
    EXPECT_GE(got[3], 600 - 100 - 20 - 2);  // the range and both radii
    EXPECT_LE(got[3], 600 - 100 - 20 + 2);
    EXPECT_EQ(got[4], 900000000);  // no path
    EXPECT_EQ(u->GetPath(), nullptr);  // the searches leave the unit as it was
    // A unit that cannot take a step has no path anywhere.
    ASSERT_EQ(w.RunUnitScript(boxed, "t/boxed", "Mark(u, u.PathTo(Point(1000, 1000), 0, 0));"), nullptr);
    w.Run(200);
    EXPECT_EQ(w.MarksOf(boxed), (std::vector<int32_t>{1, -1, 1}));
}

TEST(UnitMovement, UnexploredPointSearchesASquareRoundTheUnit) {
    World w(kMoverFiles);
    CZRUnit* u = w.Spawn("Mover", {4000, 4000}, 0);
    u->sight = 100;
    EXPECT_EQ(UnexploredSearchRadius(100, 100), 512);
    EXPECT_EQ(UnexploredSearchRadius(1000, 100), 1000);
    EXPECT_EQ(UnexploredSearchRadius(1000000, 600), 2400);
    EXPECT_EQ(UnexploredSearchRadius(5000, 100), 3000);

    static std::vector<TPoint> s_Probes;
    s_Probes.clear();
    TExplorationHooks hooks;
    hooks.isExplored = [](TPoint p, int32_t) {
        s_Probes.push_back(p);
        return false;
    };
    SetExplorationHooks(hooks);
    // Radius 100 with sight 100: a square of 512, probed every 300 units.
    const TPoint found = FindUnexploredPoint(u, 100);
    const std::vector<TPoint> expected = {{3744, 3744}, {3744, 4044}, {4044, 3744}, {4044, 4044}};
    EXPECT_EQ(s_Probes, expected);
    EXPECT_NE(std::find(expected.begin(), expected.end(), found), expected.end());

    // The same through the script, with a blocked probe left out.
    w.Block(TRect{3744, 3744, 3744, 3744});
    w.Block(TRect{4044, 3744, 4044, 3744});
    w.Block(TRect{3744, 4044, 3744, 4044});
    ASSERT_EQ(w.RunUnitScript(u, "t/unexp", "point p;\np = u.GetUnexploredPoint(100);\nMark(u, p.x);\nMark(u, p.y);\n"), nullptr);
    w.Run(100);
    const std::vector<int32_t> m = w.MarksOf(u);
    ASSERT_GE(m.size(), 2u);
    ASSERT_GE(m.size(), 3u);  // the idle command marks after the script
    EXPECT_EQ(m[m.size() - 3], 4044);
    EXPECT_EQ(m[m.size() - 2], 4044);

    // A large radius collects at most 100 probes; everything explored gives (-1, -1).
    s_Probes.clear();
    FindUnexploredPoint(u, 1000000);
    EXPECT_EQ(s_Probes.size(), 4u);  // too large: 4 x sight = 400, at least 512
    s_Probes.clear();
    FindUnexploredPoint(u, 2999);
    EXPECT_EQ(s_Probes.size(), 100u);
    hooks.isExplored = [](TPoint, int32_t) { return true; };
    SetExplorationHooks(hooks);
    EXPECT_EQ(FindUnexploredPoint(u, 1000), (TPoint{-1, -1}));
}

TEST(UnitMovement, HolderEntryAndExitPaceTheGarrison) {
    World w(kMoverFiles);
    w.UseTileFinder();
    unittest::CFakeSettlement settlement;
    settlement.exitInterval = 1000;
    settlement.food = 10;
    w.holder.settlement = &settlement;
    CZRUnit* u = w.Spawn("Mover", {1000, 1000}, 0);
    CZRUnit* v = w.Spawn("Mover", {1100, 1000}, 0);
    w.Run(10);
    u->SetFood(0);
    u->SetPath(new unittest::CTestPath({{1040, 1000}}));
    EXPECT_EQ(u->EnterHolder(unittest::kHolderHandle, false), 1);
    EXPECT_EQ(u->GetHolderHandle(), unittest::kHolderHandle);
    EXPECT_EQ(u->GetPos(), kOffMapPoint);
    EXPECT_EQ(u->GetPath(), nullptr);
    EXPECT_EQ(u->GetPlace(), settlement.center);
    EXPECT_EQ(w.holder.units, (std::vector<uint16_t>{static_cast<uint16_t>(u->GetHandle())}));
    w.holder.capacity = 1;
    EXPECT_EQ(v->EnterHolder(unittest::kHolderHandle, false), 0);  // full
    EXPECT_EQ(v->GetPos(), (TPoint{1100, 1000}));
    EXPECT_EQ(v->EnterHolder(unittest::kHolderHandle, true), 1);   // forced in

    settlement.lastExited = 500;
    w.Run(1000);
    ASSERT_EQ(w.RunUnitScript(u, "t/out",
                              "if (u.InHolder) Mark(u, 200);\n"
                              "if (!u.InShip) Mark(u, 202);\n"
                              "if (u.Goto(Point(2400, 2000), 0, 60000, false, -1)) Mark(u, 101);\n"),
              nullptr);
    w.Run(1020);
    EXPECT_TRUE(HasMark(u, 200) && HasMark(u, 202));
    EXPECT_TRUE(u->InHolder());  // waits exactly the rest of the exit interval: until 1500
    w.Run(1499);
    EXPECT_TRUE(u->InHolder());
    w.Run(1510);
    EXPECT_FALSE(u->InHolder());
    EXPECT_EQ(settlement.lastExited, 1500);
    EXPECT_EQ(settlement.exitAsked.back(), (TPoint{2400, 2000}));
    EXPECT_EQ(u->GetFood(), 3);  // filled up to the class's 3 from the store
    EXPECT_EQ(settlement.food, 7);
    EXPECT_TRUE(u->dwFlags & kMapObjCarriesFood);
    EXPECT_NE(RunUntilMark(w, u, 101, 20000), 0u);
    EXPECT_EQ(u->GetPos(), (TPoint{2400, 2000}));
    EXPECT_TRUE(v->InHolder());

    // Two units outside every holder are in the same one; a unit on a ship waits.
    CZRUnit* a = w.Spawn("Mover", {500, 500}, 0);
    ASSERT_EQ(w.RunUnitScript(a, "t/same", "if (u.SameHolderAs(v)) Mark(u, 300); if (!u.InHolder) Mark(u, 301);", u), nullptr);
    w.Run(w.Now() + 50);
    EXPECT_TRUE(HasMark(a, 300) && HasMark(a, 301));
    w.holder.ship = static_cast<uint16_t>(a->GetHandle());
    EXPECT_EQ(v->GetPlace(), a->GetPos());
    ASSERT_EQ(w.RunUnitScript(v, "t/ship",
                              "if (!u.SameHolderAs(v)) Mark(u, 302);\n"
                              "if (u.InShip) Mark(u, 303);\n"
                              "if (u.GetShip == v) Mark(u, 304);\n"
                              "if (u.PathTo(Point(900, 900), 0, 0) == 1000000) Mark(u, 305);\n"
                              "u.Goto(Point(900, 900), 0, 0, false, -1); Mark(u, 306);\n",
                              a),
              nullptr);
    {
        ErrorLog errors;
        w.Run(w.Now() + 1000);
        EXPECT_EQ(g_Errors, (std::vector<std::string>{"The functin 'Unit::PathTo' called for an unit that is on a ship"}));
    }
    for (int32_t m = 302; m <= 305; ++m) EXPECT_TRUE(HasMark(v, m)) << m;
    EXPECT_FALSE(HasMark(v, 306));
    EXPECT_TRUE(v->InHolder());
}


constexpr const char* kWalkScript = "if (u.Goto(Point(1400, 2000), 0, 60000, false, -1)) Mark(u, 101); else Mark(u, 100);";

struct TWalkEnd {
    uint32_t arrived = 0, checksum = 0, sync = 0;
    TPoint pos{};
    std::vector<unittest::Marked> marks;
};

void SaveWalkGame(World& w, CZRUnit* u, std::string* bytes) {
    *bytes = zrtest::SaveRunningGame(w, zrtest::WalkerObjects(u));
}

CZRUnit* LoadWalkGame(World& w, const std::string& bytes) {
    CZRUnit* u = nullptr;
    EXPECT_EQ(zrtest::LoadRunningGame(w, bytes, zrtest::WalkerObjects(u)), nullptr);
    return u;
}

TWalkEnd FinishWalkGame(World& w, CZRUnit* u) {
    TWalkEnd r;
    unittest::g_Marks.clear();
    r.arrived = RunUntilMark(w, u, 101, 30000);
    w.Run(r.arrived + 500);
    r.checksum = w.checksum;
    r.sync = GetWorld().State().syncChecksum;
    r.pos = u->GetPos();
    r.marks = unittest::g_Marks;
    return r;
}

void WalkScene(World& w) {
    w.UseTileFinder();
    w.Block(TRect{1200, 1300, 1215, 2400});  // the way leads round the wall's end
}


TEST(UnitMovement, AWalkingUnitSavedMidWalkArrivesAtTheSameTimeAfterLoading) {
    TWalkEnd straight, loaded;
    std::string bytes;
    {
        World w(kMoverFiles);
        WalkScene(w);
        CZRUnit* u = w.Spawn("Mover", {1000, 2000}, 0);
        w.Run(10);
        ASSERT_EQ(w.RunUnitScript(u, "t/walk", kWalkScript), nullptr);
        w.Run(3000);
        ASSERT_NE(u->GetPath(), nullptr);
        ASSERT_TRUE(u->TestUnitFlags(kUnitWaitsForPath));  // the native waits inside its call
        SaveWalkGame(w, u, &bytes);
        straight = FinishWalkGame(w, u);
    }
    {
        World w(kMoverFiles);
        WalkScene(w);
        // The compiled script the saved thread runs, under its name.
        ASSERT_EQ(GetScriptLibrary().CompileAndStore("t/walk", kWalkScript, "void, Unit u, Unit v", true), nullptr);
        CZRUnit* u = LoadWalkGame(w, bytes);
        ASSERT_NE(u, nullptr);
        ASSERT_NE(u->GetPath(), nullptr);
        EXPECT_TRUE(u->TestUnitFlags(kUnitWaitsForPath));
        loaded = FinishWalkGame(w, u);
    }
    EXPECT_EQ(straight.pos, (TPoint{1400, 2000}));
    EXPECT_GT(straight.arrived, 5000u);
    EXPECT_LT(straight.arrived, 60000u);  // woken by the walk's end, not the interval
    EXPECT_EQ(loaded.pos, straight.pos);
    EXPECT_EQ(loaded.arrived, straight.arrived);
    EXPECT_EQ(loaded.checksum, straight.checksum);
    EXPECT_EQ(loaded.sync, straight.sync);
    EXPECT_EQ(loaded.marks, straight.marks);
}

TEST(UnitMovement, TheWalkEndWakesOnlyAScriptThatWaitsInALatentCall) {
    World w(kMoverFiles);
    CZRUnit* u = w.Spawn("Mover", {1000, 1000}, 0);
    w.Run(10);
    // Another native suspended the command script and waits for its own result.
    ASSERT_EQ(w.RunUnitScript(u, "t/sleep", "Sleep(100000); Mark(u, 101);"), nullptr);
    w.Run(20);
    u->SuspendScript(0);
    u->SetUnitFlags(kUnitWaitsForPath, true);
    u->SetPath(new unittest::CTestPath({{1040, 1000}}));
    u->SetAction(kActionWalk);
    w.Run(2000);
    EXPECT_EQ(u->GetPos(), (TPoint{1040, 1000}));
    EXPECT_FALSE(u->IsScriptRunning(0));  // still suspended
    EXPECT_FALSE(HasMark(u, 101));
}

TEST(UnitMovement, GotoAttackWalksIntoRangeAndGotoEnterTakesNoLock) {
    World w(kMoverFiles);
    w.UseTileFinder();
    CZRUnit* u = w.Spawn("Mover", {1000, 1000}, 0);
    CZRUnit* e = w.Spawn("Mover", {1600, 1000}, 1);
    CZRUnit* g = w.Spawn("Mover", {1000, 3000}, 0);
    u->range = 200;
    u->minrange = 0;
    w.Run(10);
    ASSERT_EQ(w.RunUnitScript(u, "t/att", "if (u.GotoAttack(v, 60000, false, -1)) Mark(u, 101);", e), nullptr);
    w.Run(30);
    EXPECT_EQ(u->Target, e->GetHandle());
    ASSERT_NE(u->GetPath(), nullptr);
    EXPECT_NE(u->GetPath()->GetDestLock(), nullptr);
    EXPECT_NE(RunUntilMark(w, u, 101, 20000), 0u);
    const int32_t gap = e->GetPos().x - u->GetPos().x - 20;  // less both radii
    EXPECT_LE(gap, 200);
    EXPECT_GE(gap, 150);
    EXPECT_EQ(u->Target, e->GetHandle());

    ASSERT_EQ(w.RunUnitScript(g, "t/enter", "if (u.GotoEnter(Point(1000, 3400), 0, 60000, false, -1)) Mark(u, 102);"), nullptr);
    w.Run(w.Now() + 30);
    ASSERT_NE(g->GetPath(), nullptr);
    EXPECT_EQ(g->GetPath()->GetDestLock(), nullptr);
    EXPECT_NE(RunUntilMark(w, g, 102, 40000), 0u);
    EXPECT_EQ(g->GetPos(), (TPoint{1000, 3400}));
}

TEST(UnitMovement, AStandingUnitTauntsTowardAnUnreachableDestination) {
    World w(kMoverFiles);
    w.UseTileFinder();
    TEntityAnim& a = unittest::World::s_WalkerEntity.MakeAnim(19);
    a.duration = 700;
    const TPoint start{1000, 1000};
    BoxIn(w, start);
    CZRUnit* u = w.Spawn("Mover", start, 0);
    w.Run(10);
    ASSERT_EQ(w.RunUnitScript(u, "t/taunt", "while (!u.Goto(Point(1000, 3000), 0, 100, true, -1)) Mark(u, 100);"), nullptr);
    w.Run(40);
    EXPECT_EQ(u->GetPlayingAnim(), 19);
    EXPECT_EQ(u->GetDir().x, 0);  // facing the destination, straight south
    EXPECT_GT(u->GetDir().y, 0);
    // The taunt's 700 ms outlast the 100 ms interval: the call waits for the taunt.
    const uint32_t first = RunUntilMark(w, u, 100, 3000);
    EXPECT_GE(first, 700u);
    EXPECT_LE(first, 800u);
}

TEST(UnitMovement, QueriesAndWalkAnimationSwitches) {
    World w(kMoverFiles);
    w.UseTileFinder();
    CZRUnit* u = w.Spawn("Mover", {1000, 1000}, 0);
    CZRUnit* v = w.Spawn("Mover", {3000, 1000}, 0);
    w.Run(10);
    ASSERT_EQ(w.RunUnitScript(u, "t/q",
                              "point d;\n"
                              "if (!u.HasPath) Mark(u, 200);\n"
                              "d = u.dest; Mark(u, d.x);\n"
                              "d = u.PathDestFound; Mark(u, d.x);\n"
                              "if (u.DoCarryNothing) Mark(u, 201);\n"
                              "u.SetWalkAnim(3);\n"
                              "if (!u.DoCarryNothing) Mark(u, 202);\n"
                              "u.SetWalkAnim(99);\n"
                              "if (u.DoCarryNothing) Mark(u, 203);\n"
                              "u.SetWalkAnim(3); u.SetWalkAnim();\n"
                              "if (u.DoCarryNothing) Mark(u, 204);\n"
                              "u.SetEntering(true); if (u.GetEntering) Mark(u, 205);\n"
                              "u.SetEntering(false); if (!u.GetEntering) Mark(u, 206);\n"
                              "u.SetCarryWaterAnim(); u.SetCarryGoodsAnim(); if (u.DoCarryNothing) Mark(u, 207);\n"
                              "if (!u._OnImpassable) Mark(u, 208);\n"
                              "u.Goto(Point(2000, 1000), 0, 100, false, -1);\n"
                              "if (u.HasPath) Mark(u, 209);\n"
                              "d = u.dest; Mark(u, d.x);\n"
                              "d = u.PathDestFound; Mark(u, d.x);\n"
                              "if (u.TimeWithoutWalking == 0) Mark(u, 210);\n",
                              v),
              nullptr);
    w.Run(400);
    const std::vector<int32_t> m = w.MarksOf(u);
    for (int32_t k : {200, 201, 202, 203, 204, 205, 206, 207, 208, 209, 210})
        EXPECT_NE(std::find(m.begin(), m.end(), k), m.end()) << k;
    // Without path: dest is the unit's place and no destination is found; with one, its end.
    EXPECT_EQ(std::count(m.begin(), m.end(), 1000), 1);
    EXPECT_EQ(std::count(m.begin(), m.end(), -1), 1);
    EXPECT_EQ(std::count(m.begin(), m.end(), 2000), 2);
    EXPECT_EQ(u->GetWalkAnim(), 0);

    // The carrying walks belong to the villager classes (names compared exactly).
    CZRUnit* gw = w.Spawn("GWVillagerAmbient", {500, 500}, 0);
    CZRUnit* gv = w.Spawn("GVillagerAmbient", {600, 500}, 0);
    const char* carry = "u.SetCarryWaterAnim(); Mark(u, 0); v.SetCarryWaterAnim();";
    ASSERT_EQ(w.RunUnitScript(gw, "t/carry1", carry, gv), nullptr);
    w.Run(w.Now() + 50);
    EXPECT_EQ(gw->GetWalkAnim(), 16);
    EXPECT_EQ(gv->GetWalkAnim(), 0);
    ASSERT_EQ(w.RunUnitScript(gw, "t/carry2", "u.SetCarryGoodsAnim(); v.SetCarryGoodsAnim();", gv), nullptr);
    w.Run(w.Now() + 50);
    EXPECT_EQ(gw->GetWalkAnim(), 17);
    EXPECT_EQ(gv->GetWalkAnim(), 16);
}


// A formation that stands: every member's place is one fixed point.
class CStandingFormation : public IZRPathFormation {
public:
    TPoint GetSampleCentre() override { return place; }
    int32_t GetRadius() override { return 50; }
    bool IsMoving() override { return false; }
    TPoint GetDest() override { return place; }
    void UpdateMinSpeed(bool) override {}
    bool CreateNextSample() override { return true; }
    int32_t GetSampleNumber() override { return 0; }
    uint32_t GetSampleEndTime() override { return 0; }
    void GetSlowest(int32_t* l, uint32_t* t) override {
        *l = 40;
        *t = 400;
    }
    bool ShouldLock() override { return false; }
    uint16_t GetBlockingGate() override { return 0xFFFF; }
    void SetBlockingGate(uint16_t) override {}
    TPoint GetSampleDir() override { return {0, 1}; }
    bool HasOwnRoute() override { return true; }
    CZRUnit* GetHero() override { return nullptr; }
    TPoint GetPlaceOf(CZRUnit*) override { return place; }
    TPoint place{1200, 1000};
};

class CTestFormationLink : public IZRFormationLink {
public:
    explicit CTestFormationLink(IZRPathFormation* f) : formation(f) {}
    IZRPathFormation* GetFormation() override { return formation; }
    IZRPathFormation* formation;
};


TEST(UnitMovement, FormationMovesNeedAFormationAndAHero) {
    World w(kMoverFiles);
    w.UseTileFinder();
    CZRUnit* u = w.Spawn("Mover", {1000, 1000}, 0);
    CZRUnit* v = w.Spawn("Mover", {1100, 1000}, 0);
    w.Run(10);
    // No formation: the thread is aborted and the unit goes idle.
    unittest::g_Marks.clear();
    ASSERT_EQ(w.RunUnitScript(u, "t/form", "u.FormAcceptMove(); Mark(u, 101);"), nullptr);
    w.Run(100);
    EXPECT_FALSE(HasMark(u, 101));
    EXPECT_TRUE(HasMark(u, 1));
    EXPECT_FALSE(CZRUnit::SameFormation(u, v));

    CStandingFormation formation, other;
    u->SetFormationLink(std::make_unique<CTestFormationLink>(&formation));
    v->SetFormationLink(std::make_unique<CTestFormationLink>(&formation));
    EXPECT_TRUE(CZRUnit::SameFormation(u, v));
    v->SetFormationLink(std::make_unique<CTestFormationLink>(&other));
    EXPECT_FALSE(CZRUnit::SameFormation(u, v));
    v->SetFormationLink(std::make_unique<CTestFormationLink>(nullptr));
    EXPECT_FALSE(CZRUnit::SameFormation(u, v));

    // A formation without a hero is not enough either.
    ASSERT_EQ(w.RunUnitScript(u, "t/form", "u.FormAcceptMove(); Mark(u, 101);"), nullptr);
    w.Run(w.Now() + 100);
    EXPECT_FALSE(HasMark(u, 101));
    unittest::CFakeHero* hero = w.SpawnHero({1000, 1100}, 0, 10);
    ASSERT_EQ(u->AttachHero(hero), 1);
    ASSERT_EQ(w.RunUnitScript(u, "t/form", "u.FormAcceptMove(); Mark(u, 101);"), nullptr);
    w.Run(w.Now() + 20);
    EXPECT_TRUE(HasMark(u, 101));  // at once: the walk to its place goes on without the script
    auto* path = ZrCast<CZRPathRetry>(u->GetPath());
    ASSERT_NE(path, nullptr);
    EXPECT_EQ(path->GetKind(), CZRPathRetry::kKindFormation);
    w.Run(w.Now() + 4000);
    EXPECT_EQ(u->GetPos(), formation.place);

    // FormKeepMoving walks on for the given time, or until the walk ends.
    std::vector<TPoint> way;
    for (int i = 1; i <= 20; ++i) way.push_back({1200 + 40 * i, 1000});
    u->SetPath(new unittest::CTestPath(way));
    unittest::g_Marks.clear();
    ASSERT_EQ(w.RunUnitScript(u, "t/keep", "u.FormKeepMoving(700); Mark(u, 102); u.FormKeepMoving(700); Mark(u, 104);"), nullptr);
    const uint32_t from = w.Now();
    w.Run(from + 30);
    EXPECT_TRUE(u->TestUnitFlags(kUnitWaitsForPath));
    const uint32_t at = MarkTime(u, 102) ? MarkTime(u, 102) : RunUntilMark(w, u, 102, from + 3000);
    EXPECT_GE(at, from + 700);
    EXPECT_LE(at, from + 760);
    EXPECT_NE(u->GetPath(), nullptr);  // still walking
    const uint32_t second = RunUntilMark(w, u, 104, from + 3000);
    EXPECT_GE(second, at + 700);
    EXPECT_LE(second, at + 760);
    w.Run(w.Now() + 8000);
    EXPECT_EQ(u->GetPos(), (TPoint{2000, 1000}));
    // A unit that stands is done at once: the end of its walk comes with the next step.
    unittest::g_Marks.clear();
    ASSERT_EQ(w.RunUnitScript(u, "t/keep2", "u.FormKeepMoving(5000); Mark(u, 105);"), nullptr);
    const uint32_t from2 = w.Now();
    const uint32_t stood = RunUntilMark(w, u, 105, from2 + 6000);
    EXPECT_LT(stood, from2 + 100);
    EXPECT_FALSE(u->TestUnitFlags(kUnitWaitsForPath));
    // A hero's HasPath asks its formation (none here).
    ASSERT_EQ(w.RunUnitScript(u, "t/hp", "if (!v.HasPath) Mark(u, 103);", hero), nullptr);
    w.Run(w.Now() + 50);
    EXPECT_TRUE(HasMark(u, 103));
    u->SetFormationLink(nullptr);
    v->SetFormationLink(nullptr);
}

TEST(UnitMovement, LeavingAGarrisonWithoutFoodAsksForTheFoodSearch) {
    World w(kMoverFiles);
    unittest::CFakeSettlement settlement;
    w.holder.settlement = &settlement;
    struct CFoodServices : unittest::CRecordingServices {
        void ScheduleFoodSearch(CZRUnit* u) override { searched.push_back(static_cast<uint16_t>(u->GetHandle())); }
        void AIObjectMoved(CZRMapObj*, TPoint from, TPoint to) override { moves.push_back({from, to}); }
        std::vector<uint16_t> searched;
        std::vector<std::pair<TPoint, TPoint>> moves;
    } services;
    GetWorld().Ports().unitServices.Install(&services);
    CZRUnit* u = w.Spawn("Mover", {1000, 1000}, 0);
    w.Run(10);
    u->SetFood(0);
    services.moves.clear();
    ASSERT_EQ(u->EnterHolder(unittest::kHolderHandle, false), 1);
    // The computer player hears the move from the field into the settlement's centre.
    const std::pair<TPoint, TPoint> intoSettlement{TPoint{1000, 1000}, settlement.center};
    EXPECT_NE(std::find(services.moves.begin(), services.moves.end(), intoSettlement), services.moves.end());
    // An empty store: the unit comes out hungry and looks for food.
    EXPECT_EQ(u->ExitHolder(900, 900), 0u);
    EXPECT_EQ(u->GetPos(), settlement.exit);
    EXPECT_EQ(services.searched, (std::vector<uint16_t>{static_cast<uint16_t>(u->GetHandle())}));
    EXPECT_FALSE(u->dwFlags & kMapObjCarriesFood);
    // Without a settlement the unit steps out where it is sent.
    w.holder.settlement = nullptr;
    ASSERT_EQ(u->EnterHolder(unittest::kHolderHandle, false), 1);
    EXPECT_EQ(u->ExitHolder(900, 900), 0u);
    EXPECT_EQ(u->GetPos(), (TPoint{900, 900}));
    EXPECT_FALSE(u->InHolder());
    GetWorld().Ports().unitServices.Install(&w.services);
}

TEST(UnitMovement, UnexploredPointsSuitTheUnitsGround) {
    World w(kMoverFiles);
    CZRUnit* raft = w.Spawn("Raft", {4000, 4000}, 0);
    CZRUnit* walker = w.Spawn("Mover", {4000, 4200}, 0);
    raft->sight = walker->sight = 100;
    TExplorationHooks hooks;
    hooks.isExplored = [](TPoint, int32_t) { return false; };
    SetExplorationHooks(hooks);
    // One shallow water cell under one probe of the raft's square.
    ZRGridNibble& types = w.map->GetTerrain()->GetTerrainGrid();
    types.Set(4044, 4044, kTerrainShallowWater);
    EXPECT_EQ(FindUnexploredPoint(raft, 100), (TPoint{4044, 4044}));
    types.Set(4044, 4044, kTerrainDeepWater);
    EXPECT_EQ(FindUnexploredPoint(raft, 100), (TPoint{4044, 4044}));
    EXPECT_EQ(types.Get(3744, 3944), 0u);
    const TPoint land = FindUnexploredPoint(walker, 100);
    EXPECT_NE(land, (TPoint{-1, -1}));
    EXPECT_NE(land, (TPoint{4044, 4044}));
    // Player indices above 7 have explored everything.
    walker->SetPlayer(9);
    SetExplorationHooks(TExplorationHooks{});
    InstallMapExplorationHooks();
    EXPECT_EQ(FindUnexploredPoint(walker, 100), (TPoint{-1, -1}));
}

TEST(UnitMovement, GotoAnObjectReachesBuildingsAndWaitsForHiddenOrHeldUnits) {
    World w(kMoverFiles);
    w.UseTileFinder();
    CZRUnit* u = w.Spawn("Mover", {1000, 1000}, 0);
    CZRMapObj* barn = nullptr;
    ASSERT_EQ(GetSCRegistry()->CreateInstance("Barn", &barn), nullptr);
    barn->SetPos({1600, 1000}, true, true);
    w.Run(10);
    // A building: the walk ends within the range plus both radii (10 + 40) of its centre.
    ASSERT_EQ(w.RunUnitScript(u, "t/barn", "if (u.Goto(v, 50, 60000, false, -1)) Mark(u, 101);", barn), nullptr);
    ASSERT_NE(RunUntilMark(w, u, 101, 20000), 0u);
    const int32_t d = 1600 - u->GetPos().x;
    EXPECT_LE(d, 100);
    EXPECT_GE(d, 50);
    EXPECT_EQ(u->GetPos().y, 1000);

    // A unit hidden from the player, or one inside a holder, is not walked to: the unit stands
    // and the call keeps waiting (it has no path to answer for) until the unit shows again.
    CZRUnit* hidden = w.Spawn("Mover", {1000, 2000}, 1);
    ASSERT_EQ(hidden->EnterHolder(unittest::kHolderHandle, false), 1);
    hidden->SetVisible(false);
    const TPoint here = u->GetPos();
    unittest::g_Marks.clear();
    ASSERT_EQ(w.RunUnitScript(u, "t/hid", "while (!u.Goto(v, 60, 300, false, -1)) Mark(u, 100);\nMark(u, 102);", hidden), nullptr);
    w.Run(w.Now() + 1000);
    EXPECT_EQ(u->GetPos(), here);
    EXPECT_EQ(u->GetPath(), nullptr);
    hidden->SetPos({1000, 2000}, true, true);  // out of the holder, still hidden
    w.Run(w.Now() + 1000);
    EXPECT_EQ(u->GetPos(), here);
    EXPECT_FALSE(HasMark(u, 100) || HasMark(u, 102));  // still inside its first call
    hidden->SetVisible(true);
    EXPECT_NE(RunUntilMark(w, u, 102, w.Now() + 30000), 0u) << u->GetPos().x << "," << u->GetPos().y;
    EXPECT_GT(u->GetPos().y, 1900);
}

// Each owner folds its own word: a walk moves the unit from cell to cell (slots), searches its
// path (pathfinder), marks its sight (exploration) and runs its script on the synchronised
// scheduler (scriptstate). The same walk gives the same words again, also when the unit is
// selected and deselected on the way: the local selection is no part of any word.
TEST(UnitMovement, AWalkFoldsIntoTheStateHashWordsOfItsOwners) {
    struct TWords {
        CZRGameHashes before, after;
    };
    auto walk = [](bool selectOnTheWay) {
        World w(kMoverFiles);
        w.UseTileFinder();
        CZRGameHashes h;
        GetWorld().SetHashes(&h);
        SetScriptStateHashWord(&h.scriptstate);
        CZRUnit* u = w.Spawn("Mover", {1000, 1000}, 0);
        w.Run(10);
        TWords words{h, {}};
        EXPECT_EQ(w.RunUnitScript(u, "t/go", "if (u.Goto(Point(2400, 1300), 0, 60000, false, -1)) Mark(u, 101);"),
                  nullptr);
        if (selectOnTheWay) {
            w.Run(w.Now() + 2000);
            u->SetMapFlags(kMapObjSelected);
            w.Run(w.Now() + 2000);
            u->ClearObjFlags(kMapObjSelected);
        }
        EXPECT_NE(RunUntilMark(w, u, 101, 40000), 0u);
        EXPECT_EQ(u->GetPos(), (TPoint{2400, 1300}));
        words.after = h;
        GetWorld().SetHashes(nullptr);
        SetScriptStateHashWord(nullptr);
        return words;
    };
    const TWords a = walk(false);
    for (const TStateHashWord& word : {kStateHashWords[0], kStateHashWords[2], kStateHashWords[3], kStateHashWords[4]})
        EXPECT_NE(a.before.*word.word, a.after.*word.word) << word.name;
    // The scheduler of this world keeps its own checksum word; the pump is not here.
    EXPECT_EQ(a.after.threads, 0u);
    EXPECT_EQ(a.after.netcmds, 0u);
    EXPECT_EQ(a.after.ai, 0u);
    const TWords b = walk(true);
    for (const TStateHashWord& word : kStateHashWords) {
        EXPECT_EQ(a.before.*word.word, b.before.*word.word) << word.name;
        EXPECT_EQ(a.after.*word.word, b.after.*word.word) << word.name;
    }
}

}  // namespace unit_movement_test
