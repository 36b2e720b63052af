// lockstep_pair_test_util.h -- two computers of a lockstep game for tests: each runs in a process
// of its own forked from the test, and the two talk over a datagram socket pair.
#pragma once

#include "engine/core/log.h"
#include "net/lockstep_game.h"

#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

namespace lockstep_pair {

constexpr uint32_t kAddresses[2] = {0x7F000001u, 0x7F000002u};  // 127.0.0.1, 127.0.0.2

// One end of the socket pair: everything sent goes to the other computer, everything received
// comes from it (as from `port`).
class CPairPort : public ILockstepPort {
public:
    CPairPort(int fd, uint32_t peerAddress, uint16_t port) : m_Fd(fd), m_Peer(peerAddress), m_Port(port) {}
    ErrName Bind(uint32_t, uint16_t) override { return nullptr; }
    ErrName SendTo(const uint8_t* data, uint32_t length, uint32_t, uint16_t) override {
        return ::send(m_Fd, data, length, MSG_DONTWAIT) == static_cast<ssize_t>(length) ? nullptr : ERR_WRITEFAIL;
    }
    bool ReceiveFrom(uint8_t* buffer, uint32_t capacity, uint32_t* length, uint32_t* address, uint16_t* port) override {
        const ssize_t n = ::recv(m_Fd, buffer, capacity, MSG_DONTWAIT);
        if (n < 0) return false;
        *length = static_cast<uint32_t>(n);
        *address = m_Peer;
        *port = m_Port;
        return true;
    }

private:
    int m_Fd;
    uint32_t m_Peer;
    uint16_t m_Port;
};

// The run of computer `slot` at its end `fd` of the pair: both addresses, the slot, the pair's
// port and a key both share.
inline void SetUpPairRun(TZRLockstepRun& run, int slot, int fd, uint16_t port, uint32_t ticks) {
    run.options.addresses[0] = kAddresses[0];
    run.options.addresses[1] = kAddresses[1];
    run.options.slot = slot;
    run.options.runName = "computer";
    run.options.makePort = [fd, slot, port] { return std::make_unique<CPairPort>(fd, kAddresses[1 - slot], port); };
    run.port = port;
    run.sharedKey = "shared by both";
    run.ticks = ticks;
}

// Forks the two computers; `play(slot, fd)` runs in each child and its answer is the child's exit
// code. Answers both exit codes (128 + the signal for a child killed by one, -1 for a child that
// could not be started or waited for); empty when the pair could not be made.
inline std::vector<int> PlayPair(const std::function<int(int slot, int fd)>& play) {
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_DGRAM, 0, fds) != 0) return {};
    std::fflush(nullptr);
    pid_t pids[2];
    for (int slot = 0; slot < 2; ++slot) {
        pids[slot] = ::fork();
        if (pids[slot] == 0) {
            ::close(fds[1 - slot]);
            // The child's log goes nowhere: the parent reports.
            SetDebugOutputSink([](const char*) {});
            _exit(play(slot, fds[slot]));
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

}  // namespace lockstep_pair
