// The movement tests' small game (movement_world_test.h).
#include "game/movement/movement_world_test.h"

#include "game/movement/path_goals.h"
#include "game/units/experience.h"
#include "game/units/unit_bonuses.h"

namespace movetest {

// One walk entity serves every World in the test program, so each constructor clears it and sets
// up its animation anew.
Entity World::s_WalkerEntity;

namespace {

// Path and text pairs, written to the test folder before the classes load. Enemy, Boat and ShipL
// name Walker as parent and state just what differs, such as radius 20 for Enemy.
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

// The order matters: the class and script files must exist before LoadClasses reads them, and
// extraFiles come after the built-in ones.
World::World(const zrtest::TFiles& extraFiles) {
    ResetUnitConstants();
    ResetPathGoals();
    BuildExperienceTable(100, 180, 10);
    CreateUnitBonuses();
    SetupScripts();
    WriteFiles(kMoveFiles);
    WriteFiles(extraFiles);
    UseClassCompiler(nullptr, {{"walker", &s_WalkerEntity}});
    s_WalkerEntity = Entity{};
    // Speed 100 follows from 40 units x 1000 / 400 ms, so duration and step must change together.
    TEntityAnim& a = s_WalkerEntity.MakeAnim(0);  // the walk: 40 units in 400 ms at speed 100
    a.duration = 400;
    a.step = 40;
    LoadClasses("classes");
    RegisterClasses();
    MakeMap(TRect{0, 0, 4095, 4095});
    StartScheduler();
}

// Called here because the override can no longer be reached once the base destructor runs.
World::~World() {
    ClearObjects();
}

void World::ClearObjects() {
    DeleteByHandle<CZRUnit>();
    CTestWorld::ClearObjects();
}

}  // namespace movetest
