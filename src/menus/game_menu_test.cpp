// The game menu, the end-of-game menu and the save and load dialogs over the running demo game,
// and the file rows and error sentences they show.
#include "menus/game_menu.h"
#include "menus/ingame_dialogs.h"
#include "menus/paused_banner.h"
#include "menus/save_load_game.h"

#include "engine/core/resource_loader.h"
#include "engine/files/mounts.h"
#include "engine/graphics/bmp_file.h"
#include "engine/graphics/font_glyph.h"
#include "engine/graphics/resource_hooks.h"
#include "engine/graphics/rl_cache.h"
#include "engine/graphics/window_test_support.h"
#include "engine/graphics/bitmap.h"
#include "engine/graphics/drawable_image.h"
#include "engine/ui/ui_button.h"
#include "engine/ui/ui_combo.h"
#include "engine/ui/ui_list.h"
#include "engine/ui/ui_scroll.h"
#include "engine/ui/ui_text.h"
#include "game/world/player.h"
#include "game/world/ports/network.h"
#include "game/world/ports/ports.h"
#include "game/world/world.h"
#include "menus/confirm_dialog.h"
#include "menus/end_multiplayer.h"
#include "ingame/user_input.h"
#include "menus/options.h"
#include "menus/options_dialog.h"
#include "menus/menus_test_util.h"
#include "net/cmd_classes.h"
#include "session/basic_game.h"
#include "session/cmd_pump.h"
#include "session/game_loop.h"
#include "session/game_natives.h"
#include "session/game_settings.h"
#include "session/saved_game_file.h"
#include "session/session_test_util.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace game_menu_test {

namespace fs = std::filesystem;

// The error display is a plain function pointer without a context argument, so the sentences are
// collected in a global. Tests that use it clear it first.
std::vector<std::string> g_Errors;
void RecordError(const char* sentence) { g_Errors.emplace_back(sentence); }

// A file's last write at a local calendar time.
void SetLocalTime(const fs::path& file, int year, int month, int day, int hour, int minute, int second) {
    std::tm tm{};
    // std::tm counts years from 1900 and months from 0: 5 March 2002 becomes 102, 2, 5.
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    // A negative value lets mktime find out whether daylight saving applies on that date; a fixed
    // 0 could move summer times by an hour.
    tm.tm_isdst = -1;
    const auto target = std::chrono::system_clock::from_time_t(std::mktime(&tm));
    // The file clock may have another epoch than the system clock, so the target is carried over
    // as a distance from now. The two now() calls differ by a moment, which normally puts the
    // stored time just after the target: 9:07:50 still reads as 9:07.
    const auto shift = target - std::chrono::system_clock::now();
    fs::last_write_time(file, fs::file_time_type::clock::now() + std::chrono::duration_cast<fs::file_time_type::duration>(shift));
}

// The default content is no valid saved game. That is enough wherever a test only lists, selects
// or deletes files.
void Touch(const fs::path& file, const std::string& bytes = "x") {
    std::ofstream out(file, std::ios::binary);
    out << bytes;
}

// Checks the table of sentences and its fallback: the last two names have no sentence of their own
// and come back wrapped, as in "Error (INVALIDFORMAT).".
TEST(SaveLoadGame, FileErrorsReadAsTheirSentences) {
    const struct {
        const char* name;
        const char* sentence;
    } cases[] = {
        {"NOTENOUGHMEM", "Not enough memory to complete the operation."},
        {"READFAIL", "Generic read failure."},
        {"WRITEFAIL", "Generic write failure."},
        {"EOF", "Operation passed the end of file."},
        {"BADOPENMODE", "Bad open mode."},
        {"TRUNCFAIL", "Cannot truncate file."},
        {"TOOMANYOPENFILES", "Too many open files."},
        {"BADVOLUME", "Bad volume."},
        {"UNKNOWNPID", "Unknown PID."},
        {"SHARING", "File sharing error."},
        {"FLUSHFAIL", "Cannot flush file."},
        {"NOMOREFILES", "No more files."},
        {"NOTREADY", "Not ready."},
        {"SEEKFAIL", "Seek fail. This may be caused by a corrupt savegame file."},
        {"FILENOTFOUND", "The specified file cannot be found. Check the spelling."},
        {"BADFILEFORMAT", "Bad file format. This may be caused by a corrupt savegame file."},
        {"OPENFAIL", "Cannot open file. This may be caused by a corrupt savegame file."},
        {"PATHNOTFOUND", "The specified path cannot be found. Check the spelling."},
        {"ACCESSDENIED", "Access to this file was denied."},
        {"FILEEXIST", "A file with the same name already exists and cannot be overwritten."},
        {"VOLUMENOTFOUND", "The specified disk volume cannot be found."},
        {"WRITEPROTECTED", "The file is write protected and cannot be overwritten."},
        {"DISKFULL", "The specified disk is full. Free more space and try again."},
        {"ALREADYEXISTS", "A file with the specified name already exists."},
        {"BADPARAMS", "The specified file name and/or path is invalid."},
        {"INVALIDFORMAT", "Error (INVALIDFORMAT)."},
        {"Unknown error", "Error (Unknown error)."},
    };
    for (const auto& c : cases) EXPECT_EQ(FileErrorSentence(c.name), c.sentence) << c.name;
    // Shown through the display; nothing at all for no error.
    g_Errors.clear();
    // The display is set for the whole process, so it is put back to null before the test ends.
    // The null error must add nothing, which is why exactly one sentence is expected for two
    // calls.
    SetFileErrorDisplay(RecordError);
    ShowFileError(nullptr);
    ShowFileError(ERR_BADPARAMS);
    SetFileErrorDisplay(nullptr);
    EXPECT_EQ(g_Errors, (std::vector<std::string>{"The specified file name and/or path is invalid."}));
}

