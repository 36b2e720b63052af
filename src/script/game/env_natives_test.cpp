/*
 * Runs the environment natives the way compiled code does, by pushing arguments on a script stack,
 * calling the native found by name and parameter types, and checking the results, the store and
 * the stack depth. A fixture sets up a fresh engine, store and stack for each test and replaces
 * the settlement queries with fakes that know one settlement and one building. Dialogs appear on a
 * test desktop, which keeps a list of those being shown. The last test registers a second set of
 * modules to cover the natives that belong to other subsystems.
 */
#include "script/game/env_natives.h"

#include "engine/core/scope_trace.h"
#include "engine/files/scratch_folder.h"
#include "game/buildings/settlement_queries.h"
#include "game/objects/cmd_registry.h"
#include "game/units/unit_natives.h"
#include "game/world/ports/computer_player.h"
#include "game/world/ports/editor.h"
#include "game/world/ports/session.h"
#include "game/world/world.h"
#include "script/environment.h"
#include "script/script_compile.h"
#include "script/script_test_util.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace env_natives_test {

using script_test::Fn;

constexpr uint16_t kStr = 11, kInt = 1, kBuilding = 22, kSettlement = 27;

// Pushes the same number of bytes whether or not the operand can be read, so the stack layout does
// not depend on it.
int CopyHandle(CScriptStack& st, const ScriptOperand& op) {
    const uint8_t* p = OperandBytes(op, kScriptRefSize);
    if (p) st.PushBytes(p, kScriptRefSize);
    else st.PushZeros(kScriptRefSize);
    return kNativeDone;
}
int DropHandle(CScriptStack& st, const ScriptOperand&) {
    st.Drop(kScriptRefSize);
    return kNativeDone;
}

// Stand-ins for the object types that the object module registers before this one.
uint32_t RegisterStandInObjectTypes(CScriptEngine& e) {
    // Counts the registrations that were refused, so 0 means that both types are known.
    uint32_t n = 0;
    n += !e.RegisterType("Building", kBuilding, 6, ScriptHandleNullCons, CopyHandle, DropHandle, nullptr, nullptr);
    n += !e.RegisterType("Settlement", kSettlement, 6, ScriptHandleNullCons, CopyHandle, DropHandle, nullptr, nullptr);
    return n;
}

// The fakes below accept these two handles and no others. They differ, so a settlement passed as a
// building is refused, and the other way round.
constexpr uint16_t kSettlementHandle = 5, kBuildingHandle = 9;

// The scope trace as the settlement query saw it, inside the native.
std::string g_TraceSeen;

bool FakeSettlementId(uint16_t handle, int32_t* id) {
    // The text has to be taken here, in the middle of the native, because the trace is cut back as
    // soon as the native returns.
    if (CScopeTrace* t = GetScopeTrace()) g_TraceSeen = t->GetText();
    if (handle != kSettlementHandle) return false;
    *id = 2;
    return true;
}
// Answers settlement 4, not the 2 of the other fake, so a building key made from the wrong query
// would show.
bool FakeBuildingSettlement(uint16_t handle, int32_t* id) {
    if (handle != kBuildingHandle) return false;
    *id = 4;
    return true;
}

// A chooser on the test's desktop: shown from its opening until it is closed or destroyed.
class TestChooser : public IZRChooser {
public:
    // The chooser keeps a pointer to the desktop's list, so it must be destroyed before the
    // desktop.
    TestChooser(std::vector<TestChooser*>* shown, const char* caption, const char* listText)
        : m_Shown(shown), m_Caption(caption), m_List(listText) {
        m_Shown->push_back(this);
    }
    // Takes the chooser off the list even if nobody closed it, as happens when the dialog table is
    // cleared.
    ~TestChooser() override { Close(); }
    bool IsClosed() const override { return m_Closed; }
    // Can be called twice: erasing an entry that is no longer in the list does nothing.
    void Close() override { std::erase(*m_Shown, this); }
    // Sets the flag but leaves the chooser on the list. It disappears from there when the native
    // notices the flag and closes it, which is what the tests watch for.
    void OnUserClose() { m_Closed = true; }
    const std::string& GetCaption() const { return m_Caption; }
    const std::string& GetListText() const { return m_List; }

private:
    std::vector<TestChooser*>* m_Shown;
    std::string m_Caption, m_List;
    bool m_Closed = false;
};

