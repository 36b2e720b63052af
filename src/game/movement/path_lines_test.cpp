// Tile lines, the direct attempt, route smoothing and the segment tests.
#include "game/movement/path_lines.h"

#include "game/movement/movement_world_test.h"
#include "game/movement/path.h"
#include "game/movement/path_goals.h"
#include "game/movement/step_path.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

using movetest::World;

namespace {

std::vector<TPoint> LineTiles(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    std::vector<TPoint> out;
    ForEachLineTile(x0, y0, x1, y1, [&](int32_t x, int32_t y) {
        out.push_back(TPoint{x, y});
        return false;
    });
    return out;
}

// With the safe rule every waypoint (a tile centre) and the one before see each other both
// ways. Without it a corner waypoint is a tile of a clear line from a route tile to the anchor
// before it, and only its own tile is sure to be free.
bool ChainIsClear(const std::vector<TPoint>& wps, bool safe) {
    for (size_t i = 0; i < wps.size(); ++i) {
        if (IsTileBlocked(wps[i].x >> 4, wps[i].y >> 4)) return false;
        if (!safe || i == 0) continue;
        TileLineResult a, b;
        WalkTileLine(wps[i - 1].x >> 4, wps[i - 1].y >> 4, wps[i].x >> 4, wps[i].y >> 4, &a);
        WalkTileLine(wps[i].x >> 4, wps[i].y >> 4, wps[i - 1].x >> 4, wps[i - 1].y >> 4, &b);
        if (!a.clear || !b.clear) return false;
    }
    return true;
}

// A test path that records the recast request.
class CRecordingPath : public CZRPath {
public:
    explicit CRecordingPath(CZRSPath* inner) : m_Inner(inner) {}
    ~CRecordingPath() override { delete m_Inner; }
    void Persist(CZRPersistStream&) override {}
    bool NextStep(TPoint*, uint32_t*) override { return false; }
    void StepDone() override {}
    bool GetEndPoint(TPoint*) override { return false; }
    int32_t GetRemaining() override { return 0; }
    void Recast() override {}
    int32_t GetStepLength() override { return 0; }
    int32_t GetStatus() override { return 0; }
    CZRSPath* GetStepPath() override { return m_Inner; }
    void RecastAtNextStep() override { marked = true; }
    bool marked = false;

private:
    CZRSPath* m_Inner;
};

}  // namespace

TEST(TileLine, HalfWayTiesMoveTheMinorCoordinateSoTheReverseDiffers) {
    EXPECT_EQ(LineTiles(0, 0, 2, 1), (std::vector<TPoint>{{0, 0}, {1, 1}, {2, 1}}));
    EXPECT_EQ(LineTiles(2, 1, 0, 0), (std::vector<TPoint>{{2, 1}, {1, 0}, {0, 0}}));
    EXPECT_EQ(LineTiles(3, 3, 3, 3), (std::vector<TPoint>{{3, 3}}));
    EXPECT_EQ(LineTiles(0, 0, 2, 2), (std::vector<TPoint>{{0, 0}, {1, 1}, {2, 2}}));  // y drives a diagonal
    EXPECT_EQ(LineTiles(5, 0, 5, -3), (std::vector<TPoint>{{5, 0}, {5, -1}, {5, -2}, {5, -3}}));
}

TEST(TileLine, WalkStopsAtTheFirstBlockedTile) {
    World w;
    w.Block(TRect{5 * 16, 0, 5 * 16 + 15, 200});
    TileLineResult r;
    WalkTileLine(2, 3, 9, 3, &r);
    EXPECT_EQ(r.clear, 0);
    EXPECT_EQ(r.blocked, (TPoint{5, 3}));
    EXPECT_EQ(r.lastFree, (TPoint{4, 3}));
    TileLineResult ok;
    WalkTileLine(2, 30, 9, 30, &ok);
    EXPECT_EQ(ok.clear, 1);
    EXPECT_EQ(ok.lastFree, (TPoint{9, 30}));
    TileLineResult off;  // tiles off the map are blocked
    WalkTileLine(1, 1, -2, 1, &off);
    EXPECT_EQ(off.clear, 0);
    EXPECT_EQ(off.blocked, (TPoint{-1, 1}));
}

