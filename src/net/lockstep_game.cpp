/*
 * Runs one computer's side of a lockstep game over datagrams, from opening the socket to reporting
 * how the run ended. Each frame, Play feeds received datagrams and due timers to the transport and
 * reports when the clock's tick is over; the transport calls back through the host object to
 * exchange commands, take hashes and start the next tick. The host's hooks lead back into the
 * game, which gives its orders and tells the run about the advance. RunLockstepGame wires this
 * together: it settles the configuration, tries the port, installs the callbacks and runs the game
 * loop, while a per-frame function watches for the last tick or a stall through shared global
 * state.
 */
#include "net/lockstep_game.h"

#include "engine/core/log.h"
#include "engine/files/file.h"
#include "engine/files/language_list.h"
#include "engine/files/text_table.h"
#include "game/objects/object_lines.h"
#include "game/world/ports/computer_player.h"
#include "game/world/ports/ports.h"
#include "game/world/world.h"
#include "net/net_addr.h"
#include "net/net_gate.h"
#include "net/net_shell.h"
#include "net/peer_cmds.h"
#include "platform/net_socket.h"
#include "session/cmd_pump.h"
#include "session/game_desc.h"
#include "session/game_loop.h"
#include "session/game_settings.h"
#include "session/game_time.h"

#include <chrono>
#include <cstring>
#include <thread>

// ---- the socket ----

CZRGatePort::CZRGatePort() {
    m_Gate = new CTCPGate(NETGATE_DATAGRAM);
    PlatformSocketSetExclusive(m_Gate->Socket());
    // Reads are taken when the transport asks; the events are not needed.
    m_Gate->SetEventMask(0);
}

CZRGatePort::~CZRGatePort() {
    // Only closes the gate. The socket itself goes at a later PollNetwork, so a port that must be
    // free again needs a poll after this destructor.
    if (m_Gate) m_Gate->Close();
}

ErrName CZRGatePort::Bind(uint32_t address, uint16_t port) { return m_Gate->Bind(CTCPAddr(address, port)); }

ErrName CZRGatePort::SendTo(const uint8_t* data, uint32_t length, uint32_t address, uint16_t port) {
    CTCPAddr to(address, port);
    uint32_t sent = 0;
    // The count of bytes sent is dropped; callers learn only of the error.
    return m_Gate->Send(const_cast<uint8_t*>(data), length, &sent, &to, 0);
}

bool CZRGatePort::ReceiveFrom(uint8_t* buffer, uint32_t capacity, uint32_t* length, uint32_t* address,
                              uint16_t* port) {
    CTCPAddr from;
    uint32_t got = 0;
    // Any error counts as no datagram, and the three outputs are then left untouched, so the
    // caller may read them only after true.
    if (m_Gate->Receive(buffer, capacity, &got, &from, 0)) return false;
    *length = got;
    *address = from.GetAddress();
    *port = from.GetPort();
    return true;
}

// ---- the game side ----

uint32_t CZRGameLockstepHost::Now() { return GameMsNow(); }
CZRGameHashes CZRGameLockstepHost::StateHashes(uint32_t tick) {
    // The hook runs before the fold and the hashing so that whatever it changes already counts in
    // this tick's hashes.
    if (beforeStateHashes) beforeStateHashes(tick);
    // The objects as they are now, so that a difference shows in this very tick.
    m_Game.Pump().FoldObjectState();
    return m_Game.Hashes();
}
bool CZRGameLockstepHost::IsPaused() { return m_Game.IsPaused(); }
void CZRGameLockstepHost::SetPaused(bool paused) { m_Game.SetPaused(paused ? 1 : 0); }
void CZRGameLockstepHost::NewTick(uint32_t length, uint32_t delay) {
    // The clock takes the new tick's length first, so the hook's orders and callbacks see the
    // clock already in the new tick.
    m_Game.Clock().NewTick(length, delay);
    if (afterNewTick) afterNewTick();
}
// The clock keeps no separate tick time value to test the advance against; every advance that
// the tick's end starts is the expected one.
bool CZRGameLockstepHost::IsAdvanceExpected() { return true; }
uint32_t CZRGameLockstepHost::TickTimeValue() { return m_Game.Clock().GetGameTime(); }
void CZRGameLockstepHost::TickLog(const char* line) { m_Game.Trace("%s", line); }

