// Saving and loading a whole game of 3000 units: the program's own single-player game on a
// generated map of 32768 x 32768 map units with two armies of 1500 units each in facing blocks,
// played for 20 ticks, then saved to a file (SaveGame: the game's state through the compressed
// save stream, written to a temporary file and renamed) and loaded back into a fresh game
// (LoadGame: the old game torn down, a new one started and filled from the file).
//
// Figures: the wall time of one save and of one load (goal: under 1 s each), the file's size,
// and beside them the outside reference: writing the same number of bytes to a file in the same
// folder with std::ofstream (plain file-write bandwidth of this machine).
#include "bench_armies.h"
#include "session/saved_game_file.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace save_load_bench_detail {

using namespace bench_armies;

constexpr int kTicksBeforeSave = 20;

// Two blocks of 60 x 25 units, 40 units apart, 400 units between them; every fifth rank archers.
constexpr TArmies kArmies{1500, 60, 40, 400, [](int rank, int) { return rank % 5 == 4; }};

const char kSettings[] =
    "<settings>\n"
    "  <game name=\"games/SaveBench\" type=\"single\"/>\n"
    "  <settings syncseed=\"111\" normseed=\"22\"/>\n"
    "  <player id=\"1\"/>\n"
    "  <player id=\"2\"/>\n"
    "  <thisplayer id=\"1\"/>\n"
    "</settings>\n";

uint32_t g_Now = 1000;
uint32_t BenchNow() { return g_Now; }

double MsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

void SaveAndLoad(benchmark::State& state) {
    const fs::path root = fs::temp_directory_path() / ("zr_save_bench_" + std::to_string(getpid()));
    MakeArmiesRoot(root, "SaveBench", kArmies, kSettings);
    CArmiesGenerator generator("data/SaveBench_armies.obj.xml");
    if (!StartArmiesProgram(root, generator)) {
        state.SkipWithError("the game module did not start");
        return;
    }
    SetGameMsClock(BenchNow);
    ErrName err = StartArmiesGame("SaveBench");
    int32_t units = 0;
    if (!err) {
        for (int t = 0; t < kTicksBeforeSave; ++t) {
            g_Now += CZRGameTime::kSingleTickMs;
            GetCurrentGame()->Play();
        }
        units = CountUnitsOnMap();
    }
    double saveMs = 0, loadMs = 0, writeMs = 0;
    uint64_t bytes = 0, rounds = 0;
    for (auto _ : state) {
        if (err) {
            state.SkipWithError(err);
            break;
        }
        auto start = std::chrono::steady_clock::now();
        err = SaveGame("bench.sav");
        const double save = MsSince(start);
        if (err) continue;
        bytes = fs::file_size(root / "bench.sav");
        start = std::chrono::steady_clock::now();
        err = LoadGame("bench.sav");
        const double load = MsSince(start);
        // The outside reference: the same number of bytes written plainly.
        const std::string block(static_cast<size_t>(bytes), '\x5A');
        start = std::chrono::steady_clock::now();
        {
            std::ofstream out(root / "plain.bin", std::ios::binary);
            out.write(block.data(), static_cast<std::streamsize>(block.size()));
        }
        writeMs += MsSince(start);
        saveMs += save;
        loadMs += load;
        ++rounds;
        state.SetIterationTime((save + load) / 1000);
    }
    if (rounds) {
        state.counters["units"] = units;
        state.counters["save_ms"] = saveMs / static_cast<double>(rounds);
        state.counters["load_ms"] = loadMs / static_cast<double>(rounds);
        state.counters["file_MB"] = static_cast<double>(bytes) / 1e6;
        state.counters["save_MBps"] = static_cast<double>(bytes) / 1e3 / (saveMs / static_cast<double>(rounds));
        state.counters["plain_write_MBps"] = static_cast<double>(bytes) / 1e3 / (writeMs / static_cast<double>(rounds));
    }
    if (CZRBasicGame* game = GetCurrentGame()) {
        if (game->mapLoaded) game->End();
        game->DoneGame();
        SetBasicGame(nullptr);
    }
    StopArmiesProgram(root, generator);
}

}  // namespace save_load_bench_detail

BENCHMARK(save_load_bench_detail::SaveAndLoad)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
