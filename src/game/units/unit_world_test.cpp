// The unit tests' small game (unit_world_test.h).
#include "game/units/unit_world_test.h"

#include "game/units/feeder.h"

#include "engine/core/le.h"
#include "game/map/exploration.h"
#include "game/movement/path_goals.h"
#include "game/movement/tile_pathfinder.h"
#include "game/units/experience.h"
#include "game/units/unit_bonuses.h"
#include "game/world/world.h"
#include "object/class_registry.h"
#include "object/persist_stream.h"
#include "game/objects/item.h"
#include "script/script_library.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace unittest {

// One entity shared by every World, because the class compiler is given its address. The
// constructor resets it, so nothing an earlier test changed in it carries over.
Entity World::s_WalkerEntity;

ZR_IMPLEMENT_CLASS(CTestPath, CZRPath, "CTestPath")

void CTestPath::Persist(CZRPersistStream& stream) {
    // The same calls save and load: when loading, PersistDword replaces this count with the stored
    // one, and the list is then sized to it before the points are read into place.
    uint32_t count = static_cast<uint32_t>(m_Points.size());
    stream.PersistDword(count, "count");
    if (stream.IsLoading) {
        // Checked before the list is sized, so a damaged count cannot ask for a huge allocation.
        // 4096 points still pass, 4097 throw.
        if (count > 4096) throw CZRPersistException(ERR_INVALIDFORMAT);
        m_Points.assign(count, TPoint{});
    }
    for (TPoint& p : m_Points) stream.PersistPoint(p, "point");
    stream.PersistDword(m_Next, "next");
    stream.PersistDword(m_Done, "done");
}

// Hands out the points in order and moves m_Next on. The step time is left as the caller set it,
// and at the end of the list the point is left untouched too.
bool CTestPath::NextStep(TPoint* point, uint32_t*) {
    if (m_Next >= m_Points.size()) return false;
    *point = m_Points[m_Next++];
    return true;
}

bool CTestPath::GetEndPoint(TPoint* point) {
    if (m_Points.empty()) return false;
    *point = m_Points.back();
    return true;
}

// The target is the last listed point, however far the unit has come, to be reached within 0 to 10
// units. An empty path leaves the point at its default.
TPathTarget CTestPath::GetTarget() {
    TPathTarget t;
    t.kind = kPathTargetPoint;
    if (!m_Points.empty()) t.point = m_Points.back();
    t.minRange = 0;
    t.range = 10;
    return t;
}

bool CFakeHero::HasArmyMember(uint16_t u) { return std::find(army.begin(), army.end(), u) != army.end(); }
// Drops every entry equal to the handle, which matters because AddArmyMember does not look for
// duplicates. A handle that is not in the army changes nothing.
void CFakeHero::RemoveArmyMember(uint16_t u) { army.erase(std::remove(army.begin(), army.end(), u), army.end()); }

void CFakeHolder::RemoveUnit(uint16_t unit) { units.erase(std::remove(units.begin(), units.end(), unit), units.end()); }

// A unit already inside counts as added, even when the holder is full, so that test comes before
// the one for room. With capacity 16 a 17th unit is refused unless force is set.
bool CFakeHolder::AddUnit(uint16_t unit, bool force) {
    if (std::find(units.begin(), units.end(), unit) != units.end()) return true;
    if (units.size() >= capacity && !force) return false;
    units.push_back(unit);
    return true;
}

// Gives what the store can cover and never a negative amount: with 5 in store, asking for 8
// returns 5 and leaves 0, and asking for -3 returns 0 and leaves 5.
int32_t CFakeSettlement::TakeFood(int32_t amount) {
    const int32_t taken = std::min(std::max(amount, 0), food);
    food -= taken;
    return taken;
}

// Answers the fixed exit whatever the position, and notes the position so that a test can check
// what was asked.
bool CFakeSettlement::GetExitPoint(bool, int32_t x, int32_t y, TPoint* out) {
    exitAsked.push_back({x, y});
    *out = exit;
    return true;
}

