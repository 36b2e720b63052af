// query_world_test.h -- the world the query tests run in: the shared test world with a synchronised
// scheduler whose clock is the game time, a 4096 x 4096 map made current, the persistent classes,
// and the fixture script classes (Base -> Walker (alias Person) -> Bowman, Hut -> Shed, Marker)
// read through a stand-in script compiler.
#pragma once

#include "engine/files/mounts.h"
#include "engine/files/os_files.h"
#include "game/map/map.h"
#include "game/objects/cmd_registry.h"
#include "game/objects/fake_class_compiler_test.h"
#include "game/objects/map_obj.h"
#include "game/objects/obj_list.h"
#include "game/objects/sc_registry.h"
#include "game/objects/script_class.h"
#include "game/objects/script_class_services.h"
#include "game/objects/script_obj.h"
#include "game/objects/seasons.h"
#include "game/queries/group_query.h"
#include "game/queries/name_registry.h"
#include "game/queries/query_teardown.h"
#include "game/world/world.h"
#include "object/class_registry.h"
#include "object/handle_table.h"
#include "object/persist_stream_bin.h"
#include "object/persist_stream_text.h"
#include "object/thread_manager.h"
#include "support/test_world.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

class QueryWorldTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(world.RegisterClasses(), nullptr);
        world.StartScheduler(64, 16, false);
        world.MakeMap(TRect{0, 0, 4095, 4095});
        ResetMountsForTests();
        ASSERT_EQ(MountOSFolder("", std::string(ZR_SOURCE_DIR) + "/tests/fixtures/classes"), nullptr);
        world.UseClassCompiler(&compiler);
        cmds.AddCmd("enter");
        cmds.AddCmd("rally");
        world.UseCommands(cmds);
        ResetGameSeason();
        ASSERT_EQ(world.LoadClasses("good"), nullptr);
    }
    // The queries and the test's objects go first; the world takes down the rest.
    void TearDown() override {
        ReleaseAllQueries();
        for (CZRMapObj* o : objects) delete o;
        objects.clear();
        ResetGameSeason();
        ResetMountsForTests();
    }

    static CZRScriptClass* Class(const char* name) { return GetSCRegistry()->FindClass(name); }
    // A live script object of the class at the point (its flags: unit plus player 1's bit).
    CZRScriptObj* Spawn(const char* cls, int32_t x, int32_t y, uint32_t flags = kMapObjUnit | 1u) {
        auto* o = new CZRScriptObj(Class(cls), 1);
        o->dwFlags = flags;
        o->health = 10;
        o->SetPos(TPoint{x, y}, false, false);
        objects.push_back(o);
        return o;
    }
    static uint16_t H(const CHandleObject* o) { return static_cast<uint16_t>(o->GetHandle()); }
    void At(uint32_t time) { scheduler->RunUntil(time); }

    CFakeClassCompiler compiler;
    CCmdRegistry cmds;
    zrtest::CTestWorld world;
    std::unique_ptr<CZRThreadManager>& scheduler = world.scheduler;
    std::unique_ptr<CZRMap>& map = world.map;
    std::vector<CZRMapObj*> objects;
};

// The bytes of a binary save of one object reference.
inline std::string SaveQueryBytes(CZRPersistent* root) {
    return zrtest::SaveObjectBytes(root, "root");
}

inline std::string QueryHex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        if (!out.empty()) out += ' ';
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}
