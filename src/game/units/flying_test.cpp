// Flying units: the geometry, flight legs and the altitude, the choices of points, edge
// avoidance, and a bird saved in the middle of a flight.
#include "game/units/flying.h"

#include "game/map/footprints.h"
#include "game/map/terrain.h"
#include "game/objects/report_script_error.h"
#include "game/queries/objs_in_sight_query.h"
#include "game/units/unit_bonuses.h"
#include "game/units/unit_world_test.h"
#include "game/world/world.h"
#include "object/handle_table.h"
#include "object/persist_stream_bin.h"
#include "script/script_library.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace flying_test {

using unittest::World;

const std::vector<std::pair<std::string, std::string>> kBirdFiles = {
    {"classes/Bird.sc.xml",
     "<class id=\"Bird\" parent=\"Walker\" cpp_class=\"CZRFlyingUnit\"><properties initial_z=\"100\"/></class>"},
    {"classes/Hen.sc.xml", "<class id=\"Hen\" parent=\"Walker\" cpp_class=\"CZRFlyingUnit\"/>"},
    {"classes/Duck.sc.xml",
     "<class id=\"Duck\" parent=\"Walker\" cpp_class=\"CZRFlyingUnit\"><properties water_unit=\"1\"/></class>"},
};

std::vector<std::string> g_Reports;

constexpr int32_t kFlap = 1;  // the flight animation: 1000 ms

struct TBirdWorld {
    World w;
    TBirdWorld() : w(kBirdFiles) {
        Entity& e = World::s_WalkerEntity;
        TEntityAnim& a = e.MakeAnim(kFlap);
        a.duration = 1000;
        e.animCount = 9;  // animations 0..8
    }
    ~TBirdWorld() {
        w.ClearObjects();
        CZRObjsInSightQuery::DeleteAll();
    }
    CZRFlyingUnit* Bird(const char* cls, TPoint p, TPoint dir = {1, 0}) {
        auto* f = ZrCast<CZRFlyingUnit>(w.Spawn(cls, p, 0));
        EXPECT_NE(f, nullptr);
        if (f) f->SetDir(dir.x, dir.y);
        return f;
    }
    static std::string Text(const std::string& body) { return "Flying f;\nf = u.AsFlying();\n" + body; }
    void Fly(CZRFlyingUnit* f, const std::string& body) {
        ASSERT_EQ(w.RunUnitScript(f, "t/fly", Text(body).c_str()), nullptr);
    }
    // A saved thread finds its script in the library by name.
    void Compile(const std::string& body) {
        ASSERT_EQ(GetScriptLibrary().CompileAndStore("t/fly", Text(body).c_str(), "void, Unit u, Unit v", true), nullptr);
    }
};

TEST(FlyingGeometry, AnglesDirectionsAndSides) {
    struct AngleCase {
        int32_t x, y, degrees;
    } angles[] = {{0, 1, 90}, {1, 0, 0}, {0, 0, 0}, {-1, 0, 180}, {0, -1, 269}, {1, 1, 45}, {-3, -4, 233}, {3, -4, 306}};
    for (const AngleCase& c : angles) EXPECT_EQ(AngleOfVector(c.x, c.y), c.degrees) << c.x << "," << c.y;
    EXPECT_EQ(GetDirByAngle(0), (TPoint{100, 0}));
    EXPECT_EQ(GetDirByAngle(90), (TPoint{0, 99}));  // the angle constant is a little short of a right angle
    EXPECT_EQ(GetVecByDir({3, 4}, 10), (TPoint{6, 8}));
    EXPECT_EQ(GetVecByDir({-3, 4}, 5), (TPoint{-3, 4}));
    EXPECT_EQ(GetVecByDir({0, 0}, 5), (TPoint{0, 0}));
    struct SideCase {
        TPoint a, b;
        bool left;
    } sides[] = {{{1, 0}, {0, 1}, false}, {{0, 1}, {1, 0}, true}, {{1, 0}, {2, 0}, false}, {{1, 1}, {1, -1}, true}};
    for (const SideCase& c : sides) EXPECT_EQ(OnLeft(c.a, c.b), c.left) << c.a.x << "," << c.a.y << " " << c.b.x << "," << c.b.y;
}

