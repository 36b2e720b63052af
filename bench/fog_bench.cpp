// The fog of war and the exploration under a game's load.
// - CZRFog::ComputeTarget over the fog rectangle of a 1024 x 768 view with 300 sighted units of
//   the local player and a partly explored map, and CZRFog::Draw of that view onto a 1024 x 768
//   15-bit surface. Their outside reference: a memcpy of one 1024 x 768 x 2-byte frame; the
//   table shading should stay within a small multiple of it.
// - 500 moving units marking their sight circles each tick (CZRExploration::MarkCircle), beside
//   the outside reference of painting the same circles into a plain byte-per-cell bitmap of the
//   map; and CZRExploration::ApplyToFog over the view.
#include "game/map/exploration.h"
#include "game/map/fog.h"
#include "game/map/map.h"
#include "game/objects/script_obj.h"
#include "game/world/ports/view_surface.h"
#include "game/world/world.h"
#include "object/handle_table.h"
#include "object/thread_manager.h"
#include "view/map_view.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace fog_bench {

constexpr int32_t kFogSide = 8192;
constexpr int kSighted = 300;
constexpr int kMarkers = 500;
const TRect kView{2048, 1024, 2048 + 1023, 1024 + 767};

uint32_t g_Seed = 12345;
int32_t Next(int32_t n) {
    g_Seed = g_Seed * 1103515245u + 12345u;
    return static_cast<int32_t>((g_Seed >> 8) % static_cast<uint32_t>(n));
}

struct TFogScene {
    TFogScene() : scheduler(1000, 32), view(kView) {
        ResetHandleTable();
        GetWorld().ResetState();
        ResetWorld();
        SetGameSchedulers(&scheduler, nullptr, nullptr);
        GetWorld().SetMap(std::make_unique<CZRMap>(kFogSide, kFogSide));
        GetWorld().Ports().view.Install(&view);
        g_Seed = 12345;
        CZRExploration* e = GetCurrentMap()->GetExploration();
        const TRect fr = CZRFog::FogRectOfView(kView);
        for (int i = 0; i < kSighted; ++i) {
            auto* o = new CZRScriptObj(nullptr, 1);
            o->dwFlags = kMapObjUnit;
            o->SetPlayer(0);
            o->health = 10;
            o->sight = 150 + Next(150);
            // An army in the left half of the view, another beyond its right edge: part of the
            // view in sight, part explored, part dark.
            const TPoint p = i % 2 ? TPoint{fr.left + Next(500), fr.top + 200 + Next(600)}
                                   : TPoint{fr.right + 200 + Next(500), fr.top + Next(1200)};
            o->SetPos(p, false, false);
            e->MarkCircle(p.x, p.y, o->sight, 1);
        }
        fog = std::make_unique<CZRFog>();
        fog->UpdateViewCell();
        surface = std::make_unique<CZRViewSurface>(kView.right - kView.left + 1, kView.bottom - kView.top + 1,
                                                   TPoint{kView.left, kView.top});
    }
    ~TFogScene() {
        fog.reset();
        GetWorld().Ports().view.Remove(&view);
        ResetWorld();
        SetGameSchedulers(nullptr, nullptr, nullptr);
        GetWorld().ResetState();
        ResetHandleTable();
    }
    CZRThreadManager scheduler;
    CZRView view;
    std::unique_ptr<CZRFog> fog;
    std::unique_ptr<CZRViewSurface> surface;
};

void BM_FogComputeTarget300(benchmark::State& state) {
    TFogScene scene;
    const TRect r = scene.fog->GetFogRect();
    for (auto _ : state) {
        scene.fog->ComputeTarget(r.left, r.top, r.right, r.bottom, false);
        benchmark::DoNotOptimize(scene.fog->Delta(10, 10));
    }
}
BENCHMARK(BM_FogComputeTarget300)->Unit(benchmark::kMicrosecond);

