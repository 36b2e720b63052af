// The statistics, diplomacy and inn map windows over the running demo game.
#include "menus/diplomacy_window.h"
#include "menus/ingame_dialogs.h"
#include "menus/statistics_window.h"
#include "menus/transportation_window.h"

#include "engine/core/resource_loader.h"
#include "engine/files/mounts.h"
#include "engine/files/os_files.h"
#include "engine/graphics/bmp_file.h"
#include "engine/graphics/event_codes.h"
#include "engine/graphics/font_glyph.h"
#include "engine/graphics/resource_hooks.h"
#include "engine/graphics/rl_cache.h"
#include "engine/graphics/window_test_support.h"
#include "engine/ui/ui_button.h"
#include "engine/ui/ui_dialog.h"
#include "engine/ui/ui_text.h"
#include "game/buildings/inn.h"
#include "ingame/game_controls.h"
#include "ingame/interface_wnd.h"
#include "script/environment.h"
#include "game/world/player.h"
#include "game/world/world.h"
#include "net/cmd_classes.h"
#include "session/adventure_game.h"
#include "session/basic_game.h"
#include "session/cmd_pump.h"
#include "session/game_loop.h"
#include "session/game_settings.h"
#include "session/session_test_util.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace ingame_windows_test {

namespace fs = std::filesystem;

// InstallInGameWindows takes plain function pointers, which cannot capture the fixture, so the
// desktop is reached through this global. Start sets it and TearDown clears it before the
// environment goes.
window_test::DesktopEnv* g_Env = nullptr;

// The cases sit on the carries: 3661000 ms is one hour, one minute and one second, a rest of 999
// ms is dropped, and from 360000000 ms on the hours take a third digit instead of wrapping.
TEST(StatisticsWindow, GameTimeReadsHoursMinutesAndSeconds) {
    const struct {
        uint32_t ms;
        const char* text;
    } cases[] = {
        {0, "Game time: 00:00:00"},
        {59000, "Game time: 00:00:59"},
        {3661000, "Game time: 01:01:01"},
        {99u * 3600000 + 59 * 60000 + 59000 + 999, "Game time: 99:59:59"},
        {360000000u, "Game time: 100:00:00"},
        {234u * 3600000 + 5 * 60000 + 6000, "Game time: 234:05:06"},
    };
    for (const auto& c : cases) EXPECT_EQ(FormatGameTimeLine(c.ms), c.text) << c.ms;
}

TEST(StatisticsWindow, ValuesShowTheirShareOfTheColumnsBest) {
    EXPECT_EQ(StatisticsValueText(0, 0), "0 (0%)");  // a column of zeros is scaled to 100
    EXPECT_EQ(StatisticsValueText(30, 30), "30 (100%)");
    // 10 * 100 / 30 is 33.3, and the fraction is cut off.
    EXPECT_EQ(StatisticsValueText(10, 30), "10 (33%)");
    // 4000000000 does not fit a signed 32-bit number, so this fails if the values or the
    // percentage are ever computed in 32 bits.
    EXPECT_EQ(StatisticsValueText(4000000000LL, 4000000000LL), "4000000000 (100%)");
}

TEST(InGameWindows, SwatchChannelsStretchFiveBitsToEight) {
    // Red has all five bits set, green is 16 and blue is 1, so the results are 255, 131 and 8;
    // three different values also reveal swapped channels.
    const TSwatchColor c = SwatchColor(0x7C00 | (16 << 5) | 1);
    EXPECT_EQ(c.red, 255);
    EXPECT_EQ(c.green, 16 * 255 / 31);
    EXPECT_EQ(c.blue, 255 / 31);
}

TEST(DiplomacyWindow, TogglesInStateZeroMakeTheRelationWord) {
    // State 0 means the relation is on, so four zeros give the full word. Switching off only the
    // first toggle takes 0x01 away from 0x35 and leaves 0x34.
    const int32_t all[4] = {0, 0, 0, 0}, none[4] = {1, 1, 1, 1}, peaceOff[4] = {1, 0, 0, 0};
    EXPECT_EQ(RelationFromToggles(all), 0x35u);
    EXPECT_EQ(RelationFromToggles(none), 0u);
    EXPECT_EQ(RelationFromToggles(peaceOff), 0x34u);
}

