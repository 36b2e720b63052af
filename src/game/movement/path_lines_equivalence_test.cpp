// The smoothing reads the pass grid through a view built once per route; it must give exactly
// the waypoints of the rule applied tile by tile through IsTileBlocked. This file keeps that
// rule, and the long-route smoothing's, in their plainest form and compares them with the two
// smoothings on many routes: tile-finder routes on a map of random blocks, random walks that
// wander off the map's edge, 4-neighbour walks, walks along a maze's corridors, and a
// serpentine.
#include "game/movement/path_lines.h"

#include "engine/core/isqrt.h"
#include "game/movement/movement_world_test.h"
#include "game/movement/path_goals.h"
#include "game/movement/tile_pathfinder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace path_lines_equivalence_test {

bool PlainVisible(TPoint from, TPoint anchor, bool safe) {
    if (safe) {
        TileLineResult r;
        ForEachLineTile(anchor.x, anchor.y, from.x, from.y, [&](int32_t x, int32_t y) { return IsTileBlocked(x, y) ? (r.clear = 0, true) : false; });
        if (!r.clear) return false;
    }
    bool clear = true;
    ForEachLineTile(from.x, from.y, anchor.x, anchor.y, [&](int32_t x, int32_t y) { return IsTileBlocked(x, y) ? (clear = false, true) : false; });
    return clear;
}

// The smoothing rule, one IsTileBlocked call a tile and a square root a candidate.
void PlainLinearize(const std::vector<TPoint>& c, std::vector<TPoint>* out, bool safe) {
    auto centre = [](TPoint t) { return TPoint{t.x * 16 + 8, t.y * 16 + 8}; };
    const int64_t n = static_cast<int64_t>(c.size());
    if (n == 0) return;
    if (c[0] == c[static_cast<size_t>(n - 1)]) {
        out->push_back(centre(c[0]));
        return;
    }
    TPoint anchor = c[0];
    int64_t low = 0, t = 50, fellBackAt = -1, scansLeft = 8 * n + 64;
    while (scansLeft-- > 0) {
        int64_t k = n - 1;
        bool found = false;
        while (k >= low) {
            const TPoint tk = c[static_cast<size_t>(k)];
            if (!(k < n - 1 && tk == anchor) && PlainVisible(tk, anchor, safe)) {
                found = true;
                break;
            }
            const int64_t dx = tk.x - anchor.x, dy = tk.y - anchor.y, d2 = dx * dx + dy * dy;
            const int64_t d = ISqrt(d2 > 0xFFFFFFFFll ? 0xFFFFFFFFu : static_cast<uint32_t>(d2));
            k -= 1 + (d >= t ? d / 7 : 0);
        }
        if (found && k == n - 1) {
            out->push_back(centre(anchor));
            return;
        }
        if (!found) {
            t += 250;
            if (t <= 500) continue;
            t = 50;
            if (fellBackAt == low) {
                if (low + 1 >= n) return;
                out->push_back(centre(anchor));
                ++low;
            }
            fellBackAt = low;
            anchor = c[static_cast<size_t>(low)];
            continue;
        }
        if (safe) {
            out->push_back(centre(anchor));
            anchor = c[static_cast<size_t>(k)];
            continue;
        }
        TileLineResult rec;
        int64_t i = k + 1;
        for (; i < n; ++i) {
            const TPoint cj = c[static_cast<size_t>(i)];
            WalkTileLine(cj.x, cj.y, anchor.x, anchor.y, &rec);
            if (!rec.clear) break;
        }
        TPoint next = c[static_cast<size_t>(k)];
        if (i < n) {
            const TRect sq{rec.blocked.x - 2, rec.blocked.y - 2, rec.blocked.x + 2, rec.blocked.y + 2};
            const TPoint from = c[static_cast<size_t>(i - 1)];
            ForEachLineTile(from.x, from.y, anchor.x, anchor.y, [&](int32_t x, int32_t y) {
                if (x < sq.left || x > sq.right || y < sq.top || y > sq.bottom) return false;
                next = TPoint{x, y};
                return true;
            });
        }
        out->push_back(centre(anchor));
        anchor = next;
        t = 50;
        low = k;
    }
}