TEST(CZRFlyingUnit, StartsInTheAirOnlyWhenItsClassSaysHowHigh) {
    TBirdWorld t;
    CZRFlyingUnit* bird = t.Bird("Bird", {2000, 2000});
    CZRFlyingUnit* hen = t.Bird("Hen", {2200, 2000});
    EXPECT_TRUE(bird->IsInAir());
    EXPECT_EQ(bird->GetZ(), 100);
    EXPECT_EQ(bird->GetHeightOffset(), -100);
    EXPECT_FALSE(hen->IsInAir());
    EXPECT_EQ(hen->GetZ(), 0);  // the ground's height
    EXPECT_EQ(hen->TargetOnGround, 1);
    EXPECT_FALSE(hen->IsLanding());
}

TEST(CZRFlyingUnit, ALegMovesTheAltitudeLinearlyAndALandingEndsOnTheGround) {
    TBirdWorld t;
    CZRFlyingUnit* bird = t.Bird("Bird", {2000, 2000});
    t.w.Run(10);
    t.Fly(bird,
          "f.PlayAnim(1, Point(2400, 2000), 300); Mark(u, f.z);\n"
          "f.PlayAnim(1, Point(2800, 2000), -1); Mark(u, f.z);\n"
          "if (f.IsInAir) Mark(u, 11); else Mark(u, 10);\n");
    const uint32_t start = t.w.Now();
    t.w.Run(start + 500);
    EXPECT_NEAR(bird->GetZ(), 200, 1);  // halfway from 100 to 300
    EXPECT_TRUE(bird->IsInAir());
    t.w.Run(start + 1500);
    EXPECT_TRUE(bird->IsLanding());
    EXPECT_NEAR(bird->GetZ(), 150, 1);  // halfway from 300 down to the ground
    t.w.Run(start + 3000);
    EXPECT_FALSE(bird->IsInAir());
    EXPECT_EQ(bird->GetPos(), (TPoint{2800, 2000}));
    std::vector<int32_t> marks;
    for (int32_t m : t.w.MarksOf(bird))
        if (m != 5 && m != 1) marks.push_back(m);  // the behaviour's and the idle command's
    EXPECT_EQ(marks, (std::vector<int32_t>{300, 0, 10}));
}

TEST(CZRFlyingUnit, ABirdOnTheGroundSentToLandElsewhereWalksThere) {
    TBirdWorld t;
    CZRFlyingUnit* hen = t.Bird("Hen", {2000, 2000});
    t.w.Run(10);
    t.Fly(hen, "f.PlayAnim(1, Point(2100, 2000), -1);\n");
    t.w.Run(t.w.Now() + 500);
    EXPECT_FALSE(hen->IsInAir());
    EXPECT_EQ(hen->GetZ(), 0);
    // A leg to any altitude takes off.
    t.Fly(hen, "f.PlayAnim(1, Point(2200, 2000), 0);\n");
    t.w.Run(t.w.Now() + 10);
    EXPECT_TRUE(hen->IsInAir());
}