// The demo game with `players` slots in use, a desktop, and the windows wired to both.
class WindowsGame : public ::testing::Test {
protected:
    // Each test works on its own copy of the content, so it may write files below root, as the
    // bullets test does. The process state is reset before mounting, and a failed assertion here
    // keeps the test body from running.
    void SetUp() override {
        root = session_test_util::CopyContentForTest("zr_windows_");
        session_test_util::ResetSessionProcess();
        InitMounts(kDefaultMountCapacity);
        ASSERT_EQ(MountOSFolder("", root.string()), nullptr);
        ASSERT_EQ(StartGameProgram(), nullptr);
    }
    // Each test calls this first, because only the test knows which settings it wants; game and
    // env are null until then. The windows are installed after the desktop exists and the game is
    // hooked after it has started.
    void Start(const char* settings = "data/settings.xml") {
        ASSERT_EQ(LoadSettingsFile(settings, &GetShell().settings), nullptr);
        ASSERT_EQ(CreateGameForSettings(), nullptr);
        ASSERT_EQ(StartCurrentGame(), nullptr);
        game = GetCurrentGame();
        ASSERT_NE(game, nullptr);
        InstallBitmapLoaders();
        InstallFontLoaders();
        // The old cache is dropped before the loader is set, so pictures come from this test's own
        // content folder.
        DeleteRLCache();
        GetRLCache()->SetLoader(std::make_unique<CEngineResourceLoader>());
        env = std::make_unique<window_test::DesktopEnv>(1024, 768);
        g_Env = env.get();
        InstallInGameWindows([]() -> CWindow* { return g_Env ? g_Env->desktop : nullptr; }, nullptr);
        HookGameToInGameWindows(*game);
        // The tests count pauses from a running clock. Were the game still paused here, the first
        // dialog would take that for the player's own pause and the last one would not resume.
        game->Resume(0);
    }
    // Slots 0 .. n-1 in use, the others not.
    void UsePlayers(int32_t n) {
        // Writes each slot, so a test can call it again with another number. PlayersInUse looks at
        // the control, the real flag and the player's status, so all three are set together; a
        // leftover status could otherwise keep a slot in the list.
        TZRBasicGameSettings* s = game->GetSettings();
        for (int32_t i = 0; i < kGamePlayerCount; ++i) {
            s->playerdata[i].real = i < n ? 1 : 0;
            s->playerdata[i].control = i < n ? 1 : kPlayerDisabled;
            game->GetPlayer(i)->status = i < n ? kPlayerInGame : 0;
            // Only empty names are filled in; a name that came with the settings stays.
            if (i < n && game->GetPlayer(i)->name.empty()) game->GetPlayer(i)->name = "P" + std::to_string(i);
        }
    }
    // Undoes Start and SetUp in reverse: the windows close while their desktop and the game still
    // exist, the game ends before the program stops, and the mounts are freed before the folder
    // below them is deleted.
    void TearDown() override {
        RemoveInGameWindows();
        g_Env = nullptr;
        env.reset();
        DeleteRLCache();
        ResetGraphicsLoaders();
        if (CZRBasicGame* g = GetCurrentGame()) {
            // End is for a loaded map only, while DoneGame is due for a game that never got that
            // far as well.
            if (g->mapLoaded) g->End();
            g->DoneGame();
        }
        StopGameProgram();
        session_test_util::ResetSessionProcess();
        FreeMounts();
        fs::remove_all(root);
    }
    // Gives an empty string when the control is missing or is not a text, so a wrong id shows up
    // as a failed comparison rather than a crash.
    static std::string Text(CUITemplateDialog* d, uint32_t id) {
        char buffer[512] = {};
        if (auto* t = d->GetControlAs<CUITextW>(id)) t->GetText(buffer, sizeof buffer);
        return buffer;
    }
    // A missing control counts as not shown, so a false result alone does not prove that the
    // control exists.
    static bool Shown(CUITemplateDialog* d, uint32_t id) {
        CWindow* w = d->FindChild(id);
        return w && w->HasStyle(WS_VISIBLE);
    }
    // Sends the click straight to the dialog, without mouse or hit test. A click on a closing
    // button destroys the dialog, so the callers do not use their pointer afterwards and open the
    // window anew.
    static void Click(CUITemplateDialog* d, uint32_t id) {
        CWindow* source = d->FindChild(id);
        ASSERT_NE(source, nullptr) << id;
        // The button itself never sees this click, so its toggle state is advanced by hand, and
        // before the event, so that the dialog's handler finds the new state.
        if (auto* b = ZrCast<CUIButton>(source); b && (b->GetStyle() & BS_TOGGLE)) b->SetToggleState(b->ToggleState() + 1, 0);
        TEvent e{};
        e.code = BN_CLICK;
        e.source = source;
        d->OnEvent(&e);
    }
    // Counts the commands that wait in the pump. Tests compare it with an earlier count, not with
    // zero, because the running game may have queued commands of its own.
    size_t Sent() { return game->Pump().Pending().CommandCount(); }

