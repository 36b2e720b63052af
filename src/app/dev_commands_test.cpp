/*
 * Exercises the developer commands at two levels. Plain tests call the helpers directly and
 * compare the native table, save names, clock text, explorer offsets and file name rules with
 * fixed expectations. The fixture tests start a whole game on a temporary copy of the content and
 * type statements at its prompt, then judge a command by its console lines, the files it leaves,
 * the environment or the shell's request flags. The command switch, registered editor commands,
 * run-wide counters and script module slots belong to the process, so tests put back what they
 * changed before the next one runs.
 */
#include "app/dev_commands.h"
#include "app/dev_commands_test_util.h"
#include "app/game_ports.h"
#include "editor/tools/editor_layout.h"

#include "engine/files/mounts.h"
#include "engine/files/os_files.h"
#include "game/world/ports/console.h"
#include "game/world/ports/network.h"
#include "game/world/ports/ports.h"
#include "game/world/world.h"
#include "script/environment.h"
#include "script/game/script_modules.h"
#include "script/module_natives.h"
#include "script/script_compiler.h"
#include "script/script_engine.h"
#include "session/basic_game.h"
#include "session/game_loop.h"
#include "session/game_settings.h"
#include "session/session_test_util.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace dev_commands_test {

namespace fs = std::filesystem;
using dev_commands_test_util::CLines;
using dev_commands_test_util::CPeers;
using dev_commands_test_util::ReadAll;

// Stands in for the developer switch. It is a global because the source is passed as a plain
// function pointer, which cannot carry a captured variable.
bool g_Switch = true;
bool SwitchOn() { return g_Switch; }

