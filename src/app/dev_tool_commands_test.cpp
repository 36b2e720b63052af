/*
 * Types the developer commands at the prompt of a started demo game and checks the console lines
 * they print against the state they leave in the view, the desktop and the files. The fixture
 * mounts a copy of the content, starts the program, its presentation and a game in that order, and
 * puts a recording console in the world's port. The port and the developer switch are
 * process-wide, so teardown puts them back before the next test. A network game is imitated by a
 * scoped network port with peers.
 */
#include "app/dev_tool_commands.h"
#include "app/dev_commands_test_util.h"

#include "app/dev_commands.h"
#include "app/game_ports.h"
#include "app/game_presentation.h"
#include "app/splash_screen.h"
#include "editor/documents/integrity_driver.h"
#include "editor/tools/editor_port.h"
#include "editor/tools/map_undo.h"
#include "engine/files/mounts.h"
#include "engine/files/os_files.h"
#include "engine/graphics/desktop.h"
#include "engine/ui/ui_template_dialog.h"
#include "game/objects/combat_rules.h"
#include "game/world/ports/console.h"
#include "game/world/ports/network.h"
#include "game/world/ports/ports.h"
#include "game/map/map.h"
#include "game/world/world.h"
#include "scenario/conv_windows.h"
#include "script/game/script_modules.h"
#include "session/basic_game.h"
#include "session/game_loop.h"
#include "session/game_settings.h"
#include "session/presentation.h"
#include "session/session_test_util.h"
#include "view/map_view.h"
#include "view/visible.h"
#include "view/zrImage/image_container.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace dev_tool_commands_test {

namespace fs = std::filesystem;
using dev_commands_test_util::CLines;
using dev_commands_test_util::CPeers;
using dev_commands_test_util::ReadAll;
using V = std::vector<std::string>;

// SetUp installs SwitchOn as the source of the developer switch, so a test can turn this off
// between two commands and get the refusal; SetUp turns it on again for the next test.
bool g_Switch = true;
bool SwitchOn() { return g_Switch; }

TEST(DevToolCommands, IconNamesArePlainNamesOfTheDeveloperFolder) {
    // Only '/' is turned into '_', so the '-' in "units-axeman" stays. The bare folder leaves no
    // name and gives the same empty answer as a path elsewhere.
    const std::pair<const char*, const char*> cases[] = {
        {"assets/minimap/zoom8/entities/units-axeman.bmp", "zoom8_entities_units-axeman.bmp"},
        {"assets/minimap/zoom32/entities/a.bmp", "zoom32_entities_a.bmp"},
        {"assets/minimap/", ""},
        {"assets/other/zoom8/entities/a.bmp", ""},
        {"", ""},
    };
    for (const auto& [path, want] : cases) EXPECT_EQ(DevIconName(path), want) << path;
}

