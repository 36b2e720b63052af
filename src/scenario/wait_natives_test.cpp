#include "scenario/wait_natives.h"

#include "engine/core/le.h"
#include "game/buildings/settlement.h"
#include "game/map/settlement_base.h"
#include "game/objects/script_obj.h"
#include "game/queries/group_query.h"
#include "game/queries/name_registry.h"
#include "game/world/world.h"
#include "object/persist_stream.h"
#include "object/persist_stream_bin.h"
#include "scenario/wait_list.h"
#include "script/environment.h"
#include "script/script_library.h"
#include "script/scriptable.h"
#include "support/test_world.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace zrtest;

namespace {

// A talker's "go_talk" stands still for a moment, then reports the meeting.
const char* const kClasses[][2] = {
    {"classes/Talker.sc.xml",
     "<class id=\"Talker\" cpp_class=\"CZRScriptObj\">"
     "<method sig=\"idle\" zs=\"s/idle.zs\"/>"
     "<method sig=\"go_talk\" zs=\"s/go_talk.zs\"/>"
     "<properties maxhealth=\"100\" sight=\"300\" radius=\"10\"/></class>"},
    {"classes/Mute.sc.xml",
     "<class id=\"Mute\" cpp_class=\"CZRScriptObj\"><method sig=\"idle\" zs=\"s/idle.zs\"/>"
     "<properties maxhealth=\"100\" sight=\"300\" radius=\"10\"/></class>"},
    {"s/idle.zs", "// void, Obj this\nSleep(100000);\n"},
    {"s/go_talk.zs", "// void, Obj this, Obj target\nSleep(200);\nEndConvSetup(this, target);\nEnvWriteInt(\"/after\", 1);\n"},
};

// Map-record settlements named as asked, without threads.
class CWaitSettlementMaker : public IZRMapServices {
public:
    CZRSettlementBase* CreateSettlement(int32_t index, const TSettlementInit& init) override {
        auto* s = new CZRSettlement(index, init.player, 2, 100, 10, 1000, 1000, 10, 0, 0, "");
        s->name = init.name;
        s->deletebuildings = 0;
        return s;
    }
};

class Waits : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(world.SetupScripts(), nullptr);
        world.WriteFiles(kClasses);
        world.UseClassCompiler();
        ASSERT_EQ(world.LoadClasses("classes"), nullptr);
        ASSERT_EQ(world.RegisterClasses(), nullptr);
        world.MakeMap(TRect{0, 0, 8191, 8191});
        world.StartScheduler();
        CreateEnvironment()->Clear();
        list = CreateWaitList();
        runner = std::make_unique<CZRScriptable>(world.scheduler.get(), false, false, false);
        runner->SetMaxScripts(4);
    }
    void TearDown() override {
        runner.reset();
        if (world.map)
            for (int32_t i = 0; i < world.map->GetSettlementCount(); ++i) world.map->DeleteSettlement(i);
        GetWorld().SetMapServices(nullptr);
        world.ClearObjects();
        ReleaseNameRegistries();
        DeleteWaitList();
        DeleteEnvironment();
    }

    CZRScriptObj* Spawn(const char* cls, TPoint at) {
        CZRScriptObj* o = world.Spawn(cls, at, 0);
        if (o) o->health = o->maxhealth = 100;
        return o;
    }
    static uint16_t H(const CZRScriptObj* o) { return static_cast<uint16_t>(o->GetHandle()); }
    // Starts the body as a script thread in the slot; the body may use the named objects.
    void Start(uint32_t slot, const std::string& body) {
        const std::string name = "wait" + std::to_string(slot);
        ASSERT_EQ(GetScriptLibrary().CompileAndStore(name.c_str(), (Prelude() + body + "\n}").c_str(), "void", true),
                  nullptr)
            << body;
        ASSERT_EQ(runner->RunScript(slot, GetScriptLibrary().Find(name.c_str())->name.c_str(), 0, 0, nullptr, 0), nullptr);
    }
    // Starts the text as a script thread whose parameters h and v are the two objects.
    void StartWith(uint32_t slot, const std::string& text, CZRScriptObj* h, CZRScriptObj* v) {
        const std::string name = "with" + std::to_string(slot);
        ASSERT_EQ(GetScriptLibrary().CompileAndStore(name.c_str(), text.c_str(), "void, Obj h, Obj v", true), nullptr)
            << text;
        uint8_t values[2][6] = {};
        StoreLE16(values[0], H(h));
        StoreLE16(values[1], H(v));
        const ScriptArg args[2] = {ScriptArg::Value(values[0], 6), ScriptArg::Value(values[1], 6)};
        ASSERT_EQ(runner->RunScript(slot, GetScriptLibrary().Find(name.c_str())->name.c_str(), 0, 0, args, 2), nullptr);
    }
    static std::string Prelude() {
        std::string text;
        GetNamedObjRegistry().ForEachEntry([&](const std::string& n, CZRAQuery*) { text += "NamedObj " + n + ";"; });
        GetGroupRegistry().ForEachEntry([&](const std::string& n, CZRAQuery*) { text += "Query " + n + ";"; });
        GetNamedObjRegistry().ForEachEntry(
            [&](const std::string& n, CZRAQuery*) { text += n + "=GetNamedObj(\"" + n + "\");"; });
        GetGroupRegistry().ForEachEntry([&](const std::string& n, CZRAQuery*) { text += n + "=Group(\"" + n + "\");"; });
        return text + "{";
    }
    // Runs the world 10 ms at a time until the key is set (at most `limit` ms): the time then, or -1.
    int64_t TimeSet(const char* key, uint32_t limit = 20000) {
        for (uint32_t t = world.Now(); t <= limit; t += 10) {
            world.Run(t);
            if (!GetEnvironment()->ReadString(key).empty()) return t;
        }
        return -1;
    }
    std::string Env(const char* key) { return GetEnvironment()->ReadString(key); }
    CZRGroupQuery* Group(const char* name, std::initializer_list<CZRScriptObj*> members) {
        CZRGroupQuery* g = FindOrCreateGroup(name);
        for (CZRScriptObj* o : members) g->AddHandle(H(o));
        return g;
    }

    CTestWorld world;
    CZRWaitList* list = nullptr;
    std::unique_ptr<CZRScriptable> runner;
};

