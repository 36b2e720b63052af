/*
 * Runs the path finder test window inside a real game started on a copy of the content. Statements
 * go in through the game's prompt and clicks through OnMouse, and a console put in place for the
 * call catches what is reported. Positions are tile numbers searched for on the loaded map; as the
 * picture has one pixel per tile, they become window pixels once the window's left edge is added.
 * The fixture takes down the window, the game, the program and the mounts in that order.
 */
#include "app/path_test_window.h"

#include "engine/files/mounts.h"
#include "engine/files/os_files.h"
#include "engine/graphics/bitmap.h"
#include "engine/graphics/bmp_file.h"
#include "engine/graphics/event_codes.h"
#include "game/map/map.h"
#include "game/movement/path_lines.h"
#include "game/movement/smart_pathfinder.h"
#include "game/world/ports/console.h"
#include "game/world/ports/ports.h"
#include "game/world/world.h"
#include "script/game/script_modules.h"
#include "script/module_natives.h"
#include "session/basic_game.h"
#include "session/game_loop.h"
#include "session/game_settings.h"
#include "session/session_test_util.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace path_test_window_test {

namespace fs = std::filesystem;

// Keeps a copy of each printed line, in order, so the tests can compare whole outputs.
struct CLines : IZRConsole {
    void Print(const char* line) override { lines.emplace_back(line); }
    std::vector<std::string> lines;
};

TEST(PathTestWindow, FunctionsAreFrozenInTheirSlot) {
    size_t count = 0;
    const TModuleNative* rows = GetPathTestNatives(&count);
    ASSERT_EQ(count, 2u);
    EXPECT_STREQ(rows[0].name, "pfd");
    EXPECT_STREQ(rows[1].name, "testpf");
    FillPathTestScriptModuleSlot();
    const ScriptModuleCallback* modules = GetScriptModuleCallbacks(&count);
    EXPECT_EQ(kPathTestModuleIndex, 40u);
    EXPECT_EQ(modules[kPathTestModuleIndex], &RegisterPathTestScriptFunctions);
    // The slots are shared by the process, so they are emptied again for the tests that follow.
    ResetScriptModuleSlots();
}

// The demo game on a copy of the content, with the path finder test in its slot.
class PathTestGame : public ::testing::Test {
protected:
    void SetUp() override {
        root = session_test_util::CopyContentForTest("zr_pathtest_");
        session_test_util::ResetSessionProcess();
        InitMounts(kDefaultMountCapacity);
        ASSERT_EQ(MountOSFolder("", root.string()), nullptr);
        // StartProgram keeps the same order: the module slot first, then the game program.
        FillPathTestScriptModuleSlot();
        ASSERT_EQ(StartGameProgram(), nullptr);
        ASSERT_EQ(LoadSettingsFile("data/settings.xml", &GetShell().settings), nullptr);
        ASSERT_EQ(CreateGameForSettings(), nullptr);
        ASSERT_EQ(StartCurrentGame(), nullptr);
        game = GetCurrentGame();
        ASSERT_NE(game, nullptr);
        ASSERT_NE(GetCurrentMap(), nullptr);
    }
    void TearDown() override {
        // The window's finder was built for the game's map, so the window goes while the game is
        // still there.
        ResetPathTest();
        if (CZRBasicGame* g = GetCurrentGame()) {
            // This also runs after a SetUp that failed half-way, when a game may exist whose map
            // was not loaded.
            if (g->mapLoaded) g->End();
            g->DoneGame();
        }
        StopGameProgram();
        session_test_util::ResetSessionProcess();
        ResetScriptModuleSlots();
        FreeMounts();
        fs::remove_all(root);
    }
    std::vector<std::string> Run(const char* statement) {
        // Only the lines of this statement are returned, not those of earlier ones.
        console.lines.clear();
        TZRPortScope<IZRConsole> scope(GetWorld().Ports().console, &console);
        EXPECT_EQ(game->Prompt(statement), nullptr) << statement;
        return console.lines;
    }
    // Window pixels of two free tiles on one row a few tiles apart, and of a blocked tile.
    void FindTiles(TPoint* a, TPoint* b, TPoint* blocked) {
        const int32_t side = static_cast<int32_t>(GetCurrentMap()->GetWidth() >> 4);
        bool haveFree = false, haveBlocked = false;
        for (int32_t y = 8; y < side - 8 && !(haveFree && haveBlocked); ++y)
            for (int32_t x = 8; x < side - 8; ++x) {
                // The comma keeps both assignments under the one if.
                if (!haveBlocked && IsTileBlocked(x, y)) *blocked = TPoint{x, y}, haveBlocked = true;
                bool run = !haveFree;
                // Five free tiles, x to x + 4, leave the straight way from a to b open. The margin
                // of 8 tiles keeps x + 4 on the map.
                for (int32_t k = 0; k <= 4 && run; ++k) run = !IsTileBlocked(x + k, y);
                if (run) *a = TPoint{x, y}, *b = TPoint{x + 4, y}, haveFree = true;
            }
        // A failure here returns from this helper only; the calling test goes on.
        ASSERT_TRUE(haveFree && haveBlocked);
    }
    std::vector<std::string> Click(CZRPathTestWindow* w, TPoint from, TPoint to) {
        console.lines.clear();
        TZRPortScope<IZRConsole> scope(GetWorld().Ports().console, &console);
        // The window's top is 0, so only x is shifted: tile 20 becomes window x 276.
        w->OnMouse(EV_LBUTTONDOWN, TPoint16{static_cast<int16_t>(256 + from.x), static_cast<int16_t>(from.y)});
        w->OnMouse(EV_LBUTTONUP, TPoint16{static_cast<int16_t>(256 + to.x), static_cast<int16_t>(to.y)});
        return console.lines;
    }

