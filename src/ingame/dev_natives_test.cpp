/*
 * Drives the developer script functions both directly in C++ and as statements given to a running
 * game's Prompt. The table and rescaling tests need no game; the DevGame fixture mounts a scratch
 * copy of the content, fills the module slot, starts a game and takes it all down again. Results
 * come back through the script environment, a report file, a recording console and the shared hero
 * entity. Mounts, ports, module slots and overlay hooks belong to the process, so a test has to
 * give back what it installed.
 */
#include "ingame/dev_natives.h"

#include "engine/files/mounts.h"
#include "engine/files/os_files.h"
#include "game/entity/entity.h"
#include "game/map/map.h"
#include "game/objects/sc_registry.h"
#include "game/objects/script_class.h"
#include "game/world/ports/console.h"
#include "game/world/ports/network.h"
#include "game/world/ports/ports.h"
#include "game/world/world.h"
#include "script/environment.h"
#include "script/game/script_modules.h"
#include "script/module_natives.h"
#include "session/basic_game.h"
#include "session/game_loop.h"
#include "session/game_settings.h"
#include "session/session_test_util.h"
#include "view/map_overlays.h"
#include "view/map_view.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace dev_natives_test {

namespace fs = std::filesystem;

// Takes the console's place and copies the text of each line, so the lines can be checked after
// the call that printed them.
struct CLines : IZRConsole {
    void Print(const char* line) override { lines.emplace_back(line); }
    std::vector<std::string> lines;
};

// Terrain that counts how often it is told to paint everything anew.
struct CCountingTerrain : IZRViewBackground {
    void Draw(CZRViewSurface&) override {}
    void RedrawAll() override { ++redraws; }
    int redraws = 0;
};

// Reads in binary, so the bytes are compared as written. A file that cannot be opened also gives
// an empty string, so an empty result alone does not prove that the file exists.
std::string ReadAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The names are compared as one list, so an added, dropped or swapped row fails here.
TEST(DevNatives, RegistrationOrderIsFrozenInItsSlot) {
    size_t count = 0;
    const TModuleNative* rows = GetDevNatives(&count);
    std::vector<std::string> names;
    for (size_t i = 0; i < count; ++i) names.emplace_back(rows[i].name);
    EXPECT_EQ(names, (std::vector<std::string>{"GenTransGame", "MousePtm", "point::GetGAIKA", "Goto", "ToggleFD", "Catch",
                                               "point::ClampToMap", "RemakeVis", "HeroStats", "EqualHeroes"}));
    EXPECT_EQ(rows[1].flags, kNativeLocal);
    FillDevScriptModuleSlot();
    // Reuses count, which from here on holds the number of modules instead of natives.
    const ScriptModuleCallback* modules = GetScriptModuleCallbacks(&count);
    ASSERT_EQ(count, kScriptModuleCount);
    EXPECT_EQ(kDevModuleIndex, 43u);
    EXPECT_EQ(modules[kDevModuleIndex], &RegisterDevScriptFunctions);
    // The computer players' types come before the developer functions and the misc module.
    EXPECT_LT(kAIModuleIndex, kDevModuleIndex);
    // The slots are shared by the process; resetting them keeps the developer module out of later
    // tests.
    ResetScriptModuleSlots();
}

// Runs one animation per row. The starting action time 50 and duration 1 show whether a refused
// call left both alone.
TEST(DevNatives, RescalingKeepsTheDurationExactWithTheRemainderOnTheSecondToLastFrame) {
    struct Case {
        std::vector<int32_t> frames;
        uint32_t duration, action;
        std::vector<int32_t> want;
        uint32_t wantAction;
        bool changed;
    };
    // First row: 100 * 695 / 300 rounds down to 231, three of those make 693, and the missing 2 go
    // to the middle frame, giving 233. Second row: 297 three times is 891, so the middle frame
    // gets 1 more, and the action time 375 replaces 50. An action time of 0 keeps the 50.
    const Case cases[] = {
        {{100, 100, 100}, 695, 0, {231, 233, 231}, 50, true},
        {{100, 100, 100}, 892, 375, {297, 298, 297}, 375, true},
        {{40}, 406, 0, {406}, 50, true},
        {{100, 0, 100, 100}, 300, 0, {100, 0, 100, 100}, 50, true},  // a frame without time stays so
        {{0, 0}, 695, 705, {0, 0}, 50, false},                        // nothing to share out
        {{}, 695, 0, {}, 50, false},
    };
    for (const Case& c : cases) {
        TEntityAnim anim;
        anim.frames = static_cast<int32_t>(c.frames.size());
        anim.actionTime = 50;
        anim.duration = 1;
        anim.frameDurations = c.frames;
        EXPECT_EQ(RescaleAnimation(anim, c.duration, c.action), c.changed) << c.duration;
        EXPECT_EQ(anim.frameDurations, c.want) << c.duration;
        EXPECT_EQ(anim.actionTime, c.wantAction) << c.duration;
        EXPECT_EQ(anim.duration, c.changed ? c.duration : 1u) << c.duration;
    }
}