TEST_F(Waits, NativesRegisterInTheirFrozenOrder) {
    const std::vector<const char*> names = WaitNativeNames();
    EXPECT_EQ(std::vector<std::string>(names.begin(), names.end()),
              (std::vector<std::string>{"WaitIdle", "WaitObjInQuery", "WaitQueryCountBetween", "WaitCommonObjects",
                                        "WaitHealthBetween", "WaitSettlementCapture", "WaitEnvStringEqual",
                                        "WaitEnvIntBetween", "WaitAddNote", "WaitRemoveNote", "WaitConvRequest",
                                        "WaitUnitsInArea", "WaitIdleUnitsInArea", "WaitEmptyQuery", "WaitNonEmptyQuery",
                                        "WaitConvRequest", "EndConvSetup"}));
}

// A request whose source is a query of two heroes: of the selected ones only the first the query
// holds is considered, and one that does not see the target passes the entry over; a unit already
// on its way to talk is passed over too.
TEST_F(Waits, StartGoTalkConsidersTheFirstMatchingCandidateOnly) {
    CZRScriptObj* far = Spawn("Talker", {1000, 1000});
    CZRScriptObj* near = Spawn("Talker", {2100, 2000});
    CZRScriptObj* villager = Spawn("Talker", {2000, 2000});
    CZRScriptObj* stranger = Spawn("Talker", {2050, 2000});
    CZRGroupQuery* heroes = Group("Heroes", {far, near});
    list->Add(static_cast<uint16_t>(heroes->GetHandle()), H(villager));

    EXPECT_TRUE(list->CanTalk(H(villager), {H(stranger), H(far)}));
    EXPECT_FALSE(list->CanTalk(H(stranger), {H(far), H(near)}));
    EXPECT_FALSE(list->StartGoTalk(H(villager), {H(far), H(near)}));
    EXPECT_EQ(list->Entries()[0].objsource, kWaitNoObject);
    EXPECT_NE(near->GetMethod(), "go_talk");

    ASSERT_TRUE(list->StartGoTalk(H(villager), {H(stranger), H(near), H(far)}));
    EXPECT_EQ(near->GetMethod(), "go_talk");
    EXPECT_EQ(list->Entries()[0].objsource, H(near));
    EXPECT_EQ(list->Entries()[0].objtarget, H(villager));
    // Already on its way: a second request with the same sides is passed over as well.
    list->Add(static_cast<uint16_t>(heroes->GetHandle()), H(villager));
    EXPECT_FALSE(list->StartGoTalk(H(villager), {H(near)}));
    EXPECT_EQ(list->Entries()[1].objsource, kWaitNoObject);
    // A unit whose class has no "go_talk" cannot be sent; a target that is gone finds nothing.
    CZRScriptObj* mute = Spawn("Mute", {2010, 2000});
    list->Add(H(mute), H(villager));
    EXPECT_FALSE(list->StartGoTalk(H(villager), {H(mute)}));
    EXPECT_FALSE(list->StartGoTalk(0x7FF0, {H(near)}));
}

