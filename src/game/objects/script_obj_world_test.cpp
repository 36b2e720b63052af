// The object tests' small game (script_obj_world_test.h).
#include "game/objects/script_obj_world_test.h"

#include "engine/core/le.h"
#include "engine/files/mounts.h"
#include "game/objects/sc_registry.h"
#include "game/objects/script_class.h"
#include "game/objects/script_class_compiler.h"
#include "game/world/world.h"
#include "object/class_registry.h"
#include "object/handle_table.h"
#include "object/object_log.h"
#include "script/game/script_modules.h"
#include "script/script_engine.h"
#include "script/script_library.h"
#include "script/script_string.h"

#include <gtest/gtest.h>

#include <cstring>

namespace objtest {

std::vector<Marked> g_Marks;
std::vector<std::string> g_LogLines;
Entity World::s_BaseEntity;
Entity World::s_SoldierEntity;

namespace {

CLibraryClassCompiler g_Compiler;

int Mark(CScriptStack& st, const ScriptOperand&) {
    const int32_t v = st.PopI32();
    const ScriptRef obj = st.PopRef();
    CZRThreadManager* s = GetGameScheduler(0);
    g_Marks.emplace_back(s ? s->GetTime() : 0, obj.handle, v);
    return kNativeDone;
}

int Fail(CScriptStack&, const ScriptOperand&) { return kNativeAbort; }

int EraseMe(CScriptStack& st, const ScriptOperand&) {
    const ScriptRef obj = st.PopRef();
    auto* t = static_cast<CHandleObject*>(GetHandleObject(obj.handle));
    if (auto* o = ZrCast<CZRScriptObj>(t)) o->Erase();
    return kNativeDone;
}

// Bare 6-byte handle types standing in for the object script types.
int HandleCons(CScriptStack& st, const ScriptOperand&) {
    const uint8_t v[6] = {0xFF, 0xFF, 0, 0, 0, 0};
    st.PushBytes(v, 6);
    return kNativeDone;
}
int HandleCopy(CScriptStack& st, const ScriptOperand& op) {
    const uint8_t* p = OperandBytes(op, 6);
    if (!p) return kNativeAbort;
    st.PushBytes(p, 6);
    return kNativeDone;
}
int HandleDestroy(CScriptStack& st, const ScriptOperand&) {
    st.Drop(6);
    return kNativeDone;
}

uint32_t RegisterTestModule(CScriptEngine& e) {
    e.RegisterType("Obj", 20, 6, HandleCons, HandleCopy, HandleDestroy, nullptr, nullptr);
    e.RegisterType("Item", 30, 6, HandleCons, HandleCopy, HandleDestroy, nullptr, nullptr);
    e.RegisterFunctionSig(Mark, "Mark", "void, Obj o, int v");
    e.RegisterFunctionSig(Fail, "Fail", "void");
    e.RegisterFunctionSig(EraseMe, "EraseMe", "void, Obj o");
    return 0;
}

ErrName LoadEntity(const char* name, Entity** out) {
    if (!std::strcmp(name, "base")) *out = &World::s_BaseEntity;
    else if (!std::strcmp(name, "soldier")) *out = &World::s_SoldierEntity;
    else return ERR_NOTFOUND;
    return nullptr;
}

void SetAnim(Entity& e, int i, int32_t from, int32_t to, uint32_t dur) {
    e.anims[i].exists = true;
    e.anims[i].startState = from;
    e.anims[i].endState = to;
    e.anims[i].duration = dur;
}

const char* const kFiles[][2] = {
    {"classes/Base.sc.xml",
     "<class id=\"Base\" cpp_class=\"CZRScriptObj\" entity=\"base\">"
     "<method sig=\"idle\" zs=\"s/idle.zs\"/>"
     "<method sig=\"ondie\" zs=\"s/ondie.zs\"/>"
     "<method sig=\"work\" zs=\"s/work.zs\" onfinish=\"s/end.zs\" verify=\"s/work_check.zs\"/>"
     "<method sig=\"walk\" zs=\"s/walk.zs\" onfinish=\"s/end.zs\" verify=\"s/walk_check.zs\"/>"
     "<method sig=\"attack\" zs=\"s/attack.zs\" onfinish=\"s/end.zs\" verify=\"s/attack_check.zs\"/>"
     "<method sig=\"give\" zs=\"s/give.zs\"/>"
     "<method sig=\"drop\" zs=\"s/drop.zs\"/>"
     "<method sig=\"gather\" zs=\"s/gather.zs\"/>"
     "<method sig=\"vanish\" zs=\"s/vanish.zs\"/>"
     "<behavior script=\"s/life.zs\"/><sounds walk=\"step\"/>"
     "<properties maxhealth=\"100\" sight=\"600\" range=\"50\" minattack=\"5\" maxattack=\"9\" radius=\"10\""
     " damage_type=\"slash\" inventory_size=\"2\" desync_hash=\"1\"/>"
     "</class>"},
    {"classes/Soldier.sc.xml",
     "<class id=\"Soldier\" parent=\"Base\" cpp_class=\"CZRScriptObj\" entity=\"soldier\">"
     "<behavior script=\"s/stumble.zs\"/><properties maxhealth=\"50\"/></class>"},
    {"s/stumble.zs", "// void, Obj This\nSleep(700);\nFail();\n"},
    {"s/vanish.zs", "// void, Obj this\nEraseMe(this);\nMark(this, 77);\nSleep(100);\nMark(this, 78);\n"},
    {"s/idle.zs", "// void, Obj this\nMark(this, 1);\nSleep(10000);\n"},
    {"s/ondie.zs", "// void, Obj this\nMark(this, 66);\n"},
    {"s/life.zs", "// void, Obj This\nMark(This, 5);\nSleep(1500);\n"},
    {"s/work.zs", "// void, Obj this\nMark(this, 10);\nSleep(200);\n"},
    {"s/walk.zs", "// void, Obj this, point pt\nMark(this, 20);\nSleep(200);\n"},
    {"s/attack.zs", "// void, Obj this, Obj other\nMark(this, 30);\nMark(other, 31);\nSleep(200);\n"},
    {"s/give.zs", "// void, Obj this, Item item, Obj other\nMark(this, 40);\nSleep(200);\n"},
    {"s/drop.zs", "// void, Obj this, Item item, point pt\nMark(this, 50);\nSleep(200);\n"},
    {"s/gather.zs", "// void, Obj this, ObjList ol, point pt\nMark(this, 60);\nSleep(200);\n"},
    {"s/end.zs", "// void, Obj This, bool bCanceled\nint v = 90;\nif (bCanceled) v = 91;\nMark(This, v);\n"},
    {"s/work_check.zs", "// bool, Obj this\nFail();\nreturn true;\n"},
    {"s/walk_check.zs", "// bool, Obj this, point pt\nreturn false;\n"},
    {"s/attack_check.zs", "// bool, Obj this, Obj other\nreturn true;\n"},
};

}  // namespace

World::World() {
    g_Marks.clear();
    g_LogLines.clear();
    SetObjectLogSink([](const char* line) { g_LogLines.push_back(line); });
    GetWorld().ResetState();
    ResetHandleTable();
    ResetScriptBlocks();
    ResetScriptStrings();
    ResetScriptEngine();
    ResetScriptLibrary();
    size_t count = 0;
    const ScriptModuleCallback* modules = GetScriptModuleCallbacks(&count);
    std::vector<ScriptModuleCallback> list(modules, modules + count);
    list.push_back(RegisterTestModule);
    EXPECT_EQ(GetScriptEngine().Setup(list.data(), list.size(), nullptr), nullptr);
    for (const auto& f : kFiles) EXPECT_TRUE(folder.WriteFile(f[0], f[1]));
    ResetScriptClassServices();
    SetScriptClassCompiler(&g_Compiler);
    TScriptClassViewHooks hooks;
    hooks.loadEntity = LoadEntity;
    SetScriptClassViewHooks(hooks);

    s_BaseEntity = Entity{};
    SetAnim(s_BaseEntity, 0, 0, 0, 300);
    s_SoldierEntity = Entity{};
    SetAnim(s_SoldierEntity, 0, 0, 0, 300);
    SetAnim(s_SoldierEntity, 8, 0, 1, 400);
    SetAnim(s_SoldierEntity, 9, 0, 1, 400);

    EXPECT_EQ(CreateSCRegistry()->LoadAll("classes"), nullptr);
    EXPECT_EQ(RegisterPersistentClasses(), nullptr);
    map = std::make_unique<CZRMap>(TRect{0, 0, 8191, 8191});
    SetCurrentMap(map.get());
    scheduler = std::make_unique<CZRThreadManager>(1000, 32);
    scheduler->SetChecksumWord(&checksum);
    SetGameSchedulers(scheduler.get(), nullptr, nullptr);
}

World::~World() {
    ClearObjects();
    SetGameSchedulers(nullptr, nullptr, nullptr);
    scheduler.reset();
    SetCurrentMap(nullptr);
    map.reset();
    DestroyPersistentClasses();
    DeleteSCRegistry();
    SetCmdObjListArg(nullptr);
    ResetScriptClassServices();
    ResetScriptLibrary();
    ResetScriptEngine();
    ResetScriptStrings();
    ResetScriptBlocks();
    ResetHandleTable();
    GetWorld().ResetState();
    SetObjectLogSink(nullptr);
}

void World::ClearObjects() {
    if (!map) return;
    CZRObjGrid& grid = map->GetObjGrid();
    for (int32_t row = 0; row < grid.GetRows(); ++row)
        for (int32_t col = 0; col < grid.GetCols(); ++col)
            while (CZRGridObj* g = grid.GetCell(col, row)->first) delete CZRMapObj::FromGrid(g);
}

CZRScriptObj* World::Spawn(const char* cls, TPoint p, int32_t player) {
    CZRMapObj* obj = nullptr;
    EXPECT_EQ(GetSCRegistry()->CreateInstance(cls, &obj), nullptr);
    auto* o = ZrCast<CZRScriptObj>(obj);
    EXPECT_NE(o, nullptr);
    if (!o) return nullptr;
    o->SetPos(p, true, true);
    o->SetPlayer(player);
    return o;
}

std::vector<int32_t> World::MarksOf(const CZRScriptObj* o) const {
    std::vector<int32_t> out;
    for (const Marked& m : g_Marks)
        if (std::get<1>(m) == o->GetHandle()) out.push_back(std::get<2>(m));
    return out;
}

std::vector<uint32_t> World::TimesOf(const CZRScriptObj* o, int32_t value) const {
    std::vector<uint32_t> out;
    for (const Marked& m : g_Marks)
        if (std::get<1>(m) == o->GetHandle() && std::get<2>(m) == value) out.push_back(std::get<0>(m));
    return out;
}

}  // namespace objtest
