// mp_net_session.h -- the multiplayer menus over the network layer's session shell and game
// locator (net/game_shell.h).
//
// Every player's set-up data rides in the 24 lobby bytes of its session record. The host's
// computer and closed rows have no session player: the host sends them to the guests as a data
// message that starts with a NUL byte (a chat line never does), and a guest takes such a message
// only from the host's slot. Chat lines are data messages holding a text.
#pragma once

#include "menus/mp_session.h"
#include "net/game_shell.h"

#include <functional>

// Makes the lobby's locators and host sessions from the network layer with these options (bind
// address, ports, event queue, clock, data digest); `poll` moves the network on.
void InstallShellNetFactory(const netsession::TOptions& options, std::function<void()> poll);

// The table of a host's own rows (computers, closed) as sent to the guests, and back: 8 x
// (slot byte, 24 data bytes) behind the NUL byte. Reading refuses any other size and records out
// of range.
std::vector<uint8_t> HostRowsToBytes(const TZRMPPlayerData* rows, const bool* present);
bool HostRowsFromBytes(const uint8_t* data, size_t size, TZRMPPlayerData* rows, bool* present);