    fs::path root;
    CZRBasicGame* game = nullptr;
    std::unique_ptr<window_test::DesktopEnv> env;
};

TEST_F(WindowsGame, StatisticsRowsFollowThePlayersAndPagesFillTheirColumns) {
    Start();
    UsePlayers(5);
    CZRGameStats& stats = game->Stats();
    // The records are filled before the window opens, since a page reads its numbers when it is
    // shown.
    stats.GetRecord(0).gold = 300;
    stats.GetRecord(1).gold = 100;
    stats.GetRecord(2).units_killed = 9;
    CZRUIStatisticsWnd* w = OpenStatisticsWindow();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->Rows(), (std::vector<int32_t>{0, 1, 2, 3, 4}));
    // A cell's id is the base plus 16 per row plus the column. With five players, rows 0 to 4 show
    // columns 0 to 3; column 4 stays hidden on this page, as do rows 5 to 7.
    for (uint32_t r = 0; r < 8; ++r)
        for (uint32_t c = 0; c <= 4; ++c) EXPECT_EQ(Shown(w, kStatsRowBase + 16 * r + c), r < 5 && c < 4) << r << " " << c;
    // Resources: two columns, the third hidden; gold 300, 100 and 0 against the best, food all 0.
    EXPECT_EQ(Text(w, kIdTitle), "Resources");
    EXPECT_FALSE(Shown(w, kStatsHeader1 + 2));
    EXPECT_FALSE(Shown(w, kStatsRowBase + 4));
    EXPECT_EQ(Text(w, kStatsRowBase + 2), "300 (100%)");
    // Row 1, column 2: player 1's 100 gold against the best of 300 is 33.3 percent, cut to 33.
    EXPECT_EQ(Text(w, kStatsRowBase + 16 + 2), "100 (33%)");
    EXPECT_EQ(Text(w, kStatsRowBase + 32 + 3), "0 (0%)");
    EXPECT_EQ(Text(w, kStatsRowBase + 1), game->GetPlayer(0)->name);
    // Searching backwards from position 0 tests for a prefix, which leaves the seconds open
    // because they depend on how long the test took.
    EXPECT_EQ(Text(w, kStatsGameTime).rfind("Game time: 00:00:", 0), 0u);
    // Units: three columns, read when the page is shown.
    stats.GetRecord(3).units_killed = 3;
    Click(w, kStatsUnitsButton);
    EXPECT_EQ(w->CurrentPage(), kStatsUnitsButton);
    EXPECT_EQ(Text(w, kStatsHeader1), "Killed");
    EXPECT_TRUE(Shown(w, kStatsHeader1 + 2));
    EXPECT_TRUE(Shown(w, kStatsRowBase + 4));
    EXPECT_EQ(Text(w, kStatsRowBase + 32 + 2), "9 (100%)");
    // Player 3's kills were entered while the window was already open, so the value appears only
    // if the page reads the records again; 3 of 9 is 33 percent.
    EXPECT_EQ(Text(w, kStatsRowBase + 48 + 2), "3 (33%)");
    Click(w, kStatsScoresButton);
    EXPECT_EQ(Text(w, kStatsRowBase + 2), "10 (100%)");  // military of a player without fights
    Click(w, kStatsCloseButton);
    EXPECT_EQ(GetStatisticsWindow(), nullptr);
}

