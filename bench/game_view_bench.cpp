// The game's picture of the demo map, drawn by the program's own presentation into a desktop in
// memory (no screen), each beside its outside reference:
// - a full redraw of a 1024 x 768 view with 500 of the local player's units on screen (the whole
//   view marked dirty, then the window's paint: the translucent units' list, terrain, drawables,
//   health bars and console), beside a memcpy of a frame of the same size; goal at most 8 ms.
//   Argument 0 paints the terrain from its back bitmap, 1 composes the terrain anew first;
// - a scroll by one row of pixels followed by the paint: argument 0 moves the view as the
//   program's scroll hook does (the whole view drawn again), argument 1 with the screen as scroll
//   bitmap (only the new strip drawn); goal at most 2 ms;
// - the translucency mask rebuilt with 300 buildings on screen (every building's mask stamped),
//   goal under 1 ms.
// The demo is played headless to tick 10, the objects are added, and the timing runs inside
// that tick.
#include "app/game_ports.h"
#include "app/game_presentation.h"
#include "engine/files/mounts.h"
#include "engine/files/os_files.h"
#include "engine/graphics/bitmap.h"
#include "game/map/map.h"
#include "game/objects/map_obj.h"
#include "game/objects/sc_registry.h"
#include "game/objects/script_obj.h"
#include "game/world/world.h"
#include "session/headless_game.h"
#include "session/presentation.h"
#include "view/map_view.h"
#include "view/view_effects.h"
#include "view/view_window.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace game_view_bench {

namespace fs = std::filesystem;

// The desktop's interface bars (80 above, 54 below) leave the view window 1024 x 768.
constexpr int32_t kDesktopW = 1024, kDesktopH = 768 + 80 + 54;
constexpr uint32_t kSetupTick = 10;

uint32_t NextRandom(uint32_t& seed, uint32_t n) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) % n;
}

// `count` objects of the class at random points of the map under the view, the local player's.
int32_t Scatter(const char* cls, int32_t count, const TRect& view, uint32_t seed) {
    CZRSCRegistry* classes = GetSCRegistry();
    CZRMap* map = GetCurrentMap();
    if (!classes || !map) return 0;
    const int32_t player = GetWorld().State().localPlayer;
    int32_t made = 0;
    for (int32_t i = 0; i < count; ++i) {
        CZRMapObj* o = nullptr;
        if (classes->CreateInstance(cls, &o) || !o) break;
        // View row v shows map row v x 256 / 181 on flat ground; keep clear of the edges.
        const int32_t vx = view.left + 16 + static_cast<int32_t>(NextRandom(seed, static_cast<uint32_t>(view.right - view.left - 32)));
        const int32_t vy = view.top + 48 + static_cast<int32_t>(NextRandom(seed, static_cast<uint32_t>(view.bottom - view.top - 64)));
        o->SetPos(TPoint{vx, vy * 256 / 181}, true, true);
        if (auto* so = ZrCast<CZRScriptObj>(o); so && player >= 0) so->SetPlayer(player);
        ++made;
    }
    return made;
}

// Plays the demo with the presentation in memory and calls `body` inside tick 10.
void InDemo(benchmark::State& state, const std::function<void(CZRGamePresentation&)>& body) {
    const fs::path root = fs::temp_directory_path() / ("zr_game_view_bench_" + std::to_string(getpid()));
    fs::remove_all(root);
    fs::copy(fs::path(ZR_SOURCE_DIR) / "content", root, fs::copy_options::recursive);
    InitMounts(kDefaultMountCapacity);
    if (MountOSFolder("", root.string()) || StartGameProgram()) {
        state.SkipWithError("the game program did not start");
        StopGameProgram();
        FreeMounts();
        fs::remove_all(root);
        return;
    }
    InstallProgramPorts();
    bool ran = false;
    {
        CZRGamePresentation presentation(nullptr, kDesktopW, kDesktopH);
        SetPresentation(&presentation);
        TZRHeadlessRun run;
        run.ticks = kSetupTick + 1;
        run.onTick = [&](const TZRTickReport& t) {
            if (ran || t.tick < kSetupTick || !presentation.GetView() || !presentation.GetViewWindow()) return;
            ran = true;
            body(presentation);
        };
        if (ErrName err = RunHeadlessGame(run)) state.SkipWithError(err);
        else if (!ran) state.SkipWithError("the demo ended before the view was made");
        SetPresentation(nullptr);
    }
    RemoveProgramPorts();
    StopGameProgram();
    FreeMounts();
    fs::remove_all(root);
}

