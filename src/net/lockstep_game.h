// lockstep_game.h -- the lockstep transport in a played game: the game side of the transport
// (CZRGameLockstepHost over the game base, its clock, hashes and command pump), the UDP socket
// (CZRGatePort over a datagram gate) and CZRLockstepGame, a multiplayer game whose ticks the
// transport drives. RunLockstepGame plays the settings file's game that way without a window,
// on the platform's clock, as one computer of a lockstep game.
//
// A silent peer is dropped after the NACK rounds (about a minute, CZRNetTransport::SplitDelay)
// and the game goes on without it; the run's own stall limit lies beyond that, for a transport
// that cannot even drop its peers.
#pragma once

#include "game/world/ports/network.h"

#include "net/lockstep.h"
#include "net/orders_text.h"
#include "session/game.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class CTCPGate;

// One UDP socket of the network shell (NetStartup must have run).
class CZRGatePort : public ILockstepPort {
public:
    // The socket is this process's alone: a second one bound to the same address and port fails
    // at once instead of sharing the datagrams.
    CZRGatePort();
    ~CZRGatePort() override;
    ErrName Bind(uint32_t address, uint16_t port) override;
    ErrName SendTo(const uint8_t* data, uint32_t length, uint32_t address, uint16_t port) override;
    bool ReceiveFrom(uint8_t* buffer, uint32_t capacity, uint32_t* length, uint32_t* address, uint16_t* port) override;

private:
    CTCPGate* m_Gate = nullptr;  // closed (not deleted) at the end: the shell deletes it
};

class CZRGameLockstepHost : public ILockstepHost {
public:
    explicit CZRGameLockstepHost(CZRBasicGame& game) : m_Game(game) {}

    uint32_t Now() override;
    CZRGameHashes StateHashes(uint32_t tick) override;
    bool IsPaused() override;
    void SetPaused(bool paused) override;
    void NewTick(uint32_t length, uint32_t delay) override;
    bool IsAdvanceExpected() override;
    uint32_t TickTimeValue() override;
    void TickLog(const char* line) override;
    ErrName DumpState(CFile* file) override;
    void ConsolePrint(const char* line) override;
    void MessageBox(const char* title, const char* text) override;
    std::string Translate(const char* key, const char* s1, int32_t d2) override;
    std::string RunName() override { return m_RunName; }
    void AppendToRunName(const char* text) override { m_RunName += std::string("-") + text; }
    void CopyToDebugMirror(const char*) override {}
    bool GetPlayer(int32_t slot, TLockstepPlayer* out) override;
    void StartComputerPlayer(int32_t slot) override;
    void WriteLocalCommands(CZRPersistStream& stream, uint32_t limit) override;
    ErrName AddPeerCommands(const uint8_t* data, uint32_t size, int32_t slot, const TZRSockAddr& address) override;
    void RunPumpTick() override;
    void MovePendingToCurrent() override;

    void SetRunName(std::string name) { m_RunName = std::move(name); }
    // Called after every tick the transport starts.
    std::function<void()> afterNewTick;
    // Called before the hashes of tick `tick` are taken.
    std::function<void(uint32_t tick)> beforeStateHashes;
    // Called when the computer takes over a dropped player.
    std::function<void(int32_t slot)> onPlayerDropped;

private:
    CZRBasicGame& m_Game;
    std::string m_RunName = "game";
    TCmdList m_HeldBack;
};

struct TZRLockstepOptions {
    uint32_t addresses[8] = {};  // host order, slot order
    int32_t slot = 0;            // this computer's player
    // "Config.ini" as read, with the port and the key the run decided (RunLockstepGame).
    TLockstepConfig config;
    std::string runName = "game";
    // From this tick on the game's "extra" hash is changed locally before the tick's hashes are
    // taken (a fault for tests of the desynchronisation report); 0 never.
    uint32_t faultAtTick = 0;
    // At this tick every peer receives an end-of-game datagram and a tick's data that carry a
    // wrong tag (tests of the receivers' check); 0 never.
    uint32_t forgeAtTick = 0;
    // This player's orders, given in their ticks through the command pump.
    std::vector<TZROrder> orders;
    // The socket (null: a UDP socket of the network shell).
    std::function<std::unique_ptr<ILockstepPort>()> makePort;
};

class CZRLockstepGame : public CZRGameMultiplayer {
public:
    explicit CZRLockstepGame(const TZRLockstepOptions& options);
    ~CZRLockstepGame() override;
    const char* GetClassName() const override { return "CZRLockstepGame"; }