TEST_F(WindowsGame, NoStatisticsWithoutPlayersOrInAnAdventure) {
    Start();
    UsePlayers(0);
    EXPECT_EQ(OpenStatisticsWindow(), nullptr);
    EXPECT_EQ(GetStatisticsWindow(), nullptr);
    // With two players the window could open again, so the second refusal is due to the adventure
    // flag alone.
    UsePlayers(2);
    game->adventure = true;
    EXPECT_EQ(OpenStatisticsWindow(), nullptr);
}

TEST_F(WindowsGame, DiplomacyLosesFortyPixelsPerMissingRow) {
    Start();
    UsePlayers(8);
    CZRUIDiplomacyWnd* w = OpenDiplomacyWindow();
    ASSERT_NE(w, nullptr);
    // Eight slots are in use and the local player is not listed, which leaves seven rows.
    ASSERT_EQ(w->Rows().size(), 7u);
    const int32_t full = w->Rect().bottom - w->Rect().top;
    // Measured from the window's own top, because the window may also stand elsewhere on the
    // desktop when its height changes.
    const int32_t okFull = w->FindChild(kDiplomacyOK)->Rect().top - w->Rect().top;
    // The first window has to go, or the next call would hand it back with its seven rows.
    CloseDiplomacyWindow();
    UsePlayers(4);
    w = OpenDiplomacyWindow();
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(w->Rows().size(), 3u);
    // Three rows instead of seven are four missing ones, and 4 * 40 is 160; the OK button moves up
    // by the same amount.
    EXPECT_EQ(full - (w->Rect().bottom - w->Rect().top), 160);
    EXPECT_EQ(okFull - (w->FindChild(kDiplomacyOK)->Rect().top - w->Rect().top), 160);
    // Row r starts at id 16 + 16 * r, so row 2 is the last one shown and rows 3 and 6 are hidden.
    EXPECT_TRUE(Shown(w, 16 + 16 * 2));
    EXPECT_FALSE(Shown(w, 16 + 16 * 3));
    EXPECT_FALSE(Shown(w, 16 + 16 * 6 + 10));
    // The indicators cannot be changed.
    EXPECT_TRUE(w->FindChild(16 + 6)->HasStyle(WS_DISABLED));
    // A second request keeps the one window; an adventure has none.
    EXPECT_EQ(OpenDiplomacyWindow(), w);
    CloseDiplomacyWindow();
    game->adventure = true;
    EXPECT_EQ(OpenDiplomacyWindow(), nullptr);
}

TEST_F(WindowsGame, DiplomacyWithoutOtherPlayersOpensNothing) {
    Start();
    // The one player in use is the local one, so nobody is left to list.
    UsePlayers(1);
    EXPECT_EQ(OpenDiplomacyWindow(), nullptr);
    EXPECT_EQ(GetDiplomacyWindow(), nullptr);
}