// The editor's side of the world with a desktop that shows choosers.
class TestDesktop : public IZREditor {
public:
    // Puts this desktop into the world's editor port, so the natives open their choosers here for
    // as long as the object lives.
    TestDesktop() : m_Scope(GetWorld().Ports().editor, this) {}
    std::unique_ptr<IZRChooser> OpenChooser(const char* caption, const char* listText, uint32_t) override {
        return std::make_unique<TestChooser>(&shown, caption, listText);
    }
    // Holds plain pointers; the choosers themselves belong to whoever received them from
    // OpenChooser.
    std::vector<TestChooser*> shown;

private:
    TZRPortScope<IZREditor> m_Scope;
};

class EnvNatives : public ::testing::Test {
protected:
    void SetUp() override {
        // The tables are global, so they are cleared before the engine is set up, whatever an
        // earlier test left in them.
        ResetHandleTable();
        ResetScriptBlocks();
        ResetScriptStrings();
        ResetScriptEngine();
        // The types come first, because the signatures of the environment natives name Settlement
        // and Building.
        const ScriptModuleCallback modules[] = {RegisterStandInObjectTypes, RegisterEnvironmentFunctions};
        ASSERT_EQ(GetScriptEngine().Setup(modules, 2, nullptr), nullptr);
        CreateEnvironment();
        GetWorld().State().mapName = "Isle";
        TSettlementQueries q;
        q.settlementId = FakeSettlementId;
        q.buildingSettlementId = FakeBuildingSettlement;
        GetWorld().Hooks().settlementQueries = q;
        m_Mem.assign(4096, 0);
        // The stack works directly on this vector's memory, so the vector must not be resized
        // afterwards.
        st.base = m_Mem.data();
        st.size = static_cast<uint32_t>(m_Mem.size());
    }
    void TearDown() override {
        // Dialogs go first, while the world and the engine they were opened through are still set
        // up.
        CloseAllEnvDialogs();
        // The registry is a local variable of the test that sets it, so the world must not keep
        // the pointer.
        GetWorld().SetCmdRegistry(nullptr);
        GetWorld().Hooks().settlementQueries = TSettlementQueries{};
        GetWorld().State().mapName = "";
        SetEnvExportFolder("logs/");
        DeleteEnvironment();
        ResetScriptEngine();
        // Checks for leaked strings before the reset that would wipe them out. The store and the
        // engine are gone by now, so whatever is left was popped and not released, or left on the
        // stack.
        EXPECT_EQ(ScriptStringLiveCount(), 0u);
        ResetScriptStrings();
        ResetScriptBlocks();
        ResetHandleTable();
    }

    // Gives -1 when no overload has exactly these parameter types, so a wrong list fails the
    // comparison with the expected status instead of calling through null.
    int Call(const char* name, std::initializer_list<uint16_t> params) {
        ScriptNative fn = GetScriptEngine().Native(Fn(name, params));
        if (!fn) return -1;
        return fn(st, ScriptOperand{});
    }
    void PushStr(const char* text) { PushScriptStr(st, NewScriptString(text)); }
    std::string PopStr() {
        ScriptStringBlock* b = PopScriptStr(st);
        // The text is copied before the release, after which the block may no longer be read.
        std::string s = ScriptStringText(b);
        ReleaseScriptString(b);
        return s;
    }
    const std::map<std::string, std::string>& Entries() { return GetEnvironment()->Entries(); }

    std::vector<uint8_t> m_Mem;
    CScriptStack st;
};