TEST(SaveLoadGame, ATypedNameIsOnePlainFileName) {
    // Refused are the empty name, the two dot names, a leading dash, separators of either kind, a
    // colon and wildcards.
    for (const char* bad : {"", ".", "..", "-first", "a/b", "../up", "a\\b", "c:d", "a*b", "what?"})
        EXPECT_EQ(CheckSaveName(bad), ERR_BADPARAMS) << bad;
    // The neighbours of the refused names: a dash inside, a dot inside or at the end, spaces and
    // letters outside ASCII all pass. A null result means accepted.
    for (const char* good : {"first", "Save1.old", "my game", "x-y_z", "a.", "Ärger"}) EXPECT_EQ(CheckSaveName(good), nullptr) << good;
    EXPECT_STREQ(GameFileExtension(kGameFileAdventure), "adv");
    EXPECT_STREQ(GameFileExtension(kGameFileScenario), "snr");
    EXPECT_STREQ(GameFileExtension(kGameFileReplay), "dmo");
    // A kind outside the known three gets a placeholder extension instead of failing.
    EXPECT_STREQ(GameFileExtension(7), "xxx");
}

TEST(SaveLoadGame, RowsShowMonthDayYearAndTheTime) {
    // Month and day are written without padding, hour and minute with two digits, and the seconds
    // are dropped: 9:07:41 on 5 March gives 3/5/2002(09:07).
    const TGameFileTime t{2002, 3, 5, 9, 7, 41};
    EXPECT_EQ(SavedGameRowText("first", &t), "first|3/5/2002(09:07)");
    const TGameFileTime late{2026, 12, 31, 23, 59, 0};
    EXPECT_EQ(SavedGameRowText("a", &late), "a|12/31/2026(23:59)");
    EXPECT_EQ(SavedGameRowText("no time", nullptr), "no time");
}

// Files of one kind, newest first to the second; only the text after the last "." decides the kind.
TEST(SaveLoadGame, TheListKeepsOneKindNewestFirst) {
    const fs::path user = menus_test_util::MountShippedMenuData();
    const fs::path folder = user / "profiles/tester";
    // A directory with a matching extension; it must not turn up among the rows below.
    fs::create_directories(folder / "dir.snr");
    // The .bak and .bmp files carry the newest date, day 6, so they would head the list if an
    // ".snr" in the middle of a name counted. Upper.SNR checks that the case of the extension does
    // not matter.
    const struct {
        const char* file;
        int day, minute, second;
    } files[] = {
        {"early.snr", 4, 7, 59},       {"late.snr", 5, 7, 50},    {"later.snr", 5, 7, 51},
        {"Save1.old.snr", 5, 8, 0},    {"Upper.SNR", 3, 0, 0},    {"first.snr.bak", 6, 0, 0},
        {"first.snr.bmp", 6, 0, 0},    {"trip.adv", 2, 0, 0},
    };
    for (const auto& f : files) {
        Touch(folder / f.file);
        SetLocalTime(folder / f.file, 2002, 3, f.day, 9, f.minute, f.second);
    }
    const std::vector<TSavedGameFile> rows = ListSavedGames("profiles/tester/", "snr");
    std::vector<std::string> names;
    for (const TSavedGameFile& r : rows) names.push_back(SavedGameRowText(r.name, r.hasTime ? &r.time : nullptr));
    // "later" and "late" print the same minute, yet 9:07:51 must stand before 9:07:50: the order
    // comes from the full time, not from the text shown. Only the last extension is cut off, which
    // leaves "Save1.old".
    EXPECT_EQ(names, (std::vector<std::string>{"Save1.old|3/5/2002(09:08)", "later|3/5/2002(09:07)", "late|3/5/2002(09:07)",
                                               "early|3/4/2002(09:07)", "Upper|3/3/2002(09:00)"}));
    // The newest save of either kind decides the kind the main menu's load dialog opens on.
    EXPECT_EQ(NewestSaveKind("profiles/tester/"), kGameFileScenario);
    // Moves the adventure from 2 to 7 March, past the newest scenario of 5 March 9:08, so the
    // answer changes.
    SetLocalTime(folder / "trip.adv", 2002, 3, 7, 0, 0, 0);
    EXPECT_EQ(NewestSaveKind("profiles/tester/"), kGameFileAdventure);
    // A folder that does not exist falls back to the scenario kind.
    EXPECT_EQ(NewestSaveKind("profiles/none/"), kGameFileScenario);
    FreeMounts();
    fs::remove_all(user);
}

// The desktop getter given to InstallInGameWindows is a lambda without captures, so it reaches the
// fixture's desktop through this pointer. It is null outside a running test, and the getter then
// answers null.
window_test::DesktopEnv* g_Env = nullptr;