TEST(DevCommands, RegistrationOrderAndSignaturesAreFrozenInTheirSlot) {
    // Name and signature together identify a row, since names repeat: "pr" has three overloads,
    // and "Save", "Load", "cvar1" and "cvar2" have two each. Inserting or moving an entry shifts
    // the index of the rows after it, which breaks code that calls natives by index.
    const char* const golden[][2] = {
        {"AppendFile", "void, str file, str string"}, {"pr", "void, str n"}, {"pr", "void, int n"},
        {"pr", "void, bool b"}, {"cls", "void"}, {"quit", "void"}, {"switch", "void"}, {"_Black", "void"},
        {"_Place", "void, str cls, int x, int y"}, {"_InvalidateAllToggle", "void"}, {"_ToggleInvRects", "void"},
        {"_SetCursor", "void, str name"}, {"ProfileStart", "void"}, {"ProfileStop", "void"}, {"PerlinTest", "void"},
        {"ShrinkEntities", "void"}, {"ReloadConstIni", "void"}, {"BuildSPF", "void"}, {"BuildRLEMMap", "void"},
        {"PrintMemStats", "void"}, {"DumpObj", "void"}, {"MakePassable", "void"}, {"SetPlayer", "void, int playerID"},
        {"CurPlayer", "int"}, {"ToggleFog", "void"}, {"ExploreAll", "void"}, {"Invalidate", "void"},
        {"Render", "void"}, {"ScreenShot", "void"}, {"DebugSelected", "void"}, {"Save", "void"},
        {"ExportObjs", "void, str name"}, {"ExportTerrain", "void, str name"}, {"Load", "void"},
        {"Save", "void, str name"}, {"Load", "void, str name"}, {"ChMap", "void, str Map"}, {"MousePos", "void"},
        {"Conv", "void"}, {"ToggleVis", "void"}, {"Spawn", "void, int our, int enemy"}, {"RemoveDecors", "void"},
        {"Explorer", "void"}, {"Dlg", "void, str INI_name"}, {"DumpStats", "void, Obj unit"}, {"selu", "Unit"},
        {"selb", "Building"}, {"sels", "Settlement"}, {"selsq", "Squad"}, {"Desync", "void"},
        {"PFPersist", "void, bool save"}, {"AddFD", "void"}, {"RemFD", "void"}, {"RebuildPass", "void"},
        {"Splash", "void, str sIni, str sSection"}, {"F5", "void"}, {"FlatTerrain", "void"}, {"Pause", "void"},
        {"TestLoad", "void"}, {"TestSave", "void"}, {"sd", "void"}, {"_RedrawAll", "void"},
        {"InsDecor", "void, int x, int y, int decor"}, {"DelDecor", "void, int x, int y"}, {"PreLit", "void"},
        {"DeepWater", "void, int Level, int Step, int Size"}, {"RayOfLight", "void, int X, int Y, int Z, int Ambient"},
        {"DumpFuncToXML", "void"}, {"USR", "void"}, {"ToggleLD", "void"}, {"ChangeFormation", "void, str name"},
        {"UndoMemory", "void"}, {"AdvExplorer", "void"}, {"ae", "void"}, {"TTest", "void, str teststr"},
        {"TTestf", "void"}, {"SaveEdit", "void"}, {"EdgeOfForever", "void"}, {"TestAdventure", "void"},
        {"TestAdventureDebug", "void"}, {"SettlementCount", "void"}, {"LSA", "void"}, {"GAIKAFD", "void"},
        {"ESG", "void, int idPlayer1, int idPlayer2"}, {"GS", "void, int idPlayer"}, {"cvar1", "void, int nNewValue"},
        {"cvar1", "int"}, {"cvar2", "void, int nNewValue"}, {"cvar2", "int"},
        {"TogglePtDraw", "void, int ptTypeToToggle"}, {"DisablePtDraw", "void"}, {"EnablePtDraw", "void"},
        {"Unit::GetAnimState", "int, Unit u"}, {"ClearDecors", "void"}, {"GenTransTables", "void"},
        {"GetItem", "void, str sItemID"}, {"_PlayersAlly", "void, int p1, int p2"},
        {"_PlayersShareControl", "void, int p1, int p2"}, {"_PlayersShareView", "void, int p1, int p2"},
        {"_PlayersShareSupport", "void, int p1, int p2"}, {"_PlayersMakeEnemies", "void, int p1, int p2"},
        {"_chs", "void, str season"}, {"_SetNextSeason", "void, str season"}, {"IngameDebugSelected", "void"},
        {"gmp", "void"}, {"BlurTerrain", "void, int i"}, {"ShowFlatTerrain", "void"}, {"clock", "str"},
        {"_DbgSel", "void"},
    };
    size_t count = 0;
    const TModuleNative* rows = GetDevCommands(&count);
    ASSERT_EQ(count, std::size(golden));
    // The literal is needed beside the table's size: a row added to both the module and the table
    // would pass the line above and still fail here.
    ASSERT_EQ(count, 109u);
    for (size_t i = 0; i < count; ++i) {
        EXPECT_STREQ(rows[i].name, golden[i][0]) << i;
        EXPECT_STREQ(rows[i].sig, golden[i][1]) << i;
        // DumpObj is the one latent row; a row that gains or loses the flag fails under its own
        // name.
        EXPECT_EQ(rows[i].latent, std::string(golden[i][0]) == "DumpObj") << golden[i][0];
    }
    // Counted from 0, row 20 is DumpObj, whose latent call needs 4 bytes of state.
    EXPECT_EQ(rows[20].stateSize, 4u);

    FillDevCommandModuleSlot();
    // Reuses count for the length of the module list, so the row count is gone from here on.
    const ScriptModuleCallback* modules = GetScriptModuleCallbacks(&count);
    EXPECT_EQ(kDevCommandModuleIndex, 36u);
    EXPECT_EQ(modules[kDevCommandModuleIndex], &RegisterDevCommands);
    // Ties the two module indices together, so moving either slot alone fails.
    EXPECT_EQ(kAIModuleIndex + 1, kDevCommandModuleIndex);
    ResetScriptModuleSlots();
}

