// Two computers play the demo game in lockstep (each in a process forked from the test, talking
// over a socket pair); on the first, the local player turns peace on toward the other in the
// diplomacy window and presses OK. Both computers then hold the same relation word from the same
// tick on, and only one command travelled. The first computer also reads the team scores every
// tick, as its score display does; the records' stored power scores stay alike on both.
#include "menus/diplomacy_window.h"
#include "menus/ingame_dialogs.h"

#include "engine/core/log.h"
#include "engine/core/resource_loader.h"
#include "engine/files/mounts.h"
#include "engine/files/os_files.h"
#include "engine/graphics/bmp_file.h"
#include "engine/graphics/font_glyph.h"
#include "engine/graphics/resource_hooks.h"
#include "engine/graphics/rl_cache.h"
#include "engine/graphics/window_test_support.h"
#include "engine/ui/ui_button.h"
#include "game/world/player.h"
#include "game/world/ports/commands.h"
#include "game/world/world.h"
#include "net/cmd_classes.h"
#include "net/lockstep_game.h"
#include "net/lockstep_pair_test_util.h"
#include "session/basic_game.h"
#include "session/game_loop.h"
#include "session/game_natives.h"
#include "session/session_test_util.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <memory>
#include <string>
#include <vector>

namespace diplomacy_lockstep_test {

namespace fs = std::filesystem;

constexpr uint16_t kPort = 40446;
constexpr uint32_t kOpenAt = 6, kTicks = 30;

window_test::DesktopEnv* g_Env = nullptr;

// Plays computer `slot`; writes "tick word" per tick (player 0's word toward player 1) and, on
// computer 0, the number of commands the window sent.
int PlayComputer(int slot, int fd, const fs::path& root) {
    session_test_util::ResetSessionProcess();
    InitMounts(kDefaultMountCapacity);
    // The program's command classes, the diplomacy change among them, as zr has them.
    GetWorld().Ports().commands.Install(&NetCmdClasses());
    if (MountOSFolder("", root.string()) || StartGameProgram()) return 1;
    InstallBitmapLoaders();
    InstallFontLoaders();
    DeleteRLCache();
    GetRLCache()->SetLoader(std::make_unique<CEngineResourceLoader>());
    auto env = std::make_unique<window_test::DesktopEnv>(1024, 768);
    g_Env = env.get();
    InstallInGameWindows([]() -> CWindow* { return g_Env ? g_Env->desktop : nullptr; }, nullptr);
    std::ofstream words(root / ("words-" + std::to_string(slot) + ".txt"));
    int32_t sent = -1;
    TZRLockstepRun run;
    lockstep_pair::SetUpPairRun(run, slot, fd, kPort, kTicks);
    run.onStarted = [](CZRLockstepGame& game) { HookGameToInGameWindows(game); };
    run.onTick = [&](uint32_t tick, uint32_t, uint32_t) {
        CZRBasicGame* game = GetCurrentGame();
        const CZRPlayer* p0 = game ? game->GetPlayer(0) : nullptr;
        // The score display runs on the first computer only: what it reads is stored nowhere, so
        // the records' power scores stay alike on both.
        if (slot == 0 && game) {
            CalcTeamPowerScore(0);
            CalcTeamOverallScore(1);
        }
        words << tick << " " << (p0 ? p0->GetRelation(1) : 0xFFFFFFFFu);
        if (game) words << " " << game->Stats().GetRecord(0).poser_score << " " << game->Stats().GetRecord(1).poser_score;
        words << "\n";
        if (slot != 0 || tick != kOpenAt || !game) return;
        CZRUIDiplomacyWnd* w = OpenDiplomacyWindow();
        if (!w || w->Rows().empty() || w->Rows()[0] != 1) return;
        const size_t before = game->Pump().Pending().CommandCount();
        auto* peace = w->GetControlAs<CUIButton>(18);
        if (peace) peace->SetToggleState(peace->ToggleState() + 1, 0);
        TEvent ok{};
        ok.code = BN_CLICK;
        ok.source = w->FindChild(kDiplomacyOK);
        w->OnEvent(&ok);
        sent = static_cast<int32_t>(game->Pump().Pending().CommandCount() - before);
    };
    TZRLockstepOutcome outcome;
    const ErrName err = RunLockstepGame(run, &outcome);
    words.close();
    if (slot == 0) std::ofstream(root / "sent.txt") << sent << "\n";
    RemoveInGameWindows();
    g_Env = nullptr;
    env.reset();
    DeleteRLCache();
    ResetGraphicsLoaders();
    StopGameProgram();
    GetWorld().Ports().commands.Remove(&NetCmdClasses());
    FreeMounts();
    if (outcome.desync) return 3;
    return err ? 1 : 0;
}

std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(DiplomacyLockstep, BothComputersHoldTheNewRelationFromTheSameTick) {
    const fs::path root = session_test_util::CopyContentForTest("zr_diplomacy_pair_");
    EXPECT_EQ(lockstep_pair::PlayPair([&root](int slot, int fd) { return PlayComputer(slot, fd, root); }),
              (std::vector<int>{0, 0}));
    EXPECT_EQ(ReadAll(root / "sent.txt"), "1\n");
    const std::string a = ReadAll(root / "words-0.txt"), b = ReadAll(root / "words-1.txt");
    ASSERT_FALSE(a.empty());
    // Each computer reports the ticks it reached; the common ones agree word for word.
    const size_t common = std::min(a.size(), b.size());
    const size_t cut = a.substr(0, common).rfind('\n') + 1;
    EXPECT_EQ(a.substr(0, cut), b.substr(0, cut));
    // Peace came in at one tick after the window's, and stays.
    std::istringstream in(a);
    uint32_t tick = 0, word = 0, first = 0, changes = 0, last = 0, power0 = 0, power1 = 0;
    bool started = false;
    while (in >> tick >> word >> power0 >> power1) {
        if (started && word != last) {
            ++changes;
            first = tick;
        }
        last = word;
        started = true;
    }
    EXPECT_EQ(changes, 1u);
    EXPECT_GT(first, kOpenAt);
    EXPECT_TRUE(last & kRelationAllied);
    fs::remove_all(root);
}

}  // namespace diplomacy_lockstep_test