// The demo game on a desktop, the in-game windows wired to both, file errors recorded.
class GameMenus : public ::testing::Test {
protected:
    void SetUp() override {
        root = session_test_util::CopyContentForTest("zr_game_menus_");
        fs::create_directories(root / "profiles/default");
        // Clears what an earlier test may have left in the process-wide session state; TearDown
        // does the same again.
        session_test_util::ResetSessionProcess();
        InitMounts(kDefaultMountCapacity);
        // The copied content is mounted at the root before the program starts and the settings are
        // read, since their paths are relative to it.
        ASSERT_EQ(MountOSFolder("", root.string()), nullptr);
        ASSERT_EQ(StartGameProgram(), nullptr);
        ASSERT_EQ(LoadSettingsFile("data/settings.xml", &GetShell().settings), nullptr);
        ASSERT_EQ(CreateGameForSettings(), nullptr);
        ASSERT_EQ(StartCurrentGame(), nullptr);
        game = GetCurrentGame();
        ASSERT_NE(game, nullptr);
        InstallBitmapLoaders();
        InstallFontLoaders();
        // The cache is dropped and made anew, so the loader set next serves it from the start.
        DeleteRLCache();
        GetRLCache()->SetLoader(std::make_unique<CEngineResourceLoader>());
        env = std::make_unique<window_test::DesktopEnv>(1024, 768);
        g_Env = env.get();
        InstallInGameWindows([]() -> CWindow* { return g_Env ? g_Env->desktop : nullptr; }, nullptr);
        HookGameToInGameWindows(*game);
        // Begins with a running game, so that a later IsPaused() tells only of what the test
        // itself opened.
        game->Resume(0);
        g_Errors.clear();
        SetFileErrorDisplay(RecordError);
    }
    void TearDown() override {
        SetFileErrorDisplay(nullptr);
        // The in-game windows go while the desktop still exists; then the pointer is cleared
        // before the desktop it refers to is destroyed.
        RemoveInGameWindows();
        g_Env = nullptr;
        env.reset();
        DeleteRLCache();
        ResetGraphicsLoaders();
        // Asked for again instead of using `game`, because a failed assertion in SetUp can leave
        // no current game. A map is ended only if one was loaded.
        if (CZRBasicGame* g = GetCurrentGame()) {
            if (g->mapLoaded) g->End();
            g->DoneGame();
        }
        StopGameProgram();
        session_test_util::ResetSessionProcess();
        FreeMounts();
        fs::remove_all(root);
    }
    void Pump() {
        // Several passes, because handling one posted event may post another.
        for (int i = 0; i < 4; ++i) env->ws.Pump();
    }
    static void Click(CUITemplateDialog* d, uint32_t id) {
        CWindow* source = d->FindChild(id);
        ASSERT_NE(source, nullptr) << id;
        TEvent e{};
        // The event goes straight into OnEvent, so the handler has run when Click returns.
        // Whatever the handler only posted, such as a menu's close, still needs Pump.
        e.code = BN_CLICK;
        e.source = source;
        d->OnEvent(&e);
    }
    static bool Enabled(CUITemplateDialog* d, uint32_t id) {
        // A control that is missing counts as not enabled, so EXPECT_FALSE(Enabled(...)) alone
        // does not prove that the control exists.
        CWindow* w = d->FindChild(id);
        return w && !w->HasStyle(WS_DISABLED);
    }
    static std::string Text(CUITemplateDialog* d, uint32_t id) {
        char buffer[512] = {};
        if (auto* t = d->GetControlAs<CUITextW>(id)) t->GetText(buffer, sizeof buffer);
        return buffer;
    }
    CUITemplateDialog* Confirm() {
        // The confirmation is looked for among the desktop's direct children, since GmAsk makes it
        // on the menu's parent.
        for (CWindow* c = env->desktop->FirstChild(); c; c = c->Next())
            if (c->IsKindOf(CZRUIConfirm::s_ClassName)) return ZrCast<CUITemplateDialog>(c);
        return nullptr;
    }
    // Answers the open confirmation and delivers the answer.
    void Answer(bool yes) {
        CUITemplateDialog* confirm = Confirm();
        ASSERT_NE(confirm, nullptr);
        Click(confirm, yes ? kConfirmYes : kConfirmNo);
        Pump();
    }
    CUITemplateDialog* Menu(bool endGame) {
        // Remembered for MenuAlive. The pointer may dangle once the menu has closed.
        menu = CreateInGameMenu(env->desktop, endGame);
        return menu;
    }
    bool MenuAlive() {
        // Only compares addresses and never follows `menu`, which may already have been deleted.
        for (CWindow* c = env->desktop->FirstChild(); c; c = c->Next())
            if (c == menu) return true;
        return false;
    }
    static void Type(CUITemplateDialog* d, const char* name) {
        if (auto* t = d->GetControlAs<CUITextW>(kFileDlgName)) t->SetText(name, 1);
    }
    fs::path Profile() const { return root / "profiles/default"; }

    fs::path root;
    CZRBasicGame* game = nullptr;
    CUITemplateDialog* menu = nullptr;
    std::unique_ptr<window_test::DesktopEnv> env;
};

