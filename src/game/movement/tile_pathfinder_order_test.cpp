// The tile path finder against a plain model of its search: the same expansions in the same
// order, and the same routes, end points and statuses on generated maps, goal sets of every shape, units with the
// free-place fallback, and runs long enough to cross the searches that free all node memory.
//
// The model keeps one dense node array and a heap of node pointers compared by their live keys,
// written straight from the rules: any change of storage or heap layout in the finder must leave
// every answer equal to the model's.
#include "game/movement/tile_pathfinder.h"

#include "game/map/map.h"
#include "game/movement/dest_lock.h"
#include "game/movement/movement_world_test.h"
#include "game/movement/path.h"
#include "game/movement/path_goals.h"
#include "game/movement/path_lines.h"
#include "game/world/world.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

namespace tile_pathfinder_order_test {

// The search as the rules state it, nothing cached.
class CModel {
public:
    // The nodes are one row-major array over the whole map, so a tile's state never depends on
    // which tiles were touched before it.
    explicit CModel(int32_t side) : m_Side(side), m_Nodes(static_cast<size_t>(side) * side) {}

    std::vector<TPoint> trace;

    // Expects the caller to have begun and filled the global goal set, which is finished here
    // before its nearest point is read. The answer goes to tiles, from the start tile on, and to
    // end; the trace is appended to and not cleared.
    int32_t Search(int32_t x, int32_t y, CZRMapObj* unit, std::vector<TPoint>* tiles, TPoint* end, int32_t* expansions) {
        CZRPathGoals& goals = GetPathGoals();
        goals.Finish();
        if (unit) SetGoalSearchUnit(unit);
        const TPoint target = goals.GetNearest();
        const TPoint tt{target.x >> 4, target.y >> 4};
        // Costs side x side writes per search, but leaves nothing of the previous search behind: h
        // 0 and g 0xFFFFFFFF make each tile unreached again.
        for (TNode& n : m_Nodes) n = TNode{};
        m_Heap.clear();
        int32_t status = kPathNotReached, budget = CZRTilePathfinder::kBudget;
        *expansions = 0;
        tiles->clear();
        *end = TPoint{x, y};
        // The distance is cut down to whole cost units: 3 tiles across and 4 down give 5 x 131072
        // = 655360. The cap of 0xFFFFFFFE keeps a huge distance from looking like the closed mark
        // 0xFFFFFFFF.
        auto estimate = [&](int32_t tx, int32_t ty) {
            const double dx = static_cast<double>(tx) - tt.x, dy = static_cast<double>(ty) - tt.y;
            const double e = std::sqrt(dx * dx + dy * dy) * 131072.0;
            return e >= 4294967295.0 ? 0xFFFFFFFEu : static_cast<uint32_t>(e);
        };
        auto inside = [&](int32_t tx, int32_t ty) { return tx >= 0 && ty >= 0 && tx < m_Side && ty < m_Side; };
        const int32_t sx = x >> 4, sy = y >> 4;
        // A start off the map has no node, so it answers before anything is expanded: its own tile
        // as the route, the start as end point, 0 expansions.
        if (!inside(sx, sy)) {
            tiles->push_back(TPoint{sx, sy});
            return status;
        }
        TNode* start = At(sx, sy);
        *start = TNode{sx, sy, estimate(sx, sy), 0, nullptr};
        Push(start);
        TNode* best = start;
        uint32_t bestH = start->h;
        TNode* goal = nullptr;
        const int32_t dx[4] = {0, -1, 0, 1}, dy[4] = {1, 0, -1, 0};
        for (;;) {
            TNode* n = Pop();
            // The pop comes before the budget test, so the entry taken once the budget is spent is
            // dropped without being traced or counted. An empty heap ends the search the same way.
            if (!n || budget == 0) break;
            --budget;
            ++*expansions;
            trace.emplace_back(TPoint{n->tx, n->ty});
            // The goal test is made when a tile is expanded, not when it is first reached, so the
            // goal tile counts as an expansion and is the last one in the trace.
            if (const TPoint* gp = goals.GetCellPoint(n->tx, n->ty)) {
                *end = *gp;
                status = kPathReached;
                goal = n;
                break;
            }
            for (int k = 0; k < 4; ++k) {
                const int32_t ux = n->tx + dx[k], uy = n->ty + dy[k];
                if (!inside(ux, uy) || IsTileBlocked(ux, uy)) continue;
                TNode* u = At(ux, uy);
                const uint32_t newg = n->g + CZRTilePathfinder::kStepCost;
                if (u->g < newg) continue;
                // On equal cost tile (11, 10) takes the new parent, as 11 XOR 10 is 1, while (11,
                // 11) keeps its first one. A closed tile that passes here is opened and pushed
                // again.
                if (u->g == newg && !((ux ^ uy) & 1)) continue;
                // The target tile's estimate is 0, so it looks unopened even while it sits in the
                // heap; reaching it again pushes a second entry. Another open tile is not pushed
                // again: its entry shows the lower cost through the live key.
                const bool open = u->h != 0 && u->h != 0xFFFFFFFFu;
                u->tx = ux;
                u->ty = uy;
                u->g = newg;
                u->parent = n;
                if (!open) {
                    u->h = estimate(ux, uy);
                    Push(u);
                }
            }
            // Only expanded tiles compete, and the strict comparison keeps the earliest of equally
            // close ones. It must read h before the line below overwrites it with the closed mark.
            if (n->h < bestH) {
                best = n;
                bestH = n->h;
            }
            n->h = 0xFFFFFFFFu;
        }
        TNode* first = goal ? goal : best;
        if (!goal) {
            if (!unit) {
                *end = TPoint{first->tx * 16 + 8, first->ty * 16 + 8};
            } else {
                TNode* fit = nullptr;
                // Walks from the closest tile back toward the start and takes the first tile whose
                // centre has room for the unit. Parent links end at the start, because a parent's
                // g is lower than its child's.
                for (TNode* p = first; p && !fit; p = p->parent)
                    if (IsPlaceFree(unit, p->tx * 16 + 8, p->ty * 16 + 8, MovementRadius(unit))) fit = p;
                // With no free place on the way back the route is the start tile alone, and the
                // end point is the exact start position instead of a tile centre.
                first = fit ? fit : start;
                *end = fit ? TPoint{fit->tx * 16 + 8, fit->ty * 16 + 8} : TPoint{x, y};
            }
        }
        for (TNode* nd = first; nd;) {
            tiles->push_back(TPoint{nd->tx, nd->ty});
            TNode* p = nd->parent;
            // A tile one step away on both axes from its grandparent forms an L, so the corner
            // between them is left out: (12, 11), (12, 10), (11, 10) becomes (12, 11), (11, 10).
            // The walk runs from the end, which decides which corners go in a staircase.
            if (p && p->parent && std::abs(nd->tx - p->parent->tx) == 1 && std::abs(nd->ty - p->parent->ty) == 1) nd = p->parent;
            else nd = p;
        }
        std::reverse(tiles->begin(), tiles->end());
        return status;
    }

private:
    struct TNode {
        int32_t tx = 0, ty = 0;
        uint32_t h = 0;
        uint32_t g = 0xFFFFFFFFu;
        TNode* parent = nullptr;
    };
    // The sum wraps in 32 bits: a closed node with g 262144 has the key 262143. Because it is
    // computed at each comparison, a second entry of the target tile changes its key when the
    // first one closes it, without moving in the heap.
    static uint32_t Key(const TNode* n) { return n->h + n->g; }
    TNode* At(int32_t tx, int32_t ty) { return &m_Nodes[static_cast<size_t>(ty) * m_Side + tx]; }
    void Push(TNode* n) {
        m_Heap.push_back(n);
        size_t i = m_Heap.size() - 1;
        // The strict comparison leaves a new entry below a parent with the same key; using >= here
        // would change the order of expansion.
        while (i > 0 && Key(m_Heap[(i - 1) / 2]) > Key(n)) {
            m_Heap[i] = m_Heap[(i - 1) / 2];
            i = (i - 1) / 2;
        }
        m_Heap[i] = n;
    }
    TNode* Pop() {
        if (m_Heap.empty()) return nullptr;
        TNode* top = m_Heap[0];
        TNode* last = m_Heap.back();
        m_Heap.pop_back();
        const size_t n = m_Heap.size();
        // The only entry was also the last one, so the vector is empty by now and there is no slot
        // to write back to.
        if (n == 0) return top;
        size_t hole = 0;
        while (2 * hole + 1 < n) {
            const size_t l = 2 * hole + 1, r = l + 1;
            // The descent ignores the last entry's key and goes down to a leaf, and the right
            // child wins a tie. Both choices decide how equal keys lie in the heap, and so which
            // tile is expanded next.
            const size_t c = (r < n && Key(m_Heap[r]) <= Key(m_Heap[l])) ? r : l;
            m_Heap[hole] = m_Heap[c];
            hole = c;
        }
        while (hole > 0 && Key(m_Heap[(hole - 1) / 2]) > Key(last)) {
            m_Heap[hole] = m_Heap[(hole - 1) / 2];
            hole = (hole - 1) / 2;
        }
        m_Heap[hole] = last;
        return top;
    }

