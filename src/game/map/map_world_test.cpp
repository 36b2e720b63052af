/*
 * Builds and tears down the headless game that map tests run in. The constructor clears global
 * state, writes the constants file, then brings up scripts, classes, commands, the scheduler and
 * the map services in that order. The destructor empties the world before it detaches the hooks,
 * so objects being destroyed still find them. MountMap then chooses the folder that map loading
 * sees as "CurrentMap/".
 */
#include "game/map/map_world_test.h"

#include "engine/files/mounts.h"
#include "engine/files/os_files.h"
#include "game/buildings/building_links.h"
#include "game/buildings/settlement.h"
#include "game/buildings/settlement_queries.h"
#include "game/buildings/settlement_services.h"
#include "game/map/decors.h"
#include "game/map/victory.h"
#include "game/objects/seasons.h"
#include "game/queries/name_registry.h"
#include "game/units/experience.h"
#include "game/units/unit_bonuses.h"
#include "game/units/unit_links.h"
#include "game/world/world.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace maptest {

CMapWorld::CMapWorld(ScriptModuleCallback extra) {
    ReleaseNameRegistries();
    ResetVictoryCondition();
    ResetGameSeason();
    GetDecorTable().Reset();
    WriteFile("data/zrConst.ini", zrtest::kGamePlayConstants);
    if (extra)
        SetupScripts({extra});
    else
        SetupScripts();
    RegisterClasses();
    for (const char* name : {"idle", "attack", "broken", "repair", "train", "unload"}) commands.AddCmd(name);
    UseCommands(commands);
    StartScheduler(1000, 32, false);
    InstallGameMapServices();
    ResetSettlementConstants();
    ResetUnitConstants();
    BuildExperienceTable(100, 180, 10);
    CreateUnitBonuses();
    UseClassCompiler();
}

CMapWorld::~CMapWorld() {
    // The map takes its objects and settlements with it while the scheduler still runs.
    ResetWorld();
    ReleaseNameRegistries();
    GetWorld().Hooks().unitHolder = nullptr;
    GetWorld().Hooks().settlementQueries = TSettlementQueries{};
    GetWorld().Hooks().buildingSettlement = nullptr;
    ResetVictoryCondition();
    ResetGameSeason();
    GetDecorTable().Reset();
    GetWorld().Hooks().decorLoader = nullptr;
}

void CMapWorld::MountMap(const std::string& mapFolder) {
    // Dropping the earlier mount first lets a test call this again to switch maps.
    UnmountFileService("CurrentMap/");
    // "/tmp/m" is mounted as it stands, while "maps/a" becomes the scratch folder's path plus
    // "/maps/a".
    const std::string os = !mapFolder.empty() && mapFolder[0] == '/' ? mapFolder : folder.Path() + "/" + mapFolder;
    EXPECT_EQ(MountOSFolder("CurrentMap/", os), nullptr);
}

// A file that fails to open yields no characters, so a missing file and an empty one look the same
// to the caller.
std::string ReadOSFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace maptest