TEST_F(WindowsGame, DiplomacyOkSendsOneCommandPerChangedRowAndCancelNone) {
    Start();
    UsePlayers(3);
    const int32_t local = game->GetLocalPlayerIndex();
    // The ids below rely on this: with the local player in slot 0, the first row, ids from 16 on,
    // belongs to player 1.
    ASSERT_EQ(local, 0);
    CZRPlayer* me = game->GetLocalPlayer();
    // The relations are set directly on the player, so no command is queued and the count taken
    // next is the baseline.
    me->SetRelation(*game->GetPlayer(1), kRelationAllied | kRelationSharedView);
    me->SetRelation(*game->GetPlayer(2), kRelationAllied);
    const size_t before = Sent();

    CZRUIDiplomacyWnd* w = OpenDiplomacyWindow();
    ASSERT_NE(w, nullptr);
    Click(w, kDiplomacyOK);  // nothing changed
    EXPECT_EQ(GetDiplomacyWindow(), nullptr);
    EXPECT_EQ(Sent(), before);

    w = OpenDiplomacyWindow();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->GetControlAs<CUIButton>(16 + 2)->ToggleState(), 0);  // peace set: state 0
    Click(w, 16 + 2);                                                   // peace off toward player 1
    Click(w, kDiplomacyCancel);
    // Cancel drops the toggle: the count has not moved, and the next window starts from the
    // player's relations again.
    EXPECT_EQ(Sent(), before);

    w = OpenDiplomacyWindow();
    ASSERT_NE(w, nullptr);
    Click(w, 16 + 2);
    Click(w, kDiplomacyOK);
    // Two rows are listed but only player 1's changed, hence a single command.
    ASSERT_EQ(Sent(), before + 1);
    // The newest command stands last in the list of the player who gave it; the cast gives null if
    // it is of another kind.
    auto* cmd = dynamic_cast<CZRDiplomacyChange*>(game->Pump().Pending().lists[local].back().get());
    ASSERT_NE(cmd, nullptr);
    EXPECT_EQ(cmd->player1, 0);
    EXPECT_EQ(cmd->player2, 1);
    // Switching peace off removes the allied bits and leaves the shared view the row had before.
    EXPECT_EQ(cmd->relations, static_cast<uint32_t>(kRelationSharedView));
    EXPECT_EQ(cmd->relations & kRelationAllied, 0u);
    // Nothing changed before the command runs.
    EXPECT_EQ(me->GetRelation(1), static_cast<uint32_t>(kRelationAllied | kRelationSharedView));

    // The allied toggle alone: one command for player2 -1.
    w = OpenDiplomacyWindow();
    ASSERT_NE(w, nullptr);
    Click(w, kDiplomacyAllied);
    Click(w, kDiplomacyOK);
    // The first command is still waiting, so the reopened window shows the old relations. No row
    // differs from them, and the allied toggle accounts for the one new command.
    ASSERT_EQ(Sent(), before + 2);
    cmd = dynamic_cast<CZRDiplomacyChange*>(game->Pump().Pending().lists[local].back().get());
    ASSERT_NE(cmd, nullptr);
    EXPECT_EQ(cmd->player2, -1);
    // The command carries the wanted value while the player still has the old one, so the two are
    // opposites.
    EXPECT_EQ(cmd->allied, me->allied ? 0 : 1);
}

TEST_F(WindowsGame, AnIncomingChangeUpdatesOnlyTheIndicators) {
    Start();
    UsePlayers(2);
    CZRUIDiplomacyWnd* w = OpenDiplomacyWindow();
    ASSERT_NE(w, nullptr);
    Click(w, 16 + 3);  // the local player's shared view toward player 1, not yet sent
    // Remembers the state after the unsent click, which the refresh below must not overwrite.
    const int16_t mine = w->GetControlAs<CUIButton>(16 + 3)->ToggleState();
    // Run directly instead of through the pump, as if player 1's command had just arrived; the
    // window hears of it through the hook that Start installed.
    CZRDiplomacyChange change;
    change.BindToPlayer(game->GetPlayer(1));
    change.player1 = 1;
    change.player2 = 0;
    change.relations = kRelationAllied | kRelationSupport;
    change.Execute();
    EXPECT_EQ(game->GetPlayer(1)->GetRelation(0), static_cast<uint32_t>(kRelationAllied | kRelationSupport));
    // State 0 is a relation that is set: peace and support read 0, and the view, which the command
    // left out, reads 1.
    EXPECT_EQ(w->GetControlAs<CUIButton>(16 + 6)->ToggleState(), 0);  // their peace
    EXPECT_EQ(w->GetControlAs<CUIButton>(16 + 7)->ToggleState(), 1);  // their view: clear
    EXPECT_EQ(w->GetControlAs<CUIButton>(16 + 8)->ToggleState(), 0);  // their support
    EXPECT_EQ(w->GetControlAs<CUIButton>(16 + 3)->ToggleState(), mine);
}

// ---- the inn map ----

// Three inn records: two on the current map (one of them closed), one hidden, one on another map.
struct InnFixture {
    // Returns the inn's number, read from the record's path after its first six characters. The
    // same number serves GetInnPath and the window's constructor.
    int32_t Add(const char* name, const char* map, TPoint pos, int32_t state) {
        const std::string path = CreateInnRecord(nullptr);
        SetInnName(path, name);
        SetInnDisplayName(path, std::string("The ") + name);
        CZREnvironment* env = GetEnvironment();
        // The map is written straight into the environment, under the record's own path.
        env->WriteString((path + "map_folder").c_str(), map);
        SetInnPos(path, pos);
        WriteInnState(path, state);
        return static_cast<int32_t>(std::stoi(path.substr(6)));
    }
};