TEST(TileLine, SafeLinearizeNeedsBothDirectionsOfATie) {
    World w;
    // (1, 1) blocked: the line (2, 1) -> (0, 0) passes (1, 0) and is clear, the line (0, 0) ->
    // (2, 1) passes (1, 1).
    w.Block(TRect{16, 16, 31, 31});
    const std::vector<TPoint> route{{0, 0}, {1, 0}, {2, 1}};
    std::vector<TPoint> plain, safe;
    LinearizePath(route, &plain, false);
    LinearizePath(route, &safe, true);
    EXPECT_EQ(plain, (std::vector<TPoint>{{8, 8}}));
    EXPECT_EQ(safe, (std::vector<TPoint>{{8, 8}, {24, 8}}));
}

TEST(LinearizePath, ShortAndStraightRoutesGiveOneWaypoint) {
    World w;
    struct Case {
        std::vector<TPoint> route;
    };
    const std::vector<std::vector<TPoint>> cases = {
        {{4, 4}},
        {{4, 4}, {5, 4}, {4, 4}},  // first equals last
        {{4, 4}, {5, 5}},          // 8-neighbours
        {{4, 4}, {5, 4}, {6, 4}, {7, 4}, {8, 4}, {9, 4}},
    };
    for (const auto& route : cases)
        for (bool safe : {false, true}) {
            std::vector<TPoint> out;
            LinearizePath(route, &out, safe);
            EXPECT_EQ(out, (std::vector<TPoint>{{72, 72}})) << route.size() << " " << safe;
        }
}

TEST(LinearizePath, RoutesAroundWallsGiveChainsOfVisibleWaypoints) {
    World w;
    // A wall from tile (20, 0) to (20, 40); the route goes down, round its end and back up.
    w.Block(TRect{20 * 16, 0, 20 * 16 + 15, 40 * 16 + 15});
    std::vector<TPoint> route;
    for (int32_t y = 10; y <= 42; ++y) route.push_back({15, y});
    for (int32_t x = 16; x <= 25; ++x) route.push_back({x, 42});
    for (int32_t y = 41; y >= 10; --y) route.push_back({25, y});
    for (bool safe : {false, true}) {
        std::vector<TPoint> out;
        LinearizePath(route, &out, safe);
        ASSERT_GE(out.size(), 2u) << safe;
        EXPECT_LE(out.size(), 6u) << safe;
        EXPECT_EQ(out.front(), (TPoint{15 * 16 + 8, 10 * 16 + 8}));
        EXPECT_TRUE(ChainIsClear(out, safe)) << safe << [&] { std::string t; for (TPoint p : out) t += " " + std::to_string(p.x >> 4) + "," + std::to_string(p.y >> 4); return t; }();
        // The last waypoint sees the route's end.
        TileLineResult r;
        WalkTileLine(25, 10, out.back().x >> 4, out.back().y >> 4, &r);
        EXPECT_EQ(r.clear, 1) << safe;
    }
    // A long winding route (a serpentine of 2000 tiles) ends and keeps its chain clear.
    World w2;
    std::vector<TPoint> snake;
    for (int32_t row = 0; snake.size() < 2000; ++row) {
        const int32_t y = 4 + row * 4;
        for (int32_t i = 0; i < 100 && snake.size() < 2000; ++i) snake.push_back({row % 2 ? 103 - i : 4 + i, y});
        for (int32_t k = 1; k < 4 && snake.size() < 2000; ++k) snake.push_back({row % 2 ? 4 : 103, y + k});
        w2.Block(TRect{(row % 2 ? 8 : 0) * 16, (y + 2) * 16, (row % 2 ? 110 : 100) * 16, (y + 2) * 16 + 15});
    }
    std::vector<TPoint> out;
    LinearizePath(snake, &out, false);
    EXPECT_TRUE(ChainIsClear(out, false));
    EXPECT_LT(out.size(), 100u);
    std::vector<TPoint> safeOut;
    LinearizePath(snake, &safeOut, true);
    EXPECT_TRUE(ChainIsClear(safeOut, true));
    EXPECT_LT(safeOut.size(), 100u);
}