TEST_F(GameMenus, TheGameMenuHoldsAPauseAndLeavesThePlayersOwnPauseWithItsBanner) {
    CUITemplateDialog* m = Menu(false);
    ASSERT_NE(m, nullptr);
    EXPECT_TRUE(game->IsPaused());
    // The menu counts as one open dialog. The banner stays away because it belongs to the player's
    // own pause.
    EXPECT_EQ(InGameDialogCount(), 1);
    EXPECT_EQ(GetPausedBanner(), nullptr);
    Click(m, kGameMenuBack);
    Pump();
    EXPECT_FALSE(MenuAlive());
    EXPECT_FALSE(game->IsPaused());

    // The player's pause: the banner shows; the menu hides it and shows it again when it goes.
    game->Pause(0);
    ASSERT_NE(GetPausedBanner(), nullptr);
    m = Menu(false);
    EXPECT_EQ(GetPausedBanner(), nullptr);
    Click(m, kGameMenuBack);
    Pump();
    EXPECT_TRUE(game->IsPaused());
    EXPECT_NE(GetPausedBanner(), nullptr);
    EXPECT_EQ(InGameDialogCount(), 0);
    game->Resume(0);
    EXPECT_EQ(GetPausedBanner(), nullptr);

    // Two dialogs: the first to close keeps the game paused.
    m = Menu(false);
    // Opened directly, without the menu's save button, so that the menu stays open and the count
    // reaches two.
    ASSERT_EQ(ShowSaveGameDialog(kGameFileScenario, kFileDlgGameMenu), nullptr);
    EXPECT_EQ(InGameDialogCount(), 2);
    Click(m, kGameMenuBack);
    Pump();
    EXPECT_TRUE(game->IsPaused());
    // No Pump in between: cancelling releases the dialog's pause within the click. That was the
    // last of the two, so the game runs again.
    Click(GetSaveGameDialog(), kFileDlgCancel);
    EXPECT_FALSE(game->IsPaused());
}

TEST_F(GameMenus, ANetworkGameWithPeersNeitherPausesNorLoadsNorSaves) {
    // Stands in for the network port and reports peers. It is declared before the scope that
    // installs it, so it is still alive when the scope ends.
    struct CPeers : IZRNetwork {
        bool HasConnectedPeers() const override { return true; }
    } peers;
    TZRPortScope<IZRNetwork> scope(GetWorld().Ports().network, &peers);
    CUITemplateDialog* m = Menu(false);
    EXPECT_FALSE(game->IsPaused());
    EXPECT_FALSE(Enabled(m, kGameMenuLoad));
    EXPECT_FALSE(Enabled(m, kGameMenuSave));
    EXPECT_TRUE(Enabled(m, kGameMenuOptions));
    // The options dialog comes through its opener; the menu comes back when that dialog closes.
    SetOptionsDialogOpener(nullptr);
    Click(m, kGameMenuOptions);
    Pump();
    EXPECT_TRUE(MenuAlive());  // no options dialog: the menu stays
    // Static, because a lambda without captures can write only to objects of static storage.
    static int32_t s_OptionsMode = 0;
    SetOptionsDialogOpener([](int32_t mode) { s_OptionsMode = mode; });
    Click(m, kGameMenuOptions);
    Pump();
    SetOptionsDialogOpener(nullptr);
    EXPECT_EQ(s_OptionsMode, 2);
    EXPECT_FALSE(MenuAlive());
    EXPECT_TRUE(IsMenuPending());
    // The stub opener never closes a dialog and so never takes the pending menu; the flag is
    // dropped by hand before the next menu is made.
    ForgetPendingMenu();
    m = Menu(false);
    // Quitting tells the other players first.
    Click(m, kGameMenuQuit);
    Answer(true);
    // Leaving is not requested yet: with peers the end-of-multiplayer dialog comes first, and its
    // own click runs the quit hook.
    EXPECT_FALSE(GetShell().leaveRequest);
    EXPECT_NE(GetEndMultiplayer(), nullptr);
}

TEST_F(GameMenus, NoBringsTheMenuBackAsItWasAndYesActs) {
    // Turns the demo game into an adventure by its flag alone. Its class stays the same, so
    // restart remains enabled.
    game->adventure = true;
    CUITemplateDialog* m = Menu(false);
    EXPECT_FALSE(Enabled(m, kGameMenuSurrender));  // an adventure cannot surrender
    EXPECT_TRUE(Enabled(m, kGameMenuRestart));
    Click(m, kGameMenuRestart);
    EXPECT_EQ(GameMenuQuestion(), kAskRestart);
    EXPECT_FALSE(m->HasStyle(WS_VISIBLE));
    Answer(false);
    EXPECT_TRUE(MenuAlive());
    EXPECT_TRUE(m->HasStyle(WS_VISIBLE));
    EXPECT_EQ(GameMenuQuestion(), kAskNothing);
    // Showing the menu again must not have enabled anything: the state set by Open is still in
    // force.
    EXPECT_FALSE(Enabled(m, kGameMenuSurrender));
    EXPECT_FALSE(GetShell().restartRequest);
    // The same menu is asked a second time, which works only if the "no" left it usable.
    Click(m, kGameMenuRestart);
    Answer(true);
    EXPECT_TRUE(GetShell().restartRequest);
    EXPECT_FALSE(MenuAlive());

    // Surrender: one command for the local player.
    game->adventure = false;
    m = Menu(false);
    // Counted beforehand, as other commands may already be waiting in the pump.
    const size_t before = game->Pump().Pending().CommandCount();
    Click(m, kGameMenuSurrender);
    EXPECT_EQ(GameMenuQuestion(), kAskSurrender);
    Answer(true);
    ASSERT_EQ(game->Pump().Pending().CommandCount(), before + 1);
    const int32_t local = game->GetLocalPlayerIndex();
    // Commands are kept in one list per player; the newest one in the local player's list must be
    // the surrender.
    EXPECT_NE(dynamic_cast<CZRCmdPlayerSurrender*>(game->Pump().Pending().lists[local].back().get()), nullptr);
}