void CRecordingServices::AIObjectAdded(CZRMapObj* o) { events.push_back("added " + std::to_string(o->GetHandle())); }
void CRecordingServices::AIObjectRemoved(CZRMapObj* o) { events.push_back("removed " + std::to_string(o->GetHandle())); }

// Counts the request, then passes it on to the real scheduling, so a test sees both the call and
// its effect.
void CRecordingServices::ScheduleFoodSearch(CZRUnit* u) {
    ++foodSearches;
    ScheduleUnitFoodSearch(u);
}
// A player seen for the first time gets a new record. Map entries do not move when others are
// added, so the pointer stays good while the entry exists.
TUnitStatsRecord* CRecordingServices::GetStatsRecord(int32_t player) { return &stats[player]; }

bool CRecordingServices::GetItemClassBonus(const CZRItem* item, TItemClassBonus* out) {
    auto it = itemBonuses.find(item->GetTypeName());
    if (it == itemBonuses.end()) return false;
    *out = it->second;
    return true;
}

// The item belongs to this call and is deleted at the end, so its name is taken first. An item of
// type "Ring" dropped at (10, 20) is noted as "Ring@10,20".
void CRecordingServices::DropItem(CZRUnit*, CZRItem* item, TPoint at) {
    dropped.push_back(item->GetTypeName() + "@" + std::to_string(at.x) + "," + std::to_string(at.y));
    delete item;
}

namespace {

// ResolveHolder gets only a handle, so it finds the running world here. There is one such pointer,
// so only one World can be in use at a time.
World* g_World = nullptr;

IZRUnitHolder* ResolveHolder(uint16_t handle) {
    return g_World && handle == kHolderHandle ? &g_World->holder : nullptr;
}

void SetAnim(Entity& e, int i, uint32_t dur, int32_t step) {
    TEntityAnim& a = e.MakeAnim(i);
    a.duration = dur;
    a.step = step;
}

// Pairs of path and text. Each script leaves its own mark (1 idle, 2 capture, 5 behavior), which
// tells a test which of them ran. Barn is the one class that is no unit: it has no parent and uses
// CZRScriptObj.
const char* const kFiles[][2] = {
    {"classes/Walker.sc.xml",
     "<class id=\"Walker\" cpp_class=\"CZRUnit\" entity=\"walker\">"
     "<method sig=\"idle\" zs=\"s/idle.zs\"/>"
     "<method sig=\"capture\" zs=\"s/capture.zs\"/>"
     "<behavior script=\"s/life.zs\"/>"
     "<properties maxhealth=\"100\" sight=\"600\" range=\"50\" minattack=\"5\" maxattack=\"9\""
     " defense_slash=\"2\" defense_pierce=\"1\" radius=\"10\" speed=\"100\" max_food=\"3\" repair_rate=\"7\""
     " speciality=\"berserk\" damage_type=\"slash\" inventory_size=\"4\" desync_hash=\"1\" display_name=\"walker\"/>"
     "</class>"},
    {"classes/Military.sc.xml",
     "<class id=\"Military\" parent=\"Walker\" cpp_class=\"CZRUnit\"><properties max_food=\"0\"/></class>"},
    {"classes/Footman.sc.xml",
     "<class id=\"Footman\" parent=\"Military\" cpp_class=\"CZRUnit\">"
     "<properties display_name=\"footman\" feeds=\"0\"/></class>"},
    {"classes/Wolf.sc.xml", "<class id=\"Wolf\" parent=\"Walker\" cpp_class=\"CZRUnit\"/>"},
    {"classes/Pup.sc.xml",
     "<class id=\"Pup\" parent=\"Wolf\" cpp_class=\"CZRUnit\"><properties no_transparent_draw=\"1\"/></class>"},
    {"classes/Peasant.sc.xml",
     "<class id=\"Peasant\" parent=\"Walker\" cpp_class=\"CZRUnit\"><properties damage_type=\"none\"/></class>"},
    {"classes/Statue.sc.xml",
     "<class id=\"Statue\" parent=\"Walker\" cpp_class=\"CZRUnit\"><properties speed=\"0\"/></class>"},
    {"classes/Barn.sc.xml",
     "<class id=\"Barn\" cpp_class=\"CZRScriptObj\"><method sig=\"idle\" zs=\"s/idle.zs\"/>"
     "<properties maxhealth=\"500\" radius=\"40\"/></class>"},
    {"s/idle.zs", "// void, Obj this\nMark(this, 1);\nSleep(10000);\n"},
    {"s/capture.zs", "// void, Obj this, Obj target\nMark(this, 2);\nSleep(10000);\n"},
    {"s/life.zs", "// void, Obj This\nMark(This, 5);\nSleep(1500);\n"},
};

}  // namespace