// Two requests with the same sides: Remove takes the first. The state answers 2 without an entry,
// the met unit and target once met; marking needs both objects alive.
TEST_F(Waits, EntriesAreMatchedInTheOrderTheyCame) {
    CZRScriptObj* hero = Spawn("Talker", {1000, 1000});
    CZRScriptObj* villager = Spawn("Talker", {1100, 1000});
    list->Add(H(hero), H(villager));
    list->Add(H(hero), H(villager));
    ASSERT_TRUE(list->StartGoTalk(H(villager), {H(hero)}));
    EXPECT_EQ(list->HasNoMetEntry(H(hero), H(villager)), 1);
    EXPECT_TRUE(list->MarkMet(H(hero), H(villager)));
    EXPECT_FALSE(list->MarkMet(H(hero), H(villager)));  // the second entry was never sent
    EXPECT_EQ(list->HasNoMetEntry(H(hero), H(villager)), 0);
    uint16_t src = 0, tgt = 0;
    EXPECT_EQ(list->GetState(H(hero), H(villager), &src, &tgt), 1);
    EXPECT_EQ(src, H(hero));
    EXPECT_EQ(tgt, H(villager));
    EXPECT_TRUE(list->Remove(H(hero), H(villager)));
    ASSERT_EQ(list->Entries().size(), 1u);
    EXPECT_EQ(list->Entries()[0].cango, 0);
    EXPECT_EQ(list->GetState(H(villager), H(hero), &src, &tgt), 2);
    EXPECT_FALSE(list->Remove(H(villager), H(hero)));

    villager->health = 0;
    list->Add(H(hero), H(villager));
    EXPECT_FALSE(list->MarkMet(H(hero), H(villager)));
}

// Sources and targets are listed sorted and each once, also when two source queries share units;
// the targets of an object are those of the entries its side matches. The saved list reads back.
TEST_F(Waits, SourcesAndTargetsAreSortedAndUniqueAndTheListIsSaved) {
    CZRScriptObj* a = Spawn("Talker", {1000, 1000});
    CZRScriptObj* b = Spawn("Talker", {1100, 1000});
    CZRScriptObj* c = Spawn("Talker", {1200, 1000});
    CZRScriptObj* v = Spawn("Talker", {1300, 1000});
    CZRGroupQuery* first = Group("First", {c, a});
    CZRGroupQuery* second = Group("Second", {b, a});
    list->Add(static_cast<uint16_t>(second->GetHandle()), H(v));
    list->Add(static_cast<uint16_t>(first->GetHandle()), H(c));
    std::vector<uint16_t> out{99};
    list->GetAllSources(&out);
    EXPECT_EQ(out, (std::vector<uint16_t>{H(a), H(b), H(c)}));
    list->GetAllTargets(&out);
    EXPECT_EQ(out, (std::vector<uint16_t>{H(c), H(v)}));
    list->GetTargetsOf(H(a), &out);
    EXPECT_EQ(out, (std::vector<uint16_t>{H(c), H(v)}));
    list->GetTargetsOf(kWaitNoObject, &out);
    EXPECT_TRUE(out.empty());

    ASSERT_TRUE(list->StartGoTalk(H(v), {H(b)}));
    CZRWaitList back;
    const std::string bytes = SaveThrough(CZRPersistStreamSave(), [&](CZRPersistStream& s) { list->Persist(s); });
    ASSERT_EQ(LoadThrough(bytes, [&](CZRPersistStream& s) { back.Persist(s); }), nullptr);
    ASSERT_EQ(back.Entries().size(), 2u);
    EXPECT_EQ(back.Entries()[0].querysrc, static_cast<uint16_t>(second->GetHandle()));
    EXPECT_EQ(back.Entries()[0].objsource, H(b));
    EXPECT_EQ(back.Entries()[1].objsource, kWaitNoObject);
}