    fs::path root;
    CZRBasicGame* game = nullptr;
    CLines console;
};

TEST_F(PathTestGame, PfdTogglesTheWindowAndBuildsItsFinderAnewEachTime) {
    EXPECT_TRUE(Run("testpf").empty());  // no window: nothing
    Run("pfd");
    CZRPathTestWindow* w = GetPathTestWindow();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->Rect().left, 256);
    EXPECT_EQ(w->Rect().top, 0);
    EXPECT_EQ(w->Rect().right, 1280);
    EXPECT_EQ(w->Rect().bottom, 1024);
    ASSERT_NE(w->TestFinder(), nullptr);
    ASSERT_TRUE(w->TestFinder()->HasData());
    w->TestFinder()->SetData(nullptr);  // so that a kept finder would show
    Run("pfd");
    EXPECT_EQ(GetPathTestWindow(), nullptr);
    Run("pfd");
    ASSERT_NE(GetPathTestWindow(), nullptr);
    EXPECT_TRUE(GetPathTestWindow()->TestFinder()->HasData());
}

TEST_F(PathTestGame, AReleaseMeasuresBothFindersAndAnUnreachableEndIsOneBillion) {
    TPoint a, b, blocked;
    FindTiles(&a, &b, &blocked);
    Run("pfd");
    CZRPathTestWindow* w = GetPathTestWindow();
    ASSERT_NE(w, nullptr);

    std::vector<std::string> lines = Click(w, a, b);
    ASSERT_EQ(lines.size(), 1u);
    int l1 = -1, l2 = -1, d = 0;
    ASSERT_EQ(std::sscanf(lines[0].c_str(), "Pathlen: %d/%d (+%d)", &l1, &l2, &d), 3) << lines[0];
    // The centres of tiles four apart are 4 * 16 = 64 units apart, and no route can be shorter.
    // The limit of 200 leaves room for a small detour.
    EXPECT_GE(l1, 64);  // four tiles apart
    EXPECT_LT(l1, 200);
    EXPECT_LT(l2, 200);
    EXPECT_EQ(d, l1 - l2);

    // The route cannot finish on a blocked tile, so Measure returns kNoRouteLength. Only the text
    // up to the slash, the test finder's figure, is compared.
    lines = Click(w, a, blocked);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("Pathlen: 1000000000/", 0), 0u) << lines[0];

    // A right click names the test finder's area under the tile.
    console.lines.clear();
    {
        TZRPortScope<IZRConsole> scope(GetWorld().Ports().console, &console);
        w->OnMouse(EV_RBUTTONDOWN, TPoint16{static_cast<int16_t>(256 + a.x), static_cast<int16_t>(a.y)});
    }
    // The click is turned into the same tile centre, tile * 16 + 8, so both ask about one point.
    const int32_t area = static_cast<int32_t>(w->TestFinder()->GetData()->AreaOfPoint(a.x * 16 + 8, a.y * 16 + 8));
    EXPECT_EQ(console.lines, (std::vector<std::string>{"Area: (" + std::to_string(area) + ")"}));
}

TEST_F(PathTestGame, RoutesAreDrawnOntoTheAreasPicture) {
    TPoint a, b, blocked;
    FindTiles(&a, &b, &blocked);
    // A grey picture of the map's size stands in for the areas picture.
    const int32_t side = static_cast<int32_t>(GetCurrentMap()->GetWidth() >> 4);
    {
        CBitmap grey;
        ASSERT_EQ(grey.Create(side, side, PIXEL_RGB24, nullptr, -1), nullptr);
        grey.Lock();
        // The grey differs from both route colours, so a pixel that was not drawn on cannot pass
        // the check below.
        for (int32_t y = 0; y < side; ++y)
            for (int32_t x = 0; x < side; ++x) grey.SetPixel(x, y, 0x808080);
        grey.Unlock();
        const fs::path mapFolder = root / "games" / "Fordvale" / "Maps" / "Fordvale";
        ASSERT_TRUE(fs::is_directory(mapFolder));
        // Has to be written before "pfd", because the window loads the picture when it opens.
        ASSERT_EQ(WriteBitmapPath("CurrentMap/areas_ex.bmp", &grey, -1), nullptr);
    }
    Run("pfd");
    // Left clicks do not reload the picture, so this pointer stays good; a right click would
    // replace the bitmap.
    CBitmap* picture = GetAreasPicture();
    ASSERT_NE(picture, nullptr);
    Click(GetPathTestWindow(), a, b);
    picture->Lock();
    // With b four tiles to the right of a on the same row, the pixel at a.x + 2 is the middle of
    // the straight route.
    const uint32_t mid = picture->GetPixel(a.x + 2, a.y);
    picture->Unlock();
    // The game finder's route is drawn last, in green, over the test finder's yellow.
    EXPECT_TRUE(mid == kGameRouteColour || mid == kTestRouteColour) << std::hex << mid;
}

TEST_F(PathTestGame, StatisticsPrintBothBlocksAndRepeatThemselves) {
    Run("pfd");
    const std::vector<std::string> first = Run("testpf");
    // Two headings, each with one line of figures.
    ASSERT_EQ(first.size(), 4u);
    EXPECT_EQ(first[0], "*** Short (<500) path stats ***");
    EXPECT_EQ(first[2], "*** Long (>500) path stats ***");
    for (size_t i : {1u, 3u}) EXPECT_EQ(first[i].rfind("Deviation (avg/max): ", 0), 0u) << first[i];
    // Each block seeds its generator anew, so the whole output has to match, figures included.
    EXPECT_EQ(Run("testpf"), first);
}

}  // namespace path_test_window_test