// Compiled code calls these by index: the order, the overloads and the local flags are frozen.
TEST_F(EnvNatives, RegistrationOrderIsFrozen) {
    struct Want {
        const char* name;
        std::vector<uint16_t> params;
        bool local;
    } want[] = {
        {"EnvWriteString", {kStr, kStr}, false},
        {"EnvWriteInt", {kStr, kInt}, false},
        {"EnvReadString", {kStr}, false},
        {"EnvReadInt", {kStr}, false},
        {"EnvWriteString", {kSettlement, kStr, kStr}, false},
        {"EnvWriteInt", {kSettlement, kStr, kInt}, false},
        {"EnvReadString", {kSettlement, kStr}, false},
        {"EnvReadInt", {kSettlement, kStr}, false},
        {"EnvWriteString", {kBuilding, kStr, kStr}, false},
        {"EnvWriteInt", {kBuilding, kStr, kInt}, false},
        {"EnvReadString", {kBuilding, kStr}, false},
        {"EnvReadInt", {kBuilding, kStr}, false},
        {"EnvWriteString", {kInt, kStr, kStr}, false},
        {"EnvWriteInt", {kInt, kStr, kInt}, false},
        {"EnvReadString", {kInt, kStr}, false},
        {"EnvReadInt", {kInt, kStr}, false},
        {"EnvList", {kStr}, true},
        {"EnvList", {kSettlement, kStr}, true},
        {"EnvFind", {kStr}, true},
        {"EnvExport", {kStr}, false},
        {"_ClearEnv", {}, false},
        {"RegisterSettlementUpgrade", {kSettlement, kStr}, false},
        {"RegisterPlayerUpgrade", {kInt, kStr}, false},
    };
    const auto& fns = GetScriptEngine().Functions();
    // Functions registered ahead of this module come first in the list, so the test looks for the
    // start of its own block.
    size_t first = 0;
    while (first < fns.size() && std::strcmp(fns[first].name, "EnvWriteString") != 0) ++first;
    // An assertion and not an expectation, because the loop below indexes the list by the size of
    // this table.
    ASSERT_EQ(fns.size() - first, std::size(want));
    for (size_t i = 0; i < std::size(want); ++i) {
        const ScriptFunctionRecord& r = fns[first + i];
        EXPECT_STREQ(r.name, want[i].name) << i;
        EXPECT_EQ(std::vector<uint16_t>(r.paramTypes, r.paramTypes + r.paramCount), want[i].params) << i;
        // Native indices must follow one another without a gap, because each row is reached by its
        // distance from the first.
        EXPECT_EQ(r.nativeIndex, fns[first].nativeIndex + i) << i;
        EXPECT_EQ(GetScriptEngine().IsLocalNative(r.nativeIndex), want[i].local) << i;
        // The 5 bytes are the 4-byte dialog id and the first-call byte.
        EXPECT_EQ(r.latentStateSize, want[i].local ? 5 : 0) << i;
    }
}

// The relative "state" is written as "/Seq1/state", so reading it by its absolute and by its
// relative name gives 7 both times, and 7 * 10 + 7 is 77. "/top" starts with a slash and keeps its
// name.
TEST_F(EnvNatives, NamedScriptWritesUnderItsPrefix) {
    uint32_t size = 0;
    uint8_t* block = CompileScript(
        "EnvWriteInt(\"state\", 7); EnvWriteString(\"/top\", \"t\"); return EnvReadInt(\"/Seq1/state\") * 10 + "
        "EnvReadInt(\"state\");",
        "int OUT", &size);
    ASSERT_NE(block, nullptr) << GetLastCompileMessages();
    int32_t zero = 0;
    ScriptArg arg = ScriptArg::Value(&zero, 4);
    {
        // The interpreter runs inside the code block, so the inner scope ends its life before the
        // block is freed.
        CInterpreter in(block, &arg, 1);
        in.SetName("/Seq1/");
        int32_t interval = 0;
        in.Run(100000, &interval);
        ASSERT_EQ(in.GetStatus(), CInterpreter::kEnded) << in.GetError();
        int32_t result = 0;
        ASSERT_EQ(in.GetReturnValue(&result, 4), nullptr);
        EXPECT_EQ(result, 77);
    }
    FreeCodeBlock(block);
    EXPECT_EQ(Entries().at("/Seq1/state"), "7");
    EXPECT_EQ(Entries().at("/top"), "t");
    EXPECT_EQ(Entries().size(), 2u);
}

