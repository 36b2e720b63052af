#include "game/map/map_world_test.h"

#include "engine/files/mounts.h"
#include "engine/files/os_files.h"
#include "game/buildings/building_links.h"
#include "game/buildings/settlement.h"
#include "game/buildings/settlement_queries.h"
#include "game/buildings/settlement_services.h"
#include "game/map/decors.h"
#include "game/map/victory.h"
#include "game/objects/sc_registry.h"
#include "game/objects/script_class_compiler.h"
#include "game/objects/seasons.h"
#include "game/queries/group_query.h"
#include "game/queries/name_registry.h"
#include "game/units/experience.h"
#include "game/units/unit_bonuses.h"
#include "game/units/unit_links.h"
#include "game/world/world.h"
#include "object/class_registry.h"
#include "object/handle_table.h"
#include "object/object_log.h"
#include "script/game/script_modules.h"
#include "script/script_engine.h"
#include "script/script_library.h"
#include "script/script_string.h"
#include "script/script_value.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace maptest {

std::vector<std::string> g_MapLog;

const char kMapTestConstants[] =
    "[GamePlay]\r\n"
    "PopulationDecreasePercent=10\r\nPopulationDecreaseInterval=1000\r\n"
    "PopulationGrowthRate=1\r\nPopulationGrowthInterval=1000\r\nMinPopulation=10\r\n"
    "RepairInterval=1000\r\nProductionGoldBase=50\r\nProductionFoodBase=20\r\nProductionInterval=1000\r\n"
    "BaseFireRate=100\r\nLoanInterestPercent=10\r\nLoyaltyInterval=1000\r\nLoyaltyCapInterval=1000\r\n"
    "LoyaltyChangeCap=5\r\nLoyaltyIncreasePerUnit=10\r\nPopulationRepairBase=4\r\nMinResQtyToTransport=50\r\n";

namespace map_world_detail {
void Collect(const char* line) { g_MapLog.emplace_back(line); }
}  // namespace map_world_detail

CMapWorld::CMapWorld(ScriptModuleCallback extra) {
    g_MapLog.clear();
    SetObjectLogSink(map_world_detail::Collect);
    GetWorld().ResetState();
    ResetHandleTable();
    ResetScriptBlocks();
    ResetScriptStrings();
    ResetScriptEngine();
    ResetScriptLibrary();
    ReleaseNameRegistries();
    ResetVictoryCondition();
    ResetGameSeason();
    GetDecorTable().Reset();
    ResetWorld();
    EXPECT_TRUE(folder.WriteFile("data/zrConst.ini", kMapTestConstants));
    size_t count = 0;
    const ScriptModuleCallback* modules = GetScriptModuleCallbacks(&count);
    std::vector<ScriptModuleCallback> list(modules, modules + count);
    if (extra) list.push_back(extra);
    EXPECT_EQ(GetScriptEngine().Setup(list.data(), list.size(), nullptr), nullptr);
    EXPECT_EQ(RegisterPersistentClasses(), nullptr);
    for (const char* name : {"idle", "attack", "broken", "repair", "train", "unload"}) commands.AddCmd(name);
    GetWorld().SetCmdRegistry(&commands);
    scheduler = std::make_unique<CZRThreadManager>(1000, 32);
    SetGameSchedulers(scheduler.get(), nullptr, nullptr);
    InstallGameMapServices();
    ResetSettlementConstants();
    ResetUnitConstants();
    BuildExperienceTable(100, 180, 10);
    CreateUnitBonuses();
    InstallLibraryClassCompiler();
}

CMapWorld::~CMapWorld() {
    // The map takes its objects and settlements with it while the scheduler still runs.
    ResetWorld();
    ReleaseNameRegistries();
    DeleteSCRegistry();  // its classes free their value scripts through the compiler
    UninstallLibraryClassCompiler();
    DeleteUnitBonuses();
    ResetUnitConstants();
    ResetSettlementConstants();
    GetWorld().SetMapServices(nullptr);
    SetUnitHolderResolver(nullptr);
    SetSettlementQueries(TSettlementQueries{});
    SetBuildingSettlementResolver(nullptr);
    SetGameSchedulers(nullptr, nullptr, nullptr);
    scheduler.reset();
    GetWorld().SetCmdRegistry(nullptr);
    DestroyPersistentClasses();
    ResetScriptLibrary();
    ResetScriptEngine();
    ResetScriptStrings();
    ResetScriptBlocks();
    ResetHandleTable();
    GetWorld().ResetState();
    ResetVictoryCondition();
    ResetGameSeason();
    GetDecorTable().Reset();
    SetDecorEntityLoader(nullptr);
    SetObjectLogSink(nullptr);
}

void CMapWorld::LoadClasses(const char* classFolder) {
    ErrName err = CreateSCRegistry()->LoadAll(classFolder);
    EXPECT_EQ(err, nullptr) << err;
    if (err)
        for (const std::string& l : g_MapLog) ADD_FAILURE() << l;
}

void CMapWorld::MountMap(const std::string& mapFolder) {
    UnmountFileService("CurrentMap/");
    const std::string os = !mapFolder.empty() && mapFolder[0] == '/' ? mapFolder : folder.Path() + "/" + mapFolder;
    EXPECT_EQ(MountOSFolder("CurrentMap/", os), nullptr);
}

CZRMap* CMapWorld::NewMap(uint32_t width, uint32_t height) {
    auto map = std::make_unique<CZRMap>(width, height);
    CZRMap* raw = map.get();
    GetWorld().SetMap(std::move(map));
    return raw;
}

bool CMapWorld::Logged(const std::string& text) const {
    for (const std::string& l : g_MapLog)
        if (l.find(text) != std::string::npos) return true;
    return false;
}

std::string ReadOSFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace maptest
