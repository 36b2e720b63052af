#include "ingame/game_windows.h"

#include "session/game_loop.h"

#include <gtest/gtest.h>

#include <string>

namespace game_windows_test {

TEST(GameWindows, QuickSavePathFollowsTheKindOfGame) {
    struct Case {
        bool adventure;
        const char *folder, *word, *game, *want;
    };
    const Case cases[] = {
        {false, "profiles/anna", "quicksave", "Fordvale", "profiles/anna/quicksave.snr"},
        {true, "profiles/anna", "quicksave", "The Long Road", "profiles/anna/quicksave-The Long Road.adv"},
        {false, "", "quicksave", "", "quicksave.snr"},
        {false, "profiles/anna", "", "", "profiles/anna/quicksave.snr"},          // no translation: the key
        {false, "profiles/anna", "schnell", "", "profiles/anna/schnell.snr"},      // the translated word
        {true, "profiles/anna", "quicksave", "../x/y", "profiles/anna/quicksave-.._x_y.adv"},  // stays in the folder
        {true, "profiles/anna", "a/b", "..", "profiles/anna/a_b-_.adv"},
    };
    for (const Case& c : cases) {
        TZRGameWindowContext context;
        context.adventure = c.adventure;
        context.profileFolder = c.folder;
        context.quickSaveWord = c.word;
        context.gameName = c.game;
        EXPECT_EQ(QuickSavePath(context), c.want) << c.game;
    }
}

TEST(GameWindows, QuickSaveAndLoadAreTheGameLoopsRequests) {
    ResetShell();
    TZRGameWindowContext context;
    context.profileFolder = "profiles/anna";
    context.quickSaveWord = "quicksave";
    QuickSave(context);
    EXPECT_TRUE(GetShell().saveRequest);
    EXPECT_FALSE(GetShell().loadRequest);
    EXPECT_EQ(GetShell().requestName, "profiles/anna/quicksave.snr");
    ResetShell();
    context.adventure = true;
    context.gameName = "Trail";
    QuickLoad(context);
    EXPECT_TRUE(GetShell().loadRequest);
    EXPECT_EQ(GetShell().requestName, "profiles/anna/quicksave-Trail.adv");
    ResetShell();
}

int g_Saves = 0, g_Loads = 0, g_Diplomacy = 0;
bool g_LastAdventure = false, g_DiplomacyOpen = false;

TEST(GameWindows, OpenersGetTheGameKindAndDiplomacyKeepsOutOfAdventures) {
    TZRGameWindowContext single, adventure;
    adventure.adventure = true;
    // Without openers nothing happens (a log line).
    ResetGameWindowOpeners();
    OpenSaveGameDialog(single);
    OpenDiplomacyWindow(single);

    TZRGameWindowOpeners o;
    o.openSaveDialog = [](bool adv) { ++g_Saves, g_LastAdventure = adv; };
    o.openLoadDialog = [](bool adv) { ++g_Loads, g_LastAdventure = adv; };
    o.openDiplomacy = [] { ++g_Diplomacy; };
    o.diplomacyOpen = [] { return g_DiplomacyOpen; };
    SetGameWindowOpeners(o);
    OpenSaveGameDialog(adventure);
    EXPECT_EQ(g_Saves, 1);
    EXPECT_TRUE(g_LastAdventure);
    OpenLoadGameDialog(single);
    EXPECT_EQ(g_Loads, 1);
    EXPECT_FALSE(g_LastAdventure);
    OpenDiplomacyWindow(adventure);
    EXPECT_EQ(g_Diplomacy, 0);
    OpenDiplomacyWindow(single);
    EXPECT_EQ(g_Diplomacy, 1);
    g_DiplomacyOpen = true;
    OpenDiplomacyWindow(single);
    EXPECT_EQ(g_Diplomacy, 1);
    ResetGameWindowOpeners();
}

}  // namespace game_windows_test
