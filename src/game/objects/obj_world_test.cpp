// Object natives against running objects: commands from the object's own script and from others,
// animation requests, progress, placement through the class registry.
#include "game/objects/cmd.h"
#include "game/objects/obj_list.h"
#include "game/objects/obj_script_types.h"
#include "game/objects/sc_registry.h"
#include "game/objects/script_class.h"
#include "game/objects/script_obj_world_test.h"
#include "game/objects/summon.h"
#include "game/queries/group_query.h"
#include "game/queries/name_registry.h"
#include "game/world/ports/session.h"
#include "game/world/world.h"
#include "object/handle_table.h"
#include "script/code_block.h"
#include "script/interpreter.h"
#include "script/script_compile.h"
#include "script/script_engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

using objtest::World;

// A class whose methods call object natives on their own object.
const char* const kPorter =
    "<class id=\"Porter\" parent=\"Base\" cpp_class=\"CZRScriptObj\" entity=\"base\">"
    "<method sig=\"hop\" zs=\"p/hop.zs\"/>"
    "<method sig=\"turn\" zs=\"p/turn.zs\"/>"
    "<method sig=\"dance\" zs=\"p/dance.zs\"/>"
    "<method sig=\"wait\" zs=\"p/wait.zs\"/>"
    "</class>";
const char* const kPorterScripts[][2] = {
    {"p/hop.zs", "// void, Obj this\nthis.SetPos(Point(500, 600));\nSleep(100);\nMark(this, 12);\n"},
    {"p/turn.zs", "// void, Obj this\nthis.Face(Point(0, 0));\nSleep(100);\nMark(this, 13);\n"},
    {"p/dance.zs", "// void, Obj this\nthis.PlayAnim(1, Point(900, 900));\nMark(this, 14);\n"},
    {"p/wait.zs", "// void, Obj this\nthis.Progress(250);\nMark(this, 15);\n"},
};

CZRScriptClass* AddPorter(World& w) {
    EXPECT_TRUE(w.folder.WriteFile("more/Porter.sc.xml", kPorter));
    for (const auto& f : kPorterScripts) EXPECT_TRUE(w.folder.WriteFile(f[0], f[1]));
    CZRSCRegistry* reg = GetSCRegistry();
    EXPECT_EQ(reg->AddClass("more/Porter.sc.xml"), nullptr);
    EXPECT_EQ(reg->ResolveParents(), nullptr);
    CZRScriptClass* cls = reg->FindClass("Porter");
    EXPECT_NE(cls, nullptr);
    if (!cls) return nullptr;
    EXPECT_EQ(cls->InheritProperties(), nullptr);
    EXPECT_EQ(cls->InheritMethods(), nullptr);
    return cls;
}

// Runs a script "int OUT, Obj a, Obj b" to its end from outside every object.
int32_t RunText(const char* text, CZRMapObj* a, CZRMapObj* b = nullptr) {
    uint32_t size = 0;
    uint8_t* block = CompileScript(text, "int OUT, Obj a, Obj b", &size);
    EXPECT_NE(block, nullptr) << GetLastCompileMessages();
    if (!block) return -999;
    uint8_t va[6] = {0xFF, 0xFF}, vb[6] = {0xFF, 0xFF};
    if (a) StoreLE16(va, static_cast<uint16_t>(a->GetHandle()));
    if (b) StoreLE16(vb, static_cast<uint16_t>(b->GetHandle()));
    int32_t zero = 0, result = -999;
    ScriptArg args[3] = {ScriptArg::Value(&zero, 4), ScriptArg::Value(va, 6), ScriptArg::Value(vb, 6)};
    {
        CInterpreter in(block, args, 3);
        int32_t interval = 0;
        ScriptRunScope scope(&in, true, &interval);
        in.Run(100000, &interval);
        EXPECT_EQ(in.GetStatus(), CInterpreter::kEnded) << text;
        in.GetReturnValue(&result, 4);
    }
    FreeCodeBlock(block);
    return result;
}

