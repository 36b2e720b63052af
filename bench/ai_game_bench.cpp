// Eight computer players on a generated map: the demo's AI scripts (data/ai, Normal) play a game
// of eight players on the Continent template at 32768 x 32768 map units (2048 x 2048 pass cells)
// for 10 minutes of game time, headless at full speed on a simulated clock, one 150 ms tick per
// frame. The same game is played twice: with the computer players running (argument 1) and with
// "AIEnabled" 0 (argument 0), so that nothing but the AI differs between the two. Every player's
// scripts run (the ranking of its GAIKAs, its economy, its rounds); those whose towns have a
// barracks of the demo's "Barrack" class also train, form squads, send them against their
// neighbour in the pairing (1 and 2, 3 and 4, ...) and build catapults.
//
// Figures: the processor time of each frame that ran a tick (the game's start is not counted),
// mean and worst (and which tick it was), and the worst after the first ten ticks, in which the
// computer players start; over the ticks after those ten, the median and the 99th percentile and
// how many took over 1 ms (the computer players' periodic work must not pile up on single ticks). The AI's own time per tick (its players' and squads' threads, the object hooks,
// the AI scripts, and what its orders make the units do) is the difference between the two
// means. Goal: under 2 ms a tick on one core; over the hour's row (24000 ticks), the 99th
// percentile at most 1 ms and the worst tick after the first ten at most 3 ms. No outside reference: nothing else plays this game.
#include "bench_armies.h"
#include "ai/ai_game.h"
#include "app/game_ports.h"
#include "app/program.h"
#include "engine/files/mounts.h"
#include "engine/files/os_files.h"
#include "game/map/random_map_settings.h"
#include "session/basic_game.h"
#include "session/game_loop.h"
#include "session/game_settings.h"
#include "session/game_time.h"
#include "session/headless_game.h"

#include <benchmark/benchmark.h>

#include <stdio.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace ai_game_bench_detail {

namespace fs = std::filesystem;

constexpr uint32_t kGameMs = 10 * 60 * 1000;
constexpr uint32_t kHourMs = 60 * 60 * 1000;
constexpr int32_t kPlayers = 8;
constexpr int32_t kMapSide = 32768;

double MonotonicNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) * 1e9 + static_cast<double>(ts.tv_nsec);
}

double ThreadCpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1000.0 + static_cast<double>(ts.tv_nsec) / 1e6;
}

// The value below which `share` of the sorted `ms` lie (nearest rank).
double Percentile(const std::vector<double>& sorted, double share) {
    if (sorted.empty()) return 0;
    const size_t rank = static_cast<size_t>(share * static_cast<double>(sorted.size()) + 0.999999);
    return sorted[std::min(sorted.size(), std::max<size_t>(rank, 1)) - 1];
}

uint32_t g_Now = 1000;
uint32_t BenchNow() { return g_Now; }

// A fresh data folder: the demo's data, assets and game folders, and eight computer players.
void MakeRoot(const fs::path& root) {
    fs::remove_all(root);
    fs::create_directories(root);
    const fs::path content = fs::path(ZR_SOURCE_DIR) / "content";
    for (const char* sub : {"data", "assets", "games"}) fs::copy(content / sub, root / sub, fs::copy_options::recursive);
    std::ofstream out(root / "data" / "ai_bench_settings.xml", std::ios::binary);
    out << "<settings>\n  <game name=\"games/Fordvale\" type=\"single\"/>\n"
           "  <settings syncseed=\"111\" normseed=\"22\"/>\n";
    for (int32_t p = 1; p <= kPlayers; ++p) out << "  <player id=\"" << p << "\" ai=\"default\" difficulty=\"2\"/>\n";
    out << "  <thisplayer id=\"1\"/>\n</settings>\n";
}

// The settings' game on a random map of the Continent template, every player on a team of its own.
ErrName StartGame() {
    ResetShell();
    TZRShell& shell = GetShell();
    ErrName err = LoadSettingsFile("data/ai_bench_settings.xml", &shell.settings);
    if (err) return err;
    TZRBasicGameSettings& s = *shell.settings;
    s.random = 1;
    SetDefaultRandomMapSettings(&s.rmsettings, "data/RandomMap/Continent.rm.xml");
    s.rmsettings.mapsize = kMapSide;
    uint8_t team = 0;
    for (int32_t i = 0; i < CZRRandomMapSettings::kSlotCount; ++i) {
        const bool plays = !s.playerdata[i].aiscript.empty();
        s.rmsettings.teams[i] = plays ? ++team : CZRRandomMapSettings::kNoSlot;
        s.rmsettings.race[i] = plays ? kRandomMapRaceRandom : CZRRandomMapSettings::kNoSlot;
    }
    err = CreateGameForSettings();
    if (!err) err = StartCurrentGame();
    return err;
}