ErrName CZRGameLockstepHost::DumpState(CFile* file) {
    // The parts are written in a fixed order and the first failure ends the dump, so a file may
    // hold the clock without the pump or the objects.
    if (ErrName err = m_Game.Clock().Dump(file)) return err;
    if (ErrName err = m_Game.Pump().Dump(file)) return err;
    return WriteText(file, "\n[OBJECTS]\n" + DescribeObjects());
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
    // Without a text table the key itself serves as the text, and the first of each placeholder is
    // filled in by hand: "%s1 waits %d2" with "Ann" and 5 becomes "Ann waits 5". A null s1 counts
    // as empty text on both paths.
    if (auto p = text.find("%s1"); p != std::string::npos) text.replace(p, 3, s1 ? s1 : "");
    if (auto p = text.find("%d2"); p != std::string::npos) text.replace(p, 3, std::to_string(d2));
    return text;
}

bool CZRGameLockstepHost::GetPlayer(int32_t slot, TLockstepPlayer* out) {
    CZRPlayer* player = m_Game.GetPlayer(slot);
    // An empty slot answers false and leaves the output as it was. For an existing player the
    // status is always 1 and outOfGame false; nothing is looked up for them.
    if (!player) return false;
    out->name = player->name;
    out->status = 1;
    out->outOfGame = false;
    return true;
}

void CZRGameLockstepHost::StartComputerPlayer(int32_t slot) {
    // Heard while the transport waits for the dropped peer's next tick, before the game runs it: a
    // computer player with the default scripts takes the slot unless one plays it already.
    LogMessage("The computer takes over player %d", slot);
    IZRComputerPlayer& ai = GetWorld().Ports().ai.Get();
    if (!ai.HasPlayerAI(slot)) ai.StartPlayerAI(slot, nullptr, 0);
    // Called even if a computer player already had the slot, so listeners hear of the drop either
    // way.
    if (onPlayerDropped) onPlayerDropped(slot);
}

void CZRGameLockstepHost::WriteLocalCommands(CZRPersistStream& stream, uint32_t limit) {
    // m_HeldBack is shared by this method and the two pump steps below: it is handed over here
    // when the commands are written within the limit, and given to RestoreHeldBack after the pump
    // has moved on.
    WriteCommandsWithin(m_Game.Pump(), m_Game.GetLocalPlayerIndex(), stream, limit, &m_HeldBack);
}

ErrName CZRGameLockstepHost::AddPeerCommands(const uint8_t* data, uint32_t size, int32_t slot,
                                             const TZRSockAddr& address) {
    return ReadPeerCommands(data, size, slot, address, m_Game.Pump());
}

void CZRGameLockstepHost::RunPumpTick() {
    // The pump steps first and the held-back commands return afterwards; the other order would put
    // them into the very step they were held back from. MovePendingToCurrent keeps the same order.
    m_Game.Pump().Tick();
    RestoreHeldBack(m_Game.Pump(), m_Game.GetLocalPlayerIndex(), &m_HeldBack);
}

void CZRGameLockstepHost::MovePendingToCurrent() {
    m_Game.Pump().MovePendingToCurrent();
    RestoreHeldBack(m_Game.Pump(), m_Game.GetLocalPlayerIndex(), &m_HeldBack);
}

// ---- the game ----

