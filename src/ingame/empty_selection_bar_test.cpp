// The game-menu bar: which buttons each kind of game offers, what the buttons do and the help a
// right click opens, on the demo's templates of both races.
#include "ingame/empty_selection_bar.h"

#include "engine/core/resource_loader.h"
#include "engine/files/mounts.h"
#include "engine/graphics/bmp_file.h"
#include "engine/graphics/event_codes.h"
#include "engine/graphics/font_glyph.h"
#include "engine/graphics/resource_hooks.h"
#include "engine/graphics/rl_cache.h"
#include "engine/graphics/window_test_support.h"
#include "engine/ui/ui_button.h"
#include "game/world/player.h"
#include "game/world/world.h"
#include "ingame/help_topic.h"
#include "ingame/user_input.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace empty_selection_bar_test {

// The buttons in id order as a row of letters: upper case enabled, lower case disabled.
std::string Row(const TZREmptyBarGame& g) {
    // A letter's place is the id minus kEmptyBarGameMenu, so the order has to follow the enum.
    const char letters[] = "MNSLDCZHP";  // menu, notes, save, load, diplomacy, chat, zoom map, help, party
    std::string row;
    for (uint32_t i = 0; i < 9; ++i) {
        const char c = letters[i];
        // The shift turns 'N' into 'n' for a disabled button.
        row += EmptyBarButtonEnabled(kEmptyBarGameMenu + i, g) ? c : static_cast<char>(c - 'A' + 'a');
    }
    return row;
}

TEST(EmptySelectionBar, EachKindOfGameEnablesItsButtons) {
    struct Case {
        const char* what;
        TZREmptyBarGame game;  // replay, multiplayer, game over, adventure
        const char* row;
    };
    // "MnSLdCZHp" reads: notes, diplomacy and party disabled, the other six enabled. The three
    // replay rows are the same whatever the other flags say, because the replay flag is asked
    // first or alone decides the answer.
    const Case cases[] = {
        {"single-player scenario", {false, false, false, false}, "MnSLdCZHp"},
        {"multiplayer game", {false, true, false, false}, "MnslDCZHp"},
        {"adventure", {false, false, false, true}, "MNSLdCZHP"},
        {"scenario after the game is over: quick load still works", {false, false, true, false}, "MnsLdCZHp"},
        {"adventure after the game is over", {false, false, true, true}, "MNsLdCZHP"},
        {"multiplayer game over", {false, true, true, false}, "MnslDCZHp"},
        {"replay of a scenario: the party button too", {true, false, false, false}, "MnsldcZHP"},
        {"replay of a multiplayer game", {true, true, true, false}, "MnsldcZHP"},
        {"replay of an adventure", {true, false, false, true}, "MnsldcZHP"},
    };
    for (const Case& c : cases) EXPECT_EQ(Row(c.game), c.row) << c.what;
    // The ids just below 4097 and just above 4105 belong to no button.
    EXPECT_FALSE(EmptyBarButtonEnabled(4096, TZREmptyBarGame{}));
    EXPECT_FALSE(EmptyBarButtonEnabled(4106, TZREmptyBarGame{}));
}

// A host that records what the buttons ask for.
struct CBarHost : IZRUserInputHost {
    // Keeps the event code alone, which is enough to recognise the request for the game menu.
    void Post(IEventTarget*, uint32_t code, uint32_t, uint32_t) override { posts.push_back(code); }
    void Cancel(IEventTarget*, uint32_t) override {}
    bool Shift() override { return false; }
    bool Ctrl() override { return false; }
    CZRView* View() override { return nullptr; }
    // The host takes ownership of the command, so even one that does nothing with it has to delete
    // it.
    void SendCmd(CZRCmdBase* cmd) override { delete cmd; }
    uint32_t NormalRandom(uint32_t) override { return 0; }
    // Texts are stored under "section.key". A missing entry answers false and leaves the output as
    // it was, like a constant that is not defined.
    bool ConstantText(const char* section, const char* key, std::string* out) override {
        auto it = texts.find(std::string(section) + "." + key);
        if (it == texts.end()) return false;
        *out = it->second;
        return true;
    }
    void KeyAction(EKeyAction action) override { actions.push_back(action); }
    void ToggleZoomMap() override { ++zoomToggles; }
    std::vector<uint32_t> posts;
    std::vector<EKeyAction> actions;
    std::map<std::string, std::string> texts;
    int zoomToggles = 0;
};

