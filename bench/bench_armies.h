// The two armies the whole-game benchmarks play with: a game folder of their own beside a copy
// of the demo's data and assets, a flat 32768 x 32768 map, and the program's single-player game
// started on it through a random-map generator that imports the armies (the demo's soldiers and
// archers in two facing blocks of player 1 and player 2).
#pragma once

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

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace bench_armies {

namespace fs = std::filesystem;

constexpr int32_t kSide = 32768;

// The blocks: units per side, units per rank, the distance between neighbours and the gap
// between the two front ranks; `archer` says which ranks (0 the front) are archers.
struct TArmies {
    int unitsPerSide;
    int row;
    int spacing;
    int gap;
    bool (*archer)(int rank, int ranks);
};

inline void WriteText(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

inline std::string ArmiesObjectList(const TArmies& a) {
    std::string xml = "\t<mapobject>\r\n";
    int num = 0;
    const int ranks = a.unitsPerSide / a.row;
    for (int side = 0; side < 2; ++side) {
        for (int i = 0; i < a.unitsPerSide; ++i) {
            const int rank = i / a.row;
            const int x = kSide / 2 - a.row * a.spacing / 2 + (i % a.row) * a.spacing;
            const int depth = a.gap / 2 + rank * a.spacing;
            const int y = side == 0 ? kSide / 2 - depth : kSide / 2 + depth;
            const bool archer = a.archer(rank, ranks);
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

// The benchmark's map generator: the flat map as made, then the armies of `objects`.
class CArmiesGenerator : public IZRRandomMap {
public:
    explicit CArmiesGenerator(std::string objects) : m_Objects(std::move(objects)) {}
    ErrName Generate(CZRRandomMapSettings& settings) override {
        const uint32_t side = static_cast<uint32_t>(settings.mapsize);
        GetWorld().SetMap(std::make_unique<CZRMap>(side, side));
        return MapImport(m_Objects.c_str());
    }

private:
    std::string m_Objects;
};

// A fresh folder `root` with the demo's data and assets, the armies' object list, the settings
// (`settings`: the game "games/NAME", the players) and the game NAME with its one map NAME.
inline void MakeArmiesRoot(const fs::path& root, const std::string& name, const TArmies& armies,
                           const std::string& settings) {
    fs::remove_all(root);
    fs::create_directories(root);
    const fs::path content = fs::path(ZR_SOURCE_DIR) / "content";
    fs::copy(content / "data", root / "data", fs::copy_options::recursive);
    fs::copy(content / "assets", root / "assets", fs::copy_options::recursive);
    WriteText(root / "data" / (name + "_armies.obj.xml"), ArmiesObjectList(armies));
    WriteText(root / "data" / (name + "_settings.xml"), settings);
    WriteText(root / "games" / name / "game.xml",
              "\t<game>\r\n\t\t<properties\r\n\t\t\tadventure=\"0\"\r\n\t\t\tname=\"" + name + "\"\r\n\t\t\tstart_map=\"" + name +
                  "\"\r\n\t\t\tsingle_only=\"0\"\r\n\t\t\tstart_player=\"0\"\r\n\t\t\tseason=\"spring\"\r\n"
                  "\t\t\tuser_interface=\"0\"/>\r\n\t</game>\r\n");
    WriteText(root / "games" / name / "Maps" / name / "map.xml",
              "\t<map\r\n\t\tname=\"" + name + "\"\r\n\t\tdisplayname=\"" + name +
                  "\"\r\n\t\tdescr=\"Two armies.\">\r\n\t\t<size\r\n\t\t\tx=\"32768\"\r\n\t\t\ty=\"32768\"/>\r\n"
                  "\t\t<expl\r\n\t\t\tNoFog=\"0\"\r\n\t\t\tNoExplore=\"0\"/>\r\n\t\t<start_pt\r\n\t\t\tx=\"16384\"\r\n"
                  "\t\t\ty=\"16384\"/>\r\n\t</map>\r\n");
}

// Mounts `root`, starts the program's game module and installs `generator`; false (with
// everything taken back) when the module does not start.
inline bool StartArmiesProgram(const fs::path& root, CArmiesGenerator& generator) {
    InitMounts(kDefaultMountCapacity);
    if (MountOSFolder("", root.string()) || StartProgram()) {
        StopProgram();
        FreeMounts();
        fs::remove_all(root);
        return false;
    }
    GetWorld().Ports().randomMap.Install(&generator);
    return true;
}

// Loads NAME's settings and starts its game on the generated armies' map.
inline ErrName StartArmiesGame(const std::string& name) {
    ResetShell();
    TZRShell& shell = GetShell();
    ErrName err = LoadSettingsFile(("data/" + name + "_settings.xml").c_str(), &shell.settings);
    if (!err) {
        shell.settings->random = 1;
        shell.settings->rmsettings.mapsize = kSide;
        shell.settings->rmsettings.templateName = "armies";
        err = CreateGameForSettings();
    }
    if (!err) err = StartCurrentGame();
    return err;
}

// The units on the current map.
inline int32_t CountUnitsOnMap() {
    int32_t units = 0;
    if (CZRMap* map = GetCurrentMap()) {
        CZRObjGrid& grid = map->GetObjGrid();
        for (int32_t row = 0; row < grid.GetRows(); ++row)
            for (int32_t col = 0; col < CZRMap::kSlotsPerRow; ++col)
                for (CZRGridObj* g = grid.GetCell(col, row)->first; g; g = g->NextInCell)
                    if (CZRMapObj::FromGrid(g)->dwFlags & kMapObjUnit) ++units;
    }
    return units;
}

// Takes back what StartArmiesProgram did, and the folder.
inline void StopArmiesProgram(const fs::path& root, CArmiesGenerator& generator) {
    SetGameMsClock(nullptr);
    GetWorld().Ports().randomMap.Remove(&generator);
    ResetShell();
    StopProgram();
    FreeMounts();
    fs::remove_all(root);
}

}  // namespace bench_armies