// Whether a unit can walk the straight piece between two tiles: both tile lines clear, and
// every diagonal step of either with both tiles beside it free.
bool PlainWalkable(TPoint a, TPoint b) {
    auto oneWay = [](TPoint from, TPoint to) {
        bool clear = true;
        TPoint prev = from;
        ForEachLineTile(from.x, from.y, to.x, to.y, [&](int32_t x, int32_t y) {
            if (IsTileBlocked(x, y) || (x != prev.x && y != prev.y && (IsTileBlocked(x, prev.y) || IsTileBlocked(prev.x, y))))
                clear = false;
            prev = TPoint{x, y};
            return !clear;
        });
        return clear;
    };
    return oneWay(b, a) && oneWay(a, b);
}

// The long-route smoothing's rule: a diagonal route step past a wall goes round through the
// free side tile; a straight run of free tiles along a row or a column is taken whole (and
// ends the waypoint's reach when it ends in such a diagonal); then steps that double while the
// waypoint sees their tile, and halving.
void PlainLongRoute(const std::vector<TPoint>& c, std::vector<TPoint>* out) {
    auto centre = [](TPoint t) { return TPoint{t.x * 16 + 8, t.y * 16 + 8}; };
    auto cutsCorner = [](TPoint a, TPoint b) {
        return std::abs(a.x - b.x) == 1 && std::abs(a.y - b.y) == 1 && (IsTileBlocked(b.x, a.y) || IsTileBlocked(a.x, b.y));
    };
    const size_t n = c.size();
    if (n == 0) return;
    for (size_t i = 0;;) {
        out->push_back(centre(c[i]));
        if (i + 1 >= n) return;
        const TPoint a = c[i], b = c[i + 1];
        if (cutsCorner(a, b)) {
            if (!IsTileBlocked(b.x, a.y)) out->push_back(centre(TPoint{b.x, a.y}));
            else if (!IsTileBlocked(a.x, b.y)) out->push_back(centre(TPoint{a.x, b.y}));
            ++i;
            continue;
        }
        size_t lo = i + 1, hi = n, step = 1;
        auto sees = [&](size_t j) { return PlainWalkable(c[i], c[j]); };
        if (lo == n - 1) {
            if (sees(lo)) return;
            i = lo;
            continue;
        }
        const int32_t ux = b.x - a.x, uy = b.y - a.y;
        if (std::abs(ux) + std::abs(uy) == 1) {
            size_t k = i;
            while (k + 1 < n && c[k + 1].x - c[k].x == ux && c[k + 1].y - c[k].y == uy && !IsTileBlocked(c[k + 1].x, c[k + 1].y)) ++k;
            if (k == n - 1) return;
            if (k > i) {
                lo = k;
                if (cutsCorner(c[k], c[k + 1])) {
                    i = lo;
                    continue;
                }
            }
        }
        while (hi == n) {
            const size_t j = std::min(lo + step, n - 1);
            if (!sees(j)) {
                hi = j;
                break;
            }
            if (j == n - 1) return;
            lo = j;
            step *= 2;
        }
        while (hi - lo > 1) {
            const size_t mid = lo + (hi - lo) / 2;
            if (sees(mid)) lo = mid;
            else hi = mid;
        }
        i = lo;
    }
}

struct TRng {
    uint32_t s;
    uint32_t Next(uint32_t n) {
        s = s * 1103515245u + 12345u;
        return (s >> 8) % n;
    }
};

void ExpectSame(const std::vector<TPoint>& route, const char* what, int index) {
    for (bool safe : {false, true}) {
        std::vector<TPoint> fast, plain;
        LinearizePath(route, &fast, safe);
        PlainLinearize(route, &plain, safe);
        ASSERT_EQ(fast, plain) << what << " " << index << " safe " << safe << " (" << route.size() << " tiles)";
    }
    std::vector<TPoint> fast, plain;
    LinearizeLongRoute(route, &fast);
    PlainLongRoute(route, &plain);
    ASSERT_EQ(fast, plain) << what << " " << index << " long-route smoothing (" << route.size() << " tiles)";
}