// Pushes in the order of the script's parameters, object or player first and value last, and lets
// the natives build the keys from the map name "Isle".
TEST_F(EnvNatives, ObjectAndPlayerKeysAreAbsolute) {
    // Settlement: write a text and an int, read both back.
    st.PushRef({kSettlementHandle, 0});
    PushStr("name");
    PushStr("Oak");
    ASSERT_EQ(Call("EnvWriteString", {kSettlement, kStr, kStr}), kNativeDone);
    st.PushRef({kSettlementHandle, 0});
    PushStr("food");
    st.PushI32(250);
    ASSERT_EQ(Call("EnvWriteInt", {kSettlement, kStr, kInt}), kNativeDone);
    st.PushRef({kSettlementHandle, 0});
    PushStr("name");
    ASSERT_EQ(Call("EnvReadString", {kSettlement, kStr}), kNativeDone);
    EXPECT_EQ(PopStr(), "Oak");
    // Building: its settlement and its own handle.
    st.PushRef({kBuildingHandle, 0});
    PushStr("level");
    st.PushI32(3);
    ASSERT_EQ(Call("EnvWriteInt", {kBuilding, kStr, kInt}), kNativeDone);
    st.PushRef({kBuildingHandle, 0});
    PushStr("level");
    ASSERT_EQ(Call("EnvReadInt", {kBuilding, kStr}), kNativeDone);
    EXPECT_EQ(st.PopI32(), 3);
    // Player: the number as given.
    st.PushI32(3);
    PushStr("T");
    PushStr("x");
    ASSERT_EQ(Call("EnvWriteString", {kInt, kStr, kStr}), kNativeDone);
    // Nothing may be left over: the writes popped all their arguments, and the results of the
    // reads were popped above.
    EXPECT_EQ(st.sp, 0u);

    std::map<std::string, std::string> want = {{"/Isle/Settlement2/name", "Oak"},
                                               {"/Isle/Settlement2/food", "250"},
                                               {"/Isle/Settlement4/Bld9/level", "3"},
                                               {"/Isle/Player3/T", "x"}};
    EXPECT_EQ(Entries(), want);

    // A named script changes nothing: object keys never get its prefix.
    CInterpreter named;
    named.SetName("/Seq1/");
    // With "/Seq1/" running, a prefixed key would read the empty string instead of "x".
    ScriptRunScope scope(&named, false, nullptr);
    st.PushI32(3);
    PushStr("T");
    ASSERT_EQ(Call("EnvReadString", {kInt, kStr}), kNativeDone);
    EXPECT_EQ(PopStr(), "x");
}

TEST_F(EnvNatives, InvalidObjectsGiveNeutralResultsAndTouchNothing) {
    // Four ways to be no settlement: the null handle, a handle nobody knows, the right handle with
    // an offset other than 0, and the handle of a building.
    const ScriptRef bad[] = {{kNullScriptHandle, 0}, {77, 0}, {kSettlementHandle, 4}, {kBuildingHandle, 0}};
    for (const ScriptRef& ref : bad) {
        st.PushRef(ref);
        PushStr("k");
        PushStr("v");
        EXPECT_EQ(Call("EnvWriteString", {kSettlement, kStr, kStr}), kNativeDone);
        st.PushRef(ref);
        PushStr("k");
        st.PushI32(1);
        EXPECT_EQ(Call("EnvWriteInt", {kSettlement, kStr, kInt}), kNativeDone);
        st.PushRef(ref);
        PushStr("k");
        EXPECT_EQ(Call("EnvReadString", {kSettlement, kStr}), kNativeDone);
        EXPECT_EQ(PopStr(), "");
        st.PushRef(ref);
        PushStr("k");
        EXPECT_EQ(Call("EnvReadInt", {kSettlement, kStr}), kNativeDone);
        EXPECT_EQ(st.PopI32(), 0);
        st.PushRef(ref);
        PushStr("k");
        // No command registry is set in this test, but the settlement is refused before the
        // upgrade is looked up.
        EXPECT_EQ(Call("RegisterSettlementUpgrade", {kSettlement, kStr}), kNativeDone);
        EXPECT_EQ(st.sp, 0u) << "every argument is popped";
    }
    // A settlement is no building.
    st.PushRef({kSettlementHandle, 0});
    PushStr("k");
    EXPECT_EQ(Call("EnvReadInt", {kBuilding, kStr}), kNativeDone);
    EXPECT_EQ(st.PopI32(), 0);
    EXPECT_TRUE(Entries().empty());
    EXPECT_EQ(ScriptStringLiveCount(), 0u);
}

