// The area tools' overlay: 50 large areas (25 circles of radius 300 to 900 and 25 rectangles of
// 600 to 1200 units a side) spread over a 1024 x 768 16-bit view, each frame building their
// outlines, darkening everything inside them (every covering area darkens a pixel once more)
// and drawing the outlines, as the area tools paint the view. Beside it, the outside reference:
// one memcpy of the 1.5 MB back buffer.
//
// Figures: the median frame in the thread's processor time (goal: under 4 ms) and the median
// memcpy of 1024 x 768 x 2 bytes.
#include "bench_timing.h"
#include "editor/tools/area_tools.h"
#include "engine/core/view_projection.h"
#include "engine/graphics/area_outline.h"
#include "engine/graphics/bitmap.h"
#include "engine/graphics/memory_dc.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace area_overlay_bench_detail {

constexpr int32_t kViewW = 1024;
constexpr int32_t kViewH = 768;
constexpr int kAreas = 50;

struct TArea {
    bool circle;
    int32_t x, y, a, b; // circle: centre and radius; rectangle: left, top, right, bottom
};

// A fixed spread of areas whose centres lie over the view (map y = view y x 256 / 181).
std::vector<TArea> Areas() {
    std::vector<TArea> out;
    uint32_t seed = 12345;
    auto next = [&](uint32_t n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % n;
    };
    for (int i = 0; i < kAreas; ++i) {
        const int32_t cx = static_cast<int32_t>(next(kViewW));
        const int32_t cy = static_cast<int32_t>(next(kViewH)) * 256 / 181;
        if (i % 2 == 0) {
            out.push_back(TArea{true, cx, cy, 300 + static_cast<int32_t>(next(601)), 0});
        } else {
            const int32_t w = 600 + static_cast<int32_t>(next(601)),
                          h = 600 + static_cast<int32_t>(next(601));
            out.push_back(TArea{false, cx - w / 2, cy - h / 2, cx + w / 2, cy + h / 2});
        }
    }
    return out;
}

void BM_AreaOverlayFrame(benchmark::State& state) {
    CBitmap back;
    back.Create(kViewW, kViewH, 3, nullptr, 1);
    CMemoryDC dc(&back);
    const std::vector<TArea> areas = Areas();
    std::vector<double> frames;
    std::vector<std::vector<TPoint>> outlines(areas.size());
    for (auto _ : state) {
        state.PauseTiming();
        uint8_t* p = back.Lock();
        std::memset(p, 0x5A, static_cast<size_t>(kViewW) * kViewH * 2);
        back.Unlock();
        state.ResumeTiming();
        const double t0 = ThreadCpuSeconds();
        for (size_t i = 0; i < areas.size(); ++i) {
            const TArea& a = areas[i];
            if (a.circle)
                ProjectCircleOutline(a.x, a.y, a.a, &outlines[i]);
            else
                ProjectRectOutline(TRect{a.x, a.y, a.a, a.b}, &outlines[i]);
        }
        DarkenPolygons(&dc, outlines);
        for (const auto& o : outlines) DrawAreaPolyline(&dc, o, kAreaOutlineColour);
        frames.push_back((ThreadCpuSeconds() - t0) * 1000);
        benchmark::ClobberMemory();
    }
    state.counters["median_frame_ms"] = Median(frames);
    state.counters["budget_ms"] = 4;
}
BENCHMARK(BM_AreaOverlayFrame)->Unit(benchmark::kMillisecond)->Iterations(200);

void BM_BackBufferMemcpy(benchmark::State& state) {
    std::vector<uint8_t> a(static_cast<size_t>(kViewW) * kViewH * 2, 0x5A), b(a.size());
    std::vector<double> copies;
    for (auto _ : state) {
        const double t0 = ThreadCpuSeconds();
        std::memcpy(b.data(), a.data(), a.size());
        benchmark::DoNotOptimize(b.data());
        benchmark::ClobberMemory();
        copies.push_back((ThreadCpuSeconds() - t0) * 1000);
    }
    state.counters["median_copy_ms"] = Median(copies);
}
BENCHMARK(BM_BackBufferMemcpy)->Unit(benchmark::kMicrosecond)->Iterations(2000);

} // namespace area_overlay_bench_detail
