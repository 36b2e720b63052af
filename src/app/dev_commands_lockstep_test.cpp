// Developer commands in a lockstep game of two computers, each in a process of its own forked
// from the test, talking over a socket pair. The first computer types commands: those that would
// change its game alone are refused, and the fog switch travels to both.
#include "app/dev_commands.h"
#include "app/program.h"

#include "engine/core/log.h"
#include "engine/files/mounts.h"
#include "engine/files/os_files.h"
#include "game/world/ports/console.h"
#include "game/world/ports/ports.h"
#include "game/world/world.h"
#include "net/lockstep_game.h"
#include "net/lockstep_pair_test_util.h"
#include "script/game/script_modules.h"
#include "session/basic_game.h"
#include "session/game_loop.h"
#include "session/headless_game.h"
#include "session/session_test_util.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace dev_commands_lockstep_test {

namespace fs = std::filesystem;

constexpr uint16_t kPort = 40447;
constexpr uint32_t kTypedAt = 10;
constexpr uint32_t kTicks = 24;

// The computer's record: "tick T fog on|off hash H" for every tick and "console LINE" for every
// console line, in the order they came.
struct CRecord : IZRConsole {
    void Print(const char* line) override { lines.push_back(std::string("console ") + line); }
    std::vector<std::string> lines;
};

int PlayComputer(int slot, int fd, const fs::path& root) {
    session_test_util::ResetSessionProcess();
    InitMounts(kDefaultMountCapacity);
    // The program's start: the network's command classes and the script modules, the developer
    // commands among them.
    if (MountOSFolder("", root.string()) || StartProgram()) return 1;
    CRecord record;
    TZRLockstepRun run;
    lockstep_pair::SetUpPairRun(run, slot, fd, kPort, kTicks);
    run.onStarted = [&record](CZRLockstepGame&) { GetWorld().Ports().console.Install(&record); };
    run.onTick = [&record, slot](uint32_t tick, uint32_t, uint32_t hash) {
        CZRBasicGame* game = GetCurrentGame();
        if (!game) return;
        char line[64];
        std::snprintf(line, sizeof line, "tick %u fog %s hash %08x", tick, game->IsFogOff() ? "off" : "on", hash);
        record.lines.emplace_back(line);
        if (slot == 0 && tick == kTypedAt) {
            if (game->Prompt("Spawn(3, 3); ToggleFog();")) record.lines.emplace_back("no prompt");
            for (const char* s : {"Load", "ReloadConstIni", "cvar1(5)"})
                if (game->Prompt(s)) record.lines.emplace_back("no prompt");
        }
    };
    TZRLockstepOutcome outcome;
    const ErrName err = RunLockstepGame(run, &outcome);
    GetWorld().Ports().console.Remove(&record);
    StopProgram();
    FreeMounts();
    std::ofstream out(root / ("computer" + std::to_string(slot) + ".txt"));
    for (const std::string& l : record.lines) out << l << "\n";
    if (outcome.desync) return 3;
    return err ? 1 : 0;
}

std::vector<std::string> Lines(const fs::path& path) {
    std::vector<std::string> out;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// The ticks of a record with the fog off, and the console lines.
struct TSeen {
    std::vector<std::string> ticks;  // "tick T fog F hash H" lines
    std::vector<std::string> console;
};
TSeen Read(const fs::path& path) {
    TSeen seen;
    for (const std::string& l : Lines(path)) {
        if (l.rfind("tick ", 0) == 0) seen.ticks.push_back(l);
        else seen.console.push_back(l);
    }
    return seen;
}

TEST(DevCommandsLockstep, CommandsThatWouldPartTheComputersAreRefusedAndTheFogSwitchesOnBothAtOneTick) {
    const fs::path root = session_test_util::CopyContentForTest("zr_devlockstep_");
    const std::vector<int> codes =
        lockstep_pair::PlayPair([&root](int slot, int fd) { return PlayComputer(slot, fd, root); });
    // No desynchronisation: both played to the end.
    EXPECT_EQ(codes, (std::vector<int>{0, 0}));
    const TSeen a = Read(root / "computer0.txt"), b = Read(root / "computer1.txt");
    ASSERT_GE(a.ticks.size(), kTicks);
    ASSERT_GE(b.ticks.size(), kTicks);
    // The same ticks, fog states and hashes on both computers.
    const size_t n = std::min(a.ticks.size(), b.ticks.size());
    for (size_t i = 0; i < n; ++i) {
        EXPECT_EQ(a.ticks[i], b.ticks[i]) << i;
        if (a.ticks[i] != b.ticks[i]) break;
    }
    // The fog went off once, at one tick after the command was typed, on both.
    size_t switched = 0;
    for (size_t i = 1; i < n; ++i)
        if (a.ticks[i].find("fog off") != std::string::npos && a.ticks[i - 1].find("fog on") != std::string::npos)
            switched = i;
    EXPECT_GT(switched, static_cast<size_t>(kTypedAt - 1));
    EXPECT_NE(a.ticks.back().find("fog off"), std::string::npos) << a.ticks.back();

    auto has = [](const std::vector<std::string>& lines, const std::string& part) {
        for (const std::string& l : lines)
            if (l.find(part) != std::string::npos) return true;
        return false;
    };
    EXPECT_TRUE(has(a.console, "Spawn is not available in a network game"));
    size_t refused = 0;
    for (const std::string& l : a.console) refused += l.find("is not available in a network game") != std::string::npos;
    EXPECT_EQ(refused, 4u);  // Spawn, Load, ReloadConstIni and the cvar1 setter
    EXPECT_FALSE(has(b.console, "Spawn is not available"));
    EXPECT_FALSE(has(a.console, "no prompt"));
    EXPECT_TRUE(has(a.console, "toggles the fog"));
    EXPECT_TRUE(has(b.console, "toggles the fog"));
    if (!HasFailure()) fs::remove_all(root);
    else ADD_FAILURE() << "records kept in " << root;
}

}  // namespace dev_commands_lockstep_test