// The files must be written and the entity's animations set before LoadClasses runs. The class
// compiler receives only the entity's address, so filling the entity after UseClassCompiler is
// early enough.
World::World(const zrtest::TFiles& extraFiles) {
    ResetPathGoals();
    ResetUnitConstants();
    BuildExperienceTable(100, 180, 10);
    CreateUnitBonuses();
    GetWorld().Ports().unitServices.Install(&services);
    g_World = this;
    GetWorld().Hooks().unitHolder = ResolveHolder;
    SetupScripts({zrtest::RegisterMarkModule});
    WriteFiles(kFiles);
    WriteFiles(extraFiles);
    UseClassCompiler(nullptr, {{"walker", &s_WalkerEntity}});

    s_WalkerEntity = Entity{};
    SetAnim(s_WalkerEntity, 0, 400, 40);  // the walk: 40 units in 400 ms at speed 100
    SetAnim(s_WalkerEntity, 4, 300, 0);   // a stroke
    SetAnim(s_WalkerEntity, 8, 500, 0);   // dying

    LoadClasses("classes");
    RegisterClasses();
    // Registered with a factory so that the registry can make a CTestPath from its class id, as
    // loading a saved path needs.
    GetClassRegistry()->Register(CTestPath::kClassId, CTestPath::s_ClassName,
                                 [] { return static_cast<CZRPersistent*>(new CTestPath); });
    MakeMap(TRect{0, 0, 8191, 8191});
    StartScheduler();
    InstallMapExplorationHooks();
}

// Objects go first, while the services and the holder they may call are still in place. The hooks
// and the port are then cleared, because they point into this World, whose members are destroyed
// right after this body.
World::~World() {
    ClearObjects();
    SetExplorationHooks(TExplorationHooks{});
    GetWorld().Hooks().unitHolder = nullptr;
    g_World = nullptr;
    GetWorld().Ports().unitServices.Install(nullptr);
}

void World::UseTileFinder() { GetWorld().SetPathfinder(new CZRTilePathfinder); }

ErrName World::RunUnitScript(CZRUnit* u, const char* name, const char* text, CZRMapObj* v) {
    if (ErrName err = GetScriptLibrary().CompileAndStore(name, text, "void, Unit u, Unit v", true)) return err;
    // Each object argument takes 6 bytes: the handle in 2, low byte first, then 4 zero bytes.
    // Handle 300 becomes 2C 01 00 00 00 00, and a null v is passed as handle 0xFFFF.
    uint8_t values[2][6];
    StoreLE16(values[0], static_cast<uint16_t>(u->GetHandle()));
    StoreLE32(values[0] + 2, 0);
    StoreLE16(values[1], v ? static_cast<uint16_t>(v->GetHandle()) : uint16_t{0xFFFF});
    StoreLE32(values[1] + 2, 0);
    const ScriptArg args[2] = {ScriptArg::Value(values[0], 6), ScriptArg::Value(values[1], 6)};
    return u->RunScript(0, name, 0, 0, args, 2);
}

// Made directly, since the Walker class names CZRUnit as its C++ class and the registry would not
// build a CFakeHero. That is why the scripts are started by hand here.
CFakeHero* World::SpawnHero(TPoint p, int32_t player, size_t capacity) {
    auto* h = new CFakeHero(Class("Walker"), capacity);
    h->StartScripts();
    h->SetPos(p, true, true);
    h->SetPlayer(player);
    return h;
}

}  // namespace unittest