// The trace puts " :: " before a scope's name and a blank after it. Names that end in a blank
// themselves therefore show two, and RegisterSettlementUpgrade shows one. EnvWriteString adds no
// note, so its key does not appear.
TEST_F(EnvNatives, NativesNameThemselvesInTheScopeTrace) {
    CScopeTrace trace(4096);
    SetScopeTrace(&trace);
    struct Case {
        const char* name;
        std::initializer_list<uint16_t> params;
        bool intValue;
        bool strValue;
        const char* want;
    } cases[] = {
        {"EnvReadInt", {kSettlement, kStr}, false, false, " :: EnvReadInt  [gold]"},
        {"EnvReadString", {kSettlement, kStr}, false, false, " :: EnvReadStr  [gold]"},
        {"EnvWriteInt", {kSettlement, kStr, kInt}, true, false, " :: EnvWriteInt  [gold] = 12"},
        {"EnvWriteString", {kSettlement, kStr, kStr}, false, true, " :: EnvWriteString  "},
        {"RegisterSettlementUpgrade", {kSettlement, kStr}, false, false, " :: RegisterSettlementUpgrade "},
    };
    for (const Case& c : cases) {
        // Emptied so that a native which never reaches the settlement query cannot pass with the
        // text of the case before.
        g_TraceSeen.clear();
        st.PushRef({kSettlementHandle, 0});
        PushStr("gold");
        if (c.intValue) st.PushI32(12);
        if (c.strValue) PushStr("v");
        EXPECT_EQ(Call(c.name, c.params), kNativeDone);
        const std::string root = "JqbMain ";
        EXPECT_EQ(g_TraceSeen, root + c.want) << c.name;
        // Leaving the native must take off its name and its note, down to the text the trace began
        // with.
        EXPECT_EQ(trace.GetText(), root) << "cut back on exit";
        // Some cases leave an int or a str result behind. Setting the stack and the strings back
        // as a whole spares the loop from popping by type.
        st.sp = 0;
        st.chain = 0;
        ResetScriptStrings();
    }
    // The trace is a local object, so the global pointer has to be cleared before it goes away.
    SetScopeTrace(nullptr);
}

TEST_F(EnvNatives, UpgradesWriteTheirTriples) {
    CCmdRegistry registry;
    GetWorld().SetCmdRegistry(&registry);
    CCmdDesc* t = registry.AddCmd("ResearchT");
    t->SetMethod("research");
    t->SetParam("NamePlr, T, 0");
    CCmdDesc* sets = registry.AddCmd("Walls");
    sets->SetMethod("research");
    // Holds one triple of each sort, with stray blanks. "walls" becomes "researched", "height"
    // gets 12, the unknown kind Other is skipped, and NamePlr stops the command, so "never" is not
    // written.
    sets->SetParam("NameSet,walls,0, SetsSet , height , 12, Other,x,y, NamePlr,late,1, SetsSet,never,1");
    CCmdDesc* build = registry.AddCmd("Build");
    build->SetMethod("build");
    build->SetParam("NamePlr, B, 0");
    CCmdDesc* mixed = registry.AddCmd("Mixed");
    mixed->SetMethod("research");
    // For a player the roles are swapped: SetsPlr writes gold, and NameSet is the foreign kind
    // that ends the command before the last triple.
    mixed->SetParam("SetsPlr,gold,5,NameSet,s,0,NamePlr,never,0");

    auto player = [&](int32_t plr, const char* cmd) {
        st.PushI32(plr);
        PushStr(cmd);
        EXPECT_EQ(Call("RegisterPlayerUpgrade", {kInt, kStr}), kNativeDone);
    };
    player(3, "ResearchT");
    EXPECT_EQ(Entries().at("/Isle/Player3/T"), "researched");
    // Its text would write "B" if the method were not checked first; the final comparison shows
    // that no such entry exists.
    player(3, "Build");    // not a research command
    player(3, "Missing");  // no such upgrade
    player(2, "Mixed");    // stops at the settlement triple, keeps what came before
    st.PushRef({kSettlementHandle, 0});
    PushStr("Walls");
    EXPECT_EQ(Call("RegisterSettlementUpgrade", {kSettlement, kStr}), kNativeDone);
    EXPECT_EQ(st.sp, 0u);

    std::map<std::string, std::string> want = {{"/Isle/Player3/T", "researched"},
                                               {"/Isle/Player2/gold", "5"},
                                               {"/Isle/Settlement2/walls", "researched"},
                                               {"/Isle/Settlement2/height", "12"}};
    // Comparing the whole map also proves that the refused commands left nothing behind.
    EXPECT_EQ(Entries(), want);
}