// Drawables linked in the view and not hidden (each counted by its first layer's link).
int32_t ObjectDrawables(CZRView& view) {
    int32_t count = 0;
    for (TZRVisibleIter it = view.FirstVisible(); view.IsVisibleIterValid(it); view.NextVisible(&it))
        if (CZRZBinLink* l = view.VisibleAt(it); l->layer == 0 && l->owner && !l->owner->IsHidden()) ++count;
    return count;
}

void BM_GameViewFullRedraw(benchmark::State& state) {
    const bool terrain = state.range(0) != 0;
    InDemo(state, [&](CZRGamePresentation& p) {
        CZRView& view = *p.GetView();
        const int32_t units = Scatter("Soldier", 500, view.GetVisibleRect(), 17);
        p.PaintView();
        for (auto _ : state) {
            if (terrain) view.RedrawAll();
            else view.MarkRect(view.GetVisibleRect());
            p.PaintView();
        }
        const TRect& r = view.GetVisibleRect();
        state.counters["units"] = units;
        state.counters["drawables"] = ObjectDrawables(view);
        state.counters["view_w"] = r.right - r.left + 1;
        state.counters["view_h"] = r.bottom - r.top + 1;
    });
}
BENCHMARK(BM_GameViewFullRedraw)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The reference: one 1024 x 768 16-bit frame copied.
void BM_GameViewFrameCopyReference(benchmark::State& state) {
    std::vector<uint16_t> from(1024 * 768, 0x1234), to(1024 * 768);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), from.size() * sizeof(uint16_t));
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_GameViewFrameCopyReference)->Unit(benchmark::kMillisecond);

void BM_GameViewScrollOneRow(benchmark::State& state) {
    const bool copy = state.range(0) != 0;
    InDemo(state, [&](CZRGamePresentation& p) {
        CZRView& view = *p.GetView();
        Scatter("Soldier", 500, view.GetVisibleRect(), 17);
        p.PaintView();
        CBitmap* screen = p.GetScreen();
        const int32_t windowTop = p.GetViewWindowRect().top;
        int32_t step = 1;
        for (auto _ : state) {
            TRect r = view.GetVisibleRect();
            r.top += step, r.bottom += step;
            step = -step;
            view.Draw(r, copy ? screen : nullptr, windowTop);
            p.PaintView();
        }
    });
}
BENCHMARK(BM_GameViewScrollOneRow)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_GameViewTranslucencyMask300(benchmark::State& state) {
    InDemo(state, [&](CZRGamePresentation& p) {
        CZRView& view = *p.GetView();
        const int32_t buildings = Scatter("House", 300, view.GetVisibleRect(), 23);
        p.PaintView();  // the buildings' drawables are made
        CZRCellMask mask;
        BuildTranslucencyMask(view, &mask);  // each entity's own mask is computed once
        for (auto _ : state) {
            BuildTranslucencyMask(view, &mask);
            benchmark::DoNotOptimize(mask.Row(0));
        }
        state.counters["buildings"] = buildings;
        state.counters["drawables"] = ObjectDrawables(view);
    });
}
BENCHMARK(BM_GameViewTranslucencyMask300)->Unit(benchmark::kMicrosecond);

}  // namespace game_view_bench
