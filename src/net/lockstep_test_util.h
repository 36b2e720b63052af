// lockstep_test_util.h -- an in-memory network with loss and reordering, a fake clock and a game
// stand-in for the lockstep transport, so that several computers run in one test. Test code only.
#pragma once

#include "engine/files/file.h"
#include "game/objects/cmd_registry.h"
#include "game/world/world.h"
#include "net/lockstep.h"
#include "net/peer_cmds.h"
#include "object/persist_stream_bin.h"
#include "session/cmd_pump.h"

#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace lockstep_test {

// Packs four octets with the first in the highest byte: Ip(10, 0, 0, 1) gives 0x0A000001. Parts
// must stay within 0 to 255, since a larger one would spill into its neighbour's bits.
constexpr uint32_t Ip(uint32_t a, uint32_t b, uint32_t c, uint32_t d) { return a << 24 | b << 16 | c << 8 | d; }

// Datagrams between fake sockets. Each send may be lost (lossPercent) and is delivered after a
// random latency up to maxLatency ms, so later datagrams may overtake earlier ones.
class CFakeNet {
public:
    struct TDatagram {
        uint32_t due = 0;
        uint64_t seq = 0;
        std::vector<uint8_t> bytes;
        uint32_t fromAddr = 0;
        uint16_t fromPort = 0;
    };
    using TKey = std::pair<uint32_t, uint16_t>;

    // One clock for the whole network: Take compares due times with it and each CFakeHost answers
    // Now() from it, so moving it ages datagrams and ticks together.
    uint32_t now = 0;
    uint32_t lossPercent = 0;
    uint32_t maxLatency = 0;
    // The fixed seed makes a run repeatable as long as the sends come in the same order. Changing
    // lossPercent between zero and non-zero also shifts the latencies, because loss and latency
    // draw from the same sequence.
    std::mt19937 rng{12345};
    // Drops the datagram when it answers true (before loss is drawn).
    std::function<bool(uint32_t from, uint32_t to, const uint8_t* data, uint32_t length)> dropIf;
    // Keyed by destination address and port. Datagrams sent to a pair that nobody reads simply
    // stay here.
    std::map<TKey, std::vector<TDatagram>> inbox;
    uint64_t seq = 0;
    // sent counts every call of Send, even those dropped; lost counts random losses only, so a
    // datagram refused by dropIf shows up in sent but not in lost.
    uint32_t sent = 0, lost = 0;

    void Send(uint32_t fromAddr, uint16_t fromPort, uint32_t toAddr, uint16_t toPort, const uint8_t* data,
              uint32_t length) {
        ++sent;
        if (dropIf && dropIf(fromAddr, toAddr, data, length)) return;
        // With 30, draws of 0 to 29 lose the datagram; 100 loses all of them. Zero skips the draw
        // altogether.
        if (lossPercent && rng() % 100 < lossPercent) {
            ++lost;
            return;
        }
        TDatagram d;
        // The + 1 makes the bound inclusive: 50 gives a latency of 0 to 50 ms. With maxLatency 0
        // the datagram can be taken without moving the clock.
        d.due = now + (maxLatency ? rng() % (maxLatency + 1) : 0);
        d.seq = ++seq;
        d.bytes.assign(data, data + length);
        d.fromAddr = fromAddr;
        d.fromPort = fromPort;
        inbox[{toAddr, toPort}].push_back(std::move(d));
    }
    // Hands out the due datagram with the earliest due time, and the lower seq on a tie. Sent at
    // 100 with latency 40 and at 110 with latency 5, two datagrams are due at 140 and 115, so at
    // 150 the second comes out first. When nothing is due, out is left untouched.
    bool Take(uint32_t addr, uint16_t port, TDatagram* out) {
        auto it = inbox.find({addr, port});
        if (it == inbox.end()) return false;
        auto& list = it->second;
        // list.size() stands for "none found yet", as no valid index can equal it.
        size_t best = list.size();
        for (size_t i = 0; i < list.size(); ++i) {
            if (list[i].due > now) continue;
            if (best == list.size() || list[i].due < list[best].due ||
                (list[i].due == list[best].due && list[i].seq < list[best].seq))
                best = i;
        }
        if (best == list.size()) return false;
        *out = std::move(list[best]);
        list.erase(list.begin() + static_cast<std::ptrdiff_t>(best));
        return true;
    }
};

inline const char kFakeSendError[] = "FAKESENDERROR";