CZRLockstepGame::CZRLockstepGame(const TZRLockstepOptions& options) : m_Options(options), m_Host(*this) {
    // The hooks capture this and live in m_Host, a member, so they cannot outlast the game they
    // point to.
    m_Host.SetRunName(options.runName);
    m_Host.beforeStateHashes = [this](uint32_t tick) {
        // The fault changes this computer's state from the tick on, as a real divergence would.
        if (m_Options.faultAtTick && tick >= m_Options.faultAtTick) Hashes().extra += 0x01000193u;
        if (beforeStateHashes) beforeStateHashes(tick);
    };
    m_Host.afterNewTick = [this] {
        // The transport is used without a null check, so NewTick may only come once Start has
        // stored it in m_Transport.
        const uint32_t tick = m_Transport->CurrentTick();
        GiveOrders(tick);
        if (m_Options.forgeAtTick == tick) SendForgeries(tick);
        if (onAdvance) onAdvance(tick, m_Transport->Current().stateHash);
    };
    m_Host.onPlayerDropped = [this](int32_t slot) {
        if (onPlayerDropped) onPlayerDropped(slot);
    };
}

void CZRLockstepGame::GiveOrders(uint32_t tick) {
    // The orders of this tick go to the pump as the interface would hand them over: they travel
    // with the next tick's data and run on every computer at the same advance.
    const std::vector<TZROrder>& orders = m_Options.orders;
    // m_NextOrder only moves forward, so each order is given once, and the list must be sorted by
    // tick. With orders for ticks 3, 3 and 7, tick 3 gives the first two and stops at the third
    // until tick 7. An order placed behind a later one would wait for it.
    for (; m_NextOrder < orders.size() && orders[m_NextOrder].tick <= tick; ++m_NextOrder) {
        // release gives up the unique_ptr's ownership, so from here the command belongs to the
        // receiving side.
        for (auto& cmd : OrderCommands(orders[m_NextOrder], GetPlayer(m_Options.slot))) SendCmd(cmd.release());
    }
}

void CZRLockstepGame::SendForgeries(uint32_t tick) {
    // Datagrams as this computer would send them, but tagged under another key: an end of the
    // game, and data for the next tick.
    ILockstepPort* port = m_Transport->Endpoint().Port();
    if (!port) return;
    lockstep::TKey wrong = m_Options.config.sharedKey;
    // Flipping one bit is enough to make the key differ from the shared one, whatever that key is.
    wrong.k0 ^= 1;
    CZRNetEndpoint forger(nullptr, wrong);
    // The sender is set to this computer's real address and port, so the wrong key is what sets
    // these datagrams apart.
    forger.SetSender(m_Transport->LocalAddress(), m_Transport->LocalPort());
    const uint8_t payload[16] = {3, 0, 0, 0, 0, 1, 0, 0, 0, 'f', 'o', 'r', 'g', 'e', 'd', 0};
    const uint32_t words[lockstep::kWordCount] = {};
    std::vector<std::vector<uint8_t>> datagrams;
    forger.QueueEnd(tick);
    forger.CopyBatch(&datagrams);
    forger.QueueData(tick + 1, 100, 0, 0, payload, sizeof payload, false, 0, 0, words);
    forger.CopyBatch(&datagrams);
    // The datagrams go straight through the port to every listed peer, dropped ones included, and
    // send errors are ignored.
    for (const TNetPeer& peer : m_Transport->Peers())
        for (const auto& d : datagrams) port->SendTo(d.data(), static_cast<uint32_t>(d.size()), peer.address, peer.port);
}

bool CZRLockstepGame::CPeersPort::HasConnectedPeers() const {
    const CZRNetTransport* t = m_Game.Transport();
    // There is no transport before Start creates it or after End, and the world then sees no
    // connected peers.
    if (!t) return false;
    for (const TNetPeer& peer : t->Peers())
        if (!peer.dropped) return true;
    return false;
}

CZRLockstepGame::~CZRLockstepGame() {
    // The world holds a pointer to this member, so it is withdrawn before the member dies. This
    // also runs when Start failed before Install, so Remove has to accept a port that was never
    // installed.
    GetWorld().Ports().network.Remove(&m_PeersPort);
    // After End the transport is already gone. This covers a game destroyed without End, such as
    // one whose Start failed at the bind.
    if (m_Transport) {
        m_Transport->Stop();
        m_Transport.reset();
    }
}

