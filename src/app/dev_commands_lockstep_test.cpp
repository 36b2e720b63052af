// Two computers play the demo in lockstep, each in a process of its own forked from the test and
// talking over a socket pair. On one of them the developer types commands that would change the
// game on that computer alone: with peers connected they are refused, and the two computers'
// hashes stay equal to the end.
#include "app/dev_commands.h"

#include "engine/core/log.h"
#include "engine/files/mounts.h"
#include "engine/files/os_files.h"
#include "game/world/ports/console.h"
#include "game/world/ports/network.h"
#include "game/world/ports/ports.h"
#include "game/world/world.h"
#include "net/lockstep_game.h"
#include "script/environment.h"
#include "script/game/script_modules.h"
#include "session/session_test_util.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

namespace dev_commands_lockstep_test {

namespace fs = std::filesystem;

constexpr uint32_t kAddresses[2] = {0x7F000001u, 0x7F000002u};  // 127.0.0.1, 127.0.0.2
constexpr uint16_t kPort = 40452;
constexpr uint32_t kTicks = 24;
constexpr uint32_t kTypedAt = 8;

class CPairPort : public ILockstepPort {
public:
    CPairPort(int fd, uint32_t peerAddress) : m_Fd(fd), m_Peer(peerAddress) {}
    ErrName Bind(uint32_t, uint16_t) override { return nullptr; }
    ErrName SendTo(const uint8_t* data, uint32_t length, uint32_t, uint16_t) override {
        return ::send(m_Fd, data, length, MSG_DONTWAIT) == static_cast<ssize_t>(length) ? nullptr : ERR_WRITEFAIL;
    }
    bool ReceiveFrom(uint8_t* buffer, uint32_t capacity, uint32_t* length, uint32_t* address, uint16_t* port) override {
        const ssize_t n = ::recv(m_Fd, buffer, capacity, MSG_DONTWAIT);
        if (n < 0) return false;
        *length = static_cast<uint32_t>(n);
        *address = m_Peer;
        *port = kPort;
        return true;
    }

private:
    int m_Fd;
    uint32_t m_Peer;
};

// The peer stays connected for the whole game.
struct CPeers : IZRNetwork {
    bool HasConnectedPeers() const override { return true; }
};

struct CLines : IZRConsole {
    void Print(const char* line) override { lines.emplace_back(line); }
    std::vector<std::string> lines;
};

bool SwitchOn() { return true; }

// Plays computer `slot`; at tick kTypedAt the computer types `statements` (none: nothing) through
// the game's prompt. With `peers` the network answers that peers are connected. Answers 3 for a
// desynchronisation, 4 when a typed statement was not refused, 0 for a game played to its end,
// 1 otherwise.
int PlayComputer(int slot, int fd, const fs::path& root, const std::vector<std::string>& statements, bool peers) {
    session_test_util::ResetSessionProcess();
    InitMounts(kDefaultMountCapacity);
    if (MountOSFolder("", root.string())) return 1;
    FillDevCommandModuleSlot();
    SetDevCommandSwitchSource(SwitchOn);
    if (StartGameProgram()) return 1;
    CPeers network;
    if (peers) GetWorld().Ports().network.Install(&network);
    CLines console;
    GetWorld().Ports().console.Install(&console);
    bool allRefused = true;
    TZRLockstepRun run;
    run.options.addresses[0] = kAddresses[0];
    run.options.addresses[1] = kAddresses[1];
    run.options.slot = slot;
    run.options.runName = "computer";
    run.options.makePort = [fd, slot] { return std::make_unique<CPairPort>(fd, kAddresses[1 - slot]); };
    run.port = kPort;
    run.sharedKey = "shared by both";
    run.ticks = kTicks;
    run.onStarted = [&](CZRLockstepGame& game) {
        game.beforeStateHashes = [&](uint32_t tick) {
            if (tick != kTypedAt) return;
            for (const std::string& s : statements) {
                console.lines.clear();
                game.Prompt(s.c_str());
                allRefused = allRefused && console.lines.size() == 1 &&
                             console.lines[0].find("is not available in a network game") != std::string::npos;
            }
        };
    };
    TZRLockstepOutcome outcome;
    const ErrName err = RunLockstepGame(run, &outcome);
    GetWorld().Ports().console.Install(nullptr);
    if (peers) GetWorld().Ports().network.Install(nullptr);
    StopGameProgram();
    ResetScriptModuleSlots();
    SetDevCommandSwitchSource(nullptr);
    FreeMounts();
    if (outcome.desync) return 3;
    if (!allRefused) return 4;
    return err ? 1 : 0;
}

class DevCommandsLockstep : public ::testing::Test {
protected:
    void SetUp() override { root = session_test_util::CopyContentForTest("zr_devlockstep_"); }
    void TearDown() override { fs::remove_all(root); }

    // Both computers' exit codes; computer 1 types the statements.
    std::vector<int> PlayBoth(const std::vector<std::string>& statements, bool peers) {
        int fds[2];
        if (::socketpair(AF_UNIX, SOCK_DGRAM, 0, fds) != 0) return {};
        std::fflush(nullptr);
        pid_t pids[2];
        for (int slot = 0; slot < 2; ++slot) {
            pids[slot] = ::fork();
            if (pids[slot] == 0) {
                ::close(fds[1 - slot]);
                SetDebugOutputSink([](const char*) {});
                _exit(PlayComputer(slot, fds[slot], root, slot == 1 ? statements : std::vector<std::string>{}, peers));
            }
        }
        ::close(fds[0]);
        ::close(fds[1]);
        std::vector<int> codes;
        for (pid_t pid : pids) {
            int status = 0;
            if (pid < 0 || ::waitpid(pid, &status, 0) != pid) codes.push_back(-1);
            else codes.push_back(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
        }
        return codes;
    }

    fs::path root;
};

TEST_F(DevCommandsLockstep, CommandsThatWouldPartTheComputersAreRefusedAndTheHashesStayEqual) {
    EXPECT_EQ(PlayBoth({"Load", "ReloadConstIni", "cvar1(5)"}, true), (std::vector<int>{0, 0}));
}

}  // namespace dev_commands_lockstep_test
