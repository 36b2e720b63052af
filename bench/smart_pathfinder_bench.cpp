// The smart path finder on the generated maps of the path finders' benchmarks, beside the tile
// path finder and the textbook grid A*.
//
// Build: the whole data at once (time, areas, links, complex cells, the memory figure, and a hash
// of the data to check that a faster build makes the same data), and the same build in slices
// as the initialisation script runs it, timing every slice: the longest one (which must stay
// well inside a 16 ms frame) and the longest of each stage ("ms_<stage>").
//
// Search: 1000 fixed pairs per map (path_bench_maps.h), kept where both ends are still free after
// the build and joined by free tiles (the build blocks the map's border and closes pockets no
// area reached; the textbook search is given the same tiles); "cross" keeps the pairs at least
// half the map's side apart. The textbook search gives up after 8000 expansions, as the tile
// finder does: on cross-map pairs it mostly gives up, so its rate there is that of failing
// searches.
// A complete octile A* (8 neighbours, no corner cutting, no budget) runs the same pairs: which
// pairs can be joined at all ("octile_reached", "smart_missed" those the smart finder leaves)
// and the time a complete search takes ("x_octile"). On 2048 x 2048 maps the first 200 pairs
// are run. The maps are those above and an open arena (one block of 2 to 9 tiles a side for
// every 400 tiles).
// Every finder runs the same pairs three times; the figure is the median of the three runs, in
// the thread's CPU time (as are the build and slice times).
// Lengths: the smart and tile paths are smoothed polylines, the textbook route is a 4-neighbour
// tile count, so the smart path is measured against the textbook by its 4-neighbour length (the
// sum of |dx| + |dy| over its pieces, in tiles) and against the tile finder by its own length in
// map units. Pairs that both finders reach are compared; "over_5pct" counts those where the
// smart path is more than 5 % longer.
#include "path_bench_maps.h"

#include "game/movement/path.h"
#include "game/movement/smart_pathfinder.h"
#include "game/movement/smart_pathfinder_init.h"
#include "game/movement/step_path.h"
#include "game/movement/tile_pathfinder.h"
#include "game/world/world.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>
#include <map>
#include <string>
#include <cstdlib>
#include <vector>