    // The game's start, then the transport.
    ErrName Start(TZRBasicGameSettings* settings) override;
    int32_t End() override;
    // The game's frame, then the network, the NACK timers, the clock and the tick's end.
    ErrName Play() override;
    // Pause requests travel with the next tick and switch every computer together.
    void Pause(int32_t announce) override;
    void Resume(int32_t announce) override;
    void TogglePause(int32_t announce) override;

    CZRNetTransport* Transport() const { return m_Transport.get(); }
    // No more ticks are ended: the last data stays available to the peers' NACKs.
    void StopTicking() { m_StopTicking = true; }
    // Called after every tick advance with the new tick and the state hash it carries.
    std::function<void(uint32_t tick, uint32_t hash)> onAdvance;
    // Called when the game ends on a desynchronisation.
    std::function<void()> onDesync;
    // Called before the hashes of tick `tick` are taken (tests change the state here).
    std::function<void(uint32_t tick)> beforeStateHashes;
    // Called once for each peer whose player is dropped, with its slot.
    std::function<void(int32_t slot)> onPlayerDropped;
    // Called at the end of a successful Start, and at the start of End (the transport is there).
    std::function<void()> onStarted, onEnd;

protected:
    bool HasTransport() const override { return m_Transport != nullptr; }

private:
    // The world's network port while the game runs: peers are connected while the transport
    // has one that is not dropped.
    class CPeersPort : public IZRNetwork {
    public:
        explicit CPeersPort(const CZRLockstepGame& game) : m_Game(game) {}
        bool HasConnectedPeers() const override;

    private:
        const CZRLockstepGame& m_Game;
    };

    void GiveOrders(uint32_t tick);
    void SendForgeries(uint32_t tick);

    TZRLockstepOptions m_Options;
    size_t m_NextOrder = 0;
    CZRGameLockstepHost m_Host;
    std::unique_ptr<CEventQueue> m_Queue;
    std::unique_ptr<CZRNetTransport> m_Transport;
    bool m_StopTicking = false;
    CPeersPort m_PeersPort{*this};
};

struct TZRLockstepRun {
    // Its config is read from "Config.ini" by the run.
    TZRLockstepOptions options;
    // The UDP port (0: "TransPort" of "Config.ini") and the shared key's text (empty: "SharedKey"
    // of "Config.ini"); without a key the game does not start.
    uint16_t port = 0;
    std::string sharedKey;
    // The NACK timer's intervals in percent (tests run the rounds faster).
    uint32_t nackScalePercent = 100;
    std::string settingsFile = "data/settings.xml";
    // Changes the settings read from settingsFile before the game starts (may be null).
    std::function<void(TZRBasicGameSettings&)> adjustSettings;
    // The run ends once this tick has begun (and the peers had half a second to catch up).
    uint32_t ticks = 0;
    // Real milliseconds between frames.
    uint32_t frameMs = 5;
    // Gives up when no tick ends for this long (ms of real time); 0: the time after which the
    // silent peers are dropped, and half of it again.
    uint32_t stallMs = 0;
    std::function<void(uint32_t tick, uint32_t gameTime, uint32_t hash)> onTick;
    // Once for each dropped peer: its slot and address, and the tick the game was in.
    std::function<void(int32_t slot, uint32_t address, uint32_t tick)> onPlayerDropped;
    // At once, the first time datagrams of a peer's address are refused for each reason, with the
    // line that says so.
    std::function<void(CZRNetTransport::ERefusal reason, const std::string& text)> onRefusing;
    // Called once the game has started (tests reach the game here).
    std::function<void(CZRLockstepGame&)> onStarted;
};

struct TZRLockstepOutcome {
    // The address and port the socket was to be bound to.
    uint32_t address = 0;
    uint16_t port = 0;
    // No shared key was given, neither to the run nor in "Config.ini".
    bool missingKey = false;
    // The socket could not be bound (the error is the run's).
    bool bindFailed = false;
    // The game ended on a desynchronisation; the report's tick, words and file.
    bool desync = false;
    CZRNetTransport::TDesync report;
    // No tick ended for the stall limit.
    bool stalled = false;
    // Datagrams dropped for a wrong tag, dropped as another game's, and refused for other reasons.
    uint32_t forged = 0, otherGame = 0, refused = 0;
    // Peers whose players were dropped during the game (silent, or their commands refused), not
    // those that asked to leave.
    uint32_t droppedPeers = 0;
};

// Every slot that a computer of the game plays (an address of the run) is played by its person:
// human control and no AI script, whatever the settings file says of that slot.
void MakePeerSlotsHuman(TZRBasicGameSettings& settings, const uint32_t (&addresses)[8]);

// With the file layer mounted and the game program started (StartGameProgram): plays the run.
// Answers the error that ended it; `outcome` (may be null) says more.
ErrName RunLockstepGame(const TZRLockstepRun& run, TZRLockstepOutcome* outcome);