// The smoothing turns down far tiles behind a wholly blocked arc around the anchor, and lines
// whose tile on ring 1 or 2 is blocked. That rests on the line from P to A meeting each ring
// around A once, inside P's octant (at ring r its driving offset is r and its minor offset lies
// between 0 and r on P's side), and on rings 1 and 2 at the offsets the smoothing computes.
TEST(LinearizePathEquivalence, LinesMeetEachRingOnceInsideTheirOctant) {
    for (int32_t dx = -70; dx <= 70; ++dx)
        for (int32_t dy = -70; dy <= 70; ++dy) {
            const bool xDrives = std::abs(dy) < std::abs(dx);
            const int32_t m = std::max(std::abs(dx), std::abs(dy));
            const int32_t sd = (xDrives ? dx : dy) < 0 ? -1 : 1, sa = (xDrives ? dy : dx) < 0 ? -1 : 1;
            const int32_t minor = xDrives ? std::abs(dy) : std::abs(dx);
            int32_t ring = m + 1;
            bool ok = true;
            ForEachLineTile(dx, dy, 0, 0, [&](int32_t x, int32_t y) {
                const int32_t drive = xDrives ? x : y, across = xDrives ? y : x;
                --ring;
                ok = ok && drive == sd * ring && across * sa >= 0 && across * sa <= ring;
                // The offsets off the axis on rings 1 and 2 that the smoothing computes.
                if (ring == 1) ok = ok && across * sa == (2 * minor > m ? 1 : 0);
                if (ring == 2) ok = ok && across * sa == (4 * minor > m ? 1 : 0) + (4 * minor > 3 * m ? 1 : 0);
                return false;
            });
            ASSERT_TRUE(ok && ring == 0) << dx << "," << dy;
        }
}

TEST(LinearizePathEquivalence, SameWaypointsAsTheTileByTileRule) {
    movetest::World w;
    // 256 x 256 tiles: 22 % random blocks, and a wall with one gap so some routes wind.
    TRng rng{99};
    for (int32_t y = 0; y < 256; ++y)
        for (int32_t x = 0; x < 256; ++x)
            if (rng.Next(100) < 22 || (x == 128 && y != 200)) w.Block(TRect{x * 16, y * 16, x * 16 + 15, y * 16 + 15});
    CZRTilePathfinder finder;
    int routes = 0;
    for (int i = 0; i < 120; ++i) {
        const TPoint a{static_cast<int32_t>(rng.Next(256)), static_cast<int32_t>(rng.Next(256))};
        const TPoint b{static_cast<int32_t>(rng.Next(256)), static_cast<int32_t>(rng.Next(256))};
        GetPathGoals().Begin(b.x * 16 + 8, b.y * 16 + 8, 0, nullptr);
        GetPathGoals().AddPoint(b.x * 16 + 8, b.y * 16 + 8);
        std::vector<TPoint> tiles;
        TPoint end{};
        finder.TileSearch(a.x * 16 + 8, a.y * 16 + 8, nullptr, &tiles, &end);
        if (tiles.size() < 3) continue;
        ++routes;
        ExpectSame(tiles, "tile route", i);
    }
    EXPECT_GT(routes, 60);
    // Random 8-neighbour walks that ignore the blocks and cross the map's edges.
    for (int i = 0; i < 60; ++i) {
        std::vector<TPoint> walk{{static_cast<int32_t>(rng.Next(20)) - 4, static_cast<int32_t>(rng.Next(256))}};
        const int len = 2 + static_cast<int>(rng.Next(i < 40 ? 300 : 1500));
        for (int k = 0; k < len; ++k)
            walk.push_back({walk.back().x + static_cast<int32_t>(rng.Next(3)) - 1 + (k % 3 == 0), walk.back().y + static_cast<int32_t>(rng.Next(3)) - 1});
        ExpectSame(walk, "walk", i);
    }
    // 4-neighbour walks over the blocks: straight runs that end at turns whose inner corner
    // tile is free or blocked, and at blocked tiles.
    for (int i = 0; i < 40; ++i) {
        std::vector<TPoint> walk{{static_cast<int32_t>(rng.Next(256)), static_cast<int32_t>(rng.Next(256))}};
        const int len = 2 + static_cast<int>(rng.Next(600));
        for (int k = 0; k < len; ++k) {
            const uint32_t dir = rng.Next(4), run = 1 + rng.Next(4);
            for (uint32_t r = 0; r < run; ++r)
                walk.push_back({walk.back().x + (dir == 0) - (dir == 1), walk.back().y + (dir == 2) - (dir == 3)});
        }
        ExpectSame(walk, "4-neighbour walk", i);
    }
}