// The file must exist even with nothing to report, which tells an empty report from one that could
// not be written.
TEST(DevNatives, HeroStatsWithoutHeroClassesWritesAnEmptyFileAndPrintsNothing) {
    // The process id keeps parallel runs apart; leftovers of an earlier run with the same id are
    // removed first.
    const fs::path root = fs::temp_directory_path() / ("zr_devstats_" + std::to_string(getpid()));
    fs::remove_all(root);
    fs::create_directories(root / "developer");
    session_test_util::ResetSessionProcess();
    InitMounts(kDefaultMountCapacity);
    ASSERT_EQ(MountOSFolder("", root.string()), nullptr);
    CLines console;
    {
        // The console is installed for this block alone, so the port no longer points at the local
        // object when it dies.
        TZRPortScope<IZRConsole> scope(GetWorld().Ports().console, &console);
        EXPECT_TRUE(WriteHeroStats());
    }
    EXPECT_TRUE(fs::exists(root / "developer" / "HeroEntities.txt"));
    EXPECT_EQ(ReadAll(root / "developer" / "HeroEntities.txt"), "");
    EXPECT_TRUE(console.lines.empty());
    // Unmounted before the folder behind the mount is deleted.
    FreeMounts();
    fs::remove_all(root);
}

// The demo game on a copy of the content, with the developer functions in their slot.
class DevGame : public ::testing::Test {
protected:
    // The steps build on each other: folder, mounts, module slot, program, settings, game, start.
    // The slot is filled before the program starts so that scripts can find the developer
    // functions. A failed ASSERT ends SetUp early and leaves game null.
    void SetUp() override {
        root = session_test_util::CopyContentForTest("zr_dev_");
        fs::create_directories(root / "developer");
        session_test_util::ResetSessionProcess();
        InitMounts(kDefaultMountCapacity);
        ASSERT_EQ(MountOSFolder("", root.string()), nullptr);
        FillDevScriptModuleSlot();
        ASSERT_EQ(StartGameProgram(), nullptr);
        ASSERT_EQ(LoadSettingsFile("data/settings.xml", &GetShell().settings), nullptr);
        ASSERT_EQ(CreateGameForSettings(), nullptr);
        ASSERT_EQ(StartCurrentGame(), nullptr);
        game = GetCurrentGame();
        ASSERT_NE(game, nullptr);
    }
    // Also runs after a SetUp that stopped halfway, hence the checks for a current game and a
    // loaded map. The overlay is switched off first because a test that fails between two toggles
    // would leave its hook behind.
    void TearDown() override {
        SetMapOverlay(DrawPassGridOverlay, false);
        if (CZRBasicGame* g = GetCurrentGame()) {
            if (g->mapLoaded) g->End();
            g->DoneGame();
        }
        StopGameProgram();
        session_test_util::ResetSessionProcess();
        ResetScriptModuleSlots();
        FreeMounts();
        fs::remove_all(root);
    }
    // Null when there is no class registry or no class named Hero.
    Entity* HeroEntity() {
        CZRScriptClass* hero = GetSCRegistry() ? GetSCRegistry()->FindClass("Hero") : nullptr;
        return hero ? hero->GetEntity() : nullptr;
    }

    fs::path root;
    CZRBasicGame* game = nullptr;
};