// The demo game on a copy of the content, drawn into a desktop in memory, with the developer
// commands in their slot.
class DevToolGame : public ::testing::Test {
protected:
    void SetUp() override {
        // The tests add, replace and remove files below this root, so they need a copy of their
        // own; TearDown deletes it whole.
        root = session_test_util::CopyContentForTest("zr_devtool_");
        fs::create_directories(root / "developer");
        session_test_util::ResetSessionProcess();
        InitMounts(kDefaultMountCapacity);
        // With the empty prefix the root of the copy is the top of the mounted names, so
        // "data/settings.xml" below is looked up in the copy. The mount therefore comes before the
        // first load.
        ASSERT_EQ(MountOSFolder("", root.string()), nullptr);
        FillDevCommandModuleSlot();
        SetDevCommandSwitchSource(SwitchOn);
        g_Switch = true;
        ResetDevCommandState();
        ASSERT_EQ(StartGameProgram(), nullptr);
        InstallProgramPorts();
        presentation = std::make_unique<CZRGamePresentation>(nullptr, 1024, 768);
        SetPresentation(presentation.get());
        ASSERT_EQ(LoadSettingsFile("data/settings.xml", &GetShell().settings), nullptr);
        ASSERT_EQ(CreateGameForSettings(), nullptr);
        ASSERT_EQ(StartCurrentGame(), nullptr);
        game = GetCurrentGame();
        ASSERT_NE(game, nullptr);
        // Goes in once the game runs, so what the start prints isn't recorded. It must be dropped
        // while the world's ports still exist.
        scope = std::make_unique<TZRPortScope<IZRConsole>>(GetWorld().Ports().console, &console);
    }
    // GoogleTest runs this even when an ASSERT stopped SetUp half way, hence the null checks on
    // the splash window and the game. The order is roughly SetUp's backwards: the windows and the
    // game go before the presentation they use, and the folder goes after its mounts are freed.
    void TearDown() override {
        scope.reset();
        if (CSplashScreenWnd* splash = GetSplashWindow()) delete splash;
        if (CZRBasicGame* g = GetCurrentGame()) {
            // End belongs to a loaded map, while DoneGame is due for a game that was created but
            // never got that far.
            if (g->mapLoaded) g->End();
            g->DoneGame();
        }
        SetPresentation(nullptr);
        presentation.reset();
        RemoveProgramPorts();
        StopGameProgram();
        session_test_util::ResetSessionProcess();
        ResetScriptModuleSlots();
        SetDevCommandSwitchSource(nullptr);
        ResetDevCommandState();
        ResetCombatConstants();
        FreeMounts();
        fs::remove_all(root);
    }
    // Answers the lines of this statement alone, as the record is cleared first. A prompt error
    // fails the test, but a command that refuses isn't one: it prints its reason and the prompt
    // still answers null.
    V Run(const char* statement) {
        console.lines.clear();
        const ErrName err = game->Prompt(statement);
        EXPECT_EQ(err, nullptr) << statement << ": " << (err ? err : "");
        return console.lines;
    }
    // The drawables of the view: how many there are and how many are hidden.
    std::pair<int, int> Drawables() {
        CZRView* view = presentation->GetView();
        int all = 0, hidden = 0;
        // No view counts as no drawables, which the caller's demand for more than 10 then catches.
        if (!view) return {0, 0};
        for (TZRVisibleIter it = view->FirstVisible(); view->IsVisibleIterValid(it); view->NextVisible(&it)) {
            ++all;
            // The hidden flag sits on the owner, so an owner with several entries in the view is
            // counted once for each of them in both numbers.
            if (view->VisibleAt(it)->owner->IsHidden()) ++hidden;
        }
        return {all, hidden};
    }
    // The dialogs on the desktop.
    std::vector<CUITemplateDialog*> Dialogs() {
        std::vector<CUITemplateDialog*> out;
        // Looks at the desktop's direct children only; windows of another type fail the cast and
        // are passed over.
        for (CWindow* w = presentation->GetDesktop()->FirstChild(); w; w = w->Next())
            if (CUITemplateDialog* d = ZrCast<CUITemplateDialog>(w)) out.push_back(d);
        return out;
    }

    fs::path root;
    std::unique_ptr<CZRGamePresentation> presentation;
    CZRBasicGame* game = nullptr;
    CLines console;
    // Declared after the console it points to, so it is destroyed first even if TearDown didn't
    // reset it.
    std::unique_ptr<TZRPortScope<IZRConsole>> scope;
};

TEST_F(DevToolGame, ToggleVisHidesEveryDrawableThenShowsWhatItHid) {
    const auto [all, hiddenBefore] = Drawables();
    // These two checks give the test its meaning: with no drawables, or with all of them hidden
    // already, "all are hidden" would hold without the command.
    ASSERT_GT(all, 10);
    ASSERT_LT(hiddenBefore, all);
    EXPECT_TRUE(DevDrawablesHideNext());
    EXPECT_EQ(Run("ToggleVis"), V{});
    EXPECT_EQ(Drawables().second, Drawables().first);
    EXPECT_FALSE(DevDrawablesHideNext());
    // Those hidden before stay hidden; the others show again.
    Run("ToggleVis");
    EXPECT_EQ(Drawables().second, hiddenBefore);
    // The switch belongs to the run: a reset starts it hiding again.
    Run("ToggleVis");
    // Three calls have hidden, shown and hidden, so the next would show; only the reset can make
    // the answer true here.
    ResetDevCommandState();
    EXPECT_TRUE(DevDrawablesHideNext());
}

