// Path smoothing and the goal set.
//
// LinearizePath on 2000-tile routes (a serpentine between walls, a staircase across open
// ground) beside naive string pulling: from each anchor, every following tile is tested with a
// tile line and the anchor moves to the last one seen. Figures are routes per second.
//
// The goal set: 200 standing blockers (owner-less destination locks of radius 20, which the
// goal filter treats like standing units) around one destination; each round begins the set,
// adds six rings (300 down to 100) and finishes it. Beside it a naive filter: the same 96 ring
// points, each tested against every blocker. Figures are goal sets per second.
#include "game/map/map.h"
#include "game/movement/dest_lock.h"
#include "game/movement/path_goals.h"
#include "game/movement/path_lines.h"
#include "game/world/world.h"
#include "object/handle_table.h"
#include "object/thread_manager.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace path_smoothing_bench {

// Times two parts of path finding against plain versions of the same work: reducing a tile route
// to waypoints, and filtering ring points round a destination down to the free ones. TScene
// supplies the world both need, a map of 1024 x 1024 tiles of 16 units, and its destructor
// detaches the scheduler from the globals before that member dies. Routes are made of tile
// coordinates, while waypoints, blockers and goals are in map units. The waypoint and kept
// counters stand beside the speeds so that the results of each pair can be compared too.
struct TScene {
    TScene() : scheduler(1000, 32) {
        ResetHandleTable();
        GetWorld().ResetState();
        ResetWorld();
        SetGameSchedulers(&scheduler, nullptr, nullptr);
        GetWorld().SetMap(std::make_unique<CZRMap>(16384, 16384));
        map = GetCurrentMap();
    }
    ~TScene() {
        ResetWorld();
        SetGameSchedulers(nullptr, nullptr, nullptr);
        GetWorld().ResetState();
        ResetHandleTable();
    }
    void Block(int32_t tx0, int32_t ty0, int32_t tx1, int32_t ty1) {
        for (int32_t y = ty0; y <= ty1; ++y)
            for (int32_t x = tx0; x <= tx1; ++x) map->GetPassGrid().Set(x * 16, y * 16, 1);
    }
    CZRThreadManager scheduler;
    CZRMap* map = nullptr;
};

// Builds the route and blocks its walls in the scene as it goes. Row 0 runs along y = 4 from x = 4
// to 203, then down x = 203 to y = 7, past a wall at y = 6 over x = 0..200; row 1 comes back along
// y = 8 and descends at x = 4, past a wall over x = 8..210. The gap changes sides each row, so a
// straight line cannot skip the turns. At 203 tiles a row, the 2000th tile falls in the tenth row,
// which the size tests in the loops cut short.
std::vector<TPoint> Serpentine(TScene& s) {
    std::vector<TPoint> route;
    for (int32_t row = 0; route.size() < 2000; ++row) {
        const int32_t y = 4 + row * 4;
        for (int32_t i = 0; i < 200 && route.size() < 2000; ++i) route.push_back({row % 2 ? 203 - i : 4 + i, y});
        for (int32_t k = 1; k < 4 && route.size() < 2000; ++k) route.push_back({row % 2 ? 4 : 203, y + k});
        s.Block(row % 2 ? 8 : 0, y + 2, row % 2 ? 210 : 200, y + 2);
    }
    return route;
}

// A staircase of single steps across open ground, from tile (10, 10) to (1009, 1010).
std::vector<TPoint> Staircase() {
    std::vector<TPoint> route;
    TPoint p{10, 10};
    // Even steps go east and odd ones south: (10, 10), (11, 10), (11, 11). No tile is blocked, so
    // only the shape of the route matters.
    for (int i = 0; route.size() < 2000; ++i) {
        route.push_back(p);
        if (i % 2) ++p.y;
        else ++p.x;
    }
    return route;
}

// Needs a non-empty route, since c[0] is read at once. Waypoints are tile centres: tile 10 becomes
// 10 * 16 + 8 = 168.
void NaivePull(const std::vector<TPoint>& c, std::vector<TPoint>* out) {
    size_t anchor = 0;
    out->push_back(TPoint{c[0].x * 16 + 8, c[0].y * 16 + 8});
    while (anchor + 1 < c.size()) {
        // Starting from the next tile guarantees progress even when no line is clear, so the outer
        // loop always ends.
        size_t seen = anchor + 1;
        // The scan does not stop at the first blocked line, because a later tile may be visible
        // again. That makes the cost grow with the square of the route length when the anchors
        // advance slowly.
        for (size_t k = anchor + 1; k < c.size(); ++k) {
            TileLineResult r;
            WalkTileLine(c[k].x, c[k].y, c[anchor].x, c[anchor].y, &r);
            if (r.clear) seen = k;
        }
        anchor = seen;
        out->push_back(TPoint{c[anchor].x * 16 + 8, c[anchor].y * 16 + 8});
    }
}