TEST_F(WindowsGame, TheInnMapShowsStatesAndTravelsOnlyToOpenInns) {
    Start();
    InnFixture inns;
    const std::string here = game->mapName;
    const int32_t home = inns.Add("Home", here.c_str(), {100, 100}, kInnOpen);
    inns.Add("Shut", here.c_str(), {200, 100}, kInnClosed);
    inns.Add("Ghost", here.c_str(), {300, 100}, kInnHidden);
    inns.Add("Far", "Elsewhere", {380, 280}, kInnOpen);
    // Makes a record and deletes it at once, so the window has to cope with a freed slot.
    DeleteInnRecord(GetInnPath(inns.Add("Gone", here.c_str(), {0, 0}, kInnOpen)));

    // Built directly from an inn number, since the test has records but no inn building to open it
    // with. The test never deletes the window; closing it does that.
    auto* w = new CZRUITransportationWnd(env->desktop, home);
    w->Start();
    EXPECT_TRUE(game->IsPaused());
    EXPECT_EQ(InGameDialogCount(), 1);
    ASSERT_EQ(w->Inns().size(), 4u);  // the freed slot is left out
    EXPECT_EQ(w->Inns()[static_cast<size_t>(w->CurrentInn())].name, "Home");
    EXPECT_EQ(w->StatusText(), "Select an inn to visit or rightclick to cancel.");
    // Inn positions are relative to the map picture, so the mouse points below add the map's
    // origin to them.
    const TPoint16 o = w->MapOrigin();
    auto move = [&](int32_t x, int32_t y) {
        w->OnMouse(EV_MOUSEMOVE + EV_PARENT_OFFSET, TPoint16{static_cast<int16_t>(o.x + x), static_cast<int16_t>(o.y + y)});
    };
    move(300, 100);  // hidden: no hit
    EXPECT_EQ(w->HotInn(), -1);
    EXPECT_EQ(w->StatusText(), "Select an inn to visit or rightclick to cancel.");
    // One pixel beside the inn's position in both directions, so the hit has to allow some
    // distance.
    move(201, 99);  // closed: said, never selected; a click does nothing
    EXPECT_EQ(w->HotInn(), -1);
    EXPECT_EQ(w->StatusText(), "This inn (The Shut) is closed.");
    w->OnMouse(EV_LBUTTONUP + EV_PARENT_OFFSET, TPoint16{static_cast<int16_t>(o.x + 201), static_cast<int16_t>(o.y + 99)});
    ASSERT_EQ(GetTransportationWindow(), w);
    move(380, 280);
    EXPECT_EQ(w->StatusText(), "Click to visit this inn (The Far).");
    // An index into Inns: Home is 0, Shut 1, Ghost 2 and Far 3, so the hidden inn keeps its place
    // in the list.
    EXPECT_EQ(w->HotInn(), 3);
    // Not an adventure: nothing travels and the window waits for the change of maps.
    w->OnMouse(EV_LBUTTONUP + EV_PARENT_OFFSET, TPoint16{static_cast<int16_t>(o.x + 380), static_cast<int16_t>(o.y + 280)});
    EXPECT_EQ(GetTransportationWindow(), w);
    // A second use of an inn opens no second window.
    EXPECT_EQ(OpenTransportationWindow(nullptr), w);
    // The inn the player came from is the way out: a click on it closes the window, which counts
    // itself out and lets the game run again.
    move(100, 100);
    EXPECT_EQ(w->StatusText(), "Click this inn (The Home) to cancel.");
    w->OnMouse(EV_LBUTTONUP + EV_PARENT_OFFSET, TPoint16{static_cast<int16_t>(o.x + 100), static_cast<int16_t>(o.y + 100)});
    EXPECT_EQ(GetTransportationWindow(), nullptr);
    EXPECT_EQ(InGameDialogCount(), 0);
    EXPECT_FALSE(game->IsPaused());
}

