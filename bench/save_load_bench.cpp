// Saving and loading a whole game of 3000 units: the program's own single-player game on a
// generated map of 32768 x 32768 map units with two armies of 1500 units each in facing blocks,
// played for 20 ticks, then saved to a file (SaveGame: the game's state through the compressed
// save stream, written to a temporary file and renamed) and loaded back into a fresh game
// (LoadGame: the old game torn down, a new one started and filled from the file).
//
// Figures: the wall time of one save and of one load (goal: under 1 s each), the file's size,
// and beside them the outside reference: writing the same number of bytes to a file in the same
// folder with std::ofstream (plain file-write bandwidth of this machine).
#include "app/program.h"
#include "engine/files/mounts.h"
#include "engine/files/os_files.h"
#include "game/map/map.h"
#include "game/map/map_files.h"
#include "game/map/random_map_settings.h"
#include "game/objects/map_obj.h"
#include "game/world/ports/random_map.h"
#include "game/world/world.h"
#include "session/basic_game.h"
#include "session/game_loop.h"
#include "session/game_settings.h"
#include "session/game_time.h"
#include "session/headless_game.h"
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

namespace fs = std::filesystem;

constexpr int32_t kSide = 32768;
constexpr int kUnitsPerSide = 1500;
constexpr int kTicksBeforeSave = 20;

void WriteText(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// Two blocks of 60 x 25 units, 40 units apart, 400 units between them.
std::string ArmiesObjectList() {
    constexpr int kRow = 60, kSpacing = 40, kGap = 400;
    std::string xml = "\t<mapobject>\r\n";
    int num = 0;
    for (int side = 0; side < 2; ++side) {
        for (int i = 0; i < kUnitsPerSide; ++i) {
            const int rank = i / kRow;
            const int x = kSide / 2 - kRow * kSpacing / 2 + (i % kRow) * kSpacing;
            const int depth = kGap / 2 + rank * kSpacing;
            const int y = side == 0 ? kSide / 2 - depth : kSide / 2 + depth;
            const bool archer = rank % 5 == 4;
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

class CArmiesGenerator : public IZRRandomMap {
public:
    ErrName Generate(CZRRandomMapSettings& settings) override {
        const uint32_t side = static_cast<uint32_t>(settings.mapsize);
        GetWorld().SetMap(std::make_unique<CZRMap>(side, side));
        return MapImport("data/bench_save_armies.obj.xml");
    }
};

const char kGameXml[] =
    "\t<game>\r\n\t\t<properties\r\n\t\t\tadventure=\"0\"\r\n\t\t\tname=\"SaveBench\"\r\n\t\t\tstart_map=\"SaveBench\"\r\n"
    "\t\t\tsingle_only=\"0\"\r\n\t\t\tstart_player=\"0\"\r\n\t\t\tseason=\"spring\"\r\n\t\t\tuser_interface=\"0\"/>\r\n"
    "\t</game>\r\n";

const char kMapXml[] =
    "\t<map\r\n\t\tname=\"SaveBench\"\r\n\t\tdisplayname=\"SaveBench\"\r\n\t\tdescr=\"Two armies.\">\r\n"
    "\t\t<size\r\n\t\t\tx=\"32768\"\r\n\t\t\ty=\"32768\"/>\r\n\t\t<expl\r\n\t\t\tNoFog=\"0\"\r\n"
    "\t\t\tNoExplore=\"0\"/>\r\n\t\t<start_pt\r\n\t\t\tx=\"16384\"\r\n\t\t\ty=\"16384\"/>\r\n\t</map>\r\n";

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
    fs::remove_all(root);
    fs::create_directories(root);
    const fs::path content = fs::path(ZR_SOURCE_DIR) / "content";
    fs::copy(content / "data", root / "data", fs::copy_options::recursive);
    fs::copy(content / "assets", root / "assets", fs::copy_options::recursive);
    WriteText(root / "data/bench_save_armies.obj.xml", ArmiesObjectList());
    WriteText(root / "data/bench_save_settings.xml", kSettings);
    WriteText(root / "games/SaveBench/game.xml", kGameXml);
    WriteText(root / "games/SaveBench/Maps/SaveBench/map.xml", kMapXml);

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
    ResetShell();
    TZRShell& shell = GetShell();
    ErrName err = LoadSettingsFile("data/bench_save_settings.xml", &shell.settings);
    if (!err) {
        shell.settings->random = 1;
        shell.settings->rmsettings.mapsize = kSide;
        shell.settings->rmsettings.templateName = "armies";
        err = CreateGameForSettings();
    }
    if (!err) err = StartCurrentGame();
    int32_t units = 0;
    if (!err) {
        for (int t = 0; t < kTicksBeforeSave; ++t) {
            g_Now += CZRGameTime::kSingleTickMs;
            GetCurrentGame()->Play();
        }
        if (CZRMap* map = GetCurrentMap()) {
            CZRObjGrid& grid = map->GetObjGrid();
            for (int32_t row = 0; row < grid.GetRows(); ++row)
                for (int32_t col = 0; col < CZRMap::kSlotsPerRow; ++col)
                    for (CZRGridObj* g = grid.GetCell(col, row)->first; g; g = g->NextInCell)
                        if (CZRMapObj::FromGrid(g)->dwFlags & kMapObjUnit) ++units;
        }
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
    SetGameMsClock(nullptr);
    GetWorld().Ports().randomMap.Remove(&generator);
    ResetShell();
    StopProgram();
    FreeMounts();
    fs::remove_all(root);
}

}  // namespace save_load_bench_detail

BENCHMARK(save_load_bench_detail::SaveAndLoad)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