ErrName CZRLockstepGame::Start(TZRBasicGameSettings* settings) {
    if (ErrName err = CZRGameMultiplayer::Start(settings)) return err;
    SetCurrentPlayer(m_Options.slot);
    // The transport keeps a plain pointer to the queue, so the queue is made first and must go
    // last. End resets them in that order, and the members' declaration order does the same on
    // destruction.
    m_Queue = std::make_unique<CEventQueue>(64, 2);
    CZRNetTransport::TOptions options;
    options.config = m_Options.config;
    options.key = m_Options.config.sharedKey;
    options.localAddresses = {m_Options.addresses[m_Options.slot]};
    options.bindLocal = true;
    std::unique_ptr<ILockstepPort> port = m_Options.makePort ? m_Options.makePort() : std::make_unique<CZRGatePort>();
    m_Transport = std::make_unique<CZRNetTransport>(m_Options.addresses, m_Queue.get(), m_Host, std::move(port), options);
    // A socket that cannot be bound hears nothing: the game cannot be played.
    if (ErrName err = m_Transport->BindError()) return err;
    // The address the other computers know this one by: a quit request names it.
    localAddress = TZRSockAddr::FromIPv4(m_Options.addresses[m_Options.slot], m_Transport->LocalPort());
    // Made global and installed only after the bind succeeded, so a failed Start publishes
    // nothing.
    CZRNetTransport::SetGlobal(m_Transport.get());
    GetWorld().Ports().network.Install(&m_PeersPort);
    if (onStarted) onStarted();
    // The hook captures nothing and looks up the global transport at each call, so it does nothing
    // when there is none.
    hooks.peerDropped = [](const TZRSockAddr& address) {
        if (CZRNetTransport* t = CZRNetTransport::Global()) {
            t->MarkPeerDropped(address);
            t->AnnounceDroppedPlayers();
        }
    };
    return nullptr;
}

int32_t CZRLockstepGame::End() {
    // Runs while the transport still exists, because listeners read its counts; after the reset
    // below they are lost.
    if (onEnd) onEnd();
    if (m_Transport) {
        m_Transport->Stop();
        m_Transport.reset();
    }
    m_Queue.reset();
    hooks.peerDropped = nullptr;
    return CZRGameMultiplayer::End();
}

ErrName CZRLockstepGame::Play() {
    // Calls CZRGame's frame directly, passing over CZRGameMultiplayer. Without a transport the
    // frame ends after it.
    if (ErrName err = CZRGame::Play()) return err;
    if (!m_Transport) return nullptr;
    const uint32_t now = GameMsNow();
    PollNetwork();
    m_Transport->ProcessDatagrams();
    m_Queue->DispatchDue(now, 100);
    // Datagrams and due timers are handled before the clock is updated, so data that arrived in
    // time counts before the tick is declared over. The same time value serves both the timers and
    // the clock.
    Clock().Update(now);
    if (!m_StopTicking && Clock().TickDue())
        m_Transport->OnTickEvent(CZRNetTransport::EV_TICK_OVER, 0xFFFFFFFFu, -1, -1);
    if (m_Transport->TakePlayersDropped()) m_Transport->AnnounceDroppedPlayers();
    if (m_Transport->TakeEndGame()) {
        // The desync callback runs before the shell is asked to leave, while the transport can
        // still give its report.
        if (m_Transport->Desynchronised() && onDesync) onDesync();
        GetShell().leaveRequest = true;
    }
    return nullptr;
}

