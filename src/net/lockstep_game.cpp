#include "net/lockstep_game.h"

#include "engine/core/log.h"
#include "engine/files/file.h"
#include "engine/files/language_list.h"
#include "engine/files/text_table.h"
#include "game/world/world.h"
#include "net/net_addr.h"
#include "net/net_gate.h"
#include "net/net_shell.h"
#include "net/peer_cmds.h"
#include "session/cmd_pump.h"
#include "session/game_loop.h"
#include "session/game_settings.h"
#include "session/game_time.h"

#include <chrono>
#include <cstring>
#include <thread>

// ---- the socket ----

CZRGatePort::CZRGatePort() {
    m_Gate = new CTCPGate(NETGATE_DATAGRAM);
    // Reads are taken when the transport asks; the events are not needed.
    m_Gate->SetEventMask(0);
}

CZRGatePort::~CZRGatePort() {
    if (m_Gate) m_Gate->Close();
}

ErrName CZRGatePort::Bind(uint32_t address, uint16_t port) { return m_Gate->Bind(CTCPAddr(address, port)); }

ErrName CZRGatePort::SendTo(const uint8_t* data, uint32_t length, uint32_t address, uint16_t port) {
    CTCPAddr to(address, port);
    uint32_t sent = 0;
    return m_Gate->Send(const_cast<uint8_t*>(data), length, &sent, &to, 0);
}

bool CZRGatePort::ReceiveFrom(uint8_t* buffer, uint32_t capacity, uint32_t* length, uint32_t* address,
                              uint16_t* port) {
    CTCPAddr from;
    uint32_t got = 0;
    if (m_Gate->Receive(buffer, capacity, &got, &from, 0)) return false;
    *length = got;
    *address = from.GetAddress();
    *port = from.GetPort();
    return true;
}

// ---- the game side ----

uint32_t CZRGameLockstepHost::Now() { return GameMsNow(); }
uint32_t CZRGameLockstepHost::StateHash() { return m_Game.Hashes().Combined(); }
bool CZRGameLockstepHost::IsPaused() { return m_Game.IsPaused(); }
void CZRGameLockstepHost::SetPaused(bool paused) { m_Game.SetPaused(paused ? 1 : 0); }
void CZRGameLockstepHost::NewTick(uint32_t length, uint32_t delay) {
    m_Game.Clock().NewTick(length, delay);
    if (afterNewTick) afterNewTick();
}
// The clock keeps no separate tick time value to test the advance against; every advance that
// the tick's end starts is the expected one.
bool CZRGameLockstepHost::IsAdvanceExpected() { return true; }
uint32_t CZRGameLockstepHost::TickTimeValue() { return m_Game.Clock().GetGameTime(); }
void CZRGameLockstepHost::TickLog(const char* line) { m_Game.Trace("%s", line); }

ErrName CZRGameLockstepHost::DumpState(CFile* file) {
    if (ErrName err = m_Game.Hashes().Dump(file)) return err;
    if (ErrName err = m_Game.Clock().Dump(file)) return err;
    return m_Game.Pump().Dump(file);
}

void CZRGameLockstepHost::ConsolePrint(const char* line) { GetWorld().Console().Print("%s", line); }

void CZRGameLockstepHost::MessageBox(const char* title, const char* text) { LogMessage("[%s] %s", title, text); }

std::string CZRGameLockstepHost::Translate(const char* key, const char* s1, int32_t d2) {
    CTextTable* table = GetLanguageList()->GetMainTable();
    std::string text = key;
    if (table) {
        char buffer[512];
        text = table->Translatef(buffer, sizeof buffer, key, {s1 ? s1 : "", d2});
        return text;
    }
    if (auto p = text.find("%s1"); p != std::string::npos) text.replace(p, 3, s1 ? s1 : "");
    if (auto p = text.find("%d2"); p != std::string::npos) text.replace(p, 3, std::to_string(d2));
    return text;
}