TEST(DevCommands, SaveNamesClockAndExplorerOffsets) {
    struct NameCase {
        const char* name;
        bool edit;
        const char* want;
    };
    // Null gives "test.svg" even in edit mode, without the folder. Outside edit mode a dot
    // anywhere in the name stops the extension, so "x.y" stays as it is. In edit mode only the
    // folder is added: "x" becomes "Scenarios/x" with no ".svg".
    const NameCase names[] = {
        {nullptr, false, "test.svg"}, {nullptr, true, "test.svg"}, {"x", false, "x.svg"},
        {"x.y", false, "x.y"},        {"x", true, "Scenarios/x"},  {"x.svg", true, "Scenarios/x.svg"},
    };
    for (const NameCase& c : names) EXPECT_EQ(DevSaveName(c.name, c.edit), c.want) << (c.name ? c.name : "none");

    struct ClockCase {
        uint32_t ms;
        const char* want;
    };
    // 3723999 ms is 3600000 + 120000 + 3000 + 999, so 1:02:03 with the last 999 dropped rather
    // than rounded up. Hours are not padded and may take two digits, as in 10:01:01.
    const ClockCase clocks[] = {
        {0, "0:00:00"}, {999, "0:00:00"}, {3723999, "1:02:03"}, {59999, "0:00:59"}, {36000000 + 61000, "10:01:01"},
    };
    for (const ClockCase& c : clocks) EXPECT_EQ(FormatDevClock(c.ms), c.want) << c.ms;

    ResetDevCommandState();
    std::vector<int32_t> got;
    for (int i = 0; i < 12; ++i) got.push_back(NextAdvExplorerOffset());
    // k runs from 0 to 10, giving 25 * 0 + 10 = 10 up to 25 * 10 + 10 = 260. The twelfth call
    // repeats 260 because k has stopped.
    EXPECT_EQ(got, (std::vector<int32_t>{10, 35, 60, 85, 110, 135, 160, 185, 210, 235, 260, 260}));
    ResetDevCommandState();
}

TEST(DevCommands, FileNamesMustBePlainAndTheSwitchOn) {
    CLines console;
    // Declared after console and therefore destroyed before it, so the port's scope ends while the
    // object it points to still exists.
    TZRPortScope<IZRConsole> scope(GetWorld().Ports().console, &console);
    SetDevCommandSwitchSource(SwitchOn);
    g_Switch = true;
    std::string path;
    EXPECT_TRUE(DevFilePath("AppendFile", "notes.txt", &path));
    EXPECT_EQ(path, "developer/notes.txt");
    // Covers a parent step, an absolute path, both kinds of separator, the empty name, a bare ".."
    // and a drive-style colon. The list is cleared for each name so that exactly one line per
    // refusal can be checked.
    for (const char* bad : {"../x", "/etc/x", "a/b", "a\\b", "", "..", "c:x"}) {
        console.lines.clear();
        EXPECT_FALSE(DevFilePath("AppendFile", bad, &path)) << bad;
        ASSERT_EQ(console.lines.size(), 1u) << bad;
        EXPECT_EQ(console.lines[0].rfind("AppendFile: ", 0), 0u) << console.lines[0];
    }
    g_Switch = false;
    console.lines.clear();
    // The name itself is plain, so only the switch can cause this refusal.
    EXPECT_FALSE(DevFilePath("Desync", "desync_test.txt", &path));
    EXPECT_EQ(console.lines, (std::vector<std::string>{"Desync: the developer switch is off"}));
    g_Switch = true;
    SetDevCommandSwitchSource(nullptr);
}