TEST_F(DevToolGame, DlgOpensALayoutOfTheDeveloperFolderOnly) {
    fs::copy_file(root / "menuini" / "confirm.ini", root / "developer" / "confirm.ini");
    // The desktop may hold dialogs of the game already, so the new one is found as the one missing
    // from this list.
    const std::vector<CUITemplateDialog*> before = Dialogs();
    EXPECT_EQ(Run("Dlg(\"confirm.ini\")"), V{});
    std::vector<CUITemplateDialog*> after = Dialogs();
    ASSERT_EQ(after.size(), before.size() + 1);
    CUITemplateDialog* dialog = nullptr;
    for (CUITemplateDialog* d : after)
        if (std::find(before.begin(), before.end(), d) == before.end()) dialog = d;
    ASSERT_NE(dialog, nullptr);
    const TRect16 r = dialog->Rect();
    EXPECT_EQ((std::vector<int>{r.left, r.top, r.right, r.bottom}), (std::vector<int>{500, 500, 819, 699}));
    // Brings the count back to that of `before`, which the refusals below are measured against.
    delete dialog;

    // Paths outside the folder, a missing file and the switch off open nothing.
    for (const char* s : {"Dlg(\"../menuini/confirm.ini\")", "Dlg(\"/etc/passwd\")", "Dlg(\"missing.ini\")"}) {
        // One line must come back, whatever its wording, and no window may be left behind.
        EXPECT_EQ(Run(s).size(), 1u) << s;
        EXPECT_EQ(Dialogs().size(), before.size()) << s;
    }
    // "confirm.ini" is still in the folder and opened a moment ago, so the switch alone decides
    // the next answer.
    g_Switch = false;
    EXPECT_EQ(Run("Dlg(\"confirm.ini\")"), V{"Dlg: the developer switch is off"});
    EXPECT_EQ(Dialogs().size(), before.size());
}

TEST_F(DevToolGame, SplashReturnsAtOnceWithItsWindowShowing) {
    // The section has a single step, from 1 to 1, so one picture is all that this sequence can
    // show.
    std::ofstream(root / "developer" / "show.ini") << "[one]\r\nfirst=1\r\nlast=1\r\nbasepath=assets/splash/\r\n"
                                                       "1=image,click,title.bmp\r\n";
    // The call returns with the sequence running; the game goes on under it.
    EXPECT_EQ(Run("Splash(\"show.ini\", \"one\")"), V{});
    CSplashScreenWnd* splash = GetSplashWindow();
    ASSERT_NE(splash, nullptr);
    EXPECT_EQ(splash->Shown(), 1);
    EXPECT_NE(splash->Picture(), nullptr);
    EXPECT_EQ(Run("Splash(\"show.ini\", \"one\")"), V{"Splash: a splash screen is showing"});
    // Deleting the window ends the sequence, so the refusals below can't come from a splash that
    // is still showing.
    delete splash;
    EXPECT_FALSE(IsSplashRunning());

    for (const char* s : {"Splash(\"../data/splash.ini\", \"start\")", "Splash(\"\", \"start\")"}) {
        EXPECT_EQ(Run(s).size(), 1u) << s;
        EXPECT_FALSE(IsSplashRunning()) << s;
    }
    g_Switch = false;
    EXPECT_EQ(Run("Splash(\"show.ini\", \"one\")"), V{"Splash: the developer switch is off"});
    EXPECT_FALSE(IsSplashRunning());
}

TEST_F(DevToolGame, ReloadConstIniReadsTheRulesAgainUnlessPeersPlay) {
    TCombatConstants changed;
    // A marker that exists in memory only: reading 777 later means the constants were kept,
    // another value that they were dropped.
    changed.DeathBlowPerc = 777;
    SetCombatConstants(changed);
    {
        CPeers peers;
        // The peers last until the closing brace, so the same command below meets a game without
        // them.
        TZRPortScope<IZRNetwork> net(GetWorld().Ports().network, &peers);
        EXPECT_EQ(Run("ReloadConstIni"), V{"ReloadConstIni is not available in a network game"});
        EXPECT_EQ(GetCombatConstants().DeathBlowPerc, 777);
    }
    EXPECT_EQ(Run("ReloadConstIni").size(), 1u);
    // Compared with a fresh load and not with a fixed number, so the rule can change in the data
    // without breaking the test. The next check makes sure that the file doesn't hold the marker
    // itself.
    EXPECT_EQ(GetCombatConstants().DeathBlowPerc, LoadCombatConstants("data/zrConst.ini").DeathBlowPerc);
    EXPECT_NE(GetCombatConstants().DeathBlowPerc, 777);
}

