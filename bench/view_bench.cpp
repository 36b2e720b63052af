// The map view's bookkeeping, each beside its outside reference:
// - a frame of a 1024 x 768 view with 2000 drawables (24 x 32 filled boxes) of which 200 move a
//   few pixels: marking, CZRView::CollectDirtyRects, three MergeDirtyRects passes and
//   CZRView::DrawRect of each rectangle, beside a full repaint of the same scene (goal: the
//   partial frame at most 40 % of the full one). Counters: the share of the view the merged
//   rectangles cover (drawn_pct) and the dirty cells before merging (cells_pct), which bound
//   what a partial frame can save;
// - re-sorting 2000 links of a sorting depth bin after 300 moved a few pixels
//   (CZRView::SortIntoBin per moved link), beside std::stable_sort of the same keys every frame;
// - CZRView::GetObjectAt among 2000 objects with drawables on a 4096 x 4096 map, 100 picks
//   (many miss and try their eight neighbours), goal under 50 us per pick.
#include "engine/core/view_projection.h"
#include "game/map/map.h"
#include "game/objects/map_obj.h"
#include "game/world/ports/view_surface.h"
#include "game/world/world.h"
#include "object/handle_table.h"
#include "object/thread_manager.h"
#include "view/map_view.h"
#include "view/visible.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

constexpr int kDrawables = 2000;
constexpr int kMoving = 200;
constexpr int kResorted = 300;
const TRect kViewRect{0, 0, 1023, 767};

uint32_t Next(uint32_t& seed, uint32_t n) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) % n;
}

TZBinDef OneSortingBin() {
    TZBinDef d;
    d.Insert(0, 1);
    return d;
}

class CBenchBox : public CZRVisible {
public:
    CBenchBox(TPoint p, uint16_t colour) : m_Colour(colour) {
        MoveTo(p);
        link.Link(this, 1000, 0);
    }
    void MoveTo(TPoint p) {
        m_VisPos = p;
        SetVisBounds(TRect{p.x, p.y, p.x + 23, p.y + 31});
        m_VisArea = m_VisBounds;
        link.x = p.x;
        link.y = p.y + 31;
    }
    void Draw(CZRViewSurface& s, CZRZBinLink*) override {
        const TRect& c = s.GetClipRect();
        const int32_t l = std::max(c.left, m_VisBounds.left), r = std::min(c.right, m_VisBounds.right);
        for (int32_t y = std::max(c.top, m_VisBounds.top); y <= std::min(c.bottom, m_VisBounds.bottom); ++y)
            if (l <= r) std::fill_n(&s.At(l, y), r - l + 1, m_Colour);
    }
    CZRZBinLink link;

private:
    uint16_t m_Colour;
};

struct TViewScene {
    TViewScene() : bins(OneSortingBin()), view(kViewRect, &bins), surface(1024, 768) {
        uint32_t seed = 99;
        for (int i = 0; i < kDrawables; ++i)
            boxes.push_back(new CBenchBox(TPoint{static_cast<int32_t>(Next(seed, 1000)), static_cast<int32_t>(Next(seed, 736))},
                                          static_cast<uint16_t>(Next(seed, 0x7FFF))));
        TRect out[CZRView::kMaxPendingRects];
        while (view.CollectDirtyRects(out, CZRView::kMaxPendingRects)) {
        }
    }
    // 200 boxes step a few pixels; both places are marked.
    void MoveSome(uint32_t& seed) {
        for (int i = 0; i < kMoving; ++i) {
            CBenchBox* b = boxes[Next(seed, kDrawables)];
            b->Invalidate();
            const TPoint p = b->GetVisPos();
            b->MoveTo(TPoint{std::clamp(p.x + static_cast<int32_t>(Next(seed, 7)) - 3, 0, 1000),
                             std::clamp(p.y + static_cast<int32_t>(Next(seed, 7)) - 3, 0, 736)});
            view.SortIntoBin(&b->link);
            b->Invalidate();
        }
    }
    TZBinDef bins;
    CZRView view;
    CZRViewSurface surface;
    std::vector<CBenchBox*> boxes;  // the view owns them
};

void BM_ViewPartialFrame(benchmark::State& state) {
    ResetWorld();
    TViewScene scene;
    uint32_t seed = 7;
    std::vector<TRect> rects(CZRView::kMaxPendingRects);
    TZRDrawList links;
    double rectCount = 0, linkCount = 0, areaCount = 0, cellArea = 0;
    for (auto _ : state) {
        scene.MoveSome(seed);
        scene.view.CollectVisiblesInDirtyRows(&links, false);
        int32_t n = scene.view.CollectDirtyRects(rects.data(), CZRView::kMaxPendingRects);
        for (int32_t i = 0; i < n; ++i) cellArea += double(rects[i].right - rects[i].left + 1) * (rects[i].bottom - rects[i].top + 1);
        for (int pass = 0; pass < 3; ++pass) n = MergeDirtyRects(rects.data(), n);
        rectCount += n;
        for (int32_t i = 0; i < n; ++i) areaCount += double(rects[i].right - rects[i].left + 1) * (rects[i].bottom - rects[i].top + 1);
        linkCount += static_cast<double>(links.size());
        for (int32_t i = 0; i < n; ++i) scene.view.DrawRect(scene.surface, rects[static_cast<size_t>(i)], links);
        benchmark::DoNotOptimize(scene.surface.At(0, 0));
    }
    // Rectangles drawn and drawables walked per frame.
    state.counters["rects"] = benchmark::Counter(rectCount, benchmark::Counter::kAvgIterations);
    state.counters["area"] = benchmark::Counter(areaCount, benchmark::Counter::kAvgIterations);
    state.counters["links"] = benchmark::Counter(linkCount, benchmark::Counter::kAvgIterations);
    // The share of the view the frame draws, after the merges and before them (the dirty cells):
    // the floor of the partial frame beside a full repaint.
    const double frames = static_cast<double>(state.iterations()), viewArea = 1024.0 * 768.0;
    if (frames > 0) {
        state.counters["drawn_pct"] = 100.0 * areaCount / frames / viewArea;
        state.counters["cells_pct"] = 100.0 * cellArea / frames / viewArea;
    }
}
BENCHMARK(BM_ViewPartialFrame)->Unit(benchmark::kMicrosecond);