std::vector<std::string> QueueScripts(CZRScriptObj* o) {
    std::vector<std::string> out;
    for (int32_t i = 0; i < o->GetCmdCount(); ++i) out.push_back(o->GetCommand(i)->GetScript());
    return out;
}

// Objects off the map are not cleared by the world: delete every map object left.
void DeleteAllObjects() {
    for (uint32_t h = 0; h < kSyncHandleLimit; ++h)
        if (CZRMapObj* o = ResolveObjRef({static_cast<uint16_t>(h), 0})) delete o;
}

bool Has(const std::vector<int32_t>& v, int32_t x) { return std::find(v.begin(), v.end(), x) != v.end(); }

}  // namespace

TEST(ObjWorld, SetPosAndFaceFromAnotherScriptCancelEveryCommand) {
    World w;
    CZRScriptObj* a = w.Spawn("Base", {100, 100}, 0);
    ASSERT_NE(a, nullptr);
    w.Run(20);
    RunText("a.SetCommand('work'); a.AddCommand(false, 'work'); return 0;", a);
    w.Run(100);  // the first work runs
    ASSERT_TRUE(Has(w.MarksOf(a), 10));
    EXPECT_EQ(RunText("point p; a.SetPos(Point(400, 500)); p = a.pos; return p.x * 1000 + p.y;", a), 400500);
    w.Run(400);
    // The running work ended cancelled and the queued one never ran.
    std::vector<int32_t> marks = w.MarksOf(a);
    EXPECT_TRUE(Has(marks, 91));
    EXPECT_EQ(std::count(marks.begin(), marks.end(), 10), 1);
    EXPECT_EQ(RunText("a.AddCommand(false, 'work'); return 0;", a), 0);
    w.Run(700);
    EXPECT_EQ(RunText("a.Face(Point(0, 0)); return a.CmdCount;", a), 1);
}

TEST(ObjWorld, SetPosAndFaceFromTheObjectsOwnCommandKeepIt) {
    World w;
    ASSERT_NE(AddPorter(w), nullptr);
    CZRScriptObj* a = w.Spawn("Porter", {100, 100}, 0);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(RunText("a.SetCommand('hop'); a.AddCommand(false, 'turn'); return a.CmdCount;", a), 2);
    w.Run(1000);
    std::vector<int32_t> marks = w.MarksOf(a);
    EXPECT_TRUE(Has(marks, 12)) << "hop went on after moving its own object";
    EXPECT_TRUE(Has(marks, 13)) << "turn went on after turning its own object";
    EXPECT_EQ(a->GetPos().x, 500);
    EXPECT_EQ(a->GetPos().y, 600);
}

TEST(ObjWorld, AddAndSetCommandPlaceCommandsInTheQueue) {
    World w;
    CZRScriptObj* a = w.Spawn("Base", {100, 100}, 0);
    ASSERT_NE(a, nullptr);
    w.Run(20);
    RunText("a.AddCommand(false, 'work'); a.AddCommand(false, 'vanish'); a.AddCommand(true, 'walk', Point(5, 5)); "
            "return 0;",
            a);
    std::vector<std::string> q = QueueScripts(a);
    ASSERT_EQ(q.size(), 4u);
    EXPECT_EQ(q[1], "s/walk.zs");  // right after the running command
    EXPECT_EQ(q[3], "s/vanish.zs");
    // A command the object does not have: the running one stays, the rest go.
    RunText("a.SetCommand('nosuch'); return 0;", a);
    q = QueueScripts(a);
    ASSERT_EQ(q.size(), 1u);
    EXPECT_EQ(q[0], "s/idle.zs");
    // While the game is torn down nothing is queued or cancelled.
    GetWorld().State().teardown = 1;
    EXPECT_EQ(RunText("a.SetCommand('work'); a.AddCommand(false, 'work'); a.KillCommand(); return a.CmdCount;", a), 1);
    GetWorld().State().teardown = 0;
    EXPECT_EQ(RunText("a.AddCommand(false, 'nosuch'); return a.CmdCount;", a), 1);
    RunText("a.SetCommand('work'); return 0;", a);
    ASSERT_GE(a->GetCmdCount(), 1);
    EXPECT_EQ(QueueScripts(a).back(), "s/work.zs");
}