void EightComputerPlayers(benchmark::State& state) {
    const bool ai = state.range(1) != 0;
    const fs::path root = fs::temp_directory_path() / ("zr_ai_game_bench_" + std::to_string(getpid()));
    MakeRoot(root);
    InitMounts(kDefaultMountCapacity);
    if (MountOSFolder("", root.string()) || StartProgram()) {
        StopProgram();
        FreeMounts();
        fs::remove_all(root);
        state.SkipWithError("the game module did not start");
        return;
    }
    // The program's own ports: the random map generator and the computer players among them.
    InstallProgramPorts();
    SetAIEnabledOverride(ai ? 1 : 0);
    SetGameMsClock(BenchNow);
    // The computer players start in the game's first ticks (their scripts, the GAIKA ranking):
    // the worst tick after the first ten is counted apart.
    double worst = 0, worstLater = 0, total = 0;
    uint64_t ticks = 0, worstAt = 0;
    std::vector<double> later;
    // ZR_AI_BENCH_TICK_LOG names a file that gets one line per tick: the frame, its processor
    // time in ms and its start and end on the monotonic clock in seconds (for a profiler's time
    // filter, as perf's --time), so that the worst ticks can be found and profiled alone.
    const char* logPath = getenv("ZR_AI_BENCH_TICK_LOG");
    std::ofstream tickLog;
    if (logPath && *logPath) tickLog.open(logPath);
    for (auto _ : state) {
        if (ErrName err = StartGame()) {
            state.SkipWithError(err);
            break;
        }
        CZRBasicGame& game = *GetCurrentGame();
        double elapsed = 0;
        const uint64_t frames = static_cast<uint64_t>(state.range(0));
        for (uint64_t f = 0; f < frames; ++f) {
            g_Now += CZRGameTime::kSingleTickMs;
            const double wallStart = tickLog.is_open() ? MonotonicNs() : 0;
            const double start = ThreadCpuMs();
            game.Play();
            const double ms = ThreadCpuMs() - start;
            if (tickLog.is_open()) {
                char line[96];
                snprintf(line, sizeof line, "%llu %.4f %.6f %.6f\n", static_cast<unsigned long long>(f + 1), ms,
                         wallStart / 1e9, MonotonicNs() / 1e9);
                tickLog << line;
            }
            elapsed += ms;
            if (ms > worst) worst = ms, worstAt = f + 1;
            if (f >= 10) {
                worstLater = std::max(worstLater, ms);
                later.push_back(ms);
            }
            ++ticks;
        }
        total += elapsed;
        state.SetIterationTime(elapsed / 1000);
        state.counters["game_s"] = game.Clock().GetGameTime() / 1000.0;
        state.counters["units_on_map"] = bench_armies::CountUnitsOnMap();
        state.counters["map_side"] = GetCurrentMap() ? GetCurrentMap()->GetBounds().right - GetCurrentMap()->GetBounds().left : 0;
        game.End();
        game.DoneGame();
        SetBasicGame(nullptr);
    }
    if (ticks) {
        state.counters["tick_mean_ms"] = total / static_cast<double>(ticks);
        state.counters["tick_worst_ms"] = worst;
        state.counters["worst_tick"] = static_cast<double>(worstAt);
        state.counters["tick_worst_after_10_ms"] = worstLater;
        std::sort(later.begin(), later.end());
        state.counters["tick_p50_ms"] = Percentile(later, 0.5);
        state.counters["tick_p99_ms"] = Percentile(later, 0.99);
        state.counters["ticks_over_1ms"] =
            static_cast<double>(later.end() - std::upper_bound(later.begin(), later.end(), 1.0));
    }
    SetAIEnabledOverride(-1);
    SetGameMsClock(nullptr);
    ResetShell();
    RemoveProgramPorts();
    StopProgram();
    FreeMounts();
    fs::remove_all(root);
}

}  // namespace ai_game_bench_detail

// Arguments: ticks of 150 ms (4000 are the 10 minutes, 24000 the hour); 1 with the computer
// players, 0 without.
BENCHMARK(ai_game_bench_detail::EightComputerPlayers)
    ->Args({ai_game_bench_detail::kGameMs / CZRGameTime::kSingleTickMs, 1})
    ->Args({ai_game_bench_detail::kGameMs / CZRGameTime::kSingleTickMs, 0})
    ->Args({ai_game_bench_detail::kHourMs / CZRGameTime::kSingleTickMs, 1})
    ->Args({ai_game_bench_detail::kHourMs / CZRGameTime::kSingleTickMs, 0})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