TEST_F(WindowsGame, TheInnMapCancelsByRightClickEscapeAndTheChangeOfMaps) {
    Start();
    InnFixture inns;
    const int32_t home = inns.Add("Home", game->mapName.c_str(), {100, 100}, kInnOpen);
    // Each way of closing gets a window of its own, because the previous one is gone by then.
    auto open = [&] {
        auto* w = new CZRUITransportationWnd(env->desktop, home);
        w->Start();
        return w;
    };
    open()->OnMouse(EV_RBUTTONUP + EV_PARENT_OFFSET, TPoint16{0, 0});
    EXPECT_EQ(GetTransportationWindow(), nullptr);
    open()->OnKey(EV_KEYUP, kKeyEscape, 0);
    EXPECT_EQ(GetTransportationWindow(), nullptr);
    open();
    ASSERT_NE(game->hooks.closeTravelWindow, nullptr);
    game->hooks.closeTravelWindow();
    EXPECT_EQ(GetTransportationWindow(), nullptr);
    // The game runs only if all three closings counted themselves out; a single one missed would
    // leave the count above zero and the game paused.
    EXPECT_FALSE(game->IsPaused());
}

TEST_F(WindowsGame, TheSharedPauseCountResumesWithTheLastDialog) {
    Start();
    PushInGameDialog();
    PushInGameDialog();
    EXPECT_TRUE(game->IsPaused());
    PopInGameDialog();
    // One dialog is still counted, so the first pop must not resume the game.
    EXPECT_TRUE(game->IsPaused());
    PopInGameDialog();
    EXPECT_FALSE(game->IsPaused());
    PopInGameDialog();  // never below zero
    EXPECT_EQ(InGameDialogCount(), 0);
}

// ---- pictures ----

uint32_t PixelHash(CBitmap* b, const TRect16& r) {
    // Folds whole pixels into the hash by xor and multiplication, row by row, so their order
    // matters too. Both bounds are inclusive: 0, 0, 299, 79 covers 300 by 80 pixels.
    uint32_t h = 2166136261u;
    for (int32_t y = r.top; y <= r.bottom; ++y)
        for (int32_t x = r.left; x <= r.right; ++x) h = (h ^ b->GetPixel(x, y)) * 16777619u;
    return h;
}

// A centred title keeps both bullets at the same distance from its ends, whatever its length.
TEST_F(WindowsGame, MenuBackBulletsStandAtEqualDistancesFromACentredTitle) {
    Start();
    {
        // The stream lives in its own block, so the file is flushed and closed before the dialog
        // loads it.
        std::ofstream ini(root / "menuini/bullets.ini", std::ios::binary);
        ini << "[bullets Params]\nFont=data/fonts/zr7.apf\n\n[bullets]\nType=Dialog\nStyle=!HIDDEN\nRectWH=0, 0, 300, 80\n\n"
               "[bullets Objects]\nTitle=\n\n[Title]\nType=ZRMenuBack\nRect=0, 0, 299, 79\nId=5\nTextId=6\nFont=%Font%\nTextColor=230, 226, 200\n"
               "Text=Options\nImage=menuini/mpgame.bmp\nImageType=ABAAC\nTextYPos=8\nBulletYPos=2\nBulletTextDist=12\n"
               "LeftImage=menuini/combobutton.bmp,0,0\nRightImage=menuini/combobutton.bmp,0,0\n";
    }
    auto* d = new CUITemplateDialog(env->desktop, TRect16{}, 0);
    ASSERT_EQ(d->LoadFromFile("menuini/bullets.ini", nullptr, nullptr, kZRUITypeTable), nullptr);
    d->Open();
    auto* back = d->GetControlAs<CZRUIMenuBack>(5);
    ASSERT_NE(back, nullptr);
    ASSERT_TRUE(back->text && back->left && back->right);
    // Titles of very different widths go through the same control, so a bullet left at its old
    // place fails the distances below.
    for (const char* title : {"Options", "A much longer menu title", "X"}) {
        back->text->SetText(title, 1);
        back->PlaceBullets();
        int32_t x0 = 0, x1 = 0, line = 0, column = 0, right = 0;
        back->text->GetCharPos(0, &x0, &line, &column, &right);
        // The position behind the last character gives the text's right end.
        back->text->GetCharPos(back->text->Length(), &x1, &line, &column, &right);
        // Character positions count from the start of the text, which is shifted by the control's
        // offset; this turns them into the coordinates the bullets use.
        const int32_t shown = back->text->Rect().left - back->text->Offset();
        const int32_t textLeft = shown + x0, textRight = shown + x1;
        // A rectangle's right edge is still part of the bullet, so the gap begins one pixel later.
        // On the other side textRight already lies behind the text and needs no such step.
        EXPECT_EQ(textLeft - (back->left->Rect().right + 1), 12) << title;
        EXPECT_EQ(back->right->Rect().left - textRight, 12) << title;
        EXPECT_EQ(back->left->Rect().top, back->text->Rect().top + 2);
        // An odd number of spare pixels cannot be split evenly, so the margins may differ by one.
        EXPECT_NEAR(textLeft - back->text->Rect().left, back->text->Rect().right - textRight, 1) << title;
    }
    // The loop ended with the title X, while the hash belongs to the picture with Options.
    back->text->SetText("Options", 1);
    back->PlaceBullets();
    env->Settle();
    EXPECT_EQ(PixelHash(env->sw->BackBitmap(), window_test::R(0, 0, 299, 79)), 1404241283u);
    delete d;
}