TEST_F(DevToolGame, ConvStartsTheTestConversationAsAWaitingLineUnlessPeersPlay) {
    // The script slot in which the waiting line is expected; the refused call must leave it idle.
    constexpr uint32_t kPromptSlot = 8;
    CZRMap* map = GetWorld().GetMap();
    ASSERT_NE(map, nullptr);
    {
        CPeers peers;
        TZRPortScope<IZRNetwork> net(GetWorld().Ports().network, &peers);
        EXPECT_EQ(Run("Conv"), V{"Conv is not available in a network game"});
        EXPECT_FALSE(map->IsScriptRunning(kPromptSlot));
    }
    EXPECT_EQ(Run("Conv"), V{});
    EXPECT_TRUE(map->IsScriptRunning(kPromptSlot));
    // The prompt comes back while the line still waits, before any conversation window has opened.
    EXPECT_EQ(CountConversationWindows(), 0u);
}

TEST_F(DevToolGame, BuildRLEMMapReplacesTheContainerWithoutTouchingTheMappedOne) {
    g_Switch = false;
    EXPECT_EQ(Run("BuildRLEMMap"), V{"BuildRLEMMap: the developer switch is off"});
    EXPECT_FALSE(fs::exists(root / kImageContainerName));
    g_Switch = true;

    // An old container mapped by the running program.
    const std::string old(4096, 'k');
    // The content needn't be a real container: the test only compares bytes, over the same 4096
    // that it resolves later.
    std::ofstream(root / kImageContainerName, std::ios::binary) << old;
    std::shared_ptr<const CZRMappedBlobFile> mapped = CZRMappedBlobFile::Open(kImageContainerName);
    ASSERT_NE(mapped, nullptr);
    // The program's former container is kept to be put back at the end. The local pointer `mapped`
    // holds the old mapping open through the build, so the new file has to take its place under a
    // live mapping.
    std::shared_ptr<const CZRMappedBlobFile> before = SetImageContainer(mapped);

    EXPECT_EQ(Run("BuildRLEMMap"), (V{std::string("BuildRLEMMap: done, '") + kImageContainerName + "' mapped"}));
    // The old mapping still reads its own bytes; the program now maps the new file.
    const uint8_t* bytes = mapped->Resolve(0, 4096);
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes), 4096), old);
    EXPECT_NE(GetImageContainer(), mapped);
    ASSERT_NE(GetImageContainer(), nullptr);
    EXPECT_NE(ReadAll(root / kImageContainerName), old);
    EXPECT_FALSE(fs::exists(root / (std::string(kImageContainerName) + ".tmp")));
    SetImageContainer(before);
}

