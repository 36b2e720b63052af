// The tile path finder on generated maps beside a textbook grid A*.
//
// Maps of 512 x 512 and 2048 x 2048 tiles: 20 % random blocks, a maze (one-tile corridors
// carved by a depth-first walk), rooms and corridors. 1000 fixed pairs of free start and goal
// tiles per map. Both searches run 4-neighbour A* with the same costs (131072 a step), the same
// estimate (straight distance to the goal) and the same budget of 8000 expansions. The textbook
// search uses std::priority_queue and dense arrays for the whole map (reset by a search stamp,
// not cleared); ours uses its 8 x 8 node blocks and its array heap. Figures: searches per
// second, expansions per second, budget hits, goals reached, and the 4-neighbour step count of
// the routes (ours counted from its list, whose L-shaped corners are skipped) against the
// textbook's.
#include "path_bench_maps.h"

#include "game/movement/path.h"
#include "game/movement/tile_pathfinder.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

namespace tile_pathfinder_bench {

using path_bench_maps::kKinds;
using path_bench_maps::TMapScene;
using path_bench_maps::TTextbook;

void BM_Tile(benchmark::State& state) {
    TMapScene scene(static_cast<int32_t>(state.range(0)), static_cast<int>(state.range(1)));
    CZRTilePathfinder finder;
    int64_t searches = 0, expansions = 0, hits = 0, reached = 0, steps = 0;
    for (auto _ : state) {
        for (const auto& [a, b] : scene.pairs) {
            CZRPathGoals& goals = GetPathGoals();
            goals.Begin(b.x * 16 + 8, b.y * 16 + 8, 0, nullptr);
            goals.AddRing(b.x * 16 + 8, b.y * 16 + 8, 0);
            std::vector<TPoint> tiles;
            TPoint end{};
            const int32_t status = finder.TileSearch(a.x * 16 + 8, a.y * 16 + 8, nullptr, &tiles, &end);
            ++searches;
            expansions += finder.GetLastExpansions();
            hits += finder.GetLastExpansions() == CZRTilePathfinder::kBudget && status != kPathReached;
            if (status == kPathReached) {
                ++reached;
                for (size_t i = 1; i < tiles.size(); ++i)
                    steps += std::abs(tiles[i].x - tiles[i - 1].x) + std::abs(tiles[i].y - tiles[i - 1].y);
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
