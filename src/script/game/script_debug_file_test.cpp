/*
 * Tests the script debug file from XML text to running scripts, against a scratch folder with two
 * small classes, Worker and its heir Soldier. The fixture compiles the classes and turns the
 * switch on; each test then writes its own debug file, loads it, and looks at the key table, the
 * class values or the calls that were made. A native that records its argument and a console that
 * keeps its lines make the effects of a script visible.
 */
#include "script/game/script_debug_file.h"

#include "game/map/map.h"
#include "game/objects/script_class.h"
#include "game/objects/script_class_compiler.h"
#include "game/world/ports/console.h"
#include "game/world/world.h"
#include "object/thread_manager.h"
#include "script/builtin_types.h"
#include "script/scriptable.h"
#include "support/test_world.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace scdebug_test {

std::vector<int32_t> g_Hits;
std::vector<std::string> g_Console;

// The recorded numbers show both which scripts ran and in what order.
int KeyHit(CScriptStack& st, const ScriptOperand&) {
    g_Hits.push_back(st.PopI32());
    return kNativeDone;
}
struct TConsole : IZRConsole {
    void Print(const char* line) override { g_Console.push_back(line); }
};
TConsole g_ConsolePort;

uint32_t RegisterTestNatives(CScriptEngine& e) {
    uint32_t n = 0;
    // The 20 given here is the type id that the watch test expects for the parameter of a compiled
    // value script.
    n += !e.RegisterType("Obj", 20, 6, ScriptHandleNullCons, nullptr, nullptr, nullptr, nullptr);
    n += !e.RegisterFunctionSig(KeyHit, "KeyHit", "void, int n");
    return n;
}

class ScriptDebugFile : public ::testing::Test {
protected:
    // The order matters: natives and class compiler must be in place before the classes load,
    // because Worker's value is a script, and the classes must exist before a watch can bind to
    // them.
    void SetUp() override {
        g_Hits.clear();
        g_Console.clear();
        ASSERT_EQ(world.SetupScripts({RegisterTestNatives}, false), nullptr);
        world.UseClassCompiler();
        GetWorld().Ports().console.Install(&g_ConsolePort);
        ClearKeyScriptTable();
        SetScriptDebugKeys(true);

        const std::string idle = "<method sig='idle' zs='idle.zs'/>";
        ASSERT_TRUE(scratch.WriteFile("idle.zs", "// void, Obj this\n"));
        ASSERT_TRUE(scratch.WriteFile("data/classes/worker.sc.xml",
                                      "<class id='Worker' cpp_class='CZRMapObj'>" + idle +
                                          "<value0 script=\"\\'hp\\'\"/></class>"));
        ASSERT_TRUE(scratch.WriteFile("data/classes/soldier.sc.xml",
                                      "<class id='Soldier' parent='Worker' cpp_class='CZRMapObj'>" + idle + "</class>"));
        ASSERT_EQ(world.LoadClasses("data/classes"), nullptr);
    }
    // The world takes down the classes and the script engine.
    void TearDown() override {
        // The current map, the console port and the switch are reached through globals, so each is
        // put back to keep one test from affecting the next.
        SetCurrentMap(nullptr);
        GetWorld().Ports().console.Remove(&g_ConsolePort);
        ClearKeyScriptTable();
        SetScriptDebugKeys(false);
    }
    // Overwrites the debug file but not the bindings, so a test that loads twice sees both
    // readings added up.
    ErrName Load(const std::string& xml) {
        EXPECT_TRUE(scratch.WriteFile("data/scdebug.xml", xml));
        return LoadScriptDebugFile(kScriptDebugFile);
    }
    CZRScriptClass* Class(const char* name) { return world.Class(name); }

    zrtest::CTestWorld world;
    CScratchFolder& scratch = world.folder;
};

TEST_F(ScriptDebugFile, SwitchOffLeavesTheFileUnread) {
    SetScriptDebugKeys(false);
    // Kept to show that the class still holds the very same script afterwards, not merely an equal
    // one.
    const TCompiledScript* before = Class("Worker")->GetInfoValue(0).script;
    EXPECT_EQ(Load("<d><key id='F1' script='KeyHit(1);'/><watch class='Worker' slot='0' script=\"\\'x\\'\"/>"),
              nullptr);  // not even parsed: the broken document is not reported
    EXPECT_TRUE(GetKeyScriptTable().empty());
    EXPECT_EQ(Class("Worker")->GetInfoValue(0).script, before);
    // A bound watch would have changed the state from 1 to 2.
    EXPECT_EQ(Class("Worker")->GetInfoValue(0).state, 1);
    RunKeyBoundScript(0x70);
    EXPECT_TRUE(g_Hits.empty());
}