TEST_F(DevToolGame, ShrinkEntitiesWritesIconsIntoTheDeveloperFolderOnly) {
    g_Switch = false;
    EXPECT_EQ(Run("ShrinkEntities"), V{"ShrinkEntities: the developer switch is off"});
    EXPECT_TRUE(fs::is_empty(root / "developer"));
    g_Switch = true;
    // Fewer entities keep the test short: two are enough.
    for (const char* folder : {"entities", "decors"})
        for (const auto& e : fs::directory_iterator(root / "assets" / folder)) {
            const std::string name = e.path().filename().string();
            // ".ent.xml" has 8 characters, so the size check asks for a name in front of it. Files
            // of other kinds stay.
            if (name.size() > 8 && name.ends_with(".ent.xml") && name != "chest.ent.xml" && name != "tower.ent.xml")
                fs::remove(e.path());
        }
    // What the game data's icon folders hold, with the times they were written.
    auto listing = [&] {
        // The write time is listed with the path, so an icon rewritten with equal bytes would show
        // up as a change too.
        std::vector<std::pair<std::string, fs::file_time_type>> out;
        for (const auto& e : fs::recursive_directory_iterator(root / "assets" / "minimap"))
            out.emplace_back(e.path().string(), fs::last_write_time(e.path()));
        return out;
    };
    const auto before = listing();
    const V lines = Run("ShrinkEntities");
    ASSERT_EQ(lines.size(), 1u) << (lines.empty() ? "" : lines.back());
    std::vector<std::string> icons;
    for (const auto& e : fs::directory_iterator(root / "developer")) icons.push_back(e.path().filename().string());
    // A folder is listed in no fixed order. Sorted as text, "zoom16" and "zoom32" come before
    // "zoom8"; two entities at three zooms make the 6 icons of the message.
    std::sort(icons.begin(), icons.end());
    EXPECT_EQ(icons, (std::vector<std::string>{"zoom16_entities_entities-chest.bmp", "zoom16_entities_entities-tower.bmp",
                                               "zoom32_entities_entities-chest.bmp", "zoom32_entities_entities-tower.bmp",
                                               "zoom8_entities_entities-chest.bmp", "zoom8_entities_entities-tower.bmp"}));
    EXPECT_EQ(lines[0], "ShrinkEntities: 6 icons written to 'developer/'");
    EXPECT_TRUE(listing() == before);
}

// The program registers the integrity test's commands: outside the editor (no host) they say so;
// with a host the console gets the report, the debug trace's command leaves the console alone.
TEST_F(DevToolGame, TestAdventureRunsTheIntegrityTestWhereAHostIs) {
    ASSERT_EQ(GetIntegrityHost(), nullptr);
    EXPECT_EQ(Run("TestAdventure"), V{"TestAdventure: not available outside the editor"});
    EXPECT_EQ(Run("TestAdventureDebug"), V{"TestAdventureDebug: not available outside the editor"});

    // A host without maps: the report is just its heading and a count of 0, and there is no map to
    // mount.
    class CNoMaps : public IZRIntegrityHost {
    public:
        const std::map<std::string, std::string>& MapList() override { return maps; }
        std::string CurrentMapFolder() override { return std::string(); }
        bool MountCurrentMap(const std::string&) override { return true; }
        bool UnmountCurrentMap() override { return true; }
        std::map<std::string, std::string> maps;
    } host;
    SetIntegrityHost(&host);
    EXPECT_EQ(Run("TestAdventure"), (V{"Testing adventure integrity...", "    0 error(s) found"}));
    EXPECT_EQ(Run("TestAdventureDebug"), V{});
    // The host is a local object, so the global pointer to it must be cleared before the test
    // ends.
    SetIntegrityHost(nullptr);
}

// The editor's own console commands answer outside the edit mode that they need it; in the edit
// mode "UndoMemory" reports the undo store's bytes as they grow.
TEST_F(DevToolGame, EditorCommandsNeedTheEditModeAndThenAnswerFromIt) {
    EXPECT_EQ(Run("Explorer"), V{"Explorer: not available outside the editor"});
    EXPECT_EQ(Run("AdvExplorer"), V{"AdvExplorer: not available outside the editor (10,10)"});
    EXPECT_EQ(Run("UndoMemory"), V{"[error] Accessible only in *editor* mode"});

    GetEditorPort().SetEditMode(true);
    SetMapUndo(std::make_unique<CZRMapUndo>(kMapUndoBudget));
    EXPECT_EQ(Run("UndoMemory"), V{"Undo system uses 0 byte(s) of memory"});
    GetMapUndo()->Push(0, 0, 127, 63, true, kUndoTerrain);
    // The expected number is asked of the store itself, so the size of an undo record isn't fixed
    // here.
    const uint64_t bytes = GetMapUndo()->GetBytes();
    ASSERT_GT(bytes, 0u);
    EXPECT_EQ(Run("UndoMemory"), V{"Undo system uses " + std::to_string(bytes) + " byte(s) of memory"});
    // The store and the edit mode are both global and are put back here; the last call shows that
    // the refusal returns with the mode.
    SetMapUndo(nullptr);
    GetEditorPort().SetEditMode(false);
    EXPECT_EQ(Run("UndoMemory"), V{"[error] Accessible only in *editor* mode"});
}

}  // namespace dev_tool_commands_test