namespace smart_pathfinder_bench {

using path_bench_maps::kKinds;
using path_bench_maps::TMapScene;
using path_bench_maps::TTextbook;

// Times are the thread's CPU time, so that other work on the machine does not inflate them.
struct TClock {
    using time_point = double;
    static double now() {
        timespec ts{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
        return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
    }
};

double SecondsSince(double t0) { return TClock::now() - t0; }

// The textbook search reads the scene's own tiles: give it the map's tiles after the build.
void SyncBlocked(TMapScene& scene) {
    const ZRGridPass& pass = GetCurrentMap()->GetPassGrid();
    for (int32_t y = 0; y < scene.side; ++y)
        for (int32_t x = 0; x < scene.side; ++x)
            scene.blocked[static_cast<size_t>(y) * scene.side + x] =
                pass.Get(static_cast<uint32_t>(x) * 16, static_cast<uint32_t>(y) * 16) ? 1 : 0;
}

// The pairs whose ends are free and joined by free tiles (the border the build blocks cuts some
// maps, the maze above all, into pieces); `cross`: at least half the map's side apart.
std::vector<std::pair<TPoint, TPoint>> FreePairs(const TMapScene& scene, bool cross) {
    const int32_t side = scene.side;
    std::vector<int32_t> part(static_cast<size_t>(side) * side, -1);
    std::vector<int32_t> stack;
    int32_t parts = 0;
    for (int32_t i = 0; i < side * side; ++i) {
        if (part[static_cast<size_t>(i)] >= 0 || scene.blocked[static_cast<size_t>(i)]) continue;
        part[static_cast<size_t>(i)] = parts;
        stack.assign(1, i);
        while (!stack.empty()) {
            const int32_t c = stack.back(), cx = c % side, cy = c / side;
            stack.pop_back();
            const int32_t nx[4] = {cx - 1, cx + 1, cx, cx}, ny[4] = {cy, cy, cy - 1, cy + 1};
            for (int k = 0; k < 4; ++k) {
                if (scene.Blocked(nx[k], ny[k])) continue;
                const int32_t j = ny[k] * side + nx[k];
                if (part[static_cast<size_t>(j)] >= 0) continue;
                part[static_cast<size_t>(j)] = parts;
                stack.push_back(j);
            }
        }
        ++parts;
    }
    std::vector<std::pair<TPoint, TPoint>> out;
    for (const auto& [a, b] : scene.pairs) {
        if (scene.Blocked(a.x, a.y) || scene.Blocked(b.x, b.y)) continue;
        if (part[static_cast<size_t>(a.y) * side + a.x] != part[static_cast<size_t>(b.y) * side + b.x]) continue;
        const int64_t dx = a.x - b.x, dy = a.y - b.y;
        if (cross && dx * dx + dy * dy < static_cast<int64_t>(side / 2) * (side / 2)) continue;
        out.emplace_back(a, b);
    }
    return out;
}

TPoint Centre(TPoint t) { return TPoint{t.x * 16 + 8, t.y * 16 + 8}; }

struct TRun {
    bool reached = false;
    double length = 0;     // map units along the polyline (smoothed finders) or steps x 16
    double manhattan = 0;  // tiles: the 4-neighbour length
};

TRun RunFinder(CZRPathfinder& f, TPoint a, TPoint b) {
    const TPoint from = Centre(a), to = Centre(b);
    CZRPathGoals& goals = GetPathGoals();
    goals.Begin(to.x, to.y, 0, nullptr);
    goals.AddPoint(to.x, to.y);
    CZRSPath path;
    f.FindPath(from.x, from.y, 16, 16, nullptr, &path);
    TRun r;
    const std::vector<TPoint>& pts = path.Points();
    r.reached = path.GetStatus() == kPathReached && !pts.empty() && pts.back() == to;
    r.length = static_cast<double>(path.GetLengthLeft() >> 16);
    for (size_t i = 1; i < pts.size(); ++i)
        r.manhattan += (std::abs(pts[i].x - pts[i - 1].x) + std::abs(pts[i].y - pts[i - 1].y)) / 16.0;
    return r;
}

// The median of three timed runs of `one` over every pair; the results of the last run.
template <class F> double MedianRate(size_t pairs, std::vector<TRun>* runs, F&& one) {
    double times[3];
    for (double& t : times) {
        runs->assign(pairs, TRun{});
        const auto t0 = TClock::now();
        for (size_t i = 0; i < pairs; ++i) (*runs)[i] = one(i);
        t = SecondsSince(t0);
    }
    std::sort(times, times + 3);
    return times[1] > 0 ? static_cast<double>(pairs) / times[1] : 0;
}

struct TCompare {
    int64_t both = 0, over = 0;
    double sum = 0, max = 0;
    void Add(double smart, double other) {
        if (other <= 0) return;
        const double ratio = smart / other;
        ++both;
        sum += ratio;
        max = std::max(max, ratio);
        over += ratio > 1.05;
    }
    double Avg() const { return both ? sum / static_cast<double>(both) : 0; }
};

void BM_Search(benchmark::State& state) {
    TMapScene scene(static_cast<int32_t>(state.range(0)), static_cast<int>(state.range(1)));
    const bool cross = state.range(2) != 0;
    auto* smart = new CZRSmartPathfinder(true);
    GetWorld().SetPathfinder(smart);
    if (!smart->HasData()) {
        state.SkipWithError("no smart data: the map needs more areas than the codes hold");
        for (auto _ : state) {
        }
        return;
    }
    SyncBlocked(scene);
    auto pairs = FreePairs(scene, cross);
    // A complete search on a 2048 x 2048 maze takes a large part of a second: 200 pairs there.
    if (scene.side > 512 && pairs.size() > 200) pairs.resize(200);
    std::vector<TRun> s, t, b, o;
    CZRTilePathfinder tiles;
    TTextbook textbook(scene);
    path_bench_maps::TOctileAStar octile(scene.blocked, scene.side, scene.side);
    double smartRate = 0, tileRate = 0, textbookRate = 0, octileRate = 0;
    for (auto _ : state) {
        octileRate = MedianRate(pairs.size(), &o, [&](size_t i) {
            int64_t ex = 0;
            TRun r;
            r.reached = octile.Search(pairs[i].first, pairs[i].second, &ex) >= 0;
            return r;
        });
        smartRate = MedianRate(pairs.size(), &s, [&](size_t i) { return RunFinder(*smart, pairs[i].first, pairs[i].second); });
        tileRate = MedianRate(pairs.size(), &t, [&](size_t i) { return RunFinder(tiles, pairs[i].first, pairs[i].second); });
        textbookRate = MedianRate(pairs.size(), &b, [&](size_t i) {
            int32_t ex = 0;
            bool hit = false;
            const int32_t steps = textbook.Search(pairs[i].first, pairs[i].second, &ex, &hit);
            TRun r;
            r.reached = steps >= 0;
            r.manhattan = steps;
            return r;
        });
    }
    TCompare vsTextbook, vsTile;
    int64_t smartReached = 0, tileReached = 0, textbookReached = 0, octileReached = 0, missed = 0;
    for (size_t i = 0; i < pairs.size(); ++i) {
        octileReached += o[i].reached;
        missed += o[i].reached && !s[i].reached;
        smartReached += s[i].reached;
        tileReached += t[i].reached;
        textbookReached += b[i].reached;
        if (s[i].reached && b[i].reached) vsTextbook.Add(s[i].manhattan, b[i].manhattan);
        if (s[i].reached && t[i].reached) vsTile.Add(s[i].length, t[i].length);
    }
    state.counters["pairs"] = static_cast<double>(pairs.size());
    state.counters["smart/s"] = smartRate;
    state.counters["tile/s"] = tileRate;
    state.counters["textbook/s"] = textbookRate;
    state.counters["x_textbook"] = textbookRate > 0 ? smartRate / textbookRate : 0;
    state.counters["x_tile"] = tileRate > 0 ? smartRate / tileRate : 0;
    state.counters["octile/s"] = octileRate;
    state.counters["x_octile"] = octileRate > 0 ? smartRate / octileRate : 0;
    state.counters["octile_reached"] = static_cast<double>(octileReached);
    state.counters["smart_missed"] = static_cast<double>(missed);
    state.counters["smart_reached"] = static_cast<double>(smartReached);
    state.counters["tile_reached"] = static_cast<double>(tileReached);
    state.counters["textbook_reached"] = static_cast<double>(textbookReached);
    state.counters["tb_both"] = static_cast<double>(vsTextbook.both);
    state.counters["tb_len_avg"] = vsTextbook.Avg();
    state.counters["tb_len_max"] = vsTextbook.max;
    state.counters["tb_over_5pct"] = static_cast<double>(vsTextbook.over);
    state.counters["tile_both"] = static_cast<double>(vsTile.both);
    state.counters["tile_len_avg"] = vsTile.Avg();
    state.counters["tile_len_max"] = vsTile.max;
    state.counters["tile_over_5pct"] = static_cast<double>(vsTile.over);
    state.SetLabel(std::string(kKinds[state.range(1)]) + (cross ? " cross" : " all"));
}

// A hash of the built data (grids, complex cells, areas, links), to see that a faster build
// still makes the same data.
double DataHash(CZRSmartPathData& d) {
    uint64_t h = 1469598103934665603ull;
    auto mix = [&h](uint64_t v) { h = (h ^ v) * 1099511628211ull; };
    const ZRGridBase& dir = d.DirectionGrid();
    for (uint32_t i = 0; i < dir.GetCellBytes() / 4; ++i) mix(dir.GetData()[i]);
    for (int32_t cy = 0; cy < d.CellsPerRow(); ++cy)
        for (int32_t cx = 0; cx < d.CellsPerRow(); ++cx) mix(d.CellCode(cx, cy));
    for (const SPFComplexCell& c : d.ComplexCells())
        for (uint16_t a : c.area) mix(a);
    for (const SPFArea& a : d.Areas()) {
        mix(static_cast<uint32_t>(a.cx));
        mix(static_cast<uint32_t>(a.cy));
        for (const SPFAreaLink& l : a.links) mix(static_cast<uint64_t>(l.area) << 32 | l.link);
    }
    for (const SPFLink& l : d.Links()) {
        mix(l.length);
        for (const TPoint& p : l.path) mix(static_cast<uint64_t>(static_cast<uint32_t>(p.x)) << 32 | static_cast<uint32_t>(p.y));
    }
    return static_cast<double>(h >> 12);  // a counter is a double: 52 bits of the hash
}

void BM_BuildAtOnce(benchmark::State& state) {
    TMapScene scene(static_cast<int32_t>(state.range(0)), static_cast<int>(state.range(1)));
    double ms = 0;
    size_t areas = 0, links = 0, complex = 0;
    uint32_t memory = 0;
    double hash = 0;
    bool data = false;
    for (auto _ : state) {
        const auto t0 = TClock::now();
        CZRSmartPathfinder f(true);
        ms = SecondsSince(t0) * 1000.0;
        data = f.HasData();
        if (data) {
            areas = f.GetData()->Areas().size();
            links = f.GetData()->Links().size();
            complex = f.GetData()->ComplexCells().size();
            memory = f.GetData()->MemoryUsed();
            hash = DataHash(*f.GetData());
        }
    }
    state.counters["build_ms"] = ms;
    state.counters["has_data"] = data ? 1 : 0;
    state.counters["areas"] = static_cast<double>(areas);
    state.counters["links"] = static_cast<double>(links);
    state.counters["complex"] = static_cast<double>(complex);
    state.counters["memory_kb"] = memory / 1024.0;
    state.counters["data_hash"] = hash;
    state.SetLabel(kKinds[state.range(1)]);
}

void BM_BuildSlices(benchmark::State& state) {
    TMapScene scene(static_cast<int32_t>(state.range(0)), static_cast<int>(state.range(1)));
    double longest = 0, total = 0;
    int64_t slices = 0;
    const char* longestStage = "";
    // The longest slice of each stage.
    std::map<std::string, double> stageLongest;
    for (auto _ : state) {
        MakePendingPathfinderBuild();
        auto timed = [&](const char* stage, auto&& call) {
            const auto t0 = TClock::now();
            const bool more = call();
            const double ms = SecondsSince(t0) * 1000.0;
            total += ms;
            ++slices;
            double& worst = stageLongest[stage];
            worst = std::max(worst, ms);
            if (ms > longest) {
                longest = ms;
                longestStage = stage;
            }
            return more;
        };
        while (timed("areas", [] { return SPFFindAreasQuant(); })) {
        }
        timed("data", [] { return SPFInitData(), false; });
        timed("direction", [] { return SPFInitDirectionData(), false; });
        timed("point-to-area", [] { return SPFInitPointToAreaData(), false; });
        timed("connect", [] { return SPFInitConnectData(), false; });
        while (timed("row", [] { return SPFCalcConnectHighResQuant(); })) {
        }
        timed("candidates", [] { return SPFIncreaseConnect(), false; });
        while (timed("shortcuts", [] { return SPFIncreaseConnectQuant(); })) {
        }
        timed("done", [] { return SPFDone(), false; });
    }
    for (const auto& [stage, ms] : stageLongest) state.counters["ms_" + stage] = ms;
    state.counters["longest_slice_ms"] = longest;
    state.counters["slices"] = static_cast<double>(slices);
    state.counters["total_ms"] = total;
    state.counters["installed"] = ZrCast<CZRSmartPathfinder>(g_pPathfinder()) ? 1 : 0;
    state.SetLabel(std::string(kKinds[state.range(1)]) + ", longest: " + longestStage);
}

void Maps(benchmark::internal::Benchmark* b) {
    for (int64_t side : {512, 2048})
        for (int64_t kind : {0, 1, 2}) b->Args({side, kind});
    b->Iterations(1)->Unit(benchmark::kMillisecond);
}
void SearchMaps(benchmark::internal::Benchmark* b) {
    for (int64_t side : {512, 2048})
        for (int64_t kind : {0, 1, 2, 3})
            for (int64_t cross : {1, 0}) b->Args({side, kind, cross});
    b->Iterations(1)->Unit(benchmark::kMillisecond);
}
BENCHMARK(BM_BuildAtOnce)->Name("SmartBuildAtOnce")->Apply(Maps);
BENCHMARK(BM_BuildSlices)->Name("SmartBuildSlices")->Apply(Maps);
BENCHMARK(BM_Search)->Name("SmartSearch_vs_Tile_vs_Textbook")->Apply(SearchMaps);

}  // namespace smart_pathfinder_bench
