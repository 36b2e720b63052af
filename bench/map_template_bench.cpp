// Map templates: rasterising the shipped 512 x 512 "Continent" picture and collecting its
// regions and land masses (queue flood fills), the regions and land masses alone, beside a
// textbook two-pass union-find labelling of the same grid of meanings (4-connected cells of one
// meaning); and the stronghold search with 8 players in its worst case: one pair of the 8 points
// too close, so every assignment fails late in its evaluation, all 501 impossible rounds are
// run with K growing to 1128, and the search fails.
// Goals: the labelling within 2x of the union-find; the stronghold search under 100 ms.
#include "engine/core/random.h"
#include "engine/files/mounts.h"
#include "engine/files/os_files.h"
#include "randommap/map_template.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <numeric>
#include <vector>

namespace {

// The shipped template read, its meanings kept; the mounts stay for the program's run.
struct TBenchContinent {
    CLcgRandom random{1};
    CZRMapTemplate t{random};
    std::vector<uint8_t> meanings;
    bool ok = false;
    TBenchContinent() {
        if (MountOSFolder("", ZR_SOURCE_DIR "/content")) return;
        if (t.Load("data/RandomMap/Continent.rm.xml")) return;
        t.SetMapSize(16384);
        if (t.Rasterize("data/RandomMap/continent.bmp")) return;
        meanings = t.GetMeanings();
        ok = true;
    }
};

TBenchContinent& ShippedContinent() {
    static TBenchContinent c;
    return c;
}

void BM_TemplateRasterizeAndRegions(benchmark::State& state) {
    TBenchContinent& c = ShippedContinent();
    if (!c.ok) return state.SkipWithError("cannot read the shipped template");
    for (auto _ : state) {
        c.t.Rasterize("data/RandomMap/continent.bmp");
        benchmark::DoNotOptimize(c.t.Labels());
    }
}
BENCHMARK(BM_TemplateRasterizeAndRegions)->Unit(benchmark::kMillisecond);

void BM_TemplateRegions(benchmark::State& state) {
    TBenchContinent& c = ShippedContinent();
    if (!c.ok) return state.SkipWithError("cannot read the shipped template");
    for (auto _ : state) {
        std::memcpy(c.t.Labels(), c.meanings.data(), c.meanings.size());
        c.t.CollectRegions();
        benchmark::DoNotOptimize(c.t.Labels());
    }
}
BENCHMARK(BM_TemplateRegions)->Unit(benchmark::kMillisecond);

// Two passes: provisional labels from the left and upper neighbours with a union-find of their
// equivalences (path halving), then every cell replaced by its root's final number.
uint32_t UnionFindRoot(std::vector<uint32_t>& parent, uint32_t x) {
    while (parent[x] != x) x = parent[x] = parent[parent[x]];
    return x;
}

void BM_Reference_UnionFindLabelling(benchmark::State& state) {
    TBenchContinent& c = ShippedContinent();
    if (!c.ok) return state.SkipWithError("cannot read the shipped template");
    constexpr int32_t n = CZRMapTemplate::kSide;
    std::vector<uint32_t> labels(static_cast<size_t>(n) * n), parent, final;
    parent.reserve(labels.size());
    for (auto _ : state) {
        const uint8_t* m = c.meanings.data();
        parent.clear();
        for (int32_t y = 0; y < n; ++y)
            for (int32_t x = 0; x < n; ++x) {
                const size_t i = static_cast<size_t>(y) * n + static_cast<size_t>(x);
                const bool left = x > 0 && m[i - 1] == m[i], up = y > 0 && m[i - n] == m[i];
                if (left && up) {
                    const uint32_t a = UnionFindRoot(parent, labels[i - 1]), b = UnionFindRoot(parent, labels[i - n]);
                    labels[i] = a < b ? a : b;
                    parent[a < b ? b : a] = labels[i];
                } else if (left) {
                    labels[i] = labels[i - 1];
                } else if (up) {
                    labels[i] = labels[i - n];
                } else {
                    labels[i] = static_cast<uint32_t>(parent.size());
                    parent.push_back(labels[i]);
                }
            }
        final.assign(parent.size(), 0);
        uint32_t next = 0;
        for (uint32_t k = 0; k < parent.size(); ++k) final[k] = UnionFindRoot(parent, k) == k ? next++ : final[UnionFindRoot(parent, k)];
        for (uint32_t& l : labels) l = final[l];
        benchmark::DoNotOptimize(labels.data());
    }
}
BENCHMARK(BM_Reference_UnionFindLabelling)->Unit(benchmark::kMillisecond);

void BM_PlaceStrongholdsByDangerWorstCase(benchmark::State& state) {
    CLcgRandom random(7);
    CZRMapTemplate t(random);
    t.SetMapSize(16384);
    std::memset(t.Labels(), 2, static_cast<size_t>(CZRMapTemplate::kSide) * CZRMapTemplate::kSide);
    // Far apart but for the last two, 50 cells from each other (the close limit is 109).
    t.RegionPoints(kTmplPlayerStronghold) = {{60, 60}, {256, 60}, {450, 60}, {60, 256}, {450, 256}, {60, 450}, {400, 450}, {450, 450}};
    t.Teams() = {1, 2, 3, 4, 5, 6, 7, 8};
    int64_t failed = 0;
    for (auto _ : state) failed += t.PlaceStrongholdsByDanger() != nullptr;
    if (failed != state.iterations()) state.SkipWithError("the worst case found an assignment");
}
BENCHMARK(BM_PlaceStrongholdsByDangerWorstCase)->Unit(benchmark::kMillisecond);

}  // namespace
