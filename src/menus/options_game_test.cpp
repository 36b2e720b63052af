// The options dialog over the running demo game: the pause it counts, the speed it sends, and the
// front end's buttons it has no use for.
#include "menus/ingame_dialogs.h"
#include "menus/options.h"
#include "menus/options_dialog.h"

#include "engine/core/hash_ini.h"
#include "engine/core/resource_loader.h"
#include "engine/files/mounts.h"
#include "engine/graphics/bmp_file.h"
#include "engine/graphics/font_glyph.h"
#include "engine/graphics/resource_hooks.h"
#include "engine/graphics/rl_cache.h"
#include "engine/graphics/window_test_support.h"
#include "engine/ui/ui_button.h"
#include "engine/ui/ui_scroll.h"
#include "game/world/ports/network.h"
#include "game/world/ports/ports.h"
#include "game/world/world.h"
#include "net/cmd_classes.h"
#include "session/basic_game.h"
#include "session/game_loop.h"
#include "session/game_settings.h"
#include "session/session_test_util.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <vector>

namespace options_game_test {

namespace fs = std::filesystem;

// A plain global, because the desktop callback given to InstallInGameWindows captures nothing.
window_test::DesktopEnv* g_Env = nullptr;
// The speed of each set-speed command the dialog sends, in order; emptied before every test.
std::vector<int32_t> g_Speeds;

// A network port that reports peers, which is the condition under which an open dialog does not
// pause the game.
struct CPeers : IZRNetwork {
    bool HasConnectedPeers() const override { return true; }
};

// Runs the demo game from a temporary copy of the content. SetUp prepares the process; each test
// then calls Start itself, so it can first set options or a hook that the game's creation reads.
class OptionsInGame : public ::testing::Test {
protected:
    void SetUp() override {
        root = session_test_util::CopyContentForTest("zr_options_");
        session_test_util::ResetSessionProcess();
        InitMounts(kDefaultMountCapacity);
        // Mounted at the root, so names such as "data/settings.xml" resolve inside the copy.
        ASSERT_EQ(MountOSFolder("", root.string()), nullptr);
        ASSERT_EQ(StartGameProgram(), nullptr);
        ResetResolutionList();
        // The option table is global to the process, so an earlier test's values would otherwise
        // leak in.
        GetOptions() = TZROptions{};
        g_Speeds.clear();
    }
    // -1 leaves the speed variable, which enables the slider; any other value, such as 1500, fixes
    // it.
    void Start(int32_t gamespeed = -1) {
        ASSERT_EQ(LoadSettingsFile("data/settings.xml", &GetShell().settings), nullptr);
        // Changed before the game is created from these settings.
        GetShell().settings->gamespeed = gamespeed;
        ASSERT_EQ(CreateGameForSettings(), nullptr);
        ASSERT_EQ(StartCurrentGame(), nullptr);
        game = GetCurrentGame();
        ASSERT_NE(game, nullptr);
        InstallBitmapLoaders();
        InstallFontLoaders();
        DeleteRLCache();
        GetRLCache()->SetLoader(std::make_unique<CEngineResourceLoader>());
        env = std::make_unique<window_test::DesktopEnv>(1024, 768);
        g_Env = env.get();
        InstallInGameWindows([]() -> CWindow* { return g_Env ? g_Env->desktop : nullptr; }, nullptr);
        // Stands in for the real command path: it records the speed and deletes the command, which
        // it owns once sent.
        SetInGameCommandSender([](CZRCmdBase* cmd) {
            if (auto* speed = ZrCast<CZRCmdSetSpeed>(static_cast<CObject*>(cmd))) g_Speeds.push_back(speed->speed);
            delete cmd;
        });
        // Leaves the game running, so that a pause seen later comes from an open dialog.
        game->Resume(0);
    }
    // Takes things down in reverse: the windows and the global pointer go before the desktop they
    // refer to, and the game ends before the program stops. The mounts are freed before the folder
    // is removed.
    void TearDown() override {
        RemoveInGameWindows();
        g_Env = nullptr;
        env.reset();
        DeleteRLCache();
        ResetGraphicsLoaders();
        if (CZRBasicGame* g = GetCurrentGame()) {
            if (g->mapLoaded) g->End();
            g->DoneGame();
        }
        StopGameProgram();
        session_test_util::ResetSessionProcess();
        ResetResolutionList();
        GetOptions() = TZROptions{};
        FreeMounts();
        fs::remove_all(root);
    }
    // Sends the click as the button itself would, with the button as source. After an OK or Cancel
    // button `d` is deleted and must not be used again.
    static void Click(CZRUIOptions* d, uint32_t id) {
        CWindow* source = d->FindChild(id);
        ASSERT_NE(source, nullptr) << id;
        source->SendEvent(d, BN_CLICK, id, 0);
    }

