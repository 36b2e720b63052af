// lobby_network.h -- the network of the multiplayer menus in the program: the socket shell, the
// factory through which the lobby makes its locators and host sessions, and the command-line
// entry points that host or join without the lobby.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class CEventQueue;
class CZRLockstepGame;
class TZRGameMultiSettings;
struct TCommandLine;
struct TZRLockstepOptions;

struct TLobbyNetworkOptions {
    uint32_t bindAddress = 0;  // most significant byte first; 0: any
    uint16_t datagramPort = 0; // 0: the game's; the session's stream port is the next one
};

// Starts the socket shell when none runs and installs the factory over it; the timers go to
// `queue`, the clock is `clock`. Again: nothing.
void StartLobbyNetwork(const TLobbyNetworkOptions& options, CEventQueue* queue, std::function<uint32_t()> clock);
// Removes the factory and ends the shell when this started it.
void StopLobbyNetwork();
// Moves the lobby's network on (a frame of the front end).
void PollLobbyNetwork();
// Hosts (role 0) or joins the first address (role 1) of the command line; the set-up menu
// follows in the menu frame. Logs what fails. A join also probes the listed computers until
// EndCommandLineSession.
void StartCommandLineSession(const TCommandLine& commandLine);
void EndCommandLineSession();

// The lockstep transport of a network game: the players' addresses of the settings (the lobby's
// own address for this computer when it binds one), this computer as the settings' start player,
// the key's text as the tags' key, and with the lobby's datagram port P the port P + 2 (after
// the session's stream port; else the config's "TransPort" stays). False, and `out` untouched,
// without a key or a start player.
bool NetworkGameOptions(const TZRGameMultiSettings& settings, const std::string& key,
                        const TLobbyNetworkOptions& lobby, TZRLockstepOptions* out);
// The game of multiplayer settings that the set-up menu has just started over the network, with
// NetworkGameOptions over "Config.ini". Null when the menu started no network game (or without
// the lobby's network): the game plays alone.
std::unique_ptr<CZRLockstepGame> MakeNetworkGame(const TZRGameMultiSettings& settings);