// Runs its tests once for each bar template; the parameter is the template's path.
class BarTest : public ::testing::TestWithParam<const char*> {
protected:
    // Mounts, bitmap and font loaders and the cache's loader have to be ready before the bar is
    // built, since LoadError is asked right after the constructor. The controller is installed
    // globally because the bar looks it up through GetUserInputController.
    void SetUp() override {
        ResetMountsForTests();
        InitMounts(8);
        const std::string content = std::string(ZR_SOURCE_DIR) + "/content";
        ASSERT_EQ(MountOSFolder("gameini/", content + "/gameini"), nullptr);
        ASSERT_EQ(MountOSFolder("fonts/", content + "/local/english/fonts"), nullptr);
        InstallBitmapLoaders();
        InstallFontLoaders();
        DeleteRLCache();
        GetRLCache()->SetLoader(std::make_unique<CEngineResourceLoader>());
        input.SetHost(&host);
        SetUserInputController(&input);
        ResetHelpTopic();
        // Edges are inclusive: the bar is 800 by 54 pixels at the bottom of the 800 by 600
        // desktop.
        bar = new CZRUIEmptySelectionMenu(env.desktop, TRect16{0, 546, 799, 599}, GetParam());
        ASSERT_EQ(bar->LoadError(), nullptr) << GetParam();
        bar->Open();
    }
    // The bar goes first, while the controller and the resource cache it uses still exist. The
    // global controller pointer is cleared before the member it points to dies.
    void TearDown() override {
        delete bar;
        SetUserInputController(nullptr);
        ResetHelpTopic();
        DeleteRLCache();
        ResetGraphicsLoaders();
        ResetMountsForTests();
    }
    CWindow* Button(uint32_t id) { return bar->FindChild(id); }
    // Sends the click straight to the bar in the button's name, past the button's own mouse
    // handling. A click on a disabled button therefore does arrive, and the bar's own check has to
    // stop it.
    void Click(uint32_t id) {
        CWindow* b = Button(id);
        ASSERT_NE(b, nullptr) << id;
        b->SendEvent(bar, BN_CLICK, id, 0);
    }
    // The middle of the button, where a right click on it is released.
    TPoint16 Middle(uint32_t id) {
        // The button must exist; a missing one is not caught here.
        const TRect16& r = Button(id)->Rect();
        return TPoint16{static_cast<int16_t>((r.left + r.right) / 2), static_cast<int16_t>((r.top + r.bottom) / 2)};
    }

    // Declared first, so the desktop outlives the other members.
    window_test::DesktopEnv env{800, 600};
    CBarHost host;
    CZRUserInput input;
    CZRUIEmptySelectionMenu* bar = nullptr;
};

TEST_P(BarTest, OutsideAGameTheButtonsOfAScenarioWorkAndRunTheirActions) {
    EXPECT_STREQ(bar->GetClassName(), "CZRUIEmptySelectionMenu");
    for (uint32_t id = kEmptyBarGameMenu; id <= kEmptyBarParty; ++id) {
        ASSERT_NE(Button(id), nullptr) << id;
        // No game runs, so the buttons must match the all-false state: notes, diplomacy and party
        // disabled.
        EXPECT_EQ(!Button(id)->HasStyle(WS_DISABLED), EmptyBarButtonEnabled(id, TZREmptyBarGame{})) << id;
    }
    using Action = IZRUserInputHost::EKeyAction;
    Click(kEmptyBarQuickSave);
    Click(kEmptyBarQuickLoad);
    Click(kEmptyBarHelp);
    Click(kEmptyBarDiplomacy);  // disabled: nothing
    Click(kEmptyBarNotes);      // disabled: nothing
    // Five clicks but three actions, in click order: the two disabled buttons added nothing.
    EXPECT_EQ(host.actions, (std::vector<Action>{Action::QuickSave, Action::QuickLoad, Action::Help}));
    Click(kEmptyBarZoomMap);
    EXPECT_EQ(host.zoomToggles, 1);
    Click(kEmptyBarGameMenu);
    // The game menu is no key action; the controller posts it as an event through the host.
    EXPECT_EQ(host.posts, std::vector<uint32_t>{kUIEvtOpenMenu});

    // While the interface blocks the player's input the buttons do nothing.
    CZRPlayer* local = GetWorld().State().GetPlayer(0);
    ASSERT_NE(local, nullptr);
    // Player 0 belongs to the shared world, so his status is kept and put back at the end.
    const int32_t status = local->status;
    local->status = kPlayerInGame;
    input.SetupForPlayer(0);
    input.BlockUserInput(true, false);
    ASSERT_TRUE(input.IsUserInputBlocked());
    // Forgets the three actions from above, so that an empty list afterwards means something.
    host.actions.clear();
    // Quick save is enabled here and worked above, so it is the block that stops it now.
    Click(kEmptyBarQuickSave);
    EXPECT_TRUE(host.actions.empty());
    input.BlockUserInput(false, false);
    local->status = status;
}

TEST_P(BarTest, ARightClickReleasedOverAButtonOpensItsHelpTopic) {
    host.texts["GamePlay.QSaveHelp"] = "/Keys";
    host.texts["GamePlay.PartyHelp"] = "/Game";
    bar->OnMouse(EV_RBUTTONUP + EV_PARENT_OFFSET, Middle(kEmptyBarQuickSave));
    EXPECT_EQ(LastHelpTopic(), "/Keys");
    // Disabled buttons have their help too.
    bar->OnMouse(EV_RBUTTONUP + EV_PARENT_OFFSET, Middle(kEmptyBarParty));
    EXPECT_EQ(LastHelpTopic(), "/Game");
    // A key missing from the constants opens nothing.
    ResetHelpTopic();
    bar->OnMouse(EV_RBUTTONUP + EV_PARENT_OFFSET, Middle(kEmptyBarChat));
    // The topic was reset before the release, so an empty string means that nothing was opened
    // since.
    EXPECT_EQ(LastHelpTopic(), "");
    // Nor does a release over the bar's background.
    bar->OnMouse(EV_RBUTTONUP + EV_PARENT_OFFSET, TPoint16{790, 590});
    EXPECT_EQ(LastHelpTopic(), "");
}

// Both templates must hold all nine buttons under the expected ids, or the tests fail for that
// template.
INSTANTIATE_TEST_SUITE_P(BothRaces, BarTest,
                         ::testing::Values("gameini/cmdbar/empty_gaul.ini", "gameini/cmdbar/empty_rome.ini"));

}  // namespace empty_selection_bar_test