void CZRLockstepGame::Pause(int32_t announce) {
    // Nothing pauses here; the transport switches the state later through the host's SetPaused.
    // Pause, Resume and TogglePause all send the same request, so the IsPaused test is what gives
    // the first two their direction.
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

// What the frame function and the game's callbacks share. It is a single global because the
// shell's frame handler takes no arguments, so only one run can be under way at a time.
struct TRunState {
    const TZRLockstepRun* run = nullptr;
    CZRLockstepGame* game = nullptr;
    uint32_t stallMs = 0;
    uint32_t reachedAt = 0;
    bool reached = false;
    bool desync = false;
    bool stalled = false;
    // 0 means no frame has seen the transport yet; the first that does starts the stall time, so
    // loading does not count as a stall.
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
    } else if (now - r.lastAdvance > r.stallMs) {
        r.stalled = true;
        GetShell().leaveRequest = true;
    }
    // True on every path; the run is ended through leaveRequest, not through this result.
    return true;
}

}  // namespace lockstep_game_detail

void MakePeerSlotsHuman(TZRBasicGameSettings& settings, const uint32_t (&addresses)[8]) {
    for (int32_t i = 0; i < 8; ++i) {
        // A zero address means no computer plays the slot, so its control and script stay as the
        // settings have them.
        if (!addresses[i]) continue;
        CZRPlayerData& slot = settings.playerdata[i];
        slot.control = kPlayerHuman;
        slot.aiscript.clear();
    }
}