template <bool Naive> void BM_Smooth(benchmark::State& state) {
    TScene s;
    // The scene is built for the staircase as well, though only the serpentine blocks tiles in it.
    // The route is made once, outside the timed loop; the output vector is new each round, so its
    // allocations count for both versions.
    const std::vector<TPoint> route = state.range(0) == 0 ? Serpentine(s) : Staircase();
    size_t points = 0;
    for (auto _ : state) {
        std::vector<TPoint> out;
        if (Naive) NaivePull(route, &out);
        else LinearizePath(route, &out, false);
        points = out.size();
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["routes/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["waypoints"] = static_cast<double>(points);
    state.SetLabel(state.range(0) == 0 ? "serpentine" : "staircase");
}
BENCHMARK(BM_Smooth<false>)->Name("LinearizePath_2000")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Smooth<true>)->Name("NaiveStringPulling_2000")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The scene is the first member, so the world exists before the locks and the searcher are created
// and outlives them. The fixed seed gives both goal benchmarks the same crowd.
struct TCrowd {
    TScene scene;
    std::vector<TPoint> blockers;
    std::unique_ptr<CZRMapObj> searcher;
    static constexpr TPoint kDest{4000, 4000};
    TCrowd() {
        ResetPathGoals();
        uint32_t seed = 99;
        auto next = [&seed](int32_t n) {
            seed = seed * 1103515245u + 12345u;
            return static_cast<int32_t>((seed >> 8) % static_cast<uint32_t>(n));
        };
        for (int i = 0; i < 200; ++i) {
            // Each coordinate falls in 3650..4349, a square that reaches past the largest ring, so
            // blockers lie on both sides of every ring.
            const TPoint p{kDest.x - 350 + next(700), kDest.y - 350 + next(700)};  // around (4000, 4000)
            CZRDestLock::Create(nullptr, p, 20);
            blockers.push_back(p);
        }
        searcher = std::make_unique<CZRMapObj>(nullptr, 1);
        searcher->SetPos(TPoint{1000, 1000}, false, false);
    }
    ~TCrowd() {
        // The searcher is freed by hand so that it is gone before the path goals are reset and the
        // world is torn down.
        searcher.reset();
        ResetPathGoals();
    }
};

void BM_GoalSet(benchmark::State& state) {
    TCrowd crowd;
    CZRPathGoals& g = GetPathGoals();
    size_t kept = 0;
    for (auto _ : state) {
        g.Begin(TCrowd::kDest.x, TCrowd::kDest.y, 300, crowd.searcher.get());
        // The radii are 300, 260, 220, 180, 140 and 100; the count n ends the loop, as r is still
        // 60 after the sixth ring.
        for (int32_t r = 300, n = 0; r >= 0 && n < 6; r -= 40, ++n) g.AddRing(TCrowd::kDest.x, TCrowd::kDest.y, r);
        g.Finish();
        kept = g.GetGoals().size();
        benchmark::DoNotOptimize(g.GetGoals().data());
    }
    state.counters["sets/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["kept"] = static_cast<double>(kept);
}
BENCHMARK(BM_GoalSet)->Name("GoalSet_200Blockers")->Unit(benchmark::kMicrosecond);

void BM_NaiveGoalFilter(benchmark::State& state) {
    TCrowd crowd;
    size_t kept = 0;
    for (auto _ : state) {
        std::vector<TPoint> goals;
        for (int32_t r = 300, n = 0; r >= 0 && n < 6; r -= 40, ++n)
            for (int32_t i = 0; i < 16; ++i) {
                // The points are taken one unit inside the nominal radius, so the ring of 300 is
                // sampled at 299.
                const int32_t d = r - 1;
                const TPoint p = CZRPathGoals::RingPoint(TCrowd::kDest.x, TCrowd::kDest.y, d, i);
                if (IsPassBlocked(p.x, p.y)) continue;
                bool free = true;
                for (const TPoint& b : crowd.blockers) {
                    const int64_t dx = p.x - b.x, dy = p.y - b.y;
                    // Squared distances avoid a root, and the limit is inclusive: an offset of
                    // (12, 16) gives 144 + 256 = 400 and rejects the point. The first blocker in
                    // reach settles it, so only points that are kept cost all 200 tests.
                    if (dx * dx + dy * dy <= 20 * 20) {
                        free = false;
                        break;
                    }
                }
                if (free) goals.push_back(p);
            }
        kept = goals.size();
        benchmark::DoNotOptimize(goals.data());
    }
    state.counters["sets/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["kept"] = static_cast<double>(kept);
}
BENCHMARK(BM_NaiveGoalFilter)->Name("NaiveGoalFilter_200Blockers")->Unit(benchmark::kMicrosecond);

}  // namespace path_smoothing_bench