TEST(CZRFlyingUnit, PlayAnimRefusesBadAltitudesAndAnimations) {
    TBirdWorld t;
    CZRFlyingUnit* bird = t.Bird("Bird", {2000, 2000});
    t.w.Run(10);
    struct Case {
        const char* call;
        bool flies;
    } cases[] = {
        {"f.PlayAnim(1, Point(2400, 2000), 1025);", false}, {"f.PlayAnim(1, Point(2400, 2000), -2);", false},
        {"f.PlayAnim(9, Point(2400, 2000), 10);", false},   // the entity's count: one past its last animation
        {"f.PlayAnim(2, Point(2400, 2000), 10);", false},   // no such animation
        {"f.PlayAnim(-1, Point(2400, 2000), 10);", false}, {"f.PlayAnim(1, Point(2400, 2000), 1024);", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        bird->SetPos({2000, 2000}, true, true);
        bird->FinishAnim();
        g_Reports.clear();
        SetScriptErrorSinkForTests([](const char* m) { g_Reports.push_back(m); });
        t.Fly(bird, std::string(c.call) + "\nMark(u, 77);\n");
        t.w.Run(t.w.Now() + 10);
        SetScriptErrorSinkForTests(nullptr);
        EXPECT_EQ(g_Reports.empty(), c.flies);
        EXPECT_EQ(bird->IsAnimIdle(), !c.flies);
        const std::vector<int32_t> marks = t.w.MarksOf(bird);
        EXPECT_EQ(std::count(marks.begin(), marks.end(), 77), c.flies ? 0 : 1);
        t.w.Run(t.w.Now() + 1100);
        unittest::g_Marks.clear();
    }
}

TEST(CZRFlyingUnit, TheEdgeTurnsARequestOutwardByFifteenDegrees) {
    TBirdWorld t;
    struct Case {
        TPoint pos, dir, requested, expected;
    } cases[] = {
        // 500 from the left edge, all pointing straight left: the bird's own direction turned.
        {{500, 4000}, {-100, 0}, {-100, 0}, {-96, 25}},
        // A request pointing inward stays.
        {{500, 4000}, {-100, 0}, {100, 0}, {100, 0}},
        // Inside the inner box nothing changes.
        {{4000, 4000}, {-100, 0}, {-100, 0}, {-100, 0}},
        // Near the right edge (8191 - 300), heading right.
        {{7891, 4000}, {100, 0}, {100, 0}, {96, -25}},
        // Near the top, heading up: a bird whose x is 0 turns by the positive angle.
        {{4000, 300}, {0, -100}, {0, -100}, {-25, -96}},
    };
    for (const Case& c : cases) {
        CZRFlyingUnit* f = t.Bird("Bird", c.pos, c.dir);
        EXPECT_EQ(f->AdjustFlyDir(c.requested), c.expected) << c.pos.x << "," << c.pos.y;
        delete f;
    }
}

TEST(CZRFlyingUnit, ChoosesItsOwnWayWithoutAFlock) {
    TBirdWorld t;
    CZRFlyingUnit* bird = t.Bird("Bird", {2000, 2000}, {100, 0});
    // Flying on: the own direction costs nothing, so the first candidate (0 degrees) is taken.
    const TPoint fly = bird->PickFlyingPoint(500);
    EXPECT_GE(fly.x, 2400);
    EXPECT_LE(fly.x, 2600);
    EXPECT_GE(fly.y, 1900);
    EXPECT_LE(fly.y, 2100);
    // Landing: ahead in its own direction where the ground allows.
    const TPoint land = bird->PickLandingPoint(300);
    EXPECT_GE(land.x, 2240);
    EXPECT_LE(land.x, 2360);
    EXPECT_GE(land.y, 1940);
    EXPECT_LE(land.y, 2060);
    // Blocked ground ahead: no landing yet; a water bird lands on deep water only.
    t.w.Block({2200, 1900, 2400, 2100});
    EXPECT_EQ(bird->PickLandingPoint(300), (TPoint{-1, -1}));
    CZRFlyingUnit* duck = t.Bird("Duck", {5000, 5000}, {0, 100});
    EXPECT_FALSE(duck->CanLandAt(5000, 5300));
    t.w.SetTerrain({4800, 5100, 5200, 5500}, kTerrainDeepWater);
    EXPECT_TRUE(duck->CanLandAt(5000, 5300));
    EXPECT_FALSE(bird->CanLandAt(5000, 5300));
    EXPECT_FALSE(bird->CanLandAt(8180, 100));  // (x + 32, y + 32) off the map
}

TEST(CZRFlyingUnit, CrowdedAirCostsFiftyAUnit) {
    TBirdWorld t;
    CZRFlyingUnit* bird = t.Bird("Bird", {2000, 2000}, {100, 0});
    EXPECT_EQ(bird->FlyDirCost(300, 0), 0);
    EXPECT_EQ(bird->FlyDirCost(0, 300), 90);
    EXPECT_EQ(bird->FlyDirCost(0, -300), 91);  // 269 degrees away: the shorter way round
    t.w.Spawn("Walker", {2300, 2050}, 1);
    t.w.Spawn("Walker", {2350, 2000}, 1);
    EXPECT_EQ(bird->FlyDirCost(300, 0), 100);
    // The crowd turns the search to the next free direction.
    const TPoint fly = bird->PickFlyingPoint(300);
    EXPECT_GT(fly.y, 2000);
}

TEST(CZRFlyingUnit, FollowsAFlyingFlockAndFindsANearBird) {
    TBirdWorld t;
    CZRFlyingUnit* bird = t.Bird("Bird", {2000, 2000}, {100, 0});
    CZRFlyingUnit* mate = t.Bird("Bird", {2100, 2000}, {0, 100});
    t.Bird("Hen", {2050, 2000});
    EXPECT_EQ(bird->FindNearBird(), mate);
    t.w.Run(10);
    // A mate that flies leads: the bird takes its direction. (A flying object stands at the end of
    // its leg already, which must lie in the bird's sight.)
    t.Fly(mate, "f.PlayAnim(1, Point(2100, 2400), 200);\n");
    t.w.Run(t.w.Now() + 100);
    const TPoint fly = bird->PickFlyingPoint(500);
    EXPECT_GE(fly.y, 2400);
    EXPECT_LE(fly.x, 2100);
}

// ---- a bird saved in the middle of a flight ----

struct TRun {
    uint32_t checksum = 0, sync = 0;
    TPoint pos;
    int32_t z = 0;
    bool inAir = false;
    std::vector<unittest::Marked> marks;
};

constexpr uint32_t kSaveTime = 1500;
const char kFlight[] =
    "f.PlayAnim(1, Point(2400, 2000), 300); Mark(u, f.z);\n"
    "f.PlayAnim(1, Point(2800, 2200), 500); Mark(u, f.z);\n"
    "f.PlayAnim(1, Point(3000, 2200), -1); Mark(u, f.z);\n";
constexpr uint32_t kEndTime = 6000;

std::string Save(World& w, CZRFlyingUnit* f) {
    return zrtest::SaveRunningGame(w, [&](CZRPersistStream& s) {
        GetUnitBonuses()->Persist(s);
        s.PersistObject(f, "bird", 0);
    });
}

CZRFlyingUnit* Load(World& w, const std::string& bytes, int32_t* z) {
    CZRFlyingUnit* f = nullptr;
    const ErrName err = zrtest::LoadRunningGame(w, bytes, [&](CZRPersistStream& s) {
        GetUnitBonuses()->Persist(s);
        PersistObjPtr(f, s, "bird");
        if (f) *z = f->GetZ();
    });
    EXPECT_EQ(err, nullptr) << static_cast<const char*>(err ? err : "");
    return f;
}

TRun Finish(World& w, CZRFlyingUnit* f) {
    TRun r;
    unittest::g_Marks.clear();
    w.Run(kEndTime);
    r.checksum = w.checksum;
    r.sync = GetWorld().State().syncChecksum;
    r.pos = f->GetPos();
    r.z = f->GetZ();
    r.inAir = f->IsInAir();
    r.marks = unittest::g_Marks;
    return r;
}

TEST(CZRFlyingUnitPersist, AFlightSavedMidwayGoesOnTheSameAfterLoading) {
    std::string bytes;
    TRun straight, loaded;
    int32_t zAtSave = 0;
    {
        TBirdWorld t;
        CZRFlyingUnit* bird = t.Bird("Bird", {2000, 2000});
        t.w.Run(10);
        t.Fly(bird, kFlight);
        t.w.Run(kSaveTime);
        ASSERT_TRUE(bird->IsInAir());
        ASSERT_FALSE(bird->IsAnimIdle());  // mid-leg
        EXPECT_NEAR(bird->GetZ(), 400, 5);
        zAtSave = bird->GetZ();
        bytes = Save(t.w, bird);
        // The bird's own fields close its saved form.
        EXPECT_EQ(bytes.substr(bytes.size() - 12), std::string("\x2C\x01\x00\x00\xF4\x01\x00\x00\x00\x00\x00\x00", 12));
        straight = Finish(t.w, bird);
    }
    {
        TBirdWorld t;
        t.Compile(kFlight);
        int32_t z = 0;
        CZRFlyingUnit* bird = Load(t.w, bytes, &z);
        EXPECT_EQ(z, zAtSave);
        ASSERT_NE(bird, nullptr);
        EXPECT_EQ(bird->Z, 300);
        EXPECT_EQ(bird->TargetZ, 500);
        loaded = Finish(t.w, bird);
    }
    EXPECT_EQ(loaded.checksum, straight.checksum);
    EXPECT_EQ(loaded.sync, straight.sync);
    EXPECT_EQ(loaded.pos, straight.pos);
    EXPECT_EQ(straight.pos, (TPoint{3000, 2200}));
    EXPECT_EQ(loaded.z, straight.z);
    EXPECT_FALSE(straight.inAir);
    EXPECT_EQ(loaded.inAir, straight.inAir);
    EXPECT_EQ(loaded.marks, straight.marks);
    EXPECT_FALSE(straight.marks.empty());
}

}  // namespace flying_test

