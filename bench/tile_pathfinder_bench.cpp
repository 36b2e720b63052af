// The tile path finder on generated maps beside a textbook grid A*.
//
// Maps of 512 x 512 and 2048 x 2048 tiles: 20 % random blocks, a maze (one-tile corridors
// carved by a depth-first walk), rooms and corridors. 1000 fixed pairs of free start and goal
// tiles per map. Both searches run 4-neighbour A* with the same costs (131072 a step), the same
// estimate (straight distance to the goal) and the same budget of 8000 expansions. The textbook
// search uses std::priority_queue and dense arrays for the whole map (reset by a search stamp,
// not cleared); ours uses its 8 x 8 node blocks and its array heap. Figures: searches per
// second, expansions per second, budget hits, goals reached and the summed route lengths.
//
// After the timed searches, ours are compared pair by pair with the textbook's (run untimed on
// the same pairs): route lengths on every pair both reach, which pairs each reaches and which
// pairs each gives up on at the budget. A route's length is its 4-neighbour step count: our
// list skips the corner of every L-shaped step, so a diagonal step in it counts as the two
// 4-neighbour steps it stands for (|dx| + |dy|), which leaves the count unchanged. Counters:
// len_diff (both reach, lengths differ), reach_diff (one side only reaches), hit_diff (one side
// only hits the budget); the differing pairs are listed on stderr. The searches are not meant
// to expand the same nodes: ties go differently, and ours re-expands a closed tile that a tie
// re-parents, which spends budget; so a pair near the budget can be reached by one side only.
#include "path_bench_maps.h"

#include "game/movement/path.h"
#include "game/movement/tile_pathfinder.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace tile_pathfinder_bench {

using path_bench_maps::kKinds;
using path_bench_maps::TMapScene;
using path_bench_maps::TTextbook;

// One search's answer: steps (-1 unreached), expansions, whether the budget ran out.
struct TPairResult {
    int32_t steps = -1;
    int32_t expansions = 0;
    bool budgetHit = false;
};

struct TAgreement {
    int64_t lengthDiff = 0, reachDiff = 0, hitDiff = 0, textbookReached = 0, textbookHits = 0;
};

// Searches the pair again with our finder, keeping the expanded tiles: how many distinct tiles the
// expansions covered (fewer than the expansions when closed tiles were expanded again).
int32_t DistinctExpanded(CZRTilePathfinder& finder, TPoint a, TPoint b) {
    std::vector<TPoint> trace, tiles;
    finder.SetExpansionTrace(&trace);
    GetPathGoals().Begin(b.x * 16 + 8, b.y * 16 + 8, 0, nullptr);
    GetPathGoals().AddRing(b.x * 16 + 8, b.y * 16 + 8, 0);
    TPoint end{};
    finder.TileSearch(a.x * 16 + 8, a.y * 16 + 8, nullptr, &tiles, &end);
    finder.SetExpansionTrace(nullptr);
    std::sort(trace.begin(), trace.end(), [](TPoint p, TPoint q) { return p.y != q.y ? p.y < q.y : p.x < q.x; });
    return static_cast<int32_t>(std::unique(trace.begin(), trace.end()) - trace.begin());
}

TAgreement Compare(const TMapScene& scene, CZRTilePathfinder& finder, const std::vector<TPairResult>& ours, const char* label) {
    TTextbook tb(scene);
    TAgreement a;
    for (size_t i = 0; i < scene.pairs.size(); ++i) {
        const auto& [from, to] = scene.pairs[i];
        TPairResult t;
        t.steps = tb.Search(from, to, &t.expansions, &t.budgetHit);
        a.textbookReached += t.steps >= 0;
        a.textbookHits += t.budgetHit;
        const TPairResult& o = ours[i];
        const bool lengthDiffers = o.steps >= 0 && t.steps >= 0 && o.steps != t.steps;
        const bool reachDiffers = (o.steps >= 0) != (t.steps >= 0);
        const bool hitDiffers = o.budgetHit != t.budgetHit;
        a.lengthDiff += lengthDiffers;
        a.reachDiff += reachDiffers;
        a.hitDiff += hitDiffers;
        if (lengthDiffers || reachDiffers || hitDiffers)
            std::fprintf(stderr, "%s pair %zu (%d,%d)->(%d,%d): ours %d steps, %d expansions of %d tiles%s; textbook %d steps, %d expansions%s\n", label, i,
                         from.x, from.y, to.x, to.y, o.steps, o.expansions, DistinctExpanded(finder, from, to), o.budgetHit ? ", budget hit" : "", t.steps,
                         t.expansions, t.budgetHit ? ", budget hit" : "");
    }
    return a;
}

