// A whole game headless at full speed: 1000 units, 500 of each of two hostile players, fight and
// move for 10 minutes of game time on a generated map of 32768 x 32768 map units (2048 x 2048
// pass cells of 16 units, the largest map the object grid holds). The game is the program's own:
// the settings' game class, InitGame, Start with a random map (the benchmark's generator places
// the two armies in facing blocks), then frames of the single-player game on a simulated clock,
// one 150 ms tick per frame. The units are the demo's own soldiers and archers with their
// entities and scripts: a unit without orders fights the best enemy within its sight, so the
// front ranks engage at once and the ranks behind follow as the lines close.
//
// Figures: the processor time of each frame that ran a tick (the command pump and 150 ms of game
// time with both schedulers; the game's start is not counted), mean and worst, and how many times faster than real time the whole game ran
// (goal: at least 100), and how many units fell. No outside reference: nothing else plays this
// game.
#include "bench_armies.h"
#include "engine/core/log.h"
#include "session/game.h"

#include <benchmark/benchmark.h>

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace game_bench_detail {

using namespace bench_armies;

constexpr int kUnitsPerSide = 500;
constexpr uint32_t kGameMs = 10 * 60 * 1000;

// Two blocks of 50 x 10 units, 40 units apart, facing each other across 160 units in the middle
// of the map: eight ranks of soldiers in front, two of archers behind.
constexpr TArmies kArmies{kUnitsPerSide, 50, 40, 160, [](int rank, int ranks) { return rank >= ranks - 2; }};

const char kSettings[] =
    "<settings>\n"
    "  <game name=\"games/Bench\" type=\"single\"/>\n"
    "  <settings syncseed=\"111\" normseed=\"22\"/>\n"
    "  <player id=\"1\"/>\n"
    "  <player id=\"2\" ai=\"default\" difficulty=\"2\"/>\n"
    "  <thisplayer id=\"1\"/>\n"
    "</settings>\n";

// The calling thread's processor time in milliseconds.
double ThreadCpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1000.0 + static_cast<double>(ts.tv_nsec) / 1e6;
}

uint32_t g_Now = 1000;
uint32_t BenchNow() { return g_Now; }

void WholeGame(benchmark::State& state) {
    const fs::path root = fs::temp_directory_path() / ("zr_game_bench_" + std::to_string(getpid()));
    MakeArmiesRoot(root, "Bench", kArmies, kSettings);
    CArmiesGenerator generator("data/Bench_armies.obj.xml");
    if (!StartArmiesProgram(root, generator)) {
        state.SkipWithError("the game module did not start");
        return;
    }
    SetGameMsClock(BenchNow);

    double worst = 0, total = 0;
    uint64_t ticks = 0;
    int32_t survivors = 0;
    double gameSeconds = 0;
    for (auto _ : state) {
        ErrName err = StartArmiesGame("Bench");
        if (err) {
            state.SkipWithError(err);
            break;
        }
        CZRBasicGame& game = *GetCurrentGame();
        double elapsed = 0;
        // One tick per frame: the game time of the whole game, whatever the game does to its clock.
        const uint64_t frames = static_cast<uint64_t>(state.range(0));
        for (uint64_t f = 0; f < frames; ++f) {
            g_Now += CZRGameTime::kSingleTickMs;
            const double start = ThreadCpuMs();
            game.Play();
            const double ms = ThreadCpuMs() - start;
            elapsed += ms;
            worst = std::max(worst, ms);
            ++ticks;
        }
        total += elapsed;
        gameSeconds = game.Clock().GetGameTime() / 1000.0;
        state.SetIterationTime(elapsed / 1000);
        survivors = CountUnitsOnMap();
        game.End();
        game.DoneGame();
        SetBasicGame(nullptr);
    }
    if (ticks) {
        state.counters["tick_mean_ms"] = total / static_cast<double>(ticks);
        state.counters["tick_worst_ms"] = worst;
        state.counters["x_real_time"] = static_cast<double>(ticks) * CZRGameTime::kSingleTickMs / total;
        state.counters["units_left"] = survivors;
        state.counters["game_s"] = gameSeconds;
        state.counters["units_fallen"] = 2 * kUnitsPerSide - survivors;
    }
    StopArmiesProgram(root, generator);
}

}  // namespace game_bench_detail

// The argument: ticks of 150 ms; 4000 are the 10 minutes.
BENCHMARK(game_bench_detail::WholeGame)
    ->Arg(game_bench_detail::kGameMs / CZRGameTime::kSingleTickMs)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
