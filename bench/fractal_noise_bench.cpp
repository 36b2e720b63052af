// Fractal noise: Generate + Normalise at 512 and 1024 cells a side with every octave weighted
// (1..log2(size), persistence 0.75), and the in-place box mean of radius 3 at 1024, each as
// the time per cell (the "per_cell" counter), beside a memset of the same grid as the floor.
// The goal for a 1024 x 1024 grid with every octave is under 100 ms (about 95 ns a cell).
#include "randommap/fractal_noise.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>

namespace {

// The time per cell, shown in seconds with a prefix ("28.6n" is 28.6 ns).
void PerCell(benchmark::State& state, int32_t size) {
    const double cells = static_cast<double>(size) * size;
    state.counters["per_cell"] =
        benchmark::Counter(cells, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_FractalNoiseGenerate(benchmark::State& state) {
    const int32_t size = static_cast<int32_t>(state.range(0));
    std::unique_ptr<CFractalNoise> g = CFractalNoise::Create(size);
    g->SetOctaves(1, g->GetOctaveCount(), 0.75f);
    uint32_t seed = 1;
    for (auto _ : state) {
        g->Generate(seed++);
        g->Normalise();
        benchmark::DoNotOptimize(g->Data());
    }
    PerCell(state, size);
}
BENCHMARK(BM_FractalNoiseGenerate)->Arg(512)->Arg(1024)->Unit(benchmark::kMillisecond);

void BM_FractalNoiseBoxMean3(benchmark::State& state) {
    const int32_t size = 1024;
    std::unique_ptr<CFractalNoise> g = CFractalNoise::Create(size);
    g->SetOctaves(1, g->GetOctaveCount(), 0.75f);
    g->Generate(7);
    for (auto _ : state) {
        g->BoxMean(*g, 3);
        benchmark::DoNotOptimize(g->Data());
    }
    PerCell(state, size);
}
BENCHMARK(BM_FractalNoiseBoxMean3)->Unit(benchmark::kMillisecond);

void BM_Reference_MemsetGrid(benchmark::State& state) {
    const int32_t size = static_cast<int32_t>(state.range(0));
    std::unique_ptr<CFractalNoise> g = CFractalNoise::Create(size);
    for (auto _ : state) {
        std::memset(g->Data(), 0, static_cast<size_t>(size) * static_cast<size_t>(size) * sizeof(float));
        benchmark::ClobberMemory();
    }
    PerCell(state, size);
}
BENCHMARK(BM_Reference_MemsetGrid)->Arg(512)->Arg(1024)->Unit(benchmark::kMillisecond);

}  // namespace
