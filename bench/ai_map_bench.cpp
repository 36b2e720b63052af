// The computer players' map analysis at game start on the largest map: 32768 x 32768 units, a
// pass grid of 2048 x 2048 cells (256 x 256 slots), a sea over a third of it, scattered blocked
// patches (hills, woods, walls) and 40 settlements of five buildings each: the land and sea areas
// and the GAIKAs (CZRGlobalAI::BuildMap). Its outside reference: a plain 4-connected breadth-first
// flood fill labelling every open region of the same bitmap. Goal: the analysis under 0.5 s.
#include "ai/global_ai.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace ai_map_bench {

constexpr uint32_t kSide = 32768;
constexpr uint32_t kCells = kSide / 16;

struct TBigMap {
    TBigMap() : pass(kSide, kSide), terrain(kSide, kSide) {
        uint32_t seed = 4242;
        auto next = [&](uint32_t n) {
            seed = seed * 1103515245u + 12345u;
            return (seed >> 8) % n;
        };
        // The sea: the terrain cells right of a wavy coast line.
        for (uint32_t y = 0; y < kSide; y += 64)
            for (uint32_t x = 0; x < kSide; x += 64)
                if (x > 21000 + ((y / 64) % 97) * 20) terrain.Set(x, y, TZRAIMapGrids::kWater);
        // Blocked patches, and a blocked band along the coast with a few gaps.
        for (int i = 0; i < 6000; ++i) {
            const uint32_t cx = next(kCells), cy = next(kCells), w = 2 + next(30), h = 2 + next(30);
            for (uint32_t y = cy; y < cy + h && y < kCells; ++y)
                for (uint32_t x = cx; x < cx + w && x < kCells; ++x) pass.Set(x * 16, y * 16, 1);
        }
        for (uint32_t y = 0; y < kSide; y += 16)
            if ((y / 16) % 300 > 8)
                for (uint32_t x = 20900 + ((y / 64) % 97) * 20; x < 21000 + ((y / 64) % 97) * 20 + 64; x += 16)
                    pass.Set(x, y, 1);
        input.grids = TZRAIMapGrids{kSide, kSide, &pass, &terrain};
        for (int s = 0; s < 40; ++s) {
            TZRAISettlementSeeds st;
            st.seeded = true;
            st.centre = TPoint{static_cast<int32_t>(512 + next(19000)), static_cast<int32_t>(512 + next(31000))};
            for (int b = 0; b < 5; ++b) {
                const TPoint p{st.centre.x + static_cast<int32_t>(next(600)) - 300,
                               st.centre.y + static_cast<int32_t>(next(600)) - 300};
                st.buildings.push_back(TZRAIBuildingSeed{b == 0 ? st.centre : p, b == 0, b == 4});
            }
            input.settlements.push_back(st);
        }
    }
    ZRGridPass pass;
    ZRGridNibble terrain;
    TZRAIMapInput input;
};

TBigMap& Map() {
    static TBigMap s_Map;
    return s_Map;
}

void BM_AIMapAnalysis(benchmark::State& state) {
    TBigMap& m = Map();
    size_t gaikas = 0, lsas = 0;
    for (auto _ : state) {
        CZRGlobalAI ai;
        ai.BuildMap(m.input);
        gaikas = ai.GetGAIKACount();
        lsas = ai.GetLSAs().size();
        benchmark::DoNotOptimize(ai.GetSlots().data());
    }
    state.counters["gaikas"] = static_cast<double>(gaikas);
    state.counters["lsas"] = static_cast<double>(lsas);
}
BENCHMARK(BM_AIMapAnalysis)->Unit(benchmark::kMillisecond)->Iterations(5)->Repetitions(3)->ReportAggregatesOnly(true);

// The reference: label every 4-connected open region of the pass bitmap.
void BM_AIMapFloodFillReference(benchmark::State& state) {
    TBigMap& m = Map();
    std::vector<uint8_t> open(static_cast<size_t>(kCells) * kCells);
    for (uint32_t y = 0; y < kCells; ++y)
        for (uint32_t x = 0; x < kCells; ++x) open[static_cast<size_t>(y) * kCells + x] = m.pass.Get(x * 16, y * 16) == 0;
    size_t regions = 0;
    for (auto _ : state) {
        std::vector<uint32_t> label(open.size(), 0), queue;
        queue.reserve(open.size());
        regions = 0;
        for (uint32_t start = 0; start < open.size(); ++start) {
            if (!open[start] || label[start]) continue;
            ++regions;
            queue.clear();
            queue.push_back(start);
            label[start] = static_cast<uint32_t>(regions);
            for (size_t head = 0; head < queue.size(); ++head) {
                const uint32_t c = queue[head], x = c % kCells, y = c / kCells;
                const uint32_t n[4] = {x > 0 ? c - 1 : c, y > 0 ? c - kCells : c, x + 1 < kCells ? c + 1 : c,
                                       y + 1 < kCells ? c + kCells : c};
                for (uint32_t d : n)
                    if (open[d] && !label[d]) {
                        label[d] = static_cast<uint32_t>(regions);
                        queue.push_back(d);
                    }
            }
        }
        benchmark::DoNotOptimize(label.data());
    }
    state.counters["regions"] = static_cast<double>(regions);
}
BENCHMARK(BM_AIMapFloodFillReference)->Unit(benchmark::kMillisecond)->Iterations(5)->Repetitions(3)->ReportAggregatesOnly(true);

}  // namespace ai_map_bench