    fs::path root;
    CZRBasicGame* game = nullptr;
    std::unique_ptr<window_test::DesktopEnv> env;
};

// Covers the whole path: opening adds one to the dialog count and pauses, OK sends the speed,
// stores the option and resumes.
TEST_F(OptionsInGame, TheDialogPausesTheGameUntilItClosesAndSendsTheSliderSpeed) {
    Start();
    const int32_t before = InGameDialogCount();
    CZRUIOptions* d = OpenOptionsDialog(kOptionsFromGameMenu);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(OpenOptionsDialog(kOptionsFromGameMenu), d);  // one at a time
    EXPECT_TRUE(game->IsPaused());
    EXPECT_EQ(InGameDialogCount(), before + 1);
    // The front end's buttons are gone; the speeds are there, the speed slider shows the game's.
    EXPECT_EQ(d->FindChild(kOptionsOkFront), nullptr);
    EXPECT_EQ(d->FindChild(kOptionsCancelFront), nullptr);
    // 4125 is the control of kOptGameSpeed.
    auto* speed = d->GetControlAs<CUIScroll>(4125);
    ASSERT_NE(speed, nullptr);
    EXPECT_FALSE(speed->HasStyle(WS_DISABLED));
    EXPECT_TRUE(speed->HasStyle(WS_VISIBLE));
    EXPECT_EQ(speed->Position(), GameSpeedToOption(game->GetSpeed()));
    // The slider at 50 sends the speed 1850 on OK.
    speed->SendEvent(d, SB_DRAG, 50, speed->Position());
    // The drag event alone has put 50 into the dialog's copy. OK does not reread the sliders, so
    // the slider's own position need not be moved.
    Click(d, kOptionsOkGame);
    EXPECT_EQ(GetOptionsDialog(), nullptr);
    EXPECT_EQ(g_Speeds, std::vector<int32_t>{1850});
    EXPECT_EQ(GetOptions().values[kOptGameSpeed], 50);
    EXPECT_FALSE(game->IsPaused());
    EXPECT_EQ(InGameDialogCount(), before);
}

// 83 survives the trip through the game: the hook starts the game at the speed for 83, and the
// dialog finds that the stored choice names this speed exactly, so it shows 83 without converting
// back.
TEST_F(OptionsInGame, TheChosenSpeedStartsTheNextGameAndIsShownAgainCancelKeepsIt) {
    GetOptions().values[kOptGameSpeed] = 83;
    SetStartSpeedHook(ChosenStartSpeed);
    Start();
    // The hook matters only while the game is created; it is removed so that it cannot affect
    // other tests.
    SetStartSpeedHook(nullptr);
    EXPECT_EQ(game->GetSpeed(), OptionToGameSpeed(83));
    CZRUIOptions* d = OpenOptionsDialog(kOptionsFromGameMenu);
    ASSERT_NE(d, nullptr);
    auto* speed = d->GetControlAs<CUIScroll>(4125);
    ASSERT_NE(speed, nullptr);
    EXPECT_EQ(speed->Position(), 83);
    Click(d, kOptionsCancelGame);
    EXPECT_EQ(GetOptions().values[kOptGameSpeed], 83);
    CHashIni written(32, 128);
    // No menu frame exists here, so closing writes the file at once, after Cancel too.
    ASSERT_EQ(written.Load("zrSettings.ini"), nullptr);
    int32_t stored = -1;
    EXPECT_EQ(written.GetInt(kOptionsSection, "GameSpeed", &stored), nullptr);
    EXPECT_EQ(stored, 83);
    EXPECT_TRUE(g_Speeds.empty());
}

// The slider shows the value for 1500 while the stored choice is 83. Moving the music slider makes
// the copy differ and copies the shown speed along with it; OK must put 83 back before storing.
TEST_F(OptionsInGame, AFixedSpeedIsShownButNeverTakenAsTheChoice) {
    GetOptions().values[kOptGameSpeed] = 83;
    Start(1500);
    CZRUIOptions* d = OpenOptionsDialog(kOptionsFromGameMenu);
    ASSERT_NE(d, nullptr);
    auto* speed = d->GetControlAs<CUIScroll>(4125);
    ASSERT_NE(speed, nullptr);
    EXPECT_EQ(speed->Position(), GameSpeedToOption(1500));
    auto* music = d->GetControlAs<CUIScroll>(4111);
    music->SendEvent(d, SB_DRAG, 5, music->Position());
    Click(d, kOptionsOkGame);
    EXPECT_EQ(GetOptions().values[kOptGameSpeed], 83);
    EXPECT_EQ(GetOptions().values[kOptMusicVolume], 5);
}

// With the speed fixed at 1500, OK takes the branch that applies and stores changes but skips the
// command.
TEST_F(OptionsInGame, AFixedSpeedDisablesItsSliderAndSendsNothing) {
    Start(1500);
    CZRUIOptions* d = OpenOptionsDialog(kOptionsFromEndGameMenu);
    ASSERT_NE(d, nullptr);
    auto* speed = d->GetControlAs<CUIScroll>(4125);
    ASSERT_NE(speed, nullptr);
    EXPECT_TRUE(speed->HasStyle(WS_DISABLED));
    // Another change makes the values differ; still no speed is sent.
    auto* music = d->GetControlAs<CUIScroll>(4111);
    music->SendEvent(d, SB_DRAG, 5, music->Position());
    Click(d, kOptionsOkGame);
    EXPECT_TRUE(g_Speeds.empty());
    EXPECT_EQ(GetOptions().values[kOptMusicVolume], 5);
}

TEST_F(OptionsInGame, ANetworkGameWithPeersIsNotPaused) {
    Start();
    CPeers peers;
    // Declared after `peers`, so the scope ends first and the port does not outlive the object it
    // points to.
    TZRPortScope<IZRNetwork> net(GetWorld().Ports().network, &peers);
    CZRUIOptions* d = OpenOptionsDialog(kOptionsFromGameMenu);
    ASSERT_NE(d, nullptr);
    EXPECT_FALSE(game->IsPaused());
    Click(d, kOptionsCancelGame);
    EXPECT_EQ(GetOptionsDialog(), nullptr);
    EXPECT_FALSE(game->IsPaused());
    // The dialog is counted even though it does not pause, so the count must return to 0.
    EXPECT_EQ(InGameDialogCount(), 0);
}

// The pause follows the count, not the single dialog: it goes from 1 to 2, back to 1 with the game
// still paused, and only 0 resumes it.
TEST_F(OptionsInGame, AnotherOpenDialogKeepsTheGamePausedAfterTheOptionsClose) {
    Start();
    PushInGameDialog();  // say, the inn map
    CZRUIOptions* d = OpenOptionsDialog(kOptionsFromGameMenu);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(InGameDialogCount(), 2);
    Click(d, kOptionsCancelGame);
    EXPECT_EQ(InGameDialogCount(), 1);
    EXPECT_TRUE(game->IsPaused());
    PopInGameDialog();
    EXPECT_FALSE(game->IsPaused());
}

}  // namespace options_game_test
