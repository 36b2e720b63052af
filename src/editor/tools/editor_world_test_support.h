// editor_world_test_support.h -- the headless game world the editor's tool tests place objects in.
#pragma once

#include "game/buildings/settlement.h"
#include "game/buildings/settlement_queries.h"
#include "game/buildings/settlement_services.h"
#include "game/map/map.h"
#include "game/objects/cmd_registry.h"
#include "game/queries/name_registry.h"
#include "game/units/experience.h"
#include "game/units/unit_bonuses.h"
#include "game/world/world.h"
#include "support/test_world.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

namespace editor_test {

// Scripts, the classes of `files` compiled with the entities they name, the "idle" command, a
// 4096-unit map and the scheduler. A class file that does not load fails the test.
template <class Files>
void StartToolWorld(zrtest::CTestWorld& w, CCmdRegistry& commands, const Files& files,
                    std::map<std::string, Entity*> entities = {}) {
    ASSERT_EQ(w.SetupScripts(), nullptr);
    w.WriteFiles(files);
    w.UseClassCompiler(nullptr, std::move(entities));
    ASSERT_EQ(w.LoadClasses("classes"), nullptr);
    w.RegisterClasses();
    commands.AddCmd("idle");
    w.UseCommands(commands);
    w.MakeMap(TRect{0, 0, 4095, 4095});
}

// What settlements and units need of the game: the map services, their constants, the
// experience table and the unit bonuses.
inline void StartGameServices() {
    InstallGameMapServices();
    ResetSettlementConstants();
    ResetUnitConstants();
    BuildExperienceTable(100, 180, 10);
    CreateUnitBonuses();
}

// The end of such a world: its settlements, the world, the map services and the settlement
// hooks.
inline void EndToolWorld(std::unique_ptr<zrtest::CTestWorld>& w) {
    if (w && w->map)
        for (int32_t i = 0; i < w->map->GetSettlementCount(); ++i) w->map->DeleteSettlement(i);
    w.reset();
    GetWorld().SetMapServices(nullptr);
    GetWorld().Hooks().unitHolder = nullptr;
    GetWorld().Hooks().settlementQueries = TSettlementQueries{};
    GetWorld().Hooks().buildingSettlement = nullptr;
}

// A headless game on a 2048 x 2048 map of the world's own, with the game's constants, the unit
// commands and the classes of `classFiles`.
struct CGameClassWorld : zrtest::CTestWorld {
    template <class Files> explicit CGameClassWorld(const Files& classFiles) {
        ReleaseNameRegistries();
        WriteFile("data/zrConst.ini", zrtest::kGamePlayConstants);
        SetupScripts();
        RegisterClasses();
        for (const char* name : {"idle", "attack", "broken", "repair", "train", "unload"}) commands.AddCmd(name);
        UseCommands(commands);
        StartScheduler(1000, 32, false);
        StartGameServices();
        UseClassCompiler();
        WriteFiles(classFiles);
        EXPECT_EQ(LoadClasses("classes"), nullptr);
        gameMap = NewWorldMap(2048, 2048);
    }
    ~CGameClassWorld() override {
        ResetWorld();
        ReleaseNameRegistries();
        GetWorld().Hooks().unitHolder = nullptr;
        GetWorld().Hooks().settlementQueries = TSettlementQueries{};
        GetWorld().Hooks().buildingSettlement = nullptr;
    }
    CCmdRegistry commands;
    CZRMap* gameMap = nullptr;  // the world owns it
};

}  // namespace editor_test