TEST_F(GameMenus, QuittingATestedMapGoesBackToTheEditorOtherwiseTheGameEnds) {
    GetShell().testRun = true;
    CUITemplateDialog* m = Menu(false);
    Click(m, kGameMenuQuit);
    EXPECT_EQ(GameMenuQuestion(), kAskQuit);
    Answer(true);
    EXPECT_TRUE(GetShell().testRequest);
    EXPECT_FALSE(GetShell().leaveRequest);
    // The shell outlives both menus, so its flags are reset before the second half, or the first
    // quit would show up in the last check.
    GetShell().testRun = false;
    GetShell().testRequest = false;
    m = Menu(true);
    Click(m, kGameMenuQuit);
    EXPECT_EQ(EndGameMenuQuestion(), kEndAskQuit);
    Answer(true);
    // The end-of-game menu shares the quit steps; with neither a test run nor peers they end in a
    // leave request.
    EXPECT_TRUE(GetShell().leaveRequest);
    EXPECT_FALSE(GetShell().testRequest);
}

TEST_F(GameMenus, TheEndOfGameMenuTellsTheOutcome) {
    CZRPlayer* local = game->GetLocalPlayer();
    ASSERT_NE(local, nullptr);
    local->status = 2;
    // Has to be set before the menu is made, because Open copies the message into the control
    // once.
    SetEndGameMessage("Your last town has fallen.");
    CUITemplateDialog* m = Menu(true);
    EXPECT_EQ(Text(m, kIdTitle), "You lose");
    EXPECT_EQ(m->GetControlAs<CUIButton>(kEndGamePicture)->ToggleState(), 2);
    // The outcome's picture is the layout's art: one row per outcome, each the control's size.
    const auto* picture = m->GetControlAs<CUIImgButton>(kEndGamePicture);
    ASSERT_NE(picture, nullptr);
    const auto* art = dynamic_cast<CBitmapImage*>(picture->DrawnImage());
    ASSERT_TRUE(art && art->Bitmap()) << "the picture is a plain block, not the layout's art";
    // Right and bottom are inclusive, hence the + 1: edges 10 and 109 span 100 pixels. The bitmap
    // stacks three rows, so its height is three times that of the control.
    EXPECT_EQ(art->Bitmap()->Width(), picture->Rect().right - picture->Rect().left + 1);
    EXPECT_EQ(art->Bitmap()->Height(), 3 * (picture->Rect().bottom - picture->Rect().top + 1));
    EXPECT_EQ(Text(m, kEndGameMessage), "Your last town has fallen.");
    const TRect16& area = m->FindChild(kEndGameMessageArea)->Rect();
    const auto* message = m->GetControlAs<CUITextW>(kEndGameMessage);
    EXPECT_EQ(message->Rect().bottom, area.bottom - kEndGameMessageMargin);
    // Computed with the control's own line count and height, so the check holds for whatever font
    // and width the layout uses.
    EXPECT_EQ(message->Rect().top, area.bottom - kEndGameMessageMargin - message->GetLineCount() * message->LineHeight());
    for (uint32_t id : {kGameMenuLoad, kGameMenuSave, kGameMenuOptions, kGameMenuRestart, kGameMenuQuit, kGameMenuBack})
        EXPECT_TRUE(Enabled(m, id)) << id;
    Click(m, kGameMenuBack);
    Pump();

    // Any status other than 2 counts as won. Race 1 then picks row 0, and race 0 further down
    // picks row 1.
    local->status = 3;
    local->race = 1;
    m = Menu(true);
    EXPECT_EQ(Text(m, kIdTitle), "You win");
    EXPECT_EQ(m->GetControlAs<CUIButton>(kEndGamePicture)->ToggleState(), 0);
    Click(m, kGameMenuBack);
    Pump();
    local->race = 0;
    game->adventure = true;
    m = Menu(true);
    EXPECT_EQ(m->GetControlAs<CUIButton>(kEndGamePicture)->ToggleState(), 1);
    EXPECT_FALSE(Enabled(m, kGameMenuSave));
    EXPECT_FALSE(Enabled(m, kEndGameStatistics));
    Click(m, kGameMenuBack);
    Pump();

    // After a replay only load, quit and close act.
    game->adventure = false;
    // The player still has a winning status here, so the title "Replay" also shows that the replay
    // case takes precedence.
    game->playingDemo = true;
    m = Menu(true);
    EXPECT_EQ(Text(m, kIdTitle), "Replay");
    for (uint32_t id : {kGameMenuLoad, kGameMenuQuit, kGameMenuBack}) EXPECT_TRUE(Enabled(m, id)) << id;
    for (uint32_t id : {uint32_t{kGameMenuSave}, uint32_t{kGameMenuOptions}, uint32_t{kGameMenuRestart}, kEndGameStatistics,
                        uint32_t{kEndGamePicture}, uint32_t{kEndGameMessageArea}})
        EXPECT_FALSE(Enabled(m, id)) << id;
    game->playingDemo = false;
}

