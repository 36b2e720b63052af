// The building tests' small game (building_world_test.h).
#include "game/buildings/building_world_test.h"

#include "game/buildings/holder.h"
#include "game/buildings/settlement.h"
#include "game/buildings/settlement_queries.h"
#include "game/buildings/settlement_services.h"
#include "game/map/exploration.h"
#include "game/objects/obj_script_types.h"
#include "game/objects/sc_registry.h"
#include "game/objects/script_class.h"
#include "game/objects/script_class_compiler.h"
#include "game/units/experience.h"
#include "game/units/unit.h"
#include "game/units/unit_bonuses.h"
#include "game/world/world.h"
#include "object/class_registry.h"
#include "object/handle_table.h"

#include <algorithm>

namespace buildingtest {

// Sets up and tears down a small running game for a test, with fakes in place of settlements, view
// masks and explored ground. The World constructor installs hooks and services, writes class and
// script files, fills the entities, loads the classes and starts the scheduler; the destructor
// deletes the objects and then takes the hooks out. Hooks are plain functions with no object of
// their own, so what they read is global: g_World leads to the settlements by handle, s_Explored
// answers exploration and g_Notices collects notifications. For that reason one World must be gone
// before the next is built.
std::vector<TNotice> g_Notices;
// The class compiler is given the addresses of these entities, so they must outlive the loaded
// classes. Being static, they also outlive a World, which is why the constructor fills them
// afresh.
Entity World::s_Hall, World::s_Plain, World::s_Fire, World::s_Smoke;
std::set<std::pair<int32_t, int32_t>> World::s_Explored;
bool World::s_ExploreAll = false;

void CFakeSettlement::AddBuilding(CZRBuilding* b) {
    const auto h = static_cast<uint16_t>(b->GetHandle());
    // Adding a building twice keeps one entry in the list, but the building's link back is set
    // again either way.
    if (std::find(buildings.begin(), buildings.end(), h) == buildings.end()) buildings.push_back(h);
    b->SetSettlementHandle(handle);
}

void CFakeSettlement::RemoveBuilding(CZRBuilding* b) {
    buildings.erase(std::remove(buildings.begin(), buildings.end(), static_cast<uint16_t>(b->GetHandle())),
                    buildings.end());
    // 0xFFFF stands for no settlement: NewSettlement treats it as a request for a number, so
    // ResolveSettlement finds nothing under it.
    b->SetSettlementHandle(0xFFFF);
}

void CFakeSettlement::AddResource(int32_t a, int32_t i) {
    // Index 0 is gold and any other index is food, as in GetResource and TakeResource.
    int32_t& v = i == 0 ? gold : food;
    // The cap works upwards only: 990 gold plus 50 stops at a maxGold of 1000, while a negative
    // amount is added with no floor at zero.
    v = std::min(v + a, i == 0 ? maxGold : maxFood);
}

void CFakeSettlement::SetPlayer(int32_t index) {
    owner = index;
    // The qualified name bypasses virtual dispatch, so an override of SetPlayer in a building
    // class does not run here. Handles that no longer resolve to a building are skipped.
    for (uint16_t h : buildings)
        if (CZRBuilding* b = FindBuilding(h)) b->CZRScriptObj::SetPlayer(index);
}

uint32_t CRecordingBuildingServices::GetViewMask(int32_t player) {
    auto it = viewMasks.find(player);
    // Players without an entry in viewMasks get the answer of the base interface, so a test sets
    // masks just for the players it cares about.
    return it != viewMasks.end() ? it->second : IBuildingServices::GetViewMask(player);
}

namespace building_world_detail {

// Lets the settlement hook, a plain function, reach the current World. The constructor sets it and
// the destructor clears it.
World* g_World = nullptr;

IZRBuildingSettlement* ResolveSettlement(uint16_t handle) {
    if (!g_World) return nullptr;
    auto it = g_World->settlements.find(handle);
    // The map keeps ownership; the pointer holds until the entry is replaced or the World goes.
    return it == g_World->settlements.end() ? nullptr : it->second.get();
}

// The player argument is ignored, so a point in s_Explored counts as explored for every player.
// Points must match exactly, with no radius round them.
bool Explored(TPoint p, int32_t) { return World::s_ExploreAll || World::s_Explored.count({p.x, p.y}) != 0; }

void AddPoint(Entity& e, int32_t x, int32_t y, int32_t type) {
    // The caller must leave room in the points array, as the count goes up without a check.
    e.points[e.pointCount++] = TEntityPoint{x, y, type};
    // One bit for each point type, so type must be below 32: type 3 sets bit 3, the value 8. The
    // mask has to agree with the list of points.
    e.pointTypeMask |= 1u << type;
}

void SetAnim(Entity& e, int i, uint32_t duration) {
    TEntityAnim& a = e.MakeAnim(i);
    a.duration = duration;
    a.startState = 0;
    a.endState = 0;
}

// Pairs of path and text, written out before the classes load. The values passed to Mark tell a
// test which script ran: idle 1, train 2, broken 3, repair 4, unload 7, while hurt takes 30 health
// instead. The long sleeps keep a method running through a short test; train ends after 500 ms.
const char* const kFiles[][2] = {
    {"classes/Hall.sc.xml",
     "<class id=\"Hall\" cpp_class=\"CZRBuilding\" entity=\"hall\">"
     "<method sig=\"idle\" zs=\"s/idle.zs\"/><method sig=\"broken\" zs=\"s/broken.zs\"/>"
     "<method sig=\"repair\" zs=\"s/repair.zs\"/>"
     "<properties maxhealth=\"1000\" sight=\"500\" radius=\"40\" is_central_building=\"1\" display_name=\"hall\"/>"
     "</class>"},
    {"classes/Tower.sc.xml",
     "<class id=\"Tower\" cpp_class=\"CZRBuilding\" entity=\"hall\">"
     "<method sig=\"idle\" zs=\"s/idle.zs\"/><method sig=\"broken\" zs=\"s/broken.zs\"/>"
     "<method sig=\"repair\" zs=\"s/repair.zs\"/><method sig=\"hurt\" zs=\"s/hurt.zs\"/>"
     "<properties maxhealth=\"100\" sight=\"400\" radius=\"30\" display_name=\"tower\"/></class>"},
    {"classes/Wall.sc.xml",
     "<class id=\"Wall\" parent=\"Tower\" cpp_class=\"CZRBuilding\"><properties auto_repair=\"yes\"/></class>"},
    {"classes/House.sc.xml",
     "<class id=\"House\" cpp_class=\"CZRBuilding\" entity=\"plain\"><method sig=\"idle\" zs=\"s/idle.zs\"/>"
     "<properties maxhealth=\"100\" radius=\"20\" house_pop_bonus=\"10\"/></class>"},
    {"classes/FakeTower.sc.xml",
     "<class id=\"FakeTower\" cpp_class=\"CZRBuilding\" entity=\"plain\"><method sig=\"idle\" zs=\"s/idle.zs\"/>"
     "<properties maxhealth=\"100\"/></class>"},
    {"classes/Barracks.sc.xml",
     "<class id=\"Barracks\" cpp_class=\"CZRBarrack\" entity=\"plain\">"
     "<method sig=\"idle\" zs=\"s/idle.zs\"/><method sig=\"train\" zs=\"s/train.zs\"/>"
     "<properties maxhealth=\"200\" radius=\"30\"/></class>"},
    {"classes/BaseShipyard.sc.xml",
     "<class id=\"BaseShipyard\" cpp_class=\"CZRBuilding\" entity=\"hall\"><method sig=\"idle\" zs=\"s/idle.zs\"/>"
     "<properties maxhealth=\"100\"/></class>"},
    {"classes/Shipyard.sc.xml", "<class id=\"Shipyard\" parent=\"BaseShipyard\" cpp_class=\"CZRBuilding\"/>"},
    {"classes/Footman.sc.xml",
     "<class id=\"Footman\" cpp_class=\"CZRScriptObj\"><method sig=\"idle\" zs=\"s/idle.zs\"/>"
     "<properties maxhealth=\"50\" sight=\"300\" radius=\"10\"/></class>"},
    {"classes/Fire.sc.xml", "<class id=\"Fire\" cpp_class=\"CZRMapObj\" entity=\"fire\"><method sig=\"idle\" zs=\"s/idle.zs\"/></class>"},
    {"classes/FireSmoke.sc.xml", "<class id=\"FireSmoke\" cpp_class=\"CZRMapObj\" entity=\"smoke\"><method sig=\"idle\" zs=\"s/idle.zs\"/></class>"},
    // Units and settlement classes.
    {"classes/Military.sc.xml",
     "<class id=\"Military\" cpp_class=\"CZRUnit\"><method sig=\"idle\" zs=\"s/idle.zs\"/>"
     "<properties maxhealth=\"50\" sight=\"300\" radius=\"10\" repair_rate=\"300\"/></class>"},
    {"classes/Soldier.sc.xml",
     "<class id=\"Soldier\" parent=\"Military\" cpp_class=\"CZRUnit\"><properties repair_rate=\"100\"/></class>"},
    {"classes/Peasant.sc.xml",
     "<class id=\"Peasant\" cpp_class=\"CZRUnit\"><method sig=\"idle\" zs=\"s/idle.zs\"/>"
     "<properties maxhealth=\"20\" sight=\"200\" radius=\"10\"/></class>"},
    {"classes/Catapult.sc.xml",
     "<class id=\"Catapult\" cpp_class=\"CZRUnit\"><method sig=\"idle\" zs=\"s/idle.zs\"/>"
     "<properties maxhealth=\"80\" sight=\"300\" radius=\"20\"/></class>"},
    {"classes/Trader.sc.xml",
     "<class id=\"Trader\" cpp_class=\"CZRWagon\"><method sig=\"idle\" zs=\"s/idle.zs\"/>"
     "<method sig=\"unload\" zs=\"s/unload.zs\"/>"
     "<properties maxhealth=\"40\" sight=\"400\" radius=\"10\" max_load=\"30\"/></class>"},
    {"classes/ShipS.sc.xml",
     "<class id=\"ShipS\" cpp_class=\"CZRWagon\"><method sig=\"idle\" zs=\"s/idle.zs\"/>"
     "<properties maxhealth=\"60\" sight=\"400\" radius=\"20\" max_load=\"100\" water_unit=\"1\"/></class>"},
    {"classes/ShipL.sc.xml",
     "<class id=\"ShipL\" cpp_class=\"CZRUnit\"><method sig=\"idle\" zs=\"s/idle.zs\"/>"
     "<properties maxhealth=\"200\" sight=\"400\" radius=\"30\" water_unit=\"1\"/></class>"},
    {"classes/TownHall.sc.xml",
     "<class id=\"TownHall\" cpp_class=\"CZRTownHall\" entity=\"hall\"><method sig=\"idle\" zs=\"s/idle.zs\"/>"
     "<properties maxhealth=\"1000\" sight=\"500\" radius=\"40\" is_central_building=\"1\" can_be_captured=\"1\""
     " can_be_attacked=\"1\" produces_gold=\"1\" population=\"50\" max_population=\"100\" max_units=\"2\""
     " settlement_gold=\"100\" settlement_food=\"40\" settlement_maxgold=\"1000\" settlement_maxfood=\"500\""
     " capture_health_percent=\"25\" exit_interval=\"700\" repair_rate=\"0\"/></class>"},
    {"s/unload.zs", "// void, Obj this, Obj target\nMark(this, 7);\nSleep(100000);\n"},
    {"s/idle.zs", "// void, Obj this\nMark(this, 1);\nSleep(100000);\n"},
    {"s/train.zs", "// void, Obj this\nMark(this, 2);\nSleep(500);\n"},
    {"s/broken.zs", "// void, Obj this\nMark(this, 3);\nSleep(100000);\n"},
    {"s/hurt.zs", "// void, Obj this\nthis.Damage(30);\nSleep(100000);\n"},
    {"s/repair.zs", "// void, Obj this\nMark(this, 4);\nSleep(100000);\n"},
};

// Keeps type and position and drops the rest of the notification.
void Notice(const TNotification& n) { g_Notices.push_back(TNotice{n.type, n.x, n.y}); }

}  // namespace building_world_detail

TBuildingConstants World::StandardConstants() {
    TBuildingConstants k;
    k.Threshold[0] = 75;
    k.Threshold[1] = 50;
    k.Threshold[2] = 25;
    k.Hysteresis = 5;
    k.BestTargetTrigger = 50;
    return k;
}

World::World(const zrtest::TFiles& extraFiles) {
    using namespace building_world_detail;
    // Notices and constants are global and outlive a World, so they are put back here, whatever
    // the test before has changed.
    g_Notices.clear();
    SetBuildingConstants(StandardConstants());
    ResetSettlementConstants();
    ResetHolderConstants();
    // The port is given the address of a member, so the destructor has to take it out before the
    // member goes.
    GetWorld().Ports().buildingServices.Install(&services);
    g_World = this;
    GetWorld().Hooks().buildingSettlement = ResolveSettlement;
    notices = std::make_unique<CTestNotices>(Notice);
    s_Explored.clear();
    s_ExploreAll = false;
    TExplorationHooks explore;
    explore.isExplored = Explored;
    SetExplorationHooks(explore);
    // The Mark module is needed because most scripts in kFiles call Mark.
    SetupScripts({zrtest::RegisterMarkModule});
    WriteFiles(kFiles);
    WriteFiles(extraFiles);
    // The names are those in the entity attributes of the class files. Addresses are passed, so
    // the entities can be filled below, as long as that happens before LoadClasses.
    UseClassCompiler(nullptr,
                     {{"hall", &s_Hall}, {"plain", &s_Plain}, {"fire", &s_Fire}, {"smoke", &s_Smoke}});

    s_Hall = Entity{};
    s_Hall.stateCount = 4;
    for (int i = 0; i < 4; ++i) s_Hall.states[i].exists = true;
    AddPoint(s_Hall, 0, -40, kPointFire);
    AddPoint(s_Hall, 40, -40, kPointFire);
    AddPoint(s_Hall, -40, -40, kPointFire);
    AddPoint(s_Hall, 0, 60, kPointEnter);
    AddPoint(s_Hall, 60, 0, kPointExit);
    AddPoint(s_Hall, -60, 0, kPointExit);
    // No points at all: buildings of this entity have no fire, enter or exit point.
    s_Plain = Entity{};
    s_Plain.stateCount = 1;
    s_Plain.states[0].exists = true;
    s_Fire = Entity{};
    s_Smoke = Entity{};
    for (int i = 0; i < 3; ++i) {
        SetAnim(s_Fire, i, 1000);
        SetAnim(s_Smoke, i, 1000);
    }

    LoadClasses("classes");
    RegisterClasses();
    // The four load commands have no script in kFiles; they are registered by name alone.
    for (const char* name : {"idle", "train", "broken", "repair", "unload", "loadgold1", "loadgold2", "loadfood1",
                             "loadfood2"})
        commands.AddCmd(name);
    UseCommands(commands);
    MakeMap(TRect{0, 0, 8191, 8191});
    InstallMapViewTerrain();
    StartScheduler();
}

World::~World() {
    // Objects go while the hooks and services they may call are still in place. It has to be
    // called here, since in the base destructor a call would no longer reach this override.
    ClearObjects();
    // These were installed by UseRealSettlements, so there is nothing to take out without it.
    if (realSettlements) {
        GetWorld().SetMapServices(nullptr);
        GetWorld().Hooks().unitHolder = nullptr;
        GetWorld().Hooks().settlementQueries = TSettlementQueries{};
        GetWorld().Ports().settlementServices.Install(nullptr);
    }
    SetExplorationHooks(TExplorationHooks{});
    notices.reset();
    GetWorld().Hooks().buildingSettlement = nullptr;
    building_world_detail::g_World = nullptr;
    GetWorld().Ports().buildingServices.Install(nullptr);
}

void World::ClearObjects() {
    if (realSettlements && map)
        for (int32_t i = 0; i < map->GetSettlementCount(); ++i) map->DeleteSettlement(i);
    DeleteByHandle<CZRBuilding>();
    // Looks through the whole handle range for fire points still there after the buildings are
    // gone, such as ones a test made by itself.
    for (uint32_t h = 0; h < kSyncHandleLimit; ++h)
        if (auto* p = ZrCast<CZRFireSmokePoint>(static_cast<CObject*>(static_cast<CHandleObject*>(GetHandleObject(h)))))
            delete p;
    CTestWorld::ClearObjects();
}

void World::UseRealSettlements() {
    // ClearObjects and the destructor read this flag to know that there are settlements to delete
    // and services to remove.
    realSettlements = true;
    InstallGameMapServices();
    ResetUnitConstants();
    BuildExperienceTable(100, 180, 10);
    CreateUnitBonuses();
}

CZRMapObj* World::SpawnObj(const char* cls, TPoint p, int32_t player) {
    CZRMapObj* obj = CreateObject(cls);
    // A class whose C++ type is not a CZRScriptObj, such as Fire, comes back without position or
    // player.
    if (auto* so = ZrCast<CZRScriptObj>(obj)) {
        so->SetPos(p, true, true);
        so->SetPlayer(player);
    }
    return obj;
}

CFakeSettlement* World::NewSettlement(uint16_t handle) {
    // Numbers follow the count of settlements, given handles included: the first is 49000, and
    // after one with a given handle of 5 the next is 49001.
    if (handle == 0xFFFF) handle = static_cast<uint16_t>(kFirstSettlementHandle + settlements.size());
    auto& slot = settlements[handle];
    // Reusing a handle destroys the fake that had it, so earlier pointers to that one become
    // invalid.
    slot = std::make_unique<CFakeSettlement>(handle);
    return slot.get();
}

CZRSettlementBase* CFakeMapServices::CreateSettlement(int32_t index, const TSettlementInit& init) {
    auto* s = new CZRSettlementBase(GetGameScheduler(0), true, true);
    made.emplace_back(index, init);
    // The fake takes the handle of the bare record, so ResolveSettlement finds it when a building
    // asks by that handle. Of the init values it takes the player; its population and stores keep
    // their defaults.
    CFakeSettlement* fake = m_World.NewSettlement(static_cast<uint16_t>(s->GetHandle()));
    fake->owner = init.player;
    return s;
}

}  // namespace buildingtest