// The script's request, the right click's command and the command's EndConvSetup: the request
// answers true, its entry goes, and the command's thread ends there. A time-out of 0 checks once.
TEST_F(Waits, AMeetingEndsTheRequestAndTheCommand) {
    CZRScriptObj* hero = Spawn("Talker", {1000, 1000});
    CZRScriptObj* villager = Spawn("Talker", {1100, 1000});
    StartWith(0, "if (WaitConvRequest(h, v, -1)) EnvWriteInt(\"/met\", 1);", hero, villager);
    world.Run(10);
    ASSERT_EQ(list->Entries().size(), 1u);
    EXPECT_EQ(list->Entries()[0].querysrc, H(hero));
    world.Run(5000);
    EXPECT_EQ(Env("/met"), "");

    ASSERT_TRUE(list->StartGoTalk(H(villager), {H(hero)}));
    const int64_t met = TimeSet("/met");
    EXPECT_GT(met, 5200);
    EXPECT_LE(met, 6300);
    EXPECT_TRUE(list->Entries().empty());
    world.Run(static_cast<uint32_t>(met) + 600);
    EXPECT_EQ(Env("/after"), "");  // EndConvSetup ended the command's thread
    EXPECT_NE(hero->GetMethod(), "go_talk");

    StartWith(1, "if (!WaitConvRequest(h, v, 0)) EnvWriteInt(\"/zero\", 1);", hero, villager);
    const uint32_t now = world.Now();
    EXPECT_EQ(TimeSet("/zero"), now);
    EXPECT_TRUE(list->Entries().empty());
}

// A time-out counts requested intervals: 2500 ms on a 2000-ms wait checks at 0, 2000 and 2500.
TEST_F(Waits, TimeOutsCountRequestedIntervals) {
    struct Case {
        uint32_t setAt;    // when the value is set (0: never)
        int64_t answerAt;  // when the wait answers
        const char* answer;
    } cases[] = {{1900, 2000, "true"}, {2100, 2500, "true"}, {0, 2500, "false"}};
    uint32_t slot = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setAt);
        GetEnvironment()->Clear();
        const uint32_t start = world.Now();
        Start(slot++ % 4, "if (WaitEnvIntBetween(\"/k\", 1, -1, 2500)) EnvWriteString(\"/r\", \"true\");"
                          " else EnvWriteString(\"/r\", \"false\");");
        int64_t at = -1;
        for (uint32_t t = start; t <= start + 4000 && at < 0; t += 10) {
            if (c.setAt && t == start + c.setAt) GetEnvironment()->WriteInt("/k", 5);
            world.Run(t);
            if (!Env("/r").empty()) at = t - start;
        }
        EXPECT_EQ(at, c.answerAt);
        EXPECT_EQ(Env("/r"), c.answer);
    }
}

