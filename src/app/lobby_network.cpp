/*
 * Connects the lobby and the command line to the network layer, and turns a finished set-up into a
 * lockstep game. StartLobbyNetwork builds the session options, installs the net factory and keeps
 * the options in globals that the peer probe and MakeNetworkGame read later, so neither is made
 * until it has succeeded. One base port serves three uses: datagrams on the port itself, streams
 * on the next, the game's transport on the one after.
 */
#include "app/lobby_network.h"

#include "app/command_line.h"
#include "engine/core/log.h"
#include "menus/mp_lobby.h"
#include "menus/mp_net_session.h"
#include "net/data_digest.h"
#include "net/lockstep_game.h"
#include "net/lockstep_wire.h"
#include "net/net_shell.h"
#include "net/peer_probe.h"
#include "session/game_settings.h"

#include <memory>

namespace lobby_network_detail {

bool g_Started = false;
// True only when NetStartup was called here, so a net shell that was already up is left running.
bool g_OwnShell = false;
netsession::TOptions g_Options;
TLobbyNetworkOptions g_LobbyOptions;
std::unique_ptr<CZRPeerProbe> g_Probe;

}  // namespace lobby_network_detail

using namespace lobby_network_detail;

void StartLobbyNetwork(const TLobbyNetworkOptions& options, CEventQueue* queue, std::function<uint32_t()> clock) {
    // A second call changes nothing, even with other options, until StopLobbyNetwork has run.
    if (g_Started) return;
    if (!GetNetShell()) {
        if (ErrName err = NetStartup(128)) {
            LogMessage("Lobby: no network (%s)", err);
            return;
        }
        g_OwnShell = true;
    }
    netsession::TOptions o;
    o.bindAddress = options.bindAddress;
    if (options.datagramPort) {
        o.datagramPort = options.datagramPort;
        o.streamPort = static_cast<uint16_t>(options.datagramPort + 1);
    }
    o.queue = queue;
    o.clock = std::move(clock);
    // Computers whose game data differ cannot play together: the host refuses them.
    if (ErrName err = DigestGameData({"data"}, o.dataDigest)) {
        LogMessage("Lobby: the game data cannot be read (%s); no network", err);
        // Undone here because g_Started is still false, and StopLobbyNetwork would return before
        // its own shutdown.
        if (g_OwnShell) NetShutdown();
        g_OwnShell = false;
        return;
    }
    g_Options = o;
    g_LobbyOptions = options;
    InstallShellNetFactory(o, [] { PollNetwork(); });
    g_Started = true;
}

void StopLobbyNetwork() {
    // The probe goes first, while the net shell is still up.
    g_Probe.reset();
    if (!g_Started) return;
    SetMPNetFactory({});
    if (g_OwnShell) NetShutdown();
    g_OwnShell = g_Started = false;
}

void PollLobbyNetwork() {
    if (g_Started) PollNetwork();
}

void StartCommandLineSession(const TCommandLine& commandLine) {
    // Any other role, or a join without an address, does nothing.
    if (commandLine.role == 0) {
        if (ErrName err = CommandLineHost()) LogMessage("Command-line host: %s", err);
    } else if (commandLine.role == 1 && commandLine.addressCount > 0) {
        // The listed computers' datagram ports see this one while the set-up waits for the start.
        if (g_Started && !g_Probe) {
            g_Probe = std::make_unique<CZRPeerProbe>(commandLine.addresses, static_cast<uint32_t>(commandLine.addressCount),
                                                     g_Options.datagramPort, g_Options.queue, g_Options.clock);
            g_Probe->Start();
        }
        // As the command-line runner always did: 30 searches and 8 join attempts at most.
        CommandLineJoin(commandLine.addresses[0], 30, 8);
    }
}

void EndCommandLineSession() { g_Probe.reset(); }

// Returns false with *out untouched when the key is empty or the local slot is outside 0 to
// kAddressCount - 1.
bool NetworkGameOptions(const TZRGameMultiSettings& settings, const std::string& key,
                        const TLobbyNetworkOptions& lobby, TZRLockstepOptions* out) {
    const int32_t slot = settings.gamedata.startplayer;
    if (key.empty() || slot < 0 || slot >= TZRGameMultiSettings::kAddressCount) return false;
    out->slot = slot;
    for (int32_t p = 0; p < TZRGameMultiSettings::kAddressCount; ++p) {
        // The settings keep the first dotted number in the lowest byte.
        const uint32_t a = settings.addresses[p];
        // Reverses the four bytes: 0x04030201 becomes 0x01020304. The lobby's bindAddress is
        // stored as it is, so it must already be in this order.
        out->addresses[p] = (a >> 24) | ((a >> 8) & 0xFF00u) | ((a << 8) & 0xFF0000u) | (a << 24);
    }
    // The lobby's own address is where this computer's datagrams come from and go to.
    if (lobby.bindAddress) out->addresses[slot] = lobby.bindAddress;
    // Base port 5000 gives 5002, clear of the stream port 5001; zero keeps the port already in
    // *out.
    if (lobby.datagramPort) out->config.transPort = static_cast<uint16_t>(lobby.datagramPort + 2);
    out->config.hasSharedKey = true;
    out->config.sharedKey = lockstep::KeyFromText(key.data(), key.size());
    return true;
}

// Null means there is no network game to play; an empty key is the one such case that is not
// logged.
std::unique_ptr<CZRLockstepGame> MakeNetworkGame(const TZRGameMultiSettings& settings) {
    const std::string key = TakeStartedNetworkKey();
    if (key.empty()) return nullptr;
    if (!g_Started) {
        LogMessage("Network game: no network; the game plays alone");
        return nullptr;
    }
    TZRLockstepOptions options;
    // Read before NetworkGameOptions, which then writes the lobby's port and the key over what the
    // options hold.
    if (!options.config.Read("Config.ini"))
        LogMessage("\r\n Network transport can not read Configuration settings; the defaults are used");
    if (!NetworkGameOptions(settings, key, g_LobbyOptions, &options)) {
        LogMessage("Network game: no local player (%d); the game plays alone", settings.gamedata.startplayer);
        return nullptr;
    }
    for (int32_t p = 0; p < TZRGameMultiSettings::kAddressCount; ++p)
        if (const uint32_t a = options.addresses[p])
            LogMessage("Network game: player %d at %u.%u.%u.%u:%u%s", p + 1, a >> 24, (a >> 16) & 255u, (a >> 8) & 255u,
                       a & 255u, options.config.transPort, p == options.slot ? " (this computer)" : "");
    return std::make_unique<CZRLockstepGame>(options);
}