TEST_F(GameMenus, SavingWritesTheNamedFileAndRefusesOtherNames) {
    CUITemplateDialog* m = Menu(false);
    Click(m, kGameMenuSave);
    // The click has hidden the menu and posted its close; this delivers the close. The game stays
    // paused because the save dialog now holds a pause of its own.
    Pump();
    EXPECT_FALSE(MenuAlive());
    CZRUISaveGameMenu* d = GetSaveGameDialog();
    ASSERT_NE(d, nullptr);
    EXPECT_TRUE(game->IsPaused());
    // An empty folder: no rows, nothing to delete.
    EXPECT_EQ(d->List()->ItemCount(), 0u);
    EXPECT_FALSE(Enabled(d, kFileDlgDelete));
    // Each refused name must leave the very same dialog open and report one error, which makes the
    // four sentences counted below.
    for (const char* bad : {"", "..", "-x", "../out"}) {
        Type(d, bad);
        Click(d, kFileDlgAction);
        EXPECT_EQ(GetSaveGameDialog(), d) << bad;
    }
    EXPECT_EQ(g_Errors.size(), 4u);
    EXPECT_EQ(g_Errors.back(), "The specified file name and/or path is invalid.");
    EXPECT_TRUE(fs::is_empty(Profile()));
    EXPECT_FALSE(fs::exists(root / "out.snr"));

    Type(d, "first");
    Click(d, kFileDlgAction);
    EXPECT_EQ(GetSaveGameDialog(), nullptr);
    // Still the four errors from before: the successful save reported nothing.
    EXPECT_EQ(g_Errors.size(), 4u);
    ASSERT_TRUE(fs::exists(Profile() / "first.snr"));
    // The game menu does not come back after a save; the game goes on.
    Pump();
    EXPECT_FALSE(game->IsPaused());
    EXPECT_FALSE(IsMenuPending());

    // The same name again: "no" to the overwrite writes nothing and keeps the dialog.
    const auto written = fs::last_write_time(Profile() / "first.snr");
    const auto size = fs::file_size(Profile() / "first.snr");
    ASSERT_EQ(ShowSaveGameDialog(kGameFileScenario, kFileDlgGameMenu), nullptr);
    d = GetSaveGameDialog();
    Pump();
    EXPECT_EQ(Text(d, kFileDlgName), "first");  // the newest row's name
    EXPECT_TRUE(Enabled(d, kFileDlgDelete));
    Click(d, kFileDlgAction);
    // As with the menus, the dialog hides behind its confirmation and returns on "no".
    EXPECT_FALSE(d->HasStyle(WS_VISIBLE));
    Answer(false);
    EXPECT_EQ(GetSaveGameDialog(), d);
    EXPECT_TRUE(d->HasStyle(WS_VISIBLE));
    EXPECT_EQ(fs::last_write_time(Profile() / "first.snr"), written);
    EXPECT_EQ(fs::file_size(Profile() / "first.snr"), size);
    // Typing unselects the row.
    Type(d, "second");
    // The list reacts to the typed text only after Pump. Without a selected row there is nothing
    // to delete, so that button goes off as well.
    Pump();
    EXPECT_EQ(d->List()->GetFirstSelected(), -1);
    EXPECT_FALSE(Enabled(d, kFileDlgDelete));
    Click(d, kFileDlgCancel);
    EXPECT_FALSE(fs::exists(Profile() / "second.snr"));
}

TEST_F(GameMenus, AReplayIsSavedAsDmoWhateverTheName) {
    ASSERT_EQ(ShowSaveGameDialog(kGameFileReplay, kFileDlgEndGameMenu), nullptr);
    CZRUISaveGameMenu* d = GetSaveGameDialog();
    ASSERT_NE(d, nullptr);
    // The replay extension is added, not exchanged: "match.snr" becomes "match.snr.dmo", and no
    // scenario file may appear.
    Type(d, "match.snr");
    Click(d, kFileDlgAction);
    // The streamed part is evaluated only when the check fails, so front() is not called on an
    // empty vector.
    EXPECT_TRUE(g_Errors.empty()) << g_Errors.front();
    EXPECT_TRUE(fs::exists(Profile() / "match.snr.dmo"));
    EXPECT_FALSE(fs::exists(Profile() / "match.snr"));
}

TEST_F(GameMenus, LoadingChecksTheFileAndAsksTheGameLoop) {
    ASSERT_EQ(SaveGame("profiles/default/good.snr"), nullptr);
    // A damaged copy: one byte of the game changed.
    {
        std::ifstream in(Profile() / "good.snr", std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), {});
        // XOR with a nonzero value is certain to change the byte while the length stays the same,
        // so the damage can be found only by checking the content.
        bytes[bytes.size() / 2] = static_cast<char>(bytes[bytes.size() / 2] ^ 0x55);
        std::ofstream(Profile() / "bad.snr", std::ios::binary) << bytes;
    }
    SetLocalTime(Profile() / "good.snr", 2020, 1, 1, 10, 0, 0);
    // An hour newer than the good file, which puts the damaged one in row 0, the row selected at
    // opening.
    SetLocalTime(Profile() / "bad.snr", 2020, 1, 1, 11, 0, 0);
    ASSERT_EQ(ShowLoadGameDialog(kGameFileScenario, kFileDlgGameMenu), nullptr);
    CZRUILoadGameMenu* d = GetLoadGameDialog();
    ASSERT_NE(d, nullptr);
    Pump();
    ASSERT_EQ(d->List()->ItemCount(), 2u);
    EXPECT_EQ(d->SelectedName(), "bad");
    EXPECT_TRUE(Enabled(d, kFileDlgAction));
    Click(d, kFileDlgAction);
    // The damaged file costs one error, leaves the dialog open and sets no request.
    ASSERT_EQ(g_Errors.size(), 1u);
    EXPECT_EQ(GetLoadGameDialog(), d);
    EXPECT_FALSE(GetShell().loadRequest);
    // Row 1 is the older file, "good".
    d->List()->SelectSingle(1, 1, 1);
    Pump();
    Click(d, kFileDlgAction);
    EXPECT_EQ(g_Errors.size(), 1u);
    EXPECT_EQ(GetLoadGameDialog(), nullptr);
    EXPECT_TRUE(GetShell().loadRequest);
    // The dialog loads nothing itself: it leaves a flag and the full path in the shell.
    EXPECT_EQ(GetShell().requestName, "profiles/default/good.snr");
}

