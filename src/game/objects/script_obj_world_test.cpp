// The object tests' small game (script_obj_world_test.h).
#include "game/objects/script_obj_world_test.h"

#include "game/world/world.h"
#include <gtest/gtest.h>

#include <cstring>

namespace objtest {

// Static because the class compiler is given their addresses; the constructor refills them in
// place for each new World.
Entity World::s_BaseEntity;
Entity World::s_SoldierEntity;

namespace {

// Aborts the calling script. Tests use it for a behaviour that must be restarted (stumble.zs) and
// for a verifier that gives no answer (work_check.zs).
int Fail(CScriptStack&, const ScriptOperand&) { return kNativeAbort; }

// Erases the object while the script that called it may be its own. Returning kNativeDone lets
// that script continue, which is what vanish.zs relies on to reach its next Mark. An object that
// is not a CZRScriptObj is left alone.
int EraseMe(CScriptStack& st, const ScriptOperand&) {
    const ScriptRef obj = st.PopRef();
    auto* t = static_cast<CHandleObject*>(GetHandleObject(obj.handle));
    if (auto* o = ZrCast<CZRScriptObj>(t)) o->Erase();
    return kNativeDone;
}

// The object types (Obj, Item) come from the game's module list.
uint32_t RegisterTestModule(CScriptEngine& e) {
    e.RegisterFunctionSig(Fail, "Fail", "void");
    // The signature names one parameter after the return type, matching the single reference that
    // EraseMe pops.
    e.RegisterFunctionSig(EraseMe, "EraseMe", "void, Obj o");
    return 0;
}

// Durations are in milliseconds of game time.
void SetAnim(Entity& e, int i, int32_t from, int32_t to, uint32_t dur) {
    TEntityAnim& a = e.MakeAnim(i);
    a.startState = from;
    a.endState = to;
    a.duration = dur;
}

// Pairs of path and contents. The comment that opens a script gives its return type and
// parameters, and so decides which arguments its method accepts. The tests compare the Mark
// values, sleep times and class properties literally, so changing one here means changing the
// expectations there too.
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

// Mark is registered first: the test natives take the indices they always had.
World::World() {
    SetupScripts({zrtest::RegisterMarkModule, RegisterTestModule});
    // The files must exist before LoadClasses reads them, and the natives must be registered
    // before scripts that call them are used.
    WriteFiles(kFiles);
    UseClassCompiler(nullptr, {{"base", &s_BaseEntity}, {"soldier", &s_SoldierEntity}});

    // Clears what an earlier World left behind. Assigning in place keeps the addresses just given
    // to the class compiler valid.
    s_BaseEntity = Entity{};
    SetAnim(s_BaseEntity, 0, 0, 0, 300);
    s_SoldierEntity = Entity{};
    SetAnim(s_SoldierEntity, 0, 0, 0, 300);
    // Animations 8 and 9 are the two death variants. Base has none, which lets a test cover death
    // without an animation.
    SetAnim(s_SoldierEntity, 8, 0, 1, 400);
    SetAnim(s_SoldierEntity, 9, 0, 1, 400);

    // Loading comes before registering, and both before the first Spawn, which makes its objects
    // through the class registry.
    LoadClasses("classes");
    RegisterClasses();
    MakeMap(TRect{0, 0, 8191, 8191});
    StartScheduler();
}

World::~World() {
    // Objects go first, while the world they refer to is still set up; then the hook is cleared so
    // that it does not reach into the next test.
    ClearObjects();
    GetWorld().Hooks().cmdObjListArg = nullptr;
}

}  // namespace objtest