// The demo game on a copy of the content, with the developer commands in their slot.
class DevCommandGame : public ::testing::Test {
protected:
    // The order matters: the content is mounted before anything loads from it, the command slot is
    // filled before the program starts so that its natives get registered, and the settings are
    // loaded before a game is created for them. A failed ASSERT here skips the test body, but
    // TearDown still runs.
    void SetUp() override {
        root = session_test_util::CopyContentForTest("zr_devcmd_");
        fs::create_directories(root / "developer");
        session_test_util::ResetSessionProcess();
        InitMounts(kDefaultMountCapacity);
        ASSERT_EQ(MountOSFolder("", root.string()), nullptr);
        FillDevCommandModuleSlot();
        SetDevCommandSwitchSource(SwitchOn);
        g_Switch = true;
        ResetDevCommandState();
        ASSERT_EQ(StartGameProgram(), nullptr);
        ASSERT_EQ(LoadSettingsFile("data/settings.xml", &GetShell().settings), nullptr);
        ASSERT_EQ(CreateGameForSettings(), nullptr);
        ASSERT_EQ(StartCurrentGame(), nullptr);
        game = GetCurrentGame();
        ASSERT_NE(game, nullptr);
    }
    void TearDown() override {
        // SetUp may have failed before a game existed, or before its map was loaded, so both are
        // checked before ending anything.
        if (CZRBasicGame* g = GetCurrentGame()) {
            if (g->mapLoaded) g->End();
            g->DoneGame();
        }
        StopGameProgram();
        session_test_util::ResetSessionProcess();
        ResetScriptModuleSlots();
        SetDevCommandSwitchSource(nullptr);
        ResetDevCommandState();
        // The mount over the copied folder is dropped before the folder is deleted.
        FreeMounts();
        fs::remove_all(root);
    }
    // Returns only the lines printed by this statement, and only if the test has installed console
    // in the world's port. A refused command still counts as a successful prompt: the refusal
    // shows as a line, not as an error. EXPECT is used because ASSERT cannot return from a
    // function with a result.
    std::vector<std::string> Run(const char* statement) {
        console.lines.clear();
        const ErrName err = game->Prompt(statement);
        EXPECT_EQ(err, nullptr) << statement << ": " << (err ? err : "");
        return console.lines;
    }

    fs::path root;
    // Borrowed from the session, not owned; TearDown asks for the current game again instead of
    // using this pointer.
    CZRBasicGame* game = nullptr;
    CLines console;
};

// Finds the native index of AppendFile, the first row, and expects the other rows to follow it
// without gaps. The skipped "selsq" does not advance the index: it is row 48, so row 49, "Desync",
// is expected at first + 48.
TEST_F(DevCommandGame, EveryRowIsRegisteredInOrderAndOnlyTheSquadReaderNeedsTheComputerPlayers) {
    const CScriptEngine& e = GetScriptEngine();
    uint32_t first = 0;
    bool found = false;
    for (const ScriptFunctionRecord& r : e.Functions())
        if (std::string(r.name) == "AppendFile") first = r.nativeIndex, found = true;
    ASSERT_TRUE(found);
    size_t count = 0;
    const TModuleNative* rows = GetDevCommands(&count);
    uint32_t index = first;
    for (size_t i = 0; i < count; ++i) {
        // This fixture has no computer players, so no squad type.
        if (std::string(rows[i].name) == "selsq") continue;
        const std::string& name = e.Names()->NativeName(index++);
        // The leading space and the "(" make this a whole-name match, so "TestLoad(" cannot pass
        // for "Load".
        EXPECT_NE(name.find(std::string(" ") + rows[i].name + "("), std::string::npos) << i << ": " << name;
    }
}

TEST_F(DevCommandGame, PrintingScratchVariablesAndTranslations) {
    TZRPortScope<IZRConsole> scope(GetWorld().Ports().console, &console);
    using V = std::vector<std::string>;
    EXPECT_EQ(Run("pr(false)"), V{"false"});
    EXPECT_EQ(Run("pr(true)"), V{"true"});
    EXPECT_EQ(Run("pr(-42)"), V{"-42"});
    EXPECT_EQ(Run("pr(\"hello\")"), V{"hello"});
    // The argument picks the overload: with one, cvar1 stores silently, and without one it reads.
    // Four calls therefore print two lines.
    EXPECT_EQ(Run("cvar1(5); cvar2(-7); pr(cvar1()); pr(cvar2());"), (V{"5", "-7"}));
    ASSERT_NE(GetEnvironment(), nullptr);
    // The scratch variable lives in the environment, so it can be read there without the script.
    EXPECT_EQ(GetEnvironment()->ReadInt("/cvar1"), 5);
    EXPECT_EQ(Run("pr(clock())"), V{FormatDevClock(GetWorld().GetGameTime())});
    const V tf = Run("TTestf");
    // Must stop the test on a wrong count, since both lines are indexed next.
    ASSERT_EQ(tf.size(), 2u);
    EXPECT_EQ(tf[0], "Translatef test: This is the [s2] ([d1]) test ");
    EXPECT_EQ(tf[1], "Result: [This is the First (1) Third Second test]");
    // A text with no translation comes back unchanged.
    EXPECT_EQ(Run("TTest(\"no such text\")"), V{"Translation: [no such text] -> [no such text]"});
    // The world's commands take their arguments off the stack and answer their values.
    EXPECT_EQ(Run("_Place(\"GAxeman\", 100, 200); pr(CurPlayer());"), (V{"1"}));
    // An empty result also shows that none of the four answers with a "not available" line.
    EXPECT_EQ(Run("PerlinTest(); EdgeOfForever(); GenTransTables(); IngameDebugSelected();"), V{});
}

