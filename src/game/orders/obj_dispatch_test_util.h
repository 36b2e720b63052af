// obj_dispatch_test_util.h -- the world of the dispatch tests: units, a hero, ships with their
// real holders, a building-like object with a command queue, the command registry with default
// commands read from the class files, and the synchronised generator seeded per test. Test code
// only.
#pragma once

#include "engine/core/log.h"
#include "game/buildings/holder.h"
#include "game/map/terrain.h"
#include "game/objects/cmd.h"
#include "game/objects/cmd_registry.h"
#include "game/objects/sc_registry.h"
#include "game/objects/script_class.h"
#include "game/orders/obj_dispatch.h"
#include "game/units/hero.h"
#include "game/units/ship.h"
#include "game/units/unit_world_test.h"
#include "game/world/world.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace obj_dispatch_test {

using unittest::World;

// Class files, scripts and constants of the test world, keyed by path. The fixed Mark numbers tell
// a test which script ran: 10 for move, 20 for attack, 30 for halt and 40 for flash, while unboard
// marks the count of the list it was given. A long Sleep keeps a script from finishing while a
// test reads the queue; flash has none and ends after its Mark, and march ends with its Goto. A
// sig renamed here must also be renamed in kCommands where a command uses it.
inline const std::vector<std::pair<std::string, std::string>> kDispatchFiles = {
    {"classes/Trooper.sc.xml",
     "<class id=\"Trooper\" cpp_class=\"CZRUnit\" entity=\"walker\">"
     "<method sig=\"idle\" zs=\"d/idle.zs\"/><method sig=\"move\" zs=\"d/move.zs\"/>"
     "<method sig=\"attack\" zs=\"d/attack.zs\"/><method sig=\"halt\" zs=\"d/halt.zs\"/>"
     "<method sig=\"flash\" zs=\"d/flash.zs\"/>"
     "<properties maxhealth=\"100\" sight=\"600\" radius=\"10\" speed=\"100\" max_food=\"0\"/>"
     "<defaultcmd target=\"\"><cmd name=\"move\"/></defaultcmd>"
     "<defaultcmd target=\"Trooper\"><cmd name=\"attack\"/></defaultcmd>"
     "</class>"},
    {"classes/Bowman.sc.xml", "<class id=\"Bowman\" parent=\"Trooper\" cpp_class=\"CZRUnit\"/>"},
    // Axemen stop instead of attacking: a class of its own answer.
    {"classes/Axeman.sc.xml",
     "<class id=\"Axeman\" parent=\"Trooper\" cpp_class=\"CZRUnit\">"
     "<defaultcmd target=\"Trooper\"><cmd name=\"halt\"/></defaultcmd></class>"},
    // Knows no "move" at all.
    {"classes/Sentry.sc.xml",
     "<class id=\"Sentry\" cpp_class=\"CZRUnit\" entity=\"walker\"><method sig=\"idle\" zs=\"d/idle.zs\"/>"
     "<properties maxhealth=\"100\" radius=\"10\" speed=\"100\" max_food=\"0\"/></class>"},
    {"classes/Hall.sc.xml",
     "<class id=\"Hall\" cpp_class=\"CZRScriptObj\"><method sig=\"idle\" zs=\"d/idle.zs\"/>"
     "<method sig=\"study\" zs=\"d/study.zs\"/><method sig=\"build\" zs=\"d/build.zs\"/>"
     "<method sig=\"train\" zs=\"d/train.zs\"/><method sig=\"flash\" zs=\"d/flash.zs\"/>"
     "<properties maxhealth=\"500\" radius=\"40\"/></class>"},
    {"classes/Barge.sc.xml",
     "<class id=\"Barge\" cpp_class=\"CZRShip\" entity=\"walker\"><method sig=\"idle\" zs=\"d/idle.zs\"/>"
     "<method sig=\"unboard\" zs=\"d/unboard.zs\"/>"
     "<properties maxhealth=\"100\" radius=\"30\" speed=\"100\" max_units_to_board=\"10\" water_unit=\"1\""
     " repair_rate=\"0\"/></class>"},
    // Walks where it is sent.
    {"classes/Marcher.sc.xml",
     "<class id=\"Marcher\" parent=\"Trooper\" cpp_class=\"CZRUnit\"><method sig=\"move\" zs=\"d/march.zs\"/></class>"},
    {"classes/Chief.sc.xml",
     "<class id=\"Chief\" parent=\"Trooper\" cpp_class=\"CZRHero\"><properties max_army=\"5\"/></class>"},
    // Carries items and joins heroes.
    {"classes/Porter.sc.xml",
     "<class id=\"Porter\" parent=\"Trooper\" cpp_class=\"CZRUnit\">"
     "<method sig=\"giveitem\" zs=\"d/giveitem.zs\"/><method sig=\"dropitem\" zs=\"d/dropitem.zs\"/>"
     "<method sig=\"attach\" zs=\"d/attach.zs\"/><properties inventory_size=\"2\"/></class>"},
    {"d/giveitem.zs", "// void, Obj this, Item item, Obj other\nSleep(100000);\n"},
    {"d/dropitem.zs", "// void, Obj this, Item item, point pt\nSleep(100000);\n"},
    {"d/attach.zs", "// void, Obj this, Obj other\nSleep(100000);\n"},
    {"d/idle.zs", "// void, Obj this\nSleep(100000);\n"},
    {"d/move.zs", "// void, Obj this, point pt\nMark(this, 10);\nSleep(100000);\n"},
    {"d/march.zs", "// void, Obj this, point pt\nUnit u;\nu = this.AsUnit();\nu.Goto(pt, 0, 60000, false, -1);\n"},
    {"d/attack.zs", "// void, Obj this, Obj other\nMark(this, 20);\nSleep(100000);\n"},
    {"d/halt.zs", "// void, Obj this, Obj other\nMark(this, 30);\nSleep(100000);\n"},
    {"d/flash.zs", "// void, Obj this\nMark(this, 40);\n"},
    {"d/study.zs", "// void, Obj this\nSleep(100000);\n"},
    {"d/build.zs", "// void, Obj this\nSleep(100000);\n"},
    {"d/train.zs", "// void, Obj this\nSleep(100000);\n"},
    {"d/unboard.zs", "// void, Obj this, ObjList ol, point pt\nMark(this, ol.count);\nSleep(100000);\n"},
    {"data/zrConst.ini", "[GamePlay]\nPopulationRepairBase=0\nSubdivDelta=64\n"},
};

