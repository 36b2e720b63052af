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
#include "app/program.h"
#include "engine/core/log.h"
#include "engine/files/mounts.h"
#include "engine/files/os_files.h"
#include "game/map/map.h"
#include "game/map/map_files.h"
#include "game/map/random_map_settings.h"
#include "game/objects/map_obj.h"
#include "game/world/ports/random_map.h"
#include "game/world/world.h"
#include "session/basic_game.h"
#include "session/game.h"
#include "session/game_loop.h"
#include "session/game_settings.h"
#include "session/game_time.h"
#include "session/headless_game.h"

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

namespace fs = std::filesystem;

constexpr int32_t kSide = 32768;
constexpr int kUnitsPerSide = 500;
constexpr uint32_t kGameMs = 10 * 60 * 1000;

void WriteText(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// Two blocks of 50 x 10 units, 40 units apart, facing each other across 160 units in the middle
// of the map: eight ranks of soldiers in front, two of archers behind.
std::string ArmiesObjectList() {
    constexpr int kRow = 50, kSpacing = 40, kGap = 160;
    std::string xml = "\t<mapobject>\r\n";
    int num = 0;
    for (int side = 0; side < 2; ++side) {
        for (int i = 0; i < kUnitsPerSide; ++i) {
            const int rank = i / kRow;
            const int x = kSide / 2 - kRow * kSpacing / 2 + (i % kRow) * kSpacing;
            const int depth = kGap / 2 + rank * kSpacing;
            const int y = side == 0 ? kSide / 2 - depth : kSide / 2 + depth;
            const bool archer = rank >= kUnitsPerSide / kRow - 2;
            char line[320];
            std::snprintf(line, sizeof line,
                          "\t\t<scriptobj class=\"%s\" num=\"%d\" Level=\"0\" UnitFlags=\"%d\" "
                          "player=\"%d\" healthperc=\"100\" inventorysize=\"2\" x=\"%d\" y=\"%d\" "
                          "flags=\"0x8040000%d\" dir.x=\"0\" dir.y=\"%d\"/>\r\n",
                          archer ? "Archer" : "Soldier", num++, archer ? 131073 : 131138, side + 1, x, y, side + 1,
                          side == 0 ? 1 : -1);
            xml += line;
        }
    }
    return xml + "\t</mapobject>\r\n";
}

// The benchmark's map generator: the flat map as made, then the two armies.
class CArmiesGenerator : public IZRRandomMap {
public:
    ErrName Generate(CZRRandomMapSettings& settings) override {
        const uint32_t side = static_cast<uint32_t>(settings.mapsize);
        GetWorld().SetMap(std::make_unique<CZRMap>(side, side));
        return MapImport("data/bench_armies.obj.xml");
    }
};

const char kGameXml[] =
    "\t<game>\r\n\t\t<properties\r\n\t\t\tadventure=\"0\"\r\n\t\t\tname=\"Bench\"\r\n\t\t\tstart_map=\"Bench\"\r\n"
    "\t\t\tsingle_only=\"0\"\r\n\t\t\tstart_player=\"0\"\r\n\t\t\tseason=\"spring\"\r\n\t\t\tuser_interface=\"0\"/>\r\n"
    "\t</game>\r\n";

const char kMapXml[] =
    "\t<map\r\n\t\tname=\"Bench\"\r\n\t\tdisplayname=\"Bench\"\r\n\t\tdescr=\"Two armies.\">\r\n"
    "\t\t<size\r\n\t\t\tx=\"32768\"\r\n\t\t\ty=\"32768\"/>\r\n\t\t<expl\r\n\t\t\tNoFog=\"0\"\r\n"
    "\t\t\tNoExplore=\"0\"/>\r\n\t\t<start_pt\r\n\t\t\tx=\"16384\"\r\n\t\t\ty=\"16384\"/>\r\n\t</map>\r\n";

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
    fs::remove_all(root);
    fs::create_directories(root);
    const fs::path content = fs::path(ZR_SOURCE_DIR) / "content";
    fs::copy(content / "data", root / "data", fs::copy_options::recursive);
    fs::copy(content / "assets", root / "assets", fs::copy_options::recursive);
    WriteText(root / "data/bench_armies.obj.xml", ArmiesObjectList());
    WriteText(root / "data/bench_settings.xml", kSettings);
    WriteText(root / "games/Bench/game.xml", kGameXml);
    WriteText(root / "games/Bench/Maps/Bench/map.xml", kMapXml);

    InitMounts(kDefaultMountCapacity);
    if (MountOSFolder("", root.string()) || StartProgram()) {
        state.SkipWithError("the game module did not start");
        StopProgram();
        FreeMounts();
        fs::remove_all(root);
        return;
    }
    CArmiesGenerator generator;
    GetWorld().Ports().randomMap.Install(&generator);
    SetGameMsClock(BenchNow);

    double worst = 0, total = 0;
    uint64_t ticks = 0;
    int32_t survivors = 0;
    double gameSeconds = 0;
    for (auto _ : state) {
        ResetShell();
        TZRShell& shell = GetShell();
        ErrName err = LoadSettingsFile("data/bench_settings.xml", &shell.settings);
        if (!err) {
            shell.settings->random = 1;
            shell.settings->rmsettings.mapsize = kSide;
            shell.settings->rmsettings.templateName = "armies";
            err = CreateGameForSettings();
        }
        if (!err) err = StartCurrentGame();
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
        survivors = 0;
        if (CZRMap* map = GetCurrentMap()) {
            CZRObjGrid& grid = map->GetObjGrid();
            for (int32_t row = 0; row < grid.GetRows(); ++row)
                for (int32_t col = 0; col < CZRMap::kSlotsPerRow; ++col)
                    for (CZRGridObj* g = grid.GetCell(col, row)->first; g; g = g->NextInCell)
                        if (CZRMapObj::FromGrid(g)->dwFlags & kMapObjUnit) ++survivors;
        }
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
    SetGameMsClock(nullptr);
    GetWorld().Ports().randomMap.Remove(&generator);
    ResetShell();
    StopProgram();
    FreeMounts();
    fs::remove_all(root);
}

}  // namespace game_bench_detail

// The argument: ticks of 150 ms; 4000 are the 10 minutes.
BENCHMARK(game_bench_detail::WholeGame)
    ->Arg(game_bench_detail::kGameMs / CZRGameTime::kSingleTickMs)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