// Plays the engine's part by hand: it pushes the arguments, a zeroed state and the first-call
// byte, then calls the same native until it is done. EnvFind with "a" finds "/a" by its key and
// "/b" by its value, whereas "1" occurs in the first entry alone.
TEST_F(EnvNatives, ListWaitsUntilTheDialogIsClosed) {
    TestDesktop desktop;
    GetEnvironment()->WriteString("/a", "1");
    GetEnvironment()->WriteString("/b", "has a");
    struct Case {
        const char* name;
        std::initializer_list<uint16_t> params;
        const char* key;
        std::string shown;
    } cases[] = {
        {"EnvList", {kStr}, "", "/a = \"1\"\r\n/b = \"has a\"\r\n"},
        {"EnvList", {kStr}, "/b", "/b = \"has a\"\r\n"},
        {"EnvFind", {kStr}, "a", "/a = \"1\"\r\n/b = \"has a\"\r\n"},
        {"EnvFind", {kStr}, "1", "/a = \"1\"\r\n"},
    };
    for (const Case& c : cases) {
        PushStr(c.key);
        st.PushZeros(4);
        st.PushU8(1);  // first call
        EXPECT_EQ(Call(c.name, c.params), kNativeAgain);
        ASSERT_EQ(desktop.shown.size(), 1u);
        EXPECT_EQ(desktop.shown[0]->GetCaption(), "Environment");
        EXPECT_EQ(desktop.shown[0]->GetListText(), c.shown) << c.key;
        // The native does not clear this byte. Left at 1, the next call would open another dialog.
        st.Top(1)[0] = 0;  // re-entries
        EXPECT_EQ(Call(c.name, c.params), kNativeAgain);
        // A second poll must change nothing as long as the dialog is open.
        EXPECT_EQ(Call(c.name, c.params), kNativeAgain);
        desktop.shown[0]->OnUserClose();
        EXPECT_EQ(Call(c.name, c.params), kNativeDone);
        EXPECT_TRUE(desktop.shown.empty());
        EXPECT_EQ(OpenEnvDialogCount(), 0u);
        EXPECT_EQ(st.sp, 0u);
        // The key stays on the stack during the wait, so its string may be released no earlier
        // than the last call.
        EXPECT_EQ(ScriptStringLiveCount(), 0u);
    }
    // The settlement overload lists the settlement's keys.
    GetEnvironment()->WriteString("/Isle/Settlement2/x", "y");
    st.PushRef({kSettlementHandle, 0});
    PushStr("");
    st.PushZeros(4);
    st.PushU8(1);
    EXPECT_EQ(Call("EnvList", {kSettlement, kStr}), kNativeAgain);
    ASSERT_EQ(desktop.shown.size(), 1u);
    // The entries "/a" and "/b" are still in the store but do not start with the settlement's
    // prefix.
    EXPECT_EQ(desktop.shown[0]->GetListText(), "/Isle/Settlement2/x = \"y\"\r\n");
    desktop.shown[0]->OnUserClose();
    st.Top(1)[0] = 0;
    EXPECT_EQ(Call("EnvList", {kSettlement, kStr}), kNativeDone);
    EXPECT_EQ(st.sp, 0u);

    // A settlement that is none: reported, no dialog, the script goes on.
    st.PushRef({77, 0});
    PushStr("");
    st.PushZeros(4);
    st.PushU8(1);
    EXPECT_EQ(Call("EnvList", {kSettlement, kStr}), kNativeDone);
    EXPECT_TRUE(desktop.shown.empty());
    EXPECT_EQ(st.sp, 0u);

    // A dialog whose script is gone is dropped once the user has closed it.
    PushStr("");
    st.PushZeros(4);
    st.PushU8(1);
    EXPECT_EQ(Call("EnvFind", {kStr}), kNativeAgain);
    // Removes the state, the first-call byte and then the key by hand, as if the script had been
    // killed while it waited.
    st.Drop(5);
    PopStr();
    ASSERT_EQ(desktop.shown.size(), 1u);
    desktop.shown[0]->OnUserClose();
    PushStr("");
    st.PushZeros(4);
    st.PushU8(1);
    EXPECT_EQ(Call("EnvFind", {kStr}), kNativeAgain);
    // The count is 1 and not 2, because opening the new dialog swept out the one the user had
    // closed.
    EXPECT_EQ(OpenEnvDialogCount(), 1u);
    st.Drop(5);
    PopStr();

    // A state from a saved game names no dialog: the script goes on.
    PushStr("");
    // No dialog was given this id, and the first-call byte is 0, so the native goes straight to
    // polling and finds nothing to wait for.
    st.PushU32(12345);
    st.PushU8(0);
    EXPECT_EQ(Call("EnvList", {kStr}), kNativeDone);
    EXPECT_EQ(st.sp, 0u);
    CloseAllEnvDialogs();  // before the desktop goes
    EXPECT_TRUE(desktop.shown.empty());
}

