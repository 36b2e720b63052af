/*
 * Reads a peer's payload in two stages: commands are first built and checked in a local list, and
 * are handed to the pump only once the last byte has been read. A CZRPersistException thrown in
 * the first stage comes back from PersistCatch as an error name, and the list then frees what was
 * read.
 */
#include "net/peer_cmds.h"

#include "net/cmd_classes.h"
#include "object/persist_stream.h"
#include "object/persist_stream_bin.h"
#include "session/cmd_pump.h"

#include <memory>
#include <string>
#include <vector>

ErrName ReadPeerCommands(const void* data, size_t size, int32_t peerPlayer, const TZRSockAddr& peerAddress,
                         CZRCmdPump& pump) {
    if (peerPlayer < 0 || peerPlayer >= 16 || (size && !data)) return ERR_BADPARAMS;
    std::vector<std::unique_ptr<CZRCmdBase>> cmds;
    CZRPersistStreamLoad stream;
    stream.AttachPort(std::make_unique<CZRMemPersistPort>(std::string(static_cast<const char*>(data), size)));
    ErrName err = PersistCatch([&] {
        // The payload carries no count: the end of the bytes ends the loop, so an empty payload
        // adds nothing and succeeds.
        while (stream.GetPort()->Remaining() > 0) {
            std::unique_ptr<CZRCmdBase> cmd = ReadFramedCmd(stream);
            // A peer speaks only for its own player; a quit names only the peer's own computer.
            if (cmd->GetPlayerIndex() != peerPlayer) throw CZRPersistException(ERR_BADPARAMS);
            if (auto* quit = ZrCast<CZRPlayerWantsToQuit>(cmd.get())) {
                if (quit->playerNumber != peerPlayer || !quit->address || !quit->address->SameHost(peerAddress))
                    throw CZRPersistException(ERR_BADPARAMS);
            }
            cmds.push_back(std::move(cmd));
        }
    });
    if (err) return err;
    for (auto& cmd : cmds) pump.AddCommand(cmd.release());
    return nullptr;
}