void BM_ViewFullRepaint(benchmark::State& state) {
    ResetWorld();
    TViewScene scene;
    uint32_t seed = 7;
    TZRDrawList links;
    TRect out[CZRView::kMaxPendingRects];
    for (auto _ : state) {
        scene.MoveSome(seed);
        while (scene.view.CollectDirtyRects(out, CZRView::kMaxPendingRects)) {
        }
        scene.view.CollectVisiblesInDirtyRows(&links, true);
        scene.view.DrawRect(scene.surface, kViewRect, links);
        benchmark::DoNotOptimize(scene.surface.At(0, 0));
    }
}
BENCHMARK(BM_ViewFullRepaint)->Unit(benchmark::kMicrosecond);

// Depth-bin re-sorting.

struct TSortKey {
    int32_t key, y, x;
};

void BM_ZBinResort300(benchmark::State& state) {
    ResetWorld();
    TViewScene scene;
    uint32_t seed = 11;
    for (auto _ : state) {
        for (int i = 0; i < kResorted; ++i) {
            CBenchBox* b = scene.boxes[Next(seed, kDrawables)];
            b->link.y += static_cast<int32_t>(Next(seed, 7)) - 3;
            b->link.x += static_cast<int32_t>(Next(seed, 7)) - 3;
            scene.view.SortIntoBin(&b->link);
        }
        benchmark::DoNotOptimize(scene.view.GetBin(0).first);
    }
}
BENCHMARK(BM_ZBinResort300)->Unit(benchmark::kMicrosecond);

void BM_ZBinStableSortReference(benchmark::State& state) {
    uint32_t seed = 11;
    std::vector<TSortKey> keys(kDrawables);
    for (TSortKey& k : keys) k = TSortKey{1000, static_cast<int32_t>(Next(seed, 768)), static_cast<int32_t>(Next(seed, 1024))};
    for (auto _ : state) {
        for (int i = 0; i < kResorted; ++i) {
            TSortKey& k = keys[Next(seed, kDrawables)];
            k.y += static_cast<int32_t>(Next(seed, 7)) - 3;
            k.x += static_cast<int32_t>(Next(seed, 7)) - 3;
        }
        std::stable_sort(keys.begin(), keys.end(), [](const TSortKey& a, const TSortKey& b) {
            return a.key != b.key ? a.key < b.key : a.y != b.y ? a.y < b.y : a.x > b.x;
        });
        benchmark::DoNotOptimize(keys.data());
    }
}
BENCHMARK(BM_ZBinStableSortReference)->Unit(benchmark::kMicrosecond);

// Picking.

class CPickBox : public CZRVisibleEntity {
public:
    explicit CPickBox(TRect r) : m_Rect(r) {}
    bool HitTest(TPoint p, int32_t* depth) override {
        if (p.x < m_Rect.left || p.x > m_Rect.right || p.y < m_Rect.top || p.y > m_Rect.bottom) return false;
        *depth = m_Rect.bottom;
        return true;
    }

private:
    TRect m_Rect;
};

void BM_GetObjectAt2000(benchmark::State& state) {
    ResetHandleTable();
    GetWorld().ResetState();
    ResetWorld();
    CZRThreadManager scheduler(1000, 32);
    SetGameSchedulers(&scheduler, nullptr, nullptr);
    GetWorld().SetMap(std::make_unique<CZRMap>(4096, 4096));
    {
        const TZBinDef bins = OneSortingBin();
        CZRView view(kViewRect, &bins);
        uint32_t seed = 5;
        std::vector<std::unique_ptr<CPickBox>> boxes;
        for (int i = 0; i < kDrawables; ++i) {
            auto* o = new CZRMapObj(nullptr, 1);
            o->dwFlags = i % 3 ? kMapObjUnit : kMapObjBuilding;
            const TPoint at{static_cast<int32_t>(Next(seed, 4000)), static_cast<int32_t>(Next(seed, 4000))};
            o->SetPos(at, false, false);
            const TPoint v = MapToViewPoint(at.x, at.y);
            boxes.push_back(std::make_unique<CPickBox>(TRect{v.x - 12, v.y - 40, v.x + 12, v.y}));
            o->SetDrawable(boxes.back().get());
        }
        std::vector<TPoint> picks;
        for (int i = 0; i < 100; ++i) picks.push_back(TPoint{static_cast<int32_t>(Next(seed, 1024)), static_cast<int32_t>(Next(seed, 768))});
        size_t i = 0;
        for (auto _ : state) {
            benchmark::DoNotOptimize(view.GetObjectAt(picks[i]));
            i = (i + 1) % picks.size();
        }
        ResetWorld();  // the map deletes its objects before their drawables go
    }
    SetGameSchedulers(nullptr, nullptr, nullptr);
    GetWorld().ResetState();
    ResetHandleTable();
}
BENCHMARK(BM_GetObjectAt2000)->Unit(benchmark::kMicrosecond);

}  // namespace
