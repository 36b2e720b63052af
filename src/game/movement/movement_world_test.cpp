// The movement tests' small game (movement_world_test.h).
#include "game/movement/movement_world_test.h"

#include "game/movement/path_goals.h"
#include "game/objects/obj_script_types.h"
#include "game/objects/sc_registry.h"
#include "game/objects/script_class.h"
#include "game/objects/script_class_compiler.h"
#include "game/units/experience.h"
#include "game/units/unit_bonuses.h"
#include "game/world/world.h"
#include "object/class_registry.h"
#include "object/handle_table.h"
#include "script/game/script_modules.h"
#include "script/script_engine.h"
#include "script/script_library.h"
#include "script/script_string.h"

#include <gtest/gtest.h>

#include <cstring>

namespace movetest {

Entity World::s_WalkerEntity;

namespace {

CLibraryClassCompiler g_MoveCompiler;

ErrName LoadMoveEntity(const char* name, Entity** out) {
    if (!std::strcmp(name, "walker")) *out = &World::s_WalkerEntity;
    else return ERR_NOTFOUND;
    return nullptr;
}

const char* const kMoveFiles[][2] = {
    {"classes/Walker.sc.xml",
     "<class id=\"Walker\" cpp_class=\"CZRUnit\" entity=\"walker\"><method sig=\"idle\" zs=\"s/idle.zs\"/>"
     "<properties maxhealth=\"100\" sight=\"600\" radius=\"16\" speed=\"100\" desync_hash=\"1\"/></class>"},
    {"classes/Enemy.sc.xml", "<class id=\"Enemy\" parent=\"Walker\" cpp_class=\"CZRUnit\"><properties radius=\"20\"/></class>"},
    {"classes/Boat.sc.xml", "<class id=\"Boat\" parent=\"Walker\" cpp_class=\"CZRUnit\"><properties water_unit=\"1\"/></class>"},
    {"classes/ShipL.sc.xml", "<class id=\"ShipL\" parent=\"Walker\" cpp_class=\"CZRUnit\"><properties radius=\"60\"/></class>"},
    {"classes/DestLock.sc.xml", "<class id=\"DestLock\" cpp_class=\"CZRScriptObj\"><method sig=\"idle\" zs=\"s/idle.zs\"/></class>"},
    {"s/idle.zs", "// void, Obj this\nSleep(1000000);\n"},
};

}  // namespace

World::World(const std::vector<std::pair<std::string, std::string>>& extraFiles) {
    ResetWorld();
    GetWorld().ResetState();
    ResetHandleTable();
    ResetScriptBlocks();
    ResetScriptStrings();
    ResetScriptEngine();
    ResetScriptLibrary();
    ResetUnitConstants();
    ResetPathGoals();
    BuildExperienceTable(100, 180, 10);
    CreateUnitBonuses();
    size_t count = 0;
    const ScriptModuleCallback* modules = GetScriptModuleCallbacks(&count);
    EXPECT_EQ(GetScriptEngine().Setup(modules, count, nullptr), nullptr);
    for (const auto& f : kMoveFiles) EXPECT_TRUE(folder.WriteFile(f[0], f[1]));
    for (const auto& f : extraFiles) EXPECT_TRUE(folder.WriteFile(f.first.c_str(), f.second.c_str()));
    ResetScriptClassServices();
    SetScriptClassCompiler(&g_MoveCompiler);
    TScriptClassViewHooks hooks;
    hooks.loadEntity = LoadMoveEntity;
    SetScriptClassViewHooks(hooks);
    s_WalkerEntity = Entity{};
    s_WalkerEntity.anims[0].exists = true;  // the walk: 40 units in 400 ms at speed 100
    s_WalkerEntity.anims[0].duration = 400;
    s_WalkerEntity.anims[0].step = 40;
    ErrName loadErr = CreateSCRegistry()->LoadAll("classes");
    EXPECT_EQ(loadErr, nullptr) << (loadErr ? static_cast<const char*>(loadErr) : "");
    EXPECT_EQ(RegisterPersistentClasses(), nullptr);
    map = std::make_unique<CZRMap>(TRect{0, 0, 4095, 4095});
    SetCurrentMap(map.get());
    scheduler = std::make_unique<CZRThreadManager>(1000, 32);
    scheduler->SetChecksumWord(&checksum);
    SetGameSchedulers(scheduler.get(), nullptr, nullptr);
}

World::~World() {
    ClearObjects();
    GetWorld().SetPathfinder(nullptr);
    ResetPathGoals();
    SetGameSchedulers(nullptr, nullptr, nullptr);
    scheduler.reset();
    SetCurrentMap(nullptr);
    map.reset();
    DestroyPersistentClasses();
    DeleteSCRegistry();
    ResetScriptClassServices();
    ResetScriptLibrary();
    ResetScriptEngine();
    ResetScriptStrings();
    ResetScriptBlocks();
    ResetHandleTable();
    GetWorld().ResetState();
    DeleteUnitBonuses();
    ResetUnitConstants();
}

void World::ClearObjects() {
    // Units first: each deletes its path, and the path its destination lock.
    for (uint32_t h = 0; h < kSyncHandleLimit; ++h)
        if (CZRMapObj* o = ResolveObjRef({static_cast<uint16_t>(h), 0}))
            if (ZrCast<CZRUnit>(o)) delete o;
    for (uint32_t h = 0; h < kSyncHandleLimit; ++h)
        if (CZRMapObj* o = ResolveObjRef({static_cast<uint16_t>(h), 0})) delete o;
    if (!map) return;
    CZRObjGrid& grid = map->GetObjGrid();
    for (int32_t row = 0; row < grid.GetRows(); ++row)
        for (int32_t col = 0; col < grid.GetCols(); ++col)
            while (CZRGridObj* g = grid.GetCell(col, row)->first) delete CZRMapObj::FromGrid(g);
}

void World::Block(const TRect& r) {
    ZRGridPass& pass = map->GetPassGrid();
    for (int32_t ty = r.top >> 4; ty <= r.bottom >> 4; ++ty)
        for (int32_t tx = r.left >> 4; tx <= r.right >> 4; ++tx)
            pass.Set(static_cast<uint32_t>(tx * 16), static_cast<uint32_t>(ty * 16), 1);
}

CZRUnit* World::Spawn(const char* cls, TPoint p, int32_t player) {
    CZRMapObj* obj = nullptr;
    EXPECT_EQ(GetSCRegistry()->CreateInstance(cls, &obj), nullptr);
    auto* u = ZrCast<CZRUnit>(obj);
    EXPECT_NE(u, nullptr);
    if (!u) {
        delete obj;
        return nullptr;
    }
    u->SetPos(p, true, true);
    u->SetPlayer(player);
    return u;
}

}  // namespace movetest