TEST_F(EnvNatives, ListWithoutADesktopEndsAtOnce) {
    PushStr("");
    st.PushZeros(4);
    st.PushU8(1);
    // Even with no dialog to show, the first call asks to be called again; the null entry in the
    // table is noticed on the second one.
    EXPECT_EQ(Call("EnvList", {kStr}), kNativeAgain);
    st.Top(1)[0] = 0;
    EXPECT_EQ(Call("EnvList", {kStr}), kNativeDone);
    EXPECT_EQ(st.sp, 0u);
}

TEST_F(EnvNatives, ExportWritesOnlyPlainNamesIntoTheLogFolder) {
    CScratchFolder scratch;
    ASSERT_TRUE(scratch.MakeFolder("runlogs"));
    // Lies next to the "runlogs" folder, exactly where "../victim.txt" would lead from inside it.
    ASSERT_TRUE(scratch.WriteFile("victim.txt", "keep"));
    SetEnvExportFolder("runlogs/");
    GetEnvironment()->WriteString("/k", "v");
    struct Case {
        const char* name;
        bool accepted;
    } cases[] = {
        {"env.txt", true},        {"..", false},          {".", false},          {"", false},
        {"../victim.txt", false}, {"/tmp/x", false},      {"c:x", false},        {"sub\\x", false},
        {"a/b", false},           {"..hidden", true},     {"name with blanks", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsPlainExportName(c.name), c.accepted) << c.name;
        PushStr(c.name);
        // Accepted or not, the native ends normally and takes its argument off the stack.
        EXPECT_EQ(Call("EnvExport", {kStr}), kNativeDone);
        EXPECT_EQ(st.sp, 0u);
    }
    EXPECT_EQ(scratch.ReadFile("runlogs/env.txt"), "/k = \"v\"\r\n");
    EXPECT_EQ(scratch.ReadFile("runlogs/name with blanks"), "/k = \"v\"\r\n");
    // The refused "../victim.txt" must not have changed the file.
    EXPECT_EQ(scratch.ReadFile("victim.txt"), "keep");

    EXPECT_EQ(Call("_ClearEnv", {}), kNativeDone);
    EXPECT_TRUE(Entries().empty());
}

// 21, 24 and 7 must match the ids written into the registration table of the tested module. GAIKA
// is looked up there by its name.
constexpr uint16_t kUnit = 21, kHero = 24, kGaika = 42, kBool = 7;

uint32_t RegisterMiscStandIns(CScriptEngine& e) {
    uint32_t n = 0;
    n += !e.RegisterType("Unit", kUnit, 6, ScriptHandleNullCons, CopyHandle, DropHandle, nullptr, nullptr);
    n += !e.RegisterType("Hero", kHero, 6, ScriptHandleNullCons, CopyHandle, DropHandle, nullptr, nullptr);
    // A GAIKA is a 4-byte index, as the computer players' module registers it.
    n += !e.RegisterType("GAIKA", kGaika, 4, ScriptHandleNullCons, CopyHandle, DropHandle, nullptr, nullptr);
    return n;
}

// Collects one line per ended game, such as "2 yes won" for player 2 with the flag set. It is
// global and is not cleared by the fixture.
std::vector<std::string> g_Ended;
struct TRecordEndGame : IZRSession {
    void EndGame(int32_t player, bool flag, const char* text) override {
        g_Ended.push_back(std::to_string(player) + (flag ? " yes " : " no ") + text);
    }
};
// Computer players with one region record, handle 3, that keeps one control flag.
class FakeRegions : public IZRComputerPlayer {
public:
    // False means that the handle is unknown, in which case the flag stays as it was. The player
    // number is ignored, so any limit on it has to come from the native.
    bool SetControlFlag(uint16_t handle, int32_t, bool value) override {
        if (handle != 3) return false;
        flag = value;
        return true;
    }
    bool GetControlFlag(uint16_t handle, int32_t, bool* value) override {
        if (handle != 3) return false;
        *value = flag;
        return true;
    }
    bool flag = false;
};