    int32_t m_Side;
    std::vector<TNode> m_Nodes;
    std::vector<TNode*> m_Heap;
};

// A linear congruential generator whose state wraps at 32 bits, so a seed gives the same map
// everywhere. The low 8 bits are shifted out because they repeat with short periods. From seed 77
// the first Next(100) gives 39, which leaves tile (0, 0) open at 25 %. n must be above 0.
struct TRng {
    uint32_t s;
    int32_t Next(int32_t n) {
        s = s * 1103515245u + 12345u;
        return static_cast<int32_t>((s >> 8) % static_cast<uint32_t>(n));
    }
};

// Blocks tiles of the current map: kind 0 random 25 %, 1 long walls with gaps, 2 closed boxes
// (unreachable goals inside), 3 a sparse field, 4 nothing.
void BlockTiles(int32_t side, int kind, TRng& rng) {
    ZRGridPass& pass = GetCurrentMap()->GetPassGrid();
    // Takes tiles and turns them into map units for the pass grid. Tiles outside the map are
    // ignored, so walls and boxes may run over the edge.
    auto block = [&](int32_t tx, int32_t ty) {
        if (tx >= 0 && ty >= 0 && tx < side && ty < side) pass.Set(static_cast<uint32_t>(tx) * 16, static_cast<uint32_t>(ty) * 16, 1);
    };
    if (kind == 4) return;
    if (kind == 0 || kind == 3) {
        for (int32_t ty = 0; ty < side; ++ty)
            for (int32_t tx = 0; tx < side; ++tx)
                if (rng.Next(100) < (kind == 0 ? 25 : 6)) block(tx, ty);
    } else if (kind == 1) {
        for (int32_t wall = 0; wall < side / 6; ++wall) {
            const int32_t at = rng.Next(side), from = rng.Next(side), len = 10 + rng.Next(side);
            const bool vertical = rng.Next(2) != 0;
            for (int32_t i = from; i < from + len; ++i)
                if (rng.Next(40) != 0) vertical ? block(at, i) : block(i, at);
        }
    } else {
        for (int32_t box = 0; box < side / 8; ++box) {
            const int32_t x0 = rng.Next(side), y0 = rng.Next(side), w = 3 + rng.Next(20), h = 3 + rng.Next(20);
            for (int32_t i = 0; i <= w; ++i) {
                block(x0 + i, y0);
                block(x0 + i, y0 + h);
            }
            for (int32_t j = 0; j <= h; ++j) {
                block(x0, y0 + j);
                block(x0 + w, y0 + j);
            }
        }
    }
}

struct TCase {
    TRect bounds;  // the map's bounds in map units
    int kind;
};

void RunCase(movetest::World& w, const TCase& c, uint32_t seed, bool withUnits, bool near) {
    auto map = std::make_unique<CZRMap>(c.bounds);
    SetCurrentMap(map.get());
    // The bounds are inclusive, hence the + 1, and a partial last tile is dropped: 0 to 1603 gives
    // 1604 / 16 = 100 tiles, 40 to 2087 gives 128.
    const int32_t side = static_cast<int32_t>((static_cast<int64_t>(c.bounds.right) - c.bounds.left + 1) / 16);
    TRng rng{seed};
    BlockTiles(side, c.kind, rng);
    std::vector<CZRUnit*> units;
    CZRUnit* me = nullptr;
    if (withUnits) {
        for (int i = 0; i < 12; ++i) units.push_back(w.Spawn("Enemy", {rng.Next(side * 16), rng.Next(side * 16)}, 1));
        me = w.Spawn("Walker", {rng.Next(side * 16), rng.Next(side * 16)});
    }
    CZRTilePathfinder finder;
    std::vector<TPoint> trace;
    finder.SetExpansionTrace(&trace);
    CModel model(side);
    int reached = 0, unreached = 0;
    for (int i = 0; i < (near ? 200 : 70); ++i) {
        SCOPED_TRACE(testing::Message() << "search " << i);
        int32_t sx = rng.Next(side * 16), sy = rng.Next(side * 16);
        // Searches 5, 28, 51 and so on start two tiles beyond the right edge.
        if (i % 23 == 5) sx = side * 16 + 40;  // a start off the map
        int32_t gx = rng.Next(side * 16), gy = rng.Next(side * 16);
        int shape = rng.Next(4);
        if (near) {
            // No goal point near the start: the search passes the target tile (estimate 0, the
            // one node the heap can hold twice), closes it and goes on to the budget.
            gx = sx + rng.Next(400) - 200;
            gy = sy + rng.Next(400) - 200;
            shape = 2;
        }
        CZRMapObj* unit = me && rng.Next(2) ? me : nullptr;
        auto begin = [&] {
            if (shape == 0) {  // one point
                GetPathGoals().Begin(gx, gy, 0, unit);
                GetPathGoals().AddRing(gx, gy, 0);
            } else if (shape == 1) {  // a ring: goal points in several cells
                GetPathGoals().Begin(gx, gy, 120, unit);
                GetPathGoals().AddRing(gx, gy, 40 + rng.Next(60));
            } else if (shape == 2) {  // nothing added: the search aims at the centre and never ends early
                GetPathGoals().Begin(gx, gy, 30, unit);
            } else {  // points scattered over a wide square
                GetPathGoals().Begin(gx, gy, 600, unit);
                for (int k = 0; k < 6; ++k) GetPathGoals().AddPoint(gx - 600 + rng.Next(1200), gy - 600 + rng.Next(1200));
            }
        };
        // Rings and scattered points draw random numbers while the goal set is filled. Going back
        // to this state before the second fill gives the finder the same goals as the model.
        const uint32_t keep = rng.s;
        begin();
        std::vector<TPoint> want, got;
        TPoint wantEnd{}, gotEnd{};
        int32_t wantExp = 0;
        model.trace.clear();
        trace.clear();
        const int32_t wantStatus = model.Search(sx, sy, unit, &want, &wantEnd, &wantExp);
        rng.s = keep;
        begin();
        const int32_t gotStatus = finder.TileSearch(sx, sy, unit, &got, &gotEnd);
        ASSERT_EQ(gotStatus, wantStatus);
        ASSERT_EQ(gotEnd, wantEnd);
        ASSERT_EQ(got, want);
        ASSERT_EQ(finder.GetLastExpansions(), wantExp);
        // Compares the expanded tiles one by one, repeats included, so a different choice between
        // equal keys shows even when the route comes out the same.
        ASSERT_EQ(trace, model.trace);
        (gotStatus == kPathReached ? reached : unreached) += 1;
        if (finder.GetSearchCount() % 16 == 0) {
            // The bound leaves room for blocks cut by the map edge: a side of 100 needs at most 13
            // x 13 = 169 blocks and may have 156 + 100 = 256.
            EXPECT_LE(finder.GetAllocatedBlocks(), static_cast<size_t>(side * side / 64 + side));
        }
    }
    // Near runs add no goal point, so none of their searches can reach one.
    if (!near) {
        EXPECT_GT(reached, 0);
    }
    EXPECT_GT(unreached, 0);
    for (CZRUnit* u : units) delete u;
    delete me;
    // The world's own map must be current again before the local map is destroyed on return.
    SetCurrentMap(w.map.get());
}

}  // namespace tile_pathfinder_order_test