// A staircase of one-tile corridors (two tiles along, two down, and again): every turn is taken
// through its corner tile. A half-way tie such as (1, 1) -> (3, 2) walked from (3, 2) is clear,
// yet the piece passes through the corner of the wall tile (2, 2); and a route step that is
// itself diagonal past a wall goes round through the free tile beside it.
TEST(LinearizeLongRoute, TurnsOfOneTileCorridorsKeepOffTheWallsCorners) {
    World w;
    w.Block(TRect{0, 0, 40 * 16 - 1, 40 * 16 - 1});
    auto open = [](int32_t x, int32_t y) { GetCurrentMap()->GetPassGrid().Set(static_cast<uint32_t>(x) * 16, static_cast<uint32_t>(y) * 16, 0); };
    std::vector<TPoint> stairs{{1, 1}}, turns{{1, 1}};
    for (int32_t k = 0; k < 8; ++k) {
        const TPoint p = stairs.back();
        stairs.push_back({p.x + 1, p.y});
        stairs.push_back({p.x + 2, p.y});
        turns.push_back(stairs.back());
        stairs.push_back({p.x + 2, p.y + 1});
        stairs.push_back({p.x + 2, p.y + 2});
        turns.push_back(stairs.back());
    }
    for (const TPoint& t : stairs) open(t.x, t.y);
    auto centres = [](std::vector<TPoint> tiles) {
        for (TPoint& t : tiles) t = TPoint{t.x * 16 + 8, t.y * 16 + 8};
        return tiles;
    };
    std::vector<TPoint> out;
    LinearizeLongRoute(stairs, &out);
    turns.pop_back();  // the end tile is the caller's
    EXPECT_EQ(out, centres(turns));

    // A route that steps diagonally between a free tile and a wall: round through the free one.
    open(30, 30);
    open(31, 30);
    open(31, 31);
    out.clear();
    LinearizeLongRoute({{30, 30}, {31, 31}}, &out);
    EXPECT_EQ(out, centres({{30, 30}, {31, 30}, {31, 31}}));
}

TEST(SegmentsIntersect, Table) {
    struct Case {
        TPoint a1, a2, b1, b2;
        bool meets;
        TPoint at;
    };
    const Case cases[] = {
        {{0, 0}, {10, 10}, {0, 10}, {10, 0}, true, {5, 5}},          // crossing
        {{0, 0}, {10, 0}, {10, 0}, {10, 10}, true, {10, 0}},         // touching at an end
        {{0, 0}, {10, 0}, {11, -5}, {11, 5}, false, {0, 0}},         // short of it
        {{5, 0}, {5, 10}, {5, 20}, {5, 8}, true, {5, 8}},            // collinear verticals: b2 in range
        {{5, 0}, {5, 10}, {5, 3}, {5, 30}, true, {5, 3}},            // b1 in range first
        {{5, 0}, {5, 10}, {5, 11}, {5, 30}, false, {0, 0}},          // same line, apart
        {{0, 7}, {10, 7}, {12, 7}, {8, 7}, true, {8, 7}},            // collinear horizontals
        {{0, 0}, {4, 4}, {2, 2}, {9, 9}, true, {2, 2}},              // slanted, one line
        {{0, 0}, {4, 4}, {0, 1}, {4, 5}, false, {0, 0}},             // slanted, parallel
        // Long segments whose products exceed 32 bits.
        {{0, 0}, {32767, 32767}, {0, 32767}, {32767, 0}, true, {16384, 16383}},  // truncated toward b2
        {{0, 16000}, {32767, 16000}, {30000, 0}, {30000, 32767}, true, {30000, 16000}},
    };
    for (const Case& c : cases) {
        TPoint at{0, 0};
        EXPECT_EQ(SegmentsIntersect(c.a1, c.a2, c.b1, c.b2, &at), c.meets) << c.a1.x << "," << c.b1.x << "," << c.b1.y;
        if (c.meets) {
            EXPECT_EQ(at, c.at) << c.a1.x << "," << c.b1.x << "," << c.b1.y;
        }
    }
}