TEST_F(GameMenus, DeletingTheLastRowSelectsTheNewLast) {
    for (int i = 0; i < 3; ++i) {
        const std::string name = "s" + std::to_string(i) + ".snr";
        Touch(Profile() / name);
        Touch(Profile() / (name + ".bmp"));
        // Minutes 0, 1 and 2 make the rows s2, s1, s0, so row 2 selected below is the oldest file,
        // s0.
        SetLocalTime(Profile() / name, 2020, 1, 1, 10, i, 0);
    }
    ASSERT_EQ(ShowLoadGameDialog(kGameFileScenario, kFileDlgGameMenu), nullptr);
    CZRUILoadGameMenu* d = GetLoadGameDialog();
    Pump();
    ASSERT_EQ(d->List()->ItemCount(), 3u);
    d->List()->SelectSingle(2, 1, 1);
    Pump();
    EXPECT_EQ(d->SelectedName(), "s0");
    Click(d, kFileDlgDelete);
    Answer(false);
    EXPECT_TRUE(fs::exists(Profile() / "s0.snr"));
    Click(d, kFileDlgDelete);
    Answer(true);
    EXPECT_FALSE(fs::exists(Profile() / "s0.snr"));
    // The picture saved beside the game goes with it.
    EXPECT_FALSE(fs::exists(Profile() / "s0.snr.bmp"));
    ASSERT_EQ(d->List()->ItemCount(), 2u);
    // Row 2 no longer exists, so the selection moves up to row 1, which is s1.
    EXPECT_EQ(d->SelectedName(), "s1");
    // A missing picture does not stop the deletion; the only row gone leaves nothing to act on.
    fs::remove(Profile() / "s2.snr.bmp");
    // The first round deletes s1, the second s2, whose picture was removed above.
    for (int i = 0; i < 2; ++i) {
        Click(d, kFileDlgDelete);
        Answer(true);
    }
    EXPECT_EQ(d->List()->ItemCount(), 0u);
    EXPECT_FALSE(Enabled(d, kFileDlgAction));
    EXPECT_FALSE(Enabled(d, kFileDlgDelete));
    EXPECT_TRUE(g_Errors.empty());
    EXPECT_TRUE(d->HasStyle(WS_VISIBLE));
}

TEST_F(GameMenus, TheLoadDialogsKindComboListsThatKind) {
    Touch(Profile() / "trip.adv");
    Touch(Profile() / "one.snr");
    Touch(Profile() / "match.dmo");
    // One file of each kind is present, so the selected name alone shows which kind is listed.
    ASSERT_EQ(ShowLoadGameDialog(kGameFileAdventure, kFileDlgEndGameMenu), nullptr);
    CZRUILoadGameMenu* d = GetLoadGameDialog();
    Pump();
    EXPECT_EQ(d->Kind(), kGameFileAdventure);
    EXPECT_EQ(d->SelectedName(), "trip");
    auto* combo = d->GetControlAs<CUIComboBox>(kFileDlgKind);
    ASSERT_NE(combo, nullptr);
    EXPECT_EQ(combo->List()->ItemCount(), 3u);
    // Single-map games and skirmishes are saved as kind 2: its row says so.
    const TListItem* second = combo->List()->Item(1);
    ASSERT_TRUE(second && second->text);
    EXPECT_STREQ(second->text, "Single map and skirmish");
    // Rows count from 0: row 2 is the replay kind, after adventure and scenario.
    combo->SetSelection(2, 1);
    Pump();
    EXPECT_EQ(d->Kind(), kGameFileReplay);
    EXPECT_EQ(d->SelectedName(), "match");
    Click(d, kFileDlgAction);
    // A replay sets a request flag of its own, while the path uses the same field as a load.
    EXPECT_TRUE(GetShell().replayRequest);
    EXPECT_EQ(GetShell().requestName, "profiles/default/match.dmo");
}

// The in-game interface's side of the menus: what the controller posts waits until Deliver, and
// the menu it opens is the real one on the test's desktop.
struct CMenuHost : IZRUserInputHost {
    // Only the code is kept; target and parameters are dropped, so Deliver hands the controller
    // bare events.
    void Post(IEventTarget*, uint32_t code, uint32_t, uint32_t) override { posts.push_back(code); }
    void Cancel(IEventTarget*, uint32_t) override {}
    bool Shift() override { return false; }
    bool Ctrl() override { return false; }
    CZRView* View() override { return nullptr; }
    // The host takes over the command it is given, so it has to free it even though nothing is
    // sent.
    void SendCmd(CZRCmdBase* cmd) override { delete cmd; }
    uint32_t NormalRandom(uint32_t) override { return 0; }
    void OpenMenu(bool endGame) override {
        CloseMenu();
        menu = CreateInGameMenu(desktop, endGame);
    }
    void CloseMenu() override {
        CWindow* m = menu;
        // Cleared before the delete, so that anything running during the menu's destruction finds
        // no menu here.
        menu = nullptr;
        delete m;
    }
    // Hands the posted menu events to the controller, as the event queue does.
    void Deliver(CZRUserInput& input) {
        // Loops until the queue is empty, since an event can post others. The entry is removed
        // before the controller is called, because that call may change `posts`.
        while (!posts.empty()) {
            TEvent e{};
            e.code = posts.front();
            posts.erase(posts.begin());
            input.OnEvent(&e);
        }
    }
    CWindow* desktop = nullptr;
    CUITemplateDialog* menu = nullptr;
    std::vector<uint32_t> posts;
};