TEST_F(DevGame, ClampToMapAndTheOverlayToggleFromStatements) {
    CZRMap* map = GetWorld().GetMap();
    ASSERT_NE(map, nullptr);
    const int32_t w = static_cast<int32_t>(map->GetWidth()), h = static_cast<int32_t>(map->GetHeight());
    struct Case {
        TPoint in, out;
    };
    // Valid points run from 0 to w - 1 and from 0 to h - 1: x = -5 becomes 0, y = h + 100 becomes
    // h - 1, and the last valid corner stays as it is.
    const Case cases[] = {
        {{-5, h + 100}, {0, h - 1}},
        {{w, -1}, {w - 1, 0}},
        {{10, 20}, {10, 20}},
        {{w - 1, h - 1}, {w - 1, h - 1}},
    };
    for (const Case& c : cases) {
        const TPoint got = ClampToMap(c.in);
        EXPECT_EQ(got.x, c.out.x) << c.in.x << "," << c.in.y;
        EXPECT_EQ(got.y, c.out.y) << c.in.x << "," << c.in.y;
    }
    // Through the script function, as the prompt runs it.
    const std::string line = "point p; p = Point(-5, " + std::to_string(h + 100) +
                             "); p = p.ClampToMap(); EnvWriteInt(\"cx\", p.x); EnvWriteInt(\"cy\", p.y);";
    // The script leaves the clamped point in the environment, where the C++ side can read it.
    ASSERT_EQ(game->Prompt(line.c_str()), nullptr);
    ASSERT_NE(GetEnvironment(), nullptr);
    EXPECT_EQ(GetEnvironment()->ReadInt("cx"), 0);
    EXPECT_EQ(GetEnvironment()->ReadInt("cy"), h - 1);

    // Each toggle paints the terrain anew and marks the whole view dirty: twice leaves no hook.
    {
        CZRView view(TRect{0, 0, 639, 479});
        CCountingTerrain terrain;
        view.SetBackground(&terrain);
        // Collects dirty rectangles, up to 64 at a time, until none are left. Without this, cells
        // still dirty from setting up the view would let the checks after a toggle pass by
        // themselves.
        auto settle = [&] {
            TRect rects[64];
            while (view.CollectDirtyRects(rects, 64) > 0) {
            }
            return !view.IsDirty();
        };
        ASSERT_TRUE(settle());
        EXPECT_FALSE(HasMapOverlayHook(DrawPassGridOverlay));
        ASSERT_EQ(game->Prompt("ToggleFD"), nullptr);
        EXPECT_TRUE(HasMapOverlayHook(DrawPassGridOverlay));
        EXPECT_EQ(terrain.redraws, 1);
        EXPECT_TRUE(view.IsCellDirty(0, 0));
        EXPECT_TRUE(view.IsCellDirty(39, 29));
        ASSERT_TRUE(settle());
        ASSERT_EQ(game->Prompt("ToggleFD"), nullptr);
        EXPECT_FALSE(HasMapOverlayHook(DrawPassGridOverlay));
        EXPECT_EQ(terrain.redraws, 2);
        EXPECT_TRUE(view.IsCellDirty(0, 0));
        EXPECT_TRUE(view.IsCellDirty(39, 29));
        // terrain is declared after view and so destroyed before it; the view must let go of it
        // first.
        view.SetBackground(nullptr);
    }
    // A map point with no computer players is no area; the other functions run without a view.
    for (const char* s : {"Goto(100, 100)", "RemakeVis", "MousePtm()"}) EXPECT_EQ(game->Prompt(s), nullptr) << s;
}

TEST_F(DevGame, HeroStatsReportsAndEqualHeroesImposesTheTimingOutsideNetworkGames) {
    Entity* entity = HeroEntity();
    ASSERT_NE(entity, nullptr);
    // The timing checks below read animation 0, so it has to exist.
    ASSERT_TRUE(entity->HasAnim(0));
    CLines console;
    TZRPortScope<IZRConsole> scope(GetWorld().Ports().console, &console);

    ASSERT_EQ(game->Prompt("HeroStats"), nullptr);
    const std::string report = ReadAll(root / "developer" / "HeroEntities.txt");
    EXPECT_NE(report.find("class: Hero   entity: " + entity->name + "\n"), std::string::npos) << report;
    ASSERT_FALSE(console.lines.empty());
    // rfind with start 0 finds the text at the very beginning or not at all, which makes it a
    // prefix test.
    EXPECT_EQ(console.lines[0].rfind("animation: 0   frames: ", 0), 0u) << console.lines[0];

    // In a network game the timing stays as it is.
    struct CPeers : IZRNetwork {
        bool HasConnectedPeers() const override { return true; }
    } peers;
    ASSERT_TRUE(entity->HasAnim(0));
    const uint32_t before = entity->GetAnim(0)->duration;
    {
        TZRPortScope<IZRNetwork> net(GetWorld().Ports().network, &peers);
        ASSERT_EQ(game->Prompt("EqualHeroes"), nullptr);
    }
    // The refusal is not a script error: Prompt succeeded and the duration is still the old one.
    EXPECT_EQ(entity->GetAnim(0)->duration, before);
    // The scope has ended and the peers are gone from the port, so the same statement now takes
    // effect.
    ASSERT_EQ(game->Prompt("EqualHeroes"), nullptr);
    EXPECT_EQ(entity->GetAnim(0)->duration, 695u);
    // The frames must add up to the duration exactly; a rounding remainder that was lost would
    // show here as a smaller sum.
    int64_t sum = 0;
    for (int32_t d : entity->GetAnim(0)->frameDurations) sum += d;
    EXPECT_EQ(sum, 695);
}

TEST_F(DevGame, GenTransGameHandsTheLanguageToTheInstalledExport) {
    CLines console;
    TZRPortScope<IZRConsole> scope(GetWorld().Ports().console, &console);
    // Without an export installed the function only says so.
    ASSERT_EQ(game->Prompt("GenTransGame(\"English\")"), nullptr);
    EXPECT_EQ(console.lines.size(), 1u);
    // Static because the export is a plain function pointer: the lambda cannot capture, but it may
    // use a static. It is cleared because a static outlives one run of the test.
    static std::vector<std::string> asked;
    asked.clear();
    SetGameTranslationExport([](const std::string& language) -> ErrName {
        asked.push_back(language);
        return nullptr;
    });
    ASSERT_EQ(game->Prompt("GenTransGame(\"English\")"), nullptr);
    // Uninstalled at once, so that the lambda does not stay behind for later tests.
    SetGameTranslationExport(nullptr);
    EXPECT_EQ(asked, (std::vector<std::string>{"English"}));
}

}  // namespace dev_natives_test