class CFakePort : public ILockstepPort {
public:
    // Holds the network by reference, so the CFakeNet must outlive every port made from it.
    CFakePort(CFakeNet& net, uint32_t address) : m_Net(net), m_Address(address) {}
    // Only the port number is taken; the address stays the one given to the constructor.
    ErrName Bind(uint32_t, uint16_t port) override {
        m_Port = port;
        return nullptr;
    }
    ErrName SendTo(const uint8_t* data, uint32_t length, uint32_t address, uint16_t port) override {
        // Checked before the network is reached, so a failed send neither raises the sent count
        // nor uses up a random draw.
        if (*failSends) return kFakeSendError;
        m_Net.Send(m_Address, m_Port, address, port, data, length);
        return nullptr;
    }
    // A datagram longer than capacity is cut to fit and its remainder is gone, since Take has
    // already removed it from the inbox.
    bool ReceiveFrom(uint8_t* buffer, uint32_t capacity, uint32_t* length, uint32_t* address, uint16_t* port) override {
        CFakeNet::TDatagram d;
        if (!m_Net.Take(m_Address, m_Port, &d)) return false;
        *length = static_cast<uint32_t>(std::min<size_t>(d.bytes.size(), capacity));
        std::copy(d.bytes.begin(), d.bytes.begin() + *length, buffer);
        *address = d.fromAddr;
        *port = d.fromPort;
        return true;
    }
    // Shared so that a test can still flip it after the port itself has been moved into the
    // transport.
    std::shared_ptr<bool> failSends = std::make_shared<bool>(false);

private:
    CFakeNet& m_Net;
    uint32_t m_Address;
    uint16_t m_Port = 0;
};

// The game of one computer: its own pump, a clock that the test moves, and records of what the
// transport asked of it.
class CFakeHost : public ILockstepHost {
public:
    CFakeHost(CFakeNet& net, int32_t slot) : m_Net(net), slot(slot) {
        for (int32_t i = 0; i < 8; ++i) {
            players[i].name = "P" + std::to_string(i + 1);
            players[i].status = 1;
        }
    }

    uint32_t Now() override { return m_Net.now; }
    // The pump's record in "threads", the test's fault in "extra".
    CZRGameHashes StateHashes(uint32_t) override {
        CZRGameHashes h;
        h.threads = hash;
        h.extra = hashOffset;
        return h;
    }
    bool IsPaused() override { return paused; }
    // Records the advance count at every call, including calls that leave the state as it was.
    void SetPaused(bool on) override {
        paused = on;
        pauseChanges.push_back(advances);
    }
    // The tick ends after both length and delay: at 1000 with 200 and 50, tickEnd becomes 1250.
    // TComputer::Frame compares the time with it.
    void NewTick(uint32_t length, uint32_t delay) override {
        lengths.push_back(length);
        delays.push_back(delay);
        tickEnd = m_Net.now + length + delay;
    }
    bool IsAdvanceExpected() override { return true; }
    uint32_t TickTimeValue() override { return tickEnd; }
    void TickLog(const char* line) override { tickLog.emplace_back(line); }
    ErrName DumpState(CFile* file) override {
        const std::string text = "state of slot " + std::to_string(slot) + "\n";
        return file->Write(text.data(), static_cast<uint32_t>(text.size()));
    }
    void ConsolePrint(const char* line) override { console.emplace_back(line); }
    void MessageBox(const char* title, const char* text) override { boxes.emplace_back(std::string(title) + ": " + text); }
    // Uses the key itself as the text and fills the first %s1 and the first %d2: "%s1: %d2" with
    // "P2" and 5 gives "P2: 5". A null s1 becomes empty text.
    std::string Translate(const char* key, const char* s1, int32_t d2) override {
        std::string out = key;
        if (auto p = out.find("%s1"); p != std::string::npos) out.replace(p, 3, s1 ? s1 : "");
        if (auto p = out.find("%d2"); p != std::string::npos) out.replace(p, 3, std::to_string(d2));
        return out;
    }
    std::string RunName() override { return runName; }
    void AppendToRunName(const char* text) override { runName += std::string("-") + text; }
    void CopyToDebugMirror(const char* path) override { mirrored.emplace_back(path); }
    bool GetPlayer(int32_t s, TLockstepPlayer* out) override {
        if (s < 0 || s >= 8) return false;
        *out = players[s];
        return true;
    }
    void StartComputerPlayer(int32_t s) override { computerPlayers.push_back(s); }