TEST_F(ScriptDebugFile, KeyElementsBindKnownNamesOnly) {
    ASSERT_TRUE(scratch.WriteFile("keys/f2.zs", "KeyHit(2);"));
    ASSERT_TRUE(scratch.WriteFile("outside.zs", "KeyHit(666);"));
    ASSERT_EQ(Load("<scdebug>"
                   "<key id='F1' script='KeyHit(1);'/>"
                   "<KEY ID='F2' script='KeyHit(0);' FILE='keys/f2.zs'/>"  // the file wins
                   "<key id='F13' script='KeyHit(13);'/>"                  // no such key
                   "<key id='f1' script='KeyHit(99);'/>"                   // names keep their case
                   "<key id='Tab' script=\"KeyHit(\\'x\\');\"/>"           // escapes undone
                   "<key id='F1' script='KeyHit(11);'/>"                   // a later binding replaces
                   "<key id='Del' file='keys/../../outside.zs'/>"          // refused by the file layer
                   "<key script='KeyHit(5);'/>"
                   "<other id='F3' script='KeyHit(3);'/>"
                   "</scdebug>"),
              nullptr);
    // Eight key elements leave four entries. F1 holds its second text, and Del is bound to an
    // empty text because its refused file leaves the script at its default. F13, f1 and the key
    // without an id all get code 0 and are dropped.
    std::map<uint16_t, std::string> want = {
        {0x70, "KeyHit(11);"}, {0x71, "KeyHit(2);"}, {0x09, "KeyHit(\"x\");"}, {0x2E, ""}};
    EXPECT_EQ(GetKeyScriptTable(), want);

    struct Name {
        const char* name;
        uint16_t code;
    } names[] = {{"F1", 0x70}, {"F12", 0x7B}, {"Pause", 0x13}, {"Add", 0x6B}, {"Sub", 0x6D}, {"Mul", 0x6A},
                 {"Del", 0x2E}, {"Ins", 0x2D}, {"D", 0x44},     {"Backspace", 0x08}, {"Tab", 0x09},
                 {"F13", 0},    {"d", 0},      {"F0", 0},       {"", 0}};
    for (const Name& n : names) EXPECT_EQ(ScriptDebugKeyCode(n.name), n.code) << n.name;

    // A second reading adds to the first.
    ASSERT_EQ(Load("<scdebug><key id='Ins' script='KeyHit(4);'/></scdebug>"), nullptr);
    // The four entries from before plus Ins.
    EXPECT_EQ(GetKeyScriptTable().size(), 5u);
}

TEST_F(ScriptDebugFile, WatchReplacesTheClassValueAndKeepsTheHeirsScript) {
    CZRScriptClass* worker = Class("Worker");
    CZRScriptClass* soldier = Class("Soldier");
    const TCompiledScript* inherited = worker->GetInfoValue(0).script;
    ASSERT_NE(inherited, nullptr);
    ASSERT_EQ(soldier->GetInfoValue(0).script, inherited);
    // Soldier starts out borrowing Worker's script. Replacing Worker's value must therefore not
    // free a script that the heir still points to.
    ASSERT_EQ(soldier->GetInfoValue(0).ownsScript, 0);
    // Known starting values: the watch on Worker must turn 0 into 16, while Soldier's 0x20 must
    // come through unchanged.
    worker->m_interface = 0;
    soldier->m_interface = 0x20;

    ASSERT_EQ(Load("<scdebug><watch class='Worker' slot='0' script=\"\\'watched\\'\"/>"
                   "<watch class='Soldier' slot='3' script=\"\\'three\\'\"/></scdebug>"),
              nullptr);
    const TClassInfoValue& w = worker->GetInfoValue(0);
    EXPECT_NE(w.script, inherited);
    EXPECT_EQ(w.state, 2);
    EXPECT_EQ(w.ownsScript, 1);
    EXPECT_EQ(w.visibilityMask, 0x80000000u);
    EXPECT_EQ(worker->m_interface, 16);
    // The heir keeps the value it inherited, and now owns it (the registry frees it once).
    EXPECT_EQ(soldier->GetInfoValue(0).script, inherited);
    EXPECT_EQ(soldier->GetInfoValue(0).ownsScript, 1);
    EXPECT_EQ(soldier->GetInfoValue(3).state, 2);
    EXPECT_EQ(soldier->m_interface, 0x20);

    // The watch script runs with the value signature.
    const uint8_t* code = GetValueScriptCode(w.script);
    ASSERT_NE(code, nullptr);
    CodeBlockHeader h = ReadCodeBlockHeader(code);
    EXPECT_EQ(h.returnType & kTypeIdMask, kTypeStr);
    EXPECT_EQ(h.paramCount, 1);
    EXPECT_EQ(h.paramTypes[0] & kTypeIdMask, 20);
}