TEST_F(WindowsGame, GoldenInnMap) {
    Start("data/adventure.xml");
    ASSERT_TRUE(game->adventure);
    auto* w = new CZRUITransportationWnd(env->desktop, 0);
    w->Start();
    ASSERT_EQ(w->Inns().size(), 3u);
    const TPoint16 o = w->MapOrigin();
    // The pointer is put on an inn first, so its status line is part of the hashed picture.
    w->OnMouse(EV_MOUSEMOVE + EV_PARENT_OFFSET, TPoint16{static_cast<int16_t>(o.x + 184), static_cast<int16_t>(o.y + 228)});
    EXPECT_EQ(w->StatusText(), "Click to visit this inn (Market Inn).");
    env->Settle();
    EXPECT_EQ(PixelHash(env->sw->BackBitmap(), w->Rect()), 286217693u);
}

// Two inns of Hillford: the party moves between them without a change of maps; the third inn
// lies on Riverend, which the adventure asks of the game loop at the next tick's beginning while
// the window waits for it.
TEST_F(WindowsGame, TheInnMapMovesThePartyOrAsksForTheOtherMap) {
    Start("data/adventure.xml");
    auto* w = new CZRUITransportationWnd(env->desktop, 0);
    w->Start();
    ASSERT_EQ(w->Inns().size(), 3u);
    const TPoint16 o = w->MapOrigin();
    // Moves before releasing, because the click acts on the inn that the pointer last hit. The
    // point is passed by value, since it comes out of a list owned by the window that this click
    // may close.
    auto click = [&](TPoint p) {
        const TPoint16 at{static_cast<int16_t>(o.x + p.x), static_cast<int16_t>(o.y + p.y)};
        w->OnMouse(EV_MOUSEMOVE + EV_PARENT_OFFSET, at);
        w->OnMouse(EV_LBUTTONUP + EV_PARENT_OFFSET, at);
    };
    click(w->Inns()[1].pos);
    EXPECT_EQ(GetTransportationWindow(), nullptr);
    EXPECT_FALSE(GetShell().changeMapRequest);
    EXPECT_EQ(game->mapName, "Hillford");
    // The party now stands at inn 1, so the second window starts from there.
    w = new CZRUITransportationWnd(env->desktop, 1);
    w->Start();
    click(w->Inns()[2].pos);
    EXPECT_EQ(GetTransportationWindow(), w);
    auto* adv = dynamic_cast<CZRGameAdv*>(game);
    ASSERT_NE(adv, nullptr);
    // The wish for Riverend is held by the adventure itself. No tick has run in this test, so the
    // shell's own request is still unset.
    EXPECT_TRUE(adv->IsMapChangePending());
    EXPECT_EQ(adv->PendingMap(), "Riverend");
    EXPECT_FALSE(GetShell().changeMapRequest);
}

}  // namespace ingame_windows_test