// Draws the view; range(0) 1 takes the sight away first, so that the whole view is explored
// but out of sight (every pixel shaded: the worst case).
void BM_FogDraw1024x768(benchmark::State& state) {
    TFogScene scene;
    if (state.range(0)) {
        scene.fog->DisableVisible();
        scene.fog->EnableVisible();
        GetCurrentMap()->GetExploration()->ExploreAll();
        GetWorld().State().players[0].sightMask = 0;
        const TRect r = scene.fog->GetFogRect();
        scene.fog->ComputeTarget(r.left, r.top, r.right, r.bottom, true);
    }
    auto paint = [&] {
        for (int32_t y = kView.top; y <= kView.bottom; ++y)
            for (int32_t x = kView.left; x <= kView.right; ++x)
                scene.surface->At(x, y) = static_cast<uint16_t>(0x4000 | ((x * 31 + y * 17) & 0x3FFF));
    };
    paint();
    scene.fog->Draw(*scene.surface);
    int64_t changed = 0;
    for (int32_t y = kView.top; y <= kView.bottom; ++y)
        for (int32_t x = kView.left; x <= kView.right; ++x)
            changed += scene.surface->At(x, y) != static_cast<uint16_t>(0x4000 | ((x * 31 + y * 17) & 0x3FFF));
    state.counters["darkened %"] = 100.0 * static_cast<double>(changed) / (1024.0 * 768.0);
    paint();
    // A surface that the fog darkens again and again reaches black and stays there; that is as
    // much work for the tables as any picture.
    for (auto _ : state) {
        scene.fog->Draw(*scene.surface);
        benchmark::DoNotOptimize(scene.surface->At(kView.left, kView.top));
    }
}
BENCHMARK(BM_FogDraw1024x768)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_MemcpyFrame1024x768x2(benchmark::State& state) {
    std::vector<uint16_t> a(1024 * 768, 0x1234), b(1024 * 768);
    for (auto _ : state) {
        std::memcpy(b.data(), a.data(), a.size() * sizeof(uint16_t));
        benchmark::DoNotOptimize(b.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_MemcpyFrame1024x768x2)->Unit(benchmark::kMicrosecond);

struct TMarker {
    int32_t x, y, dx, dy, sight;
    uint32_t mask;
};

std::vector<TMarker> MakeMarkers() {
    g_Seed = 777;
    std::vector<TMarker> m;
    for (int i = 0; i < kMarkers; ++i)
        m.push_back(TMarker{Next(kFogSide), Next(kFogSide), Next(17) - 8, Next(17) - 8, 150 + Next(250), 1u << (i % 8)});
    return m;
}

// One tick: every marker steps and marks its circle.
template <class Mark> void Tick(std::vector<TMarker>& markers, Mark&& mark) {
    for (TMarker& m : markers) {
        m.x = std::clamp(m.x + m.dx, 0, kFogSide - 1);
        m.y = std::clamp(m.y + m.dy, 0, kFogSide - 1);
        if (m.x == 0 || m.x == kFogSide - 1) m.dx = -m.dx;
        if (m.y == 0 || m.y == kFogSide - 1) m.dy = -m.dy;
        mark(m);
    }
}

void BM_ExplorationMark500(benchmark::State& state) {
    TFogScene scene;
    CZRExploration e(kFogSide);
    std::vector<TMarker> markers = MakeMarkers();
    for (auto _ : state) Tick(markers, [&](const TMarker& m) { e.MarkCircle(m.x, m.y, m.sight, m.mask); });
    state.counters["fine grids (player 0)"] = static_cast<double>(e.GetFineGridCount(0));
}
BENCHMARK(BM_ExplorationMark500)->Unit(benchmark::kMicrosecond);

// The reference: the same circles (radius + 48) painted into a byte per 32-unit cell and player,
// full level inside, nothing outside: no slots, no soft edge, no fine grids to find.
void BM_PaintCircles500Bitmap(benchmark::State& state) {
    constexpr int32_t kCells = kFogSide / 32;
    std::vector<uint8_t> bitmap(static_cast<size_t>(kCells) * kCells, 0);
    std::vector<TMarker> markers = MakeMarkers();
    for (auto _ : state)
        Tick(markers, [&](const TMarker& m) {
            const int32_t r = m.sight + 48, r2 = r * r;
            const int32_t c0 = std::max(0, (m.x - r) / 32), c1 = std::min(kCells - 1, (m.x + r) / 32);
            const int32_t w0 = std::max(0, (m.y - r) / 32), w1 = std::min(kCells - 1, (m.y + r) / 32);
            for (int32_t j = w0; j <= w1; ++j) {
                const int32_t dy = j * 32 - m.y;
                uint8_t* row = &bitmap[static_cast<size_t>(j) * kCells];
                for (int32_t i = c0; i <= c1; ++i) {
                    const int32_t dx = i * 32 - m.x;
                    if (dx * dx + dy * dy <= r2) row[i] |= static_cast<uint8_t>(m.mask);
                }
            }
        });
    benchmark::DoNotOptimize(bitmap.data());
}
BENCHMARK(BM_PaintCircles500Bitmap)->Unit(benchmark::kMicrosecond);

void BM_ExplorationApplyToFog(benchmark::State& state) {
    TFogScene scene;
    const TRect r = scene.fog->GetFogRect();
    std::vector<uint16_t> cells(static_cast<size_t>(scene.fog->GetStride() * scene.fog->GetRows()));
    const TFogCells fog{cells.data(), scene.fog->GetStride(), scene.fog->GetRows(), TPoint{r.left, r.top}};
    CZRExploration* e = GetCurrentMap()->GetExploration();
    for (auto _ : state) {
        std::fill(cells.begin(), cells.end(), CZRFog::kInSight);
        e->ApplyToFog(fog, r.left, r.top, r.right, r.bottom, 0);
        benchmark::DoNotOptimize(cells.data());
    }
}
BENCHMARK(BM_ExplorationApplyToFog)->Unit(benchmark::kMicrosecond);

}  // namespace fog_bench