// The description "walk" has "move" as its method, so a description's name and the method it runs
// differ in one case. "flash", "study" and "train" each carry a flag of their own, and "build" is
// the plain counterpart on the same Hall class.
inline const char kCommands[] =
    "<commands>"
    "<cmd name=\"move\" offset=\"1\"/>"
    "<cmd name=\"attack\"/>"
    "<cmd name=\"halt\"/>"
    "<cmd name=\"flash\" immediate=\"yes\"/>"
    "<cmd name=\"study\" researchcommand=\"yes\"/>"
    "<cmd name=\"build\"/>"
    "<cmd name=\"train\" traincommand=\"yes\"/>"
    "<cmd name=\"walk\" method=\"move\"/>"
    "<cmd name=\"attach\"/>"
    "</commands>";

// Log lines caught since the last SetUp. It stands outside the fixture because the sink is a
// lambda without captures, which cannot reach a fixture member.
inline std::vector<std::string> g_Lines;

// The registry exists before the world, whose class files name its descriptions.
struct TRegistryFirst {
    // Owned here, while the game world gets only a pointer to it; the destructor takes that
    // pointer back before this member is destroyed.
    CCmdRegistry registry;
    TRegistryFirst() {
        // The buffer's length leaves out the terminating null that sizeof counts. A null result
        // means that the commands were accepted.
        EXPECT_EQ(registry.RegisterCmdsFromBuffer(kCommands, sizeof kCommands - 1), nullptr);
        GetWorld().SetCmdRegistry(&registry);
    }
    ~TRegistryFirst() { GetWorld().SetCmdRegistry(nullptr); }
};