namespace flying_test {

TEST(CZRFlyingUnit, LandsNearAFlockMateOnTheGroundAhead) {
    TBirdWorld t;
    CZRFlyingUnit* bird = t.Bird("Bird", {2000, 2000}, {100, 0});
    CZRFlyingUnit* mate = t.Bird("Bird", {2150, 2000});
    t.w.Run(10);
    // The mate lands where it is.
    t.Fly(mate, "f.PlayAnim(1, Point(2150, 2000), -1);\n");
    t.w.Run(t.w.Now() + 1100);
    ASSERT_FALSE(mate->IsInAir());
    const TPoint p = bird->PickLandingPoint(300);
    ASSERT_NE(p, (TPoint{-1, -1}));
    EXPECT_LE(std::abs(p.x - 2150), 100);
    EXPECT_LE(std::abs(p.y - 2000), 100);
    const int64_t d2 = static_cast<int64_t>(p.x - 2000) * (p.x - 2000) + static_cast<int64_t>(p.y - 2000) * (p.y - 2000);
    EXPECT_GE(d2, 50 * 50);
    EXPECT_LE(d2, 201 * 201);
    EXPECT_GT(p.x, 2000);
}

}  // namespace flying_test

namespace flying_test {

// The module's functions as scripts call them, and their answers for an invalid bird.
TEST(CZRFlyingUnit, ScriptFunctions) {
    TBirdWorld t;
    CZRFlyingUnit* bird = t.Bird("Bird", {500, 4000}, {-100, 0});
    t.w.Run(10);
    const char* text =
          "Flying f; point d; Flying none;\n"
          "f = u.AsFlying(); d = Point(-100, 0); f.AdjustFlyDir(d); Mark(u, GetAngleByDir(d));\n"
          "Mark(u, GetAngleByDir(Point(0, 1))); Mark(u, MapSize()); Mark(u, GetTerrainHeight(Point(-50, 99999)));\n"
          "if (OnLeft(Point(0, 1), Point(1, 0))) Mark(u, 11); else Mark(u, 10);\n"
          "Mark(u, f.z); Mark(u, none.z); Mark(u, u.GetAnimDuration(1)); Mark(u, GetAngleByDir(u.dir));\n"
          "if (none.IsInAir) Mark(u, 11); else Mark(u, 10);\n"
          "if (f.FindNearBird() == none) Mark(u, 11); else Mark(u, 10);\n"
          "none.PlayAnim(1, Point(0, 0), 10); Mark(u, 99);\n";
    ASSERT_EQ(t.w.RunUnitScript(bird, "t/fns", text), nullptr);
    t.w.Run(t.w.Now() + 50);
    std::vector<int32_t> marks;
    for (int32_t m : t.w.MarksOf(bird))
        if (m != 5 && m != 1) marks.push_back(m);
    // (-96, 25) after the edge turn is 165 degrees; the map is 8191 wide (its right bound).
    EXPECT_EQ(marks, (std::vector<int32_t>{165, 90, 8191, 0, 11, 100, 0, 1000, 180, 10, 11, 99}));
}

}  // namespace flying_test