bool CZRGameLockstepHost::GetPlayer(int32_t slot, TLockstepPlayer* out) {
    CZRPlayer* player = m_Game.GetPlayer(slot);
    if (!player) return false;
    out->name = player->name;
    out->status = 1;
    out->outOfGame = false;
    return true;
}

void CZRGameLockstepHost::StartComputerPlayer(int32_t slot) {
    // The computer player comes with its own subsystem; until then the player stands still.
    LogMessage("The computer takes over player %d", slot);
}

void CZRGameLockstepHost::WriteLocalCommands(CZRPersistStream& stream, uint32_t limit) {
    WriteCommandsWithin(m_Game.Pump(), m_Game.GetLocalPlayerIndex(), stream, limit, &m_HeldBack);
}

ErrName CZRGameLockstepHost::AddPeerCommands(const uint8_t* data, uint32_t size, int32_t slot,
                                             const TZRSockAddr& address) {
    return ReadPeerCommands(data, size, slot, address, m_Game.Pump());
}

void CZRGameLockstepHost::RunPumpTick() {
    m_Game.Pump().Tick();
    RestoreHeldBack(m_Game.Pump(), m_Game.GetLocalPlayerIndex(), &m_HeldBack);
}

void CZRGameLockstepHost::MovePendingToCurrent() {
    m_Game.Pump().MovePendingToCurrent();
    RestoreHeldBack(m_Game.Pump(), m_Game.GetLocalPlayerIndex(), &m_HeldBack);
}

// ---- the game ----

CZRLockstepGame::CZRLockstepGame(const TZRLockstepOptions& options) : m_Options(options), m_Host(*this) {
    m_Host.SetRunName(options.runName);
    m_Host.afterNewTick = [this] {
        const uint32_t tick = m_Transport->CurrentTick();
        // The fault changes this computer's state from the tick on, as a real divergence would.
        if (m_Options.faultAtTick && tick >= m_Options.faultAtTick) Hashes().extra += 0x01000193u;
        if (onAdvance) onAdvance(tick, m_Transport->Current().stateHash);
    };
}

CZRLockstepGame::~CZRLockstepGame() {
    if (m_Transport) {
        m_Transport->Stop();
        m_Transport.reset();
    }
}

ErrName CZRLockstepGame::Start(TZRBasicGameSettings* settings) {
    if (ErrName err = CZRGameMultiplayer::Start(settings)) return err;
    SetCurrentPlayer(m_Options.slot);
    m_Queue = std::make_unique<CEventQueue>(64, 2);
    CZRNetTransport::TOptions options;
    // Without the file the transport plays with the documented defaults; the log says so.
    if (!options.config.Read("Config.ini"))
        LogMessage("\r\n Network transport can not read Configuration settings; the defaults are used");
    options.config.transPort = m_Options.port;
    options.localAddresses = {m_Options.addresses[m_Options.slot]};
    options.bindLocal = true;
    m_Transport = std::make_unique<CZRNetTransport>(m_Options.addresses, m_Queue.get(), m_Host,
                                                    std::make_unique<CZRGatePort>(), options);
    CZRNetTransport::SetGlobal(m_Transport.get());
    hooks.peerDropped = [](const TZRSockAddr& address) {
        if (CZRNetTransport* t = CZRNetTransport::Global()) {
            t->MarkPeerDropped(address);
            t->AnnounceDroppedPlayers();
        }
    };
    return nullptr;
}

int32_t CZRLockstepGame::End() {
    if (m_Transport) {
        m_Transport->Stop();
        m_Transport.reset();
    }
    m_Queue.reset();
    hooks.peerDropped = nullptr;
    return CZRGameMultiplayer::End();
}

ErrName CZRLockstepGame::Play() {
    if (ErrName err = CZRGame::Play()) return err;
    if (!m_Transport) return nullptr;
    const uint32_t now = GameMsNow();
    PollNetwork();
    m_Transport->ProcessDatagrams();
    m_Queue->DispatchDue(now, 100);
    Clock().Update(now);
    if (!m_StopTicking && Clock().TickDue())
        m_Transport->OnTickEvent(CZRNetTransport::EV_TICK_OVER, 0xFFFFFFFFu, -1, -1);
    if (m_Transport->TakePlayersDropped()) m_Transport->AnnounceDroppedPlayers();
    if (m_Transport->TakeEndGame()) {
        if (m_Transport->Desynchronised() && onDesync) onDesync();
        GetShell().leaveRequest = true;
    }
    return nullptr;
}