void BM_Tile(benchmark::State& state) {
    TMapScene scene(static_cast<int32_t>(state.range(0)), static_cast<int>(state.range(1)));
    CZRTilePathfinder finder;
    std::vector<TPairResult> ours(scene.pairs.size());
    std::vector<TPoint> tiles;
    int64_t searches = 0, expansions = 0, hits = 0, reached = 0, steps = 0;
    for (auto _ : state) {
        for (size_t i = 0; i < scene.pairs.size(); ++i) {
            const auto& [a, b] = scene.pairs[i];
            CZRPathGoals& goals = GetPathGoals();
            goals.Begin(b.x * 16 + 8, b.y * 16 + 8, 0, nullptr);
            goals.AddRing(b.x * 16 + 8, b.y * 16 + 8, 0);
            TPoint end{};
            const int32_t status = finder.TileSearch(a.x * 16 + 8, a.y * 16 + 8, nullptr, &tiles, &end);
            TPairResult& r = ours[i];
            r.expansions = finder.GetLastExpansions();
            r.budgetHit = r.expansions == CZRTilePathfinder::kBudget && status != kPathReached;
            r.steps = -1;
            ++searches;
            expansions += r.expansions;
            hits += r.budgetHit;
            if (status == kPathReached) {
                r.steps = 0;
                for (size_t k = 1; k < tiles.size(); ++k)
                    r.steps += std::abs(tiles[k].x - tiles[k - 1].x) + std::abs(tiles[k].y - tiles[k - 1].y);
                ++reached;
                steps += r.steps;
            }
        }
    }
    state.counters["searches/s"] = benchmark::Counter(static_cast<double>(searches), benchmark::Counter::kIsRate);
    state.counters["expansions/s"] = benchmark::Counter(static_cast<double>(expansions), benchmark::Counter::kIsRate);
    state.counters["budget_hits"] = static_cast<double>(hits) / state.iterations();
    state.counters["reached"] = static_cast<double>(reached) / state.iterations();
    state.counters["steps"] = static_cast<double>(steps) / state.iterations();
    char label[64];
    std::snprintf(label, sizeof label, "%s %d", kKinds[state.range(1)], static_cast<int>(state.range(0)));
    const TAgreement a = Compare(scene, finder, ours, label);
    state.counters["len_diff"] = static_cast<double>(a.lengthDiff);
    state.counters["reach_diff"] = static_cast<double>(a.reachDiff);
    state.counters["hit_diff"] = static_cast<double>(a.hitDiff);
    state.counters["tb_reached"] = static_cast<double>(a.textbookReached);
    state.counters["tb_budget_hits"] = static_cast<double>(a.textbookHits);
    state.SetLabel(kKinds[state.range(1)]);
}

void BM_Textbook(benchmark::State& state) {
    TMapScene scene(static_cast<int32_t>(state.range(0)), static_cast<int>(state.range(1)));
    TTextbook tb(scene);
    int64_t searches = 0, expansions = 0, hits = 0, reached = 0, steps = 0;
    for (auto _ : state) {
        for (const auto& [a, b] : scene.pairs) {
            int32_t ex = 0;
            bool hit = false;
            const int32_t s = tb.Search(a, b, &ex, &hit);
            ++searches;
            expansions += ex;
            hits += hit;
            if (s >= 0) {
                ++reached;
                steps += s;
            }
        }
    }
    state.counters["searches/s"] = benchmark::Counter(static_cast<double>(searches), benchmark::Counter::kIsRate);
    state.counters["expansions/s"] = benchmark::Counter(static_cast<double>(expansions), benchmark::Counter::kIsRate);
    state.counters["budget_hits"] = static_cast<double>(hits) / state.iterations();
    state.counters["reached"] = static_cast<double>(reached) / state.iterations();
    state.counters["steps"] = static_cast<double>(steps) / state.iterations();
    state.SetLabel(kKinds[state.range(1)]);
}

void Maps(benchmark::internal::Benchmark* b) {
    for (int64_t side : {512, 2048})
        for (int64_t kind : {0, 1, 2}) b->Args({side, kind});
    b->Iterations(1)->Unit(benchmark::kMillisecond);
}
BENCHMARK(BM_Tile)->Name("TileAStar_1000pairs")->Apply(Maps);
BENCHMARK(BM_Textbook)->Name("TextbookAStar_1000pairs")->Apply(Maps);

}  // namespace tile_pathfinder_bench