    void WriteLocalCommands(CZRPersistStream& stream, uint32_t limit) override {
        WriteCommandsWithin(pump, slot, stream, limit, &heldBack);
    }
    ErrName AddPeerCommands(const uint8_t* data, uint32_t size, int32_t peerSlot, const TZRSockAddr& address) override {
        return ReadPeerCommands(data, size, peerSlot, address, pump);
    }
    // Runs the current lists as the pump would (players 0 to 15, each in queue order), but only
    // records each command with the advance it ran in, then moves the pending commands on.
    void RunPumpTick() override {
        ++advances;
        for (int32_t p = 0; p < 16; ++p) {
            TCmdList& list = pump.Current().lists[p];
            for (auto& cmd : list) {
                // The form is advance:player:class index:hex bytes, so equal lines on two
                // computers mean the same command ran in the same advance for the same player.
                std::string line = std::to_string(advances) + ":" + std::to_string(p) + ":" +
                                   std::to_string(cmd->GetClassIndex()) + ":" + Bytes(cmd.get());
                // Each character is folded in modulo 2^32, so the order of commands matters as
                // well as their content. From 0, the characters "1:" give 49 * 31 + 58 = 1577.
                for (char c : line) hash = hash * 31 + static_cast<uint8_t>(c);
                executed.push_back(std::move(line));
            }
            list.clear();
        }
        pump.MovePendingToCurrent();
        RestoreHeldBack(pump, slot, &heldBack);
    }
    void MovePendingToCurrent() override {
        // Counts as an advance but records and hashes nothing, so the advance numbers in executed
        // may have gaps.
        ++advances;
        pump.MovePendingToCurrent();
        RestoreHeldBack(pump, slot, &heldBack);
    }

    // Saves the command through the registry into a memory port and returns the bytes as
    // lower-case hex, two digits each. The cast back is valid because the attached port is the
    // CZRMemPersistPort made here.
    static std::string Bytes(CZRCmdBase* cmd) {
        CZRPersistStreamSave s;
        s.AttachPort(std::make_unique<CZRMemPersistPort>());
        PersistCatch([&] { GetWorld().GetCmdRegistry()->PersistCmd(s, cmd); });
        std::string hex;
        char two[3];
        for (unsigned char c : static_cast<CZRMemPersistPort*>(s.GetPort())->Bytes()) {
            std::snprintf(two, sizeof two, "%02x", c);
            hex += two;
        }
        return hex;
    }

    CFakeNet& m_Net;
    int32_t slot;
    CZRCmdPump pump;
    TCmdList heldBack;
    uint32_t hash = 0;
    // Setting this on one host makes its reported hashes differ while its commands stay the same.
    uint32_t hashOffset = 0;
    bool paused = false;
    // Starts at 0, so until NewTick is called every Frame finds the tick over.
    uint32_t tickEnd = 0;
    uint32_t advances = 0;
    std::vector<uint32_t> lengths, delays, pauseChanges;
    std::vector<std::string> executed, tickLog, console, boxes, mirrored;
    std::vector<int32_t> computerPlayers;
    std::string runName = "run";
    TLockstepPlayer players[8];
};

// One computer: host, event queue and transport.
struct TComputer {
    // The order of these members matters: they are destroyed in reverse, so the transport goes
    // before the queue and host it was given.
    std::unique_ptr<CFakeHost> host;
    std::unique_ptr<CEventQueue> queue;
    std::unique_ptr<CZRNetTransport> transport;
    std::shared_ptr<bool> failSends;

    // One frame: due timers, received datagrams, and the tick's end when its time has come.
    void Frame(uint32_t now) {
        // Datagrams come before the tick's end, so whatever has arrived by now is processed first.
        // The time passed in should equal the network's clock, from which tickEnd is computed.
        queue->DispatchDue(now, 100);
        transport->ProcessDatagrams();
        if (now >= host->tickEnd) transport->OnTickEvent(CZRNetTransport::EV_TICK_OVER, 0xFFFFFFFFu, -1, -1);
    }
};

// The slot indexes both the eight addresses and the host's players, so it must be 0 to 7.
inline TComputer MakeComputer(CFakeNet& net, const uint32_t addresses[8], int32_t slot,
                              const CZRNetTransport::TOptions& base = {}) {
    TComputer c;
    c.host = std::make_unique<CFakeHost>(net, slot);
    c.queue = std::make_unique<CEventQueue>(64, 2);
    auto port = std::make_unique<CFakePort>(net, addresses[slot]);
    // Must be copied before the port is moved into the transport below.
    c.failSends = port->failSends;
    CZRNetTransport::TOptions options = base;
    // Replaces any localAddresses set in base, leaving the other options as given.
    options.localAddresses = {addresses[slot]};
    // The host and queue live on the heap, so the references passed here stay valid when the
    // TComputer is moved.
    c.transport = std::make_unique<CZRNetTransport>(addresses, c.queue.get(), *c.host, std::move(port), options);
    return c;
}

}  // namespace lockstep_test