// The controller is the program's for the test's length.
struct CInputScope {
    explicit CInputScope(CZRUserInput* input) { SetUserInputController(input); }
    // Takes the controller out again even when an assertion ends the test early.
    ~CInputScope() { SetUserInputController(nullptr); }
};

// Options in the game menu and in the end-of-game menu opens the options dialog over the game,
// the menu goes while it is open, and Cancel brings the same kind of menu back with the options as
// they were. The game menu keeps the game paused throughout; the end-of-game menu pauses nothing,
// the dialog alone does.
TEST_F(GameMenus, OptionsOpensTheInGameDialogAndCancelBringsTheMenuBack) {
    CMenuHost host;
    host.desktop = env->desktop;
    CZRUserInput input;
    input.SetHost(&host);
    input.SetupForPlayer(game->GetLocalPlayerIndex());
    // Declared after the host and the controller, so it is destroyed first and no dead controller
    // stays registered.
    CInputScope scope(&input);
    CZRPlayer* local = game->GetLocalPlayer();
    ASSERT_NE(local, nullptr);
    local->status = kPlayerInGame;
    const struct {
        int32_t status;
        const char* menuClass;
        int32_t mode;
        bool menuPauses;
    } cases[] = {
        {kPlayerInGame, CZRUIGameMenu::s_ClassName, kOptionsFromGameMenu, true},
        {2, CZRUIEndGameMenu::s_ClassName, kOptionsFromEndGameMenu, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.menuClass);
        local->status = c.status;
        // The controller picks the menu from the player's status set just above, so the status
        // must be in place before the event is delivered.
        input.PostOpenGameMenu();
        host.Deliver(input);
        ASSERT_NE(host.menu, nullptr);
        ASSERT_NE(host.menu->IsKindOf(c.menuClass), nullptr);
        EXPECT_EQ(game->IsPaused(), c.menuPauses);

        Click(host.menu, kGameMenuOptions);
        // Delivers the posted close of the menu; until then the menu and the options dialog exist
        // together.
        host.Deliver(input);
        EXPECT_EQ(host.menu, nullptr);
        CZRUIOptions* options = GetOptionsDialog();
        ASSERT_NE(options, nullptr);
        EXPECT_EQ(options->Mode(), c.mode);
        // The game's form of the dialog: its own OK and Cancel, the speeds shown, the game paused
        // by the dialog alone.
        EXPECT_EQ(options->FindChild(kOptionsOkFront), nullptr);
        EXPECT_EQ(options->FindChild(kOptionsCancelFront), nullptr);
        ASSERT_NE(options->FindChild(kOptionsCancelGame), nullptr);
        CWindow* speed = options->FindChild(OptionControlId(kOptGameSpeed));
        ASSERT_NE(speed, nullptr);
        EXPECT_TRUE(speed->HasStyle(WS_VISIBLE));
        EXPECT_TRUE(game->IsPaused());
        // One in both cases: the game menu has given back its pause by now, and the end-of-game
        // menu never held one.
        EXPECT_EQ(InGameDialogCount(), 1);
        EXPECT_EQ(GetPausedBanner(), nullptr);  // the player did not pause

        // The music turned down is heard at once; Cancel keeps the program's options.
        const TZROptions shown = GetOptions();
        auto* music = options->GetControlAs<CUIScroll>(OptionControlId(kOptMusicVolume));
        ASSERT_NE(music, nullptr);
        music->SendEvent(options, SB_DRAG, 5, music->Position());
        // The new volume is in the dialog's own values at this point; the checks after Cancel show
        // that the program's options did not keep it.
        EXPECT_EQ(options->Values().values[kOptMusicVolume], 5);
        options->FindChild(kOptionsCancelGame)->SendEvent(options, BN_CLICK, kOptionsCancelGame, 0);
        EXPECT_EQ(GetOptionsDialog(), nullptr);
        EXPECT_TRUE(GetOptions() == shown);
        EXPECT_EQ(GetOptions().values[kOptMusicVolume], shown.values[kOptMusicVolume]);

        // Closing the dialog took the pending menu and posted its opening; the menu exists only
        // after this delivery.
        host.Deliver(input);
        ASSERT_NE(host.menu, nullptr);
        EXPECT_NE(host.menu->IsKindOf(c.menuClass), nullptr);
        EXPECT_TRUE(host.menu->HasStyle(WS_VISIBLE));
        EXPECT_TRUE(input.IsMenuOpen());
        EXPECT_FALSE(IsMenuPending());
        EXPECT_EQ(game->IsPaused(), c.menuPauses);
        // The dialog's pause is gone, so what is left is the menu's own: one for the game menu,
        // none for the end-of-game menu.
        EXPECT_EQ(InGameDialogCount(), c.menuPauses ? 1 : 0);

        // Its Back closes it, and the game goes on.
        Click(host.menu, kGameMenuBack);
        host.Deliver(input);
        EXPECT_EQ(host.menu, nullptr);
        EXPECT_FALSE(input.IsMenuOpen());
        EXPECT_EQ(InGameDialogCount(), 0);
        EXPECT_FALSE(game->IsPaused());
    }
    local->status = kPlayerInGame;
}

}  // namespace game_menu_test
