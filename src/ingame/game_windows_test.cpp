/*
 * Checks the quick save paths, the save and load requests made from them, and the dispatch to
 * installed window openers. The path test runs a table of contexts through QuickSavePath. The
 * request test reads the result back from the game loop's shell, and the opener test counts calls
 * in globals. Shell and openers are state shared by the whole process, so the tests reset them
 * around their own use.
 */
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
    // The word and the game name are filtered apart and then joined with "-", so "a/b" and "-x_1 "
    // give "ab" + "-" + "-x_1 ", with two dashes. In UTF-8 both bytes of an accented letter are
    // dropped but the spaces around it stay, hence the double space before "Rome2". An empty game
    // name is not hashed and leaves a bare "-".
    const Case cases[] = {
        {false, "profiles/anna", "quicksave", "Fordvale", "profiles/anna/quicksave.snr"},
        {true, "profiles/anna", "quicksave", "The Long Road", "profiles/anna/quicksave-The Long Road.adv"},
        {false, "", "quicksave", "", "quicksave.snr"},
        {false, "profiles/anna", "", "", "profiles/anna/quicksave.snr"},          // no translation: the key
        {false, "profiles/anna", "schnell", "", "profiles/anna/schnell.snr"},      // the translated word
        {true, "profiles/anna", "quicksave", "Trail", "profiles/anna/quicksave-Trail.adv"},  // one per adventure
        // Data text keeps letters, digits, space, "-" and "_": nothing leaves the folder.
        {true, "profiles/anna", "quicksave", "../x/y", "profiles/anna/quicksave-xy.adv"},
        {true, "profiles/anna", "a/b", "-x_1 ", "profiles/anna/ab--x_1 .adv"},
        {true, "profiles/anna", "quicksave", "Été à Rome:2", "profiles/anna/quicksave-t  Rome2.adv"},
        // A name with none of those characters becomes its hash, so it still has its own file.
        {true, "profiles/anna", "quicksave", "..", "profiles/anna/quicksave-a3d4a70d.adv"},
        {true, "profiles/anna", "quicksave", "Ωμέγα", "profiles/anna/quicksave-d35c5385.adv"},
        {true, "profiles/anna", "/", "", "profiles/anna/2a0c975e-.adv"},
    };
    for (const Case& c : cases) {
        TZRGameWindowContext context;
        context.adventure = c.adventure;
        context.profileFolder = c.folder;
        context.quickSaveWord = c.word;
        context.gameName = c.game;
        EXPECT_EQ(QuickSavePath(context), c.want) << c.game;
    }
    // A long name is cut at 64 characters.
    TZRGameWindowContext context;
    context.adventure = true;
    context.quickSaveWord = "quicksave";
    context.gameName = std::string(100, 'a');
    EXPECT_EQ(QuickSavePath(context), "quicksave-" + std::string(64, 'a') + ".adv");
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
    // Clears the save request and its name, so that the checks below can only see what QuickLoad
    // sets.
    ResetShell();
    context.adventure = true;
    context.gameName = "Trail";
    QuickLoad(context);
    EXPECT_TRUE(GetShell().loadRequest);
    EXPECT_EQ(GetShell().requestName, "profiles/anna/quicksave-Trail.adv");
    ResetShell();
}

// The openers are plain function pointers, which only lambdas without captures convert to, so the
// results have to go through globals.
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
    // The adventure test comes before any opener is called, so the count stays 0.
    OpenDiplomacyWindow(adventure);
    EXPECT_EQ(g_Diplomacy, 0);
    OpenDiplomacyWindow(single);
    EXPECT_EQ(g_Diplomacy, 1);
    // With the window reported as open, the opener is skipped and the running total stays at 1.
    g_DiplomacyOpen = true;
    OpenDiplomacyWindow(single);
    EXPECT_EQ(g_Diplomacy, 1);
    ResetGameWindowOpeners();
}

}  // namespace game_windows_test