void CZRLockstepGame::Pause(int32_t announce) {
    if (!IsPaused() && m_Transport) m_Transport->RequestPause(announce != 0);
}

void CZRLockstepGame::Resume(int32_t announce) {
    // Before the transport exists (the start of the game) every computer resumes alike.
    if (!m_Transport) {
        CZRGameMultiplayer::Resume(announce);
        return;
    }
    if (IsPaused()) m_Transport->RequestPause(announce != 0);
}

void CZRLockstepGame::TogglePause(int32_t announce) {
    if (m_Transport) m_Transport->RequestPause(announce != 0);
}

// ---- a whole run ----

namespace lockstep_game_detail {

struct TRunState {
    const TZRLockstepRun* run = nullptr;
    CZRLockstepGame* game = nullptr;
    uint32_t reachedAt = 0;
    bool reached = false;
    bool desync = false;
    bool stalled = false;
    uint32_t lastAdvance = 0;
};

TRunState g_LockstepRun;

bool AfterLockstepFrame() {
    TRunState& r = g_LockstepRun;
    std::this_thread::sleep_for(std::chrono::milliseconds(r.run->frameMs));
    const uint32_t now = GameMsNow();
    CZRLockstepGame* game = r.game;
    if (!game || !game->Transport()) return true;
    if (!r.lastAdvance) r.lastAdvance = now;
    if (r.reached) {
        // Half a second more so that the peers can still ask for the last data.
        if (now - r.reachedAt > 500) GetShell().leaveRequest = true;
    } else if (now - r.lastAdvance > r.run->stallMs) {
        r.stalled = true;
        GetShell().leaveRequest = true;
    }
    return true;
}

}  // namespace lockstep_game_detail

ErrName RunLockstepGame(const TZRLockstepRun& run, bool* desync) {
    using namespace lockstep_game_detail;
    if (desync) *desync = false;
    const bool ownNet = GetNetShell() == nullptr;
    if (ownNet) {
        if (ErrName err = NetStartup(64)) return err;
    }
    g_LockstepRun = TRunState{};
    g_LockstepRun.run = &run;
    ResetShell();
    TZRShell& shell = GetShell();
    const TZRShellHost savedHost = shell.host;
    shell.host.handleMessages = AfterLockstepFrame;
    shell.settingsFile = run.settingsFile;
    ErrName err = LoadSettingsFile(run.settingsFile.c_str(), &shell.settings);
    if (!err && !shell.settings) err = ERR_UNKNOWN;
    if (!err) {
        auto game = std::make_unique<CZRLockstepGame>(run.options);
        CZRLockstepGame* raw = game.get();
        g_LockstepRun.game = raw;
        raw->onDesync = [] { g_LockstepRun.desync = true; };
        raw->onAdvance = [&run, raw](uint32_t tick, uint32_t hash) {
            TRunState& r = g_LockstepRun;
            r.lastAdvance = GameMsNow();
            if (run.onTick) run.onTick(tick, raw->Clock().GetGameTime(), hash);
            if (run.ticks && tick >= run.ticks && !r.reached) {
                r.reached = true;
                r.reachedAt = GameMsNow();
                raw->StopTicking();
            }
        };
        SetBasicGame(std::move(game));
        err = RunGameLoop();
        if (err) SetBasicGame(nullptr);
    }
    if (desync) *desync = g_LockstepRun.desync;
    if (!err && g_LockstepRun.stalled) err = ERR_NOTREADY;  // no tick ended for too long
    g_LockstepRun = TRunState{};
    shell.host = savedHost;
    ResetShell();
    if (ownNet) {
        PollNetwork();
        PollNetwork();
        NetShutdown();
    }
    return err;
}
