// The integer square root against the reference floor(std::sqrt(double)) over the whole 32-bit
// range (a fixed odd stride walks it). Both give the same results; only the speed is compared.
// Figures are roots per second.
#include "engine/core/isqrt.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>

namespace {

constexpr int kBatch = 4096;
constexpr uint32_t kStride = 1048573;  // odd, so the walk visits every residue

template <class RootFn> void RunRoots(benchmark::State& state, RootFn root) {
    uint32_t x = 12345;
    for (auto _ : state) {
        uint32_t sum = 0;
        for (int i = 0; i < kBatch; ++i) {
            sum += root(x);
            x += kStride;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}

void BM_ISqrt(benchmark::State& state) {
    RunRoots(state, [](uint32_t x) { return ISqrt(x); });
}
BENCHMARK(BM_ISqrt);

void BM_Reference_StdSqrtFloor(benchmark::State& state) {
    RunRoots(state, [](uint32_t x) { return static_cast<uint32_t>(std::floor(std::sqrt(static_cast<double>(x)))); });
}
BENCHMARK(BM_Reference_StdSqrtFloor);

}  // namespace