// The conditions, and arguments that answer true at once.
TEST_F(Waits, ConditionsAndInvalidArguments) {
    CZRScriptObj* a = Spawn("Talker", {1000, 1000});
    CZRScriptObj* b = Spawn("Talker", {1100, 1000});
    a->health = 30;
    b->health = 40;
    EXPECT_EQ(WaitHealthPercent({H(a), H(b)}), 35);
    EXPECT_EQ(WaitHealthPercent({}), 100);
    EXPECT_EQ(WaitHealthPercent({0x7FF0}), 100);
    Group("Pair", {a, b});
    FindOrCreateGroup("Nobody");
    GetEnvironment()->WriteString("/word", "Yes");
    struct Case {
        const char* call;
        const char* answer;
    } cases[] = {
        {"WaitHealthBetween(Pair, 0, 50, 0)", "true"},
        {"WaitHealthBetween(Pair, 36, 100, 0)", "false"},
        {"WaitQueryCountBetween(Pair, 2, -1, 0)", "true"},
        {"WaitQueryCountBetween(Pair, 3, -1, 0)", "false"},
        {"WaitIdle(Nobody, 0)", "false"},
        {"WaitEmptyQuery(Nobody, 0)", "true"},
        {"WaitNonEmptyQuery(Pair, 0)", "true"},
        {"WaitCommonObjects(Pair, Nobody, 0)", "false"},
        {"WaitEnvStringEqual(\"/word\", \"yes\", 0)", "false"},
        {"WaitEnvStringEqual(\"/word\", \"Yes\", 0)", "true"},
        {"WaitEnvIntBetween(\"/unset\", 0, 0, 0)", "true"},
        {"WaitAddNote(\"nothing\", 0)", "false"},
        {"WaitRemoveNote(\"nothing\", 0)", "true"},
        // Invalid arguments answer true at once.
        {"WaitIdle(Unset, 5000)", "true"},
        {"WaitCommonObjects(Pair, Unset, 5000)", "true"},
        {"WaitEnvStringEqual(\"\", \"x\", 5000)", "true"},
        {"WaitAddNote(\"\", 5000)", "true"},
        {"WaitUnitsInArea(Pair, \"No such area\", 5000)", "true"},
        {"WaitSettlementCapture(\"No such town\", 3, 5000)", "true"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        GetEnvironment()->WriteString("/r", "");
        const uint32_t now = world.Now();
        Start(0, std::string("Query Unset; if (") + c.call + ") EnvWriteString(\"/r\", \"true\"); else EnvWriteString(\"/r\", \"false\");");
        EXPECT_EQ(TimeSet("/r"), now);
        EXPECT_EQ(Env("/r"), c.answer);
    }
}

// The settlement's owner is the player's slot: script player 3 is slot 2; a settlement without an
// owner is nobody's.
TEST_F(Waits, SettlementCaptureCountsPlayersFromOne) {
    CWaitSettlementMaker maker;
    GetWorld().SetMapServices(&maker);
    TSettlementInit hill;
    hill.name = "Hilltop";
    hill.player = 2;
    ASSERT_NE(world.map->GetOrCreateSettlement(0, hill), nullptr);
    TSettlementInit ford;
    ford.name = "Ford";
    ford.player = -1;
    ASSERT_NE(world.map->GetOrCreateSettlement(1, ford), nullptr);
    struct Case {
        const char* call;
        const char* answer;
    } cases[] = {
        {"WaitSettlementCapture(\"Hilltop\", 3, 0)", "true"},
        {"WaitSettlementCapture(\"Hilltop\", 2, 0)", "false"},
        {"WaitSettlementCapture(\"hilltop\", 1, 0)", "true"},  // no such name: at once
        {"WaitSettlementCapture(\"Ford\", 0, 0)", "false"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        GetEnvironment()->WriteString("/r", "");
        const uint32_t now = world.Now();
        Start(0, std::string("if (") + c.call + ") EnvWriteString(\"/r\", \"true\"); else EnvWriteString(\"/r\", \"false\");");
        EXPECT_EQ(TimeSet("/r"), now);
        EXPECT_EQ(Env("/r"), c.answer);
    }
}

// A stored list's next refresh is now: the wait checks again 100 ms later, not sooner.
TEST_F(Waits, QueryWaitsCheckAtMostEvery100ms) {
    CZRScriptObj* a = Spawn("Talker", {1000, 1000});
    CZRGroupQuery* g = FindOrCreateGroup("Later");
    Start(0, "if (WaitNonEmptyQuery(Later, -1)) EnvWriteInt(\"/r\", 1);");
    world.Run(30);
    g->AddHandle(H(a));
    EXPECT_EQ(TimeSet("/r"), 100);
}

}  // namespace