ErrName RunLockstepGame(const TZRLockstepRun& run, TZRLockstepOutcome* outcome) {
    using namespace lockstep_game_detail;
    TZRLockstepOutcome local;
    // With a null outcome the results go to a local one, so the code below writes them without
    // testing.
    TZRLockstepOutcome& out = outcome ? *outcome : local;
    out = TZRLockstepOutcome{};
    TZRLockstepOptions options = run.options;
    TLockstepConfig& config = options.config;
    // Any configuration the caller put in the options is discarded here; only the file and the
    // run's own port, key and NACK scale count, the run's values winning over the file's.
    config = TLockstepConfig{};
    // Without the file the transport plays with the documented defaults; the log says so.
    if (!config.Read("Config.ini"))
        LogMessage("\r\n Network transport can not read Configuration settings; the defaults are used");
    if (run.port) config.transPort = run.port;
    if (!run.sharedKey.empty()) {
        config.hasSharedKey = true;
        config.sharedKey = lockstep::KeyFromText(run.sharedKey.data(), run.sharedKey.size());
    }
    config.nackScalePercent = run.nackScalePercent ? run.nackScalePercent : 100;
    out.address = options.addresses[options.slot & 7];
    out.port = config.transPort;
    // Checked before the network is started, so this return has nothing to undo.
    if (!config.hasSharedKey) {
        out.missingKey = true;
        return ERR_BADPARAMS;
    }
    // A network shell that was already running is used and left running; only one started here is
    // shut down on the way out.
    const bool ownNet = GetNetShell() == nullptr;
    if (ownNet) {
        if (ErrName err = NetStartup(64)) return err;
    }
    if (!options.makePort) {
        // The port is tried before the game is loaded: one that is taken ends the run at once.
        ErrName err = nullptr;
        {
            CZRGatePort probe;
            err = probe.Bind(out.address, out.port);
        }
        PollNetwork();  // the probe's socket is closed here
        if (err) {
            out.bindFailed = true;
            if (ownNet) NetShutdown();
            return err;
        }
    }
    g_LockstepRun = TRunState{};
    g_LockstepRun.run = &run;
    // Beyond the time after which the silent peers are dropped: a lost peer never ends the run.
    const uint32_t split = CZRNetTransport::SplitDelay(config);
    // For a split delay of 60000 ms the default limit is 60000 + 30000 = 90000 ms, leaving the
    // transport time to drop silent peers first.
    g_LockstepRun.stallMs = run.stallMs ? run.stallMs : split + split / 2;
    ResetShell();
    TZRShell& shell = GetShell();
    // Saved after the reset and before the frame handler is put in, so restoring it at the end
    // removes the handler.
    const TZRShellHost savedHost = shell.host;
    shell.host.handleMessages = AfterLockstepFrame;
    shell.settingsFile = run.settingsFile;
    ErrName err = LoadSettingsFile(run.settingsFile.c_str(), &shell.settings);
    // A load that reports success but yields no settings becomes an error, since the next steps
    // dereference them.
    if (!err && !shell.settings) err = ERR_UNKNOWN;
    if (!err && run.adjustSettings) run.adjustSettings(*shell.settings);
    // Comes after adjustSettings, so a caller's change cannot leave a peer's slot under computer
    // control.
    if (!err) MakePeerSlotsHuman(*shell.settings, options.addresses);
    bool bindFailed = false;
    if (!err) {
        auto game = std::make_unique<CZRLockstepGame>(options);
        CZRLockstepGame* raw = game.get();
        g_LockstepRun.game = raw;
        // These callbacks hold references to the run, the outcome and locals of this function, so
        // the game must not call them after it returns.
        raw->onDesync = [raw, &out] {
            g_LockstepRun.desync = true;
            out.report = raw->Transport()->DesyncReport();
        };
        raw->onAdvance = [&run, raw](uint32_t tick, uint32_t hash) {
            TRunState& r = g_LockstepRun;
            r.lastAdvance = GameMsNow();
            if (run.onTick) run.onTick(tick, raw->Clock().GetGameTime(), hash);
            // With ticks at 0 this never holds, and the run goes on until something else ends it.
            // Once reached, the game stops ending ticks but Play still serves the network, so
            // peers can fetch the last data.
            if (run.ticks && tick >= run.ticks && !r.reached) {
                r.reached = true;
                r.reachedAt = GameMsNow();
                raw->StopTicking();
            }
        };
        raw->onPlayerDropped = [&run, raw, &options](int32_t slot) {
            if (run.onPlayerDropped)
                run.onPlayerDropped(slot, options.addresses[slot & 7], raw->Transport()->CurrentTick());
        };
        // The counts are taken before the transport goes with the game's end.
        raw->onEnd = [raw, &out, &bindFailed] {
            if (CZRNetTransport* t = raw->Transport()) {
                out.forged = t->ForgedCount();
                out.otherGame = t->OtherGameCount();
                out.refused = t->RefusedCount();
                // A peer that left by its own request is not counted, even if it is also marked as
                // dropped.
                for (const TNetPeer& p : t->Peers()) out.droppedPeers += p.dropped && !p.left ? 1 : 0;
                bindFailed = t->BindError() != nullptr;
            }
        };
        raw->onStarted = [&run, raw] {
            // The refusal callback sits on the transport, which does not exist until Start has
            // run, so it can only be attached here.
            if (run.onRefusing)
                raw->Transport()->onRefusing = [&run](CZRNetTransport::ERefusal reason, uint32_t address, uint16_t port) {
                    run.onRefusing(reason, CZRNetTransport::RefusalText(reason, address, port));
                };
            if (run.onStarted) run.onStarted(*raw);
        };
        SetBasicGame(std::move(game));
        err = RunGameLoop();
        // Lets go of the failed game now, while the locals its callbacks refer to are still alive.
        if (err) SetBasicGame(nullptr);
    }
    out.desync = g_LockstepRun.desync;
    out.stalled = g_LockstepRun.stalled;
    out.bindFailed = out.bindFailed || bindFailed;
    // A stall becomes the result only if the loop reported no error of its own.
    if (!err && g_LockstepRun.stalled) err = ERR_NOTREADY;  // no tick ended for too long
    g_LockstepRun = TRunState{};
    // The host is put back before the reset, the reverse of the order at the start.
    shell.host = savedHost;
    ResetShell();
    if (ownNet) {
        // As with the probe, closed sockets are finished off by polling, so this comes before the
        // shutdown.
        PollNetwork();
        PollNetwork();
        NetShutdown();
    }
    return err;
}