namespace {
// Counts calls in a global because the editor hook is a plain function pointer without a context
// argument.
int g_EditorCommandRuns = 0;
void CountEditorCommand() { ++g_EditorCommandRuns; }
}  // namespace

// Follows one command through its states: the default answer, a registered function that replaces
// that answer, and the default again after null. TestSave keeps its default throughout, so
// registration is per name.
TEST_F(DevCommandGame, EditorCommandsRunWhatTheEditorRegistered) {
    TZRPortScope<IZRConsole> scope(GetWorld().Ports().console, &console);
    using V = std::vector<std::string>;
    EXPECT_EQ(Run("TestAdventure"), V{"TestAdventure: not available outside the editor"});
    EXPECT_FALSE(SetEditorCommand("NoSuchCommand", &CountEditorCommand));
    ASSERT_TRUE(SetEditorCommand("TestAdventure", &CountEditorCommand));
    g_EditorCommandRuns = 0;
    EXPECT_EQ(Run("TestAdventure"), V{});
    EXPECT_EQ(g_EditorCommandRuns, 1);
    EXPECT_EQ(Run("TestSave"), V{"TestSave: not available outside the editor"});
    SetEditorCommand("TestAdventure", nullptr);
    EXPECT_EQ(Run("TestAdventure"), V{"TestAdventure: not available outside the editor"});
}

// The program's ports give the editor's layout commands their work.
TEST_F(DevCommandGame, TestSaveAndTestLoadKeepAndRestoreTheEditorLayout) {
    TZRPortScope<IZRConsole> scope(GetWorld().Ports().console, &console);
    using V = std::vector<std::string>;
    // The kept layout outlasts a test, so it is cleared before and after. TestSave runs first to
    // give TestLoad something to restore.
    ResetKeptEditorLayout();
    InstallProgramPorts();
    EXPECT_EQ(Run("TestSave(); TestLoad();"), V{});
    RemoveProgramPorts();
    EXPECT_EQ(Run("TestLoad"), V{"TestLoad: not available outside the editor"});
    ResetKeptEditorLayout();
}