// Six natives of other modules: without their subsystems they pop their arguments and give the
// neutral results; with the subsystems' answers installed they reach them.
TEST_F(EnvNatives, MiscNativesOfOtherModules) {
    // The fixture has set up the environment module; this test needs an engine with the other one,
    // and the types again come first.
    ResetScriptEngine();
    const ScriptModuleCallback modules[] = {RegisterMiscStandIns, RegisterMiscScriptFunctions};
    ASSERT_EQ(GetScriptEngine().Setup(modules, 2, nullptr), nullptr);
    const char* names[] = {"GAIKA::SetControlFlag", "GAIKA::GetControlFlag", "GAIKA::ControlledNeighbors",
                           "Unit::SetFreedom", "EndGame", "Hero::IsArmyOutside"};
    const auto& fns = GetScriptEngine().Functions();
    ASSERT_GE(fns.size(), std::size(names));
    // Compares the last six functions, because others may have been registered before them.
    for (size_t i = 0; i < std::size(names); ++i)
        EXPECT_STREQ(fns[fns.size() - std::size(names) + i].name, names[i]);

    auto gaikaSet = [&](uint16_t handle, int32_t player, bool value) {
        st.PushI32(handle);
        st.PushI32(player);
        st.PushU8(value);
        EXPECT_EQ(Call("GAIKA::SetControlFlag", {kGaika, kInt, kBool}), kNativeDone);
    };
    auto gaikaGet = [&](uint16_t handle, int32_t player) {
        st.PushI32(handle);
        st.PushI32(player);
        EXPECT_EQ(Call("GAIKA::GetControlFlag", {kGaika, kInt}), kNativeDone);
        return st.PopU8() != 0;
    };
    gaikaSet(3, 1, true);
    // No computer player is installed yet, so the set call went nowhere and the flag reads as
    // false.
    EXPECT_FALSE(gaikaGet(3, 1));
    st.PushI32(3);
    st.PushI32(1);
    EXPECT_EQ(Call("GAIKA::ControlledNeighbors", {kGaika, kInt}), kNativeDone);
    EXPECT_EQ(st.PopI32(), 0);
    st.PushRef({4, 0});
    st.PushU8(1);
    EXPECT_EQ(Call("Unit::SetFreedom", {kUnit, kBool}), kNativeDone);
    st.PushRef({4, 0});
    EXPECT_EQ(Call("Hero::IsArmyOutside", {kHero}), kNativeDone);
    EXPECT_EQ(st.PopU8(), 0);
    st.PushI32(2);
    st.PushU8(1);
    PushStr("won");
    // There is no recording session at this point. The single line expected in g_Ended at the end
    // shows that this call was not recorded.
    EXPECT_EQ(Call("EndGame", {kInt, kBool, kStr}), kNativeDone);
    EXPECT_EQ(st.sp, 0u);

    FakeRegions regions;
    // Both ports are filled for the rest of the test, so the same natives now reach the fakes.
    TZRPortScope<IZRComputerPlayer> installed(GetWorld().Ports().ai, &regions);
    TRecordEndGame session;
    TZRPortScope<IZRSession> ending(GetWorld().Ports().session, &session);
    gaikaSet(3, 17, true);  // no such player
    EXPECT_FALSE(regions.flag);
    // 16 gets through and 17 did not, which marks the highest player number the native accepts.
    gaikaSet(3, 16, true);
    EXPECT_TRUE(gaikaGet(3, 16));
    // The flag is true by now, so the false answer comes from the unknown handle 8.
    EXPECT_FALSE(gaikaGet(8, 16));
    st.PushI32(2);
    st.PushU8(1);
    PushStr("won");
    EXPECT_EQ(Call("EndGame", {kInt, kBool, kStr}), kNativeDone);
    EXPECT_EQ(g_Ended, (std::vector<std::string>{"2 yes won"}));
    EXPECT_EQ(st.sp, 0u);
}

}  // namespace env_natives_test