// One-tile corridors, where most route tiles near a waypoint are hidden behind walls: walks
// along the corridors, of a few hundred tiles.
TEST(LinearizePathEquivalence, SameWaypointsOnMazeCorridors) {
    movetest::World w;
    TRng rng{7};
    constexpr int32_t kCells = 40;  // corridor tiles at 2i + 1, 2j + 1
    constexpr int32_t kTiles = 2 * kCells + 1;
    std::vector<uint8_t> open(static_cast<size_t>(kTiles) * kTiles, 0);
    auto at = [&](int32_t x, int32_t y) -> uint8_t& { return open[static_cast<size_t>(y) * kTiles + x]; };
    std::vector<int32_t> stack{0};
    std::vector<uint8_t> seen(static_cast<size_t>(kCells) * kCells, 0);
    seen[0] = 1;
    at(1, 1) = 1;
    while (!stack.empty()) {
        const int32_t c = stack.back(), cx = c % kCells, cy = c / kCells;
        int32_t options[4], n = 0;
        static constexpr int32_t kDx[4] = {1, -1, 0, 0}, kDy[4] = {0, 0, 1, -1};
        for (int k = 0; k < 4; ++k) {
            const int32_t nx = cx + kDx[k], ny = cy + kDy[k];
            if (nx >= 0 && ny >= 0 && nx < kCells && ny < kCells && !seen[static_cast<size_t>(ny * kCells + nx)]) options[n++] = k;
        }
        if (!n) {
            stack.pop_back();
            continue;
        }
        const int k = options[rng.Next(static_cast<uint32_t>(n))];
        const int32_t nx = cx + kDx[k], ny = cy + kDy[k];
        seen[static_cast<size_t>(ny * kCells + nx)] = 1;
        at(2 * cx + 1 + kDx[k], 2 * cy + 1 + kDy[k]) = 1;
        at(2 * nx + 1, 2 * ny + 1) = 1;
        stack.push_back(ny * kCells + nx);
    }
    for (int32_t y = 0; y < kTiles; ++y)
        for (int32_t x = 0; x < kTiles; ++x)
            if (!at(x, y)) w.Block(TRect{x * 16, y * 16, x * 16 + 15, y * 16 + 15});
    for (int i = 0; i < 40; ++i) {
        std::vector<TPoint> walk{{1, 1}};
        const size_t len = 100 + rng.Next(500);
        while (walk.size() < len) {
            const TPoint p = walk.back();
            const uint32_t k = rng.Next(4);
            const TPoint q{p.x + (k == 0 ? 1 : k == 1 ? -1 : 0), p.y + (k == 2 ? 1 : k == 3 ? -1 : 0)};
            if (q.x >= 0 && q.y >= 0 && q.x < kTiles && q.y < kTiles && at(q.x, q.y)) walk.push_back(q);
        }
        ExpectSame(walk, "maze walk", i);
        // The cheaper smoothing of long routes: a chain of waypoints, each seeing the next,
        // from the route's first tile to one that sees its last.
        std::vector<TPoint> pts;
        LinearizeLongRoute(walk, &pts);
        ASSERT_FALSE(pts.empty());
        EXPECT_EQ(pts.front(), (TPoint{24, 24}));
        pts.push_back(TPoint{walk.back().x * 16 + 8, walk.back().y * 16 + 8});
        // No piece crosses a wall's corner: in these corridors every piece runs along one row
        // or one column (walls stand on every tile of even x and even y).
        for (size_t k = 1; k < pts.size(); ++k) {
            TileLineResult line;
            WalkTileLine(pts[k].x >> 4, pts[k].y >> 4, pts[k - 1].x >> 4, pts[k - 1].y >> 4, &line);
            EXPECT_EQ(line.clear, 1) << "walk " << i << " waypoint " << k;
            EXPECT_TRUE(pts[k].x == pts[k - 1].x || pts[k].y == pts[k - 1].y) << "walk " << i << " waypoint " << k;
        }
    }
}

}  // namespace path_lines_equivalence_test