TEST_F(DevCommandGame, FilesStayInTheDeveloperFolder) {
    TZRPortScope<IZRConsole> scope(GetWorld().Ports().console, &console);
    // Two calls on one file show that text is added at the end, with no separator or line break.
    EXPECT_TRUE(Run("AppendFile(\"log.txt\", \"ab\"); AppendFile(\"log.txt\", \"cd\");").empty());
    EXPECT_EQ(ReadAll(root / "developer" / "log.txt"), "abcd");
    for (const char* s : {"AppendFile(\"../x.txt\", \"ab\")", "AppendFile(\"/tmp/zr_devcmd_x.txt\", \"ab\")"})
        EXPECT_EQ(Run(s).size(), 1u) << s;
    EXPECT_FALSE(fs::exists(root / "x.txt"));
    EXPECT_FALSE(fs::exists("/tmp/zr_devcmd_x.txt"));

    EXPECT_EQ(Run("Desync"), std::vector<std::string>{"Desync: written to 'developer/desync_test.txt'"});
    const std::string report = ReadAll(root / "developer" / "desync_test.txt");
    EXPECT_NE(report.find("[SEEDS]"), std::string::npos);

    EXPECT_EQ(Run("PFPersist(true)"), std::vector<std::string>{"PFPersist: saved to 'developer/pfsave.sav'"});
    EXPECT_GT(fs::file_size(root / "developer" / "pfsave.sav"), 0u);

    Run("DumpFuncToXML");
    EXPECT_EQ(console.lines, std::vector<std::string>{"DumpFuncToXML: done."});
    EXPECT_NE(ReadAll(root / "developer" / "dump_try.xml").find("AppendFile"), std::string::npos);

    // With the switch off every file command refuses and writes nothing.
    g_Switch = false;
    // Emptied first, so that the later emptiness check sees only what the refused commands might
    // write.
    fs::remove_all(root / "developer");
    fs::create_directories(root / "developer");
    for (const char* s : {"AppendFile(\"log.txt\", \"ab\")", "Desync", "DumpFuncToXML", "ScreenShot", "Save",
                          "Load(\"x\")", "PFPersist(true)"}) {
        const auto lines = Run(s);
        ASSERT_EQ(lines.size(), 1u) << s;
        EXPECT_NE(lines[0].find("the developer switch is off"), std::string::npos) << lines[0];
    }
    EXPECT_TRUE(fs::is_empty(root / "developer"));

    // Screenshot names count on and step over a name that is there already.
    ResetDevCommandState();
    // The counter starts at 0. The first name, frame0000, is free; number 1 is taken by this file,
    // so the next call moves on to frame0002. The calls only hand out names, and the counter
    // advances although frame0000 is never created.
    std::ofstream(root / "developer" / "frame0001.bmp") << "kept";
    EXPECT_EQ(NextDevFrameName(), "developer/frame0000.bmp");
    EXPECT_EQ(NextDevFrameName(), "developer/frame0002.bmp");
    EXPECT_EQ(ReadAll(root / "developer" / "frame0001.bmp"), "kept");
    // Save and Load were among the commands refused above, so neither may have left a request
    // behind.
    EXPECT_FALSE(GetShell().saveRequest);
    EXPECT_FALSE(GetShell().loadRequest);
}

TEST_F(DevCommandGame, SaveAndLoadAreRequestsAndLocalChangesAreRefusedWithPeers) {
    TZRPortScope<IZRConsole> scope(GetWorld().Ports().console, &console);
    Run("Save(\"x\")");
    EXPECT_TRUE(GetShell().saveRequest);
    EXPECT_EQ(GetShell().requestName, "x.svg");
    // Cleared by hand, since no game loop runs here to take the request; otherwise the later
    // checks would see the old one.
    GetShell().saveRequest = false;
    Run("Save");
    EXPECT_EQ(GetShell().requestName, "test.svg");
    GetShell().saveRequest = false;
    EXPECT_EQ(Run("Save(\"../x\")").size(), 1u);
    EXPECT_FALSE(GetShell().saveRequest);

    CPeers peers;
    TZRPortScope<IZRNetwork> net(GetWorld().Ports().network, &peers);
    // Sets a known value first, so that a cvar1(5) that slipped through would show as 5 in the
    // check below.
    GetEnvironment()->WriteInt("/cvar1", 1);
    for (const char* s : {"Load", "Load(\"x\")", "cvar1(5)", "ChMap(\"x\")", "switch", "BuildSPF"}) {
        const auto lines = Run(s);
        ASSERT_EQ(lines.size(), 1u) << s;
        EXPECT_NE(lines[0].find("is not available in a network game"), std::string::npos) << lines[0];
    }
    EXPECT_EQ(GetEnvironment()->ReadInt("/cvar1"), 1);
    // The console line alone is not enough: a command could print its refusal and still raise its
    // request.
    EXPECT_FALSE(GetShell().loadRequest);
    EXPECT_FALSE(GetShell().changeMapRequest);
    EXPECT_FALSE(GetShell().testRequest);
    // Reading is fine.
    EXPECT_EQ(Run("pr(cvar1())"), std::vector<std::string>{"1"});
}

}  // namespace dev_commands_test