// The registry holder is a base and not a member because C++ builds bases before members: the
// constructor of w then already finds the command registry in the game world. Destruction runs the
// other way, so w goes first and the registry last.
class Dispatch : public ::testing::Test, protected TRegistryFirst {
protected:
    Dispatch() : w(kDispatchFiles) {}
    // Runs once w has loaded the classes. The log is caught from the start, so lines from the
    // later steps can be checked too, and the dispatchers are installed last, when the
    // descriptions are resolved and the generator is seeded.
    void SetUp() override {
        g_Lines.clear();
        m_OldSink = SetDebugOutputSink([](const char* t) { g_Lines.emplace_back(t); });
        ResetHolderConstants();
        InstallHolderResolver();
        // Needs the script classes, so it cannot move into TRegistryFirst, which is built before w
        // loads them.
        registry.Resolve(*GetSCRegistry());
        ResetSubdivDelta();
        // The same seed before each test makes its random draws repeat, whatever tests ran
        // earlier.
        GetWorld().State().syncRandom.SetSeed(kSeed);
        InstallObjDispatchers();
    }
    // The dispatchers leave before the objects are cleared, and the objects are cleared while w
    // still exists. The old sink returns last, so lines logged during the clearing still land in
    // g_Lines.
    void TearDown() override {
        RemoveObjDispatchers();
        ResetSubdivDelta();
        w.ClearObjects();
        SetDebugOutputSink(m_OldSink);
    }

    static constexpr uint32_t kSeed = 12345;

    CZRUnit* Unit(const char* cls, TPoint p, int32_t player = 0) { return w.Spawn(cls, p, player); }
    // Made through the class registry because a Hall is a plain script object, while Spawn hands
    // back units. Position and player are therefore set by hand; the player is 0, as is the
    // default for Unit.
    CZRScriptObj* Hall(TPoint p) {
        CZRMapObj* obj = nullptr;
        EXPECT_EQ(GetSCRegistry()->CreateInstance("Hall", &obj), nullptr);
        auto* o = ZrCast<CZRScriptObj>(obj);
        o->SetPos(p, true, true);
        o->SetPlayer(0);
        return o;
    }
    CZRShip* Barge(TPoint p) { return ZrCast<CZRShip>(Unit("Barge", p)); }
    // Spawns n troopers at the ship's place and boards them one by one, returning them in boarding
    // order. A refused unit fails the test but is still in the result, since EXPECT_TRUE does not
    // stop the loop. The Barge class sets max_units_to_board to 10, so keep n within that.
    std::vector<CZRUnit*> Board(CZRShip* s, int n) {
        std::vector<CZRUnit*> out;
        for (int i = 0; i < n; ++i) {
            CZRUnit* u = Unit("Trooper", s->GetPos());
            EXPECT_TRUE(s->BoardUnit(u));
            out.push_back(u);
        }
        return out;
    }
    CCmdDesc* Desc(const char* name) { return registry.GetDescByName(name); }
    // Narrows the handle to the 16 bits that the order functions take.
    static uint16_t H(const CZRMapObj* o) { return static_cast<uint16_t>(o->GetHandle()); }
    // The methods of the object's queue, front first.
    static std::vector<std::string> Queue(const CZRScriptObj* o) {
        std::vector<std::string> out;
        for (int32_t i = 0; i < o->GetCmdCount(); ++i) out.push_back(o->GetCommand(i)->GetMethod());
        return out;
    }
    // Looks for the method, not the description's name: an order given through "walk" is found as
    // "move".
    static bool Queued(const CZRScriptObj* o, const char* method) {
        const std::vector<std::string> q = Queue(o);
        return std::find(q.begin(), q.end(), method) != q.end();
    }
    // The point of the object's queued command of that method, or (-1, -1).
    static TPoint QueuedPoint(const CZRScriptObj* o, const char* method) {
        // Goes from the front, so the first match wins. The cast passes over commands that carry
        // no point, even when their method matches.
        for (int32_t i = 0; i < o->GetCmdCount(); ++i)
            if (auto* c = ZrCast<CZRCmdPoint>(o->GetCommand(i)); c && c->GetMethod() == method) return c->pt;
        return TPoint{-1, -1};
    }
    // Matches any part of a line, so a test can leave out prefixes and numbers.
    static bool Logged(const char* text) {
        return std::any_of(g_Lines.begin(), g_Lines.end(), [&](const std::string& l) { return l.find(text) != std::string::npos; });
    }

    World w;
    // The sink in use before the test, kept so that TearDown can put it back.
    DebugOutputSink m_OldSink = nullptr;
};

}  // namespace obj_dispatch_test
