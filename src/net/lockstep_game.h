// lockstep_game.h -- the lockstep transport in a played game: the game side of the transport
// (CZRGameLockstepHost over the game base, its clock, hashes and command pump), the UDP socket
// (CZRGatePort over a datagram gate) and CZRLockstepGame, a multiplayer game whose ticks the
// transport drives. RunLockstepGame plays the settings file's game that way without a window,
// on the platform's clock, as one computer of a lockstep game.
#pragma once

#include "net/lockstep.h"
#include "session/game.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class CTCPGate;

// One UDP socket of the network shell (NetStartup must have run).
class CZRGatePort : public ILockstepPort {
public:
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
    uint32_t StateHash() override;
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

private:
    CZRBasicGame& m_Game;
    std::string m_RunName = "game";
    TCmdList m_HeldBack;
};

struct TZRLockstepOptions {
    uint32_t addresses[8] = {};  // host order, slot order
    int32_t slot = 0;            // this computer's player
    uint16_t port = 40446;
    std::string runName = "game";
    // From the advance out of this tick on, the game's "extra" hash is changed locally (a fault
    // for tests of the desynchronisation report); 0 never.
    uint32_t faultAtTick = 0;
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

protected:
    bool HasTransport() const override { return m_Transport != nullptr; }

private:
    TZRLockstepOptions m_Options;
    CZRGameLockstepHost m_Host;
    std::unique_ptr<CEventQueue> m_Queue;
    std::unique_ptr<CZRNetTransport> m_Transport;
    bool m_StopTicking = false;
};

struct TZRLockstepRun {
    TZRLockstepOptions options;
    std::string settingsFile = "data/settings.xml";
    // The run ends once this tick has begun (and the peers had half a second to catch up).
    uint32_t ticks = 0;
    // Real milliseconds between frames.
    uint32_t frameMs = 5;
    // Gives up when no tick ends for this long (ms of real time).
    uint32_t stallMs = 30000;
    std::function<void(uint32_t tick, uint32_t gameTime, uint32_t hash)> onTick;
};

// With the file layer mounted and the game program started (StartGameProgram): plays the run.
// Answers the error that ended it; *desync (may be null) tells whether the game ended on a
// desynchronisation.
ErrName RunLockstepGame(const TZRLockstepRun& run, bool* desync);
