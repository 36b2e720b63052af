// peer_cmds.h -- the commands another computer of a lockstep game sends for one tick.
#pragma once

#include "engine/core/errors.h"
#include "session/sock_addr.h"

#include <cstddef>
#include <cstdint>

class CZRCmdPump;

// Reads the commands a peer sent for one tick (framed commands up to the end of the payload)
// and adds them to the pump's current lists. A peer speaks only for its own player: a payload
// holding a command for any other player (or for none), a quit whose address is not the peer's
// own, or bytes that do not read as commands is refused whole (ERR_BADPARAMS or the reader's
// error) and nothing of it is added.
ErrName ReadPeerCommands(const void* data, size_t size, int32_t peerPlayer, const TZRSockAddr& peerAddress,
                         CZRCmdPump& pump);
