// tool_world.h -- the headless game that zrdev's map commands load objects into and make maps
// in: the script engine with the game's modules, the script classes of the root's data/classes,
// the game's map services, the map's heights in the view projection and a scheduler that never
// runs (objects only need their scripts started).
#pragma once

#include "ai/ai_types.h"
#include "engine/core/errors.h"
#include "engine/core/view_projection.h"
#include "engine/files/mounts.h"
#include "game/entity/entity_data.h"
#include "game/buildings/building_links.h"
#include "game/buildings/settlement_queries.h"
#include "game/buildings/settlement_services.h"
#include "game/map/decors.h"
#include "game/map/map.h"
#include "game/objects/sc_registry.h"
#include "game/objects/script_class_compiler.h"
#include "game/objects/cmd_registry.h"
#include "game/queries/name_registry.h"
#include "game/units/experience.h"
#include "game/units/unit_bonuses.h"
#include "game/units/unit_links.h"
#include "game/world/world.h"
#include "object/class_registry.h"
#include "session/persistent_classes.h"
#include "object/thread_manager.h"
#include "script/game/script_modules.h"
#include "script/script_engine.h"
#include "script/script_library.h"

#include <memory>

class CToolWorld {
public:
    // kAsGame: the orders of the root's data/commands.xml and the classes' entities, as a game
    // has them; otherwise a few order names and no entities, so that the maps the tools make do
    // not depend on the entities' footprints.
    static constexpr bool kAsGame = true;
    ErrName Start(bool asGame = false) {
        FillAIScriptModuleSlot();
        if (ErrName err = SetupScriptEngine(nullptr)) return err;
        if (!GetClassRegistry())
            if (ErrName err = RegisterPersistentClasses()) return err;
        if (asGame && FileExists("data/commands.xml")) {
            InstallLibraryClassCompiler();
            if (ErrName err = m_Commands.RegisterCmds("data/commands.xml")) return err;
            GetWorld().Hooks().classView.loadEntity = LoadClassEntity;
            m_Entities = true;
        } else {
            for (const char* name : {"idle", "attack", "broken", "repair", "train", "unload"}) m_Commands.AddCmd(name);
        }
        GetWorld().SetCmdRegistry(&m_Commands);
        m_Scheduler = std::make_unique<CZRThreadManager>(1000, 32);
        SetGameSchedulers(m_Scheduler.get(), nullptr, nullptr);
        InstallGameMapServices();
        // As in a game: footprints, access points and destination locks are placed through the
        // view projection, which reads the current map's heights and edges.
        InstallMapViewTerrain();
        BuildExperienceTable();
        CreateUnitBonuses();
        InstallLibraryClassCompiler();
        return CreateSCRegistry()->LoadAll("data/classes");
    }
    ~CToolWorld() {
        if (m_Entities && GetWorld().Hooks().classView.loadEntity == LoadClassEntity) GetWorld().Hooks().classView.loadEntity = nullptr;
        ResetWorld();
        ReleaseNameRegistries();
        DeleteSCRegistry();  // its classes free their value scripts through the compiler
        UninstallLibraryClassCompiler();
        DeleteUnitBonuses();
        GetWorld().SetMapServices(nullptr);
        SetViewTerrain(nullptr);
        GetWorld().Hooks().unitHolder = nullptr;
        GetWorld().Hooks().settlementQueries = TSettlementQueries{};
        GetWorld().Hooks().buildingSettlement = nullptr;
        SetGameSchedulers(nullptr, nullptr, nullptr);
        m_Scheduler.reset();
        GetWorld().SetCmdRegistry(nullptr);
        DestroyPersistentClasses();
        ResetScriptLibrary();
        ResetScriptEngine();
        GetDecorTable().Reset();
    }

private:
    CCmdRegistry m_Commands;
    bool m_Entities = false;
    std::unique_ptr<CZRThreadManager> m_Scheduler;
};