TEST(ObjWorld, ListCommandsSkipDeadObjectsAndKeepTheShape) {
    World w;
    CZRScriptObj* a = w.Spawn("Base", {1000, 1000}, 0);
    CZRScriptObj* b = w.Spawn("Base", {1200, 1000}, 0);
    ASSERT_TRUE(a && b);
    w.Run(20);
    // Offsets from the centre (1100, 1000): a goes to pt - 100, b to pt + 100, outside the map too.
    RunText("ObjList l; l.Add(a); l.Add(b); l.AddCommandOffset(false, 'walk', Point(50, 50)); return 0;", a, b);
    ASSERT_EQ(a->GetCmdCount(), 2);
    auto* wa = ZrCast<CZRCmdPoint>(a->GetCommand(1));
    auto* wb = ZrCast<CZRCmdPoint>(b->GetCommand(1));
    ASSERT_TRUE(wa && wb);
    EXPECT_EQ(wa->pt.x, -50);
    EXPECT_EQ(wb->pt.x, 150);
    RunText("ObjList l; l.Add(a); l.Add(b); l.SetCommandOffset('walk', Point(50, 50)); return 0;", a, b);
    wa = ZrCast<CZRCmdPoint>(a->GetCommand(a->GetCmdCount() - 1));
    ASSERT_NE(wa, nullptr);
    EXPECT_EQ(wa->pt.x, 0);  // clamped to the map
    b->health = 0;
    int32_t before = b->GetCmdCount();
    RunText("ObjList l; l.Add(a); l.Add(b); l.AddCommand(false, 'work'); return 0;", a, b);
    EXPECT_EQ(b->GetCmdCount(), before);
}

TEST(ObjWorld, PlayAnimWaitsForTheAnimationOnlyInTheOwnCommand) {
    World w;
    ASSERT_NE(AddPorter(w), nullptr);
    CZRScriptObj* a = w.Spawn("Porter", {100, 100}, 0);
    ASSERT_NE(a, nullptr);
    w.Run(20);
    // From another script the request is refused and nothing waits.
    EXPECT_EQ(RunText("a.PlayAnim(1, Point(5, 5)); return 7;", a), 7);
    RunText("a.SetCommand('dance'); return 0;", a);
    w.Run(100);
    EXPECT_FALSE(Has(w.MarksOf(a), 14));  // still waiting for the 300 ms animation
    w.Run(1000);
    std::vector<uint32_t> t = w.TimesOf(a, 14);
    ASSERT_EQ(t.size(), 1u);
    EXPECT_GE(t[0], 300u);
}

TEST(ObjWorld, ProgressSleepsForItsDuration) {
    World w;
    ASSERT_NE(AddPorter(w), nullptr);
    CZRScriptObj* a = w.Spawn("Porter", {100, 100}, 0);
    ASSERT_NE(a, nullptr);
    w.Run(20);
    RunText("a.SetCommand('wait'); return 0;", a);
    w.Run(1000);
    std::vector<uint32_t> t = w.TimesOf(a, 15);
    ASSERT_EQ(t.size(), 1u);
    EXPECT_GE(t[0], 250u);
    EXPECT_EQ(a->GetProgressFinish(), 0x0FFFFFFFu);
}

