// The editor's raise brush dragged over a 32768 x 32768-unit map (1024 x 1024 height cells): a
// press and 100 drag steps at size 4 (radius 9 cells), each step as the editor runs it: the marks
// aged over the whole 1 MB marks buffer, the brush applied at every cell between the last step
// and this one (three cells on per step), the undo snapshots, the change spread, written back
// with the water rules, relit and re-passed. Strokes alternate between raising and lowering so
// every stroke has the same work.
//
// Figures: the median, the 99th percentile and the slowest step of the drags in the thread's
// processor time (goal: every step within one 16 ms frame), the median press (which reads the
// whole height grid into the edit buffer first) and, beside them, the outside reference of one
// 1 MB memcpy plus one 1 MB memset.
#include "bench_timing.h"
#include "editor/tools/height_brush.h"
#include "editor/tools/map_undo.h"
#include "engine/core/view_projection.h"
#include "game/map/heights.h"
#include "game/map/map.h"
#include "game/world/world.h"
#include "object/handle_table.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace height_brush_bench_detail {

constexpr int32_t kBrushMapSide = 32768;
constexpr int32_t kDragSteps = 100;
constexpr int32_t kCellsPerStep = 3;

struct THeightBrushScene {
    THeightBrushScene() {
        ResetHandleTable();
        GetWorld().ResetState();
        ResetWorld();
        map = std::make_unique<CZRMap>(TRect{0, 0, kBrushMapSide - 1, kBrushMapSide - 1});
        SetCurrentMap(map.get());
        AcquireEditWorkspace();
        SetMapUndo(std::make_unique<CZRMapUndo>(kMapUndoBudget));
    }
    ~THeightBrushScene() {
        SetMapUndo(nullptr);
        ReleaseEditWorkspace();
        SetCurrentMap(nullptr);
        map.reset();
        ResetHandleTable();
    }
    std::unique_ptr<CZRMap> map;
};

TPoint CellView(int32_t cx, int32_t cy) { return MapToViewPoint(cx * 32 + 16, cy * 32 + 16); }

void BM_RaiseBrushDragStep(benchmark::State& state) {
    THeightBrushScene scene;
    CZRHeightBrush::ResetSharedSettings();
    auto brush = std::make_unique<CZRRaiseBrush>(nullptr);
    brush->SetBrushSize(4);
    std::vector<double> steps, presses;
    bool up = true;
    for (auto _ : state) {
        CZRHeightBrush::SetLevel(up ? 100 : -100);
        const TPoint start = CellView(300, 300);
        const double p0 = ThreadCpuSeconds();
        brush->OnLeftDown(start.x, start.y);
        presses.push_back((ThreadCpuSeconds() - p0) * 1000);
        for (int32_t i = 1; i <= kDragSteps; ++i) {
            const TPoint v = CellView(300 + kCellsPerStep * i, 300 + kCellsPerStep * i / 2);
            const double t0 = ThreadCpuSeconds();
            brush->OnLeftDrag(v.x, v.y);
            steps.push_back((ThreadCpuSeconds() - t0) * 1000);
        }
        brush->OnLeftUp(0, 0);
        up = !up;
    }
    state.counters["median_step_ms"] = Median(steps);
    std::sort(steps.begin(), steps.end());
    state.counters["p99_step_ms"] = steps.empty() ? 0 : steps[steps.size() * 99 / 100];
    state.counters["slowest_step_ms"] = steps.empty() ? 0 : steps.back();
    state.counters["median_press_ms"] = Median(presses);
    state.counters["budget_ms"] = 16;
    brush.reset();
    CZRHeightBrush::ResetSharedSettings();
}
BENCHMARK(BM_RaiseBrushDragStep)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_Memcpy1MBPlusMemset1MB(benchmark::State& state) {
    std::vector<uint8_t> a(1u << 20, 0x5A), b(1u << 20), c(1u << 20);
    for (auto _ : state) {
        std::memcpy(b.data(), a.data(), a.size());
        std::memset(c.data(), 0, c.size());
        benchmark::DoNotOptimize(b.data());
        benchmark::DoNotOptimize(c.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_Memcpy1MBPlusMemset1MB)->Unit(benchmark::kMicrosecond);

}  // namespace height_brush_bench_detail