TEST_F(ScriptDebugFile, BadWatchEndsTheReading) {
    struct Case {
        const char* what;
        const char* watch;
    } cases[] = {
        {"unknown class", "<watch class='Nobody' slot='0' script=\"\\'x\\'\"/>"},
        {"slot 4", "<watch class='Worker' slot='4' script=\"\\'x\\'\"/>"},
        {"slot -1", "<watch class='Worker' slot='-1' script=\"\\'x\\'\"/>"},
        {"no slot", "<watch class='Worker' script=\"\\'x\\'\"/>"},
        {"bad script", "<watch class='Worker' slot='1' script='1 +'/>"},
        {"unreadable file", "<watch class='Worker' slot='1' file='missing.zs'/>"},
    };
    // Each document has a good key before the bad watch, and a good key and a good watch after it.
    // One table entry and an untouched slot 2 then prove that the reading stopped exactly at the
    // bad element.
    for (const Case& c : cases) {
        // Readings add up, so the count of one below only means something if the table starts
        // empty.
        ClearKeyScriptTable();
        EXPECT_EQ(Load(std::string("<d><key id='F1' script='KeyHit(1);'/>") + c.watch +
                       "<key id='F2' script='KeyHit(2);'/><watch class='Worker' slot='2' script=\"\\'y\\'\"/></d>"),
                  ERR_UNKNOWN)
            << c.what;
        EXPECT_EQ(GetKeyScriptTable().size(), 1u) << c.what << ": nothing after the bad watch is read";
        EXPECT_EQ(Class("Worker")->GetInfoValue(2).state, 0) << c.what;
    }
    // With no failed watch, the reader's own error comes through, both for a truncated document
    // and for a file that doesn't exist.
    EXPECT_EQ(Load("<d><key id='F1'"), ERR_EXPAT_UNCLOSED_TOKEN);
    EXPECT_NE(LoadScriptDebugFile("data/none.xml"), nullptr);
}

TEST_F(ScriptDebugFile, KeyBoundScriptsRunAtOnceOrAsAMapThread) {
    // F1 has no latent call and runs at once, D sleeps and needs a thread, and Pause doesn't
    // compile. Loading still succeeds, since key scripts are compiled only when run.
    ASSERT_EQ(Load("<d><key id='F1' script='KeyHit(1); KeyHit(2);'/>"
                   "<key id='D' script='KeyHit(10); Sleep(100); KeyHit(11);'/>"
                   "<key id='Pause' script='KeyHit(;'/></d>"),
              nullptr);
    RunKeyBoundScript(0x70);
    EXPECT_EQ(g_Hits, (std::vector<int32_t>{1, 2}));
    RunKeyBoundScript(0x7B);  // nothing bound
    EXPECT_EQ(g_Hits.size(), 2u);

    RunKeyBoundScript(0x13);
    ASSERT_EQ(g_Console.size(), 1u);
    EXPECT_EQ(g_Console[0], "error in key-bound script: 'KeyHit(;'");

    // Without a map a latent script has nowhere to run: it is dropped (and freed).
    g_Hits.clear();
    // Not even KeyHit(10), which stands before the Sleep, may run.
    RunKeyBoundScript(0x44);
    EXPECT_TRUE(g_Hits.empty());

    CZRThreadManager scheduler(1000, 32);
    SetGameSchedulers(&scheduler, nullptr, nullptr);
    {
        // The inner block destroys the map and the host before the scheduler they depend on.
        CZRScriptable host(&scheduler, false, true, true);
        // Key scripts use slot 8, so the host needs nine slots, 0 to 8.
        host.SetMaxScripts(9);
        CZRMap map(TRect{0, 0, 1000, 1000});
        map.SetScriptHost(&host);
        SetCurrentMap(&map);
        RunKeyBoundScript(0x44);
        EXPECT_TRUE(g_Hits.empty());  // a thread, not at once
        ASSERT_NE(host.GetScriptThread(kKeyScriptSlot), nullptr);
        // The interpreter must own the code, because RunKeyBoundScript frees the block itself only
        // when the start fails.
        EXPECT_TRUE(host.GetScriptThread(kKeyScriptSlot)->interpreter->OwnsCode());
        // The first run reaches KeyHit(10) and then sleeps for 100. Running on to 200 passes the
        // wake-up time, so KeyHit(11) follows and the finished thread leaves its slot empty.
        scheduler.RunUntil(1);
        EXPECT_EQ(g_Hits, (std::vector<int32_t>{10}));
        scheduler.RunUntil(200);
        EXPECT_EQ(g_Hits, (std::vector<int32_t>{10, 11}));
        EXPECT_EQ(host.GetScriptThread(kKeyScriptSlot), nullptr);
        // Cleared while the map is still alive, so the global never points to a destroyed one.
        SetCurrentMap(nullptr);
    }
    // The scheduler is a local of this test, so the global pointer to it has to go before the test
    // returns.
    SetGameSchedulers(nullptr, nullptr, nullptr);
}

}  // namespace scdebug_test
