// Presenting a 1024 x 768 16-bit frame through the system window beside the yardstick: a
// memcpy of the same 1.5 MB. Runs under SDL's dummy video driver unless SDL_VIDEODRIVER names
// another. Each row runs through the window's own choice (its surface, where nothing
// accelerates a renderer: the changed rectangles copied into it) and through SDL's renderer
// (the rectangles uploaded into a streaming texture that is then drawn whole). Also: 20 dirty
// rectangles covering 10 percent of the frame, as a busy game frame has. The game draws in
// 5-5-5 while displays are 5-6-5 or 8-8-8: argument 2 presents such a frame through the window's
// surface, converting it.
#include "engine/graphics/bitmap.h"
#include "engine/graphics/dc.h"
#include "engine/graphics/event_queue.h"
#include "engine/graphics/os_window.h"
#include "platform/video.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace present_bench {

constexpr int kPresentFrameW = 1024, kPresentFrameH = 768;

struct Screen {
    Screen() {
        setenv("SDL_VIDEODRIVER", "dummy", 0);
        const char* error = nullptr;
        ws.reset(NewOSWindowSystem(&queue, &error));
        if (!ws) return;
        win[0] = Make();
        // The same frame through SDL's renderer, which a window takes only when asked to while
        // nothing accelerates it.
        PlatformPreferRenderer(true);
        win[1] = Make();
        PlatformPreferRenderer(false);
        win[2] = Make(PIXEL_555);
    }
    COSWindow* Make(int type = PIXEL_565) {
        auto* w = ZrCast<COSWindow>(ws->CreateSystemWindow());
        w->SetFullScreenFlag(false);
        w->SetRect(TRect16{0, 0, kPresentFrameW - 1, kPresentFrameH - 1}, 1);
        w->SetBitmapType(type);
        if (w->Create()) return nullptr;
        CBitmap* b = w->BackBitmap();
        uint8_t* p = b->Lock();
        for (uint32_t i = 0; i < b->Size(); ++i) p[i] = static_cast<uint8_t>(i * 7);
        b->Unlock();
        return w;
    }
    void Present(int side, const TRect16* rects, uint32_t count) {
        win[side]->ReleaseDC(win[side]->GetDC(1), rects, count);
    }

    CEventQueue queue{64, 4};
    std::unique_ptr<CWindowSystem> ws;
    COSWindow* win[3] = {};
};

Screen& TheScreen() {
    static Screen s;
    return s;
}

// Argument 0: the window's own path (its surface without an accelerated renderer); 1: SDL's
// renderer; 2: the window's own path with a 5-5-5 frame.
void BM_PresentFullFrame(benchmark::State& state) {
    Screen& s = TheScreen();
    const int side = static_cast<int>(state.range(0));
    if (!s.win[side]) {
        state.SkipWithError("no SDL video");
        return;
    }
    state.SetLabel(s.win[side]->VideoWindow()->PresentPath());
    const TRect16 whole{0, 0, kPresentFrameW - 1, kPresentFrameH - 1};
    for (auto _ : state) s.Present(side, &whole, 1);
    state.SetBytesProcessed(int64_t(state.iterations()) * kPresentFrameW * kPresentFrameH * 2);
}
BENCHMARK(BM_PresentFullFrame)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

void BM_PresentTwentyDirtyRects(benchmark::State& state) {
    Screen& s = TheScreen();
    const int side = static_cast<int>(state.range(0));
    if (!s.win[side]) {
        state.SkipWithError("no SDL video");
        return;
    }
    state.SetLabel(s.win[side]->VideoWindow()->PresentPath());
    // 20 rectangles of 110 x 72 (about 10 percent of the frame together), spread over it.
    std::vector<TRect16> rects;
    for (int i = 0; i < 20; ++i) {
        const int x = (i % 5) * 200 + 20, y = (i / 5) * 190 + 10;
        rects.push_back(TRect16{int16_t(x), int16_t(y), int16_t(x + 109), int16_t(y + 71)});
    }
    for (auto _ : state) s.Present(side, rects.data(), static_cast<uint32_t>(rects.size()));
}
BENCHMARK(BM_PresentTwentyDirtyRects)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

void BM_PresentMemcpyFrame(benchmark::State& state) {
    std::vector<uint8_t> from(kPresentFrameW * kPresentFrameH * 2, 3), to(kPresentFrameW * kPresentFrameH * 2);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), from.size());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kPresentFrameW * kPresentFrameH * 2);
}
BENCHMARK(BM_PresentMemcpyFrame)->Unit(benchmark::kMicrosecond);

}  // namespace present_bench