TEST(TilePathfinderOrder, AnswersEqualTheModelOnGeneratedMaps) {
    using tile_pathfinder_order_test::TCase;
    // Square maps from the origin (the pass grid read directly), a side that is no multiple of 8,
    // a last tile only partly on the map, and bounds that start away from the origin.
    const TCase cases[] = {
        {TRect{0, 0, 4095, 4095}, 0}, {TRect{0, 0, 4095, 4095}, 1}, {TRect{0, 0, 4095, 4095}, 2},
        {TRect{0, 0, 4095, 4095}, 3}, {TRect{0, 0, 1599, 1599}, 0}, {TRect{0, 0, 1603, 1603}, 1},
        {TRect{40, 40, 2087, 2087}, 0},
    };
    movetest::World w;
    uint32_t seed = 77;
    for (const TCase& c : cases)
        for (bool units : {false, true}) {
            SCOPED_TRACE(testing::Message() << "map " << c.bounds.right << " kind " << c.kind << " units " << units);
            tile_pathfinder_order_test::RunCase(w, c, seed++, units, false);
            // A failed ASSERT leaves only RunCase, so the loops have to stop by themselves.
            if (HasFatalFailure()) return;
        }
}

TEST(TilePathfinderOrder, AnswersEqualTheModelAroundATargetWithoutGoal) {
    using tile_pathfinder_order_test::TCase;
    // Even the smaller open map has 100 x 100 = 10000 tiles, more than the budget of 8000.
    const TCase cases[] = {{TRect{0, 0, 4095, 4095}, 4}, {TRect{0, 0, 4095, 4095}, 3}, {TRect{0, 0, 1599, 1599}, 4}};
    movetest::World w;
    uint32_t seed = 401;
    for (const TCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "map " << c.bounds.right << " kind " << c.kind);
        tile_pathfinder_order_test::RunCase(w, c, seed++, false, true);
        if (HasFatalFailure()) return;
    }
}
