// A whole game headless at full speed: 1000 units, 500 of each of two hostile players, fight and
// move for 10 minutes of game time on a generated map of 32768 x 32768 map units (2048 x 2048
// pass cells of 16 units, the largest map the object grid holds). The game is the program's own:
// the settings' game class, InitGame, Start with a random map (the benchmark's generator places
// the two armies in facing blocks), then frames of the single-player game on a simulated clock,
// one 150 ms tick per frame. Every unit's behaviour looks for the best target within 3000 units,
// walks to it and strikes until it falls, then looks again.
//
// Figures: the time of each frame that ran a tick (the command pump and 150 ms of game time with
// both schedulers), mean and worst, and how many times faster than real time the whole game ran
// (goal: at least 100). No outside reference: nothing else plays this game.
#include "app/program.h"
#include "engine/core/log.h"
#include "engine/files/mounts.h"
#include "engine/files/os_files.h"
#include "game/entity/entity.h"
#include "game/map/map.h"
#include "game/map/map_files.h"
#include "game/map/random_map_settings.h"
#include "game/objects/map_obj.h"
#include "game/objects/script_class_services.h"
#include "game/world/ports/random_map.h"
#include "game/world/world.h"
#include "session/basic_game.h"
#include "session/game.h"
#include "session/game_loop.h"
#include "session/game_settings.h"
#include "session/game_time.h"
#include "session/headless_game.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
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

// Two blocks of 25 x 20 units, 48 units apart, facing each other across 1200 units in the middle
// of the map.
std::string ArmiesObjectList() {
    std::string xml = "\t<mapobject>\r\n";
    int num = 0;
    for (int side = 0; side < 2; ++side) {
        for (int i = 0; i < kUnitsPerSide; ++i) {
            const int x = kSide / 2 - 600 + (i % 25) * 48;
            const int y = side == 0 ? kSide / 2 - 600 - (i / 25) * 48 : kSide / 2 + 600 + (i / 25) * 48;
            char line[320];
            std::snprintf(line, sizeof line,
                          "\t\t<scriptobj class=\"BenchFighter\" num=\"%d\" Level=\"0\" UnitFlags=\"131138\" "
                          "player=\"%d\" healthperc=\"100\" inventorysize=\"2\" x=\"%d\" y=\"%d\" "
                          "flags=\"0x80400001\" dir.x=\"0\" dir.y=\"%d\"/>\r\n",
                          num++, side + 1, x, y, side == 0 ? 1 : -1);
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

// A fighter of its own (not derived from the demo's units, whose life and idle scripts never wait,
// so every unit would restart them every millisecond): the demo soldier's figures, an idle
// method that waits, the attack method and the benchmark's behaviour.
const char kFighterClass[] =
    "<class id=\"BenchFighter\" cpp_class=\"CZRUnit\" entity=\"benchunit\">\n"
    "  <method sig=\"idle\" zs=\"data/scripts/bench_idle.zs\"/>\n"
    "  <method sig=\"attack\" zs=\"data/scripts/classes/attack.zs\"/>\n"
    "  <behavior script=\"data/scripts/bench_fight.zs\"/>\n"
    "  <properties maxhealth=\"120\" minattack=\"6\" maxattack=\"10\" attack_delay=\"1500\" defense_slash=\"2\"\n"
    "              defense_pierce=\"1\" sight=\"3000\" range=\"48\" min_range=\"0\" speed=\"80\" radius=\"12\"\n"
    "              selection_radius=\"14\" formation_radius=\"16\" damage_type=\"slash\" target_priority=\"2\"/>\n"
    "</class>\n";

const char kFightScript[] =
    "// void, Obj This\n"
    "Unit u;\n"
    "Obj t;\n"
    "u = This.AsUnit();\n"
    "for (;;) {\n"
    "  t = u.BestTargetInRange(u.pos, 3000);\n"
    "  if (t.IsValid) {\n"
    "    if (u.GotoAttack(t, 300, false, 15000)) {\n"
    "      while (u.Attack(t)) {}\n"
    "    } else {\n"
    "      Sleep(300);\n"
    "    }\n"
    "  } else {\n"
    "    Sleep(500);\n"
    "  }\n"
    "}\n";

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

// The shipped content has no unit pictures and the view does not load entities yet; units walk
// and strike by their entity's animations, so the benchmark lends its fighters one: a walk of 40
// units in 400 ms, a stroke of 300 ms and a fall of 500 ms.
Entity g_Entity;
ErrName LoadBenchEntity(const char* name, Entity** out) {
    if (std::strcmp(name, "benchunit") != 0) return ERR_NOTFOUND;
    *out = &g_Entity;
    return nullptr;
}
void SetBenchAnim(int i, uint32_t duration, int32_t step) {
    g_Entity.anims[i].exists = true;
    g_Entity.anims[i].duration = duration;
    g_Entity.anims[i].step = step;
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
    WriteText(root / "data/classes/BenchFighter.sc.xml", kFighterClass);
    WriteText(root / "data/scripts/bench_fight.zs", kFightScript);
    WriteText(root / "data/scripts/bench_idle.zs", "// void, Obj this\nSleep(1000);\n");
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
    g_Entity = Entity{};
    SetBenchAnim(0, 400, 40);
    SetBenchAnim(4, 300, 0);
    SetBenchAnim(8, 500, 0);
    const TScriptClassViewHooks oldHooks = GetScriptClassViewHooks();
    TScriptClassViewHooks hooks = oldHooks;
    hooks.loadEntity = LoadBenchEntity;
    SetScriptClassViewHooks(hooks);
    CArmiesGenerator generator;
    GetWorld().Ports().randomMap.Install(&generator);
    SetGameMsClock(BenchNow);

    double worst = 0, total = 0;
    uint64_t ticks = 0;
    int32_t survivors = 0;
    double gameSeconds = 0;
    int32_t inMiddle = 0;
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
            const auto start = std::chrono::steady_clock::now();
            game.Play();
            const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
            elapsed += ms;
            worst = std::max(worst, ms);
            ++ticks;
        }
        total += elapsed;
        gameSeconds = game.Clock().GetGameTime() / 1000.0;
        state.SetIterationTime(elapsed / 1000);
        survivors = inMiddle = 0;
        if (CZRMap* map = GetCurrentMap()) {
            CZRObjGrid& grid = map->GetObjGrid();
            for (int32_t row = 0; row < grid.GetRows(); ++row)
                for (int32_t col = 0; col < CZRMap::kSlotsPerRow; ++col)
                    for (CZRGridObj* g = grid.GetCell(col, row)->first; g; g = g->NextInCell)
                        if (CZRMapObj* o = CZRMapObj::FromGrid(g); o->dwFlags & kMapObjUnit) {
                            ++survivors;
                            if (std::abs(o->GetPos().y - kSide / 2) < 600) ++inMiddle;
                        }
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
        state.counters["units_between"] = inMiddle;
    }
    SetGameMsClock(nullptr);
    GetWorld().Ports().randomMap.Remove(&generator);
    SetScriptClassViewHooks(oldHooks);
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