TEST(ObjWorld, PlacementChecksPlayerPositionAndClass) {
    World w;
    struct Case {
        const char* text;
        int32_t expect;
    };
    const Case cases[] = {
        {"return Place('Base', Point(-1, -1), 1).IsValid();", 1},
        {"return Place('Base', Point(8191, 8191), 16).IsValid();", 1},
        {"return Place('Base', Point(0, 0), 1).player;", 1},
        {"return Place('Base', Point(8192, 100), 1).IsValid();", 0},
        {"return Place('Base', Point(-1, 0), 1).IsValid();", 0},
        {"return Place('Base', Point(100, 100), 0).IsValid();", 0},
        {"return Place('Base', Point(100, 100), 17).IsValid();", 0},
        {"return Place('Nobody', Point(100, 100), 1).IsValid();", 0},
        {"Obj o; point p; o = _PlaceEx('Base', 0, 0, 2); p = o.pos; return p.x * 1000 + p.y;", 48048},
        {"Obj o; point p; o = _PlaceEx('Base', 9000, 9000, 2); p = o.pos; return p.x * 10000 + p.y;", 81438143},
        {"return _PlaceEx('Nobody', 0, 0, 2).IsValid();", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(RunText(c.text, nullptr), c.expect) << c.text;
    DeleteAllObjects();
}

TEST(ObjWorld, PlaceBlockMakesAGridAndStopsAtAnUnknownClass) {
    World w;
    auto count = [] {
        int n = 0;
        for (uint32_t h = 0; h < kSyncHandleLimit; ++h)
            if (ResolveObjRef({static_cast<uint16_t>(h), 0})) ++n;
        return n;
    };
    const int before = count();
    RunText("_PlaceBlockEx('Base', 1, 100, 100, 0, 5, 10, 10); _PlaceBlockEx('Base', 1, 100, 100, 5, 0, 10, 10); "
            "return 0;",
            nullptr);
    EXPECT_EQ(count(), before);
    RunText("_PlaceBlockEx('Base', 1, 100, 100, 2, 3, 40, 50, 'grp'); return 0;", nullptr);
    EXPECT_EQ(count(), before + 6);
    ASSERT_NE(GetGroupRegistry().FindGroup("grp"), nullptr);
    EXPECT_EQ(GetGroupRegistry().FindGroup("grp")->Handles().size(), 6u);
    RunText("_PlaceBlockEx('Nobody', 1, 100, 100, 4, 4, 40, 50); return 0;", nullptr);
    EXPECT_EQ(count(), before + 6);
    DeleteAllObjects();
    ReleaseNameRegistries();
}

TEST(ObjWorld, SummonChecksEverythingThePeerSent) {
    World w;
    struct CSender : IZRSession {
        void SendSummon(int32_t local, int32_t player, int32_t x, int32_t y, const char* cls) override {
            sent = std::to_string(local) + "," + std::to_string(player) + "," + std::to_string(x) + "," +
                   std::to_string(y) + "," + cls;
        }
        std::string sent;
    } session;
    {
        TZRPortScope<IZRSession> scope(GetWorld().Ports().session, &session);
        RunText("_Summon('Base', 300, 400, 3); _Summon('Base', 1, 1, 0); return 0;", nullptr);
    }
    EXPECT_EQ(session.sent, "0,2,300,400,Base");
    EXPECT_GE(SummonObjectAt("Base", 15, {100, 100}), 0);
    EXPECT_GE(SummonObjectAt("Base", 0, {-1, -1}), 0);
    EXPECT_EQ(SummonObjectAt("Base", 16, {100, 100}), -1);
    EXPECT_EQ(SummonObjectAt("Base", -1, {100, 100}), -1);
    EXPECT_EQ(SummonObjectAt("Base", 0, {8192, 100}), -1);
    EXPECT_EQ(SummonObjectAt("Base", 0, {-5, -5}), -1);
    EXPECT_EQ(SummonObjectAt("Nobody", 0, {100, 100}), -1);
    EXPECT_EQ(SummonObjectAt(nullptr, 0, {100, 100}), -1);
    DeleteAllObjects();
}