TEST(TryDirectPath, BlockedLineLeavesStatus2AndAFreeLineGoesStraight) {
    World w;
    w.Block(TRect{500, 0, 515, 2000});
    CZRPathGoals& g = GetPathGoals();
    CZRSPath path(40);
    g.Begin(800, 400, 100, nullptr);
    g.AddRing(800, 400, 0);
    g.Finish();
    EXPECT_FALSE(TryDirectPath(200, 400, 16, 16, nullptr, &path));
    EXPECT_EQ(path.GetStatus(), kPathNotReached);
    EXPECT_TRUE(path.Points().empty());

    g.Begin(450, 400, 100, nullptr);
    g.AddRing(450, 400, 0);
    g.AddRing(450, 400, 41);
    g.Finish();
    ASSERT_TRUE(TryDirectPath(200, 400, 16, 16, nullptr, &path));
    EXPECT_EQ(path.GetStatus(), kPathReached);
    // The nearest goal point to the start is the ring's direction 8 (3.14 radians).
    EXPECT_EQ(path.Points(), (std::vector<TPoint>{{200, 400}, {410, 400}}));
    EXPECT_EQ(path.GetRemaining(), 210);
}

TEST(TryDirectPath, UnitNearAnOccupiedGoalStaysOrProbesOutward) {
    World w;
    CZRUnit* me = w.Spawn("Walker", {1010, 1000});
    w.Spawn("Enemy", {1000, 1000}, 1);
    CZRPathGoals& g = GetPathGoals();
    CZRSPath path(40);
    g.Begin(1000, 1000, 50, me);
    g.AddRing(1000, 1000, 0);  // covered by the enemy: the goal vector ends empty
    g.Finish();
    ASSERT_TRUE(g.GetGoals().empty());
    ASSERT_TRUE(TryDirectPath(1010, 1000, 16, 16, me, &path));
    EXPECT_EQ(path.Points(), (std::vector<TPoint>{{1010, 1000}, {1010, 1000}}));
    EXPECT_EQ(path.GetStatus(), kPathNoFreeGoal);
    EXPECT_EQ(path.GetRemaining(), 0);

    // From farther away: probes of one radius (16) from the goal toward the unit; the first
    // free one (36 from the enemy, touching counts as free) is the end.
    me->SetPos({1200, 1000}, true, true);
    g.Begin(1000, 1000, 50, me);
    g.AddRing(1000, 1000, 0);
    g.Finish();
    ASSERT_TRUE(TryDirectPath(1200, 1000, 16, 16, me, &path));
    EXPECT_EQ(path.GetStatus(), kPathReached);
    EXPECT_EQ(path.Points(), (std::vector<TPoint>{{1200, 1000}, {1048, 1000}}));
}

TEST(PathCrossesRect, TouchingAnEdgeMarksTheUnit) {
    World w;
    CZRUnit* a = w.Spawn("Walker", {100, 100});
    CZRUnit* b = w.Spawn("Walker", {100, 900});
    CZRUnit* c = w.Spawn("Walker", {100, 1500});
    auto make = [](std::vector<TPoint> pts) {
        auto* sp = new CZRSPath(40);
        sp->Points() = std::move(pts);
        sp->InitLengths();
        return new CRecordingPath(sp);
    };
    auto* pa = make({{100, 100}, {300, 100}, {300, 400}});   // ends on the top edge
    auto* pb = make({{100, 900}, {900, 900}});               // passes below
    auto* pc = make({{100, 1500}, {600, 450}});              // runs through
    a->SetPath(pa);
    b->SetPath(pb);
    c->SetPath(pc);
    MarkPathsCrossingRect(TRect{200, 400, 800, 800});
    EXPECT_TRUE(pa->marked);
    EXPECT_FALSE(pb->marked);
    EXPECT_TRUE(pc->marked);
    int32_t d = 0;
    EXPECT_TRUE(PathCrossesSegment(pa->GetStepPath(), {0, 250}, {1000, 250}, &d));
    EXPECT_EQ(d, 200 + 150);
}
