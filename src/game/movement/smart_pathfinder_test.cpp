// The smart path finder's search, gates and saved form.
#include "game/movement/smart_pathfinder.h"

#include "game/map/footprints.h"
#include "game/map/map.h"
#include "game/movement/movement_world_test.h"
#include "game/movement/path.h"
#include "game/movement/path_goals.h"
#include "game/movement/path_lines.h"
#include "game/movement/step_path.h"
#include "game/movement/tile_pathfinder.h"
#include "game/world/world.h"
#include "object/persist_stream_bin.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iterator>
#include <queue>
#include <cmath>

namespace smart_search_test {

constexpr int32_t kSide = 128;

void UseMap(movetest::World& w) {
    auto m = std::make_unique<CZRMap>(TRect{0, 0, kSide * 16 - 1, kSide * 16 - 1});
    SetCurrentMap(m.get());
    w.map = std::move(m);
}
void SetTile(int32_t tx, int32_t ty, uint32_t bit) {
    GetCurrentMap()->GetPassGrid().Set(static_cast<uint32_t>(tx) * 16, static_cast<uint32_t>(ty) * 16, bit);
}
void SetRect(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t bit) {
    for (int32_t y = y0; y <= y1; ++y)
        for (int32_t x = x0; x <= x1; ++x) SetTile(x, y, bit);
}
bool Blocked(int32_t tx, int32_t ty) { return IsTileBlocked(tx, ty); }
TPoint C(int32_t tx, int32_t ty) { return TPoint{tx * 16 + 8, ty * 16 + 8}; }

// The same walls as the build tests: three walls with gaps, so that areas chain around them.
void DrawObstacles() {
    for (int32_t y = 12; y < kSide - 10; ++y) SetTile(kSide / 3, y, 1);
    for (int32_t y = 10; y < kSide - 2; ++y) SetTile(2 * kSide / 3, y, 1);
    for (int32_t x = 8; x < kSide / 2; ++x) SetTile(x, kSide / 2 + 1, 1);
}

struct TResult {
    bool moved;
    int32_t status;
    std::vector<TPoint> points;
};

TResult Find(CZRPathfinder& f, TPoint from, TPoint goal, CZRMapObj* unit = nullptr) {
    GetPathGoals().Begin(goal.x, goal.y, 0, unit);
    GetPathGoals().AddPoint(goal.x, goal.y);
    CZRSPath path;
    TResult r;
    r.moved = f.FindPath(from.x, from.y, 16, 16, unit, &path);
    r.status = path.GetStatus();
    r.points = path.Points();
    return r;
}

// Every waypoint after the start stands on a free tile. (The smoothing may cut a corner next to
// a blocked tile between two waypoints, so the straight pieces are not checked tile by tile.)
bool WalksFreeTiles(const std::vector<TPoint>& pts) {
    for (size_t i = 1; i < pts.size(); ++i)
        if (Blocked(pts[i].x >> 4, pts[i].y >> 4)) return false;
    return true;
}

std::string Save(CZRPathfinder* f) {
    CZRPersistStreamSave s;
    s.AttachPort(std::make_unique<CZRMemPersistPort>());
    EXPECT_EQ(PersistCatch([&] { PersistObjPtr(f, s, "pf"); }), nullptr);
    return static_cast<CZRMemPersistPort*>(s.GetPort())->Bytes();
}

ErrName Load(const std::string& bytes, CZRSmartPathfinder** out) {
    CZRPersistStreamLoad s;
    s.AttachPort(std::make_unique<CZRMemPersistPort>(bytes));
    CZRSmartPathfinder* f = nullptr;
    const ErrName err = PersistCatch([&] { PersistObjPtr(f, s, "pf"); });
    if (err) {
        for (CZRPersistent* p : s.LoadedObjects()) delete p;
        f = nullptr;
    }
    *out = f;
    return err;
}

// A gate stand-in: any object, with a passage the test names.
class CTestGates : public IZRPathGates {
public:
    void ClearPassable(CZRMapObj*) override {}
    void SetPassable(CZRMapObj*) override {}
    bool GetPassage(CZRMapObj* gate, TPoint* a, TPoint* b) override {
        auto it = passages.find(gate);
        if (it == passages.end()) return false;
        *a = it->second.first;
        *b = it->second.second;
        return true;
    }
    bool IsFullyOpen(CZRMapObj*) override { return false; }
    bool IsPassable(CZRMapObj*) override { return false; }
    int32_t GetState(CZRMapObj*) override { return 0; }
    int32_t GetEnemiesAround(CZRMapObj*) override { return 0; }
    int32_t GetDamageState(CZRMapObj*) override { return 0; }
    bool IsFriendlyTo(CZRMapObj*, int32_t) override { return true; }
    std::string GetMethodName(CZRMapObj*) override { return ""; }
    std::map<CZRMapObj*, std::pair<TPoint, TPoint>> passages;
};

using movetest::World;

TEST(SmartPathfinder, AGoalInTheStartAreaGivesTheTileFindersPath) {
    World w;
    UseMap(w);
    DrawObstacles();
    SetRect(12, 12, 12, 20, 1);  // a short wall inside the first area
    CZRSmartPathfinder smart(true);
    ASSERT_TRUE(smart.HasData());
    const TPoint from = C(8, 16), to = C(16, 16);
    ASSERT_EQ(smart.GetData()->AreaOfPoint(from.x, from.y), smart.GetData()->AreaOfPoint(to.x, to.y));
    CZRTilePathfinder tiles;
    const TResult a = Find(smart, from, to), b = Find(tiles, from, to);
    EXPECT_EQ(a.status, kPathReached);
    EXPECT_EQ(a.status, b.status);
    EXPECT_EQ(a.points, b.points);
    EXPECT_TRUE(WalksFreeTiles(a.points));
}

TEST(SmartPathfinder, ACrossMapSearchGoesAroundTheWallsAndEndsAtTheGoal) {
    World w;
    UseMap(w);
    DrawObstacles();
    CZRSmartPathfinder smart(true);
    ASSERT_TRUE(smart.HasData());
    for (const auto& [from, to] : {std::make_pair(C(10, 80), C(115, 20)), std::make_pair(C(115, 20), C(10, 80)),
                                   std::make_pair(C(20, 20), C(20, 75)), std::make_pair(C(100, 84), C(60, 6))}) {
        const TResult r = Find(smart, from, to);
        EXPECT_EQ(r.status, kPathReached) << from.x << "," << from.y;
        EXPECT_TRUE(r.moved);
        ASSERT_GE(r.points.size(), 2u);
        EXPECT_EQ(r.points.front(), from);
        EXPECT_EQ(r.points.back(), to);
        EXPECT_TRUE(WalksFreeTiles(r.points)) << from.x << "," << from.y;
    }
}

TEST(SmartPathfinder, TilesBlockedAfterTheBuildAreWalkedAround) {
    World w;
    UseMap(w);
    CZRSmartPathfinder smart(true);
    ASSERT_TRUE(smart.HasData());
    // A building put down across the open ground after the build, with room to pass below it.
    SetRect(50, 4, 56, 70, 1);
    const TResult r = Find(smart, C(20, 40), C(100, 40));
    EXPECT_EQ(r.status, kPathReached);
    EXPECT_EQ(r.points.back(), C(100, 40));
    EXPECT_TRUE(WalksFreeTiles(r.points));
}

// Maps of one-tile corridors, rooms, random blocks and open ground, each drawn from a seed.
struct TRng {
    uint32_t s;
    uint32_t Next(uint32_t n) {
        s = s * 1103515245u + 12345u;
        return (s >> 8) % n;
    }
};

// A depth-first maze inside the border: corridor cells at x0 + 2i, y0 + 2j. With an even x0 the
// corridors miss the coarse seed lattice (tiles 3 mod 4) on every other row and column.
void DrawMaze(int32_t x0, int32_t y0, int32_t cells, TRng& rng) {
    SetRect(0, 0, kSide - 1, kSide - 1, 1);
    std::vector<uint8_t> seen(static_cast<size_t>(cells) * cells, 0);
    std::vector<int32_t> stack{0};
    seen[0] = 1;
    SetTile(x0, y0, 0);
    while (!stack.empty()) {
        const int32_t c = stack.back(), cx = c % cells, cy = c / cells;
        int32_t options[4], n = 0;
        static constexpr int32_t kDx[4] = {1, -1, 0, 0}, kDy[4] = {0, 0, 1, -1};
        for (int k = 0; k < 4; ++k) {
            const int32_t nx = cx + kDx[k], ny = cy + kDy[k];
            if (nx >= 0 && ny >= 0 && nx < cells && ny < cells && !seen[static_cast<size_t>(ny * cells + nx)]) options[n++] = k;
        }
        if (!n) {
            stack.pop_back();
            continue;
        }
        const int k = options[rng.Next(static_cast<uint32_t>(n))];
        const int32_t nx = cx + kDx[k], ny = cy + kDy[k];
        seen[static_cast<size_t>(ny * cells + nx)] = 1;
        SetTile(x0 + 2 * cx + kDx[k], y0 + 2 * cy + kDy[k], 0);
        SetTile(x0 + 2 * nx, y0 + 2 * ny, 0);
        stack.push_back(ny * cells + nx);
    }
}

void DrawRandomBlocks(int32_t percent, TRng& rng) {
    for (int32_t y = 0; y < kSide; ++y)
        for (int32_t x = 0; x < kSide; ++x) SetTile(x, y, rng.Next(100) < static_cast<uint32_t>(percent) ? 1 : 0);
}

// Rooms of 11 x 11 behind walls, each wall with a door of one tile at a random place.
void DrawRooms(TRng& rng) {
    for (int32_t y = 0; y < kSide; ++y)
        for (int32_t x = 0; x < kSide; ++x) SetTile(x, y, (x % 12 == 11 || y % 12 == 11) ? 1 : 0);
    for (int32_t r = 0; r * 12 < kSide; ++r)
        for (int32_t c = 0; c * 12 < kSide; ++c) {
            const int32_t a = static_cast<int32_t>(rng.Next(11)), b = static_cast<int32_t>(rng.Next(11));
            if (c * 12 + 11 < kSide && r * 12 + a < kSide) SetTile(c * 12 + 11, r * 12 + a, 0);
            if (c * 12 + b < kSide && r * 12 + 11 < kSide) SetTile(c * 12 + b, r * 12 + 11, 0);
        }
}

// The tiles joined to each tile by free 4-neighbour steps (a label per tile, -1 blocked).
std::vector<int32_t> Parts() {
    std::vector<int32_t> part(static_cast<size_t>(kSide) * kSide, -1);
    int32_t next = 0;
    std::vector<int32_t> stack;
    for (int32_t i = 0; i < kSide * kSide; ++i) {
        if (part[static_cast<size_t>(i)] >= 0 || Blocked(i % kSide, i / kSide)) continue;
        part[static_cast<size_t>(i)] = next;
        stack.assign(1, i);
        while (!stack.empty()) {
            const int32_t c = stack.back();
            stack.pop_back();
            static constexpr int32_t kDx[4] = {1, -1, 0, 0}, kDy[4] = {0, 0, 1, -1};
            for (int k = 0; k < 4; ++k) {
                const int32_t x = c % kSide + kDx[k], y = c / kSide + kDy[k];
                if (x < 0 || y < 0 || x >= kSide || y >= kSide || Blocked(x, y) || part[static_cast<size_t>(y * kSide + x)] >= 0) continue;
                part[static_cast<size_t>(y * kSide + x)] = next;
                stack.push_back(y * kSide + x);
            }
        }
        ++next;
    }
    return part;
}

TEST(SmartPathfinder, EveryGoalThatFreeTilesJoinIsReachedOnMazesRoomsAndOpenGround) {
    struct TCase {
        const char* name;
        std::function<void(TRng&)> draw;
    };
    const TCase cases[] = {
        {"maze on the seed lattice", [](TRng& rng) { DrawMaze(3, 3, 61, rng); }},
        {"maze off the seed lattice", [](TRng& rng) { DrawMaze(4, 4, 60, rng); }},
        {"rooms", [](TRng& rng) { DrawRooms(rng); }},
        {"random blocks", [](TRng& rng) { DrawRandomBlocks(30, rng); }},
        {"open ground", [](TRng& rng) { DrawRandomBlocks(3, rng); }},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        World w;
        UseMap(w);
        TRng rng{77};
        c.draw(rng);
        SetMapBorderPassBits(*GetCurrentMap());
        std::vector<uint8_t> before(static_cast<size_t>(kSide) * kSide);
        for (int32_t i = 0; i < kSide * kSide; ++i) before[static_cast<size_t>(i)] = Blocked(i % kSide, i / kSide);
        CZRSmartPathfinder smart(true);
        ASSERT_TRUE(smart.HasData());
        // The build closes no free tile.
        for (int32_t i = 0; i < kSide * kSide; ++i) ASSERT_EQ(Blocked(i % kSide, i / kSide), before[static_cast<size_t>(i)] != 0) << i % kSide << "," << i / kSide;
        const std::vector<int32_t> part = Parts();
        std::vector<TPoint> free;
        for (int32_t i = 0; i < kSide * kSide; ++i)
            if (part[static_cast<size_t>(i)] >= 0) free.push_back(TPoint{i % kSide, i / kSide});
        int32_t joined = 0;
        for (int q = 0; q < 80; ++q) {
            // Every other goal is drawn from the start's own part.
            const TPoint a = free[rng.Next(static_cast<uint32_t>(free.size()))];
            TPoint b = free[rng.Next(static_cast<uint32_t>(free.size()))];
            for (int tries = 0; q % 2 == 0 && tries < 1000 && part[static_cast<size_t>(a.y * kSide + a.x)] != part[static_cast<size_t>(b.y * kSide + b.x)]; ++tries)
                b = free[rng.Next(static_cast<uint32_t>(free.size()))];
            const bool same = part[static_cast<size_t>(a.y * kSide + a.x)] == part[static_cast<size_t>(b.y * kSide + b.x)];
            const TResult r = Find(smart, C(a.x, a.y), C(b.x, b.y));
            ASSERT_GE(r.points.size(), 2u);
            EXPECT_EQ(r.points.front(), C(a.x, a.y));
            if (same) {
                ++joined;
                EXPECT_EQ(r.status, kPathReached) << a.x << "," << a.y << " -> " << b.x << "," << b.y;
                EXPECT_EQ(r.points.back(), C(b.x, b.y)) << a.x << "," << a.y << " -> " << b.x << "," << b.y;
                EXPECT_TRUE(WalksFreeTiles(r.points)) << a.x << "," << a.y << " -> " << b.x << "," << b.y;
            } else {
                EXPECT_EQ(r.status, kPathNotReached) << a.x << "," << a.y << " -> " << b.x << "," << b.y;
            }
        }
        EXPECT_GE(joined, 40);
    }
}

// The shortest route of 8-neighbour steps that cut no blocked tile's corner, in tiles; -1 none.
double OctileShortest(TPoint a, TPoint b) {
    std::vector<double> dist(static_cast<size_t>(kSide) * kSide, 1e18);
    using E = std::pair<double, int32_t>;
    std::priority_queue<E, std::vector<E>, std::greater<E>> open;
    dist[static_cast<size_t>(a.y * kSide + a.x)] = 0;
    open.emplace(0.0, a.y * kSide + a.x);
    while (!open.empty()) {
        const auto [d, c] = open.top();
        open.pop();
        if (d > dist[static_cast<size_t>(c)]) continue;
        const int32_t x = c % kSide, y = c / kSide;
        if (x == b.x && y == b.y) return d;
        for (int32_t dy = -1; dy <= 1; ++dy)
            for (int32_t dx = -1; dx <= 1; ++dx) {
                if ((dx == 0 && dy == 0) || Blocked(x + dx, y + dy)) continue;
                if (dx != 0 && dy != 0 && (Blocked(x + dx, y) || Blocked(x, y + dy))) continue;
                const double nd = d + (dx != 0 && dy != 0 ? std::sqrt(2.0) : 1.0);
                const size_t n = static_cast<size_t>((y + dy) * kSide + x + dx);
                if (nd >= dist[n]) continue;
                dist[n] = nd;
                open.emplace(nd, static_cast<int32_t>(n));
            }
    }
    return -1;
}

// The area search takes the shortest chain of links: with a lower bound that overshot, it would
// settle for longer chains on maps with more than one way round (rooms, blocks, open ground).
TEST(SmartPathfinder, RoutesStayCloseToTheShortestRoute) {
    struct TCase {
        const char* name;
        std::function<void(TRng&)> draw;
        double mean, worst;
    };
    const TCase cases[] = {
        // Bounds on the mean and the worst ratio to the shortest route (the smoothing goes
        // straight across open ground, below the 8-neighbour length). Aiming three times too
        // high takes the rooms' mean to 1.04.
        {"maze", [](TRng& rng) { DrawMaze(3, 3, 61, rng); }, 1.05, 1.25},
        {"rooms", [](TRng& rng) { DrawRooms(rng); }, 1.03, 1.6},
        {"random blocks", [](TRng& rng) { DrawRandomBlocks(30, rng); }, 1.02, 1.7},
        {"open ground", [](TRng& rng) { DrawRandomBlocks(3, rng); }, 0.99, 1.25},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        World w;
        UseMap(w);
        TRng rng{91};
        c.draw(rng);
        SetMapBorderPassBits(*GetCurrentMap());
        CZRSmartPathfinder smart(true);
        ASSERT_TRUE(smart.HasData());
        const std::vector<int32_t> part = Parts();
        std::vector<TPoint> free;
        for (int32_t i = 0; i < kSide * kSide; ++i)
            if (part[static_cast<size_t>(i)] >= 0) free.push_back(TPoint{i % kSide, i / kSide});
        double sum = 0, worst = 0;
        int32_t routes = 0;
        while (routes < 40) {
            const TPoint a = free[rng.Next(static_cast<uint32_t>(free.size()))], b = free[rng.Next(static_cast<uint32_t>(free.size()))];
            // Ends in one part and far apart: the route crosses many areas.
            if (part[static_cast<size_t>(a.y * kSide + a.x)] != part[static_cast<size_t>(b.y * kSide + b.x)] ||
                std::abs(a.x - b.x) + std::abs(a.y - b.y) < kSide / 2)
                continue;
            const TResult r = Find(smart, C(a.x, a.y), C(b.x, b.y));
            ASSERT_EQ(r.status, kPathReached) << a.x << "," << a.y << " -> " << b.x << "," << b.y;
            double length = 0;
            for (size_t i = 1; i < r.points.size(); ++i)
                length += std::hypot(r.points[i].x - r.points[i - 1].x, r.points[i].y - r.points[i - 1].y) / 16.0;
            const double ratio = length / OctileShortest(a, b);
            sum += ratio;
            worst = std::max(worst, ratio);
            ++routes;
        }
        EXPECT_LE(sum / routes, c.mean);
        EXPECT_LE(worst, c.worst);
    }
}

TEST(SmartPathfinder, ARouteCutAfterTheBuildIsNotReportedAsReached) {
    World w;
    UseMap(w);
    CZRSmartPathfinder smart(true);
    ASSERT_TRUE(smart.HasData());
    // A wall across the whole map, put up after the build: the areas' links still cross it.
    SetRect(60, 0, 61, kSide - 1, 1);
    const TResult r = Find(smart, C(20, 40), C(100, 40));
    EXPECT_EQ(r.status, kPathNotReached);
    EXPECT_NE(r.points.back(), C(100, 40));
    EXPECT_TRUE(WalksFreeTiles(r.points));
    for (const TPoint& p : r.points) EXPECT_LT(p.x >> 4, 60);
}

TEST(SmartPathfinder, ABlockedStartSearchesFromTheFirstFreeRepairPoint) {
    World w;
    UseMap(w);
    DrawObstacles();
    CZRSmartPathfinder smart(true);
    // Tile (20, 65) lies on the horizontal wall; (20, 66) below it is free.
    const TPoint start = C(20, kSide / 2 + 1);
    ASSERT_TRUE(Blocked(20, kSide / 2 + 1));
    ASSERT_FALSE(Blocked(20, kSide / 2 + 2));
    const TResult r = Find(smart, start, C(110, 20));
    EXPECT_EQ(r.status, kPathReached);
    EXPECT_EQ(r.points.front(), start);
    EXPECT_EQ(smart.GetAreaPoints().back(), (TPoint{start.x, start.y + 16}));

    // Start and all twelve repair points blocked: nowhere to go.
    SetRect(16, 16, 24, 24, 1);
    CZRSPath path;
    GetPathGoals().Begin(C(110, 20).x, C(110, 20).y, 0, nullptr);
    GetPathGoals().AddPoint(C(110, 20).x, C(110, 20).y);
    EXPECT_FALSE(smart.FindPath(C(20, 20).x, C(20, 20).y, 16, 16, nullptr, &path));
    EXPECT_EQ(path.Points(), (std::vector<TPoint>{C(20, 20), C(20, 20)}));
    EXPECT_EQ(path.GetStatus(), kPathNotReached);
}

TEST(SmartPathfinder, AnEmptyGoalVectorAimsAtTheNearestPointWithStatus1) {
    World w;
    UseMap(w);
    DrawObstacles();
    CZRSmartPathfinder smart(true);
    // The only goal point lies on a wall: it is not added, the set's centre becomes the target.
    const TPoint wall = C(kSide / 3, 30), from = C(100, 30);
    ASSERT_TRUE(Blocked(kSide / 3, 30));
    const TResult r = Find(smart, from, wall);
    EXPECT_EQ(r.status, kPathNoFreeGoal);
    EXPECT_TRUE(WalksFreeTiles(r.points));
    // It ends next to the wall, on the side the search reached first.
    EXPECT_LT(std::abs(r.points.back().x - wall.x), 16 * 12);

    // A goal tile that is free but has no area (freed after the build) goes to the tile finder.
    SetTile(kSide / 3, 30, 0);
    CZRTilePathfinder tiles;
    const TResult a = Find(smart, from, wall), b = Find(tiles, from, wall);
    EXPECT_EQ(a.points, b.points);
    EXPECT_EQ(a.status, b.status);
}

TEST(SmartPathfinder, AClosedGateCutsItsLinksUntilItOpens) {
    World w;
    UseMap(w);
    // One wall from top to bottom with a single gap at rows 30..33.
    SetRect(64, 0, 64, kSide - 1, 1);
    SetRect(64, 30, 64, 33, 0);
    CZRSmartPathfinder smart(true);
    CTestGates gates;
    GetWorld().Hooks().pathGates = &gates;
    CZRUnit* gate = w.Spawn("Walker", C(64, 31));
    CZRUnit* other = w.Spawn("Walker", C(10, 10));
    ASSERT_NE(gate, nullptr);
    gates.passages[gate] = {TPoint{64 * 16 + 8, 29 * 16}, TPoint{64 * 16 + 8, 35 * 16}};  // across the gap
    gates.passages[other] = {TPoint{100, 100}, TPoint{120, 120}};  // crosses no link

    const TPoint from = C(20, 60), to = C(110, 60);
    EXPECT_EQ(Find(smart, from, to).status, kPathReached);
    smart.CloseGate(gate);
    auto& gd = smart.GetData()->GateData();
    ASSERT_EQ(gd.count(static_cast<uint16_t>(gate->GetHandle())), 1u);
    EXPECT_FALSE(gd[static_cast<uint16_t>(gate->GetHandle())]->links.empty());
    const TResult cut = Find(smart, from, to);
    EXPECT_EQ(cut.status, kPathNotReached);
    EXPECT_LT(cut.points.back().x, 64 * 16);  // the best area on the near side
    EXPECT_TRUE(WalksFreeTiles(cut.points));

    // A gate no link crosses, and one never closed, change nothing.
    std::vector<uint8_t> closed;
    for (const SPFLink& l : smart.GetData()->Links()) closed.push_back(l.closed);
    smart.CloseGate(other);
    smart.OpenGate(other);
    CZRUnit* never = w.Spawn("Walker", C(12, 12));
    smart.OpenGate(never);
    EXPECT_TRUE(gd[static_cast<uint16_t>(never->GetHandle())]->links.empty());
    std::vector<uint8_t> after;
    for (const SPFLink& l : smart.GetData()->Links()) after.push_back(l.closed);
    EXPECT_EQ(after, closed);

    // Saved and loaded: the gate data comes back in handle order with its lists.
    const std::string bytes = Save(&smart);
    CZRSmartPathfinder* loaded = nullptr;
    ASSERT_EQ(Load(bytes, &loaded), nullptr);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(Save(loaded), bytes);
    EXPECT_EQ(loaded->GetData()->GateData().size(), 3u);
    EXPECT_EQ(Find(*loaded, from, to).status, kPathNotReached);
    loaded->OpenGate(gate);
    EXPECT_EQ(Find(*loaded, from, to).status, kPathReached);
    delete loaded;

    smart.OpenGate(gate);
    const TResult open = Find(smart, from, to);
    EXPECT_EQ(open.status, kPathReached);
    EXPECT_EQ(open.points.back(), to);
    GetWorld().Hooks().pathGates = nullptr;
}

TEST(SmartPathfinder, AFinderWithoutDataSearchesTiles) {
    World w;
    UseMap(w);
    DrawObstacles();
    CZRSmartPathfinder smart(false);
    EXPECT_FALSE(smart.HasData());
    CZRTilePathfinder tiles;
    const TResult a = Find(smart, C(10, 10), C(30, 20)), b = Find(tiles, C(10, 10), C(30, 20));
    EXPECT_EQ(a.points, b.points);
    EXPECT_EQ(a.status, b.status);
    // Saved without data: the class id and "pdataisnull" 0, nothing else.
    EXPECT_EQ(Save(&smart), std::string("\x45\x00\x00", 3));
    CZRSmartPathfinder* loaded = nullptr;
    ASSERT_EQ(Load(std::string("\x45\x00\x00", 3), &loaded), nullptr);
    EXPECT_FALSE(loaded->HasData());
    delete loaded;
}

TEST(SmartPathfinder, SavedDataComesBackAndSearchesAlike) {
    World w;
    UseMap(w);
    DrawObstacles();
    CZRSmartPathfinder smart(true);
    const std::string bytes = Save(&smart);
    CZRSmartPathfinder* loaded = nullptr;
    ASSERT_EQ(Load(bytes, &loaded), nullptr);
    ASSERT_TRUE(loaded->HasData());
    EXPECT_EQ(Save(loaded), bytes);
    const TResult a = Find(smart, C(10, 80), C(115, 20)), b = Find(*loaded, C(10, 80), C(115, 20));
    EXPECT_EQ(a.points, b.points);
    delete loaded;
    // Every cut of the bytes fails cleanly.
    for (size_t cut = 3; cut < bytes.size(); cut += 997) {
        EXPECT_NE(Load(bytes.substr(0, cut), &loaded), nullptr) << cut;
        EXPECT_EQ(loaded, nullptr);
    }
}

TEST(SmartPathfinder, DataBeyondTheNarrowCodesIsSavedWideAndComesBack) {
    World w;
    UseMap(w);
    DrawObstacles();
    CZRSmartPathfinder smart(true);
    ASSERT_TRUE(smart.HasData());
    CZRSmartPathData& d = *smart.GetData();
    ASSERT_TRUE(d.FitsNarrow());
    const std::string narrow = Save(&smart);
    // Complex cells past the narrow form's codes (unused ones: no cell names them).
    SPFComplexCell empty;
    std::fill(std::begin(empty.area), std::end(empty.area), static_cast<uint16_t>(0xFFFF));
    d.ComplexCells().resize(CZRSmartPathData::kNarrowComplexCells, empty);
    ASSERT_FALSE(d.FitsNarrow());
    // A cell that names the last of them: only the wide codes can say so.
    const int32_t cx = 5, cy = 5;
    const uint32_t was = d.CellCode(cx, cy);
    ASSERT_LT(was, CZRSmartPathData::kComplexBase);
    SPFComplexCell one;
    std::fill(std::begin(one.area), std::end(one.area), static_cast<uint16_t>(was));
    d.ComplexCells().back() = one;
    const uint32_t wideCode = CZRSmartPathData::kComplexBase + CZRSmartPathData::kNarrowComplexCells - 1;
    d.SetCellCode(cx, cy, wideCode);
    const std::string wide = Save(&smart);
    EXPECT_NE(wide, narrow);
    CZRSmartPathfinder* loaded = nullptr;
    ASSERT_EQ(Load(wide, &loaded), nullptr);
    ASSERT_TRUE(loaded->HasData());
    CZRSmartPathData& l = *loaded->GetData();
    EXPECT_EQ(l.CellCode(cx, cy), wideCode);
    EXPECT_EQ(l.AreaOfTile(2 + 4 * cx + 1, 2 + 4 * cy + 2), was);
    EXPECT_EQ(l.ComplexCells().size(), static_cast<size_t>(CZRSmartPathData::kNarrowComplexCells));
    EXPECT_EQ(Save(loaded), wide);
    const TResult a = Find(smart, C(10, 80), C(115, 20)), b = Find(*loaded, C(10, 80), C(115, 20));
    EXPECT_EQ(a.status, kPathReached);
    EXPECT_EQ(a.points, b.points);
    delete loaded;
    // A wide cell naming a missing complex cell is refused, and so is every cut of the bytes.
    d.SetCellCode(cx, cy, wideCode + 1);
    EXPECT_EQ(Load(Save(&smart), &loaded), ERR_INVALIDFORMAT);
    EXPECT_EQ(loaded, nullptr);
    for (size_t cut = 3; cut < wide.size(); cut += 65537) {
        EXPECT_NE(Load(wide.substr(0, cut), &loaded), nullptr) << cut;
        EXPECT_EQ(loaded, nullptr);
    }
}

// The wide saved form's bytes, pinned on a 40 x 40-tile map with two walls that part areas: flag 2, then the
// direction grid, the cells as a count and 32-bit codes, and area and link indices as double
// words. The finder writes this form only for data past the narrow codes; the bytes here are
// the same data's own wide form, which loads as any other.
TEST(SmartPathfinder, TheWideSavedFormKeepsItsBytes) {
    World w;
    auto map = std::make_unique<CZRMap>(TRect{0, 0, 40 * 16 - 1, 40 * 16 - 1});
    SetCurrentMap(map.get());
    w.map = std::move(map);
    SetRect(14, 0, 14, 10, 1);
    SetRect(26, 5, 26, 39, 1);
    CZRSmartPathfinder smart(true);
    ASSERT_TRUE(smart.HasData());
    ASSERT_TRUE(smart.GetData()->FitsNarrow());
    CZRPersistStreamSave s;
    s.AttachPort(std::make_unique<CZRMemPersistPort>());
    ASSERT_EQ(PersistCatch([&] { smart.GetData()->Persist(s, true); }), nullptr);
    const std::string wide = std::string("\x45\x00\x02", 3) + static_cast<CZRMemPersistPort*>(s.GetPort())->Bytes();
    static const char kGolden[] =
        "4500024449524701000000020000003000000030000000000000000000000000000000000000000000000000000000f0"
        "ffffffffffffffff0f0000f0ffffffffffffffff0f0000d00000705555555535000000d00000705555795535000000d0"
        "0000f05055795535000000d00000f05055795535000000900000f05055795535000000900000f0505579553500000090"
        "0000f00050795535000000900000000050795525000000f0ffffffffffffffff0f0000f0ffffffffffffffff0f0000f0"
        "ffffffffffffffff0f0000f0ffffffffffffffff0f0000f0ffffffffffffffff0f0000f0ffffffffffffffff0f0000f0"
        "ffffffffffffffff0f0000f0ffffffffffffffff0f0000f0ffffffffffffffff0f0000f0ffffffffffffffff0f0000f0"
        "ffffffffffffffff0f0000f0ffffffffffffffff0f0000f0ffffffffffffffff0f0000f0ffffffffffffffff0f0000f0"
        "ffffffffffffffff0f0000f0ffffffffffffffff0f0000f0ffffffffffffffff0f0000f0ffffffffffffffff0f0000f0"
        "ffffffffffffffff0f0000f0ffffffffffffffff0f0000f0ffffffffffffffff0f0000f0ffffffffffffffff0f0000f0"
        "ffffffffffffffff0f0000f0ffffffffffffffff0f0000f0ffffffffffffffff0f0000f0ffffffffffffffff0f000000"
        "000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
        "000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
        "000000000000000000000000000000000000000000000051000000000000000000000000000000010000000100000001"
        "000000010000000100000001000000000000000000000000000000000000000100000001000000010000000100000001"
        "000000000000000000000000000000000000000000000001000000010000000100000001000000ffff0000ffff0000ff"
        "ff0000ffff0000ffff0000ffff0000ffff0000ffff0000ffff0000ffff0000ffff0000ffff0000ffff0000ffff0000ff"
        "ff0000ffff0000ffff0000ffff0000ffff0000ffff0000ffff0000ffff0000ffff0000ffff0000ffff0000ffff0000ff"
        "ff0000ffff0000ffff0000ffff0000ffff0000ffff0000ffff0000ffff0000ffff0000ffff0000ffff0000ffff0000ff"
        "ff0000ffff0000ffff0000ffff0000ffff0000ffff0000ffff0000ffff0000ffff0000ffff0000ffff0000ffff0000ff"
        "ff0000ffff0000ffff0000ffff0000020000000100000000000000020000003800000078000000010000000100000000"
        "0000000000000028020000a800000001000000000000000000000001000000010000003a020002000000f8000000b800"
        "0000a80100004800000000000000";
    std::string hex;
    for (unsigned char ch : wide) {
        static const char kDigits[] = "0123456789abcdef";
        hex += kDigits[ch >> 4];
        hex += kDigits[ch & 15];
    }
    EXPECT_EQ(hex, kGolden);
    // It loads, into the same data (saved again, in the narrow form the finder picks for it).
    CZRSmartPathfinder* loaded = nullptr;
    ASSERT_EQ(Load(wide, &loaded), nullptr);
    ASSERT_TRUE(loaded->HasData());
    EXPECT_EQ(Save(loaded), Save(&smart));
    ASSERT_GE(smart.GetData()->Areas().size(), 2u);
    const TResult a = Find(smart, C(8, 8), C(32, 8)), b = Find(*loaded, C(8, 8), C(32, 8));
    EXPECT_EQ(a.status, kPathReached);
    EXPECT_EQ(a.points, b.points);
    delete loaded;
}

TEST(SmartPathfinder, DamagedDataIsRefusedAsInvalidFormat) {
    World w;
    UseMap(w);
    DrawObstacles();
    struct TDamage {
        const char* what;
        std::function<void(CZRSmartPathData&)> damage;
    };
    const TDamage cases[] = {
        {"link to an area beyond the count", [](CZRSmartPathData& d) { d.Areas()[0].links[0].area = 5000; }},
        {"link index beyond the links", [](CZRSmartPathData& d) { d.Areas()[0].links[0].link = 60000; }},
        {"link named by one side only", [](CZRSmartPathData& d) { d.Areas()[0].links.pop_back(); }},
        {"area index out of place", [](CZRSmartPathData& d) { d.Areas()[1].index = 0; }},
        {"centre off the map", [](CZRSmartPathData& d) { d.Areas()[2].cx = -5; }},
        {"link point off the map", [](CZRSmartPathData& d) { d.Links()[0].path.push_back(TPoint{1 << 30, 5}); }},
        {"cell naming a missing complex cell", [](CZRSmartPathData& d) { d.SetCellCode(10, 10, CZRSmartPathData::kComplexBase + 700); }},
        {"cell naming a missing area", [](CZRSmartPathData& d) { d.SetCellCode(10, 10, 0x7000); }},
        {"complex cell naming a missing area",
         [](CZRSmartPathData& d) {
             d.ComplexCells().push_back(SPFComplexCell{});
             d.ComplexCells().back().area[3] = 900;
         }},
        {"gate list naming a missing link",
         [](CZRSmartPathData& d) {
             d.GateData()[7] = std::make_unique<CZRLinksToClose>();
             d.GateData()[7]->links.push_back(99999);
         }},
    };
    for (const TDamage& c : cases) {
        CZRSmartPathfinder smart(true);
        ASSERT_GE(smart.GetData()->Areas().size(), 3u);
        c.damage(*smart.GetData());
        CZRSmartPathfinder* loaded = nullptr;
        EXPECT_EQ(Load(Save(&smart), &loaded), ERR_INVALIDFORMAT) << c.what;
        EXPECT_EQ(loaded, nullptr);
    }
    // Data of another map size.
    CZRSmartPathfinder smart(true);
    const std::string bytes = Save(&smart);
    auto other = std::make_unique<CZRMap>(TRect{0, 0, 64 * 16 - 1, 64 * 16 - 1});
    SetCurrentMap(other.get());
    CZRSmartPathfinder* loaded = nullptr;
    EXPECT_EQ(Load(bytes, &loaded), ERR_INVALIDFORMAT);
    SetCurrentMap(w.map.get());
}

}  // namespace smart_search_test
